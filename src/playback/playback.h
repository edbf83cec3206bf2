// playback: recordings played back through the rules: step by step with a check at every save
// point (RecordPlayer), verification with no window (--verify, one session a file, on threads),
// the story of a played game, snapshots for seeking, and the replay in the window. Playback never
// writes a file.
// Depends on session (each playback plays in a session of its own), record (the format, the
// fingerprints), game and sys.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/datatypes.h"
#include "record/record.h"
#include "record/recording.h"
#include "sys/rng.h"

struct Session;
struct SysState;

// ---- playback (playback.cpp) and verification (verify.cpp) ----------------------------------

// Plays a recording through the rules, step by step, checking the game at every save point. A
// save made by the rules inside a step (a change of fathom) is checked as the rules made it; a
// save between steps (the window closed) is the game as it stands. A RESTORE goes on from what
// was saved last, exactly as the program did when it was started again on that save.
struct RecordPlayer {
    Recording rec;
    RecordCursor next;           // the token after the current one
    RecordEvent token;           // the token being played
    bool inToken;                // `token` is being played (else the next one is read first)
    uint64_t inRun;              // steps of the current run already played
    uint64_t step;               // steps played
    uint64_t actionsAtStart;     // game_actionsPlayed() when the recording's game began
    uint64_t diverTurnsAtStart;  // game_diverTurnsPlayed() then
    bool ended;                  // the game reported its end
    GameResult result;           // ... and how
    int doubloons;
    bool done;          // every token played
    std::string error;  // the first mismatch
    // The last save: its fingerprint and draws, and the record itself when a RESTORE goes on from
    // it (kept only then: a copy costs as much as a hundred turns).
    std::unique_ptr<GameData> saved;
    uint64_t savedFingerprint;
    uint64_t savedDraws;
    SysRng savedRng;
    bool savePending;  // the rules saved during the last step; its SAVE token is next
};

// Loads the file and sets up its new game in `session` (seeded, built, interface reset; hooks
// that never touch the disk, no screens, no title). False with `player->error` set
// ("FILE: ...") when the file is bad or was recorded by other rules (unless `ignoreRules`).
bool record_playerOpen(RecordPlayer* player, const char* path, Session* session, bool ignoreRules = false);
// The same from a recording in memory.
bool record_playerStart(RecordPlayer* player, Recording rec, Session* session, bool ignoreRules = false);
// Plays tokens up to and including the next step or the next restore (a copy of the whole game
// record: a recording of restores must not hold the caller for more than a moment; the format
// allows at most two save points in a row). Returns false once every token has been played or at
// the first mismatch (`error` set, naming the step). The end is the rules' own: an END must tell
// how they ended the game, with what and where (right after the step in which they ended it,
// "lost" only for a game they never ended whose diver is gone, as a real game writes it when 'r'
// replaces it), and a recording may not play on past an end it does not record.
bool record_playerStep(RecordPlayer* player, Session* session);
// Restores the session's default hooks and keyboard.
void record_playerClose(Session* session);

// How a verification ended: the exit status (0 verified, 1 a mismatch or a bad file, 3 recorded
// by other rules: whatever its rules fingerprint, 0 included, when it is not this build's) and
// its one line (without the source prefix of a log line).
struct RecordVerdict {
    int status;
    std::string line;
    std::vector<std::string> events = {};  // with `events`: the story's lines, after the verdict's
    // What a verified recording's line tells of its end, as the rules played it.
    uint64_t steps = 0;
    bool ended = false;             // the recording ends with END
    GameResult result = GAME_LOST;  // ... telling this result
    int doubloons = 0;              // ... and these doubloons
};
// Verifies a recording with no window, in a session of its own (so that several may run on
// separate threads): plays it all and tells the turns played, the result and the time taken.
// `events`: a verified recording also tells its story, one line per event after the verdict's
// (record_storyLine, prefixed with "FILE: ").
RecordVerdict record_verify(const char* path, bool events = false);
// The same for a recording already read, named `name` in its lines.
RecordVerdict record_verifyRecording(const char* name, Recording rec, bool events = false);
// What a verification learnt of the game besides its verdict (for a board that ranks it).
struct RecordFacts {
    uint32_t seed = 0;
    bool begunNew = false;  // the first token is BEGIN: the recording holds the game from its new game
    bool ended = false;     // played to its death or escape
    GameResult result = GAME_LOST;
    int32_t doubloons = 0;  // carried out
    int32_t deepest = 0;    // the deepest fathom reached, in fathoms (10 at the top to 200)
    uint64_t turns = 0;     // the diver's, as the verdict counts them
    uint64_t steps = 0;
    uint64_t restores = 0;  // the times the game was restored from its save
    bool timedOut = false;  // stopped at the time limit (the verdict says so)
};
// record_verify of a whole recording file's bytes in memory, named `name` in the verdict, with
// no story. `seconds` > 0: the playback stops once it has taken longer (status 1, the verdict
// says so). `facts` (may be null) is filled as far as the recording was read and played.
RecordVerdict record_verifyBytes(const char* name, std::vector<uint8_t> bytes, double seconds, RecordFacts* facts);
// record_verify, its lines logged. Returns the exit status.
int record_verifyFile(const char* path, bool events = false);
// Starts one thread of the verifier on `work` into `*thread`, throwing std::system_error when the
// system cannot start one, as std::thread does; a test's may refuse some.
struct RecordThreadStarter {
    void (*start)(void* user, std::thread* thread, std::function<void()> work);
    void* user;
};
// Verifies every file, `jobs` at a time on threads of their own, and logs each file's lines in
// the order given. The threads take the files largest first (record_verifyOrder). Threads that
// cannot be started (or a worker that runs out of memory) leave the work to fewer, down to the
// calling thread alone: every file still gets its line. Returns the status of the first file in
// the order given that did not verify (0 when all did). `starter`: null for std::thread.
int record_verifyFiles(const std::vector<const char*>& paths, int jobs, bool events = false,
                       const RecordThreadStarter* starter = nullptr);
// The order in which the threads of record_verifyFiles take `paths` (indexes into it): the
// largest file first, as its game is likely the longest, so that the batch does not end with one
// thread still playing a long game while the others have nothing left; files of one size keep the
// order given, and what is not a regular file (missing, a folder, a FIFO) comes last. Only the
// files' sizes are asked, none is opened.
std::vector<size_t> record_verifyOrder(const std::vector<const char*>& paths);
// The files --verify plays at once when -j does not say: one per processor this process may run
// on (its CPU mask, not all the machine's), at least one.
int record_defaultJobs();

// ---- the story of a played game (story.cpp) --------------------------------------------------

// The moments a viewer looks for: each change of fathom, each level the diver gains, the death
// or the escape. Told by the diver's turn (game_diverTurnsPlayed since the recording's game
// began) and the update step, both counted after the step in which it happened.
enum RecordStoryKind : int32_t { STORY_FATHOM, STORY_LEVEL, STORY_DIED, STORY_ESCAPED };
struct RecordStoryEvent {
    RecordStoryKind kind;
    uint64_t turn;
    uint64_t step;
    int32_t value;  // FATHOM: the fathom reached, 1 at the top; LEVEL: the level reached, as shown
};
struct RecordStory {
    std::vector<RecordStoryEvent> events;
    bool begun = false;  // the fathom and level below were read once
    int32_t fathom = 0;  // as last seen
    int32_t level = 0;   // the highest seen
    bool ended = false;  // the death or the escape is told
};
// The diver's turns played so far in a playback.
uint64_t record_playerTurn(const RecordPlayer* player, const Session* session);
// Notes what changed since the last call; call at the start of a playback and after every step.
// The one place that decides what the story holds: the verifier and the replay both use it.
void record_storyNote(RecordStory* story, const RecordPlayer* player, const Session* session);
// An event as one line, stable for scripts:
//   "turn T (step S): fathom N" | "turn T (step S): level N" | "turn T (step S): died" | "... escaped"
std::string record_storyLine(const RecordStoryEvent& event);

// ---- seeking in a playback (seek.cpp) -------------------------------------------------------

// Snapshots of a playback, made by a scout: a session of its own playing the same recording ahead
// of the viewer, a bounded amount at a time. A jump puts the nearest snapshot at or before its
// target into the viewer's session and plays forward from it, so that it shows exactly what
// playing from the start shows. A snapshot holds copies only: the fathoms it shares with the
// snapshot before it are shared read-only, and nothing of it is the live session's.
//
// A jump plays in slices (record_jumpOn): the scout goes ahead until the target is known and
// reached, then the snapshot is put and the viewer plays on to the target. However long the
// recording, no slice holds its caller for much more than the time it is given; between slices
// the viewer stands at a point of the recording that playing from the start shows too.
enum RecordJumpKind : int32_t {
    JUMP_NONE,      // no jump under way
    JUMP_STEP,      // to the state after step `at` (at the least the seeker's `start`; the last
                    // step also plays the tokens after it, as a playback that ran out does)
    JUMP_TURN,      // to the first step after which `at` diver turns have been played (turn 0:
                    // the start; the end when the game has fewer)
    JUMP_END,       // every token played
    JUMP_NEXT,      // to the step of the first event `wanted` accepts after step `at`; none: no jump
    JUMP_PREVIOUS,  // to the step of the last such event before step `at`; none: the start
    JUMP_BEFORE,    // to the turn before that of the first such event after step `at`; none: no jump
};
struct RecordJump {
    RecordJumpKind kind = JUMP_NONE;
    uint64_t at = 0;
    bool (*wanted)(RecordStoryKind) = nullptr;  // NEXT, PREVIOUS, BEFORE
    size_t looked = 0;                          // NEXT, BEFORE: the story's events already looked through
    bool put = false;  // a snapshot is in the viewer: it plays on to the target (and has moved)
};
struct RecordSnapshot;
// Lets go of a snapshot (its type is the seeker's own): any code may drop the snapshots.
struct RecordSnapshotDrop {
    void operator()(RecordSnapshot* snapshot) const;
};
using RecordSnapshotHeld = std::unique_ptr<RecordSnapshot, RecordSnapshotDrop>;
struct RecordSeeker {
    std::unique_ptr<Session> scout;
    std::unique_ptr<RecordPlayer> scoutPlayer;
    bool scoutDone = true;  // the scout played every token (none before it is opened)
    RecordStory story{};    // as far as the scout has played
    // By step, the first at step 0. Each snapshot on the heap of its own: the list itself stays
    // small, and growing it never copies a snapshot.
    std::vector<RecordSnapshotHeld> snapshots;
    size_t budget = 0;          // bytes the snapshots may take, never exceeded
    size_t bytes = 0;           // what they take now: the snapshots, their blocks, the list's room
    uint64_t spacingTurns = 0;  // a snapshot at least every so many diver turns ...
    uint64_t spacingSteps = 0;  // ... and every so many steps; both double when the budget is full
    uint64_t steps = 0;         // the recording's steps
    uint64_t start = 0;         // the earliest step a jump lands on
    RecordJump jump{};          // the jump under way, if any
    RecordSeeker();
    ~RecordSeeker();
};
// The snapshots' budget for one recording: every byte they hold, the list of them included. The
// snapshot of step 0 is always kept (a budget holds at least one whole game record).
inline constexpr size_t RECORD_SNAPSHOT_BUDGET = 48u << 20;
// Starts the scout on `rec` (which a player accepted) and takes the snapshot of step 0.
void record_seekerOpen(RecordSeeker* seeker, const Recording& rec, size_t budget = RECORD_SNAPSHOT_BUDGET);
// How many snapshots are kept.
size_t record_seekerSnapshots(const RecordSeeker* seeker);
// Plays the scout on for about `seconds` of real time at most; false once it has played all.
bool record_seekerAdvance(RecordSeeker* seeker, double seconds);

// Begins a jump of the viewer (replacing any under way; the viewer stays where it stands until
// the jump puts a snapshot).
void record_jumpBegin(RecordSeeker* seeker, RecordJumpKind kind, uint64_t at = 0,
                      bool (*wanted)(RecordStoryKind) = nullptr);
// Plays the jump on for about `seconds` of real time (a few steps at the least) in the viewer,
// `player` playing the same recording in `session`, whose rules' log lines are held back (they
// were told when the viewer first played those steps). True while the jump is under way; false
// once it is over: landed (`seeker->jump.put`) or with nothing to land on.
bool record_jumpOn(RecordSeeker* seeker, RecordPlayer* player, Session* session, double seconds);
// A jump is under way.
bool record_jumping(const RecordSeeker* seeker);
// Ends the jump under way where it stands.
void record_jumpCancel(RecordSeeker* seeker);
// How far the jump under way has come: the step of the recording that the scout (while it goes
// ahead) or the viewer has reached.
uint64_t record_jumpReached(const RecordSeeker* seeker, const RecordPlayer* player);
// A whole jump at once: to the state after step `step` ...
void record_seekStep(RecordSeeker* seeker, RecordPlayer* player, Session* session, uint64_t step);
// ... to the first step after which `turn` diver turns have been played ...
void record_seekTurn(RecordSeeker* seeker, RecordPlayer* player, Session* session, uint64_t turn);
// ... or to the end: every token played.
void record_seekEnd(RecordSeeker* seeker, RecordPlayer* player, Session* session);

// The sessions a replay shows (its viewer, and the scout its snapshots come from) have screens
// that follow the run as the program's do, so that the end of a run shows its summary; their
// files stay closed: a playback never writes. Call once `player` has started in `session`.
void record_playerShowScreens(const RecordPlayer* player, Session* session);
// record_playerStep, and then the screens follow what it played.
bool record_playerStepShown(RecordPlayer* player, Session* session);

// ---- replay in the window (replay.cpp) ------------------------------------------------------

// What a replay keeps between update steps.
struct RecordReplay {
    RecordPlayer player;
    int speed = 1;
    bool paused = false;
    bool stopped = false;
    bool finished = false;        // every recorded step played (idle steps from now on), or a difference met
    bool help = false;            // the replay's keys are shown
    bool differenceTold = false;  // the difference the viewer met is in the log
    RecordSeeker seeker;
};

// A jump's play in each update step of a replay: half of a 60th of a second, so that the frame
// is still drawn and a key, a close or a signal is answered at once however long the jump.
inline constexpr double RECORD_JUMP_SECONDS = 0.008;

// Opens a recording for playback from its new game in `session`, into `replay` (a new one, which
// then goes with that session); false (logged) when it cannot be played. It opens on its first
// step, the game as first seen (the rules work out the diver's view in it); `paused`: nothing
// plays from there until space is pressed, so a viewer (or a test) can set the speed first.
bool record_replayOpen(RecordReplay* replay, Session* session, const char* path, bool paused = false);
// One update step of the replay: the interface keys (space pauses, + and - change the speed
// from 1x to 64x, Escape stops or closes the list of keys, ? shows the keys, and the jumps: Left
// and Right one diver turn, Page Up and Page Down 100, Home and End, [ and ] the changes of
// fathom, d the turn before the death or the escape, a click on the bottom row that point of the
// recording). A jump plays a slice of RECORD_JUMP_SECONDS in each update step and pauses where it
// lands; another jump key replaces it (reckoned from where the viewer stands), space ends it
// there. Otherwise as many recorded steps as the speed asks, and a little of the scout's play
// ahead. After the last recorded step the game goes on with no key held, as it did on the
// player's screen; at a difference from the recording the replay stops, and logs it once.
void record_replayUpdate(RecordReplay* replay, Session* session);
// The panels the live game shows over the game (a prompt's slots, the end-of-run summary), the
// replay's line on the bottom row: its state, speed, the diver's turn, the fathom and how far it
// has played ("JUMP" and how far the jump has come; "DIFFERS at T175" where the game left the
// recording); and the list of its keys while ? shows it.
void record_replayDraw(const RecordReplay* replay, Session* session);
// Escape was pressed with the list of keys closed: the replay is over.
bool record_replayStopped(const RecordReplay* replay);
// Steps played so far and the speed (for tests).
uint64_t record_replayStep(const RecordReplay* replay);
int record_replaySpeed(const RecordReplay* replay);
