// The instance functions act on self's animation skeleton, made on demand; without one (self's sprite is not a
// skeleton sprite) they answer their fallback and do nothing else. The draw functions draw nothing for a sprite
// that is not a loaded skeleton sprite, and answer -1 always.
#include "skeleton/Skeleton_DrawBuiltins.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Instances.h"
#include "assets/Sprite_Table.h"
#include "core/Console.h"
#include "core/Math_Util.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "data/CDS_List.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "render/Graphics_Builtins.h"
#include "script/Builtin_Args.h"
#include "skeleton/CSkeletonInstance.h"
#include "skeleton/CSkeletonSprite.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Self's animation skeleton after the instance check; null (with the result set to the fallback) without one.
CSkeletonInstance* SelfSkeleton(ZZObjectBase* self, RValue& result, double fallback)
{
    // The fallback is stored before the check, so result is set on both ways of returning null.
    RValue_InitReal(&result, fallback);
    if (!Builtin_RequireInstanceSelf(self))
        return nullptr;
    return static_cast<CInstance*>(self)->GetSkeletonInstance();
}

// A loaded skeleton sprite's skeleton data, else null.
CSkeletonSprite* SkeletonOf(const CSprite* sprite)
{
    // The order matters: each test guards the next one, and the skeleton field is read only for a
    // sprite of the skeleton kind.
    return sprite && sprite->kind == SPRITE_SKELETON && sprite->skeleton && sprite->skeleton->IsLoaded()
               ? sprite->skeleton
               : nullptr;
}

void AppendReal(RValue* array, double value)
{
    RValue element;
    RValue_InitReal(&element, value);
    Array_AppendValue(array, &element);
}

void AppendString(RValue* array, const char* text)
{
    RValue element;
    RValue_InitString(&element, text);
    Array_AppendValue(array, &element);
    // The text value is released once it has been appended; the plain number in AppendReal has
    // nothing to release.
    RValue_Free(&element);
}

void F_SkeletonCollisionDrawSet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (CSkeletonInstance* skeleton = SelfSkeleton(self, result, -1)) {
        // The flag is kept on this instance's own skeleton, so other instances of the same sprite
        // are unaffected.
        skeleton->m_drawCollision = ZZGB(args, 0);
        RValue_InitReal(&result, 1);
    }
}

void F_SkeletonGetMinMax(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue*)
{
    if (!Builtin_RequireInstanceSelf(self))
        return;
    auto* instance = static_cast<CInstance*>(self);
    CSkeletonInstance* skeleton = instance->GetSkeletonInstance();
    // Stays all zero, without the instance's position, when there is no skeleton or it has no
    // extent to report.
    float box[4] = {};
    if (skeleton && skeleton->GetMinMax(&box[0], &box[1], &box[2], &box[3])) {
        // Elements 0 and 2 are x values, 1 and 3 are y values. A box of -10, -20, 10, 0 on an
        // instance at 100, 50 comes out as 90, 30, 110, 50.
        box[0] += instance->i_x, box[2] += instance->i_x;
        box[1] += instance->i_y, box[3] += instance->i_y;
    }
    RValue_InitUnset(&result);
    Array_FromReals(&result, 4, double(box[0]), double(box[1]), double(box[2]), double(box[3]));
}

void F_SkeletonGetNumBounds(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue*)
{
    if (CSkeletonInstance* skeleton = SelfSkeleton(self, result, 0))
        RValue_InitReal(&result, skeleton->GetNumBounds());
}

void F_SkeletonGetBounds(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (!Builtin_RequireInstanceSelf(self))
        return;
    auto* instance = static_cast<CInstance*>(self);
    CSkeletonInstance* skeleton = instance->GetSkeletonInstance();
    std::string name;
    int32_t count = 0;
    std::vector<float> vertices;
    // Everything below depends on this flag, since name, count and vertices mean something only
    // when GetBounds succeeded.
    const bool found = skeleton && skeleton->GetBounds(ZZGI32(args, 0), &name, &count, &vertices);
    RValue_InitUnset(&result);
    // The array holds the count, the name and then x and y in turn. Vertices 0, 0, 10, 0 on an
    // instance at 100, 50 are appended as 100, 50, 110, 50. When nothing is found the array is
    // just 0 and an empty text.
    Array_FromReals(&result, 1, double(found ? count : 0));
    AppendString(&result, found ? name.c_str() : "");
    // Testing i + 1 keeps the loop from reading past the end if the number of values is odd.
    for (size_t i = 0; found && i + 1 < vertices.size(); i += 2) {
        AppendReal(&result, double(vertices[i] + instance->i_x));
        AppendReal(&result, double(vertices[i + 1] + instance->i_y));
    }
}

// The list is filled with the slots under the point; the result stays as it was.
void F_SkeletonFindSlot(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (!Builtin_RequireInstanceSelf(self))
        return;
    CDS_List* list = DsList_Get(ZZGI32(args, 2));
    auto* instance = static_cast<CInstance*>(self);
    CSkeletonSprite* sprite = SkeletonOf(Sprite_Data(instance->i_spriteindex));
    CSkeletonInstance* skeleton = instance->GetSkeletonInstance();
    // The list, the loaded sprite and the instance's skeleton are all needed; if one is missing
    // the list is not touched.
    if (!list || !sprite || !skeleton)
        return;
    float image = instance->i_imageindex;
    const float frames = skeleton->GetTrackFrame(Sprite_Data(instance->i_spriteindex), 0);
    // The image index can run past the end of the animation, so it is wrapped: 12.5 on 10 frames
    // becomes 2.5. A length of 0 is left out because nothing can be wrapped by it.
    if (frames > 0)
        image = Math_PositiveFmod(image, frames);
    // The point is passed relative to the instance: x 130 for an instance at x 100 becomes 30.
    sprite->CollectBounds(instance, nullptr, nullptr, image, instance->i_imagescalex, instance->i_imagescaley,
                          instance->i_imageangle, ZZGF(args, 0) - instance->i_x, ZZGF(args, 1) - instance->i_y,
                          list);
}

// Argument n as a name; undefined and empty texts name nothing.
const char* NameArg(RValue* args, int n)
{
    // Tested before ZZGS, which would otherwise be asked to read undefined as a text.
    if (args[n].Kind() == VALUE_UNDEFINED)
        return nullptr;
    const char* name = ZZGS(args, n);
    return name && *name ? name : nullptr;
}

// The draw arguments after the names and the frame or time: x, y, x scale, y scale, angle, colour, alpha.
struct Placement {
    float x, y, xScale, yScale, angle;
    uint32_t colour;
    float alpha;
};

Placement PlacementAt(RValue* args, int n)
{
    // n is the index of x, and seven arguments in a row are read from there. The callers pass 4,
    // so the last one read is argument 10. The colour is read as a signed integer and cast, which
    // keeps its 32 bits.
    return {ZZGF(args, n), ZZGF(args, n + 1), ZZGF(args, n + 2), ZZGF(args, n + 3), ZZGF(args, n + 4),
            uint32_t(ZZGI32(args, n + 5)), ZZGF(args, n + 6)};
}

void F_DrawSkeleton(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, -1);
    const int32_t index = Sprite_ArgIndex(args, 0);
    const CSprite* sprite = Sprite_Data(index);
    CSkeletonSprite* skeleton = SkeletonOf(sprite);
    if (!skeleton)
        return;
    // Arguments 1 and 2 are names and 3 is the frame, so the placement starts at 4.
    const Placement p = PlacementAt(args, 4);
    skeleton->DrawWithNames(NameArg(args, 1), NameArg(args, 2), ZZGF(args, 3), p.x, p.y, p.xScale, p.yScale,
                            p.angle, p.colour, p.alpha, SpriteInstance_Drawer(self, index), sprite);
}

void F_DrawSkeletonTime(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, -1);
    CSkeletonSprite* skeleton = SkeletonOf(Sprite_Data(Sprite_ArgIndex(args, 0)));
    if (!skeleton)
        return;
    const Placement p = PlacementAt(args, 4);
    // Argument 3 is a time here, where F_DrawSkeleton takes a frame. Self plays no part in this
    // form.
    skeleton->DrawTime(NameArg(args, 1), NameArg(args, 2), ZZGF(args, 3), p.x, p.y, p.xScale, p.yScale, p.angle,
                       p.colour, p.alpha);
}

// Registered for 4 arguments and reading 11: those not passed read as undefined.
void F_DrawSkeletonInstance(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* passed)
{
    RValue_InitReal(&result, -1);
    Arg_Leading<11> leading(argc, passed);
    // From here on only this padded array may be read; the one passed in can end after argument 3.
    RValue* args = leading.Values();
    const int32_t id = ZZGI32(args, 0);
    // A negative id is not looked up at all and ends in the same message as an unknown one.
    CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
    if (!instance) {
        g_DebugConsole.Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    const CSkeletonInstance* source = instance->GetSkeletonInstance();
    if (!source) {
        g_DebugConsole.Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // The instance supplies two things: its own skeleton as the source to copy from, and through
    // its sprite the skeleton data that does the drawing.
    CSkeletonSprite* skeleton = SkeletonOf(Sprite_Data(instance->i_spriteindex));
    if (!skeleton)
        return;
    const Placement p = PlacementAt(args, 4);
    skeleton->DrawInstanceCopy(source, NameArg(args, 1), NameArg(args, 2), ZZGF(args, 3), p.x, p.y, p.xScale,
                               p.yScale, p.angle, p.colour, p.alpha);
}

// The colour (argument 8) is read and not used: the outline takes the draw colour.
void F_DrawSkeletonCollision(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, -1);
    const CSprite* sprite = Sprite_Data(Sprite_ArgIndex(args, 0));
    CSkeletonSprite* skeleton = SkeletonOf(sprite);
    if (!skeleton)
        return;
    ZZGI32(args, 8);
    // There is only one name here, so the numbers start at argument 2 and PlacementAt, which also
    // expects an alpha, does not fit.
    skeleton->DrawCollision(NameArg(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5),
                            ZZGF(args, 6), ZZGF(args, 7), sprite);
}

// The counts have to cover the highest argument each handler reads, 11 for a placement that starts
// at 4. The exception is draw_skeleton_instance, which pads its own arguments.
const BuiltinFunction kGraphicsRows[] = {
    {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1},
    {"draw_skeleton", F_DrawSkeleton, 11},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11},
    {"draw_skeleton_instance", F_DrawSkeletonInstance, 4},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
    {"skeleton_get_minmax", F_SkeletonGetMinMax, 0},
    {"skeleton_get_num_bounds", F_SkeletonGetNumBounds, 0},
    {"skeleton_get_bounds", F_SkeletonGetBounds, 1},
    {"skeleton_find_slot", F_SkeletonFindSlot, 3},
};

} // namespace

void Skeleton_ProvideDrawHandlers()
{
    Graphics_ProvideHandlers(kGraphicsRows, std::size(kGraphicsRows));
}
