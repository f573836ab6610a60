/*
 * Rasterises each font in use and reports what would make it unusable. Pack_MakeFonts takes the
 * fonts in slot order: file present, raster made, atlas within a texture page, then, if the font
 * asks for it, CheckCoverage. That check decodes the game's strings with Pack_CodePoints and looks
 * each code point up among the raster's glyphs. Problems go to the diagnostics and the loop moves
 * on, so one bad font doesn't hide the next.
 */
#include "Pack_Fonts.h"

#include "Pack_CodeTable.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace datafile::pack {

std::vector<uint32_t> Pack_CodePoints(const std::string& text)
{
    std::vector<uint32_t> points;
    for (size_t i = 0; i < text.size();) {
        const uint8_t lead = uint8_t(text[i]);
        const int32_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // A bad lead byte or a sequence cut off by the end costs one byte, so decoding resumes at
        // the very next one.
        if (length == 0 || i + size_t(length) > text.size()) {
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask strips the length bits from the lead byte; each later byte adds six bits. E2 82
        // AC gives 0x2, 0x82, then 0x20AC.
        uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (int32_t k = 1; k < length; ++k)
            point = point << 6 | (uint8_t(text[i + size_t(k)]) & 0x3F);
        points.push_back(point);
        i += size_t(length);
    }
    return points;
}

namespace {

std::string Hex(uint32_t point)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", point);
    return text;
}

void CheckCoverage(Diagnostics& d, const FontSource& font, const gen::FontRaster& raster)
{
    std::vector<uint32_t> have;
    for (const FontGlyphRecord& glyph : raster.glyphs)
        have.push_back(glyph.character);
    // binary_search below needs sorted order.
    std::sort(have.begin(), have.end());
    for (const GameString& string : Pack_GameStrings()) {
        for (uint32_t point : Pack_CodePoints(string.text)) {
            // Line breaks are not drawn.
            if (point == '\n' || std::binary_search(have.begin(), have.end(), point))
                continue;
            d.Error(font.where, "font " + font.name + " lacks " + Hex(point) + " of string " +
                                    std::to_string(string.number) + " \"" + string.text + "\" (" + string.function + ")");
            // One error per string: the first missing character is enough.
            break;
        }
    }
}

} // namespace

std::vector<gen::FontRaster> Pack_MakeFonts(Diagnostics& d, const Sources& s)
{
    // Sized up front so that rasters[i] belongs to fonts[i] even when a slot is skipped.
    std::vector<gen::FontRaster> rasters(s.fonts.size());
    for (size_t i = 0; i < s.fonts.size(); ++i) {
        const FontSource& font = s.fonts[i];
        if (font.empty)
            continue;
        // With an error code, a failed file query doesn't throw and counts as missing.
        std::error_code error;
        if (!std::filesystem::is_regular_file(font.file, error)) {
            d.Error(font.fileWhere, "font " + font.name + ": font file \"" + font.file + "\" is missing");
            continue;
        }
        gen::FontRasterSpec spec;
        spec.file = font.file;
        spec.pixelSize = font.size;
        spec.ranges = font.ranges;
        rasters[i] = gen::RasteriseFont(spec);
        if (!rasters[i].error.empty()) {
            d.Error(font.fileWhere, "font " + font.name + ": " + rasters[i].error);
            continue;
        }
        if (rasters[i].width > s.game.texturePage || rasters[i].height > s.game.texturePage)
            d.Error(font.where, "font " + font.name + ": its glyphs need " + std::to_string(rasters[i].width) + " x " +
                                    std::to_string(rasters[i].height) + " pixels, more than a texture page");
        if (font.coverStrings)
            CheckCoverage(d, font, rasters[i]);
    }
    return rasters;
}

} // namespace datafile::pack
