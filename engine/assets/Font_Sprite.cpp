// Sprite fonts: a font whose glyphs are the frames of a sprite, one character each. A glyph keeps its frame index
// in `w` and the sprite's height in `h`; its advance is the frame's width (proportional) or the sprite's, plus the
// separation.
#include "assets/CFontTQ.h"

#include "assets/CSprite.h"
#include "assets/Font_Main.h"
#include "assets/Sprite_Table.h"
#include "core/MemoryManager.h"
#include "core/UTF8.h"

#include <algorithm>
#include <cstring>

namespace {

// Left out of the widest-advance search and added to the font when the map has no space of its
// own.
constexpr uint16_t kSpace = 32;
// Start of the running maximum, kept far below zero so that negative advances still count: width
// 16 with separation -20 gives -4, which a start of 0 would hide.
constexpr int16_t kNoWidest = -999;

// The horizontal extent of a frame: its entry's cropped image, else the frame's bounds.
void FrameExtent(const CSprite* sprite, int32_t frame, float* left, float* right)
{
    if (const TexturePageEntry* entry = sprite->FrameEntry(frame)) {
        *left = float(entry->xOffset);
        *right = float(entry->xOffset + entry->cropWidth);
        return;
    }
    SpriteRect bounds;
    sprite->GetFrameBounds(frame, &bounds);
    *left = bounds.left;
    *right = bounds.right;
}

// Gives an empty map when count is zero or negative.
std::vector<uint32_t> Consecutive(int32_t first, int32_t count)
{
    std::vector<uint32_t> map;
    for (int32_t i = 0; i < count; ++i)
        map.push_back(uint32_t(first + i));
    return map;
}

// Null text gives an empty map. The length is taken first, so the loop reads exactly as many
// characters as the text holds; only the local copy of the pointer moves.
std::vector<uint32_t> Decoded(const char* text)
{
    std::vector<uint32_t> map(size_t(text ? UTF8_Length(text) : 0));
    for (uint32_t& c : map)
        c = UTF8_ReadChar(&text);
    return map;
}

// A sprite that isn't found counts as 0 frames; the constructor looks the same sprite up again and
// marks the font invalid.
int32_t FrameCount(int32_t sprite)
{
    const CSprite* data = Sprite_Data(sprite);
    return data ? data->numFrames : 0;
}

} // namespace

CFontTQ::CFontTQ(int32_t sprite, const std::vector<uint32_t>& map, bool proportional, int32_t separation)
{
    // Must come before the early return below, so that an invalid font still has its default
    // fields.
    Defaults();
    const CSprite* source = Sprite_Data(sprite);
    if (!source || !source->frames || source->framesLength < 1 || !source->frames[0]) {
        valid = 0;
        return;
    }
    const size_t length = std::strlen(source->name ? source->name : "");
    fontName = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    std::memcpy(fontName, source->name ? source->name : "", length + 1);
    spriteIndex = sprite;
    std::vector<uint16_t> characters;
    // The shorter of map and frames decides: three characters on a two-frame sprite keep the first
    // two. Clamping at 0 stops a negative frame count from turning into a huge size_t.
    for (size_t j = 0; j < map.size() && j < size_t(std::max(source->numFrames, 0)); ++j)
        characters.push_back(uint16_t(map[j]));
    const bool appendSpace = std::find(characters.begin(), characters.end(), kSpace) == characters.end();
    if (appendSpace)
        characters.push_back(kSpace);
    glyphCount = int32_t(characters.size());
    m_records = static_cast<uint8_t*>(
        MemoryManager::Alloc(sizeof(FontGlyph) * characters.size(), __FILE__, __LINE__, true));
    glyphs = static_cast<FontGlyph**>(
        MemoryManager::Alloc(sizeof(FontGlyph*) * characters.size(), __FILE__, __LINE__, true));
    int16_t widest = kNoWidest;
    for (int32_t j = 0; j < glyphCount; ++j) {
        // The full sprite width is the extent for fixed-width fonts and for a glyph past the last
        // frame.
        float left = 0, right = float(source->width);
        if (j < source->numFrames && proportional)
            FrameExtent(source, j, &left, &right);
        // With an entry at xOffset 3, cropWidth 10 and separation 2, the extent is 3 to 13, the
        // advance 13 - 3 + 2 = 12, and the stored offset -3 cancels the empty left margin.
        auto* glyph = reinterpret_cast<FontGlyph*>(m_records) + j;
        *glyph = FontGlyph{characters[size_t(j)], 0, 0, int16_t(j), int16_t(source->height),
                           int16_t(right - left + float(separation)), int16_t(-left), 0, 0};
        glyphs[j] = glyph;
        if (glyph->character != kSpace)
            widest = std::max(widest, glyph->shift);
    }
    // Has to run before the sort, while the added space is still in the last slot. The widest
    // advance already includes the separation.
    if (appendSpace)
        glyphs[glyphCount - 1]->shift = widest;
    lineHeight = source->height;
    // Only the pointers move. The records stay in frame order, and each keeps its frame index in
    // `w`.
    std::sort(glyphs, glyphs + glyphCount,
              [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
    // Slot 0 exists even for an empty map, because a space is added whenever none was mapped.
    first = glyphs[0]->character;
    last = int32_t(first) + glyphCount;
}

// With first 65 and a sprite of three frames, the map is 65, 66, 67.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    return Font_AddFont(new CFontTQ(sprite, Consecutive(first, FrameCount(sprite)), proportional, separation));
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation)
{
    return Font_AddFont(new CFontTQ(sprite, Decoded(map), proportional, separation));
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    return Font_ReplaceFont(index,
                            new CFontTQ(sprite, Consecutive(first, FrameCount(sprite)), proportional, separation));
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation)
{
    return Font_ReplaceFont(index, new CFontTQ(sprite, Decoded(map), proportional, separation));
}
