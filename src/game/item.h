// item: the vocabulary of items (type and appearance words), the dealing of appearances to the
// hidden kinds of charms and conches, and a value table. No state of its own: the dealt
// appearances live in GameData. Depends on datatypes, logging and the random source.
#pragma once

#include "base/datatypes.h"

struct SysState;

// "conch", "charm" or "doubloon"; any other value logs and gives "nothing".
const char* item_typeName(ItemType type);
// "inky" ... "coral"; any other value logs and gives "impossible".
const char* item_subtypeDescription(ItemSubtype subtype);
// How the game names an item: its appearance word, a space and its type word ("golden conch").
struct ItemName {
    char text[32];
};
ItemName item_name(const Item& item);
// Fills all seven entries of `array` with a random permutation of the appearances 0 to 6 (six
// draws, Fisher-Yates from the top). `num` is how many the caller uses; above 7 it is logged.
void item_shuffleTypes(SysState* sys, ItemSubtype* array, int num);
// Value table entry of the appearance (1 when out of range), times 100 for a doubloon.
int item_value(ItemType type, ItemSubtype subtype);
