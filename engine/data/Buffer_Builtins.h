// The buffer_* built-ins: thin handlers over the buffer table and IBuffer, registered in the "Buffers.." group in
// their fixed order (buffer_create first, buffer_decompress last).
//
// A buffer argument is a buffer reference or a plain number, checked against the table's capacity ("%s argument %d
// invalid reference to (%s) - requested %d max is %d"); an id whose slot holds no buffer raises "Illegal Buffer
// Index %d" unless the built-in says otherwise. When errors are suppressed a built-in returns with the result it
// holds after the report (buffer_write still writes, buffer_read still answers 0).
//
// The five asynchronous rows (buffer_save_async, buffer_load_async, buffer_async_group_begin,
// buffer_async_group_end, buffer_async_group_option) keep their places here with a handler that answers -1 and
// says on the release console that asynchronous saves and loads are unavailable; the asynchronous save and load
// module takes them over by name (Function_Replace) from a registrar that follows Buffer_RegisterBuiltins in the
// "Buffers.." row.
//
// Main thread only, inside the frame lock; "Buffer_Alloc" is held while buffer_delete looks at a buffer.
#pragma once

#include <cstdint>

// Makes the two locks ("g_pBufferMutex", "Buffer_Alloc") and registers the group's rows.
void Buffer_RegisterBuiltins();

// --- vertex buffers: the renderer installs the lookup the vertex-buffer rows use. Until then no vertex buffer
// exists.
struct BufferVertexSource {
    const uint8_t* bytes;
    int64_t byteCount; // bytes at `bytes`
    int32_t vertexCount;
    bool frozen;
    bool hasFormat; // its format id is not -1
    int32_t stride; // bytes per vertex; 0 when the format is not registered
};
// False when the id names no vertex buffer.
using BufferVertexLookup = bool (*)(int32_t id, BufferVertexSource* out);
void Buffer_SetVertexLookup(BufferVertexLookup lookup);
