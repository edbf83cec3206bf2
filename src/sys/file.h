// file: stores and restores one fixed-size record as a whole in a file of its own, behind a
// 4-byte little-endian size field. Depends on logging. Every failure is one log line and false.
#pragma once

// Writes the size field and `size` bytes of `data`. The new file is written beside the old one
// and renamed over it only once it is complete and synced, so a failed save leaves the previous
// file whole.
bool file_save(const char* fileName, int size, const void* data);
// Reads `size` bytes of record into `data`; a differing size field is only reported. On failure
// `data` may be partly overwritten.
bool file_load(const char* fileName, int size, void* data);
// Removes the file; false (with a log line) when it could not be removed.
bool file_delete(const char* fileName);
