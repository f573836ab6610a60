// Vertex formats: script-described vertex layouts, built element by element between vertex_format_begin and
// vertex_format_end and kept in a registry under ids 0x1000000 plus a running number (never reused). The
// renderer's own layouts are named by their strides 16, 24 and 36 wherever a format id is expected.
//
// Element types: 1 float1, 2 float2, 3 float3, 4 float4 (4 bytes a component), 5 colour and 6 ubyte4 (4 bytes).
// Usages: 1 position, 2 colour, 3 normal, 4 texture coordinate, 5 to 12 further semantics (InputSemantic codes).
// Main thread only.
#pragma once

#include "platform/gpu/GfxTypes.h"

#include <cstdint>
#include <vector>

constexpr uint32_t kVertexFormatIdBit = 0x1000000;
constexpr int32_t kRefVertexFormat = 0x8000003;

struct VertexFormatElement {
    int32_t offset;
    int32_t type;
    int32_t usage;
    uint32_t bit;
};

struct VertexFormat {
    int32_t id;
    std::vector<VertexFormatElement> elements;
    std::vector<GfxInputElement> inputs; // by vertex_format_end: semantic = the usage number as text
    uint32_t elementBits;
    uint32_t stride;
    uint32_t usageBits;
};

uint32_t VertexFormat_ElementSize(int32_t type);
uint32_t VertexFormat_ElementComponents(int32_t type);
// The registered format, or null (null is remembered too, so a repeated miss costs one compare).
const VertexFormat* VertexFormat_Find(uint32_t id);
bool VertexFormat_Equal(const VertexFormat& a, const VertexFormat& b);
// Shutdown: every format deleted.
void VertexFormat_FreeAll();
void VertexFormat_RegisterBuiltins();
