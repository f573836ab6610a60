// The vector shape blocks of SPRT kinds 1 (SWF) and 3 (SVG) and of ".zzs" files (an SWF block alone).
//
// SWF block: header word (the JPEG table length, with bit 31 set when a u32 format version F follows; without it F
// is 4), the tables padded to 4 bytes, u32 item count, items {u32 type, u32 id; 1 shape: 4 f32 bounds (left, right,
// top, bottom), u32 groups, groups; 2 bitmap: u32 kind, i32 width, i32 height, then F >= 8: i32 page-entry index,
// else three u32 lengths and the three strings padded to 4 together}, the timeline {u32 reserved, u32 frames, 4 f32
// bounds in twips, u32 masks, i32 mask width, i32 mask height}, frames {u32 placements, 4 f32 bounds, placements of
// 100 bytes: i32 id, item, depth, clip depth, 4 i32 multipliers and 4 i32 add terms in the order blue, green, red,
// alpha, 4 f32 bounds, 6 f32 matrix (a, b, tx, c, d, ty), 3 f32 unread}, masks {u32 n, n run-length bytes, padded}.
// SVG block (entry version W): W >= 4: u32 frames, an i32 shape per frame, u32 shapes; shapes {u32 unread, 4 f32
// bounds, u32 groups, groups}; u32 masks, i32 mask width, i32 mask height, masks.
// Style group: u32 fill count, line count, subshape count; fills {u32 type; 1: u32 colour; 2: u32 kind, i32
// page-entry index (SWF from F 8, SVG always), 9 f32 matrix, u32 points, {u32 ratio, u32 colour}; 3: u32 kind, u32
// bitmap id, 9 f32 matrix}; u32 line colours; subshapes {u32 reserved, i32 fill, i32 line, counts of fill vertices,
// vertex colours, index pairs, fill triangles, line vertices, line triangles, then fill fringe edges and vectors
// (F >= 5) and line fringe edges and vectors (F >= 6), then the arrays in that order, an index to a word}.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace datafile {

struct VectorFill {
    uint32_t type = 1; // 1 solid, 2 gradient, 3 bitmap, other: no payload
    uint32_t colour = 0xFFFFFFFF;
    uint32_t gradientKind = 0;
    int32_t entryIndex = -1;
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<std::array<uint32_t, 2>> ramp; // ratio, colour
    uint32_t bitmapFillKind = 0;
    uint32_t bitmapId = 0;
};

// Points as x, y pairs; triangles as index triples; edges as index pairs.
struct VectorSubshape {
    uint32_t reserved = 0;
    int32_t fillStyle = -1, lineStyle = -1;
    std::vector<float> fillVertices;
    std::vector<uint32_t> vertexColours;
    std::vector<uint32_t> indexPairs;
    std::vector<uint32_t> fillTriangles;
    std::vector<float> lineVertices;
    std::vector<uint32_t> lineTriangles;
    std::vector<uint32_t> fillFringeEdges;
    std::vector<float> fillFringeVectors;
    std::vector<uint32_t> lineFringeEdges;
    std::vector<float> lineFringeVectors;
};

struct VectorGroup {
    std::vector<VectorFill> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VectorSubshape> subshapes;
};

struct VectorShapeDef {
    float left = 0, right = 0, top = 0, bottom = 0;
    std::vector<VectorGroup> groups;
};

struct VectorItem {
    uint32_t type = 1; // 1 shape, 2 bitmap, other: header only
    uint32_t id = 0;
    VectorShapeDef shape;
    uint32_t bitmapKind = 0;
    int32_t width = 0, height = 0;
    int32_t entryIndex = -1;                     // F >= 8
    std::array<std::vector<uint8_t>, 3> strings; // F < 8
};

struct VectorPlacement {
    int32_t id = 1, item = 0, depth = 1, clipDepth = 0;
    std::array<int32_t, 4> multiply{256, 256, 256, 256}; // red, green, blue, alpha
    std::array<int32_t, 4> add{0, 0, 0, 0};
    std::array<float, 4> bounds{0, 0, 0, 0};
    std::array<float, 6> matrix{1, 0, 0, 0, 1, 0}; // a, b, tx, c, d, ty (twips)
};

struct VectorFrame {
    std::array<float, 4> bounds{0, 0, 0, 0};
    std::vector<VectorPlacement> placements;
};

struct SWFShapes {
    uint32_t version = 8;
    bool versionWord = true; // false: header word without bit 31 (F = 4)
    std::vector<uint8_t> jpegTables;
    std::vector<VectorItem> items;
    uint32_t reserved = 0;
    std::array<float, 4> bounds{0, 0, 0, 0}; // twips: left, right, top, bottom
    std::vector<VectorFrame> frames;
    int32_t maskWidth = 0, maskHeight = 0;
    std::vector<std::vector<uint8_t>> masks; // run-length data
};

struct SVGShapes {
    std::vector<int32_t> frameShapes; // written when the entry's version is 4 or more
    std::vector<VectorShapeDef> shapes;
    int32_t maskWidth = 0, maskHeight = 0;
    std::vector<std::vector<uint8_t>> masks;
};

std::vector<uint8_t> WriteVectorShapes(const SWFShapes& block);
std::vector<uint8_t> WriteVectorShapes(const SVGShapes& block, uint32_t entryVersion);

} // namespace datafile
