// The pilot's stop rules, which compare what the diver saw before and after an update step, and
// the danger line of a creature under the mouse. Reads the record and the interface state only.
#include <cstdio>
#include <cstring>
#include <memory>

#include "game/game.h"
#include "interface/pilot.h"
#include "world/tilemap.h"

namespace {

constexpr uint64_t kHashStart = 14695981039346656037ull;  // 64-bit FNV-1a
uint64_t _hash(uint64_t h, const char* text) {
    for (; *text != '\0'; ++text) h = (h ^ static_cast<unsigned char>(*text)) * 1099511628211ull;
    // A separator, so that lines split elsewhere do not hash alike.
    return (h ^ 0xFFu) * 1099511628211ull;
}

const char* _article(const char* word) { return std::strchr("aeiou", word[0]) != nullptr ? "an" : "a"; }
}  // namespace

PilotWatch pilot_watch(const GameContext* ctx, const GameData* game) {
    const GameInterface* ui = game_interface(ctx);
    PilotWatch w{};
    const FathomData* fathom = &game->fathoms[game->current];
    w.fathom = game->current;
    const int diver = game_playerIndex(fathom);
    w.diver = diver >= 0;
    if (w.diver) {
        const Entity& d = fathom->entities[diver];
        w.diverPos = d.pos;
        w.o2 = d.o2;
        w.maxo2 = d.maxo2;
        for (const Item& item : fathom->items)
            if (item.active && item.pos == d.pos) w.itemUnderDiver = true;
    }
    // Before a new game's first action nothing is seen, not even the diver's cell: what that action
    // shows was there to see before it, so it counts as in view already (pilot_next looks around
    // alike). Otherwise exploring as the very first action stops on every creature nearby.
    std::unique_ptr<FathomData> looked;
    const int at = w.diver ? tilemap_indexFromTilePosition(&fathom->tileMap, w.diverPos) : -1;
    if (at >= 0 && !fathom->tileMap.tiles[at].seen) {
        looked = std::make_unique<FathomData>(*fathom);
        game_recalcFov(looked.get());
        fathom = looked.get();
    }
    // As the screen shows them: a blind diver sees no creature.
    if (!game_playerBlind(fathom))
        for (const Entity& e : fathom->entities)
            if (e.active && !e.player && e.name >= 0 && e.name < NAME_COUNT &&
                tilemap_visible(&fathom->tileMap, e.pos) && w.inView[e.name] < UINT8_MAX)
                ++w.inView[e.name];

    w.numMessages = ui->numMessages;
    w.logHash = kHashStart;
    for (int i = 0; i < ui->numMessages && i < MAX_MESSAGES; ++i) w.logHash = _hash(w.logHash, ui->messages[i]);
    // The history keeps the last lines only, so its count stops growing; its lines in order
    // still change with every message, unless all of them are the same text.
    w.historyHash = kHashStart;
    const int count = game_historyCount(ctx);
    for (int i = 0; i < count; ++i) w.historyHash = _hash(w.historyHash, game_historyLine(ctx, i));
    return w;
}

bool pilot_creatureCameIntoView(const PilotWatch& before, const PilotWatch& after) {
    for (int name = 0; name < NAME_COUNT; ++name)
        if (after.inView[name] > before.inView[name]) return true;
    return false;
}

bool pilot_messagePosted(const PilotWatch& before, const PilotWatch& after) {
    if (after.historyHash != before.historyHash) return true;
    // Every command clears the log first: a log that merely emptied posted nothing.
    return after.numMessages > 0 && (after.numMessages != before.numMessages || after.logHash != before.logHash);
}

bool pilot_o2FellLow(const PilotWatch& before, const PilotWatch& after) {
    const bool wasLow = before.o2 < before.maxo2 / 3;
    const bool isLow = after.o2 < after.maxo2 / 3;
    return isLow && !wasLow;
}

bool pilot_itemUnderDiver(const PilotWatch& after) { return after.diver && after.itemUnderDiver; }

bool pilot_stepWentNowhere(const PilotWatch& before, const PilotWatch& after) {
    return after.fathom == before.fathom && after.diverPos == before.diverPos;
}

PilotStop pilot_check(const PilotWatch& before, const PilotWatch& after, bool playerInput) {
    if (playerInput) return PILOT_STOP_INTERRUPTED;
    if (!after.diver) return PILOT_STOP_NO_DIVER;
    if (pilot_creatureCameIntoView(before, after)) return PILOT_STOP_CREATURE;
    if (pilot_o2FellLow(before, after)) return PILOT_STOP_LOW_O2;
    if (pilot_itemUnderDiver(after)) return PILOT_STOP_ITEM;
    if (pilot_messagePosted(before, after)) return PILOT_STOP_MESSAGE;
    if (pilot_stepWentNowhere(before, after)) return PILOT_STOP_BLOCKED;
    return PILOT_STOP_NONE;
}

PilotDanger pilot_danger(const Entity& creature, const Entity& diver) {
    PilotDanger out{};
    const char* name = game_nameText(creature.name);
    // Only a creature that can see acts on hunting or fright; a fleeing one turns away even
    // while it still hunts.
    const bool sentient = (creature.flags & EF_SENTIENT) != 0;
    const char* state = !sentient ? "" : creature.scared ? ", fleeing" : creature.hunting ? ", hunting you" : "";
    std::snprintf(out.text, sizeof out.text, "%s %s: O2 %d, str %d%s", _article(name), name, creature.o2,
                  creature.strength, state);
    // Melee rolls 0 to bound - 1 and takes ten O2 per point: the roll is random, so the hardest
    // blow is the largest roll. (A thief's roll may steal instead, which takes no O2 at all.)
    out.warn = game_hardestBlow(&creature) * 4 > diver.o2;
    return out;
}

bool pilot_dangerAt(const GameData* game, Point cell, PilotDanger* out) {
    const FathomData* fathom = &game->fathoms[game->current];
    const int diver = game_playerIndex(fathom);
    if (diver < 0 || game_playerBlind(fathom) || !tilemap_visible(&fathom->tileMap, cell)) return false;
    for (const Entity& e : fathom->entities)
        if (e.active && !e.player && e.pos == cell) {
            *out = pilot_danger(e, fathom->entities[diver]);
            return true;
        }
    return false;
}
