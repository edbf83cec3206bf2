// Feeds arbitrary bytes through the recording reader, and plays whatever it accepts for a while.
// Two shapes of input, chosen by the first byte: a whole file (the size frame, then the body,
// through record_read), or a body after a valid header of this build's rules (so that mutated
// tokens reach the playback rather than stopping at the rules' fingerprint).

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input_file.h"
#include "game/game.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "base/logging.h"

namespace {
constexpr int kMaxSteps = 600;  // playback per input, so that a long run of steps stays quick

void _dropLine(const char*, void*) {}

// Each input's game is played in a session of its own, so that nothing of one input's game (its
// interface, its history, its counters, its generator) reaches the next.
void _play(const Recording& rec) {
    const std::unique_ptr<Session> session = session_new();
    // The rules' log lines would drown the fuzzer's own output.
    session->rules.sys.log = {_dropLine, nullptr};
    RecordPlayer player;
    if (!record_playerStart(&player, rec, session.get(), true)) return;
    for (int i = 0; i < kMaxSteps && record_playerStep(&player, session.get()); ++i) {
    }
    record_playerClose(session.get());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    record_rulesFingerprint();  // its probe games once, before the first input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Recording rec;
    std::string error;
    if (data[0] & 1) {
        const std::string path = fuzz_inputFile("fuzz-recording-", ".rec", data + 1, size - 1);
        if (path.empty()) return 0;
        const bool ok = record_read(path.c_str(), &rec, &error);
        std::remove(path.c_str());
        if (ok) _play(rec);
        else if (error.empty()) __builtin_trap();  // every refusal says why
        return 0;
    }
    RecordWriter w;
    record_writerInit(&w, data[0] >> 1, record_rulesFingerprint());
    std::vector<uint8_t> body = record_body(&w);
    body.insert(body.end(), data + 1, data + size);
    if (record_decode(body.data(), body.size(), &rec, &error)) _play(rec);
    else if (error.empty()) __builtin_trap();
    return 0;
}
