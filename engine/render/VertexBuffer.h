// Vertex buffers: script-owned vertex data written element by element against a vertex format, drawn by copying
// into the vertex batch, or frozen once into a static GPU buffer that is drawn directly. A large buffer submitted
// again with its data unchanged is drawn directly too, from a GPU copy made at that second submit. Ids are table slots
// (the first empty slot; the table grows to 32 slots, then doubles), so a deleted id is taken again.
//
// The writers come checked (registered at start) and unchecked (release mode, Function_SetReleaseMode); the
// unchecked ones skip argument, id and state checks but never write outside a buffer's data. Sizes are counted
// in 64 bits and refused past 4 GiB; a copy of a negative length copies nothing. Byte-buffer fills take the
// bytes of a byte buffer of the buffer table. Main thread only.
#pragma once

#include "data/IBuffer.h"
#include "render/GR_Batch.h"

#include <cstdint>

constexpr int32_t kRefVertexBuffer = 0x8000002;

struct VertexBuffer {
    uint8_t* data;
    uint32_t capacity;
    uint32_t writePosition;
    uint32_t elementsWritten;
    uint32_t elementCount;
    int32_t writtenBits;
    int32_t vertexCount;
    bool frozen;
    uint32_t writingFormat; // 0xFFFFFFFF when not writing
    uint32_t lastFormat;    // 0xFFFFFFFF before any fill
    // Frozen: the buffer itself. Otherwise, once the same data is submitted again, a copy of it drawn in place
    // rather than copied into the batch at every submit (a static buffer drawn many times a frame).
    GPUVertexBuffer* gpu;
    bool gpuCurrent;           // the copy holds the data as it is
    uint32_t unchangedSubmits; // submits since the data last changed
};

int32_t VertexBuffer_Create(uint32_t size);
// Null outside the table or for an empty slot.
VertexBuffer* VertexBuffer_Get(int32_t id);
int32_t VertexBuffer_CountLive(int32_t* highest, int32_t* slots);
int32_t VertexBuffer_Freeze(VertexBuffer* buffer);
// count < 0: every vertex from first. Raises the Part's errors for a bad id, texture or format.
void VertexBuffer_Submit(int32_t id, int32_t primitive, int64_t texture, int32_t first, int32_t count);
void VertexBuffer_ReleaseGPU(GPUVertexBuffer* gpu);
void VertexBuffer_ReleaseAllGPU();
// Every buffer deleted (shutdown).
void VertexBuffer_FreeAll();
void VertexBuffer_RegisterBuiltins();

// Direct entries for compiled game code.
void VertexBuffer_Begin(int32_t id, uint32_t format);
void VertexBuffer_End(int32_t id);
