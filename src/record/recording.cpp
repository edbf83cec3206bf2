// The recording format: the writer with its runs of identical steps, and the reader that
// checks every byte and names the first one that is wrong.
#include "record/recording.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "sys/file.h"
#include "sys/sys.h"

namespace {

constexpr uint8_t kMagic[4] = {'M', 'S', 'R', 'C'};
constexpr int kShortRun = 8;  // steps a one-byte run can hold
constexpr uint8_t kTagLongRun = 0xC0;
constexpr uint8_t kTagMaskRun = 0xC1;
constexpr uint8_t kTagBegin = 0xC2;
constexpr uint8_t kTagRestore = 0xC3;
constexpr uint8_t kTagSave = 0xC4;
constexpr uint8_t kTagEnd = 0xC5;
static_assert((RECORD_KEYS + 1) * kShortRun <= kTagLongRun);
constexpr uint32_t kAllKeys = (1u << RECORD_KEYS) - 1;
constexpr uint32_t kWaitKey = 1u << INPUT_WAIT;
static_assert(INPUT_WAIT == RECORD_KEYS - 1 && RECORD_KEYS == INPUT_ANY);

// The game keys a recording of `version` can hold: the wait key from RECORD_WAIT_VERSION on.
int _keys(uint8_t version) { return version >= RECORD_WAIT_VERSION ? RECORD_KEYS : RECORD_KEYS - 1; }
// Its key codes: 0 for no key, 1 to _keys for one input alone.
int _keyCodes(uint8_t version) { return _keys(version) + 1; }
uint32_t _allKeys(uint8_t version) { return (1u << _keys(version)) - 1; }

void _putVarint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

void _putLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The key code of a mask held alone, or -1 when several keys are held.
int _keyCode(uint32_t mask) {
    if (mask == 0) return 0;
    if (mask & (mask - 1)) return -1;
    return __builtin_ctz(mask) + 1;
}

// The mask of key code `code` (0 to 20), as _keyCode gave it.
uint32_t _maskOfCode(int code) { return code == 0 ? 0 : 1u << (code - 1); }

void _flushRun(RecordWriter* w) {
    if (w->runCount == 0) return;
    const int code = _keyCode(w->runMask);
    std::vector<uint8_t>& out = w->body;
    if (code < 0) {
        out.push_back(kTagMaskRun);
        _putVarint(out, w->runMask);
        _putVarint(out, w->runCount);
    } else if (w->runCount <= kShortRun) {
        out.push_back(static_cast<uint8_t>(code * kShortRun + static_cast<int>(w->runCount) - 1));
    } else {
        out.push_back(kTagLongRun);
        out.push_back(static_cast<uint8_t>(code));
        _putVarint(out, w->runCount);
    }
    w->runCount = 0;
}

// The generator's state as a save point and the end hold it.
void _putGenerator(std::vector<uint8_t>& out, const SysRng& rng) {
    for (uint32_t word : rng.words) _putLe(out, word, 4);
    out.push_back(static_cast<uint8_t>(rng.front));
}

// The generator's state, from version 2 on.
void _putRng(RecordWriter* w, const SysRng& rng) {
    if (w->version >= 2) _putGenerator(w->body, rng);
}

bool _decodeBody(Recording* out, std::string* error, size_t frameBytes);

// A version-1 body as version 2 writes it: each save point followed by the generator after its
// draws, dealt again from the seed. Its other bytes stay as they are.
void _addGenerators(RecordWriter* w) {
    Recording rec;
    std::string error;
    rec.body = w->body;
    if (!_decodeBody(&rec, &error, 4)) return;  // never: the writer's body is whole tokens
    std::vector<uint8_t> body(w->body.begin(), w->body.begin() + RECORD_HEADER_SIZE);
    SysRng rng = rng_seeded(rec.seed);
    uint64_t dealt = 0;
    RecordCursor at = record_firstToken();
    RecordEvent e{};
    for (size_t start = at.at; record_next(rec, &at, &e); start = at.at) {
        body.insert(body.end(), w->body.begin() + static_cast<std::ptrdiff_t>(start),
                    w->body.begin() + static_cast<std::ptrdiff_t>(e.end));
        if (e.kind != REC_SAVE && e.kind != REC_END) continue;
        rng_skip(&rng, e.draws - dealt);
        dealt = e.draws;
        _putGenerator(body, rng);
    }
    w->body = std::move(body);
}

// The keys about to be written: the first wait raises the recording to the version that holds
// it, so that a game that never waits is read by every build that reads its rules.
void _admit(RecordWriter* w, uint32_t mask) {
    if (!(mask & kWaitKey) || w->version >= RECORD_WAIT_VERSION) return;
    if (w->version < 2) _addGenerators(w);
    w->version = RECORD_WAIT_VERSION;
    w->body[4] = w->version;
}

// A beginning or a restore: the marker and the keys held in its step.
void _addMarker(RecordWriter* w, uint8_t tag, uint32_t mask) {
    mask &= kAllKeys;
    _admit(w, mask);
    _flushRun(w);
    w->body.push_back(tag);
    _putVarint(w->body, mask);
}

// A cursor over the body that reports the first thing wrong with the file offset of its byte.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
    size_t frame;  // bytes of the file before the body
    std::string* error;

    bool fail(size_t offset, const char* what) {
        char text[160];
        std::snprintf(text, sizeof text, "byte %zu: %s", offset + frame, what);
        *error = text;
        return false;
    }
    bool byte(uint8_t* v, const char* what) {
        if (at >= size) return fail(at, what);
        *v = data[at++];
        return true;
    }
    bool varint(uint64_t* v, const char* what) {
        const size_t start = at;
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= size) return fail(at, what);
            const uint8_t b = data[at++];
            if (shift == 63 && b > 1) return fail(start, "a number too large for 64 bits");
            value |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                *v = value;
                return true;
            }
        }
        return fail(start, "a number too large for 64 bits");
    }
    bool le(uint64_t* v, int bytes, const char* what) {
        if (size - at < static_cast<size_t>(bytes)) return fail(at, what);
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(data[at + i]) << (8 * i);
        at += bytes;
        *v = value;
        return true;
    }
};

}  // namespace

// ---- writing --------------------------------------------------------------------------------

void record_writerInit(RecordWriter* w, uint32_t seed, uint64_t rules, uint8_t version) {
    w->version = version;
    w->body.clear();
    for (uint8_t b : kMagic) w->body.push_back(b);
    w->body.push_back(version);
    _putLe(w->body, seed, 4);
    _putLe(w->body, rules, 8);
    w->runMask = 0;
    w->runCount = 0;
    w->steps = 0;
}

void record_writerResume(RecordWriter* w, const uint8_t* body, size_t bodySize, uint64_t steps) {
    w->version = bodySize > 4 ? body[4] : RECORD_VERSION;
    w->body.assign(body, body + bodySize);
    w->runMask = 0;
    w->runCount = 0;
    w->steps = steps;
}

void record_addStep(RecordWriter* w, uint32_t mask) {
    mask &= kAllKeys;
    _admit(w, mask);
    if (w->runCount > 0 && mask != w->runMask) _flushRun(w);
    w->runMask = mask;
    ++w->runCount;
    ++w->steps;
}

void record_addBegin(RecordWriter* w, uint32_t mask) { _addMarker(w, kTagBegin, mask); }

void record_addRestore(RecordWriter* w, uint32_t mask) { _addMarker(w, kTagRestore, mask); }

void record_addSave(RecordWriter* w, uint64_t draws, uint64_t fingerprint, const SysRng& rng) {
    _flushRun(w);
    w->body.push_back(kTagSave);
    _putVarint(w->body, draws);
    _putLe(w->body, fingerprint, 8);
    _putRng(w, rng);
}

void record_addEnd(RecordWriter* w, GameResult result, int doubloons, uint64_t draws, uint64_t fingerprint,
                   const SysRng& rng) {
    _flushRun(w);
    w->body.push_back(kTagEnd);
    w->body.push_back(static_cast<uint8_t>(result));
    w->body.push_back(static_cast<uint8_t>(doubloons));
    _putVarint(w->body, draws);
    _putLe(w->body, fingerprint, 8);
    _putRng(w, rng);
}

void record_dropLastStep(RecordWriter* w) {
    if (w->runCount == 0) return;
    --w->runCount;
    --w->steps;
}

const std::vector<uint8_t>& record_body(RecordWriter* w) {
    _flushRun(w);
    return w->body;
}

// ---- reading --------------------------------------------------------------------------------

namespace {

// A key beyond the ones the recording's version holds: "WHAT beyond the N game keys". Written
// only on failure, since every token of every playback passes through the reader.
bool _beyondKeys(Reader& r, size_t offset, const char* what, uint8_t version) {
    char text[64];
    std::snprintf(text, sizeof text, "%s beyond the %d game keys", what, _keys(version));
    return r.fail(offset, text);
}

// Reads the token at the reader's place: its kind and fields, each field checked on its own. The
// order of the tokens is the caller's to check.
// One token at the reader; `version` is the recording's (the generator follows a save point from 2).
bool _token(Reader& r, RecordEvent* e, uint8_t version) {
    const size_t start = r.at;
    uint8_t tag = 0;
    r.byte(&tag, "");
    const int codes = _keyCodes(version);
    if (tag < codes * kShortRun || tag == kTagLongRun || tag == kTagMaskRun) {
        e->kind = REC_KEYS;
        if (tag < codes * kShortRun) {
            e->mask = _maskOfCode(tag / kShortRun);
            e->count = tag % kShortRun + 1;
        } else if (tag == kTagLongRun) {
            uint8_t code = 0;
            if (!r.byte(&code, "the recording ends inside a run of steps")) return false;
            if (code >= codes) return _beyondKeys(r, r.at - 1, "a key code", version);
            e->mask = _maskOfCode(code);
            if (!r.varint(&e->count, "the recording ends inside a run of steps")) return false;
        } else {
            uint64_t mask = 0;
            if (!r.varint(&mask, "the recording ends inside a run of steps")) return false;
            if (mask > _allKeys(version)) return _beyondKeys(r, start + 1, "keys", version);
            e->mask = static_cast<uint32_t>(mask);
            if (!r.varint(&e->count, "the recording ends inside a run of steps")) return false;
        }
        if (e->count == 0) return r.fail(start, "a run of no steps");
    } else if (tag == kTagBegin || tag == kTagRestore) {
        e->kind = tag == kTagBegin ? REC_BEGIN : REC_RESTORE;
        uint64_t mask = 0;
        if (!r.varint(&mask, "the recording ends inside a beginning")) return false;
        if (mask > _allKeys(version)) return _beyondKeys(r, start + 1, "keys", version);
        e->mask = static_cast<uint32_t>(mask);
    } else if (tag == kTagSave || tag == kTagEnd) {
        e->kind = tag == kTagSave ? REC_SAVE : REC_END;
        const char* cut =
            tag == kTagSave ? "the recording ends inside a save point" : "the recording ends inside its end";
        if (e->kind == REC_END) {
            uint8_t result = 0, doubloons = 0;
            if (!r.byte(&result, cut) || !r.byte(&doubloons, cut)) return false;
            if (result >= GAME_RESULT_MAX) return r.fail(start + 1, "an unknown result");
            if (doubloons > INVENTORY_SLOTS) return r.fail(start + 2, "more doubloons than a diver can carry");
            e->result = static_cast<GameResult>(result);
            e->doubloons = doubloons;
        }
        const size_t drawsAt = r.at;
        if (!r.varint(&e->draws, cut) || !r.le(&e->fingerprint, 8, cut)) return false;
        if (e->draws > RECORD_MAX_DRAWS) return r.fail(drawsAt, "more random draws than any game makes");
        if (version >= 2) {
            uint64_t word = 0;
            for (uint32_t& w : e->rng.words) {
                if (!r.le(&word, 4, cut)) return false;
                w = static_cast<uint32_t>(word);
            }
            uint8_t front = 0;
            if (!r.byte(&front, cut)) return false;
            e->rng.front = front;
            if (!rng_valid(&e->rng)) return r.fail(r.at - 1, "a generator state no generator can be in");
            e->hasRng = true;
        }
    } else {
        char what[48];
        std::snprintf(what, sizeof what, "unknown token 0x%02X", tag);
        return r.fail(start, what);
    }
    e->end = r.at;
    return true;
}

// Checks the body that `out` holds: its header, then every token and their order.
bool _decodeBody(Recording* out, std::string* error, size_t frameBytes) {
    const std::vector<uint8_t>& body = out->body;
    const size_t size = body.size();
    Reader r{body.data(), size, 0, frameBytes, error};
    out->steps = 0;
    out->ended = false;
    out->last = RecordEvent{};

    if (size < 4 || std::memcmp(body.data(), kMagic, 4) != 0) return r.fail(0, "not a recording (no MSRC magic)");
    r.at = 4;
    uint8_t version = 0;
    if (!r.byte(&version, "the header ends before its version")) return false;
    if (version < RECORD_OLDEST_VERSION || version > RECORD_NEWEST_VERSION) {
        char what[96];
        std::snprintf(what, sizeof what, "format version %u, this build reads versions %u to %u", version,
                      RECORD_OLDEST_VERSION, RECORD_NEWEST_VERSION);
        return r.fail(4, what);
    }
    out->version = version;
    uint64_t seed = 0, rules = 0;
    if (!r.le(&seed, 4, "the header ends before its seed") ||
        !r.le(&rules, 8, "the header ends before its rules fingerprint"))
        return false;
    out->seed = static_cast<uint32_t>(seed);
    out->rules = rules;

    // The order of the tokens: what a real game writes, and no more.
    bool any = false;
    bool begun = false;
    uint64_t restores = 0;
    int savesInARow = 0;
    uint64_t lastDraws = 0;
    RecordEvent e{};
    while (r.at < size) {
        if (out->ended) return r.fail(r.at, "bytes after the end of the game");
        const size_t start = r.at;
        const bool afterSave = any && e.kind == REC_SAVE;
        e = RecordEvent{};
        e.step = out->steps;
        if (!_token(r, &e, version)) return false;
        switch (e.kind) {
        case REC_KEYS:
            if (!begun) return r.fail(start, "steps before the game began");
            if (e.count > RECORD_MAX_STEPS - out->steps) return r.fail(start, "more steps than any game can last");
            out->steps += e.count;
            break;
        case REC_BEGIN:
            if (any) return r.fail(start, "a second beginning");
            begun = true;
            break;
        case REC_RESTORE:
            // The program restores a game from the save it closed on: never twice in a row.
            if (!afterSave) return r.fail(start, "a restore with no save right before it");
            if (++restores > RECORD_MAX_RESTORES) return r.fail(start, "more restores than any game has");
            begun = true;
            break;
        case REC_SAVE:
        case REC_END:
            // A save in a step (a change of fathom), then one as the window closes; never a third.
            savesInARow = e.kind == REC_SAVE ? savesInARow + 1 : 0;
            if (savesInARow > RECORD_MAX_SAVES_IN_A_ROW) return r.fail(start, "a third save point in a row");
            if (e.draws < lastDraws)
                return r.fail(start + (e.kind == REC_SAVE ? 1 : 3), "fewer random draws than at the save point before");
            lastDraws = e.draws;
            out->ended = e.kind == REC_END;
            break;
        }
        if (e.kind != REC_SAVE) savesInARow = 0;
        any = true;
    }
    out->last = e;
    return true;
}

}  // namespace

RecordCursor record_firstToken() { return {RECORD_HEADER_SIZE, 0}; }

bool record_next(const Recording& rec, RecordCursor* cursor, RecordEvent* e) {
    if (cursor->at >= rec.body.size()) return false;
    std::string unused;
    Reader r{rec.body.data(), rec.body.size(), cursor->at, 0, &unused};
    *e = RecordEvent{};
    e->step = cursor->step;
    if (!_token(r, e, rec.version)) return false;  // never, for a recording that was read
    cursor->at = e->end;
    if (e->kind == REC_KEYS) cursor->step += e->count;
    return true;
}

bool record_decode(const uint8_t* body, size_t size, Recording* out, std::string* error, size_t frameBytes) {
    out->body.assign(body, body + size);
    if (_decodeBody(out, error, frameBytes)) return true;
    out->body.clear();
    return false;
}

namespace {
bool _tooLarge(const char* path, std::string* error) {
    char what[160];
    std::snprintf(what, sizeof what, ": byte %zu: longer than the largest recording (%zu bytes)", RECORD_MAX_BYTES,
                  RECORD_MAX_BYTES);
    *error = path + std::string(what);
    return false;
}
}  // namespace

bool record_read(const char* path, Recording* out, std::string* error) {
    // Only a regular file, opened without blocking: a FIFO named like a recording must not hang.
    std::vector<unsigned char> bytes;
    std::string why;
    switch (file_readAll(path, RECORD_MAX_BYTES, &bytes, &why)) {
    case FILE_READ_OK: break;
    case FILE_READ_REFUSED: *error = std::string(path) + ": " + why; return false;
    case FILE_READ_TOO_LARGE: return _tooLarge(path, error);
    case FILE_READ_MISSING: *error = std::string(path) + ": cannot be opened"; return false;
    case FILE_READ_FAILED: *error = std::string(path) + ": cannot be opened: " + why; return false;
    }
    return record_readBytes(path, std::move(bytes), out, error);
}

bool record_readBytes(const char* path, std::vector<uint8_t> bytes, Recording* out, std::string* error) {
    if (bytes.size() > RECORD_MAX_BYTES) return _tooLarge(path, error);
    char what[160];
    if (bytes.size() < 4) {
        std::snprintf(what, sizeof what, ": byte %zu: the file ends inside its size field", bytes.size());
        *error = path + std::string(what);
        return false;
    }
    const uint32_t stored = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    const size_t held = bytes.size() - 4;
    if (stored != held) {
        if (stored > held)
            std::snprintf(what, sizeof what, ": byte %zu: the file ends after %zu of its %u bytes", bytes.size(), held,
                          stored);
        else
            std::snprintf(what, sizeof what, ": byte %zu: %zu bytes after the recording's %u",
                          static_cast<size_t>(stored) + 4, held - stored, stored);
        *error = path + std::string(what);
        return false;
    }
    // The file's bytes become the recording's body: read once, kept once.
    bytes.erase(bytes.begin(), bytes.begin() + 4);
    out->body = std::move(bytes);
    std::string problem;
    if (!_decodeBody(out, &problem, 4)) {
        out->body.clear();
        *error = std::string(path) + ": " + problem;
        return false;
    }
    return true;
}

bool record_write(const LogTarget* log, const char* path, const std::vector<uint8_t>& body) {
    return file_save(log, path, static_cast<int>(body.size()), body.data());
}

const char* record_resultName(GameResult result) {
    switch (result) {
    case GAME_DIED: return "died";
    case GAME_ESCAPED: return "escaped";
    case GAME_LOST: return "lost";
    default: return "unknown";
    }
}
