// The vector shape cache: per shape and colour transform (an entry), GPU vertex buffers of the shape's untextured
// triangles and fringe (items, one per fringe width), so that drawing a shape again is one buffer draw. All items
// form one least-recently-used list under a byte budget (each item counts its vertices plus 72 bytes); the list is
// trimmed once per frame in the timing wait, and items drawn in the last three frames are never freed.
//
// A buffer is taken for a wanted fringe width w when 0.8 x its width <= w <= 1.25 x its width, so small changes of
// scale do not rebuild it; a new colour or alpha makes a new entry. Freeing a shape only detaches its items; they
// are freed from the list as they age. The buffers go through a small layer (VectorCacheBufferLayer) that tests
// replace. Main thread only.
#pragma once

#include "render/Matrix4.h"

#include <cstdint>

struct GPUTexture;
struct GPUVertexBuffer;
struct VectorRenderCall;
struct VectorShape;
struct VectorCacheEntry;

struct VectorCacheItem {
    float fringeWidth;          // 0 for a buffer without fringe
    GPUVertexBuffer* buffer;
    int32_t vertexCount;
    int32_t byteSize;           // vertexCount x stride
    int64_t lastFrame;
    VectorCacheEntry* entry;    // null once detached
    VectorCacheItem* nextInEntry;
    VectorCacheItem* prevInEntry;
    VectorCacheItem* prevGlobal;
    VectorCacheItem* nextGlobal;
};

// The GPU side of the items, and the frame counter they age by.
struct VectorCacheBufferLayer {
    GPUVertexBuffer* (*create)(uint32_t format, int32_t vertexCount, const void* vertices, uint32_t bytes);
    bool (*isValid)(const GPUVertexBuffer* buffer);
    void (*draw)(GPUVertexBuffer* buffer, int32_t vertexCount, uint32_t format, GPUTexture* texture);
    void (*release)(GPUVertexBuffer* buffer);
    int64_t (*frameCount)();
};

// The renderer's vertex buffers and the batch's count of ended frames (the main loop installs its own counter).
VectorCacheBufferLayer VectorCache_DefaultLayer();
void VectorCache_SetLayer(const VectorCacheBufferLayer& layer);

// The cache's part of a render call: true (triangles in *drawn) when it served the call.
bool VectorSpriteCache_Draw(const VectorRenderCall& call, int32_t* drawn);
// Once per frame, before the frame counter advances.
void VectorSpriteCache_Trim();
void VectorSpriteCache_SetLimit(int32_t limit);
// The shape is being freed: its entries go, their items stay listed until freed by age.
void VectorShape_DropCache(VectorShape* shape);

struct VectorCacheStats {
    int32_t limit;
    float pruneFraction;
    int64_t pruneAge;
    int32_t used, maxUsed, itemCount;
};
VectorCacheStats VectorSpriteCache_Stats();
void VectorSpriteCache_SetPruneAge(int64_t frames);
// Every item freed and the settings back to their defaults (game end, tests).
void VectorSpriteCache_Reset();

// The nine vector_sprite_cache_* built-ins of the graphics group.
void VectorSpriteCache_RegisterBuiltins();
