// Whether a reference value names a live thing: handle_parse and the JSON conversion ask. Each subsystem that
// owns a kind of reference installs its answer when its tables are made; until then nothing of that kind is
// live. Main thread only.
//
// By the reference type code:
//   0x1000000 + asset type    the asset of that index has a name
//   0x2000001 .. 0x2000020    the data structure of that index and kind exists
//   0x4000001 instance        -4, or 100000 <= index <= the id the next new instance will get
//   0x4000002 debug ref, 0x4000004 particle system instance, 0x4000010 particle type, 0x8000001 buffer,
//   0x8000002 vertex buffer, 0x8000003 vertex format, 0x8000004 surface
//                             0 <= index < the count of that table
//   0x8000005 time source     the time source of that id exists
//   any other code            true
#pragma once

#include <cstdint>

bool Ref_IsValid(int32_t refType, int32_t index);

// --- what the owners install
// The asset subsystem: an asset's name by asset type and index (null or "<undefined>" for none), and an asset's
// index by name over all asset kinds in its own order (-1 for none; handle_parse asks it).
using RefAssetName = const char* (*)(int32_t assetType, int32_t index);
using RefAssetIndex = int32_t (*)(const char* name);
void Ref_SetAssetLookups(RefAssetName name, RefAssetIndex indexByName);
int32_t Ref_FindAssetByName(const char* name);
// The name of the asset of that type and index; null when it has none (or no asset subsystem answers).
const char* Ref_GetAssetName(int32_t assetType, int32_t index);
// The data structures: whether index names a live structure of that kind (1 map, 2 list, 3 stack, 4 queue,
// 5 grid, 6 priority).
void Ref_SetDsExists(bool (*exists)(int32_t index, int32_t dsType));
// The instances: the id the next new instance will get.
void Ref_SetInstanceIdCounter(int32_t (*nextId)());
// A table of counted things (the codes the header lists with a count).
void Ref_SetTableCount(int32_t refType, int32_t (*count)());
// The time sources.
void Ref_SetTimeSourceExists(bool (*exists)(int32_t id));
