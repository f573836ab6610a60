// The build's maker of the runner's built-in default font: rasterises characters 32 to 127 of a monospaced font
// file with the rasteriser of the packer, glyph images starting at the line top, and writes a C++ source that
// defines g_BuiltinFontData (engine/assets/CFontTQ.h): the glyph rows and the atlas as a PNG.
//
//   font-embed <font file> <output .cpp>
#include "FontRaster.h"

#include <cstdio>
#include <string>

namespace {

constexpr int32_t kPixelSize = 15; // 11 points at 96 dots per inch
constexpr uint32_t kRangeWord = 32 | 1u << 16 | 3u << 24; // first 32, character set 1, anti-aliasing level 2

int Fail(const std::string& message)
{
    std::fprintf(stderr, "font-embed: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return Fail("usage: font-embed <font file> <output .cpp>");
    datafile::gen::FontRasterSpec spec;
    spec.file = argv[1];
    spec.pixelSize = kPixelSize;
    spec.ranges = {{32, 127}};
    spec.fromLineTop = true;
    const datafile::gen::FontRaster raster = datafile::gen::RasteriseFont(spec);
    if (!raster.error.empty())
        return Fail(raster.error);
    const std::vector<uint8_t> png = datafile::gen::EncodePng(raster.pixels, raster.width, raster.height);
    if (png.empty())
        return Fail("the atlas could not be encoded");
    FILE* out = std::fopen(argv[2], "w");
    if (!out)
        return Fail(std::string("cannot write ") + argv[2]);
    std::fprintf(out, "// Made by the build (font-embed) from %s: the built-in default font.\n", argv[1]);
    std::fprintf(out, "#include \"assets/CFontTQ.h\"\n\nnamespace {\n\nconst uint8_t kPng[] = {");
    for (size_t i = 0; i < png.size(); ++i)
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n    " : "", png[i]);
    std::fprintf(out, "\n};\n\nconst BuiltinFontGlyphRow kGlyphs[] = {\n");
    for (const datafile::FontGlyphRecord& g : raster.glyphs)
        std::fprintf(out, "    {%u, %d, %d, %d, %d, %d, %d, 0, nullptr},\n", g.character, g.x, g.y, g.w, g.h, g.shift,
                     g.offset);
    std::fprintf(out, "};\n\n} // namespace\n\n");
    std::fprintf(out,
                 "const BuiltinFontData g_BuiltinFontData = {\"Roboto Mono\", 11.0f, true, false, %uu, 127, 1.0f, "
                 "1.0f, int32_t(sizeof kGlyphs / sizeof kGlyphs[0]), kGlyphs, kPng, uint32_t(sizeof kPng)};\n",
                 kRangeWord);
    return std::fclose(out) == 0 ? 0 : Fail(std::string("cannot write ") + argv[2]);
}
