/*
 * Keeps the triangles of untextured vector shapes in GPU vertex buffers, so a repeated draw needs
 * a matrix and one buffer draw instead of a rebuild. A draw picks the shape's entry by colour
 * transform, then an item of that entry by fringe width, and builds the item if none fits. An item
 * sits in two lists: its entry's, which the search walks, and a global one ordered by last use,
 * from which eviction frees. Both, with the byte budget, are shared through g_cache without locks.
 * A shape must be dropped from the cache before it is destroyed, because entries point back at it.
 */
#include "assets/VectorSpriteCache.h"

#include "assets/VectorShape_Render.h"
#include "assets/VectorSprite.h"
#include "core/Hash.h"
#include "core/RValue.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/Graphics_Builtins.h"
#include "render/StateManagerM.h"
#include "render/VertexBuffer.h"
#include "script/Builtin_Args.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

void VectorSpriteCache_SetPruneFraction(float fraction);
int64_t VectorSpriteCache_OldestAge();

// False means too little could be freed, but whatever was freed stays freed. `keep` names an entry
// that must survive even when its last item goes, because the caller still holds a pointer to it.
bool VectorSpriteCache_Evict(int32_t bytes, VectorCacheEntry* keep, bool ageCheck, int64_t frameBound,
                             int32_t itemLimit);

bool VectorShapeCache_RemoveItem(VectorShape* shape, VectorCacheItem* item, bool deleteEmptyEntry);

constexpr int32_t kDefaultLimit = 33554432;
constexpr float kDefaultPruneFraction = 0.01f;
constexpr int64_t kDefaultPruneAge = 1800;
// A flat charge on top of the vertex bytes. Building, freeing and the walk in SetLimit must all
// add the same amount, or g_cache.used drifts away from the list's contents.
constexpr int64_t kItemOverhead = 72;
constexpr int64_t kYoungFrames = 3;
constexpr float kNarrowestMatch = 0.8f, kWidestMatch = 1.25f;

} // namespace

// The key record: the textured flag and the call's eight colour values, each as 16 bits.
struct VectorCacheKey {
    // A hash of the other fields. Equal compares those fields and not this one, so two transforms
    // with the same hash still get separate entries.
    uint64_t key;
    int32_t textured;
    uint16_t multiply[4];
    uint16_t add[4];
};

struct VectorCacheKeys {
    static uint32_t Hash(const VectorCacheKey& k) { return uint32_t((k.key >> 32) + k.key); }
    static bool Equal(const VectorCacheKey& a, const VectorCacheKey& b)
    {
        return a.textured == b.textured && std::memcmp(a.multiply, b.multiply, sizeof a.multiply) == 0 &&
               std::memcmp(a.add, b.add, sizeof a.add) == 0;
    }
};

// Owned by the map of its shape. It can be empty for a time: it is added before its first item is
// built, and that build may fail.
struct VectorCacheEntry {
    VectorCacheKey key;
    VectorShape* shape;
    VectorCacheItem* items; // most recently used first
    int32_t itemCount;
};

// Hangs off VectorShape::cache, made at the shape's first cached draw and deleted by
// VectorShape_DropCache.
struct VectorShapeCacheMap {
    CHashMap<VectorCacheKey, VectorCacheEntry*, VectorCacheKeys> entries{8};
};

namespace {

struct CacheState {
    int32_t limit = kDefaultLimit;
    float pruneFraction = kDefaultPruneFraction;
    int64_t pruneAge = kDefaultPruneAge;
    // Sum of byte size plus kItemOverhead over the global list, including items already detached
    // from their entry.
    int64_t used = 0;
    int64_t maxUsed = 0;
    int32_t itemCount = 0;
    VectorCacheItem* head = nullptr; // least recently used
    VectorCacheItem* tail = nullptr;
    // What the current trim may still prune, in bytes. Negative after an overshoot, and then
    // carried as a debt into later trims.
    int64_t pruneBudget = 0;
    // Vertex staging kept between builds, so its capacity is reused.
    std::vector<uint8_t> scratch;
};

CacheState g_cache;

// A buffer of the cache remembers the device epoch it was made in: a lost device takes its buffers with it.
struct CachedBuffer : GPUVertexBuffer {
    uint32_t epoch;
};

GPUVertexBuffer* CreateBuffer(uint32_t format, int32_t vertexCount, const void* vertices, uint32_t bytes)
{
    auto* gpu = new CachedBuffer{};
    gpu->epoch = GR_D3D_DeviceEpoch();
    GR_VertexBuffer_Create(gpu, format, vertexCount, 0);
    if (!gpu->buffer || !GR_D3D_Context) {
        delete gpu;
        return nullptr;
    }
    const GfxBox box{0, 0, std::min(bytes, gpu->size), 1};
    GR_D3D_Context->UpdateSubresource(gpu->buffer, &box, vertices);
    return gpu;
}

// A buffer from an earlier device epoch counts as invalid, so the search passes it over and a new
// item is built; the old one leaves through normal eviction.
bool BufferIsValid(const GPUVertexBuffer* buffer)
{
    return buffer && buffer->buffer && static_cast<const CachedBuffer*>(buffer)->epoch == GR_D3D_DeviceEpoch();
}

void DrawBuffer(GPUVertexBuffer* buffer, int32_t vertexCount, uint32_t format, GPUTexture* texture)
{
    GR_Batch_DrawBuffer(kPrimTriangleList, vertexCount, 0, format, texture, buffer);
}

// The GPU resource is released only if it belongs to the current device, while the wrapper is
// deleted either way. The cast relies on the buffer having come from CreateBuffer.
void ReleaseBuffer(GPUVertexBuffer* buffer)
{
    if (BufferIsValid(buffer))
        VertexBuffer_ReleaseGPU(buffer);
    delete static_cast<CachedBuffer*>(buffer);
}

int64_t BatchFrames()
{
    return int64_t(GR_Batch_FrameNumber());
}

VectorCacheBufferLayer g_layer = VectorCache_DefaultLayer();

int64_t Frame()
{
    return g_layer.frameCount();
}

// --- the global list, least recently used at the head

void Unlink(VectorCacheItem* item)
{
    (item->prevGlobal ? item->prevGlobal->nextGlobal : g_cache.head) = item->nextGlobal;
    (item->nextGlobal ? item->nextGlobal->prevGlobal : g_cache.tail) = item->prevGlobal;
    // Cleared so that the item can be appended again, as DrawItem does straight after.
    item->prevGlobal = item->nextGlobal = nullptr;
}

void AppendToTail(VectorCacheItem* item)
{
    item->prevGlobal = g_cache.tail;
    item->nextGlobal = nullptr;
    (g_cache.tail ? g_cache.tail->nextGlobal : g_cache.head) = item;
    g_cache.tail = item;
}

// --- an entry's list, most recently used first

void UnlinkFromEntry(VectorCacheEntry* entry, VectorCacheItem* item)
{
    (item->prevInEntry ? item->prevInEntry->nextInEntry : entry->items) = item->nextInEntry;
    // The entry's list has no tail pointer, so removing the last item needs no further update.
    if (item->nextInEntry)
        item->nextInEntry->prevInEntry = item->prevInEntry;
    item->prevInEntry = item->nextInEntry = nullptr;
}

void PushFront(VectorCacheEntry* entry, VectorCacheItem* item)
{
    item->prevInEntry = nullptr;
    item->nextInEntry = entry->items;
    if (entry->items)
        entry->items->prevInEntry = item;
    entry->items = item;
}

// The head item freed: detached, its buffer released. Its bytes.
int64_t FreeHead(VectorCacheEntry* keep)
{
    VectorCacheItem* item = g_cache.head;
    // A detached item has no entry and skips this step. For others it must come before the delete,
    // or the entry's list would keep a dangling pointer.
    if (VectorCacheEntry* entry = item->entry)
        VectorShapeCache_RemoveItem(entry->shape, item, entry != keep);
    Unlink(item);
    g_layer.release(item->buffer);
    // g_cache.used is left alone here; the caller subtracts the returned bytes.
    const int64_t bytes = int64_t(item->byteSize) + kItemOverhead;
    delete item;
    --g_cache.itemCount;
    return bytes;
}

// The placement matrix is not part of the key because it is applied at draw time, so one item
// serves every position. The draw alpha is part of it through the multipliers: alpha byte 255 with
// multiply 256 gives 256 x 256 / 256 = 256, byte 127 gives 128, so a fading shape uses an entry
// per alpha step.
VectorCacheKey KeyOf(const VectorRenderCall& call)
{
    VectorCacheKey k{};
    uint32_t m[4];
    VectorColour_Multipliers(call.colour, call.multiply, m);
    k.textured = call.textured ? 1 : 0;
    uint64_t a = 0, c = 0;
    for (int i = 0; i < 4; ++i) {
        k.multiply[i] = uint16_t(m[i]);
        // Negative addends wrap to 16 bits, -16 becoming 65520, which still keeps them distinct
        // from small positive ones.
        k.add[i] = uint16_t(call.add[i]);
        a = (a << 16) | k.add[i];
        c = (c << 16) | k.multiply[i];
    }
    // Without the rotation, equal add and multiply words would cancel to zero.
    k.key = std::rotl(a, 8) ^ c ^ uint64_t(k.textured);
    return k;
}

VectorCacheEntry* FindOrAddEntry(VectorShape* shape, const VectorCacheKey& key)
{
    if (!shape->cache)
        shape->cache = new VectorShapeCacheMap();
    if (VectorCacheEntry** found = shape->cache->entries.Find(key))
        return *found;
    auto* entry = new VectorCacheEntry{key, shape, nullptr, 0};
    shape->cache->entries.Insert(key, entry);
    return entry;
}

VectorCacheItem* MatchingItem(VectorCacheEntry* entry, float wanted)
{
    // Width 0 stands for no fringe and matches only itself, since both bounds are then 0; a
    // positive width never satisfies a request for 0.
    for (VectorCacheItem* item = entry->items; item; item = item->nextInEntry) {
        if (kNarrowestMatch * item->fringeWidth <= wanted && wanted <= kWidestMatch * item->fringeWidth &&
            g_layer.isValid(item->buffer)) {
            // Moving the hit to the front changes the links being walked, which is fine only
            // because the function returns at once.
            UnlinkFromEntry(entry, item);
            PushFront(entry, item);
            return item;
        }
    }
    return nullptr;
}

// A new item of the shape's triangles, or null when the budget or the device cannot hold it.
VectorCacheItem* BuildItem(const VectorRenderCall& call, VectorCacheEntry* entry, float wanted)
{
    const uint32_t format = call.textured ? kFormatTCP : kFormatPC;
    const int64_t vertices = call.fringe ? call.shape->vertexCountAA : call.shape->vertexCount;
    // The format value doubles as the bytes per vertex. At 24 bytes, 1000 vertices ask for 24072
    // with the overhead.
    const int64_t bytes = vertices * int64_t(format);
    // An item that could not fit even an empty cache is refused before anything is evicted for it.
    if (bytes + kItemOverhead > g_cache.limit)
        return nullptr;
    // The entry is passed as `keep`: eviction may free its last item, and the new item is about to
    // be linked into it.
    if (g_cache.used + bytes + kItemOverhead > g_cache.limit &&
        !VectorSpriteCache_Evict(int32_t(bytes + kItemOverhead), entry, true, -1, -1))
        return nullptr;
    VectorShape_BuildVertices(call, uint32_t(vertices), &g_cache.scratch);
    const int32_t written = int32_t(g_cache.scratch.size() / format);
    // If every subshape was skipped there are no vertices, no item is made, and the draw is left
    // to the caller.
    GPUVertexBuffer* buffer =
        written > 0 ? g_layer.create(format, written, g_cache.scratch.data(), uint32_t(g_cache.scratch.size()))
                    : nullptr;
    if (!buffer)
        return nullptr;
    // The budget counts what the buffer holds: a skipped subshape leaves it shorter than the shape's count.
    auto* item = new VectorCacheItem{wanted, buffer, written, int32_t(written * int32_t(format)), 0, entry,
                                     nullptr, nullptr, nullptr, nullptr};
    PushFront(entry, item);
    ++entry->itemCount;
    AppendToTail(item);
    g_cache.used += int64_t(item->byteSize) + kItemOverhead;
    g_cache.maxUsed = std::max(g_cache.maxUsed, g_cache.used);
    ++g_cache.itemCount;
    return item;
}

int32_t DrawItem(const VectorRenderCall& call, VectorCacheItem* item)
{
    // New items start with frame 0, so this stamp must be set before the next eviction, or they
    // would look like the oldest.
    item->lastFrame = Frame();
    // The move to the tail keeps the global list in ascending order of lastFrame, which
    // FreeOldItems relies on.
    Unlink(item);
    AppendToTail(item);
    Matrix4 world;
    GR_Matrix_Get(kMatrixWorld, &world);
    Matrix4 placed;
    // The vertices are in shape coordinates, so the placement goes in front of the current world
    // matrix, which is put back after the draw.
    Matrix_Multiply(&placed, call.m, world);
    GR_Matrix_Set(kMatrixWorld, placed);
    // Triangles already waiting in the batch must go out before this buffer, or the drawing order
    // would change.
    GR_Batch_Flush();
    g_layer.draw(item->buffer, item->vertexCount, call.textured ? kFormatTCP : kFormatPC,
                 call.textured ? call.texture : nullptr);
    GR_Matrix_Set(kMatrixWorld, world);
    return item->vertexCount / 3;
}

// Frees from the head while fewer than `needed` bytes were freed, the item is old enough and `most` allow.
int64_t FreeOldItems(int64_t needed, int64_t cutoff, bool ageCheck, int32_t most, VectorCacheEntry* keep)
{
    // Whole items are freed, so the result can exceed the request: needing 1000 with items of 672
    // each frees two, 1344 bytes.
    int64_t freed = 0;
    for (int32_t n = 0; g_cache.head && freed < needed && n < most; ++n) {
        // The list is ordered by last use, so the first item that is too young ends the search;
        // those behind it are at least as young.
        if (ageCheck && g_cache.head->lastFrame > cutoff)
            break;
        freed += FreeHead(keep);
    }
    return freed;
}

// --- built-ins

void F_CacheLimit(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    VectorSpriteCache_SetLimit(ZZGI32(args, 0));
}

void F_CachePruneFraction(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    VectorSpriteCache_SetPruneFraction(ZZGF(args, 0));
}

void F_CachePruneAge(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    VectorSpriteCache_SetPruneAge(ZZGI32(args, 0));
}

void F_CacheGetLimit(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitInt32(&result, g_cache.limit);
}

void F_CacheGetPruneFraction(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, double(g_cache.pruneFraction));
}

void F_CacheGetPruneAge(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitInt32(&result, int32_t(uint32_t(uint64_t(g_cache.pruneAge))));
}

void F_CacheGetUsed(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitInt32(&result, int32_t(g_cache.used));
}

void F_CacheGetMaxUsed(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitInt32(&result, int32_t(g_cache.maxUsed));
}

void F_CacheGetOldestAge(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitInt64(&result, VectorSpriteCache_OldestAge());
}

// The number in each row agrees with the arguments its handler reads: the setters read argument 0
// without checking the count they are given.
const BuiltinFunction kGraphicsRows[] = {
    {"vector_sprite_cache_limit", F_CacheLimit, 1},
    {"vector_sprite_cache_prune_fraction", F_CachePruneFraction, 1},
    {"vector_sprite_cache_prune_age", F_CachePruneAge, 1},
    {"vector_sprite_cache_get_limit", F_CacheGetLimit, 0},
    {"vector_sprite_cache_get_prune_fraction", F_CacheGetPruneFraction, 0},
    {"vector_sprite_cache_get_prune_age", F_CacheGetPruneAge, 0},
    {"vector_sprite_cache_get_used", F_CacheGetUsed, 0},
    {"vector_sprite_cache_get_max_used", F_CacheGetMaxUsed, 0},
    {"vector_sprite_cache_get_oldest_entry_age", F_CacheGetOldestAge, 0},
};

} // namespace

VectorCacheBufferLayer VectorCache_DefaultLayer()
{
    return {CreateBuffer, BufferIsValid, DrawBuffer, ReleaseBuffer, BatchFrames};
}

// Items keep the buffers of the layer that made them but are released through the current one, so
// change the layer only while the cache is empty.
void VectorCache_SetLayer(const VectorCacheBufferLayer& layer)
{
    g_layer = layer;
}

// On false, `drawn` is untouched and nothing was drawn, so the caller has to draw the shape
// itself. That happens with a limit of 0, for shapes that need a texture, and when no item could
// be built.
bool VectorSpriteCache_Draw(const VectorRenderCall& call, int32_t* drawn)
{
    if (g_cache.limit <= 0 || call.shape->needsTexture)
        return false;
    // The shape's geometry is only read; the cast is needed to attach the cache map to it.
    auto* shape = const_cast<VectorShape*>(call.shape);
    VectorCacheEntry* entry = FindOrAddEntry(shape, KeyOf(call));
    const float wanted = call.fringe ? call.fringeWidth : 0.0f;
    VectorCacheItem* item = MatchingItem(entry, wanted);
    if (!item)
        item = BuildItem(call, entry, wanted);
    if (!item)
        return false;
    *drawn = DrawItem(call, item);
    return true;
}

namespace {

// Frees items from the head while they are old enough: bytes (negative: the limit) must fit beside what is used.
bool VectorSpriteCache_Evict(int32_t bytes, VectorCacheEntry* keep, bool ageCheck, int64_t frameBound,
                             int32_t itemLimit)
{
    // The request minus the free room. With a limit of 1000, 900 used and 300 asked, 200 must go;
    // a negative request gives 1000 - 100 = 900, everything in use.
    const int64_t needed = (bytes < 0 ? int64_t(g_cache.limit) : int64_t(bytes)) - (g_cache.limit - g_cache.used);
    if (needed <= 0)
        return true;
    // At frame 100 the cutoff is 97: an item last drawn in frame 97 may go, one from 98 stays. A
    // frame bound can only make this stricter.
    int64_t cutoff = Frame() - kYoungFrames;
    if (frameBound >= 0)
        cutoff = std::min(cutoff, frameBound);
    const int32_t most = itemLimit < 0 ? g_cache.itemCount : itemLimit;
    const int64_t freed = FreeOldItems(needed, cutoff, ageCheck, most, keep);
    g_cache.used -= freed;
    return freed >= needed;
}

// Detaches the item from its entry when the entry belongs to the shape; an emptied entry goes when asked.
bool VectorShapeCache_RemoveItem(VectorShape* shape, VectorCacheItem* item, bool deleteEmptyEntry)
{
    VectorCacheEntry* entry = item->entry;
    if (!entry || entry->shape != shape)
        return false;
    UnlinkFromEntry(entry, item);
    --entry->itemCount;
    item->entry = nullptr;
    if (entry->itemCount == 0 && deleteEmptyEntry && shape->cache) {
        // The map entry is removed first, because the key is read from the entry deleted next.
        shape->cache->entries.Remove(entry->key);
        delete entry;
    }
    return true;
}

} // namespace

// Works in two stages: first it brings usage back towards the limit, then it prunes long unused
// items within a small budget per call. Bytes freed by the first stage count against the second.
void VectorSpriteCache_Trim()
{
    const int64_t start = g_cache.used;
    const int64_t frame = Frame();
    // No pruning until the frame counter has reached the prune age, which also keeps the frame
    // bound passed below from being negative, a value that means no bound.
    const bool pruning = frame - g_cache.pruneAge >= 0;
    int64_t budget = 0;
    if (pruning) {
        int64_t share = int64_t(float(g_cache.limit) * g_cache.pruneFraction);
        if (share == 0)
            share = 1;
        // Only debt is carried over; an unused budget does not add up. With a share of 10, a prune
        // that frees 50 leaves -40, and the next four trims give -30, -20, -10 and 0 and prune
        // nothing.
        budget = std::min(share, start) + std::min<int64_t>(g_cache.pruneBudget, 0);
        g_cache.pruneBudget = budget;
    }
    int64_t freed = 0;
    if (start > g_cache.limit) {
        freed = FreeOldItems(start - g_cache.limit, frame - kYoungFrames, true, g_cache.itemCount, nullptr);
        g_cache.used -= freed;
        g_cache.maxUsed = g_cache.used;
    }
    if (!pruning)
        return;
    g_cache.pruneBudget -= freed;
    if (g_cache.pruneBudget <= 0)
        return;
    const int64_t before = g_cache.used;
    // Evict subtracts the free room from its request, so the room is added here. With a limit of
    // 1000, 600 used and a budget of 10, asking 410 against 400 free leaves 10 to free.
    const int64_t ask = std::clamp<int64_t>(budget + g_cache.limit - start, INT32_MIN, INT32_MAX);
    VectorSpriteCache_Evict(int32_t(ask), nullptr, true, frame - g_cache.pruneAge, -1);
    g_cache.pruneBudget -= before - g_cache.used;
}

void VectorSpriteCache_SetLimit(int32_t limit)
{
    if (limit != g_cache.limit)
        g_cache.maxUsed = 0;
    if (limit >= g_cache.limit) {
        g_cache.limit = limit;
        return;
    }
    const int32_t floor = std::max(limit, 0);
    // g_cache.limit must still hold the old value here. Going from 1000 to 300 with 900 used asks
    // for 700 against 100 free, so 600 bytes go and 300 remain.
    if (g_cache.used > floor &&
        !VectorSpriteCache_Evict(int32_t(int64_t(g_cache.limit) - floor), nullptr, true, -1, -1)) {
        // Items too young to free are only detached: drawing no longer finds them and later trims free them.
        int64_t walked = 0;
        // Detaching touches only the entry's links, so the global walk can go on. The items still
        // count in g_cache.used until they are freed.
        for (VectorCacheItem* item = g_cache.head; item && walked < g_cache.used - floor; item = item->nextGlobal) {
            if (VectorCacheEntry* entry = item->entry)
                VectorShapeCache_RemoveItem(entry->shape, item, true);
            walked += int64_t(item->byteSize) + kItemOverhead;
        }
    }
    g_cache.limit = floor;
}

namespace {

// Frame counter minus the oldest item's last frame; -1 when empty.
int64_t VectorSpriteCache_OldestAge()
{
    return g_cache.head ? Frame() - g_cache.head->lastFrame : -1;
}

} // namespace

// Buffers are not freed here: the items lose their entry, stay in the global list and in the byte
// count, and go by age like others. Without this call they would point at entries of a dead shape.
void VectorShape_DropCache(VectorShape* shape)
{
    if (!shape || !shape->cache)
        return;
    for (const auto slot : shape->cache->entries) {
        VectorCacheEntry* entry = slot.value;
        for (VectorCacheItem* item = entry->items; item;) {
            // Read before the links are cleared, or the walk would stop after one item.
            VectorCacheItem* next = item->nextInEntry;
            item->entry = nullptr;
            item->prevInEntry = item->nextInEntry = nullptr;
            item = next;
        }
        delete entry;
    }
    delete shape->cache;
    shape->cache = nullptr;
}

VectorCacheStats VectorSpriteCache_Stats()
{
    return {g_cache.limit,         g_cache.pruneFraction,          g_cache.pruneAge,
            int32_t(g_cache.used), int32_t(g_cache.maxUsed), g_cache.itemCount};
}

namespace {

// Clamped to 0..1.
void VectorSpriteCache_SetPruneFraction(float fraction)
{
    g_cache.pruneFraction = std::clamp(fraction, 0.0f, 1.0f);
}

} // namespace

// An age of 3 or less changes nothing further, as eviction spares the latest frames anyway; an age
// beyond the frame counter switches pruning off.
void VectorSpriteCache_SetPruneAge(int64_t frames)
{
    g_cache.pruneAge = frames;
}

// Frees items of any age and restores the default limit and prune settings; the buffer layer
// stays. Shapes with cached items must still exist, because freeing an item reaches its shape
// through the entry.
void VectorSpriteCache_Reset()
{
    while (g_cache.head)
        FreeHead(nullptr);
    g_cache = CacheState{};
}

void VectorSpriteCache_RegisterBuiltins()
{
    Graphics_ProvideHandlers(kGraphicsRows, std::size(kGraphicsRows));
}
