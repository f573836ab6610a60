/*
 * Flattens SWF and SVG vector shape data into little-endian byte blocks. Both WriteVectorShapes
 * overloads build an Out buffer and share Shape, which descends through groups to Fill and
 * Subshape, and Masks. Format differences travel down as three flags: the SWF overload derives
 * them from its version, the SVG one sets them all. Counts precede the data they describe, so the
 * order of writes is the format.
 */
#include "VectorShapes.h"

#include <cstring>

namespace datafile {

namespace {

class Out {
public:
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float f)
    {
        uint32_t v;
        // Copies the bit pattern; a cast would convert the value to an integer.
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Bytes(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void Pad()
    {
        // Aligns to the start of this buffer, not to wherever the block is later placed.
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    std::vector<uint8_t> bytes;
};

void Fill(Out& o, const VectorFill& f, bool gradientEntry)
{
    o.U32(f.type);
    // An unlisted type writes its type word and nothing more.
    switch (f.type) {
    case 1:
        o.U32(f.colour);
        break;
    case 2:
        o.U32(f.gradientKind);
        // This word shifts the matrix and ramp after it, so the flag has to match the version the
        // reader assumes.
        if (gradientEntry)
            o.I32(f.entryIndex);
        for (float m : f.matrix)
            o.F32(m);
        o.U32(uint32_t(f.ramp.size()));
        for (const auto& point : f.ramp) {
            o.U32(point[0]);
            o.U32(point[1]);
        }
        break;
    case 3:
        o.U32(f.bitmapFillKind);
        o.U32(f.bitmapId);
        for (float m : f.matrix)
            o.F32(m);
        break;
    default:
        break;
    }
}

void Subshape(Out& o, const VectorSubshape& s, bool fillFringe, bool lineFringe)
{
    o.U32(s.reserved);
    o.I32(s.fillStyle);
    o.I32(s.lineStyle);
    // Counts are in elements, not stored values: 8 floats are 4 vertices. The arrays are written
    // whole below, so their lengths must be exact multiples of 2 or 3.
    o.U32(uint32_t(s.fillVertices.size() / 2));
    o.U32(uint32_t(s.vertexColours.size()));
    o.U32(uint32_t(s.indexPairs.size() / 2));
    o.U32(uint32_t(s.fillTriangles.size() / 3));
    o.U32(uint32_t(s.lineVertices.size() / 2));
    o.U32(uint32_t(s.lineTriangles.size() / 3));
    // The same flags gate the fringe counts here and the fringe arrays below; the two must agree
    // or a reader loses its place.
    if (fillFringe) {
        o.U32(uint32_t(s.fillFringeEdges.size() / 2));
        o.U32(uint32_t(s.fillFringeVectors.size() / 2));
    }
    if (lineFringe) {
        o.U32(uint32_t(s.lineFringeEdges.size() / 2));
        o.U32(uint32_t(s.lineFringeVectors.size() / 2));
    }
    auto floats = [&](const std::vector<float>& v) {
        for (float f : v)
            o.F32(f);
    };
    auto words = [&](const std::vector<uint32_t>& v) {
        for (uint32_t w : v)
            o.U32(w);
    };
    floats(s.fillVertices);
    words(s.vertexColours);
    words(s.indexPairs);
    words(s.fillTriangles);
    floats(s.lineVertices);
    words(s.lineTriangles);
    if (fillFringe) {
        words(s.fillFringeEdges);
        floats(s.fillFringeVectors);
    }
    if (lineFringe) {
        words(s.lineFringeEdges);
        floats(s.lineFringeVectors);
    }
}

void Shape(Out& o, const VectorShapeDef& shape, bool gradientEntry, bool fillFringe, bool lineFringe)
{
    o.F32(shape.left);
    o.F32(shape.right);
    o.F32(shape.top);
    o.F32(shape.bottom);
    o.U32(uint32_t(shape.groups.size()));
    for (const VectorGroup& g : shape.groups) {
        o.U32(uint32_t(g.fills.size()));
        o.U32(uint32_t(g.lineColours.size()));
        o.U32(uint32_t(g.subshapes.size()));
        for (const VectorFill& f : g.fills)
            Fill(o, f, gradientEntry);
        for (uint32_t c : g.lineColours)
            o.U32(c);
        for (const VectorSubshape& s : g.subshapes)
            Subshape(o, s, fillFringe, lineFringe);
    }
}

void Masks(Out& o, const std::vector<std::vector<uint8_t>>& masks)
{
    for (const auto& mask : masks) {
        // The length leaves out the padding: a 5-byte mask stores 5, then takes 8 bytes.
        o.U32(uint32_t(mask.size()));
        o.Bytes(mask);
        o.Pad();
    }
}

void Placement(Out& o, const VectorPlacement& p)
{
    o.I32(p.id);
    o.I32(p.item);
    o.I32(p.depth);
    o.I32(p.clipDepth);
    // Indexes into red, green, blue, alpha arrays: multipliers {256, 128, 64, 32} are written as
    // 64, 128, 256, 32.
    static constexpr int kStored[4] = {2, 1, 0, 3}; // blue, green, red, alpha
    for (int i : kStored)
        o.I32(p.multiply[size_t(i)]);
    for (int i : kStored)
        o.I32(p.add[size_t(i)]);
    for (float b : p.bounds)
        o.F32(b);
    for (float m : p.matrix)
        o.F32(m);
    // These three words bring the placement to its 100 bytes: 16 + 32 + 16 + 24 + 12.
    for (int i = 0; i < 3; ++i)
        o.F32(0);
}

} // namespace

std::vector<uint8_t> WriteVectorShapes(const SWFShapes& b)
{
    Out o;
    // Without a version word the version field is ignored and 4 applies, which turns off every
    // versioned addition below.
    const uint32_t version = b.versionWord ? b.version : 4;
    // Bit 31 is the flag, so the table length must stay below it: 574 bytes with a version word
    // give 0x8000023E.
    o.U32(uint32_t(b.jpegTables.size()) | (b.versionWord ? 0x80000000u : 0u));
    if (b.versionWord)
        o.U32(b.version);
    o.Bytes(b.jpegTables);
    o.Pad();
    o.U32(uint32_t(b.items.size()));
    for (const VectorItem& item : b.items) {
        o.U32(item.type);
        o.U32(item.id);
        if (item.type == 1) {
            // Version 5 adds fill fringes, 6 line fringes and 8 the gradient's entry index;
            // version 6 thus has both fringes but no index.
            Shape(o, item.shape, version >= 8, version >= 5, version >= 6);
        } else if (item.type == 2) {
            o.U32(item.bitmapKind);
            o.I32(item.width);
            o.I32(item.height);
            if (version >= 8) {
                o.I32(item.entryIndex);
            } else {
                // All three lengths come first, then the strings back to back with one padding at
                // the end: lengths 5, 3 and 2 make 10 bytes and 2 zeros.
                for (const auto& s : item.strings)
                    o.U32(uint32_t(s.size()));
                for (const auto& s : item.strings)
                    o.Bytes(s);
                o.Pad();
            }
        }
    }
    o.U32(b.reserved);
    o.U32(uint32_t(b.frames.size()));
    for (float f : b.bounds)
        o.F32(f);
    // The mask count and size stand here, ahead of the frames, while the mask data follows them.
    o.U32(uint32_t(b.masks.size()));
    o.I32(b.maskWidth);
    o.I32(b.maskHeight);
    for (const VectorFrame& frame : b.frames) {
        o.U32(uint32_t(frame.placements.size()));
        for (float f : frame.bounds)
            o.F32(f);
        for (const VectorPlacement& p : frame.placements)
            Placement(o, p);
    }
    Masks(o, b.masks);
    return o.bytes;
}

std::vector<uint8_t> WriteVectorShapes(const SVGShapes& b, uint32_t entryVersion)
{
    Out o;
    // Below version 4 neither the frame list nor the shape count is written, so the block itself
    // does not tell how many shapes follow.
    if (entryVersion >= 4) {
        o.U32(uint32_t(b.frameShapes.size()));
        for (int32_t s : b.frameShapes)
            o.I32(s);
        o.U32(uint32_t(b.shapes.size()));
    }
    for (const VectorShapeDef& shape : b.shapes) {
        // One zero word precedes each shape, where an SWF item has its type and id.
        o.U32(0);
        Shape(o, shape, true, true, true);
    }
    o.U32(uint32_t(b.masks.size()));
    o.I32(b.maskWidth);
    o.I32(b.maskHeight);
    Masks(o, b.masks);
    return o.bytes;
}

} // namespace datafile
