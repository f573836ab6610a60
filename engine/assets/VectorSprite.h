// Vector sprite data: the shapes of the SWF kind (a dictionary of shapes and bitmaps played by a timeline of display
// lists) and of the SVG kind (a list of shapes and the shape of each frame), already tessellated into triangles
// with an anti-aliasing fringe along every fill and line edge. The blocks are read from the SPRT entries of kinds 1
// and 3 and from ".zzs" files (an SWF-kind block and nothing else).
//
// Block layout (little-endian words; tools/datafile/VectorShapes.h writes it):
//   SWF kind: header word H (bit 31: a format version F follows, else F = 4); L = H & 0x7FFFFFFF bytes of JPEG
//     tables padded to 4; u32 N items {u32 type, u32 id; 1 shape: 4 f32 bounds, u32 groups, groups; 2 bitmap: u32
//     kind, i32 width, i32 height, then F >= 8: i32 page-entry index, else 3 u32 lengths and the three strings
//     padded to 4 together}; timeline {u32 reserved, u32 frames, 4 f32 bounds (twips), u32 masks, i32 mask width,
//     i32 mask height}; frames {u32 placements, 4 f32 bounds, placements of 100 bytes}; masks {u32 n, n bytes of
//     run-length data, padded to 4}.
//   SVG kind (W the entry's version): W >= 4: u32 frames, one i32 shape index per frame, u32 shapes; shapes {u32
//     not read, 4 f32 bounds, u32 groups, groups}; u32 masks, i32 mask width, i32 mask height, masks.
//   Style group: u32 fill count, line count, subshape count; fill styles {u32 type: 1 u32 colour; 2 u32 kind, i32
//     page-entry index (SWF F >= 8, SVG always), 9 f32 matrix, u32 ramp points {u32 ratio, u32 colour}; 3 u32
//     kind, u32 bitmap id, 9 f32 matrix}; line colours; subshapes {13 words: reserved, fill style, line style, then
//     ten counts (the fill fringe pair from F 5, the line fringe pair from F 6; SVG all), then the ten arrays}.
//
// Outside input: every count is weighed against the bytes left before anything is allocated, and every triangle and
// fringe-edge index against the vertices it names; a block that breaks either is refused whole with the offset
// and what was expected there. Main thread only (gradient and bitmap textures are made while reading).
#pragma once

#include "render/Matrix4.h"

#include <cstdint>
#include <string>
#include <vector>

struct GPUTexture;
struct VectorShapeCacheMap;

struct VectorPoint {
    float x, y;
};

enum VectorFillType : int32_t {
    VECTOR_FILL_NONE = 0,
    VECTOR_FILL_SOLID = 1,
    VECTOR_FILL_GRADIENT = 2,
    VECTOR_FILL_BITMAP = 3,
};

struct VectorRampPoint {
    int32_t ratio;
    uint32_t colour;
};

// One fill style; type VECTOR_FILL_NONE is an absent style.
struct VectorFillStyle {
    int32_t type = VECTOR_FILL_NONE;
    uint32_t colour = 0;               // solid
    int32_t gradientKind = 0;          // gradient: 0 linear, 1 radial
    int32_t entryIndex = -1;           // gradient: page-entry index or -1
    std::vector<VectorRampPoint> ramp; // gradient
    int32_t texturePage = -1;          // gradient: its own texture, -1 none
    GPUTexture* texture = nullptr;
    int32_t fillKind = 0;              // bitmap: bit 0 clipped, else repeating
    uint32_t bitmapId = 0;
    int32_t bitmapItem = -1;           // bitmap: dictionary index of the earlier bitmap item with that id
    Matrix4 matrix{};
};

// Index arrays hold 16-bit indices; every index is below the count of the vertices it names.
struct VectorSubshape {
    std::vector<VectorPoint> fillVertices;
    std::vector<uint32_t> vertexColours;
    std::vector<uint16_t> indexPairs;      // kept, never interpreted
    std::vector<uint16_t> fillTriangles;   // 3 per triangle
    std::vector<VectorPoint> lineVertices;
    std::vector<uint16_t> lineTriangles;   // 3 per triangle
    std::vector<uint16_t> fillFringeEdges; // 2 per edge, into the fill vertices
    std::vector<VectorPoint> fillFringeVectors;
    std::vector<uint16_t> lineFringeEdges; // 2 per edge, into the line vertices
    std::vector<VectorPoint> lineFringeVectors;
    uint32_t reserved = 0;
    int32_t fillStyle = -1, lineStyle = -1;

    uint32_t FillTriangleCount() const { return uint32_t(fillTriangles.size() / 3); }
    uint32_t LineTriangleCount() const { return uint32_t(lineTriangles.size() / 3); }
    uint32_t FillFringeEdgeCount() const { return uint32_t(fillFringeEdges.size() / 2); }
    uint32_t LineFringeEdgeCount() const { return uint32_t(lineFringeEdges.size() / 2); }
};

struct VectorStyleGroup {
    std::vector<VectorSubshape> subshapes;
    std::vector<VectorFillStyle> fillStyles;
    std::vector<uint32_t> lineColours;
};

struct VectorShape {
    std::vector<VectorStyleGroup> groups;
    float left = 0, right = 0, top = 0, bottom = 0;
    uint32_t vertexCount = 0;   // without fringes
    uint32_t vertexCountAA = 0; // with fringes
    uint8_t needsTexture = 0;   // a counted fill is a gradient without vertex colours or a bitmap
    VectorShapeCacheMap* cache = nullptr;

    VectorShape() = default;
    VectorShape(const VectorShape&) = delete;
    VectorShape& operator=(const VectorShape&) = delete;
    VectorShape(VectorShape&&) = default;
    VectorShape& operator=(VectorShape&&) = default;
};

enum SWFItemType : int32_t {
    SWF_ITEM_NONE = 0,
    SWF_ITEM_SHAPE = 1,
    SWF_ITEM_BITMAP = 2,
};

// A dictionary item: a shape, a bitmap (its image as a page of its own, or a page entry of the sprite), or a
// header-only record of an unknown type that nothing draws.
struct SWFDictionaryItem {
    int32_t type = SWF_ITEM_NONE;
    uint32_t id = 0;
    VectorShape shape;
    int32_t texturePage = -1;
    GPUTexture* texture = nullptr;
    int32_t entryIndex = -1;
    int32_t width = 0, height = 0;
};

struct SWFPlacement {
    int32_t id, item, depth, clipDepth;
    int32_t multiply[4]; // red, green, blue, alpha; 256 is 1.0
    int32_t add[4];
    float bounds[4];     // pixels
    Matrix4 matrix;      // twips
};

struct SWFFrame {
    std::vector<SWFPlacement> placements;
    float left, right, top, bottom; // pixels
};

struct SWFTimeline {
    std::vector<SWFFrame> frames;
    uint32_t reserved = 0;
    float left = 0, right = 0, top = 0, bottom = 0; // pixels
};

// Why a block was refused: the offset from the block's start and what was expected there.
struct VectorLoadError {
    uint64_t offset = 0;
    std::string expected;
};

// The ramp colour at a position 0..255 (0 for an empty ramp).
uint32_t VectorGradient_Sample(const VectorFillStyle& style, int32_t position);
