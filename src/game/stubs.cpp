// TEMPORARY: placeholders for functions that are still being written, so that every module links
// while the rest lands. Whoever implements a function deletes its placeholder here; this file
// goes away when it is empty.
#include "game/game_local.h"
#include "game/item.h"
#include "game/spawn.h"
#include "world/feature.h"
#include "world/tilemap.h"

// --- turns / creatures ---
