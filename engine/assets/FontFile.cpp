// Font-file fonts: finding and reading the file, FreeType's face, the glyph records with their kerning from the
// `kern` table, and the glyph cache page (FontGlyphCache.h renders into it).
#include "assets/FontFile.h"

#include "assets/CFontTQ.h"
#include "assets/Font_Main.h"
#include "assets/Font_SDF.h"
#include "assets/TexturePages.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/LoadSave.h"
#include "platform/os/Process.h"
#include "render/GR_D3D_Texture.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFreeTexel = 0x00FFFFFF;
constexpr uint32_t kPlaneLimit = 0x10000;
constexpr uint32_t kLastUnicode = 0x10FFFF;
constexpr uint32_t kLargestKernGlyph = 0xFFFF;

// FreeType measures in 1/64 pixel; this rounds up to whole pixels: 64 gives 1, 65 gives 2, and -65
// gives -1.
int32_t RoundUp(FT_Pos v)
{
    return int32_t((v + 63) >> 6);
}

uint16_t BigU16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

// --- The system's font folders

bool IsBareName(const char* name)
{
    if (!name || !*name || std::strstr(name, ".."))
        return false;
    for (const char* c = name; *c; ++c) {
        // Read as unsigned so that UTF-8 bytes above 0x7F are not taken for negative values below
        // 0x20 and refused.
        const auto byte = uint8_t(*c);
        if (byte == '/' || byte == '\\' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// Builds the search list in order of precedence: the user's folder first, then the system folders
// as the variable lists them. FindSystemFont takes the first hit, so the order decides which of
// two equal names wins.
std::vector<std::string> FontFolders()
{
    std::vector<std::string> folders;
    const std::optional<std::string> home = OS_GetEnvironmentVariable("HOME");
    std::optional<std::string> dataHome = OS_GetEnvironmentVariable("XDG_DATA_HOME");
    // An empty variable counts as unset. Without HOME as well there is no user folder at all.
    if ((!dataHome || dataHome->empty()) && home)
        dataHome = *home + "/.local/share";
    if (dataHome && !dataHome->empty() && (*dataHome)[0] == '/')
        folders.push_back(*dataHome + "/fonts");
    std::optional<std::string> dirs = OS_GetEnvironmentVariable("XDG_DATA_DIRS");
    if (!dirs || dirs->empty())
        dirs = "/usr/local/share:/usr/share";
    // Splits at colons. With "/a:/b" the first end is 2 and the next start 3; the second find
    // fails, the minimum turns that into the size 5, and the start of 6 ends the loop.
    for (size_t at = 0; at <= dirs->size();) {
        const size_t end = std::min(dirs->find(':', at), dirs->size());
        const std::string folder = dirs->substr(at, end - at);
        // Relative entries are ignored, as the base directory rules say.
        if (!folder.empty() && folder[0] == '/')
            folders.push_back(folder + "/fonts");
        at = end + 1;
    }
    return folders;
}

// The first regular file of that name in a folder or its subfolders.
std::optional<std::string> FindIn(const std::string& folder, const std::string& name)
{
    std::error_code error;
    // The error-code forms do not throw: a folder that does not exist sets the error and the loop
    // is skipped, and an error while stepping ends the search of this folder.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename() == name && it->is_regular_file(error))
            return it->path().string();
    }
    return std::nullopt;
}

std::optional<std::string> FindSystemFont(const char* name)
{
    if (!IsBareName(name))
        return std::nullopt;
    const std::vector<std::string> folders = FontFolders();
    // The name is the outer loop, so an exact match in the last folder wins over a ".ttf" match in
    // the first.
    for (const std::string& candidate : {std::string(name), std::string(name) + ".ttf"}) {
        for (const std::string& folder : folders) {
            if (std::optional<std::string> path = FindIn(folder, candidate))
                return path;
        }
    }
    return std::nullopt;
}

// Tries the three sources in order and reads from the first that claims the name. A read that
// fails there does not fall through to the next source.
uint8_t* ReadFontFile(const char* name, uint32_t* size)
{
    if (LoadSave_SaveFileExists(name))
        return LoadSave_ReadSaveFile(name, size);
    if (LoadSave_FileExists(name))
        return LoadSave_ReadBundleFile(name, size);
    if (Font_SystemFontExists(name))
        return Font_ReadSystemFont(name, size);
    return nullptr;
}

// --- Glyph records

// A record of a font-file font and the face's glyph it shows (0 for one beyond the `kern` table's 16 bits).
struct GlyphBuild {
    FontGlyph glyph;
    uint16_t id;
};

// 0 doubles as "no kerning": BuildFileKerning skips it, so a glyph index such as 65536 drops out
// where a plain cast would confuse it with another glyph.
uint16_t KernableId(FT_UInt glyphIndex)
{
    return glyphIndex <= kLargestKernGlyph ? uint16_t(glyphIndex) : 0;
}

// The pairs of the `kern` table when the face has kerning.
std::vector<KernTablePair> KernPairs(FT_Face face)
{
    FT_ULong length = 0;
    // With no buffer given, FreeType only reports the table's length; the second call below
    // fetches the bytes.
    if (!FT_HAS_KERNING(face) || FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length == 0)
        return {};
    std::vector<uint8_t> table(length);
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &length) != 0)
        return {};
    return Font_ReadKernTable(table.data(), table.size());
}

// The size in FreeType's 1/64 units: 12.5 becomes 800. NaN becomes 0 and the clamp keeps huge or
// infinite sizes within what the conversion can represent.
FT_F26Dot6 CharHeight(float size)
{
    const double height = std::trunc(double(size) * 64.0);
    return std::isnan(height) ? 0 : FT_F26Dot6(std::clamp(height, -2147483648.0, 2147483647.0));
}

} // namespace

bool Font_SystemFontExists(const char* name)
{
    return FindSystemFont(name).has_value();
}

uint8_t* Font_ReadSystemFont(const char* name, uint32_t* size)
{
    const std::optional<std::string> path = FindSystemFont(name);
    return path ? LoadSave_ReadFile(path->c_str(), size) : nullptr;
}

std::vector<KernTablePair> Font_ReadKernTable(const uint8_t* table, size_t length)
{
    std::vector<KernTablePair> pairs;
    if (!table || length < 4)
        return pairs;
    const uint32_t tableCount = BigU16(table + 2);
    size_t at = 4;
    // The subtraction cannot wrap: `at` starts at 4 with a length of at least 4, and each end is
    // capped at the length.
    for (uint32_t seen = 0; length - at >= 6 && seen < tableCount; ++seen) {
        const size_t start = at;
        // A subtable that gives its length as 0 leaves `at` in place; the count of subtables seen
        // still ends the loop.
        const size_t end = std::min<size_t>(start + BigU16(table + start + 2), length);
        const uint16_t coverage = BigU16(table + start + 4);
        // The high byte of the coverage is the format, so below 256 means format 0. Of the two
        // lowest bits, the first marks horizontal data and the second minimum values: 1 is taken,
        // 3 is not. The pairs begin 14 bytes into the subtable.
        if (coverage < 256 && (coverage & 3) == 1 && end >= start + 14) {
            // A subtable of 32 bytes has room for (32 - 14) / 6 = 3 pairs, so a stated count of 5
            // is cut to 3.
            const size_t fits = (end - (start + 14)) / 6;
            const size_t count = std::min<size_t>(BigU16(table + start + 6), fits);
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* p = table + start + 14 + 6 * i;
                pairs.push_back({BigU16(p), BigU16(p + 2), int16_t(BigU16(p + 4))});
            }
        }
        at = end;
    }
    return pairs;
}

// Takes the font from file bytes to a ready cache in fixed steps: read, open the face, set the
// size, select the character map, build the records, make the page. A failure logs, clears `valid`
// and stops, leaving what was stored so far in the object.
void CFontTQ::LoadFontFile()
{
    const char* name = fontName ? fontName : "";
    uint32_t bytes = 0;
    uint8_t* data = ReadFontFile(name, &bytes);
    if (!data) {
        g_DebugConsole.Output("FreeType :: unable to find font file %s\n", name);
        valid = 0;
        return;
    }
    // Kept in the object because a memory face reads from these bytes for as long as it is in use;
    // they must outlive the face.
    fontFile = data;
    fontFileSize = bytes;
    FT_Library library = Font_FreeTypeLibrary();
    FT_Face face = nullptr;
    FT_Error error = library ? FT_New_Memory_Face(library, fontFile, FT_Long(fontFileSize), 0, &face)
                             : FT_Error(FT_Err_Invalid_Library_Handle);
    if (error) {
        g_DebugConsole.Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error, name);
        valid = 0;
        return;
    }
    cache.face = face;
    // Width 0 means the same as the height. At 96 dots per inch a size of 12 gives 12 * 96 / 72 =
    // 16 pixels. The metrics read later depend on this call.
    if ((error = FT_Set_Char_Size(face, 0, CharHeight(size), 96, 96))) {
        g_DebugConsole.Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
        valid = 0;
        return;
    }
    if ((error = FT_Select_Charmap(face, FT_ENCODING_UNICODE))) {
        g_DebugConsole.Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", error,
                              error);
        valid = 0;
        return;
    }
    // The records come first: the cache page is sized from the number of codes walked here, and
    // its slot array from the glyph count.
    BuildFileGlyphs();
    MakeGlyphCache();
}

// Walks the character map once to collect codes, then loads each glyph for its metrics. No bitmap
// is rendered here; that waits until the glyph cache is asked for it.
void CFontTQ::BuildFileGlyphs()
{
    FT_Face face = cache.face;
    const FT_Pos ascender = face->size->metrics.ascender;
    // The codes of the map below U+10000 with their glyphs.
    std::vector<std::pair<uint32_t, uint32_t>> codes;
    uint32_t largest = 0;
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
        // Codes come in ascending order, and those past Unicode's last are no characters: a map that claims every
        // 32-bit code would otherwise be walked code by code for billions of steps.
        if (code > kLastUnicode)
            break;
        // Codes from U+10000 on are counted too, although they get no record, so they still weigh
        // in the choice of the page's side.
        ++m_codesWalked;
        // A record holds its character in 16 bits, so a higher code would be cut down to a wrong
        // one.
        if (code >= kPlaneLimit)
            continue;
        codes.emplace_back(uint32_t(code), index);
        largest = std::max(largest, uint32_t(code));
    }
    last = int32_t(largest);

    std::vector<GlyphBuild> built;
    built.reserve(codes.size() + 1);
    const FT_UInt space = FT_Get_Char_Index(face, 32);
    FT_Load_Glyph(face, space, FT_LOAD_DEFAULT);
    // Placed at 0, 0 with no size, unlike the records below, whose -1 marks a glyph that is not in
    // the cache. It is made even when the map has no code 32.
    built.push_back({FontGlyph{32, 0, 0, 0, 0, int16_t(RoundUp(face->glyph->advance.x)), 0, 0, 0}, KernableId(space)});
    for (const auto& [code, glyphIndex] : codes) {
        FT_Load_Glyph(face, glyphIndex, FT_LOAD_DEFAULT);
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        // The height runs from the ascender line to the glyph's lowest row, not over the image
        // alone: with an ascender of 20 pixels, an image 10 high and a bearing of 8, it is 20 + 10
        // - 8 = 22.
        built.push_back({FontGlyph{uint16_t(code), -1, -1, int16_t(RoundUp(m.width)),
                                   int16_t(RoundUp(ascender + m.height - m.horiBearingY)),
                                   int16_t(RoundUp(m.horiAdvance)), int16_t(RoundUp(m.horiBearingX)), 0, 0},
                         KernableId(glyphIndex)});
    }
    // Stable, so the space record added first stays ahead of the one the map may give for code 32.
    std::stable_sort(built.begin(), built.end(),
                     [](const GlyphBuild& a, const GlyphBuild& b) { return a.glyph.character < b.glyph.character; });
    glyphCount = int32_t(built.size());
    m_records = static_cast<uint8_t*>(
        MemoryManager::Alloc(sizeof(FontGlyph) * built.size(), __FILE__, __LINE__, true));
    glyphs = static_cast<FontGlyph**>(
        MemoryManager::Alloc(sizeof(FontGlyph*) * built.size(), __FILE__, __LINE__, true));
    // The pointers lead into this one block, so it must neither move nor be freed while `glyphs`
    // is in use. m_glyphIds runs parallel to both, by the same index.
    auto* records = reinterpret_cast<FontGlyph*>(m_records);
    m_glyphIds.resize(built.size());
    for (size_t i = 0; i < built.size(); ++i) {
        records[i] = built[i].glyph;
        glyphs[i] = &records[i];
        m_glyphIds[i] = built[i].id;
    }
    lineHeight = RoundUp(face->size->metrics.height);
    BuildFileKerning(codes);
}

// Prepares two sorted lists: which codes show which glyph, and the pixel adjustment for each glyph
// pair. Keeping pairs by glyph and not by code avoids multiplying them when many codes share a
// glyph.
void CFontTQ::BuildFileKerning(const std::vector<std::pair<uint32_t, uint32_t>>& codes)
{
    // One flag for each 16-bit glyph index, so any index read from the table is within range
    // below.
    std::vector<bool> kerned(kLargestKernGlyph + 1);
    for (const auto& [code, glyphIndex] : codes) {
        const uint16_t id = KernableId(glyphIndex);
        if (code < first || id == 0)
            continue;
        kerned[id] = true;
        // The glyph is in the high half and the code in the low half: glyph 5 with code 65 is
        // 0x00050041. Sorting then puts all codes of a glyph side by side.
        m_kernedCodes.push_back(uint32_t(id) << 16 | code);
    }
    std::sort(m_kernedCodes.begin(), m_kernedCodes.end());
    // One pair per glyph pair, the table's first: the pairs never outnumber the table's 6-byte records, whatever
    // number of codes share a glyph.
    const FT_Fixed xScale = cache.face->size->metrics.x_scale;
    for (const KernTablePair& pair : KernPairs(cache.face)) {
        // Pairs with a glyph that none of the kept codes shows are dropped. The scale turns font
        // units into 1/64 pixels, and adding 32 before the shift rounds to the nearest pixel: -100
        // becomes -68 >> 6 = -2.
        if (kerned[pair.left] && kerned[pair.right])
            m_filePairs.push_back({uint32_t(pair.right) << 16 | pair.left,
                                   int16_t((FT_MulFix(pair.value, xScale) + 32) >> 6)});
    }
    auto sameGlyphs = [](const FileKerningPair& a, const FileKerningPair& b) { return a.glyphs == b.glyphs; };
    // Must be stable and come before the erase: unique keeps the first of equal neighbours, which
    // is then the table's first.
    std::stable_sort(m_filePairs.begin(), m_filePairs.end(),
                     [](const FileKerningPair& a, const FileKerningPair& b) { return a.glyphs < b.glyphs; });
    m_filePairs.erase(std::unique(m_filePairs.begin(), m_filePairs.end(), sameGlyphs), m_filePairs.end());
}

void CFontTQ::MakeGlyphCache()
{
    const FT_Size_Metrics& metrics = cache.face->size->metrics;
    // The extra 4 is the cache's default padding of 2 texels on both sides of a cell.
    const int32_t side = FontCache_PageSide(Font_GetTexturePageSize(), RoundUp(metrics.max_advance) + 4,
                                            RoundUp(metrics.height) + 4, m_codesWalked);
    cache.spread = sdfSpread;
    cache.page = GR_Texture_CreateEmpty(side, side, false, false, kFormatRGBA8);
    const TexturePage* row = GR_Texture_Get(cache.page, false, false, false, true);
    glyphSlots = static_cast<FontCacheSlot**>(
        MemoryManager::Alloc(sizeof(FontCacheSlot*) * size_t(glyphCount), __FILE__, __LINE__, true));
    texturePage = cache.page;
    // AddGlyph writes its texels into the CPU copy, so without one the font cannot work and is
    // marked invalid.
    if (!row || !row->texture || !row->texture->cpuCopy) {
        m_cacheTextureMissing = true;
        valid = 0;
        return;
    }
    GPUTexture* texture = row->texture;
    cache.texture = texture;
    cache.textureWidth = texture->width;
    cache.textureHeight = texture->height;
    // Below any real size, so the first glyph rendered is found too large for its cell and
    // AddGlyph builds the grid then.
    cache.cellWidth = cache.cellHeight = -1;
    auto* texels = reinterpret_cast<uint32_t*>(texture->cpuCopy);
    // Multiplied in 64 bits so that the texel count of a large page does not overflow.
    std::fill(texels, texels + int64_t(texture->width) * texture->height, kFreeTexel);
}
