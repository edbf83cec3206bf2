// The item vocabulary: type and appearance words, the per-game dealing of appearances to the
// hidden kinds, and the value table.
#include "game/item.h"

#include <cstdio>
#include <iterator>

#include "base/logging.h"
#include "sys/sys.h"

namespace {
constexpr const char* kTypeNames[] = {"conch", "charm", "doubloon"};
static_assert(std::size(kTypeNames) == IT_MAX);

constexpr const char* kSubtypeWords[] = {"inky", "azure", "pearl", "seaweed", "barnacled", "golden", "coral"};
static_assert(std::size(kSubtypeWords) == IST_MAX);

constexpr int kSubtypeValues[] = {2, 15, 20, 1, 10, 100, 5};
static_assert(std::size(kSubtypeValues) == IST_MAX);

// Doubloons are the treasure: worth a hundred times their appearance.
constexpr int kDoubloonFactor = 100;
}  // namespace

const char* item_typeName(ItemType type) {
    if (type < 0 || type >= IT_MAX) {
        LOG(nullptr, "item_typeName on invalid type %d", static_cast<int>(type));
        return "nothing";
    }
    return kTypeNames[type];
}

ItemName item_name(const Item& item) {
    ItemName name;
    const char* look = item_subtypeDescription(item.subtype);
    std::snprintf(name.text, sizeof name.text, "%s %s", look, item_typeName(item.type));
    return name;
}

const char* item_subtypeDescription(ItemSubtype subtype) {
    if (subtype < 0 || subtype >= IST_MAX) {
        LOG(nullptr, "item_subtypeDescription on invalid subtype %d", static_cast<int>(subtype));
        return "impossible";
    }
    return kSubtypeWords[subtype];
}

void item_shuffleTypes(SysState* sys, ItemSubtype* array, int num) {
    if (num > IST_MAX) LOG(&sys->log, "Not enough IST_MAX types to shuffle %d items.", num);
    // All seven entries are dealt whatever `num` is, so the unused tail is still a valid
    // appearance and a save image always holds a full permutation.
    for (int i = 0; i < IST_MAX; ++i) array[i] = static_cast<ItemSubtype>(i);
    for (int i = IST_MAX - 1; i >= 1; --i) {
        const int j = sys_randint(sys, i + 1);
        const ItemSubtype swap = array[i];
        array[i] = array[j];
        array[j] = swap;
    }
}

int item_value(ItemType type, ItemSubtype subtype) {
    const int base = (subtype >= 0 && subtype < IST_MAX) ? kSubtypeValues[subtype] : 1;
    return type == IT_DOUBLOON ? base * kDoubloonFactor : base;
}
