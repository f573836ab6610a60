/*
 * Writes font records, each directly followed by its glyphs, and reports where they landed.
 * WriteFONT reserves the slot list and patches in the position WriteRecord returns; WriteRecord
 * does the same one level down for the glyphs. The format version picks the type of the size field
 * and whether four more words follow the scales, so it has to match the header's version byte.
 * Glyphs and kerning pairs keep the order given, so the caller has to sort them.
 */
#include "Chunk_FONT.h"

namespace datafile {

namespace {

void Align(Writer& writer, uint32_t to)
{
    while (writer.Position() % to != 0)
        writer.U8(0);
}

void WriteGlyph(Writer& writer, const FontGlyphRecord& glyph)
{
    writer.U16(glyph.character);
    for (int16_t field : {glyph.x, glyph.y, glyph.w, glyph.h, glyph.shift, glyph.offset, glyph.yoffset})
        writer.U16(uint16_t(field));
    writer.U16(uint16_t(glyph.kerning.size()));
    for (const auto& [preceding, amount] : glyph.kerning) {
        writer.U16(uint16_t(preceding));
        writer.U16(uint16_t(amount));
    }
}

FontPositions WriteRecord(Writer& writer, const FontRecord& font, uint8_t version)
{
    FontPositions at;
    at.record = writer.Position();
    writer.StringRef(font.name);
    if (font.faceName)
        writer.StringRef(*font.faceName);
    else
        writer.U32(0);
    // The integer form drops the fraction: a size of 12.5 is written as 12.
    if (version >= 17)
        writer.F32(font.size);
    else
        writer.I32(int32_t(font.size));
    writer.U32(font.bold ? 1 : 0);
    writer.U32(font.italic ? 1 : 0);
    writer.U32(font.rangeWord);
    writer.U32(font.last);
    writer.U32(font.pageEntry);
    writer.F32(font.scaleX);
    writer.F32(font.scaleY);
    if (version >= 17) {
        writer.I32(font.ascenderOffset);
        writer.I32(font.ascender);
        writer.I32(font.sdfSpread);
        writer.I32(font.lineHeight);
    }
    writer.U32(uint32_t(font.glyphs.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * font.glyphs.size());
    for (size_t i = 0; i < font.glyphs.size(); ++i) {
        at.glyphs.push_back(writer.Position());
        writer.PatchU32(list + uint32_t(4 * i), at.glyphs.back());
        WriteGlyph(writer, font.glyphs[i]);
    }
    // A glyph takes 18 bytes plus 4 per kerning pair, so an odd number of glyphs ends 2 bytes off
    // a word boundary and the next record would start there without this padding.
    Align(writer, 4);
    return at;
}

} // namespace

uint32_t FontRangeWord(uint16_t first, uint8_t charset, int32_t antialiasLevel)
{
    // The level is stored plus one so that 0 stays free for "keep". First character 32, character
    // set 1 and level 2 give 0x03010020.
    const uint32_t aa = antialiasLevel < 0 ? 0u : uint32_t(antialiasLevel + 1) & 0xFF;
    return uint32_t(first) | uint32_t(charset) << 16 | aa << 24;
}

std::vector<FontPositions> WriteFONT(Writer& writer, const std::vector<std::optional<FontRecord>>& slots,
                                     uint8_t formatVersion)
{
    writer.BeginChunk("FONT");
    writer.U32(uint32_t(slots.size()));
    const uint32_t list = writer.Position();
    writer.Zeros(4 * slots.size());
    Align(writer, 4);
    std::vector<FontPositions> positions(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        // An empty slot keeps 0 in the list and a default FontPositions, with record 0 and no
        // glyphs, in the result.
        if (!slots[i])
            continue;
        positions[i] = WriteRecord(writer, *slots[i], formatVersion);
        writer.PatchU32(list + uint32_t(4 * i), positions[i].record);
    }
    writer.EndChunk();
    return positions;
}

} // namespace datafile
