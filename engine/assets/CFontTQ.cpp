// The font record: construction, the FONT record's fields, glyph and kerning lookup and measuring. Font files are
// in FontFile.cpp, drawing in Font_Draw.cpp, the SDF switches in Font_SDF.cpp.
#include "assets/CFontTQ.h"

#include "assets/Font_Main.h"
#include "assets/Font_SDF.h"
#include "assets/TexturePages.h"
#include "core/GameData_Chunk.h"
#include "core/MemoryManager.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kFallbackCharacter = 0x25AF;

// Gives the font its own copy of a name, terminator included, so Clear can free fontName wherever
// the text came from. Null stays null.
char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Offsets inside a checked FONT record.
struct RecordLayout {
    uint32_t glyphCount, glyphList;
};

RecordLayout LayoutOf(uint8_t version)
{
    // From version 17 on, four more words (ascender offset, ascender, SDF spread, line height) sit
    // at 40 to 52, which moves the glyph count from 40 to 56 and the offset list from 44 to 60.
    return version >= 17 ? RecordLayout{56, 60} : RecordLayout{40, 44};
}

int32_t TallestGlyph(FontGlyph* const* glyphs, int32_t count)
{
    int32_t tallest = 0;
    for (int32_t i = 0; i < count; ++i)
        tallest = std::max<int32_t>(tallest, glyphs[i]->h);
    return tallest;
}

} // namespace

int32_t FontGlyph::KerningAfter(int32_t previous) const
{
    const FontKerningPair* pairs = Pairs();
    // Binary search, so the pairs must ascend by character as signed 16-bit values. With no pairs
    // high starts at -1, the loop is skipped and the result is 0.
    int32_t low = 0, high = kerningCount - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const int32_t character = pairs[mid].character;
        if (character == previous)
            return pairs[mid].amount;
        if (character < previous)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return 0;
}

CFontTQ::CFontTQ()
{
    Defaults();
}

CFontTQ::CFontTQ(const BuiltinFontData& data)
{
    Defaults();
    // The page takes the image: it gets a copy of its own.
    auto* png = static_cast<uint8_t*>(MemoryManager::Alloc(data.pngSize, __FILE__, __LINE__, false));
    std::memcpy(png, data.png, data.pngSize);
    const int32_t page = GR_Texture_CreateFromImage(png, data.pngSize);
    const TexturePage* row = GR_Texture_GetRow(page);
    const int16_t width = row ? row->width : 0, height = row ? row->height : 0;
    // The entry spans the whole page, so glyph positions on the entry are also positions on the
    // page. A page without a row gives an entry of size 0.
    m_ownedEntry = new TexturePageEntry{0, 0, width, height, 0, 0, width, height, width, height, int16_t(page)};
    GR_TPE_Register(m_ownedEntry);
    pageEntry = m_ownedEntry;
    size = data.size;
    bold = data.bold;
    italic = data.italic;
    // The range word packs three values: first in the low 16 bits, the charset in the next 8,
    // antialias plus one in the top 8. 0x04010020 gives first 32, charset 1 and antialias 3; a
    // zero charset or antialias byte leaves that field as it was.
    first = data.rangeWord & 0xFFFF;
    if (const uint32_t set = (data.rangeWord >> 16) & 0xFF)
        charset = int32_t(set);
    if (const uint32_t aa = data.rangeWord >> 24)
        antialias = int32_t(aa) - 1;
    last = int32_t(data.last);
    scaleX = data.scaleX;
    scaleY = data.scaleY;
    glyphCount = data.glyphCount;
    // Records vary in length, so their sizes are summed first and all go into one block: a glyph
    // with 2 pairs takes 18 + 2 * 4 = 26 bytes. Both sizes are even, which keeps each following
    // record aligned for its 16-bit fields.
    size_t bytes = 0;
    for (int32_t i = 0; i < data.glyphCount; ++i)
        bytes += sizeof(FontGlyph) + sizeof(FontKerningPair) * size_t(data.glyphs[i].kerningCount);
    m_records = static_cast<uint8_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
    glyphs = static_cast<FontGlyph**>(
        MemoryManager::Alloc(sizeof(FontGlyph*) * size_t(glyphCount), __FILE__, __LINE__, true));
    uint8_t* at = m_records;
    for (int32_t i = 0; i < data.glyphCount; ++i) {
        const BuiltinFontGlyphRow& row = data.glyphs[i];
        auto* glyph = reinterpret_cast<FontGlyph*>(at);
        *glyph = FontGlyph{row.character, row.x, row.y, row.w, row.h, row.shift, row.offset, 0, row.kerningCount};
        // The pairs must directly follow their record, since FontGlyph::Pairs reads from the
        // address just past it.
        std::copy_n(row.pairs, row.kerningCount, reinterpret_cast<FontKerningPair*>(glyph + 1));
        glyphs[i] = glyph;
        at += sizeof(FontGlyph) + sizeof(FontKerningPair) * size_t(row.kerningCount);
    }
    fontName = CopyText(data.faceName);
    lineHeight = TallestGlyph(glyphs, glyphCount);
}

CFontTQ::CFontTQ(const char* fileName, float pointSize, bool isBold, bool isItalic, int32_t firstCharacter,
                 int32_t lastCharacter)
{
    Defaults();
    fontName = CopyText(fileName);
    size = pointSize;
    bold = isBold;
    italic = isItalic;
    first = uint32_t(std::max(firstCharacter, 0));
    last = std::min(lastCharacter, 255);
    charset = 0;
    antialias = Font_GetAddAntialias() ? 3 : 0;
    // Comes last because the loader works from the name and settings stored above.
    LoadFontFile();
}

CFontTQ::~CFontTQ()
{
    // Clear points pageEntry back at the owned entry, so that entry is unregistered and deleted
    // only afterwards.
    Clear();
    cache.Release();
    if (m_ownedEntry) {
        GR_TPE_Unregister(m_ownedEntry);
        delete m_ownedEntry;
    }
}

void CFontTQ::Defaults()
{
    // sdfSpread has no initialiser in the class, so a constructor has to set it through here.
    sdfSpread = Font_CurrentSpread();
}

void CFontTQ::Clear()
{
    MemoryManager::Free(fontName);
    fontName = nullptr;
    MemoryManager::Free(fontFile);
    fontFile = nullptr;
    fontFileSize = 0;
    if (cache.face) {
        FT_Done_Face(cache.face);
        cache.face = nullptr;
    }
    // Built-in glyph pointers lead into m_records, and a FONT chunk's lead into the data file's
    // image. So only the block and the pointer array are freed, never a single glyph.
    MemoryManager::Free(m_records);
    m_records = nullptr;
    MemoryManager::Free(glyphs);
    glyphs = nullptr;
    glyphCount = 0;
    MemoryManager::Free(glyphSlots);
    glyphSlots = nullptr;
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity.
    std::vector<uint16_t>().swap(m_glyphIds);
    std::vector<FileKerningPair>().swap(m_filePairs);
    std::vector<uint32_t>().swap(m_kernedCodes);
    ReleaseTexture();
    pageEntry = m_ownedEntry;
    size = 12.0f;
    ascenderOffset = ascender = 0;
    bold = italic = 0;
    first = 32;
    last = 128;
    valid = 1;
    spriteIndex = -1;
    scaleX = scaleY = 1.0f;
    lineHeight = 0;
    effects.outlineColour = 0xFFFFFFFF;
}

bool CFontTQ::LoadFromChunk(const uint8_t* record, uint8_t formatVersion)
{
    Clear();
    uint8_t* image = GameData_Image();
    const RecordLayout layout = LayoutOf(formatVersion);
    // Offsets in the record count from the start of the data file's image, and 0 stands for no
    // page entry.
    const uint32_t entry = GameData_U32(record + 28);
    pageEntry = entry ? reinterpret_cast<TexturePageEntry*>(image + entry) : nullptr;
    if (formatVersion >= 17) {
        // Newer records hold the size as a float whose sign is dropped, so -12.0 loads as 12;
        // older ones hold a whole number.
        size = std::fabs(GameData_F32(record + 8));
        ascenderOffset = int32_t(GameData_U32(record + 40));
        ascender = int32_t(GameData_U32(record + 44));
        sdfSpread = int32_t(GameData_U32(record + 48));
        sdfEnabled = sdfSpread > 0;
    } else {
        size = float(int32_t(GameData_U32(record + 8)));
    }
    bold = GameData_U32(record + 12) != 0;
    italic = GameData_U32(record + 16) != 0;
    const uint32_t range = GameData_U32(record + 20);
    first = range & 0xFFFF;
    if (const uint32_t set = (range >> 16) & 0xFF)
        charset = int32_t(set);
    if (const uint32_t aa = range >> 24)
        antialias = int32_t(aa) - 1;
    last = int32_t(GameData_U32(record + 24));
    scaleX = GameData_F32(record + 32);
    scaleY = GameData_F32(record + 36);
    lineHeight = formatVersion >= 17 ? int32_t(GameData_U32(record + 52)) : 0;
    glyphCount = int32_t(GameData_U32(record + layout.glyphCount));
    glyphs = static_cast<FontGlyph**>(
        MemoryManager::Alloc(sizeof(FontGlyph*) * size_t(glyphCount), __FILE__, __LINE__, true));
    // The glyphs are used in place, not copied, so the image must stay in memory for as long as
    // this font's glyphs are read.
    for (int32_t i = 0; i < glyphCount; ++i)
        glyphs[i] = reinterpret_cast<FontGlyph*>(image + GameData_U32(record + layout.glyphList + 4 * uint32_t(i)));
    const uint32_t face = GameData_U32(record + 4);
    fontName = CopyText(face ? reinterpret_cast<const char*>(image + face) : nullptr);
    // Covers records before version 17, which have no line height, and newer ones that store 0.
    // Glyphs 14 and 18 high give a line height of 18.
    if (lineHeight == 0 && glyphCount >= 1)
        lineHeight = TallestGlyph(glyphs, glyphCount);
    return true;
}

int32_t CFontTQ::FindGlyph(uint32_t character) const
{
    // Relies on the glyphs ascending by character; out of order, existing characters would be
    // missed. An empty font starts with high at -1 and returns -1.
    int32_t low = 0, high = glyphCount - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const uint32_t code = glyphs[mid]->character;
        if (code == character)
            return mid;
        if (code < character)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}

FontGlyph* CFontTQ::GetGlyph(uint32_t character, bool useCache)
{
    const int32_t index = FindGlyph(character);
    // The retry asks for the fallback character itself, so it goes one level deep at most and ends
    // in null when the font lacks that glyph too.
    if (index < 0)
        return character != kFallbackCharacter ? GetGlyph(kFallbackCharacter, useCache) : nullptr;
    FontGlyph* glyph = glyphs[index];
    // Measuring passes useCache false and so never renders a glyph. Glyphs without an area, such
    // as a typical space, have nothing to put in the cache.
    if (!useCache || !glyphSlots || glyph->w <= 0 || glyph->h <= 0)
        return glyph;
    const uint32_t frame = FontCache_FrameNumber();
    // The position (-1, -1) marks a glyph that has no cell at present, so it is added before its
    // cell is stamped.
    if (glyph->x == -1 && glyph->y == -1)
        glyphSlots[index] = cache.AddGlyph(glyph, frame, antialias != 0);
    if (glyphSlots[index])
        glyphSlots[index]->lastUsedFrame = frame;
    return glyph;
}

int32_t CFontTQ::GetGlyphShift(uint32_t character)
{
    const FontGlyph* glyph = GetGlyph(character, false);
    return glyph ? glyph->shift : 0;
}

int32_t CFontTQ::GetKernedShift(int32_t previous, uint32_t character)
{
    const FontGlyph* glyph = GetGlyph(character, false);
    // For a character without a glyph this is the fallback's glyph, and the kerning is then looked
    // up for the fallback too.
    return glyph ? glyph->shift + Kerning(previous, glyph) : 0;
}

uint16_t CFontTQ::KernedGlyphOf(uint32_t character) const
{
    // m_glyphIds runs parallel to glyphs but is empty in fonts without file kerning, so callers
    // check m_filePairs first. 0 means that no kerning applies.
    const int32_t index = character >= first ? FindGlyph(character) : -1;
    return index >= 0 ? m_glyphIds[size_t(index)] : 0;
}

int32_t CFontTQ::Kerning(int32_t previous, const FontGlyph* glyph) const
{
    // Without file pairs the kerning comes from the pairs stored behind the glyph's record.
    if (m_filePairs.empty())
        return glyph->KerningAfter(previous);
    // At the start of a line previous is -1, which gives left 0, then right 0, and so an amount of
    // 0.
    const uint16_t left = previous >= 0 ? KernedGlyphOf(uint32_t(previous)) : 0;
    const uint16_t right = left ? KernedGlyphOf(glyph->character) : 0;
    // The right glyph takes the high half, matching the sort order of m_filePairs: left 5 and
    // right 7 give 0x00070005.
    const uint32_t key = uint32_t(right) << 16 | left;
    const auto pair = std::lower_bound(m_filePairs.begin(), m_filePairs.end(), key, PairBefore);
    return right && pair != m_filePairs.end() && pair->glyphs == key ? pair->amount : 0;
}

bool CFontTQ::ListKerning(const FontGlyph* glyph, size_t most, std::vector<FontKerning>* out) const
{
    const size_t start = out->size();
    // Counts only what this call appended, since out may already hold entries. With most 2 and
    // three pairs, two are added and the third makes the result false.
    auto full = [&] { return out->size() - start >= most; };
    if (m_filePairs.empty()) {
        for (int32_t i = 0; i < glyph->kerningCount; ++i) {
            if (full())
                return false;
            out->push_back({glyph->Pairs()[i].character, glyph->Pairs()[i].amount});
        }
        return true;
    }
    const uint32_t right = KernedGlyphOf(glyph->character);
    if (right == 0)
        return true;
    // All pairs of one right glyph lie side by side. For glyph 7 they run from 0x00070000 up to,
    // but not including, 0x00080000.
    const auto from = std::lower_bound(m_filePairs.begin(), m_filePairs.end(), right << 16, PairBefore);
    const auto to = std::lower_bound(from, m_filePairs.end(), (right + 1) << 16, PairBefore);
    bool whole = true;
    for (auto pair = from; pair != to && whole; ++pair) {
        // Every code of the left glyph precedes with the pair's amount.
        const uint32_t left = pair->glyphs & 0xFFFF;
        // Several characters can share a glyph: if codes 32 and 160 both map to glyph 5, the
        // entries 0x00050020 and 0x000500A0 each yield a result.
        auto code = std::lower_bound(m_kernedCodes.begin(), m_kernedCodes.end(), left << 16);
        for (; code != m_kernedCodes.end() && (*code >> 16) == left && whole; ++code) {
            whole = !full();
            if (whole)
                out->push_back({int32_t(*code & 0xFFFF), pair->amount});
        }
    }
    // The pairs were gathered in order of left glyph, not of character, so the appended part is
    // sorted; entries that were there before keep their place.
    std::sort(out->begin() + ptrdiff_t(start), out->end(),
              [](const FontKerning& a, const FontKerning& b) { return a.previous < b.previous; });
    return whole;
}

namespace {

// A running width kept in an int: spacing from data or scripts may be any float, which no int holds.
int32_t WholeWidth(float width)
{
    // The clamp works in double because a float cannot hold 2147483647: it would round up to
    // 2147483648, which overflows the cast. NaN would pass through the clamp, so it is caught
    // first.
    return std::isnan(width) ? 0 : int32_t(std::clamp(double(width), -2147483648.0, 2147483647.0));
}

} // namespace

int32_t CFontTQ::TextWidth(const uint32_t* text, float spacing)
{
    if (!text || !*text)
        return 0;
    int32_t previous = -1, width = 0;
    for (const uint32_t* c = text; *c; ++c) {
        const FontGlyph* glyph = GetGlyph(*c, false);
        const int32_t advance = glyph ? glyph->shift + Kerning(previous, glyph) : 0;
        // The sum is cut to a whole number after each character, so fractions are lost along the
        // way. Two advances of 5 at scaleX 1.5 give 7, then 14, where TextWidthSpaced gives 15.
        width = WholeWidth(float(advance) * scaleX + float(width));
        // Keeps the character as written, even when the fallback glyph was measured in its place.
        previous = int32_t(*c);
        if (c[1])
            width = WholeWidth(float(width) + spacing);
    }
    return width;
}

float CFontTQ::TextWidthSpaced(const uint32_t* text, int32_t count, float spacing)
{
    if (!text || count <= 0)
        return 0.0f;
    int32_t previous = -1;
    float width = 0.0f;
    for (int32_t i = 0; i < count && text[i]; ++i) {
        const FontGlyph* glyph = GetGlyph(text[i], false);
        const int32_t advance = glyph ? glyph->shift + Kerning(previous, glyph) : 0;
        width += float(advance) * scaleX;
        previous = int32_t(text[i]);
        // Spacing goes only between two characters that are both measured. The count is tested
        // first, so text[count] is never read and the line need not be terminated there.
        if (i + 1 < count && text[i + 1])
            width += spacing;
    }
    return width;
}

int32_t CFontTQ::LineHeight() const
{
    // A line height of 15 at scaleY 1.5 is 22.5 and returns 22.
    return int32_t(float(lineHeight) * scaleY);
}

void CFontTQ::ReleaseTexture()
{
    if (texturePage >= 0)
        GR_Texture_Unload(texturePage);
    // Back to -1, so a second release, as when the font is cleared again, does not unload the page
    // twice.
    texturePage = -1;
}

int32_t CFontTQ::TexturePageId() const
{
    return pageEntry ? pageEntry->page : texturePage;
}
