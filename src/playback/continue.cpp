// A game carried in from its recording: played to its last step, then played on live.
//
// Why no RESTORE: a restore puts back the game of the last save point with its interface afresh,
// and the format allows one only right after a save point. A recording taken from a running game
// (the page's download) may hold steps after its last save point, which a restore would throw
// away. Played to its last step in the very session that goes on with it, the game stands exactly
// where --verify stands after that step: the record, the generator and its draws, the messages and
// the prompt, the keys held at the last sample. So the next step played live is, to the rules, the
// next step of the recording, and is written after it as such. There is no title either: its
// first key would be sampled in a step that the recording cannot hold (a beginning comes only
// first, a restore only after a save point), and --verify would read the next key press as a
// different one.
#include "playback/continue.h"

#include <memory>

#include "base/logging.h"
#include "game/game.h"
#include "playback/playback.h"
#include "session/session.h"

namespace {

// What keeps a recording that was read from being gone on with, or null: it ended, or its first
// token is no beginning of a new game (a recording of no step yet, or only a mark of an end).
const char* _refused(const Recording& rec, std::string* because) {
    if (rec.ended) {
        *because = std::string("its game has ended (") + record_resultName(rec.last.result) +
                   "): it can be replayed, not continued";
        return because->c_str();
    }
    RecordCursor at = record_firstToken();
    RecordEvent first{};
    if (!record_next(rec, &at, &first)) return "its game has not begun: there is nothing to continue";
    if (first.kind != REC_BEGIN) return "it holds no game begun from a new game";
    return nullptr;
}

}  // namespace

bool record_continueGame(Session* session, const char* path, RecordOptions options, std::string* why) {
    const bool screensOn = session->screensOn;
    const auto player = std::make_unique<RecordPlayer>();
    if (!record_playerOpen(player.get(), path, session)) {
        *why = player->error;
        record_playerClose(session);
        return false;
    }
    std::string because;
    const char* refused = _refused(player->rec, &because);
    if (refused == nullptr) {
        // The rules' own lines while the recording plays ("Player died, deleting save") are of a
        // game played before: only what is played from here on is this program's.
        const MutedLog muted(&session->rules.sys.log);
        while (record_playerStep(player.get(), session)) {}
    }
    record_playerClose(session);
    session->screensOn = screensOn;
    if (refused == nullptr && !player->error.empty()) refused = player->error.c_str();
    // Only a recording cut by hand ends with its diver gone and no end: there is no game to play on.
    if (refused == nullptr && !game_anyPlayer(&session->game)) refused = "its diver is gone at its last step";
    if (refused != nullptr) {
        *why = std::string(path) + ": " + refused;
        return false;
    }
    session_continue(session, options, player->rec, record_playerTurn(player.get(), session));
    return true;
}
