/*
 * Implements the script functions that query, change, create, combine, save and delete sprites,
 * and those that load or release the texture pages behind them. A handler turns its script
 * arguments into a table index, looks the CSprite up, turns away kinds it can't serve, and leaves
 * the real work to CSprite or the sprite table's functions. Nothing is kept here between calls;
 * the state lives in the sprite table, the texture pages and the instances. Setters that alter an
 * origin, box or mask must finish by invalidating the boxes of the instances using that sprite.
 * Scripts reach the handlers through two row tables at the end, one returned to the caller and one
 * passed to the graphics group together with the drawing rows.
 */
#include "assets/Sprite_Builtins.h"

#include "assets/CSprite.h"
#include "assets/Graphics_Bitmap32.h"
#include "assets/ImageWrite.h"
#include "assets/NineSlice.h"
#include "assets/Sprite_Dynamic.h"
#include "assets/Sprite_Hull.h"
#include "assets/Sprite_Instances.h"
#include "assets/Sprite_Skeleton.h"
#include "assets/Sprite_Table.h"
#include "assets/TBitmap.h"
#include "assets/TextureGroups.h"
#include "assets/TexturePages.h"
#include "core/Console.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_Surface.h"
#include "render/Graphics_Builtins.h"
#include "script/Builtin_Args.h"

#include <cmath>
#include <iterator>
#include <memory>

namespace {

// Given to the members that sprite_get_info adds, both on the outer struct and on the struct of a
// frame, so that they all behave alike.
constexpr uint32_t kAttributes = 7;

// Null when the index names no sprite, so callers test the pointer before using it. This form lets
// Sprite_ArgIndex raise its range error; Unchecked asks it not to.
CSprite* Checked(RValue* args, int n = 0)
{
    return Sprite_Data(Sprite_ArgIndex(args, n));
}

// For handlers that treat a missing sprite as an ordinary case or raise an error with their own
// wording.
CSprite* Unchecked(RValue* args, int n = 0)
{
    return Sprite_Data(Sprite_ArgIndex(args, n, false));
}

void Number(RValue& result, double value)
{
    RValue_InitReal(&result, value);
}

// The refusals of built-ins that take only bitmap sprites, by kind.
struct KindRefusal {
    // A null message lets that kind through, because Refused tests the text as well as the kind.
    const char* vector;
    const char* skeleton;
};

// True means the script error has been raised already, so the caller has only to return.
bool Refused(const CSprite* sprite, const KindRefusal& refusal)
{
    if (sprite->IsVector() && refusal.vector) {
        Runtime_Error("%s", refusal.vector);
        return true;
    }
    if (sprite->kind == SPRITE_SKELETON && refusal.skeleton) {
        Runtime_Error("%s", refusal.skeleton);
        return true;
    }
    return false;
}

// A 32-bit TBitmap of a surface's rectangle; null without pixels.
std::unique_ptr<TBitmap> SurfaceBitmap(RValue* args, int n)
{
    // Reads five arguments in a row from n: the surface, then x, y, width and height. Callers pass
    // 0 or 1 for n, depending on whether a sprite argument comes first.
    const int32_t surface = Arg_GetRefChecked(args, n, kRefSurface, nullptr, false, false);
    const int32_t x = ZZGI32(args, n + 1), y = ZZGI32(args, n + 2), w = ZZGI32(args, n + 3), h = ZZGI32(args, n + 4);
    uint8_t* pixels = GR_Surface_Screenshot_Part(surface, x, y, w, h);
    if (!pixels)
        return nullptr;
    // The screenshot buffer belongs to this function and is freed as soon as the loader has been
    // made from it. A loader that could not be made gives null too, so callers have one failure to
    // test.
    std::unique_ptr<BitmapLoader> loader(BitmapLoader::Create(pixels, w, h));
    MemoryManager::Free(pixels);
    return std::unique_ptr<TBitmap>(loader ? loader->GetFrame(0) : nullptr);
}

// --- getters

void F_SpriteExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Asks for the index without the range error, since a missing sprite is a normal answer here
    // and gives 0.
    Number(result, Sprite_Exists(Sprite_ArgIndex(args, 0, false, true)) ? 1 : 0);
}

void F_SpriteGetName(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_SetString(&result, Sprite_GetName(Sprite_ArgIndex(args, 0, false)));
}

// A number read from the sprite; -1 when missing. Quiet getters skip the range error.
template <typename T, T CSprite::*Field, bool Quiet>
void F_Get(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Field and Quiet are fixed at compile time, so each row of the table gets its own small
    // function with the plain handler signature. A real value of -1, such as an xoffset of -1,
    // looks the same to the script as a missing sprite.
    const CSprite* sprite = Quiet ? Unchecked(args) : Checked(args);
    Number(result, sprite ? double(sprite->*Field) : -1.0);
}

// Same scheme as F_Get, one level deeper: the edge is picked inside the sprite's bbox, and the
// range error is never skipped.
template <float SpriteRect::*Edge>
void F_GetBBox(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CSprite* sprite = Checked(args);
    Number(result, sprite ? double(sprite->bbox.*Edge) : -1.0);
}

// The sprite of a speed built-in, or null after "Sprite id %d not found\n".
CSprite* SpeedSprite(RValue* args)
{
    const int32_t index = Sprite_ArgIndex(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        g_DebugConsole.Output("Sprite id %d not found\n", index);
    return sprite;
}

void F_SpriteGetSpeed(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CSprite* sprite = SpeedSprite(args);
    Number(result, sprite ? double(sprite->playbackSpeed) : -1.0);
}

void F_SpriteGetSpeedType(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CSprite* sprite = SpeedSprite(args);
    Number(result, sprite ? double(sprite->playbackSpeedType) : -1.0);
}

void F_SpriteSetSpeed(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CSprite* sprite = SpeedSprite(args)) {
        // Speed and type are stored together because the speed has no meaning without its type.
        // The type is stored as given, with no range check here.
        sprite->playbackSpeed = ZZGF(args, 1);
        sprite->playbackSpeedType = ZZGI32(args, 2);
    }
}

// --- setters

void F_SpriteSetOffset(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = Sprite_ArgIndex(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return;
    sprite->xoffset = ZZGI32(args, 1);
    sprite->yoffset = ZZGI32(args, 2);
    // The cull radius is worked out again after both offsets are in place, since it depends on
    // where the origin sits in the image. The instances' boxes come last, so that they are rebuilt
    // from the finished sprite.
    sprite->ComputeCullRadius();
    Sprite_InvalidateInstanceBBoxes(index);
}

void F_SpriteSetBBox(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = Sprite_ArgIndex(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return;
    // The four arguments go in as left, top, right, bottom, the order of SpriteRect's members.
    // Unlike sprite_collision_mask, this handler does not swap reversed edges itself.
    sprite->SetManualBBox({ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4)});
    Sprite_InvalidateInstanceBBoxes(index);
}

void F_SpriteSetBBoxMode(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = Sprite_ArgIndex(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return;
    const int32_t mode = ZZGI32(args, 1);
    // Checked before SetBBoxMode, so a refused call leaves the sprite and its instances' boxes as
    // they were.
    if (sprite->kind == SPRITE_SKELETON && mode == BBOX_AUTOMATIC) {
        Runtime_Error("sprite_set_bbox_mode: bboxmode_automatic cannot be set on Spine sprites (except via the IDE)");
        return;
    }
    sprite->SetBBoxMode(mode);
    Sprite_InvalidateInstanceBBoxes(index);
}

void F_SpriteCollisionMask(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = Sprite_ArgIndex(args, 0);
    const bool separate = ZZGI32(args, 1) > 0;
    const int32_t mode = ZZGI32(args, 2);
    SpriteRect box{ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6)};
    const int32_t shape = ZZGI32(args, 7);
    // The tolerance is moved into the top byte of a 32-bit value: 128 becomes 0x80000000. Only the
    // low eight bits survive the shift, so 255 is the largest useful value and 256 turns into 0.
    const uint32_t tolerance = uint32_t(ZZGI32(args, 8)) << 24;
    // Reversed corners are accepted: a left of 20 with a right of 5 becomes left 5, right 20. This
    // comes before either branch, so the skeleton and bitmap paths both get an ordered box.
    if (box.bottom < box.top)
        std::swap(box.top, box.bottom);
    if (box.left > box.right)
        std::swap(box.left, box.right);
    CSprite* sprite = Sprite_Data(index);
    // A sprite without frames has nothing to build a mask from and ends the call quietly, before
    // the errors about its kind.
    if (!sprite || sprite->numFrames <= 0)
        return;
    if (sprite->IsVector()) {
        Runtime_Error("sprite_collision_mask: not supported for this sprite type");
        return;
    }
    if (sprite->kind == SPRITE_SKELETON) {
        // Mode and shape are both checked before anything is written, so an error leaves the
        // skeleton sprite unchanged.
        if (mode != BBOX_FULL_IMAGE && mode != BBOX_MANUAL) {
            Runtime_Error("sprite_collision_mask: bboxmode must be bboxmode_fullimage or bboxmode_manual for Spine "
                          "sprites");
            return;
        }
        if (shape != MASK_RECTANGLE && shape != MASK_SKELETON) {
            Runtime_Error("sprite_collision_mask: kind must be bboxkind_rectangular or bboxkind_spine for Spine "
                          "sprites");
            return;
        }
        // The box is handed over in both accepted modes, after the mode has been set. No masks are
        // generated for a skeleton; only its collision kind changes.
        sprite->SetBBoxMode(mode);
        sprite->SetManualBBox(box);
        sprite->collisionKind = shape == MASK_RECTANGLE ? COLLISION_RECTANGLE : COLLISION_SKELETON;
    } else {
        if (shape == MASK_SKELETON) {
            Runtime_Error("sprite_collision_mask: kind cannot be bboxkind_spine for bitmap sprites");
            return;
        }
        // Any shape but the rectangle makes the sprite collide by mask, and the exact shape
        // matters only to GenerateMasks, which draws it into the mask data. The skeleton shape has
        // been refused above, so it can't end up as a precise kind.
        sprite->collisionKind = shape == MASK_RECTANGLE ? COLLISION_RECTANGLE : COLLISION_PRECISE;
        sprite->GenerateMasks(separate, mode, box, shape, tolerance);
    }
    // Reached only when the settings were applied, since each refusal above returns first.
    Sprite_InvalidateInstanceBBoxes(index);
}

// Takes its arguments without reading them and answers 0. Two rows share it, one with two
// arguments and one with three.
void F_SpriteSetCacheSize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, 0);
}

void F_SpriteGetTpe(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Called only for its check of the sprite argument; the index is not used. The result is 0 for
    // whatever number the second argument holds.
    Sprite_ArgIndex(args, 0);
    if (args[1].Kind() != VALUE_NUMBER) {
        // The number in the message counts from zero, so the second argument is reported as 1.
        Runtime_Error("%s argument %d should be a Real!", Function_GetName(Function_CurrentRow()), 1);
        return;
    }
    Number(result, 0);
}

// --- creating and deleting

void F_SpriteAdd(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* name = ZZGS(args, 0);
    // Arguments 2 and 3 are flags that count as set when greater than 0, so 0.5 is true and -1 is
    // false.
    Sprite_SetRefResult(&result, Sprite_Add(name, ZZGI32(args, 1), false, ZZGR(args, 2) > 0, ZZGR(args, 3) > 0,
                                            ZZGI32(args, 4), ZZGI32(args, 5)));
}

void F_SpriteAddExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* name = ZZGS(args, 0);
    Sprite_SetRefResult(&result,
                        Sprite_AddExt(name, ZZGI32(args, 1), ZZGI32(args, 2), ZZGI32(args, 3), ZZGB(args, 4)));
}

void F_SpriteReplace(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = Sprite_ArgIndex(args, 0, false);
    const char* name = ZZGS(args, 1);
    // Only the range is tested, not whether the slot holds a sprite; that is left to
    // Sprite_Replace. Out of range gives -1, which keeps it apart from the 1 or 0 of an attempted
    // replacement.
    if (index < 0 || index >= Sprite_Count()) {
        Sprite_SetRefResult(&result, -1);
        return;
    }
    const bool replaced = Sprite_Replace(index, name, ZZGI32(args, 2), true, ZZGR(args, 3) > 0, ZZGR(args, 4) > 0,
                                         ZZGI32(args, 5), ZZGI32(args, 6));
    Sprite_SetRefResult(&result, replaced ? 1 : 0);
}

void F_SpriteDuplicate(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = Sprite_ArgIndex(args, 0);
    const CSprite* sprite = Sprite_Data(index);
    // A missing sprite is not refused here: the null test only protects Refused, and the index
    // goes on to Sprite_Duplicate. After a refusal the result is left unwritten.
    if (sprite && Refused(sprite, {"sprite_duplicate: not supported for vector sprites",
                                   "sprite_duplicate: not supported for skeleton based sprites"}))
        return;
    Sprite_SetRefResult(&result, Sprite_Duplicate(index));
}

// The checks of sprite_assign and sprite_merge, in their order; false after the error.
bool PairAccepted(const char* builtin, const char* verb, const CSprite* destination, const CSprite* source)
{
    // Must come first, because the table below reads both sprites while it is being built.
    if (!destination || !source) {
        Runtime_Error("Cannot %s to or from non-existing sprite", verb);
        return false;
    }
    const struct {
        bool refused;
        const char* what;
    } checks[] = {
        {destination->IsVector(), "not supported for vector sprites - destination sprite is a vector sprite"},
        {source->IsVector(), "not supported for vector sprites - source sprite is a vector sprite"},
        {destination->kind == SPRITE_SKELETON,
         "not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {source->kind == SPRITE_SKELETON, "not supported for skeleton based sprites - source sprite is a skeleton sprite"},
    };
    // The first match wins, so one error is raised per call. With two vector sprites the message
    // names the destination.
    for (const auto& check : checks) {
        if (check.refused) {
            Runtime_Error("%s: %s", builtin, check.what);
            return false;
        }
    }
    return true;
}

void F_SpriteAssign(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t destination = Sprite_ArgIndex(args, 0, false), source = Sprite_ArgIndex(args, 1, false);
    // The && chain keeps the second error from following the first: Sprite_Assign runs only for an
    // accepted pair, and its own failure is the only way to the general message.
    if (PairAccepted("sprite_assign", "assign", Sprite_Data(destination), Sprite_Data(source)) &&
        !Sprite_Assign(destination, source))
        Runtime_Error("Error assigning a sprite.");
}

void F_SpriteMerge(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CSprite* destination = Unchecked(args, 0);
    const CSprite* source = Unchecked(args, 1);
    // Merging a sprite with itself does nothing and raises no error; otherwise Merge would be
    // reading the very frames it is adding to. The kinds are still checked first, so a vector
    // sprite merged with itself does raise one.
    if (PairAccepted("sprite_merge", "merge", destination, source) && destination != source)
        destination->Merge(source);
}

void F_SpriteCreateFromSurface(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Tested before Sprite_Create, so a call with an empty rectangle uses up no sprite index.
    if (ZZGI32(args, 3) <= 0 || ZZGI32(args, 4) <= 0) {
        Sprite_SetRefResult(&result, -1);
        return;
    }
    // The index is taken and returned before the surface is read. When no pixels come back, the
    // script still receives the new sprite, but no image has been put into it.
    const int32_t index = Sprite_Create(nullptr);
    Sprite_SetRefResult(&result, index);
    std::unique_ptr<TBitmap> bitmap = SurfaceBitmap(args, 0);
    // Passed on twice, as itself and negated in the last parameter, so exactly one of the two is
    // set in a call.
    const bool removeBackground = ZZGR(args, 5) > 0;
    if (bitmap)
        Sprite_Data(index)->ReplaceFromBitmap(bitmap.get(), true, removeBackground, ZZGR(args, 6) > 0, true,
                                              ZZGI32(args, 7), ZZGI32(args, 8), !removeBackground);
}

void F_SpriteAddFromSurface(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CSprite* sprite = Unchecked(args);
    if (!sprite)
        return;
    if (sprite->kind != SPRITE_BITMAP) {
        Runtime_Error("sprite_add_from_surface: not supported with vector sprites");
        return;
    }
    // New frames are added as bitmaps, so the sprite must already hold its frames in that form.
    // The check comes before the surface is read, which spares the copy when it would be of no
    // use.
    if (!sprite->HasBitmaps()) {
        Runtime_Error("sprite_add_from_surface() requires the destination sprite to have been duplicated");
        return;
    }
    // The surface arguments start at 1 here because argument 0 is the sprite, which also moves the
    // two flags to 6 and 7.
    std::unique_ptr<TBitmap> bitmap = SurfaceBitmap(args, 1);
    const bool removeBackground = ZZGR(args, 6) > 0;
    if (bitmap)
        sprite->AddFrameFromBitmap(bitmap.get(), removeBackground, ZZGR(args, 7) > 0, !removeBackground);
}

void F_SpriteSetAlphaFromSprite(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CSprite* destination = Unchecked(args, 0);
    const CSprite* source = Unchecked(args, 1);
    // A missing sprite on either side ends the call without an error; only a wrong kind raises
    // one, with the destination checked first.
    if (!destination || !source)
        return;
    if (destination->kind != SPRITE_BITMAP) {
        Runtime_Error("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a "
                      "vector sprite");
        return;
    }
    if (source->kind != SPRITE_BITMAP) {
        Runtime_Error("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                      "transparency from is a vector sprite");
        return;
    }
    Sprite_SetAlphaFromSprite(destination, source);
}

void F_SpriteDelete(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = Sprite_ArgIndex(args, 0, false);
    // Sprites from the data file can't be deleted. With a Sprite_DataFileCount of 40, index 39
    // gives -1 and is kept, while an existing sprite 40 goes on to Sprite_Delete. So -1 means
    // refused, 0 means the deletion failed and 1 means it was done.
    if (!Sprite_Exists(index) || index < Sprite_DataFileCount()) {
        Number(result, -1);
        return;
    }
    Number(result, Sprite_Delete(index) ? 1 : 0);
}

// --- pages made resident or released

struct Residency {
    const char* prefix; // the messages' built-in name
    // True releases the pages, false loads them; one set of functions serves both directions.
    bool flush;
};

// One page prefetched (its group returned) or flushed; -1 when nothing was prefetched.
int32_t SetPageResident(int32_t page, bool flush)
{
    TexturePage* row = flush ? GR_Texture_GetRow(page) : GR_Texture_Get(page, true, true, false, false);
    // A row that is missing, borrowed or without a texture is left alone in both directions.
    if (!row || row->borrowed || !row->texture)
        return -1;
    if (flush) {
        GR_D3D_FlushTexture(row->texture);
        // Flushing reports no group, so callers that look at the returned group never update a
        // state after a flush.
        return -1;
    }
    GR_D3D_PrefetchTexture(row->texture);
    return row->group;
}

// Every page of a bitmap sprite's frames prefetched (their group's state updated once) or flushed.
void SetPagesResident(const CSprite* sprite, bool flush)
{
    int32_t group = -1;
    for (int32_t i = 0; i < sprite->numFrames; ++i) {
        // Pages that were not prefetched don't erase a group already found: results of 4, -1, 4
        // leave 4, and the state is updated once after the loop instead of once per frame. This
        // relies on the frames of one sprite sharing a group, since only the last one found is
        // kept.
        const int32_t pageGroup = SetPageResident(sprite->FramePage(i), flush);
        group = pageGroup >= 0 ? pageGroup : group;
    }
    if (!flush && group >= 0)
        TextureGroup_UpdateState(group);
}

// Every atlas page of a skeleton sprite, each with its group's state updated when prefetched.
void SetAtlasResident(int32_t index, const CSprite* sprite, const Residency& r)
{
    const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
    const int32_t pages = hooks.atlasPageCount(sprite->skeleton);
    for (int32_t i = 0; i < pages; ++i) {
        const int32_t page = hooks.atlasPageTexture(sprite->skeleton, i);
        // One bad atlas page costs a console line, and the remaining pages are still handled.
        if (page == -1) {
            g_DebugConsole.Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", r.prefix, index);
            continue;
        }
        const int32_t group = SetPageResident(page, r.flush);
        // Updated inside the loop, unlike for bitmap sprites, so atlas pages that lie in different
        // groups are each accounted for.
        if (!r.flush && group >= 0)
            TextureGroup_UpdateState(group);
    }
}

// One sprite of the residency built-ins: false when the call ends with -1 (a vector or skeleton sprite).
bool SetResident(int32_t index, const Residency& r)
{
    const CSprite* sprite = Sprite_Data(index);
    // A missing sprite returns true, which lets a multi call carry on with the next element of its
    // array.
    if (!sprite) {
        g_DebugConsole.Output("%s: Sprite id %d not found\n", r.prefix, index);
        return true;
    }
    if (sprite->IsVector()) {
        g_DebugConsole.Output("%s: not supported for vector sprites (sprite id %d)\n", r.prefix, index);
        return false;
    }
    if (sprite->kind == SPRITE_SKELETON) {
        const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
        // Both hooks are optional function pointers and SetAtlasResident calls them without
        // testing, so they are checked here along with the skeleton itself.
        if (sprite->skeleton && hooks.atlasPageCount && hooks.atlasPageTexture)
            SetAtlasResident(index, sprite, r);
        else
            g_DebugConsole.Output("%s: spine sprite does not have skeleton (sprite id %d)\n", r.prefix, index);
        // False even when the atlas pages were handled. In an array of a bitmap, a skeleton and
        // another bitmap sprite, the first two are processed, the third is not reached and the
        // call gives -1.
        return false;
    }
    SetPagesResident(sprite, r.flush);
    return true;
}

void Resident(RValue& result, RValue* args, const Residency& r)
{
    // The result starts as the failure value and becomes 0 only on the paths that succeed or find
    // no sprite, so a false from SetResident needs no code of its own.
    Number(result, -1);
    // Draws still waiting in the batch may use the textures about to be released, so they are sent
    // out first.
    if (r.flush)
        GR_Batch_Flush();
    const int32_t index = Sprite_ArgIndex(args, 0, false);
    if (!Sprite_Exists(index)) {
        g_DebugConsole.Output("%s: Sprite id %d not found\n", r.prefix, index);
        Number(result, 0);
        return;
    }
    if (SetResident(index, r))
        Number(result, 0);
}

void ResidentMulti(RValue& result, RValue* args, const Residency& r)
{
    Number(result, -1);
    if (args[0].Kind() != VALUE_ARRAY) {
        g_DebugConsole.Output("%s: parameter should be array of sprite indices\n", r.prefix);
        return;
    }
    const RefArray* array = args[0].arr;
    // An empty array is valid even without storage and gives 0; only a positive length with no
    // items is turned away.
    if (!array || (array->length > 0 && !array->items)) {
        g_DebugConsole.Output("%s: array parameter invalid\n", r.prefix);
        return;
    }
    // Once for the whole array, before the first page is released; nothing in the loop adds to the
    // batch.
    if (r.flush)
        GR_Batch_Flush();
    for (int32_t i = 0; i < array->length; ++i) {
        // Elements are converted straight to an index, without the argument checks of the single
        // forms. An index with no sprite is only a console line, but a vector or skeleton sprite
        // stops the loop with the result still -1.
        if (!SetResident(RValue_ToInt32(&array->items[i]), r))
            return;
    }
    Number(result, 0);
}

void F_SpritePrefetch(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Resident(result, args, {"sprite_prefetch", false});
}

void F_SpriteFlush(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Resident(result, args, {"sprite_flush", true});
}

void F_SpritePrefetchMulti(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResidentMulti(result, args, {"sprite_prefetch_multi", false});
}

void F_SpriteFlushMulti(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResidentMulti(result, args, {"sprite_flush_multi", true});
}

// --- saving

void F_SpriteSave(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CSprite* sprite = Checked(args);
    const int32_t frame = ZZGI32(args, 1);
    const char* name = ZZGS(args, 2);
    if (!sprite)
        return;
    if (sprite->kind != SPRITE_BITMAP) {
        Runtime_Error("sprite_save: not supported for vector sprites");
        return;
    }
    // FrameToTBitmap hands over ownership, so the bitmap is released on leaving the function. Null
    // means no pixels could be had for that frame, which is a console line and not a script error.
    std::unique_ptr<TBitmap> bitmap(sprite->FrameToTBitmap(frame));
    if (!bitmap) {
        g_DebugConsole.Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    uint8_t* pixels = bitmap->Lock(0, nullptr, nullptr);
    // Must stay between Lock and Unlock, while the pixels may be read. The file gets the sprite's
    // size, not one asked of the bitmap.
    write_png_file(name, pixels, sprite->width, sprite->height, -1);
    bitmap->Unlock(pixels);
}

void F_SpriteSaveStrip(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CSprite* sprite = Checked(args);
    const char* name = ZZGS(args, 1);
    if (!sprite || !name)
        return;
    if (sprite->kind != SPRITE_BITMAP) {
        Runtime_Error("sprite_save_strip: not supported for vector sprites");
        return;
    }
    if (sprite->numFrames <= 0)
        return;
    // Frames are laid side by side: three frames of 32 by 16 make a strip of 96 by 16, with frame
    // 2 starting at column 64.
    CBitmap32 strip(sprite->width * sprite->numFrames, sprite->height, 0);
    uint32_t* out = strip.GetPixelBlock().pixels;
    for (int32_t i = 0; i < sprite->numFrames; ++i) {
        const CBitmap32* frame = i < sprite->bitmapCount ? sprite->bitmaps[i] : nullptr;
        // One missing frame gives up the whole strip. As the file is written only after the loop,
        // no partial image is left behind.
        if (!frame || !frame->IsValid()) {
            g_DebugConsole.Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        const uint32_t* in = frame->GetPixelBlock().pixels;
        // Keeps a frame from running past the strip's right edge: in that 96-wide strip, frame 2
        // may copy at most 96 - 64 = 32 columns. A frame wider than the sprite can still reach
        // into the next one's columns, which that next frame then overwrites.
        const int32_t columns = std::min(frame->GetWidth(), strip.GetWidth() - i * sprite->width);
        // Source rows advance by the frame's own width and target rows by the strip's, so frames
        // of another size than the sprite still line up. The smaller height bounds the copy in
        // both images.
        for (int32_t row = 0; row < std::min(frame->GetHeight(), strip.GetHeight()); ++row)
            std::copy(in + size_t(row) * size_t(frame->GetWidth()),
                      in + size_t(row) * size_t(frame->GetWidth()) + size_t(std::max(columns, 0)),
                      out + size_t(row) * size_t(strip.GetWidth()) + size_t(i) * size_t(sprite->width));
    }
    write_png_file(name, out, strip.GetWidth(), strip.GetHeight(), -1);
}

// --- textures and descriptions (graphics group)

void F_SpriteGetTexture(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CSprite* sprite = Unchecked(args);
    const int32_t frame = Sprite_ToInt(ZZGF(args, 1));
    if (!sprite) {
        Runtime_Error("Trying to get texture from non-existing sprite.");
        return;
    }
    // Set before the kind check, so a refused sprite leaves the script with the pointer value -1
    // and not an unwritten result.
    result.kind = VALUE_PTR;
    result.ptr = reinterpret_cast<void*>(intptr_t(-1));
    if (Refused(sprite, {"sprite_get_texture: not supported for vector sprites",
                         "sprite_get_texture: not supported for skeleton based sprites"}))
        return;
    result.ptr = const_cast<void*>(sprite->GetTPE(frame));
}

void F_SpriteGetUVs(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    const CSprite* sprite = Unchecked(args);
    int32_t frame = Sprite_ToInt(ZZGF(args, 1));
    // A negative frame means the calling instance's current image, rounded down: an image index of
    // 2.7 gives frame 2. This needs an instance as self, and that error comes before the one for a
    // missing sprite.
    if (frame < 0) {
        float image = 0;
        if (!SpriteInstance_ImageIndex(self, &image)) {
            Runtime_Error("sprite_get_uvs() can only be called with a negative index from an instance\n");
            return;
        }
        frame = Sprite_ToInt(std::floor(image));
    }
    if (!sprite) {
        Runtime_Error("Trying to get texture from non-existing sprite.");
        return;
    }
    if (sprite->kind != SPRITE_BITMAP) {
        Runtime_Error("sprite_get_uvs: not supported for non-bitmap sprites");
        return;
    }
    // The frame count is tested first, so FrameOf is never asked to map a number onto zero frames.
    const TexturePageEntry* entry = sprite->numFrames > 0 ? sprite->FrameEntry(sprite->FrameOf(float(frame))) : nullptr;
    const TexturePage* row = entry ? GR_Texture_Get(entry->page, false, false, false, true) : nullptr;
    if (!row || row->textureWidth <= 0 || row->textureHeight <= 0) {
        // Without a usable page the answer is the whole texture with no offset and no trimming, so
        // scripts still get eight numbers. The size test also keeps the divisions below from
        // dividing by zero.
        Array_FromReals(&result, 8, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0);
        return;
    }
    // Turns page pixels into 0 to 1 coordinates. On a 1024-wide texture an entry at x 256 with
    // width 128 runs from 0.25 to 0.375. The last two values are the share of the original image
    // left after cropping, so 96 of 128 gives 0.75, and an original size of 0 gives 0.
    const float rw = 1.0f / float(row->textureWidth), rh = 1.0f / float(row->textureHeight);
    Array_FromReals(&result, 8, double(float(entry->x) * rw), double(float(entry->y) * rh),
                    double(float(entry->x + entry->width) * rw), double(float(entry->y + entry->height) * rh),
                    double(entry->xOffset), double(entry->yOffset),
                    entry->originalWidth ? double(entry->cropWidth) / double(entry->originalWidth) : 0.0,
                    entry->originalHeight ? double(entry->cropHeight) / double(entry->originalHeight) : 0.0);
}

void F_SpriteGetConvexHull(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Checked by hand because the row for this built-in carries no fixed argument count.
    if (argc < 1 || argc > 3) {
        Runtime_Error("sprite_get_convex_hull takes 1,2 or 3 parameters, called with %d\n", argc);
        return;
    }
    CSprite* sprite = Sprite_Data(Arg_GetRefChecked(args, 0, kRefSprite, nullptr, false, false));
    // An undefined argument counts as left out, so a script can give a frame and skip the maximum.
    // The defaults are -1 for the maximum and 0 for the frame.
    const bool hasMaximum = argc > 1 && args[1].Kind() != VALUE_UNDEFINED;
    const bool hasFrame = argc > 2 && args[2].Kind() != VALUE_UNDEFINED;
    const int32_t maximum = hasMaximum ? ZZGI32(args, 1) : -1;
    const int32_t frame = hasFrame ? ZZGI32(args, 2) : 0;
    // Made before the sprite is tested, so a missing sprite gives an empty array.
    Array_FromReals(&result, 0);
    if (!sprite)
        return;
    // The coordinates are appended one after another as plain reals, giving a flat array without
    // nested points.
    for (float coordinate : Sprite_GetConvexHull(sprite, maximum, frame)) {
        RValue element;
        RValue_InitReal(&element, coordinate);
        Array_AppendValue(&result, &element);
    }
}

// The "frames" array of sprite_get_info: one struct per frame entry.
void AddFrames(ZZObjectBase* info, const CSprite* sprite)
{
    RValue frames;
    RValue_InitUnset(&frames);
    Array_FromReals(&frames, 0);
    for (int32_t i = 0; i < sprite->numFrames; ++i) {
        const TexturePageEntry* e = sprite->FrameEntry(i);
        // A frame without an entry is described with zeros and page -1 instead of being left out,
        // so position i in the array stays frame i.
        const TexturePageEntry fields = e ? *e : TexturePageEntry{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
        ZZObjectBase* frame = Struct_New();
        RValue element;
        RValue_InitObject(&element, frame);
        // The struct goes into the array while still empty and is filled afterwards. This works
        // because the array refers to the same struct that frame points to.
        Array_AppendValue(&frames, &element);
        const struct {
            const char* key;
            int32_t value;
        } keys[] = {{"x", fields.x},
                    {"y", fields.y},
                    {"w", fields.width},
                    {"h", fields.height},
                    {"x_offset", fields.xOffset},
                    {"y_offset", fields.yOffset},
                    {"crop_width", fields.cropWidth},
                    {"crop_height", fields.cropHeight},
                    {"original_width", fields.originalWidth},
                    {"original_height", fields.originalHeight},
                    {"texture", fields.page}};
        for (const auto& key : keys)
            frame->AddReal(key.key, double(key.value), kAttributes);
    }
    info->AddValue("frames", &frames, kAttributes);
    // Releases only the local hold on the array, so it must come after AddValue has put it into
    // the info struct.
    RValue_Free(&frames);
}

void F_SpriteGetInfo(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CSprite* sprite = Checked(args);
    if (!sprite)
        return;
    ZZObjectBase* info = Struct_New();
    // The struct is put into the result before it is filled, so it already has an owner while
    // members are added. A missing sprite returns earlier and leaves the result unwritten.
    RValue_InitObject(&result, info);
    info->AddReal("width", sprite->width, kAttributes);
    info->AddReal("height", sprite->height, kAttributes);
    info->AddReal("xoffset", sprite->xoffset, kAttributes);
    info->AddReal("yoffset", sprite->yoffset, kAttributes);
    info->AddBool("transparent", sprite->transparent, kAttributes);
    info->AddBool("smooth", sprite->smooth, kAttributes);
    info->AddBool("preload", sprite->preload, kAttributes);
    info->AddReal("type", sprite->kind, kAttributes);
    info->AddReal("bbox_left", sprite->bbox.left, kAttributes);
    info->AddReal("bbox_top", sprite->bbox.top, kAttributes);
    info->AddReal("bbox_right", sprite->bbox.right, kAttributes);
    info->AddReal("bbox_bottom", sprite->bbox.bottom, kAttributes);
    info->AddString("name", sprite->name, kAttributes);
    // A bitmap sprite whose first frame has no entry is reported as having no images. Then
    // num_subimages is 0 and frames is the number 0 instead of an array, so scripts must test it
    // before indexing.
    const bool noEntries = sprite->kind == SPRITE_BITMAP && !sprite->FrameEntry(0);
    info->AddReal("num_subimages", noEntries ? 0 : sprite->numFrames, kAttributes);
    info->AddReal("frame_speed", sprite->playbackSpeed, kAttributes);
    info->AddReal("frame_type", sprite->playbackSpeedType, kAttributes);
    // These two flags exclude each other. A sprite that is neither precise nor rotated, such as
    // one with a plain rectangle, has both false.
    info->AddBool("use_mask", sprite->collisionKind == COLLISION_PRECISE, kAttributes);
    info->AddBool("rotated_bounds", sprite->collisionKind == COLLISION_ROTATED, kAttributes);
    // Masks present on the sprite take precedence; without them the number falls back to
    // dataMaskCount.
    info->AddReal("num_masks", sprite->masks ? sprite->maskCount : sprite->dataMaskCount, kAttributes);
    if (sprite->kind == SPRITE_BITMAP) {
        if (noEntries)
            info->AddReal("frames", 0, kAttributes);
        else
            AddFrames(info, sprite);
    }
    // The hook adds its members to the same struct and is skipped when none is installed, so the
    // skeleton details are optional.
    if (sprite->kind == SPRITE_SKELETON && sprite->skeleton && Sprite_SkeletonHooks().describe)
        Sprite_SkeletonHooks().describe(info, sprite);
    RValue nineSlice;
    // Starts as undefined so that the nineslice member exists for sprites without one too, and
    // scripts can read it without first checking for its presence.
    RValue_InitUndefined(&nineSlice);
    if (sprite->nineSlice)
        RValue_InitObject(&nineSlice, sprite->nineSlice);
    info->AddValue("nineslice", &nineSlice, kAttributes);
}

// A row gives the script name, the handler and the argument count. Handlers read their arguments
// by fixed position without looking at the count they are passed, so the number must cover the
// highest position read: sprite_collision_mask reads up to argument 8 and therefore needs 9.
const BuiltinFunction kResourceRows[] = {
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteGetName, 1},
    {"sprite_get_number", F_Get<int32_t, &CSprite::numFrames, true>, 1},
    {"sprite_get_width", F_Get<int32_t, &CSprite::width, true>, 1},
    {"sprite_get_height", F_Get<int32_t, &CSprite::height, false>, 1},
    {"sprite_get_xoffset", F_Get<int32_t, &CSprite::xoffset, false>, 1},
    {"sprite_get_yoffset", F_Get<int32_t, &CSprite::yoffset, false>, 1},
    {"sprite_get_bbox_mode", F_Get<int32_t, &CSprite::bboxMode, false>, 1},
    {"sprite_get_bbox_left", F_GetBBox<&SpriteRect::left>, 1},
    {"sprite_get_bbox_right", F_GetBBox<&SpriteRect::right>, 1},
    {"sprite_get_bbox_top", F_GetBBox<&SpriteRect::top>, 1},
    {"sprite_get_bbox_bottom", F_GetBBox<&SpriteRect::bottom>, 1},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9},
    {"sprite_set_cache_size", F_SpriteSetCacheSize, 2},
    {"sprite_set_cache_size_ext", F_SpriteSetCacheSize, 3},
    {"sprite_get_tpe", F_SpriteGetTpe, 2},
    {"sprite_set_offset", F_SpriteSetOffset, 3},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2},
    {"sprite_set_bbox", F_SpriteSetBBox, 5},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
    {"sprite_add", F_SpriteAdd, 6},
    {"sprite_add_ext", F_SpriteAddExt, 5},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8},
    {"sprite_replace", F_SpriteReplace, 7},
    {"sprite_save_strip", F_SpriteSaveStrip, 2},
    {"sprite_delete", F_SpriteDelete, 1},
    {"sprite_duplicate", F_SpriteDuplicate, 1},
    {"sprite_assign", F_SpriteAssign, 2},
    {"sprite_merge", F_SpriteMerge, 2},
    {"sprite_save", F_SpriteSave, 3},
    {"sprite_prefetch", F_SpritePrefetch, 1},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1},
    {"sprite_flush", F_SpriteFlush, 1},
    {"sprite_flush_multi", F_SpriteFlushMulti, 1},
    {"sprite_set_speed", F_SpriteSetSpeed, 3},
    {"sprite_get_speed_type", F_SpriteGetSpeedType, 1},
    {"sprite_get_speed", F_SpriteGetSpeed, 1},
};

// Kept apart from the resource rows because these go to the graphics group. A count of -1 leaves
// the checking to the handler, as F_SpriteGetConvexHull does with argc.
const BuiltinFunction kGraphicsRows[] = {
    {"sprite_get_uvs", F_SpriteGetUVs, 2},
    {"sprite_get_texture", F_SpriteGetTexture, 2},
    {"sprite_get_info", F_SpriteGetInfo, 1},
    {"sprite_get_convex_hull", F_SpriteGetConvexHull, -1},
};

} // namespace

// The table is constant and lives as long as the program, so the caller may keep the pointer. The
// count pointer is written without a test and must not be null.
const BuiltinFunction* Sprite_ResourceRows(size_t* count)
{
    *count = std::size(kResourceRows);
    return kResourceRows;
}

void Sprite_ProvideGraphicsHandlers()
{
    // Two separate hand-overs: the rows of this table, then the drawing built-ins, whose table and
    // length come from Sprite_DrawRows.
    Graphics_ProvideHandlers(kGraphicsRows, std::size(kGraphicsRows));
    size_t count = 0;
    const BuiltinFunction* draws = Sprite_DrawRows(&count);
    Graphics_ProvideHandlers(draws, count);
}
