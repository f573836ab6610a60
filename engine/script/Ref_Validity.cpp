/*
 * Decides whether a reference names something that exists, first by the top byte of its type code
 * and then by the exact code. The answers come from callbacks that the owning subsystems install
 * in g_owners and g_counted through the setters. Ref_IsValid only reads them, and a missing
 * callback makes its kind invalid.
 */
#include "script/Ref_Validity.h"

#include <cstring>

namespace {

constexpr int32_t kInstanceRef = 0x4000001;
constexpr int32_t kTimeSourceRef = 0x8000005;
constexpr int32_t kNoInstance = -4;
constexpr int32_t kFirstInstanceId = 100000;

// The codes whose owners answer with a table count.
struct CountedTable {
    int32_t refType;
    int32_t (*count)();
};

// Not const, because Ref_SetTableCount fills in the counts later.
CountedTable g_counted[] = {
    {0x4000002, nullptr}, // debug references
    {0x4000004, nullptr}, // particle system instances
    {0x4000010, nullptr}, // particle types
    {0x8000001, nullptr}, // buffers
    {0x8000002, nullptr}, // vertex buffers
    {0x8000003, nullptr}, // vertex formats
    {0x8000004, nullptr}, // surfaces
};

// The data-structure reference codes and their kinds.
const struct {
    int32_t refType;
    int32_t dsType;
} kDsKinds[] = {
    {0x2000001, 2}, {0x2000002, 1}, {0x2000004, 5}, {0x2000008, 4}, {0x2000010, 3}, {0x2000020, 6},
};

struct Owners {
    RefAssetName assetName = nullptr;
    RefAssetIndex assetIndex = nullptr;
    bool (*dsExists)(int32_t, int32_t) = nullptr;
    int32_t (*nextInstanceId)() = nullptr;
    bool (*timeSourceExists)(int32_t) = nullptr;
};

Owners g_owners;

bool AssetIsValid(int32_t refType, int32_t index)
{
    // The mask strips the top byte, so code 0x1000003 asks for asset type 3.
    return Ref_GetAssetName(refType & 0xFFFFFF, index) != nullptr;
}

bool DsIsValid(int32_t refType, int32_t index)
{
    for (const auto& kind : kDsKinds) {
        if (kind.refType == refType)
            return g_owners.dsExists && g_owners.dsExists(index, kind.dsType);
    }
    // A code of this family that the table lacks counts as valid, like other unknown codes.
    return true;
}

CountedTable* FindCounted(int32_t refType)
{
    for (CountedTable& table : g_counted) {
        if (table.refType == refType)
            return &table;
    }
    return nullptr;
}

} // namespace

bool Ref_IsValid(int32_t refType, int32_t index)
{
    switch (uint32_t(refType) >> 24) {
    case 0x01:
        return AssetIsValid(refType, index);
    case 0x02:
        return DsIsValid(refType, index);
    default:
        break;
    }
    if (refType == kInstanceRef) {
        // Without a counter the limit becomes 99999, below the first instance id, so only -4
        // passes.
        int32_t nextId = g_owners.nextInstanceId ? g_owners.nextInstanceId() : kFirstInstanceId - 1;
        return index == kNoInstance || (index >= kFirstInstanceId && index <= nextId);
    }
    if (refType == kTimeSourceRef)
        return g_owners.timeSourceExists && g_owners.timeSourceExists(index);
    // With a count of 3 the indices 0, 1 and 2 pass and 3 fails.
    if (const CountedTable* table = FindCounted(refType))
        return index >= 0 && table->count && index < table->count();
    return true;
}

void Ref_SetAssetLookups(RefAssetName name, RefAssetIndex indexByName)
{
    g_owners.assetName = name;
    g_owners.assetIndex = indexByName;
}

int32_t Ref_FindAssetByName(const char* name)
{
    return g_owners.assetIndex ? g_owners.assetIndex(name) : -1;
}

const char* Ref_GetAssetName(int32_t assetType, int32_t index)
{
    const char* name = g_owners.assetName ? g_owners.assetName(assetType, index) : nullptr;
    // The lookup may answer with a placeholder text, which is turned into null so that callers
    // need a single test.
    return name && std::strcmp(name, "<undefined>") != 0 ? name : nullptr;
}

void Ref_SetDsExists(bool (*exists)(int32_t index, int32_t dsType))
{
    g_owners.dsExists = exists;
}

void Ref_SetInstanceIdCounter(int32_t (*nextId)())
{
    g_owners.nextInstanceId = nextId;
}

void Ref_SetTableCount(int32_t refType, int32_t (*count)())
{
    // A code that is not in g_counted is ignored.
    if (CountedTable* table = FindCounted(refType))
        table->count = count;
}

void Ref_SetTimeSourceExists(bool (*exists)(int32_t id))
{
    g_owners.timeSourceExists = exists;
}
