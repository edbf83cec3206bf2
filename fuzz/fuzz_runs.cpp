// Feeds arbitrary bytes to the runs file reader as the file's content, then appends a run to it:
// the reader must skip whatever is not a run, and the appended run must always read back as one
// more run, whatever the file ended with.

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_input_file.h"
#include "game/runs.h"
#include "sys/logging.h"

namespace {
constexpr int kMax = 100000;  // more than any file of this size holds
RunRecord _best[kMax];

void _dropLine(const char*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    logging_setTarget({_dropLine, nullptr});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_inputFile("fuzz-runs-", ".runs", data, size);
    if (path.empty()) return 0;
    const int before = runs_best(path.c_str(), _best, kMax);
    const RunRecord run = {"2026-01-01T00:00:00Z", true, 200, 5, 3, 100, true, 42};
    if (runs_append(path.c_str(), run) && runs_best(path.c_str(), _best, kMax) != before + 1) __builtin_trap();
    std::remove(path.c_str());
    return 0;
}
