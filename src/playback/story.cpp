// The story of a played game: the moments a viewer looks for, read from the session after each
// step of a playback. The verifier tells them (--verify --events) and the replay jumps to them.
#include <cinttypes>
#include <cstdio>

#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"

namespace {

// The diver's level as the status line shows it, or -1 when no diver stands in the fathom.
int32_t _diverLevel(const GameData* game) {
    for (const Entity& e : game->fathoms[game->current].entities)
        if (e.active && e.player) return e.level + 1;
    return -1;
}

void _tell(RecordStory* story, RecordStoryKind kind, const RecordPlayer* p, const Session* s, int32_t value) {
    story->events.push_back({kind, record_playerTurn(p, s), p->step, value});
}

}  // namespace

uint64_t record_playerTurn(const RecordPlayer* player, const Session* session) {
    return session->rules.diverTurns - player->diverTurnsAtStart;
}

void record_storyNote(RecordStory* story, const RecordPlayer* p, const Session* s) {
    const int32_t fathom = s->game.current + 1;
    const int32_t level = _diverLevel(&s->game);
    if (!story->begun) {
        story->begun = true;
        story->fathom = fathom;
        story->level = level;
    }
    if (fathom != story->fathom) _tell(story, STORY_FATHOM, p, s, fathom);
    story->fathom = fathom;
    // A level is told once, the first time the diver reaches it (a diver that died or left reads
    // as none, and a diver changed into another creature may read lower for a while).
    if (level > story->level) {
        if (story->level != -1) _tell(story, STORY_LEVEL, p, s, level);
        story->level = level;
    }
    if (p->ended && !story->ended) {
        story->ended = true;
        _tell(story, p->result == GAME_ESCAPED ? STORY_ESCAPED : STORY_DIED, p, s, 0);
    }
}

std::string record_storyLine(const RecordStoryEvent& e) {
    char text[96];
    const int at = std::snprintf(text, sizeof text, "turn %" PRIu64 " (step %" PRIu64 "): ", e.turn, e.step);
    char* rest = text + at;
    const size_t room = sizeof text - static_cast<size_t>(at);
    switch (e.kind) {
    case STORY_FATHOM: std::snprintf(rest, room, "fathom %d", e.value); break;
    case STORY_LEVEL: std::snprintf(rest, room, "level %d", e.value); break;
    case STORY_DIED: std::snprintf(rest, room, "died"); break;
    case STORY_ESCAPED: std::snprintf(rest, room, "escaped"); break;
    }
    return text;
}
