// Feeds arbitrary bytes to the runs file reader as the file's content, then appends a run to it:
// the reader must skip whatever is not a run, and the appended run must always read back as one
// more run, whatever the file ended with.

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_input_file.h"
#include "interface/runs.h"
#include "base/logging.h"

namespace {
constexpr int kMax = 100000;  // more than any file of this size holds
// Room for the runs read back, too large for the stack: only counts are compared, and the reader
// writes every entry it counts, so nothing of one input is read in another.
RunRecord _best[kMax];

void _dropLine(const char*, void*) {}
// The reader's log lines would drown the fuzzer's own output.
constexpr LogTarget kDropped = {_dropLine, nullptr};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_inputFile("fuzz-runs-", ".runs", data, size);
    if (path.empty()) return 0;
    const int before = runs_best(&kDropped, path.c_str(), _best, kMax);
    const RunRecord run = {"2026-01-01T00:00:00Z", RUN_ESCAPED, 200, 5, 3, 100, true, 42};
    if (runs_append(&kDropped, path.c_str(), run) && runs_best(&kDropped, path.c_str(), _best, kMax) != before + 1)
        __builtin_trap();
    std::remove(path.c_str());
    return 0;
}
