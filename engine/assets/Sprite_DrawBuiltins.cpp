// The draw_sprite family and draw_self: each reads its sprite (a checked sprite reference), its image (a negative
// image drawn from an instance is the instance's own image_index) and its numbers, and hands them to the sprite's
// drawing. The tiled forms draw nothing at all between rooms; the forms without colour and alpha draw white in the
// draw alpha.
#include "assets/Sprite_Builtins.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Instances.h"
#include "assets/Sprite_Table.h"
#include "core/Runtime_Error.h"
#include "render/GR_CullRect.h"
#include "render/GR_DrawState.h"
#include "script/Builtin_Args.h"

#include <iterator>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// The refusals of a draw built-in by kind; null where it draws that kind.
struct DrawRefusal {
    // A null refusal lets its kind through. The plain and ext forms pass an empty DrawRefusal, so
    // vector and skeleton sprites both reach the sprite's own drawing there.
    const char* vector;
    const char* skeleton;
};

// Argument 1; negative from an instance: the instance's image_index.
float ImageOf(ZZObjectBase* self, RValue* args)
{
    // With an image of -1 and an image_index of 2.5 this returns 2.5. When self yields no
    // image_index, the negative number goes on to the sprite's drawing unchanged.
    float image = ZZGF(args, 1);
    float own = 0;
    if (image < 0 && SpriteInstance_ImageIndex(self, &own))
        image = own;
    return image;
}

// The sprite to draw, or null after the built-in's error: its message for a sprite without a record, its
// refusals by kind.
const CSprite* SpriteToDraw(RValue* args, const char* missing, const DrawRefusal& refusal)
{
    const int32_t index = Sprite_ArgIndex(args, 0);
    const CSprite* sprite = Sprite_Data(index);
    if (!sprite) {
        // A null message makes a missing sprite draw nothing without an error, as in the part and
        // general forms. The index is passed for a message with a %d, such as kUnable; a message
        // without one ignores it.
        if (missing)
            Runtime_Error(missing, index);
        return nullptr;
    }
    // The kind tests must follow the null test because they read the sprite. The refusal goes
    // through "%s", so its text is not itself read as a format string.
    if (sprite->IsVector() && refusal.vector) {
        Runtime_Error("%s", refusal.vector);
        return nullptr;
    }
    if (sprite->kind == SPRITE_SKELETON && refusal.skeleton) {
        Runtime_Error("%s", refusal.skeleton);
        return nullptr;
    }
    return sprite;
}

constexpr const char* kUnable = "Unable to render sprite %d\n";

void F_DrawSprite(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    const float image = ImageOf(self, args);
    if (const CSprite* sprite = SpriteToDraw(args, kUnable, {}))
        sprite->DrawPlain(image, ZZGF(args, 2), ZZGF(args, 3));
}

void F_DrawSpriteExt(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    const float image = ImageOf(self, args);
    // Arguments 2 to 8 are the position, the two scales, the angle, the colour and the alpha, the
    // same order in which draw_self hands over its instance values. The sprite index is read a
    // second time because the drawer lookup needs it beside self.
    if (const CSprite* sprite = SpriteToDraw(args, kUnable, {}))
        sprite->Draw(image, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6),
                     uint32_t(ZZGI32(args, 7)), ZZGF(args, 8), SpriteInstance_Drawer(self, Sprite_ArgIndex(args, 0)));
}

void F_DrawSpriteGeneral(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    const float image = ImageOf(self, args);
    // The null message means that an unknown sprite is skipped silently here, while a vector or
    // skeleton sprite raises its refusal.
    const CSprite* sprite = SpriteToDraw(args, nullptr,
                                         {"draw_sprite_general: not supported for vector sprites",
                                          "draw_sprite_general: not supported for skeleton based sprites"});
    if (!sprite)
        return;
    // The colours are read as signed 32-bit numbers and cast, which keeps their bits: -1 becomes
    // 0xFFFFFFFF. Argument 15, after the four colours, is read last.
    const uint32_t colours[4] = {uint32_t(ZZGI32(args, 11)), uint32_t(ZZGI32(args, 12)), uint32_t(ZZGI32(args, 13)),
                                 uint32_t(ZZGI32(args, 14))};
    sprite->DrawGeneral(image, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6),
                        ZZGF(args, 7), ZZGF(args, 8), ZZGF(args, 9), ZZGF(args, 10), colours, ZZGF(args, 15));
}

void F_DrawSpritePart(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    const float image = ImageOf(self, args);
    const CSprite* sprite = SpriteToDraw(args, nullptr,
                                         {"draw_sprite_part: not supported for vector sprites",
                                          "draw_sprite_part: not supported for skeleton based sprites"});
    // The same DrawPart serves the ext form; here the two scales are fixed at 1, and arguments 2
    // to 7 keep their meaning in both.
    if (sprite)
        sprite->DrawPart(image, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6),
                         ZZGF(args, 7), 1, 1, kWhite, GR_Draw_GetAlpha());
}

void F_DrawSpritePartExt(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    const float image = ImageOf(self, args);
    const CSprite* sprite = SpriteToDraw(args, nullptr,
                                         {"draw_sprite_part_ext: not supported for vector sprites",
                                          "draw_sprite_part_ext: not supported for skeleton based sprites"});
    if (sprite)
        sprite->DrawPart(image, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6),
                         ZZGF(args, 7), ZZGF(args, 8), ZZGF(args, 9), uint32_t(ZZGI32(args, 10)), ZZGF(args, 11));
}

void F_DrawSpritePos(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    const float image = ImageOf(self, args);
    const CSprite* sprite = SpriteToDraw(args, "Trying to draw non-existing sprite.",
                                         {"draw_sprite_pos: not supported for vector sprites",
                                          "draw_sprite_pos: not supported for skeleton based sprites"});
    if (!sprite)
        return;
    // Four x, y pairs are taken from arguments 2 to 9 in the order the script gave them; argument
    // 10 follows as the alpha.
    float corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = ZZGF(args, 2 + i);
    sprite->DrawPos(image, corners, kWhite, ZZGF(args, 10));
}

void F_DrawSpriteStretched(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    const float image = ImageOf(self, args);
    // The vector refusal is null, so a vector sprite goes on to DrawStretched and a skeleton
    // sprite is refused.
    const CSprite* sprite =
        SpriteToDraw(args, kUnable, {nullptr, "draw_sprite_stretched: not supported for skeleton based sprites"});
    if (sprite)
        sprite->DrawStretched(image, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), kWhite,
                              GR_Draw_GetAlpha());
}

void F_DrawSpriteStretchedExt(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    const float image = ImageOf(self, args);
    const CSprite* sprite =
        SpriteToDraw(args, kUnable, {nullptr, "draw_sprite_stretched_ext: not supported for skeleton based sprites"});
    if (sprite)
        sprite->DrawStretched(image, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5),
                              uint32_t(ZZGI32(args, 6)), ZZGF(args, 7));
}

// Tiled over the whole room; nothing at all between rooms.
void DrawTiled(ZZObjectBase* self, RValue* args, const char* skeletonRefusal, float xScale, float yScale,
               uint32_t colour, float alpha)
{
    // The room is asked first, so between rooms neither a missing sprite nor a refused kind raises
    // an error. The size becomes the extent of the area to fill.
    int32_t roomWidth = 0, roomHeight = 0;
    if (!GR_CurrentRoomSize(&roomWidth, &roomHeight))
        return;
    const float image = ImageOf(self, args);
    if (const CSprite* sprite = SpriteToDraw(args, kUnable, {nullptr, skeletonRefusal}))
        sprite->DrawTiled(image, ZZGF(args, 2), ZZGF(args, 3), xScale, yScale, true, true, 0, 0, float(roomWidth),
                          float(roomHeight), colour, alpha);
}

void F_DrawSpriteTiled(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    DrawTiled(self, args, "draw_sprite_tiled: not supported for skeleton based sprites", 1, 1, kWhite,
              GR_Draw_GetAlpha());
}

void F_DrawSpriteTiledExt(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    // Arguments 4 to 7 are converted in this call, before DrawTiled asks for the room, so their
    // conversion happens even when nothing is drawn.
    DrawTiled(self, args, "draw_sprite_tiled_ext: not supported for skeleton based sprites", ZZGF(args, 4),
              ZZGF(args, 5), uint32_t(ZZGI32(args, 6)), ZZGF(args, 7));
}

void F_DrawSelf(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue*)
{
    // The index starts at -1 and the values at zero; SpriteInstance_DrawValues has to fill both
    // before they are used, and its failure ends the built-in with the error below.
    int32_t index = -1;
    CSprite::InstanceDraw values{};
    if (!SpriteInstance_DrawValues(self, &index, &values)) {
        Runtime_Error("draw_self() can only be called from an instance\n");
        return;
    }
    // An instance whose sprite has no record draws nothing and raises no error, unlike
    // draw_sprite, which reports the index it was given.
    if (const CSprite* sprite = Sprite_Data(index))
        sprite->Draw(values.image, values.x, values.y, values.xScale, values.yScale, values.angle, values.colour,
                     values.alpha, values.owner);
}

// Each number is the argument count, one more than the highest index the function reads:
// draw_sprite_general reads up to args[15] and has 16. A function that starts to read a further
// argument needs its count raised with it.
const BuiltinFunction kRows[] = {
    {"draw_self", F_DrawSelf, 0},
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
};

} // namespace

// The table is static, so the returned pointer stays valid and the caller must not free it. The
// count is taken from the array itself and follows any row added.
const BuiltinFunction* Sprite_DrawRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
