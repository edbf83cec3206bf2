// The headless verifier: the rules alone, with no window code at all, checking recordings. Built
// only by the Emscripten branch of the build (murkshoal-verify.js, run under Node), where the
// windowed program cannot go; on the desktop `murkshoal --verify` does the same work.
//
//   node murkshoal-verify.js [--events] FILE...
//                             verifies each recording in turn, one line per file (--events: and
//                             one per event of its story after it, as murkshoal --verify --events)
//
// Each file is played in a session of its own, one after another: this build has no threads.
// Exit status: 0 when every file verified, else that of the first file that did not (1 for a
// mismatch or a bad file, 3 for a recording made by other rules); 2 for no file given.
#include <cstring>

#include "base/logging.h"
#include "playback/playback.h"
#include "record/record.h"

int main(int argc, char** argv) {
    const bool events = argc > 1 && std::strcmp(argv[1], "--events") == 0;
    const int first = events ? 2 : 1;
    if (argc <= first) {
        LOG(nullptr, "No recording given. Usage: murkshoal-verify [--events] FILE...");
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        const int fileStatus = record_verifyFile(argv[i], events);
        if (status == 0) status = fileStatus;
    }
    return status;
}
