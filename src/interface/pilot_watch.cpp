// What the pilot remembers and watches: the items seen, the creatures followed from step to step
// while it flies, the cells exploring has left since it last learnt something, the stop rules
// that compare what the diver saw before and after an update step, and the danger line of a
// creature under the mouse. Reads the record and the interface state only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// How far a creature can have swum between two looks, in four-way steps: the fastest acts five
// times in one of the diver's slowest turns, and a jump carries it six cells.
constexpr int kSwimReach = 8;

const char* _article(const char* word) { return std::strchr("aeiou", word[0]) != nullptr ? "an" : "a"; }
int _index(Point p) { return p.y * MAP_WIDTH + p.x; }
bool _onMap(Point p) { return p.x >= 0 && p.x < MAP_WIDTH && p.y >= 0 && p.y < MAP_HEIGHT; }

// The fathom as the diver sees it: before a new game's first action nothing is seen, not even
// the diver's cell, and what that action shows was there to see before it (pilot_next looks
// around alike). `looked` holds the copy when one was needed.
const FathomData* _viewOf(const GameData* game, std::unique_ptr<FathomData>* looked) {
    const FathomData* fathom = &game->fathoms[game->current];
    const int d = game_playerIndex(fathom);
    if (d < 0 || !_onMap(fathom->entities[d].pos) || fathom->tileMap.tiles[_index(fathom->entities[d].pos)].seen)
        return fathom;
    *looked = std::make_unique<FathomData>(*fathom);
    game_recalcFov(looked->get());
    return looked->get();
}

// As the screen shows them: a blind diver sees no creature.
bool _inView(const FathomData* fathom, const Entity& e) {
    return !game_playerBlind(fathom) && tilemap_visible(&fathom->tileMap, e.pos);
}

// Every creature of the fathom now, none of them noticed yet.
int _creaturesOf(const FathomData* fathom, PilotCreature* out) {
    int count = 0;
    for (const Entity& e : fathom->entities)
        if (e.active && !e.player) out[count++] = {e.pos, e.pos, e.name, e.speed, 0, false, false, false};
    return count;
}

// Follows the creatures of the last look into the table as it stands: each creature now is the
// one of its kind and speed that was nearest, within what it could have swum, and keeps whether
// it was noticed. A creature with none is new to the fathom (spawned, split off, changed).
void _follow(Pilot* pilot, const FathomData* fathom) {
    PilotCreature now[MAX_ENTITIES];
    const int count = _creaturesOf(fathom, now);
    bool taken[MAX_ENTITIES] = {};
    bool matched[MAX_ENTITIES] = {};
    for (int reach = 0; reach <= kSwimReach; ++reach)
        for (int i = 0; i < count; ++i) {
            if (matched[i]) continue;
            for (int j = 0; j < pilot->numCreatures; ++j) {
                const PilotCreature& was = pilot->creatures[j];
                if (taken[j] || was.name != now[i].name || was.speed != now[i].speed) continue;
                if (std::abs(was.pos.x - now[i].pos.x) + std::abs(was.pos.y - now[i].pos.y) != reach) continue;
                taken[j] = matched[i] = true;
                now[i].noticed = was.noticed;
                now[i].seenAt = was.seenAt;
                now[i].hunting = was.hunting;
                now[i].forgetIn = was.forgetIn;
                now[i].everSeen = was.everSeen;
                break;
            }
        }
    std::copy(now, now + count, pilot->creatures);
    pilot->numCreatures = count;
}

// The creatures in view are noticed; with `afresh`, none other is (the pilot has not been flying
// here since the diver last went its own way).
void _noticeInView(Pilot* pilot, const FathomData* fathom, bool afresh) {
    int i = 0;
    for (const Entity& e : fathom->entities) {
        if (!e.active || e.player) continue;
        PilotCreature& c = pilot->creatures[i++];
        c.noticed = (c.noticed && !afresh) || _inView(fathom, e);
    }
}

// Where each creature in view is, and whether it is coming at the diver.
void _rememberHunters(Pilot* pilot, const FathomData* fathom) {
    const int d = game_playerIndex(fathom);
    const Point diver = d >= 0 ? fathom->entities[d].pos : Point{-1, -1};
    int i = 0;
    for (const Entity& e : fathom->entities) {
        if (!e.active || e.player) continue;
        PilotCreature& c = pilot->creatures[i++];
        if (_inView(fathom, e)) {
            c.seenAt = e.pos;
            c.everSeen = true;
            c.hunting = d >= 0 && pilot_comesAt(fathom, e, diver) && !(e.flags & EF_STATIONARY);
            c.forgetIn = PILOT_HUNTER_TURNS;
        }
    }
}

// As the pilot starts: what it has noticed since the diver last went its own way stays noticed,
// and what is in view now is.
void _startFollowing(Pilot* pilot, const GameData* game) {
    std::unique_ptr<FathomData> looked;
    const FathomData* fathom = _viewOf(game, &looked);
    const bool afresh = pilot->followedFathom != game->current;
    if (afresh) pilot->numCreatures = _creaturesOf(fathom, pilot->creatures);
    _follow(pilot, fathom);
    _noticeInView(pilot, fathom, afresh);
    pilot->followedFathom = game->current;
}

// The creature noticed in this look, if one was: in view now, and not since the pilot started.
// One that cannot harm the diver (an oxygen bubble) is noticed without a word. Of several, one
// coming at the diver first, then the nearest.
void _notice(Pilot* pilot, const FathomData* fathom, PilotLook* look) {
    const int d = game_playerIndex(fathom);
    const Point diver = d >= 0 ? fathom->entities[d].pos : Point{0, 0};
    int best = -1;
    int i = 0;
    for (const Entity& e : fathom->entities) {
        if (!e.active || e.player) continue;
        PilotCreature& c = pilot->creatures[i++];
        if (c.noticed || !_inView(fathom, e)) continue;
        c.noticed = true;
        if (game_hardestBlow(&e) == 0) continue;
        const bool hunts = pilot_comesAt(fathom, e, diver);
        const int steps = std::max(std::abs(e.pos.x - diver.x), std::abs(e.pos.y - diver.y));
        if (look->noticed && (look->hunts && !hunts)) continue;
        if (look->noticed && look->hunts == hunts && steps >= best) continue;
        look->noticed = true;
        look->hunts = hunts;
        look->name = e.name;
        look->rooted = (e.flags & EF_STATIONARY) != 0;
        best = steps;
    }
}

bool _sameItem(const Item& a, const Item& b) { return a.pos == b.pos && a.type == b.type && a.subtype == b.subtype; }

// Remembers the items in view where they lie, and forgets those that no longer lie where they
// were seen (the diver sees their cell, and them not on it). Marks those under the diver as
// stood on. True when that changed what the diver knows.
bool _rememberItems(const FathomData* fathom, PilotItems* memory) {
    const int d = game_playerIndex(fathom);
    if (d < 0 || game_playerBlind(fathom)) return false;
    const Point diver = fathom->entities[d].pos;
    const TileMap& map = fathom->tileMap;
    bool changed = false;
    // Seen gone: remembered on a cell in view, and not there now.
    for (int i = 0; i < memory->count; ++i) {
        const Item& was = memory->items[i].item;
        if (!tilemap_visible(&map, was.pos)) continue;
        bool there = false;
        for (const Item& item : fathom->items) there = there || (item.active && _sameItem(item, was));
        changed = changed || !there;
    }
    // What lies out of view stays as it was seen; what lies in view is taken as it is.
    PilotItems kept{};
    for (int i = 0; i < memory->count; ++i)
        if (!tilemap_visible(&map, memory->items[i].item.pos)) kept.items[kept.count++] = memory->items[i];
    for (const Item& item : fathom->items) {
        if (!item.active || !tilemap_visible(&map, item.pos)) continue;
        PilotItem now{item, false};
        bool known = false;
        for (int i = 0; i < memory->count && !known; ++i)
            if (_sameItem(memory->items[i].item, item)) {
                known = true;
                now.stoodOn = memory->items[i].stoodOn;
            }
        if (item.pos == diver && !now.stoodOn) now.stoodOn = changed = true;
        changed = changed || !known;
        // A full memory gives up the oldest of what it remembers.
        if (kept.count == MAX_ITEMS) {
            std::copy(kept.items + 1, kept.items + kept.count, kept.items);
            --kept.count;
        }
        kept.items[kept.count++] = now;
    }
    *memory = kept;
    return changed;
}
}  // namespace

// ---- starting ---------------------------------------------------------------------------------

void pilot_explore(Pilot* pilot, const GameData* game) {
    pilot->mode = PILOT_EXPLORE;
    pilot->stopped = PILOT_STOP_NONE;
    pilot->stopName = NAME_COUNT;
    _startFollowing(pilot, game);
    const FathomData* fathom = &game->fathoms[game->current];
    if (pilot->lookedFathom != game->current) {
        // A fathom it has not looked at yet: all it remembers of it is old.
        pilot->lookedFathom = game->current;
        for (int i = 0; i < MAP_TILES; ++i) pilot->seen[i] = fathom->tileMap.tiles[i].seen;
        std::fill(std::begin(pilot->sinceNews), std::end(pilot->sinceNews), false);
    }
    // Its first step leaves the cell it starts from.
    const int d = game_playerIndex(fathom);
    if (d >= 0 && _onMap(fathom->entities[d].pos)) pilot->sinceNews[_index(fathom->entities[d].pos)] = true;
}

void pilot_travel(Pilot* pilot, const GameData* game, Point target) {
    pilot->mode = PILOT_TRAVEL;
    pilot->target = target;
    pilot->stopped = PILOT_STOP_NONE;
    pilot->stopName = NAME_COUNT;
    _startFollowing(pilot, game);
    std::fill(std::begin(pilot->travelled), std::end(pilot->travelled), false);
    const FathomData* fathom = &game->fathoms[game->current];
    const int d = game_playerIndex(fathom);
    if (d >= 0 && _onMap(fathom->entities[d].pos)) pilot->travelled[_index(fathom->entities[d].pos)] = true;
}

// ---- the look after every step ------------------------------------------------------------------

PilotLook pilot_look(Pilot* pilot, const GameData* game, bool pressed) {
    const bool explored = pressed && pilot->mode == PILOT_EXPLORE;
    PilotLook look{false, false, false, NAME_COUNT};
    const FathomData* fathom = &game->fathoms[game->current];
    const TileMap& map = fathom->tileMap;
    if (pilot->lookedFathom != game->current) {
        pilot->lookedFathom = game->current;
        for (int i = 0; i < MAP_TILES; ++i) pilot->seen[i] = map.tiles[i].seen;
        std::fill(std::begin(pilot->sinceNews), std::end(pilot->sinceNews), false);
    } else {
        // Cells seen for the first time (a darkness that wipes the memory sees nothing anew); one
        // remembered out of view is mapped, not yet looked at.
        uint8_t* mapped = pilot->mapped[game->current];
        for (int i = 0; i < MAP_TILES; ++i)
            if (map.tiles[i].seen && !pilot->seen[i]) {
                look.news = pilot->seen[i] = true;
                if (!map.tiles[i].visible) mapped[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
            }
    }
    // A mapped cell in view is looked at at last: news.
    if (!game_playerBlind(fathom)) {
        uint8_t* mapped = pilot->mapped[game->current];
        for (int b = 0; b < (MAP_TILES + 7) / 8; ++b) {
            if (mapped[b] == 0) continue;
            for (int i = b * 8; i < std::min(b * 8 + 8, MAP_TILES); ++i)
                if ((mapped[b] >> (i % 8) & 1u) && map.tiles[i].visible) {
                    mapped[b] &= static_cast<uint8_t>(~(1u << (i % 8)));
                    look.news = true;
                }
        }
    }
    if (_rememberItems(fathom, &pilot->items[game->current])) look.news = true;
    const int d = game_playerIndex(fathom);
    const Point at = d >= 0 ? fathom->entities[d].pos : Point{-1, -1};
    // The creatures are followed whether it flies or not; a step of the diver's own way, or
    // another fathom, starts what it has noticed afresh.
    if (pilot->followedFathom != game->current) {
        pilot->numCreatures = _creaturesOf(fathom, pilot->creatures);
        pilot->followedFathom = game->current;
    } else {
        _follow(pilot, fathom);
    }
    _rememberHunters(pilot, fathom);
    if (pilot_active(pilot)) {
        _notice(pilot, fathom, &look);
        look.news = look.news || look.noticed;
    } else if (!pressed && at != pilot->lookedAt) {
        _noticeInView(pilot, fathom, true);
    }
    if (d < 0 || !_onMap(at)) return look;
    if (explored) {
        if (look.news) std::fill(std::begin(pilot->sinceNews), std::end(pilot->sinceNews), false);
        pilot->sinceNews[_index(at)] = true;
    } else if (at != pilot->lookedAt) {
        // The diver went by the player's own way: where exploring had been no longer counts.
        std::fill(std::begin(pilot->sinceNews), std::end(pilot->sinceNews), false);
    }
    pilot->lookedAt = at;
    if (pilot->mode == PILOT_TRAVEL) pilot->travelled[_index(at)] = true;
    return look;
}

void pilot_diverActed(Pilot* pilot) {
    for (int i = 0; i < pilot->numCreatures; ++i) {
        PilotCreature& c = pilot->creatures[i];
        if (c.hunting && --c.forgetIn <= 0) c.hunting = false;
    }
}

const PilotItems* pilot_items(const Pilot* pilot, const GameData* game) {
    return game->current >= 0 && game->current < NUM_FATHOMS ? &pilot->items[game->current] : nullptr;
}

const Item* pilot_itemAt(const Pilot* pilot, const GameData* game, Point cell) {
    const PilotItems* items = pilot_items(pilot, game);
    if (items == nullptr) return nullptr;
    for (int i = 0; i < items->count; ++i)
        if (items->items[i].item.pos == cell) return &items->items[i].item;
    return nullptr;
}

// ---- stop rules -----------------------------------------------------------------------------------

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

bool pilot_messagePosted(const PilotWatch& before, const PilotWatch& after) {
    if (after.historyHash != before.historyHash) return true;
    // Every command clears the log first: a log that merely emptied posted nothing.
    return after.numMessages > 0 && (after.numMessages != before.numMessages || after.logHash != before.logHash);
}

bool pilot_o2Low(const PilotWatch& after) { return after.o2 < after.maxo2 / 3; }

bool pilot_itemUnderDiver(const PilotWatch& after) { return after.diver && after.itemUnderDiver; }

bool pilot_stepWentNowhere(const PilotWatch& before, const PilotWatch& after) {
    return after.fathom == before.fathom && after.diverPos == before.diverPos;
}

PilotStop pilot_check(const PilotWatch& before, const PilotWatch& after, bool playerInput, const PilotLook& look) {
    if (playerInput) return PILOT_STOP_INTERRUPTED;
    if (!after.diver) return PILOT_STOP_NO_DIVER;
    if (look.noticed) return !look.hunts ? PILOT_STOP_CREATURE : look.rooted ? PILOT_STOP_IN_REACH : PILOT_STOP_HUNTED;
    if (pilot_o2Low(after)) return PILOT_STOP_LOW_O2;
    if (pilot_itemUnderDiver(after)) return PILOT_STOP_ITEM;
    if (pilot_messagePosted(before, after)) return PILOT_STOP_MESSAGE;
    if (pilot_stepWentNowhere(before, after)) return PILOT_STOP_BLOCKED;
    return PILOT_STOP_NONE;
}

// ---- the danger line ----------------------------------------------------------------------------

bool pilot_comesAt(const FathomData* fathom, const Entity& creature, Point diverPos) {
    if (game_hardestBlow(&creature) == 0 || !game_huntsDiver(fathom, &creature)) return false;
    return !(creature.flags & EF_STATIONARY) || game_strikesAt(&creature, diverPos);
}

PilotDanger pilot_danger(const FathomData* fathom, const Entity& creature, const Entity& diver) {
    PilotDanger out{};
    const char* name = game_nameText(creature.name);
    const bool rooted = (creature.flags & EF_STATIONARY) != 0;
    const char* state = rooted ? (pilot_comesAt(fathom, creature, diver.pos) ? ", can reach you" : "")
                        : game_huntsDiver(fathom, &creature)   ? ", hunting you"
                        : !game_followsDive(fathom, &creature) ? (game_fleesDiver(&creature) ? ", fleeing" : "")
                        : game_fleesDiver(&creature)           ? ", fleeing, follows"
                                                               : ", following you";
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
            *out = pilot_danger(fathom, e, fathom->entities[diver]);
            return true;
        }
    return false;
}
