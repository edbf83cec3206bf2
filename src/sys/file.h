// file: stores and restores one fixed-size record as a whole in a file of its own, behind a
// 4-byte little-endian size field. Depends on logging. Every failure is one log line and false.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/logging.h"

// ---- the one rule for every file the game keeps ----------------------------------------------
//
// Every function below opens, replaces, appends to or removes a file only under this rule: a name
// is followed through a link only when the link was made by the player (the user the game runs
// as) or by root, and a link may lead only to a regular file or to a name where nothing lies yet.
// Anything else (a link someone else planted, a link to a device, a FIFO, a folder or a socket, a
// loop of links) is refused with the reason, and the file it leads to is left as it was. Every
// failure is one log line (or, for the quiet functions, a reason for the caller's line).

// Where `fileName` leads: its path with every link on the way resolved by the rule above (the end
// need not exist yet). False with the reason in `why` ("a link made by another user", "a loop of
// links", ...) when a link on the way is refused. What lies at the end is not judged here.
bool file_followLinks(const char* fileName, std::string* target, std::string* why);

// Writes the size field and `size` bytes of `data`. The new file is written beside the old one
// and renamed over it only once it is complete and synced (the folder too), so a failed save
// leaves the previous file whole. The temporary file is always created afresh, never through a
// link or over an existing file. A save file that is a link (made by the player) keeps the link:
// the file it leads to is the one replaced.
bool file_save(const LogTarget* log, const char* fileName, int size, const void* data);
// Rewrites an existing regular file in place, for a folder where nothing can be created, renamed or
// removed (made read-only): the record behind the old size field first, then the size field, so
// that a write cut short leaves a file whose size field does not match what follows it.
bool file_saveInPlace(const LogTarget* log, const char* fileName, int size, const void* data);
// Reads `size` bytes of record into `data`; a differing size field is only reported. Only a
// regular file is read, and opening never blocks (a FIFO, a device or a folder is refused). On
// failure `data` may be partly overwritten.
bool file_load(const LogTarget* log, const char* fileName, int size, void* data);
// Removes the file (for a link: the file it leads to, keeping the link); false (with a log line)
// when it could not be removed.
bool file_delete(const LogTarget* log, const char* fileName);

// ---- other files beside the save: quiet, so that the caller words its own log line --------

// Removes the file as file_delete does (for a link: the file it leads to, keeping the link). True
// when nothing lies there any more, also when nothing did; false with the reason in `why`.
bool file_remove(const char* fileName, std::string* why);

enum FileReadResult { FILE_READ_OK, FILE_READ_MISSING, FILE_READ_REFUSED, FILE_READ_TOO_LARGE, FILE_READ_FAILED };
// The whole of a regular file, at most `maxBytes` of it; opening never blocks, and anything but
// a regular file (a FIFO, a device, a folder) is refused unread. Logs nothing; `why` (may be null)
// gets the reason of a result other than FILE_READ_OK and FILE_READ_MISSING.
FileReadResult file_readAll(const char* fileName, size_t maxBytes, std::vector<unsigned char>* out,
                            std::string* why = nullptr);
// Appends `text` and a newline to a regular file, creating it when missing, as a line of its own:
// when the file's last line has no newline, one is written first. Opening never blocks, and
// anything but a regular file is refused. Logs nothing; false with the reason in `why`.
bool file_appendLine(const char* fileName, const std::string& text, std::string* why);

// The system's words for an error number (as strerror gives them), safe to ask from any thread:
// verifications on threads of their own read and write files side by side.
std::string file_errorText(int errnum);

// ---- descriptors, for the other readers of outside files ------------------------------------

// True when `fileName` names something that exists and is not a regular file (a FIFO, a device,
// a folder; links followed). Asked before every open that must not wait: O_NONBLOCK keeps the
// open of a FIFO from waiting for its other end, but not every file layer passes the flag on
// (Node's, under Emscripten, drops it, and the open waits for ever). The check of the open file
// (fstat) stays after the open: on the desktop it is the one no one can race.
bool file_isOtherThanRegular(const char* fileName);

// An open file descriptor (or -1), closed when the record goes.
struct FileDescriptor {
    int fd;
    ~FileDescriptor();
};
// Reads from `fd` until `bytes` are read or the file ends, retrying interrupted reads: the count
// read (short only at the end of the file), or -1 on an error (errno tells which).
ssize_t file_readFully(int fd, void* data, size_t bytes);
