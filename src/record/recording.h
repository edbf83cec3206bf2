// record: recordings of games. A recording holds what it takes to play a game again exactly:
// the seed of the standard generator, a fingerprint of the rules that played it, and for every
// update step after the title the game keys held in that step, with the points where the game
// was saved, restored and ended. This header is the file format: writing and reading, with a
// precise error for any recording that is not well formed.
// Depends on game.h (GameResult) only. Never touches the game, the generator or the disk.
//
// The file is framed like every record file (a 4-byte little-endian size, then the body, see
// file_save); the body is
//
//   offset 0   "MSRC"                     magic
//          4   u8 version                 1 to 3 (below)
//          5   u32 seed (little-endian)   the seed of the generator (rng.h) for the new game
//          9   u64 rules fingerprint      record_rulesFingerprint() of the build that recorded
//         17   tokens to the end
//
// A token is one tag byte and its fields (varints are LEB128, at most 10 bytes; u64 little-endian):
//   0x00-0xA7  a short run: key code tag >> 3, (tag & 7) + 1 steps. Key code 0 is "no key held",
//              1 to 20 is input (code - 1) held alone; in version 3 also 0xA8-0xAF, code 21 (wait)
//   0xC0       a long run of one key code: u8 code, varint steps (>= 1)
//   0xC1       a run of several keys held: varint mask (bits 0 to 19; 0 to 20 in version 3),
//              varint steps (>= 1)
//   0xC2       BEGIN: varint mask, the keys held in the step that left the title
//   0xC3       RESTORE: varint mask; the game was restored from its save here (interface reset)
//   0xC4       SAVE: varint draws made so far, u64 fingerprint of the game record, then in
//              version 2 and 3 the generator (below)
//   0xC5       END: u8 result, u8 doubloons, varint draws, u64 fingerprint of the final record,
//              then in versions 2 and 3 the generator
// Versions: 1 holds no generator; 2 adds it to save points and the end; 3 is 2 with the wait key
// (input 20), written from the first step that holds it, so that a game that never waits stays
// readable by builds that read only version 2.
// The generator (version 2) is its state after those draws, 125 bytes: the 31 words of SysRng
// (u32 little-endian each, in order) and u8 front (below 31). A restore puts it in place
// directly; a version-1 save point is found again by seeding and skipping its draws.
// Key runs come after a BEGIN or a RESTORE; BEGIN only first; a RESTORE right after a SAVE (the
// program closed on its save and was started again on it); at most two SAVEs in a row (one in a
// step, one as the window closes); nothing after END.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"
#include "sys/rng.h"

inline constexpr uint8_t RECORD_VERSION = 2;         // a new recording's
inline constexpr uint8_t RECORD_WAIT_VERSION = 3;    // a recording's once the wait key is held
inline constexpr uint8_t RECORD_NEWEST_VERSION = 3;  // the newest read
inline constexpr uint8_t RECORD_OLDEST_VERSION = 1;  // the oldest still read
inline constexpr int RECORD_HEADER_SIZE = 17;
inline constexpr int RECORD_KEYS = 21;  // inputs 0 to 20, INPUT_ANY excluded
// Limits of what real play produces; a recording beyond them is refused, so that no file makes
// the reader or the playback take more than a moment of the window, or memory out of proportion.
//
// A recording holds one game, and counts every update step (60 a second) while the window is open,
// idle ones included. A year of play by a human at a generous pace (an hour a day, 365 hours) is
// spread over many games: the longest game goes twenty fathoms down and back in hours. 20 million
// steps are 92 hours of one game with the window open, more than any one game takes, and play back
// (--verify) in well under a minute; the 50 million allowed before were 9 days of one game.
inline constexpr uint64_t RECORD_MAX_STEPS = 20000000;
// Every start of the program on a saved game restores it once. A game started 10,000 times is
// 27 starts a day for a year; each restore costs the playback a copy of the game record (~1 ms).
inline constexpr uint64_t RECORD_MAX_RESTORES = 10000;
inline constexpr uint64_t RECORD_MAX_DRAWS = 1ull << 28;  // at a save point or the end
// A game saves in a step (a change of fathom), then as the window closes; never a third time
// without a step, a restore or the end between.
inline constexpr int RECORD_MAX_SAVES_IN_A_ROW = 2;
// The whole file, framing included. A human at a generous pace changes the keys held some ten
// times a second, a byte or two each: 20 million steps of such play are about 6 MB. Read at every
// start beside the save, a larger file would hold the window.
inline constexpr size_t RECORD_MAX_BYTES = 8u << 20;
inline constexpr const char* RECORD_FILE_NAME = "murkshoal.rec";
inline constexpr const char* RECORD_FOLDER = "recordings";

enum RecordEventKind : int32_t { REC_KEYS, REC_BEGIN, REC_RESTORE, REC_SAVE, REC_END };

// One token of a recording, as read.
struct RecordEvent {
    RecordEventKind kind;
    uint32_t mask;         // KEYS, BEGIN, RESTORE: the keys held
    uint64_t count;        // KEYS: steps in the run
    uint64_t draws;        // SAVE, END: random draws made so far
    uint64_t fingerprint;  // SAVE, END: record_gameFingerprint of the game at that point
    bool hasRng;           // SAVE, END from version 2: the generator's state at that point
    SysRng rng;
    GameResult result;  // END
    int32_t doubloons;  // END
    uint64_t step;      // steps played before this token
    uint64_t end;       // body offset just past this token
};

// A recording as read: its header, its body (every token checked), and what playback needs to
// know before it starts. Tokens are not kept apart: they are read again from the body, one at a
// time, with a RecordCursor, so that a recording costs no more memory than its file.
struct Recording {
    uint8_t version;
    uint32_t seed;
    uint64_t rules;
    std::vector<uint8_t> body;  // header and tokens, as in the file
    uint64_t steps;             // all the steps of all the runs
    bool ended;                 // the last token is END
    RecordEvent last;           // the last token (the END when ended)
};

// A place among the tokens of a recording.
struct RecordCursor {
    size_t at;      // body offset of the next token
    uint64_t step;  // steps before it
};
// The place of the first token.
RecordCursor record_firstToken();
// The token at `cursor` of a recording that record_decode accepted, and moves past it; false at
// the end.
bool record_next(const Recording& rec, RecordCursor* cursor, RecordEvent* e);

// ---- writing --------------------------------------------------------------------------------

// A recording being written: the body so far and the run of steps not yet written out.
struct RecordWriter {
    uint8_t version;  // of the body: a resumed recording keeps its own
    std::vector<uint8_t> body;
    uint32_t runMask;
    uint64_t runCount;
    uint64_t steps;
};

// Starts a recording: the header alone, of format `version` (1 or 2; it becomes 3 at the first
// wait key, and a version-1 body is then given its save points' generators).
void record_writerInit(RecordWriter* w, uint32_t seed, uint64_t rules, uint8_t version = RECORD_VERSION);
// Goes on from the first `bodySize` bytes of a body read back (a header and whole tokens).
void record_writerResume(RecordWriter* w, const uint8_t* body, size_t bodySize, uint64_t steps);
// One update step with `mask` held (bits 0 to 20).
void record_addStep(RecordWriter* w, uint32_t mask);
void record_addBegin(RecordWriter* w, uint32_t mask);
void record_addRestore(RecordWriter* w, uint32_t mask);
// A save point and the end carry the generator as it stands after `draws` (left out in version 1).
void record_addSave(RecordWriter* w, uint64_t draws, uint64_t fingerprint, const SysRng& rng);
void record_addEnd(RecordWriter* w, GameResult result, int doubloons, uint64_t draws, uint64_t fingerprint,
                   const SysRng& rng);
// Takes back the last step (it must be in the open run: no token was added after it).
void record_dropLastStep(RecordWriter* w);
// The whole body as it stands: the open run is written out first.
const std::vector<uint8_t>& record_body(RecordWriter* w);

// ---- reading --------------------------------------------------------------------------------

// Reads a body (without the 4-byte frame). On failure returns false and sets `error` to
// "byte N: what", N counted from the start of the file (`frameBytes` before the body).
bool record_decode(const uint8_t* body, size_t size, Recording* out, std::string* error, size_t frameBytes = 4);
// Reads a whole recording file. On failure returns false and sets `error` to "FILE: byte N: what"
// (or "FILE: what" when the file cannot be read).
bool record_read(const char* path, Recording* out, std::string* error);
// The same from a whole file's bytes in memory (a recording sent over the network), named
// `path` in the error.
bool record_readBytes(const char* path, std::vector<uint8_t> bytes, Recording* out, std::string* error);
// Writes a body framed as a record file, with the save's atomic replace. True on success; a
// failure is one line to `log` (file_save).
bool record_write(const LogTarget* log, const char* path, const std::vector<uint8_t>& body);

// The word for a result in names and messages: "died", "escaped", "lost".
const char* record_resultName(GameResult result);
