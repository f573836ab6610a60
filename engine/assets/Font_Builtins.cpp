/*
 * Implements the script functions for fonts: queries, creation, sprite fonts, texture positions,
 * distance fields, effects and text measuring. A handler reads its arguments, resolves the font
 * through the shared helpers near the top, and hands the work to the font table, the font object
 * or the text module. Missing fonts are reported by small helpers, one for each group of
 * functions, so that a group shares its wording. Two tables at the end tie script names to
 * handlers: one is returned to the caller, the other is passed to the graphics module.
 */
#include "assets/Font_Builtins.h"

#include "assets/CFontTQ.h"
#include "assets/Font_Main.h"
#include "assets/Font_SDF.h"
#include "assets/GR_Text.h"
#include "assets/Sprite_Table.h"
#include "assets/TexturePages.h"
#include "core/Console.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/UTF8.h"
#include "core/ZZObjectBase.h"
#include "render/Graphics_Builtins.h"
#include "script/Builtin_Args.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

// The type half of a font reference: it sits in the upper 32 bits of the value, above the table
// index.
constexpr int32_t kRefFont = 0x1000006;
constexpr int32_t kMinSpread = 2, kMaxSpread = 32;
constexpr uint32_t kAttributes = 7;

// Goes through the shared argument reader with the current table size as the limit. Callers still
// have to test the result, since a slot within the limit may be empty.
int32_t FontArg(RValue* args, int n)
{
    return Arg_GetRef(args, n, kRefFont, Font_Count(), nullptr, false, false);
}

// The font of argument n, null (after the reader's error) when the index is outside the table or the slot empty.
CFontTQ* FontOf(RValue* args, int n)
{
    return Font_Data(FontArg(args, n));
}

void SetRef(RValue& result, int32_t type, int32_t index)
{
    result.kind = VALUE_REF;
    result.flags = 0;
    // The casts to unsigned matter for an index of -1: sign extension would overwrite the type
    // half, whereas this gives 0x01000006FFFFFFFF.
    result.v64 = int64_t(uint64_t(uint32_t(type)) << 32 | uint32_t(index));
}

// The font a value names, without a word: a font reference or a number-like value; anything else names none.
int32_t SilentFontIndex(const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REF:
        // A reference to another kind of asset is refused even if its index would fit a font.
        return int32_t(value.v64 >> 32) == kRefFont ? value.v32 : -1;
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // NaN and values beyond 32 bits are turned away first because converting them to an
        // integer is undefined. Others are truncated, so 2.9 names font 2.
        return std::isnan(value.val) || std::fabs(value.val) > 2147483647.0 ? -1 : int32_t(value.val);
    case VALUE_INT32:
        return value.v32;
    case VALUE_INT64:
        return int32_t(value.v64);
    default:
        return -1;
    }
}

// A number argument of the measuring built-ins: limited to 32 bits and truncated.
int32_t Measure32(RValue* args, int n)
{
    // NaN becomes 0, 1e12 becomes 2147483647, and -1.9 becomes -1. The clamp has to come before
    // the cast, which is undefined for values out of range.
    const double value = ZZGR(args, n);
    return std::isnan(value) ? 0 : int32_t(std::clamp(value, -2147483648.0, 2147483647.0));
}

// The result and the returned pointer name the same object, so members added through the pointer
// show up in the result.
ZZObjectBase* NewStruct(RValue& result, int32_t hint)
{
    ZZObjectBase* object = ZZObjectBase_Alloc(hint);
    Struct_InitObject(object);
    RValue_InitObject(&result, object);
    return object;
}

// --- Queries

void F_FontExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Uses the silent reader because asking about something that is no font is a normal question
    // here, to be answered with 0 and not with an error.
    RValue_InitReal(&result, Font_Exists(SilentFontIndex(args[0])) ? 1 : 0);
}

void F_FontGetName(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitString(&result, Font_GetName(Arg_GetRef(args, 0, kRefFont, Font_Count(), nullptr, true, false)));
}

void F_FontGetFontName(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CFontTQ* font = FontOf(args, 0);
    // The name pointer can be null on an existing font, so both cases give an empty string.
    RValue_InitString(&result, font && font->fontName ? font->fontName : "");
}

void F_FontGetSize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CFontTQ* font = FontOf(args, 0);
    RValue_InitReal(&result, font ? double(font->size) : 0.0);
}

void F_FontGetBold(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CFontTQ* font = FontOf(args, 0);
    RValue_InitReal(&result, font && font->bold ? 1 : 0);
}

void F_FontGetItalic(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CFontTQ* font = FontOf(args, 0);
    RValue_InitReal(&result, font && font->italic ? 1 : 0);
}

void F_FontGetFirst(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CFontTQ* font = FontOf(args, 0);
    // -1 for a missing font, where the size query gives 0: character code 0 could be a real bound.
    RValue_InitReal(&result, font ? double(font->first) : -1.0);
}

void F_FontGetLast(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CFontTQ* font = FontOf(args, 0);
    RValue_InitReal(&result, font ? double(font->last) : -1.0);
}

void F_FontSetCacheSize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Answers 0 whatever it is given; the arguments are not read.
    RValue_InitReal(&result, 0);
}

// --- Making and deleting

void F_FontAddEnableAA(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Font_SetAddAntialias(ZZGB(args, 0));
}

void F_FontAddGetEnableAA(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, Font_GetAddAntialias() ? 1 : 0);
}

void F_FontAdd(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* name = ZZGS(args, 0);
    const float size = ZZGF(args, 1);
    // Each argument is read in a statement of its own, or in a declaration that runs left to
    // right. Reading them inside the call would leave the order open, and with it which bad
    // argument is reported first.
    const bool bold = ZZGB(args, 2), italic = ZZGB(args, 3);
    const int32_t first = ZZGI32(args, 4), last = ZZGI32(args, 5);
    SetRef(result, kRefFont, Font_AddFile(name, size, bold, italic, first, last));
}

// --- Sprite fonts

// The sprite argument: true when it names a sprite, else false after the message.
bool SpriteArg(RValue* args, int n, int32_t* sprite, const char* message)
{
    *sprite = ZZGI32(args, n);
    // The index is stored before the test, so the caller's variable is set even when false is
    // returned.
    if (Sprite_Exists(*sprite))
        return true;
    Runtime_Error("%s", message);
    return false;
}

void F_FontAddSprite(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Set before any check, so that each early return hands back a font reference that names no
    // font.
    SetRef(result, kRefFont, -1);
    int32_t sprite;
    if (!SpriteArg(args, 0, &sprite, "Trying to create font from non-existing sprite."))
        return;
    // The first values are read into locals so that the last one, read inside the call, comes
    // after them in script order.
    const int32_t first = ZZGI32(args, 1);
    const bool proportional = ZZGB(args, 2);
    SetRef(result, kRefFont, Font_AddSprite(sprite, first, proportional, ZZGI32(args, 3)));
}

void F_FontAddSpriteExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetRef(result, kRefFont, -1);
    int32_t sprite;
    if (!SpriteArg(args, 0, &sprite, "Trying to create font from non-existing sprite."))
        return;
    // The map takes the place of the first character code: the font's characters come from this
    // string and not from a run of codes.
    const char* map = ZZGS(args, 1);
    const bool proportional = ZZGB(args, 2);
    SetRef(result, kRefFont, Font_AddSpriteExt(sprite, map, proportional, ZZGI32(args, 3)));
}

// The font and sprite of the replace built-ins; false after their messages.
bool ReplaceArgs(RValue* args, int32_t* font, int32_t* sprite)
{
    *font = FontArg(args, 0);
    // The font is tested before the sprite, so with both missing only the font's message is given.
    if (!Font_Exists(*font)) {
        Runtime_Error("Trying to replace non-existing font.");
        return false;
    }
    return SpriteArg(args, 1, sprite, "Trying to replace font from non-existing sprite.");
}

void F_FontReplaceSprite(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The answer for a refused replacement; it is overwritten only when both arguments name
    // something that exists.
    RValue_InitReal(&result, 0);
    int32_t font, sprite;
    if (!ReplaceArgs(args, &font, &sprite))
        return;
    const int32_t first = ZZGI32(args, 2);
    const bool proportional = ZZGB(args, 3);
    RValue_InitReal(&result, Font_ReplaceSprite(font, sprite, first, proportional, ZZGI32(args, 4)) ? 1 : 0);
}

void F_FontReplaceSpriteExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, 0);
    int32_t font, sprite;
    if (!ReplaceArgs(args, &font, &sprite))
        return;
    // Argument positions are one higher than in font_add_sprite_ext, because the font to replace
    // comes first.
    const char* map = ZZGS(args, 2);
    const bool proportional = ZZGB(args, 3);
    RValue_InitReal(&result, Font_ReplaceSpriteExt(font, sprite, map, proportional, ZZGI32(args, 4)) ? 1 : 0);
}

void F_FontDelete(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, 0);
    const int32_t index = FontArg(args, 0);
    // Tested here because the reader checks against the table size only, and a deleted font can
    // leave an empty slot below it.
    if (!Font_Exists(index)) {
        Runtime_Error("Trying to delete non-existing font.");
        return;
    }
    RValue_InitReal(&result, Font_Delete(index) ? 1 : 0);
}

// --- Textures and glyphs

// The font of argument 0 for the texture built-ins: null after "trying to get texture from non-existing font".
CFontTQ* TextureFont(RValue* args)
{
    CFontTQ* font = FontOf(args, 0);
    if (!font)
        Runtime_Error("trying to get texture from non-existing font");
    return font;
}

void F_FontGetUVs(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CFontTQ* font = TextureFont(args);
    if (!font)
        return;
    const TexturePageEntry* e = font->pageEntry;
    // The entry names the page; the page's row supplies the size needed to turn texels into
    // fractions.
    const TexturePage* row = e ? GR_Texture_Get(e->page, false, false, false, true) : nullptr;
    // Without an entry or a loaded size the whole page is given, 0 to 1 on both axes. The test for
    // 0 also guards the divisions below.
    if (!row || row->textureWidth == 0 || row->textureHeight == 0) {
        Array_FromReals(&result, 4, 0.0, 0.0, 1.0, 1.0);
        return;
    }
    const double w = row->textureWidth, h = row->textureHeight;
    // The order is left, top, right, bottom. An entry at x 64 with a width of 128 on a page 512
    // wide runs from 0.125 to 0.375. The sizes are doubles, so nothing is lost to integer
    // division.
    Array_FromReals(&result, 4, e->x / w, e->y / h, (e->x + e->width) / w, (e->y + e->height) / h);
}

void F_FontCacheGlyph(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CFontTQ* font = TextureFont(args);
    if (!font)
        return;
    // The code is passed on as unsigned, so a negative argument becomes a very large code. When no
    // glyph comes back, the result is left as it was.
    const FontGlyph* glyph = font->GetGlyph(uint32_t(ZZGI32(args, 1)), true);
    if (!glyph)
        return;
    ZZObjectBase* place = NewStruct(result, 2);
    // Glyph positions count from the corner of the font's entry, so the entry's own position is
    // added: a glyph at 10 in an entry at 256 is at 266 on the page. A font without an entry owns
    // its page, and its positions are used as they are.
    const int32_t ex = font->pageEntry ? font->pageEntry->x : 0, ey = font->pageEntry ? font->pageEntry->y : 0;
    place->AddReal("x", double(glyph->x + ex), kAttributes);
    place->AddReal("y", double(glyph->y + ey), kAttributes);
}

void F_FontGetTexture(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CFontTQ* font = TextureFont(args);
    if (!font)
        return;
    result.kind = VALUE_PTR;
    result.flags = 0;
    // The pointer value carries one of three things: the address of the entry, -1 for a sprite
    // font, or the bare page number. Code that receives it must tell a small number from an
    // address before following it.
    result.ptr = font->pageEntry ? static_cast<void*>(font->pageEntry)
                                 : reinterpret_cast<void*>(intptr_t(font->spriteIndex >= 0 ? -1 : font->texturePage));
}

// The most kerning pairs font_get_info lists for one font, four full format-0 `kern` subtables: a font file whose
// codes share glyphs could otherwise make it list the square of its codes.
constexpr size_t kMostKerningListed = size_t(4) << 16;

// The member of one glyph in font_get_info's "glyphs"; its kerning pairs are taken from what `budget` leaves, and
// `cut` is set when they did not all fit.
void AddGlyphInfo(ZZObjectBase* glyphs, const CFontTQ* font, const FontGlyph* glyph, int32_t index, size_t* budget,
                  bool* cut)
{
    char key[16];
    // The member is named by the character itself, so code 65 gives "A". Code 0, or one that
    // encodes to nothing, gives "NP" and the record's index, as in "NP3", which keeps such names
    // distinct. The longest form needs 14 bytes with its end, within the 16.
    const int32_t length = glyph->character ? UTF8_EncodeChar(key, glyph->character) : 0;
    key[length] = 0;
    if (length == 0)
        std::snprintf(key, sizeof key, "NP%d", index);
    RValue value;
    ZZObjectBase* info = NewStruct(value, 10);
    // A sprite font's member has this single value, taken from the record's w; the positions and
    // sizes below are given for other fonts only.
    if (font->spriteIndex >= 0) {
        info->AddReal("char", glyph->w, kAttributes);
    } else {
        const int32_t ex = font->pageEntry ? font->pageEntry->x : 0, ey = font->pageEntry ? font->pageEntry->y : 0;
        info->AddReal("char", glyph->character, kAttributes);
        info->AddReal("x", double(glyph->x + ex), kAttributes);
        info->AddReal("y", double(glyph->y + ey), kAttributes);
        info->AddReal("w", glyph->w, kAttributes);
        info->AddReal("h", glyph->h, kAttributes);
        info->AddReal("shift", glyph->shift, kAttributes);
        info->AddReal("offset", glyph->offset, kAttributes);
        info->AddReal("yoffset", glyph->yoffset, kAttributes);
        std::vector<FontKerning> pairs;
        *cut |= !font->ListKerning(glyph, *budget, &pairs);
        *budget -= pairs.size();
        // The pairs are laid flat, previous character then amount, so 3 pairs make an array of 6.
        // A glyph without pairs gets no "kerning" member, which scripts have to allow for.
        if (!pairs.empty()) {
            RValue kerning;
            Array_FromReals(&kerning, 0);
            // Set to the full length before the loop, since the items are then written straight by
            // index.
            Array_SetLength(kerning.arr, 2 * int32_t(pairs.size()));
            for (size_t i = 0; i < pairs.size(); ++i) {
                RValue_InitReal(&kerning.arr->items[2 * i], pairs[i].previous);
                RValue_InitReal(&kerning.arr->items[2 * i + 1], pairs[i].amount);
            }
            info->AddValue("kerning", &kerning, kAttributes);
            RValue_Free(&kerning);
        }
    }
    glyphs->AddValue(key, &value, kAttributes);
    RValue_Free(&value);
}

void F_FontGetInfo(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CFontTQ* font = FontOf(args, 0);
    if (!font)
        return;
    ZZObjectBase* info = NewStruct(result, 16);
    info->AddInt("ascenderOffset", font->ascenderOffset, kAttributes);
    info->AddInt("ascender", font->ascender, kAttributes);
    info->AddReal("size", font->size, kAttributes);
    // Packed as SetRef does it, with the type above the index. A font without a sprite keeps -1 in
    // the lower half.
    info->AddRef("spriteIndex", int64_t(uint64_t(uint32_t(kRefSprite)) << 32 | uint32_t(font->spriteIndex)),
                 kAttributes);
    info->AddReal("texture", font->TexturePageId(), kAttributes);
    info->AddString("name", font->fontName, kAttributes);
    info->AddBool("bold", font->bold, kAttributes);
    info->AddBool("italic", font->italic, kAttributes);
    info->AddBool("freetype", font->HasGlyphCache(), kAttributes);
    info->AddReal("sdfSpread", font->sdfSpread, kAttributes);
    info->AddBool("sdfEnabled", font->sdfEnabled, kAttributes);
    info->AddBool("effectsEnabled", font->effects.effectsEnabled, kAttributes);
    RValue effects;
    font->GetEffectParams(effects);
    info->AddValue("effectParams", &effects, kAttributes);
    RValue_Free(&effects);
    RValue glyphs;
    ZZObjectBase* table = NewStruct(glyphs, font->glyphCount);
    // One budget of 4 * 65536 = 262144 pairs serves the whole font. Glyphs are visited in record
    // order, so the earlier ones use it up first and later ones may list fewer pairs or none.
    size_t budget = kMostKerningListed;
    bool cut = false;
    for (int32_t i = 0; i < font->glyphCount; ++i)
        AddGlyphInfo(table, font, font->glyphs[i], i, &budget, &cut);
    info->AddValue("glyphs", &glyphs, kAttributes);
    RValue_Free(&glyphs);
    // Reported once after the loop, however many glyphs were cut short.
    if (cut)
        g_DebugConsole.Output("font_get_info :: only the first %zu kerning pairs of font %s are listed\n",
                              kMostKerningListed, font->fontName ? font->fontName : "");
}

// --- SDF and effects

// The font for the SDF built-ins: null after "<name>() - font not found".
CFontTQ* SDFFont(RValue* args, const char* name)
{
    CFontTQ* font = FontOf(args, 0);
    // The caller's script name goes into the message, so one helper serves all the functions of
    // this group.
    if (!font)
        Runtime_Error("%s() - font not found", name);
    return font;
}

void F_FontEnableSDF(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CFontTQ* font = SDFFont(args, "font_enable_sdf");
    if (!font)
        return;
    // The mode decides how glyphs are rendered into the cache, so a font that was not made with
    // one has nothing to switch.
    if (!font->HasGlyphCache()) {
        Runtime_Error("font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled for freetype "
                      "fonts added using font_add()");
        return;
    }
    font->SetSDF(ZZGB(args, 1));
}

void F_FontGetSDFEnabled(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CFontTQ* font = SDFFont(args, "font_get_sdf_enabled");
    // With no font the error is raised and the result stays untouched.
    if (font)
        RValue_InitReal(&result, font->sdfEnabled ? 1 : 0);
}

void F_FontSDFSpread(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CFontTQ* font = SDFFont(args, "font_sdf_spread");
    if (!font)
        return;
    if (!font->HasGlyphCache()) {
        Runtime_Error("font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using "
                      "font_add()");
        return;
    }
    const int32_t spread = ZZGI32(args, 1);
    // Both ends are allowed: 2 and 32 pass, while 1 and 33 are only logged. The font keeps its
    // former spread, and the script goes on without an error.
    if (spread < kMinSpread || spread > kMaxSpread) {
        g_DebugConsole.Output("font_sdf_spread() - specified spread value %d out of range (must be between %d and "
                              "%d)\n",
                              spread, kMinSpread, kMaxSpread);
        return;
    }
    font->SetSDFSpread(spread);
}

void F_FontGetSDFSpread(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CFontTQ* font = SDFFont(args, "font_get_sdf_spread");
    if (font)
        RValue_InitReal(&result, font->sdfSpread);
}

void F_FontEnableEffects(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Reads a plain integer where the rest of the group uses the font reference reader.
    CFontTQ* font = Font_Data(ZZGI32(args, 0));
    if (!font) {
        Runtime_Error("font_enable_effects() - font not found");
        return;
    }
    // Set before the struct is looked at, so the switch takes effect with or without parameters.
    font->effects.effectsEnabled = ZZGB(args, 1);
    // The third argument is optional, so argc has to be tested before args[2] is touched. Anything
    // other than a plain struct is passed over without a message, and the current parameters stay.
    if (argc >= 3 && args[2].Kind() == VALUE_OBJECT && args[2].obj && args[2].obj->m_kind == OBJECT_KIND_STRUCT)
        Font_ApplyEffectStruct(&font->effects, args[2].obj);
}

// --- Measuring

void F_StringWidth(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The two -1 values stand where string_width_ext passes the script's line separation and
    // wrapping width.
    RValue_InitReal(&result, GR_Text_Width(ZZGS(args, 0), -1, -1, 0.0f));
}

void F_StringHeight(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, GR_Text_Height(ZZGS(args, 0), -1, -1));
}

void F_StringWidthExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = ZZGS(args, 0);
    // Separation comes before width, the order in which the text functions expect them too.
    const int32_t separation = Measure32(args, 1), width = Measure32(args, 2);
    RValue_InitReal(&result, GR_Text_Width(text, separation, width, 0.0f));
}

void F_StringHeightExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = ZZGS(args, 0);
    const int32_t separation = Measure32(args, 1), width = Measure32(args, 2);
    RValue_InitReal(&result, GR_Text_Height(text, separation, width));
}

// Each row is a script name, its handler and an argument number. A handler indexes args without
// testing the count, so a row's number must cover every argument its handler reads
// unconditionally.
const BuiltinFunction kResourceRows[] = {
    {"font_set_cache_size", F_FontSetCacheSize, 2},
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontName, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add_enable_aa", F_FontAddEnableAA, 1},
    {"font_add_get_enable_aa", F_FontAddGetEnableAA, 0},
    {"font_add", F_FontAdd, 6},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
};

// Kept apart from the rows above because these are handed to the graphics module.
// font_enable_effects is listed with 2, although its handler also looks at a third argument when
// argc shows one.
const BuiltinFunction kGraphicsRows[] = {
    {"font_get_uvs", F_FontGetUVs, 2},
    {"font_get_info", F_FontGetInfo, 1},
    {"font_cache_glyph", F_FontCacheGlyph, 2},
    {"font_get_texture", F_FontGetTexture, 1},
    {"font_enable_sdf", F_FontEnableSDF, 2},
    {"font_get_sdf_enabled", F_FontGetSDFEnabled, 1},
    {"font_sdf_spread", F_FontSDFSpread, 2},
    {"font_get_sdf_spread", F_FontGetSDFSpread, 1},
    {"font_enable_effects", F_FontEnableEffects, 2},
    {"string_width", F_StringWidth, 1},
    {"string_height", F_StringHeight, 1},
    {"string_width_ext", F_StringWidthExt, 3},
    {"string_height_ext", F_StringHeightExt, 3},
};

} // namespace

// The table has static storage, so the returned pointer stays good for the whole run and must not
// be freed.
const BuiltinFunction* Font_ResourceRows(size_t* count)
{
    *count = std::size(kResourceRows);
    return kResourceRows;
}

void Font_ProvideGraphicsHandlers()
{
    // The count is taken from the array itself, so a row added above is passed along without a
    // change here.
    Graphics_ProvideHandlers(kGraphicsRows, std::size(kGraphicsRows));
}
