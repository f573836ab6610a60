/*
 * Turns the two particle chunks into asset tables and builds running systems from those assets.
 * Both loaders hand ForEachEntry a pair of callbacks, one for empty slots and one for entries, so
 * that an asset's number stays the position of its entry. A system asset keeps its emitters only
 * as indices; they are looked up when ParticleSystem_CreateFromAsset runs, which copies each
 * emitter asset into a fresh emitter of the new system. The particle type made with an emitter
 * entry is shared by the emitters copied from it. The last part supplies the name and id lookups
 * for system assets.
 */
#include "particles/Particle_Chunks.h"

#include "assets/Function_Resource.h"
#include "core/RValue.h"
#include "particles/Particle_Layers.h"
#include "particles/Particle_Math.h"
#include "particles/Particle_Step.h"
#include "particles/Particle_Tables.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"

#include <cstring>

namespace {

constexpr uint32_t kHeadBytes = 8;

// The entry positions of a chunk's head: the entry count and where its positions start.
bool ReadHead(const GameDataReader& r, uint32_t* count)
{
    // The count itself must lie inside the chunk before it may be read.
    if (!r.Holds(0, kHeadBytes, "the entry count"))
        return false;
    *count = r.U32(4);
    // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and pass the check.
    return r.Holds(kHeadBytes, 4 * uint64_t(*count), "the entry positions");
}

// Each entry of the chunk in order: a zero position is an empty slot; any other must hold an entry of the size,
// whose name (its first word) is read before the entry is handed on. The first refusal ends the load.
template <typename Empty, typename Entry>
bool ForEachEntry(const GameDataChunk& chunk, uint32_t entryBytes, const char* what, Empty empty, Entry entry)
{
    const GameDataReader r{chunk};
    uint32_t count = 0;
    if (!ReadHead(r, &count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Entry i has its position word at 8 + 4 * i, so entry 2 is found through the word at 16.
        const uint32_t refAt = kHeadBytes + 4 * i;
        if (r.U32(refAt) == 0) {
            // An empty slot still has to reach the table. With positions A, 0, B the callback
            // appends a null, and B keeps index 2, the number other data uses for it.
            empty();
            continue;
        }
        uint32_t at = 0;
        const char* name = nullptr;
        // The order matters: Refers fills in the entry position that the name read and the
        // callback depend on. Entries handed on before a refusal stay in their tables.
        if (!r.Refers(refAt, entryBytes, what, &at) || !GameData_ReadString(chunk, at, &name) || !entry(r, at, name))
            return false;
    }
    return true;
}

// Maps the top byte of a colour word to 0 .. 1: 0xFF000000 gives 1, 0x80FFFFFF gives 128 / 255,
// about 0.5.
float Alpha(uint32_t word)
{
    return float(word >> 24) / 255.0f;
}

// Offsets count from the start of the entry. The last word read is at 0xE8 and ends at 0xEC, which
// is 236, so the size check in ForEachEntry covers each read here.
void ReadType(const GameDataReader& r, uint32_t at, CParticleType& t)
{
    auto flag = [&](uint32_t offset) { return r.I32(at + offset) != 0; };
    auto real = [&](uint32_t offset) { return r.F32(at + offset); };
    t.sprite = r.I32(at + 0x48);
    t.shape = r.I32(at + 0x4C);
    // Frame and lives are floats in the file but whole numbers in the type, hence Particle_Trunc
    // here and for the two lives below.
    t.frame = Particle_Trunc(real(0x50));
    t.animate = flag(0x54);
    t.stretch = flag(0x58);
    t.random = flag(0x5C);
    // The entry holds three colour words and no mode of its own, so the mode is fixed to match
    // them.
    t.color_mode = kColourThree;
    // The words are stored whole, alpha byte included; the alphas are taken out of the same three
    // words separately below.
    for (int i = 0; i < 3; ++i)
        t.colours[i] = r.I32(at + 0x60 + 4 * uint32_t(i));
    t.alpha1 = Alpha(r.U32(at + 0x60));
    t.alpha2 = Alpha(r.U32(at + 0x64));
    t.alpha3 = Alpha(r.U32(at + 0x68));
    t.additive = flag(0x6C);
    t.life_min = Particle_Trunc(real(0x70));
    t.life_max = Particle_Trunc(real(0x74));
    t.xscale = real(0x78);
    t.yscale = real(0x7C);
    // The list follows the order of the file, which puts both increments before both wiggles.
    // Reordering it would load values into the wrong fields.
    float* sizes[] = {&t.size_xmin, &t.size_xmax, &t.size_ymin,   &t.size_ymax,
                      &t.size_xincr, &t.size_yincr, &t.size_xwiggle, &t.size_ywiggle};
    for (int i = 0; i < 8; ++i)
        *sizes[i] = real(0x80 + 4 * uint32_t(i));
    // Fourteen floats from 0xA0 to 0xD4, again in file order; gravity sits between the speeds and
    // the directions.
    float* motion[] = {&t.speed_min, &t.speed_max, &t.speed_incr, &t.speed_wiggle, &t.grav_amount, &t.grav_dir,
                       &t.dir_min,   &t.dir_max,   &t.dir_incr,   &t.dir_wiggle,   &t.ang_min,     &t.ang_max,
                       &t.ang_incr,  &t.ang_wiggle};
    for (int i = 0; i < 14; ++i)
        *motion[i] = real(0xA0 + 4 * uint32_t(i));
    t.ang_relative = flag(0xD8);
    t.death_type = r.I32(at + 0xDC);
    t.death_number = r.I32(at + 0xE0);
    t.step_type = r.I32(at + 0xE4);
    t.step_number = r.I32(at + 0xE8);
}

// Fills everything except the particle type, which the caller sets because only it knows the
// type's id.
void ReadEmitter(const GameDataReader& r, uint32_t at, const char* name, CParticleEmitter& e)
{
    // The entry may have no name, and a string cannot be assigned from a null pointer.
    e.name = name ? name : "";
    e.enabled = r.I32(at + 0x04) != 0;
    e.mode = r.I32(at + 0x08);
    e.number = r.F32(at + 0x0C);
    e.relative = r.I32(at + 0x10) != 0;
    e.delay_min = r.F32(at + 0x14);
    e.delay_max = r.F32(at + 0x18);
    e.delay_unit = r.I32(at + 0x1C);
    e.interval_min = r.F32(at + 0x20);
    e.interval_max = r.F32(at + 0x24);
    e.interval_unit = r.I32(at + 0x28);
    e.distribution = r.I32(at + 0x2C);
    e.shape = r.I32(at + 0x30);
    // The file gives centre and size, the emitter wants bounds: centre 100 and width 40 become 80
    // .. 120.
    const float cx = r.F32(at + 0x34), cy = r.F32(at + 0x38);
    const float width = r.F32(at + 0x3C), height = r.F32(at + 0x40);
    e.xmin = cx - width / 2;
    e.xmax = cx + width / 2;
    e.ymin = cy - height / 2;
    e.ymax = cy + height / 2;
}

// A new emitter of the system copying the emitter asset; it streams or bursts as the asset says.
void AddEmitterFromAsset(int32_t system, const CParticleEmitter& from)
{
    // The system must exist, since the new emitter is used without a check; the caller passes an
    // id it has just made.
    const int32_t index = ParticleEmitter_Create(system);
    CParticleEmitter* e = ParticleEmitter_Get(system, index);
    e->name = from.name;
    e->enabled = from.enabled;
    e->mode = from.mode;
    e->number = from.number;
    e->relative = from.relative;
    e->distribution = from.distribution;
    e->shape = from.shape;
    e->xmin = from.xmin;
    e->xmax = from.xmax;
    e->ymin = from.ymin;
    e->ymax = from.ymax;
    e->parttype = from.parttype;
    // Delay and interval go through their setters instead of being copied. This has to come before
    // the burst test below, which reads the running delay of the emitter.
    ParticleEmitter_SetDelay(system, index, float(from.delay_min), float(from.delay_max), from.delay_unit);
    ParticleEmitter_SetInterval(system, index, float(from.interval_min), float(from.interval_max),
                                from.interval_unit);
    // A disabled emitter keeps all its settings but neither streams nor bursts here.
    if (!from.enabled)
        return;
    if (from.mode == kEmitterStream)
        ParticleEmitter_SetStream(system, index, from.parttype, from.number);
    else if (e->delay <= 0)
        ParticleEmitter_Burst(system, index, from.parttype, from.number);
}

// --- the lookups of asset type 11

int32_t FindAsset(const char* name)
{
    // A null name ends the loop at once and gives -1. Empty slots and unnamed assets are passed
    // over, and of two equal names the lower index wins.
    for (int32_t i = 0; name && i < ParticleSystemAsset_Count(); ++i) {
        const CParticleSystemAsset* a = ParticleSystemAsset_Get(i);
        if (a && a->named && a->name == name)
            return i;
    }
    return -1;
}

// The text belongs to the asset, so the pointer is good only while the asset and its name stay
// unchanged. Null stands for a missing or unnamed asset.
const char* AssetName(int32_t index)
{
    const CParticleSystemAsset* a = ParticleSystemAsset_Get(index);
    return a && a->named ? a->name.c_str() : nullptr;
}

// Appends to the list without clearing it first.
void AssetIds(std::vector<int32_t>& ids)
{
    for (int32_t i = 0; i < ParticleSystemAsset_Count(); ++i) {
        if (ParticleSystemAsset_Exists(i))
            ids.push_back(i);
    }
}

} // namespace

bool ParticleEmitter_LoadChunk(const GameDataChunk& chunk)
{
    return ForEachEntry(
        chunk, kPsemEntryBytes, "a particle emitter entry of 236 bytes", [] { ParticleEmitterAsset_Append(nullptr); },
        [](const GameDataReader& r, uint32_t at, const char* name) {
            // The type's id has to be stored in the emitter because the two numberings drift
            // apart: an empty slot appends an emitter asset but makes no type. With fresh tables
            // and entries used, empty, used, emitter asset 2 emits type 1.
            const int32_t type = ParticleType_Create();
            ReadType(r, at, *ParticleType_Get(type));
            auto* emitter = new CParticleEmitter();
            ReadEmitter(r, at, name, *emitter);
            emitter->parttype = type;
            ParticleEmitterAsset_Append(emitter);
            return true;
        });
}

bool ParticleSystem_LoadChunk(const GameDataChunk& chunk)
{
    return ForEachEntry(
        chunk, kPsysEntryHeadBytes, "a particle system entry of 24 bytes", [] { ParticleSystemAsset_Append(nullptr); },
        [](const GameDataReader& r, uint32_t at, const char* name) {
            const uint32_t emitters = r.U32(at + 0x14);
            // Only the fixed 24 bytes have been checked so far; three emitters need 12 more. The
            // check comes before the allocation, so a refusal has nothing to free.
            if (!r.Holds(at + kPsysEntryHeadBytes, 4 * uint64_t(emitters), "the system's emitter indices"))
                return false;
            auto* asset = new CParticleSystemAsset();
            asset->named = name != nullptr;
            asset->name = name ? name : "";
            asset->xorigin = r.I32(at + 0x04);
            asset->yorigin = r.I32(at + 0x08);
            asset->drawOrder = r.I32(at + 0x0C);
            asset->global_space = r.I32(at + 0x10) != 0;
            // The indices are kept as they are, without a look at the emitter table; a missing
            // emitter shows up only when a system is made.
            for (uint32_t j = 0; j < emitters; ++j)
                asset->emitterList.push_back(r.I32(at + kPsysEntryHeadBytes + 4 * j));
            ParticleSystemAsset_Append(asset);
            return true;
        });
}

int32_t ParticleSystem_CreateFromAsset(int32_t asset, int32_t layerId, bool persistent, CLayerParticleElement* element,
                                       int32_t explicitId)
{
    const CParticleSystemAsset* a = ParticleSystemAsset_Get(asset);
    if (!a)
        return -1;
    CLayerParticleElement* placed = nullptr;
    // With an element given, nothing is placed and `placed` stays null, which also marks that
    // there is nothing to undo later.
    if (!element) {
        bool failed = false;
        // The flag, not a null result, tells of failure: going on without an element is allowed.
        placed = ParticleSystem_PlaceNewElement(layerId, &failed);
        if (failed)
            return -1;
    }
    const int32_t id = ParticleSystem_CreateRecord(element ? -1 : layerId, persistent, element ? element : placed,
                                                   explicitId);
    // Without a record the element placed above would be left with no system, so it is deleted
    // again. An element given by the caller is left alone.
    if (id == -1) {
        if (placed)
            Layer_DeleteElement(Room_GetCurrent(), placed->id, true, false, true);
        return -1;
    }
    CParticleSystem* s = ParticleSystem_Get(id);
    s->assetIndex = asset;
    s->xorigin = float(a->xorigin);
    s->yorigin = float(a->yorigin);
    // Draw order 0 means oldest first; any other value draws newest first.
    s->oldtonew = a->drawOrder == 0;
    s->global_space = a->global_space;
    // The list runs backwards: emitter assets 4, 7 become an emitter from 7, then one from 4. An
    // index without an asset is skipped and the rest are still made.
    for (auto it = a->emitterList.rbegin(); it != a->emitterList.rend(); ++it) {
        if (const CParticleEmitter* from = ParticleEmitterAsset_Get(*it))
            AddEmitterFromAsset(id, *from);
    }
    return id;
}

void ParticleAsset_InstallLookups()
{
    // The row takes its functions in the order find by name, exists, name of, list of ids.
    Asset_SetTable(ASSET_PARTICLE_SYSTEM, {FindAsset, ParticleSystemAsset_Exists, AssetName, AssetIds});
}
