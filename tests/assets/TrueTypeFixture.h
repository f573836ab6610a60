// TrueType files laid out in code: glyph 0 and one more glyph, both empty and of one advance, a format-13 character
// map (Unicode, full repertoire) of groups that map a run of codes to one glyph, and a `kern` table of one format-0
// horizontal subtable. The tables are the ones FreeType needs to open a face and set its size; checksums are 0.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TrueTypeGroup {
    uint32_t firstCode, lastCode;
    uint32_t glyph;
};

struct TrueTypeKernPair {
    uint16_t left, right; // glyph indices
    int16_t value;        // font units
};

struct TrueTypeSpec {
    std::vector<TrueTypeGroup> groups;
    std::vector<TrueTypeKernPair> pairs; // ascending by (left, right)
    uint16_t unitsPerEm = 1000;
    uint16_t advance = 500;
};

namespace truetype_detail {

class Bytes {
public:
    Bytes& U16(uint32_t value)
    {
        m_bytes.push_back(uint8_t(value >> 8));
        m_bytes.push_back(uint8_t(value));
        return *this;
    }
    Bytes& U32(uint32_t value) { return U16(value >> 16).U16(value & 0xFFFF); }
    Bytes& Zeros(size_t count)
    {
        m_bytes.insert(m_bytes.end(), count, 0);
        return *this;
    }
    const std::vector<uint8_t>& Data() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

constexpr uint16_t kGlyphCount = 2;

inline Bytes Head(const TrueTypeSpec& spec)
{
    Bytes b;
    b.U32(0x00010000).U32(0x00010000).U32(0).U32(0x5F0F3CF5); // version, revision, checksum adjustment, magic
    b.U16(0).U16(spec.unitsPerEm).Zeros(16);                    // flags, units per em, created and modified
    b.U16(0).U16(0).U16(spec.advance).U16(spec.unitsPerEm);     // bounding box
    b.U16(0).U16(8).U16(2).U16(0).U16(0);                       // style, smallest size, direction, short loca, format
    return b;
}

inline Bytes Hhea(const TrueTypeSpec& spec)
{
    Bytes b;
    b.U32(0x00010000).U16(spec.unitsPerEm * 4 / 5).U16(uint16_t(-int(spec.unitsPerEm / 5))).U16(0);
    b.U16(spec.advance).U16(0).U16(0).U16(spec.advance); // widest advance, bearings, extent
    b.U16(1).U16(0).U16(0).Zeros(8).U16(0).U16(kGlyphCount);
    return b;
}

inline Bytes Maxp()
{
    Bytes b;
    b.U32(0x00010000).U16(kGlyphCount).Zeros(8).U16(2).Zeros(16); // points and contours 0, two zones, the rest 0
    return b;
}

inline Bytes Hmtx(const TrueTypeSpec& spec)
{
    Bytes b;
    for (uint16_t i = 0; i < kGlyphCount; ++i)
        b.U16(spec.advance).U16(0);
    return b;
}

inline Bytes Loca()
{
    Bytes b;
    b.Zeros(2 * (kGlyphCount + 1)); // every glyph empty
    return b;
}

inline Bytes Cmap(const TrueTypeSpec& spec)
{
    Bytes b;
    b.U16(0).U16(1).U16(3).U16(10).U32(12);
    b.U16(13).U16(0).U32(uint32_t(16 + 12 * spec.groups.size())).U32(0).U32(uint32_t(spec.groups.size()));
    for (const TrueTypeGroup& g : spec.groups)
        b.U32(g.firstCode).U32(g.lastCode).U32(g.glyph);
    return b;
}

inline Bytes Kern(const TrueTypeSpec& spec)
{
    Bytes b;
    const auto count = uint16_t(spec.pairs.size());
    b.U16(0).U16(1).U16(0).U16(14 + 6 * count).U16(0x0001).U16(count).U16(6).U16(0).U16(0);
    for (const TrueTypeKernPair& p : spec.pairs)
        b.U16(p.left).U16(p.right).U16(uint16_t(p.value));
    return b;
}

inline Bytes Post()
{
    Bytes b;
    b.U32(0x00030000).Zeros(28);
    return b;
}

inline Bytes Name()
{
    Bytes b;
    b.U16(0).U16(0).U16(6);
    return b;
}

} // namespace truetype_detail

inline std::vector<uint8_t> MakeTrueType(const TrueTypeSpec& spec)
{
    using namespace truetype_detail;
    Bytes glyf;
    glyf.Zeros(4);
    // In the order of their tags, as the table directory wants them.
    const std::vector<std::pair<std::string, Bytes>> tables = {
        {"cmap", Cmap(spec)}, {"glyf", glyf},       {"head", Head(spec)}, {"hhea", Hhea(spec)}, {"hmtx", Hmtx(spec)},
        {"kern", Kern(spec)}, {"loca", Loca()},     {"maxp", Maxp()},     {"name", Name()},     {"post", Post()},
    };
    Bytes file;
    const auto count = uint16_t(tables.size());
    file.U32(0x00010000).U16(count).U16(128).U16(3).U16(count * 16 - 128);
    uint32_t offset = 12 + 16 * uint32_t(count);
    for (const auto& [tag, body] : tables) {
        file.U32(uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 | uint32_t(uint8_t(tag[2])) << 8 |
                 uint8_t(tag[3]));
        file.U32(0).U32(offset).U32(uint32_t(body.Data().size()));
        offset += (uint32_t(body.Data().size()) + 3) & ~3u;
    }
    std::vector<uint8_t> bytes = file.Data();
    for (const auto& [tag, body] : tables) {
        bytes.insert(bytes.end(), body.Data().begin(), body.Data().end());
        bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
    }
    return bytes;
}
