// The program shell: owns the one session (the game and everything around it), starts the
// platform layer, restores the saved game or builds a new one, shows the title banner until a key
// is pressed, then runs the fixed-step frame loop until the window is closed (or the process is
// asked to stop by a signal), and saves a living diver's game on the way out. No game rules live
// here.
//
//   murkshoal                 plays (restores the save, or starts a new game seeded by the time)
//   murkshoal --seed N        starts a new game seeded with N (refused while a saved game waits)
//   murkshoal --daily         starts today's daily sea (sys/daily.h), under the rule of --seed
//   murkshoal --continue FILE goes on with the unfinished game recorded in FILE, recording on at
//                             its end (refused while a saved game waits)
//   murkshoal --replay FILE [--paused]
//                             plays a recording back in the window (--paused: waiting for space)
//   murkshoal --verify [-j N] [--events] FILE...
//                             plays recordings with no window and checks them, N at a time
//                             (default: one per processor it may run on); --events also tells
//                             each verified game's changes of fathom, levels gained and death or
//                             escape
//   murkshoal --submit URL [--name NAME] FILE...
//                             sends recordings to a board and prints its verdict on each
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "base/datatypes.h"
#include "base/logging.h"
#include "desktop/submit.h"
#include "game/game.h"
#include "interface/runs.h"
#include "interface/screens.h"
#include "playback/continue.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "shell/shell.h"
#include "sys/daily.h"
#include "sys/file.h"
#include "sys/paths.h"
#include "sys/sys.h"

namespace {

// The stop signals: Ctrl-C in the terminal, a logout, a closed terminal.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first stop signal received (0 for none). The frame loop treats it as a closed window, so
// the diver's game is saved. The one writable object of static storage in the program: a signal
// handler is given nothing of the program, and a flag of this type is all it may safely write.
volatile std::sig_atomic_t _stopSignal = 0;

// Later stop signals change nothing: closing has begun and the save it makes takes a moment,
// which a second signal (a terminal that sends SIGHUP and SIGTERM, `timeout` signalling the game
// and then its process group) must never cut short. SIGKILL ends the game at once.
void _onStopSignal(int sig) {
    if (_stopSignal == 0) _stopSignal = sig;
}

void _catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = _onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kStopSignals) sigaddset(&action.sa_mask, sig);  // one handler at a time
    action.sa_flags = SA_RESTART;
    for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
}

// Loads the file of each image slot (found by paths_init); a slot without one is a build mistake
// caught at start.
void _loadImages(SysState* sys, const char* const (&imageFiles)[IMAGE_MAX]) {
    for (int id = 0; id < IMAGE_MAX; ++id) {
        if (imageFiles[id] == nullptr) {
            LOG(&sys->log, "Missing image load for ImageID:%d", id);
            std::exit(1);  // NOLINT(concurrency-mt-unsafe): at start, the program's only thread
        }
        // A failed load has already asked to close: the program runs one frame and saves.
        sys_loadImage(sys, imageFiles[id]);
    }
}

// A seeded game is a new game, and a continued one another game: neither starts over a saved
// game, which closing would replace.
bool _saveWaits(Session* session, const RecordOptions& options, const char* continueFrom, bool daily) {
    if ((!options.seedGiven && continueFrom == nullptr) || !session_loadSave(session)) return false;
    if (continueFrom != nullptr) {
        LOG(&session->rules.sys.log,
            "A saved game waits in %s. Start murkshoal without --continue to play it on; --continue "
            "goes on with the game of %s once that game has ended or its save is moved away.",
            SAVE_FILE_NAME, continueFrom);
        return true;
    }
    if (daily) {
        char name[64];
        daily_name(options.seed, name, sizeof name);
        LOG(&session->rules.sys.log,
            "A saved game waits in %s. Start murkshoal without --daily to play it on; --daily starts "
            "today's sea (the %s, seed %u) once that game has ended or its save is moved away.",
            SAVE_FILE_NAME, name, options.seed);
        return true;
    }
    LOG(&session->rules.sys.log,
        "A saved game waits in %s. Start murkshoal without --seed to play it on; --seed %u starts a new "
        "game once that game has ended or its save is moved away.",
        SAVE_FILE_NAME, options.seed);
    return true;
}

struct Arguments {
    bool ok = true;
    RecordOptions record = {false, 0};
    const char* replay = nullptr;
    const char* continueFrom = nullptr;  // --continue: the recording whose game goes on
    bool replayPaused = false;           // --paused: the replay waits for space before its first step
    std::vector<const char*> verify;
    int jobs = 0;                  // -j: recordings verified at once (0: one per processor it may run on)
    bool events = false;           // --events: the story of each verified recording too
    bool daily = false;            // --daily: the seed is today's daily sea
    const char* submit = nullptr;  // --submit URL: the board the recordings go to
    const char* name = nullptr;    // --name: the player's name there
    std::vector<const char*> submitted;
    bool help = false;  // --help or -h: what the options are, and nothing else
};

// The longest an idle window waits for input before it looks again: a stop signal that another
// thread of the process took (a software renderer's) ends no wait, and is seen within this.
constexpr double kIdleWaitSeconds = 0.25;

constexpr const char* kUsage =
    "Usage: murkshoal [--seed N | --daily | --continue FILE | --replay FILE [--paused] | --verify [-j N] [--events] "
    "FILE... | "
    "--submit URL [--name NAME] FILE...]";
constexpr uint32_t kMaxJobs = 256;
constexpr const char* kOptions =
    "  (none)                 play: the game saved here goes on, or a new game begins\n"
    "  --seed N               a new game of the sea of seed N (not while a saved game waits)\n"
    "  --daily                a new game of today's daily sea (as --seed)\n"
    "  --continue FILE        go on playing the game a recording holds, from its last step\n"
    "  --replay FILE          watch a recording (--paused: it waits for space)\n"
    "  --verify FILE...       play recordings through the rules and tell what each holds\n"
    "                         (-j N: N at once; --events: each game's story too)\n"
    "  --submit URL FILE...   send recordings of daily seas to a board (--name NAME the first time)\n"
    "  --help, -h             this\n";

// --verify takes every argument after it as a recording, but for -j N and --events (once each).
// False for a -j without a number from 1 to kMaxJobs, or no recording at all.
bool _parseVerify(int argc, char** argv, int* i, Arguments* args) {
    for (++*i; *i < argc && argv[*i] != nullptr; ++*i) {
        if (std::strcmp(argv[*i], "--events") == 0 && !args->events) {
            args->events = true;
            continue;
        }
        if (std::strcmp(argv[*i], "-j") != 0) {
            args->verify.push_back(argv[*i]);
            continue;
        }
        uint32_t jobs = 0;
        const char* value = *i + 1 < argc ? argv[*i + 1] : nullptr;
        if (args->jobs != 0 || !runs_parseSeed(value, &jobs) || jobs < 1 || jobs > kMaxJobs) {
            LOG(nullptr, "-j takes a number of recordings to verify at once, from 1 to %u. %s", kMaxJobs, kUsage);
            return false;
        }
        args->jobs = static_cast<int>(jobs);
        ++*i;
    }
    if (args->verify.empty()) {
        LOG(nullptr, "--verify needs a recording. %s", kUsage);
        return false;
    }
    return true;
}

// --submit takes its board's address, then every argument after it as a recording, but for
// --name NAME (once).
bool _parseSubmit(int argc, char** argv, int* i, Arguments* args) {
    if (*i + 1 >= argc) {
        LOG(nullptr, "--submit needs a board's address. %s", kUsage);
        return false;
    }
    args->submit = argv[++*i];
    for (++*i; *i < argc; ++*i) {
        if (std::strcmp(argv[*i], "--name") == 0 && !args->name && *i + 1 < argc) {
            args->name = argv[++*i];
            continue;
        }
        args->submitted.push_back(argv[*i]);
    }
    if (args->submitted.empty()) {
        LOG(nullptr, "--submit needs a recording. %s", kUsage);
        return false;
    }
    return true;
}

Arguments _parseArguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc && args.ok; ++i) {
        const char* arg = argv[i] != nullptr ? argv[i] : "";
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            args.help = true;
            return args;
        }
        if (std::strcmp(arg, "--seed") == 0 && runs_parseSeed(value, &args.record.seed) && !args.record.seedGiven) {
            args.record.seedGiven = true;
            ++i;
        } else if (std::strcmp(arg, "--daily") == 0 && !args.daily) {
            args.daily = true;
        } else if (std::strcmp(arg, "--submit") == 0) {
            args.ok = _parseSubmit(argc, argv, &i, &args);
        } else if (std::strcmp(arg, "--replay") == 0 && value && !args.replay) {
            args.replay = value;
            ++i;
        } else if (std::strcmp(arg, "--continue") == 0 && value && !args.continueFrom) {
            args.continueFrom = value;
            ++i;
        } else if (std::strcmp(arg, "--paused") == 0 && !args.replayPaused) {
            args.replayPaused = true;
        } else if (std::strcmp(arg, "--verify") == 0) {
            args.ok = _parseVerify(argc, argv, &i, &args);
        } else {
            LOG(nullptr, "Bad argument %s. %s", arg, kUsage);
            args.ok = false;
        }
    }
    if (args.ok && (args.record.seedGiven + args.daily + (args.replay != nullptr) + !args.verify.empty() +
                    (args.submit != nullptr)) > 1) {
        if (args.daily || args.submit)
            LOG(nullptr, "Give one of --seed, --daily, --replay, --verify and --submit. %s", kUsage);
        else
            LOG(nullptr, "Give one of --seed, --replay and --verify. %s", kUsage);
        args.ok = false;
    }
    if (args.ok && args.continueFrom &&
        (args.record.seedGiven || args.daily || args.replay || !args.verify.empty() || args.submit != nullptr)) {
        LOG(nullptr, "--continue goes alone: its game has its own sea. %s", kUsage);
        args.ok = false;
    }
    // Today's sea, by the clock's date in UTC.
    if (args.ok && args.daily) {
        args.record.seedGiven = true;
        args.record.seed = daily_seed(daily_today(std::time(nullptr)));
    }
    if (args.ok && args.replayPaused && !args.replay) {
        LOG(nullptr, "--paused goes with --replay. %s", kUsage);
        args.ok = false;
    }
    return args;
}

}  // namespace

// The virtual resolution the platform layer was started with.
Point main_getResolution() { return SHELL_RESOLUTION; }

int main(int argc, char** argv) {
    // A log read through a pipe that closes early (`murkshoal | head`) must not kill the game
    // before it saves: a failed write of a log line is harmless.
    std::signal(SIGPIPE, SIG_IGN);
    const Arguments args = _parseArguments(argc, argv);
    if (args.help) {
        std::printf("%s\n%s", kUsage, kOptions);
        return 0;
    }
    if (!args.ok) return 2;
    if (args.submit) return submit_files(args.submit, args.name, args.submitted);
    // Verification needs no window: the rules alone.
    if (!args.verify.empty()) {
        return record_verifyFiles(args.verify, args.jobs > 0 ? args.jobs : record_defaultJobs(), args.events);
    }

    _catchStopSignals();
    // The one game of the program: its record, interface, generator, keys and screens.
    const std::unique_ptr<Session> session = session_new();
    SysState* sys = &session->rules.sys;
    LOG(&sys->log, "Starting game.");
    // Where the font sheet is, and the folder the save and the other files are kept in.
    const std::string fontFile = paths_init(&sys->log);
    if (_saveWaits(session.get(), args.record, args.continueFrom, args.daily)) return 2;

    // A replay goes with the session it plays in. It is opened before the window, so that a file
    // that cannot be replayed is refused as --verify refuses it, with no window shown.
    const std::unique_ptr<RecordReplay> replay = args.replay ? std::make_unique<RecordReplay>() : nullptr;
    const bool replaying = replay != nullptr;
    if (replaying && !record_replayOpen(replay.get(), session.get(), args.replay, args.replayPaused)) return 1;
    // Played through the rules before a window opens: a recording that cannot go on opens none.
    if (args.continueFrom) {
        session->screensOn = true;
        std::string why;
        if (!record_continueGame(session.get(), args.continueFrom, args.record, &why)) {
            LOG(&sys->log, "Cannot continue: %s.", why.c_str());
            return 1;
        }
        LOG(&sys->log, "Continuing the game of %s.", args.continueFrom);
    }
    const char* imageFiles[IMAGE_MAX] = {};
    imageFiles[IMAGE_FONT] = fontFile.c_str();
    sys_init(sys, SHELL_RESOLUTION, SHELL_START_PIXEL_SCALE);
    _loadImages(sys, imageFiles);
    if (!replaying && !args.continueFrom) {
        session->screensOn = true;
        session_start(session.get(), args.record);
    }

    LOG(&sys->log, "Sizeof GameData %dkb.", static_cast<int>(sizeof(GameData) / 1024));
    LOG(&sys->log, "Main loop.");

    ShellLoop loop = shell_start(session.get(), replay.get());
    bool running = true;
    while (running) {
        shell_frame(&loop);
        if (sys_shouldClose(sys) || _stopSignal != 0 || (replaying && record_replayStopped(replay.get()))) {
            running = false;
        } else if (shell_idle(&loop)) {
            // Nothing on the screen can change until input comes: the window waits for it,
            // drawing nothing, and the time it waited is not played.
            sys_waitEvents(sys, kIdleWaitSeconds);
            shell_wake(&loop);
        }
    }
    const int stopSignal = _stopSignal;
    // The program's only thread: the window's programs run no other.
    if (stopSignal != 0)
        LOG(&sys->log, "Caught signal %d (%s), closing.", stopSignal,
            strsignal(stopSignal));  // NOLINT(concurrency-mt-unsafe)

    // A replay never writes: not the save, not a recording.
    if (!replaying) session_close(session.get());
    LOG(&sys->log, "Closing.");
    sys_close(sys);
    return 0;
}
