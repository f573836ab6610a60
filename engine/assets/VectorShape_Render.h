// Vector shape rendering: one pre-tessellated shape turned into triangles of the vertex batch, through the colour
// transform, with textured fills (gradients and bitmaps) mapped by their matrices and the anti-aliasing fringe: a
// quad outside every fill and line edge, its inner side in the edge's colour and its outer side the same with alpha 0.
//
// VectorShape_Render first asks the vector shape cache (VectorSpriteCache.h), which draws untextured shapes from
// ready GPU buffers; otherwise it writes straight into the batch (the immediate path), in requests of at most 2730
// fringe quads or 5461 triangles. A subshape of more than 65536 fill vertices or fringe vectors is skipped with a
// line on the debug console. Main thread only: the work tables are module state.
#pragma once

#include "render/Matrix4.h"

#include <cstdint>
#include <vector>

class CSprite;
struct GPUTexture;
struct VectorShape;

// The largest vertex count of one subshape that is drawn (what 16-bit indices address).
constexpr uint32_t kVectorMaxVertices = 65536;

struct VectorRenderCall {
    const CSprite* sprite;    // its page entries and bitmap items serve textured fills
    const VectorShape* shape;
    Matrix4 m;                // shape to draw coordinates (elements 0, 1, 4, 5, 12, 13)
    float fringeWidth;        // in shape units; 1 without fringe
    bool fringe;
    bool textured;            // untextured parts in the 24-byte format with `texture` at (u, v)
    Matrix4 gradient;         // gradient space (-16384..16384) to 0..1
    uint32_t colour;          // ColourWord with the draw alpha on top
    int32_t multiply[4];      // red, green, blue, alpha; 256 is 1.0
    int32_t add[4];
    GPUTexture* texture;
    float u, v;
};

// The per-channel multipliers of the call: ((colour byte + 1) x multiply) / 256, unsigned 32-bit.
void VectorColour_Multipliers(uint32_t colour, const int32_t multiply[4], uint32_t out[4]);

// Draws the shape; the number of triangles drawn.
int32_t VectorShape_Render(const VectorRenderCall& call);
// The immediate path alone.
int32_t VectorShape_RenderImmediate(const VectorRenderCall& call);
// The untextured triangles in shape coordinates (z the current depth) as vertices of the call's format, at most
// vertexCount of them (fewer when a subshape is skipped).
void VectorShape_BuildVertices(const VectorRenderCall& call, uint32_t vertexCount, std::vector<uint8_t>* out);
