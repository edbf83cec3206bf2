// The program shell: owns the one session (the game and everything around it), starts the
// platform layer, restores the saved game or builds a new one, shows the title banner until a key
// is pressed, then runs the fixed-step frame loop until the window is closed (or the process is
// asked to stop by a signal), and saves a living diver's game on the way out. No game rules live
// here.
//
//   murkshoal                 plays (restores the save, or starts a new game seeded by the time)
//   murkshoal --seed N        starts a new game seeded with N (refused while a saved game waits)
//   murkshoal --replay FILE [--paused]
//                             plays a recording back in the window (--paused: waiting for space)
//   murkshoal --verify [-j N] [--events] FILE...
//                             plays recordings with no window and checks them, N at a time
//                             (default: one per core); --events also tells each verified game's
//                             changes of fathom, levels gained and death or escape
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "datatypes.h"
#include "game/game.h"
#include "game/runs.h"
#include "game/screens.h"
#include "record/record.h"
#include "session/session.h"
#include "sys/file.h"
#include "sys/logging.h"
#include "sys/paths.h"
#include "sys/sys.h"

namespace {

constexpr Point kResolution = {480, 345};  // 60 x 23 font cells
constexpr int kStartPixelScale = 2;        // so the window opens at 960 x 690
// One sixtieth of a second computed in single precision, the length of an update step.
constexpr double kTimePerFrame = static_cast<double>(1.0f / 60.0f);
constexpr Color kBackground = {30, 35, 39, 255};
constexpr Point kSceneOffset = {0, 1};  // the map starts one cell row down

// The file of each image slot (found by paths_init); a slot without one is a build mistake
// caught at start.
const char* kImageFiles[] = {nullptr};
static_assert(std::size(kImageFiles) == IMAGE_MAX);

// The title banner: five lines of which the first 55 characters are drawn, line i in colour
// i + 2, at cells (2, 7) to (56, 11).
constexpr int kBannerWidth = 55;
constexpr Point kBannerCell = {2, 7};
constexpr const char* kBanner[] = {
    "   __  __            _      ____  _                 _  ",
    "  |  \\/  |_   _ _ __| | __ / ___|| |__   ___   __ _| | ",
    "  | |\\/| | | | | `__| |/ / \\___ \\| `_ \\ / _ \\ / _` | | ",
    "  | |  | | |_| | |  |   <   ___) | | | | (_) | (_| | | ",
    "  |_|  |_|\\__,_|_|  |_|\\_\\ |____/|_| |_|\\___/ \\__,_|_| ",
};
static_assert(std::size(kBanner) == 5);

Point _resolution;
double _totalTime;
double _elapsedTime;

// The first SIGINT, SIGTERM or SIGHUP received (0 for none): Ctrl-C in the terminal, a logout, a
// closed terminal. The frame loop treats it as a closed window, so the diver's game is saved.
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
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : signals) sigaddset(&action.sa_mask, sig);  // one handler at a time
    action.sa_flags = SA_RESTART;
    for (int sig : signals) sigaction(sig, &action, nullptr);
}

void drawBanner() {
    for (int i = 0; i < static_cast<int>(std::size(kBanner)); ++i) {
        const char* line = kBanner[i];
        // Stops early only if a line were shorter than the banner, never reading past its end.
        for (int j = 0; j < kBannerWidth && line[j] != '\0'; ++j)
            sys_drawSprite(FONT_SPRITE, getFrameFromAscii(line[j], i + 2), {j + kBannerCell.x, i + kBannerCell.y});
    }
}

void _loadImages() {
    for (int id = 0; id < IMAGE_MAX; ++id) {
        if (kImageFiles[id] == nullptr) {
            LOG("Missing image load for ImageID:%d", id);
            std::exit(1);
        }
        // A failed load has already asked to close: the program runs one frame and saves.
        sys_loadImage(kImageFiles[id]);
    }
}

// A seeded game is a new game: it never starts over a saved game, which closing would replace.
bool _saveWaits(Session* session, const RecordOptions& options) {
    if (!options.seedGiven || !session_loadSave(session)) return false;
    LOG("A saved game waits in %s. Start murkshoal without --seed to play it on; --seed %u starts a new "
        "game once that game has ended or its save is moved away.", SAVE_FILE_NAME, options.seed);
    return true;
}

// Adds the real time since the last reading to the step accumulator.
void _advanceClock() {
    const double time = sys_getTime();
    _elapsedTime += time - _totalTime;
    _totalTime = time;
}

struct Arguments {
    bool ok = true;
    RecordOptions record = {false, 0};
    const char* replay = nullptr;
    bool replayPaused = false;  // --paused: the replay waits for space before its first step
    std::vector<const char*> verify;
    int jobs = 0;  // -j: recordings verified at once (0: one per core)
    bool events = false;  // --events: the story of each verified recording too
};

constexpr const char* kUsage = "Usage: murkshoal [--seed N | --replay FILE [--paused] | --verify [-j N] [--events] FILE...]";
constexpr uint32_t kMaxJobs = 256;

// --verify takes every argument after it as a recording, but for -j N and --events (once each).
// False for a -j without a number from 1 to kMaxJobs, or no recording at all.
bool _parseVerify(int argc, char** argv, int* i, Arguments* args) {
    for (++*i; *i < argc; ++*i) {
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
            LOG("-j takes a number of recordings to verify at once, from 1 to %u. %s", kMaxJobs, kUsage);
            return false;
        }
        args->jobs = static_cast<int>(jobs);
        ++*i;
    }
    if (args->verify.empty()) {
        LOG("--verify needs a recording. %s", kUsage);
        return false;
    }
    return true;
}

Arguments _parseArguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc && args.ok; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "--seed") == 0 && runs_parseSeed(value, &args.record.seed) && !args.record.seedGiven) {
            args.record.seedGiven = true;
            ++i;
        } else if (std::strcmp(arg, "--replay") == 0 && value && !args.replay) {
            args.replay = value;
            ++i;
        } else if (std::strcmp(arg, "--paused") == 0 && !args.replayPaused) {
            args.replayPaused = true;
        } else if (std::strcmp(arg, "--verify") == 0) {
            args.ok = _parseVerify(argc, argv, &i, &args);
        } else {
            LOG("Bad argument %s. %s", arg, kUsage);
            args.ok = false;
        }
    }
    if (args.ok && (args.record.seedGiven + (args.replay != nullptr) + !args.verify.empty()) > 1) {
        LOG("Give one of --seed, --replay and --verify. %s", kUsage);
        args.ok = false;
    }
    if (args.ok && args.replayPaused && !args.replay) {
        LOG("--paused goes with --replay. %s", kUsage);
        args.ok = false;
    }
    return args;
}

}  // namespace

// The virtual resolution the platform layer was started with.
Point main_getResolution() { return _resolution; }

int main(int argc, char** argv) {
    // A log read through a pipe that closes early (`murkshoal | head`) must not kill the game
    // before it saves: a failed write of a log line is harmless.
    std::signal(SIGPIPE, SIG_IGN);
    const Arguments args = _parseArguments(argc, argv);
    if (!args.ok) return 2;
    // Verification needs no window: the rules alone.
    if (!args.verify.empty()) {
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        return record_verifyFiles(args.verify, args.jobs > 0 ? args.jobs : std::max(cores, 1), args.events);
    }

    _catchStopSignals();
    // The one game of the program: its record, interface, generator, keys and screens.
    const std::unique_ptr<Session> session = session_new();
    const SessionBinding bind(session.get());
    LOG("Starting game.");
    // Where the font sheet is, and the folder the save and the other files are kept in.
    const std::string fontFile = paths_init();
    if (_saveWaits(session.get(), args.record)) return 2;
    kImageFiles[IMAGE_FONT] = fontFile.c_str();
    _resolution = kResolution;
    sys_init(_resolution, kStartPixelScale);
    _loadImages();

    const bool replaying = args.replay != nullptr;
    if (replaying) {
        if (!record_replayOpen(session.get(), args.replay, args.replayPaused)) {
            sys_close();
            return 1;
        }
    } else {
        session->screensOn = true;
        session_start(session.get(), args.record);
    }

    LOG("Sizeof GameData %dkb.", static_cast<int>(sizeof(GameData) / 1024));
    LOG("Main loop.");

    _totalTime = sys_getTime();
    _elapsedTime = 0.0;
    bool running = true;
    while (running) {
        const Color bgCol = kBackground;
        _advanceClock();

        // Where the buffer swap does not wait for the display, nothing else would slow the loop
        // down: wait for the next step instead of redrawing the same picture on a busy core.
        const double idle = sys_idleSeconds(_elapsedTime, kTimePerFrame);
        if (idle > 0.0) {
            sys_sleep(idle);
            _advanceClock();
        }

        const int steps = sys_consumeSteps(&_elapsedTime, kTimePerFrame);
        for (int i = 0; i < steps; ++i) replaying ? record_replayUpdate(session.get()) : session_step(session.get());

        sys_drawInit(bgCol);
        // A replay shows the game and its own line, where the hover line would go.
        if (replaying) {
            game_draw(&session->game, kSceneOffset);
            record_replayDraw(session.get());
        } else {
            screens_draw(&session->game, session->preGame, drawBanner, kSceneOffset);
        }
        sys_drawFinish();

        if (sys_shouldClose() || _stopSignal != 0 || (replaying && record_replayStopped(session.get()))) running = false;
    }
    if (_stopSignal != 0) LOG("Caught signal %d (%s), closing.", static_cast<int>(_stopSignal), strsignal(_stopSignal));

    // A replay never writes: not the save, not a recording.
    if (!replaying) session_close(session.get());
    LOG("Closing.");
    sys_close();
    return 0;
}
