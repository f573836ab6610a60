// The font asset: the glyphs of a font sorted by character, their kerning, the image they are drawn from, and the
// signed-distance-field and effect settings. Text drawing (render's text layout, layer and UI text, sequences, the
// debug overlay) measures and draws through it, one line at a time.
//
// Three kinds, told apart by their fields:
//   bitmap font     the FONT chunk or the built-in default font; glyph images on the page of `pageEntry`
//   sprite font     font_add_sprite and its kin; one sprite frame per character (spriteIndex >= 0)
//   font-file font  font_add through FreeType; glyphs rendered on demand into the font's own glyph cache page
//                   (glyphSlots set), see FontGlyphCache.h
// A character without a glyph is drawn and measured with the glyph of U+25AF when the font has one, else as
// nothing. Characters above U+FFFF have no glyph.
//
// A line is a zero-terminated run of 32-bit characters. Glyph quads are drawn with a border of one texel on every
// side of the glyph's image; an SDF glyph's image carries the spread around the glyph, so its quad moves up and
// left by it. Drawing runs inside a frame, between Font_SDF_BeginDraw and Font_SDF_EndDraw for an SDF font
// (Font_SDF.h).
// Main thread only.
#pragma once

#include "assets/FontGlyphCache.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct RValue;
struct TexturePageEntry;

struct FontKerningPair {
    int16_t character; // the preceding character
    int16_t amount;    // extra advance put before the glyph
};

// One glyph: the same layout in the FONT chunk (used in place there) and in memory; kerningCount pairs follow the
// record, ascending by preceding character. A font-file font's records carry no pairs: its kerning is kept per
// glyph pair (CFontTQ::Kerning).
struct FontGlyph {
    uint16_t character;
    int16_t x, y;      // the image's top-left: on the page entry, or the glyph cache cell (-1, -1 while uncached)
    int16_t w, h;      // image size; a sprite font keeps the frame index in w and the sprite height in h
    int16_t shift;     // advance
    int16_t offset;    // from the pen to the image's left edge
    int16_t yoffset;   // from the line top to the image's top
    int16_t kerningCount;

    const FontKerningPair* Pairs() const { return reinterpret_cast<const FontKerningPair*>(this + 1); }
    // The amount of the pair whose preceding character equals `previous` (compared as signed 16-bit), else 0.
    int32_t KerningAfter(int32_t previous) const;
};
static_assert(sizeof(FontGlyph) == 18 && sizeof(FontKerningPair) == 4);

// A kerning pair as font_get_info lists it: the preceding character and the amount.
struct FontKerning {
    int32_t previous;
    int32_t amount;
};

// The SDF effect settings of a font (Font_SDF.h gives their meaning and rules). Colours are ColourWords whose
// alpha byte is not used.
struct FontEffectParams {
    uint8_t effectsEnabled = 0;
    float thickness = 0.0f;
    uint32_t coreColour = 0xFFFFFFFF;
    float coreAlpha = 1.0f;
    uint8_t glowEnable = 0;
    float glowStart = 0.0f;
    float glowEnd = 32.0f;
    uint32_t glowColour = 0xFFFFFFFF;
    float glowAlpha = 1.0f;
    uint8_t outlineEnable = 0;
    float outlineDistance = 1.0f;
    uint32_t outlineColour = 0xFFFFFFFF;
    float outlineAlpha = 1.0f;
    uint8_t dropShadowEnable = 0;
    float dropShadowSoftness = 0.0f;
    float dropShadowOffsetX = 0.0f;
    float dropShadowOffsetY = 0.0f;
    uint32_t dropShadowColour = 0xFF000000;
    float dropShadowAlpha = 1.0f;
};

// The built-in default font as the build rasterises it: glyph rows {character, x, y, w, h, shift, offset,
// kerning pair count, pairs} and the glyph image as a PNG.
struct BuiltinFontGlyphRow {
    uint16_t character;
    int16_t x, y, w, h, shift, offset;
    int16_t kerningCount;
    const FontKerningPair* pairs;
};
struct BuiltinFontData {
    const char* faceName;
    float size;
    bool bold, italic;
    uint32_t rangeWord; // as the FONT chunk's
    uint32_t last;
    float scaleX, scaleY;
    int32_t glyphCount;
    const BuiltinFontGlyphRow* glyphs;
    const uint8_t* png;
    uint32_t pngSize;
};
extern const BuiltinFontData g_BuiltinFontData;

class CFontTQ {
public:
    // Defaults only: a data-file font, which LoadFromChunk fills.
    CFontTQ();
    // A sprite font (Font_Sprite.cpp): glyph j is frame j of the sprite for character map[j] (cut to 16 bits), as
    // many as the sprite has frames; a space is appended when the map has none, as wide as the widest glyph.
    // Proportional glyphs advance by their frame's width, others by the sprite's, plus the separation. `valid` is
    // cleared when the sprite does not exist or has no first frame.
    CFontTQ(int32_t sprite, const std::vector<uint32_t>& map, bool proportional, int32_t separation);
    // The built-in default font: its PNG becomes a texture page, named by an entry the font owns.
    explicit CFontTQ(const BuiltinFontData& data);
    // A font-file font (LoadFontFile): first raised to 0, last lowered to 255, anti-aliased as font_add_enable_aa
    // says; `valid` cleared when the file cannot be found or loaded.
    CFontTQ(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
    virtual ~CFontTQ();
    CFontTQ(const CFontTQ&) = delete;
    CFontTQ& operator=(const CFontTQ&) = delete;

    // Fills the font from a FONT record the reader has checked (Font_Main.h), in the layout of the format version.
    bool LoadFromChunk(const uint8_t* record, uint8_t formatVersion);
    // Frees what the font owns and puts its fields back to the defaults.
    void Clear();
    // Loads fontName through FreeType and builds the glyph records and the cache (FontFile.cpp).
    void LoadFontFile();

    // The glyph of a character, else of U+25AF, else null. With `cache`, a font-file glyph enters the glyph cache
    // when it is not in it and its cell is stamped with the current frame.
    FontGlyph* GetGlyph(uint32_t character, bool cache);
    // Unscaled advances, no caching: 0 without a glyph; the kerned form adds the pair after `previous`.
    int32_t GetGlyphShift(uint32_t character);
    int32_t GetKernedShift(int32_t previous, uint32_t character);
    // The amount put before a glyph of this font when it follows the character `previous`, 0 without a pair. A
    // font-file font finds the pair of the two characters' glyphs when both characters lie from `first` on.
    int32_t Kerning(int32_t previous, const FontGlyph* glyph) const;
    // The pairs Kerning finds for the glyph, ascending by preceding character, at most `most` of them appended to
    // `out`; false when there were more.
    bool ListKerning(const FontGlyph* glyph, size_t most, std::vector<FontKerning>* out) const;
    // The width of a line: each advance (kerned) times scaleX added and truncated, spacing between characters.
    int32_t TextWidth(const uint32_t* text, float spacing);
    // The same over at most count characters, in floating point without truncation.
    float TextWidthSpaced(const uint32_t* text, int32_t count, float spacing);
    // lineHeight x scaleY, truncated.
    int32_t LineHeight() const;

    void ReleaseTexture();
    bool HasGlyphCache() const { return glyphSlots != nullptr; }
    bool IsSDF() const { return sdfEnabled != 0; }
    // The page glyphs are drawn from: the page entry's page, else texturePage (-1 none).
    int32_t TexturePageId() const;

    // SDF switches of font-file fonts (others: nothing); a change that affects rendered glyphs empties the cache.
    void SetSDF(bool enable);
    void SetSDFSpread(int32_t spread);
    // A new struct of the 18 effect settings (Font_SDF.h).
    void GetEffectParams(RValue& result) const;
    // A font-file font whose glyph cache page could not be had (the font is not valid).
    bool CacheTextureMissing() const { return m_cacheTextureMissing; }

    // One line each (Font_Draw.cpp). Colours are ColourWords of the low 24 bits; c1..c4 are the top-left,
    // top-right, bottom-right and bottom-left of the gradient.
    void Draw(float x, float y, const uint32_t* line, uint32_t colour, float alpha);
    void DrawColour(float x, float y, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                    float alpha);
    // Layer text: character spacing after every character, space spacing after every space; with ascenderAlign
    // the line's top follows the font's ascender. The effect passes around it are the caller's.
    void DrawWithEffects(float x, float y, const uint32_t* line, uint32_t colour, float alpha, float charSpacing,
                         float spaceSpacing, bool ascenderAlign);
    // Scales sx, sy in place of the font's own; the angle in degrees.
    void DrawTransformed(float x, float y, const uint32_t* line, float sx, float sy, float angle, uint32_t colour,
                         float alpha);
    void DrawTransformedColour(float x, float y, const uint32_t* line, float sx, float sy, float angle, uint32_t c1,
                               uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

    char* fontName = nullptr;                   // face name (the file name of a font-file font); owned
    TexturePageEntry* pageEntry = nullptr;      // bitmap fonts
    FontGlyph** glyphs = nullptr;               // glyphCount, ascending by character
    uint8_t* fontFile = nullptr;                // the bytes FreeType reads; owned
    FontGlyphCache cache;
    FontCacheSlot** glyphSlots = nullptr;       // font-file fonts: per glyph its cell or null
    uint32_t fontFileSize = 0;
    float size = 12.0f;
    int32_t ascenderOffset = 0;
    int32_t ascender = 0;
    int32_t sdfSpread;
    FontEffectParams effects;
    int32_t charset = 0;
    int32_t antialias = 0;
    uint32_t first = 32;
    int32_t last = 128;
    int32_t spriteIndex = -1;
    int32_t lineHeight = 0;
    int32_t texturePage = -1;
    int32_t glyphCount = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    uint8_t bold = 0, italic = 0;
    uint8_t valid = 1;
    uint8_t sdfEnabled = 0;

private:
    // The glyph's index in `glyphs`, -1 when there is none.
    int32_t FindGlyph(uint32_t character) const;
    void Defaults();
    void DrawSpriteTransformed(float x, float y, const uint32_t* line, float sx, float sy, float angle,
                               uint32_t colour, float alpha);
    // LoadFontFile's steps once the face is open.
    void BuildFileGlyphs();
    void BuildFileKerning(const std::vector<std::pair<uint32_t, uint32_t>>& codes);
    // The face's glyph of a character of a font-file font with kerning (from `first` on), else 0.
    uint16_t KernedGlyphOf(uint32_t character) const;
    void MakeGlyphCache();
    // What the font owns besides its fields: the records of built-in, sprite and font-file fonts, and the entry
    // of the built-in font.
    uint8_t* m_records = nullptr;
    TexturePageEntry* m_ownedEntry = nullptr;
    int64_t m_codesWalked = 0; // every Unicode code of a font file's character map
    // Font-file fonts: the face's glyph of each record (same index as `glyphs`); the kerning pairs, one per glyph
    // pair, as right glyph << 16 | left glyph ascending; the codes with kerning as glyph << 16 | code ascending.
    std::vector<uint16_t> m_glyphIds;
    struct FileKerningPair {
        uint32_t glyphs;
        int16_t amount;
    };
    std::vector<FileKerningPair> m_filePairs;
    static bool PairBefore(const FileKerningPair& pair, uint32_t glyphs) { return pair.glyphs < glyphs; }
    std::vector<uint32_t> m_kernedCodes;
    bool m_cacheTextureMissing = false;
};
