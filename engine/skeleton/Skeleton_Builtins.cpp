/*
 * Turns the arguments of script calls into calls on a skeleton and writes the answer into result.
 * Most handlers store a fallback in result first, then look up self's skeleton through Skeleton or
 * SyncedSkeleton, so that an early return leaves a defined answer. The handlers that fill a list
 * from a sprite go through ListArguments instead and need no instance. Changes of animation also
 * touch the instance, whose image index has to agree with track 0 of its skeleton. The table at
 * the end ties script names to handlers and is passed on by Skeleton_ProvideGraphicsHandlers.
 */
#include "skeleton/Skeleton_Builtins.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/Console.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "objects/Instance_Hooks.h"
#include "render/Graphics_Builtins.h"
#include "script/Builtin_Args.h"
#include "skeleton/CSkeletonInstance.h"
#include "skeleton/CSkeletonSkin.h"
#include "skeleton/CSkeletonSprite.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Goes with alpha 1 wherever the script gives no colour of its own.
constexpr uint32_t kWhite = 0xFFFFFF;

void Number(RValue& result, double value)
{
    RValue_InitReal(&result, value);
}

void Text(RValue& result, const char* text)
{
    RValue_InitString(&result, text);
}

// Self's animation skeleton: null when self is no instance (reported) or its sprite is not skeletal.
CSkeletonInstance* Skeleton(ZZObjectBase* self, CInstance** instance = nullptr)
{
    // This check has to come before the cast below, because self arrives only as a ZZObjectBase.
    if (!Builtin_RequireInstanceSelf(self))
        return nullptr;
    auto* owner = static_cast<CInstance*>(self);
    // The instance is handed out even when the skeleton turns out null, so callers test the
    // returned skeleton and not the instance.
    if (instance)
        *instance = owner;
    return owner->GetSkeletonInstance();
}

// Brought to self's image index first, for built-ins that read the animation state.
CSkeletonInstance* SyncedSkeleton(ZZObjectBase* self)
{
    CInstance* instance = nullptr;
    CSkeletonInstance* skeleton = Skeleton(self, &instance);
    // Only a skeleton that exists is synced; the caller still has to test the returned pointer for
    // null.
    if (skeleton)
        skeleton->SyncToInstance(instance);
    return skeleton;
}

bool OptionalBool(int argc, RValue* args, int n, bool fallback)
{
    // n counts from zero, so with argc 2 argument 1 is read and argument 2 takes the fallback.
    return argc > n ? ZZGB(args, n) : fallback;
}

// A change of animation that took effect without a mix restarts the instance's clock.
void RestartClock(CInstance* instance, CSkeletonInstance* skeleton)
{
    // The image index, the wrapped frames and track 0 are reset together. If only the track were
    // reset, the next SyncedSkeleton would bring the skeleton back to the old image index.
    instance->i_imageindex = 0;
    instance->m_wrappedFrames = 0;
    skeleton->SetTrackFrame(0, 0);
}

// --- animations and tracks

void F_AnimationSet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    Number(result, 0);
    CInstance* instance = nullptr;
    CSkeletonInstance* skeleton = Skeleton(self, &instance);
    if (!skeleton)
        return;
    // A false answer means the animation changed without a mix, so the clock restarts; with a mix
    // it keeps running. The second argument counts as true when it is not passed.
    if (!skeleton->SetAnimation(ZZGS(args, 0), OptionalBool(argc, args, 1, true), instance))
        RestartClock(instance, skeleton);
    Number(result, 1);
}

void F_AnimationSetExt(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    Number(result, -1);
    CInstance* instance = nullptr;
    CSkeletonInstance* skeleton = Skeleton(self, &instance);
    if (!skeleton)
        return;
    const int32_t track = ZZGI32(args, 1);
    // The animation is set on whichever track was asked for, but only track 0 is tied to the
    // instance's clock. A change on track 1, for example, leaves the image index alone.
    if (!skeleton->SetAnimationExt(ZZGS(args, 0), track, OptionalBool(argc, args, 2, true), instance) && track == 0)
        RestartClock(instance, skeleton);
    Number(result, 1);
}

void F_AnimationGet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    Text(result, "");
    CSkeletonInstance* skeleton = Skeleton(self);
    // Serves both skeleton_animation_get, which has no argument and means track 0, and
    // skeleton_animation_get_ext, whose one argument is the track. RValue_SetString replaces the
    // empty text that result already holds.
    if (skeleton)
        RValue_SetString(&result, skeleton->GetTrackAnimationName(argc == 1 ? ZZGI32(args, 0) : 0));
}

void F_AnimationMix(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, -1);
    if (CSkeletonInstance* skeleton = Skeleton(self)) {
        // The two animation names come first and the mix value third; the answer becomes 1
        // whenever there is a skeleton.
        skeleton->SetMix(ZZGS(args, 0), ZZGS(args, 1), ZZGF(args, 2));
        Number(result, 1);
    }
}

void F_AnimationClear(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    Number(result, 0);
    // Only the track is required. The two further arguments count as false and 0 when not passed,
    // and the answer stays 0 in each case.
    if (CSkeletonInstance* skeleton = Skeleton(self))
        skeleton->ClearTrack(ZZGI32(args, 0), OptionalBool(argc, args, 1, false), argc > 2 ? ZZGF(args, 2) : 0);
}

void F_AnimationGetDuration(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, 0);
    if (CSkeletonInstance* skeleton = Skeleton(self))
        Number(result, skeleton->GetAnimationDuration(ZZGS(args, 0)));
}

void F_AnimationGetFrames(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, 0);
    if (CSkeletonInstance* skeleton = Skeleton(self))
        Number(result, skeleton->GetAnimationFrames(ZZGS(args, 0)));
}

void F_AnimationGetFrame(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, -1);
    // The position depends on how far the animation has run, so the skeleton is synced first; the
    // setters below work on the plain skeleton instead.
    if (CSkeletonInstance* skeleton = SyncedSkeleton(self))
        Number(result, skeleton->GetTrackPosition(ZZGI32(args, 0)));
}

void F_AnimationSetFrame(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, 0);
    // The frame is passed on as given, without wrapping or clamping here, unlike in
    // F_AnimationSetPosition.
    if (CSkeletonInstance* skeleton = Skeleton(self))
        skeleton->SetTrackFrame(ZZGI32(args, 0), ZZGF(args, 1));
}

void F_AnimationGetPosition(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, -1);
    CSkeletonInstance* skeleton = SyncedSkeleton(self);
    if (!skeleton)
        return;
    const int32_t track = ZZGI32(args, 0);
    // With a null sprite GetTrackFrame is used here as the length of the track in frames; the
    // fraction is dropped so that the division works on whole frames.
    const float frames = std::trunc(skeleton->GetTrackFrame(nullptr, track));
    // Both numbers are whole frames: position 7.9 on a track of 30.5 frames gives 7 / 30, about
    // 0.233. A length that truncates to 0 would divide by zero, so the answer then stays -1.
    if (frames != 0)
        Number(result, std::clamp(std::trunc(skeleton->GetTrackPosition(track)) / frames, 0.0f, 1.0f));
}

void F_AnimationSetPosition(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, 0);
    CSkeletonInstance* skeleton = Skeleton(self);
    if (!skeleton)
        return;
    const int32_t track = ZZGI32(args, 0);
    const float position = ZZGF(args, 1);
    // Keeps only the part after the point, so any position wraps into one run of the track: 1.25
    // becomes 0.25, and -0.25 becomes 0.75 after the addition below. A position of exactly 1
    // becomes 0, the first frame and not the last.
    float fraction = position - std::trunc(position);
    if (fraction < 0)
        fraction += 1;
    const float frames = std::trunc(skeleton->GetTrackFrame(nullptr, track));
    // On 30 frames a fraction of 0.5 sets frame 15. A tiny negative position can round up to
    // exactly 1 in the addition above, which would give frame 30; the clamp holds it at 29. The
    // test for 0 also keeps the upper bound from falling to -1, below the lower one.
    if (frames != 0)
        skeleton->SetTrackFrame(track, std::clamp(std::trunc(frames * fraction), 0.0f, frames - 1));
}

// One body for the yes or no questions about a track. Ask names the member function to call, and
// Synced says whether the skeleton must first follow the image index: being finished depends on
// how far the track has run, looping does not.
template <bool (CSkeletonInstance::*Ask)(int32_t) const, bool Synced>
void F_TrackFlag(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    RValue_InitBool(&result, 0);
    CSkeletonInstance* skeleton = Synced ? SyncedSkeleton(self) : Skeleton(self);
    if (skeleton)
        RValue_InitBool(&result, (skeleton->*Ask)(ZZGI32(args, 0)) ? 1 : 0);
}

void F_AnimationGetEventFrames(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    // Stays empty when self has no skeleton, so that case and an event without frames share the
    // path below.
    std::vector<float> frames;
    if (CSkeletonInstance* skeleton = Skeleton(self))
        frames = skeleton->GetEventFrames(ZZGS(args, 0), ZZGS(args, 1));
    // The script gets at least one element: an array holding just -1 means that no frame was
    // found.
    if (frames.empty())
        frames.push_back(-1);
    // Starts as an array of no elements and grows by one per frame, so frames 3 and 12 give an
    // array of length 2 in that order.
    Array_FromReals(&result, 0);
    for (float frame : frames) {
        RValue element;
        RValue_InitReal(&element, frame);
        Array_AppendValue(&result, &element);
    }
}

// --- the lists of a skeletal sprite

using SpriteList = void (CSkeletonSprite::*)(CDS_List*) const;

// The sprite's skeleton and the list of arguments 0 and 1; null after the script error.
const CSkeletonSprite* ListArguments(RValue* args, const char* name, CDS_List** list)
{
    const CSprite* sprite = Sprite_Data(Sprite_ArgIndex(args, 0));
    // An index without a sprite raises the same error as a sprite of another kind. The null test
    // comes first because the others read through the pointer.
    if (!sprite || sprite->kind != SPRITE_SKELETON || !sprite->skeleton) {
        Runtime_Error("%s: Sprite is not a Skeleton", name);
        return nullptr;
    }
    *list = DsList_Get(ZZGI32(args, 1));
    // *list is written even when no list was found, so callers may use it only after a non-null
    // return.
    return *list ? sprite->skeleton : nullptr;
}

// One body for the four name lists: Fill picks the member function that appends to the list, and
// Name is the built-in's name for the error text.
template <SpriteList Fill, const char* Name>
void F_SpriteList(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Number(result, -1);
    CDS_List* list = nullptr;
    if (const CSkeletonSprite* skeleton = ListArguments(args, Name, &list))
        (skeleton->*Fill)(list);
}

// These are named arrays because C++ does not accept a string literal as a template argument.
constexpr char kAnimationList[] = "skeleton_animation_list";
constexpr char kSkinList[] = "skeleton_skin_list";
constexpr char kSlotList[] = "skeleton_slot_list";
constexpr char kBoneList[] = "skeleton_bone_list";

void F_SlotData(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Number(result, -1);
    CDS_List* list = nullptr;
    if (const CSkeletonSprite* skeleton = ListArguments(args, "skeleton_slot_map", &list)) {
        // Adds one map per slot, through Skeleton_AppendSlotMap. The answer is 1 once the sprite
        // and the list are found, even if there were no slots to add.
        skeleton->ListSlotData(list);
        Number(result, 1);
    }
}

void F_SlotDataInstance(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, -1);
    // A null self answers -1 quietly; going on to Skeleton would report it as an error.
    if (!self)
        return;
    CSkeletonInstance* skeleton = Skeleton(self);
    if (!skeleton)
        return;
    // Here the list is argument 0, since the skeleton comes from self and not from a sprite
    // argument.
    if (CDS_List* list = DsList_Get(ZZGI32(args, 0))) {
        skeleton->ListSlots(list);
        Number(result, 1);
    }
}

// --- skins

void F_SkinSet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, -1);
    CSkeletonInstance* skeleton = Skeleton(self);
    if (!skeleton)
        return;
    // The argument may be a skin object or a skin name. The object is tried first, and only a
    // value that is none is read as text.
    if (CSkeletonSkin* skin = SkeletonSkin_FromValue(&args[0])) {
        skeleton->SetSkinObject(skin);
        return;
    }
    skeleton->SetSkin(ZZGS(args, 0));
    Number(result, 1);
}

void F_SkinGet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue*)
{
    Text(result, "");
    if (CSkeletonInstance* skeleton = Skeleton(self))
        RValue_SetString(&result, skeleton->GetSkinName());
}

// The names of the array argument; false after the script error.
bool SkinNames(RValue* args, std::vector<std::string>* names)
{
    const RValue& array = args[1];
    // The kind has to match and the array pointer be set before the loop reads its length.
    if (array.Kind() != VALUE_ARRAY || !array.arr) {
        Runtime_Error("skeleton_skin_create argument 2 incorrect type (%s) expecting an Array", RValue_KindName(&array));
        return false;
    }
    // Stops at the first element that is no string: for an array of "a", 5, "b" the error names
    // element 1. By then names holds "a", so the caller has to drop the vector when the answer is
    // false.
    for (int32_t i = 0; i < array.arr->length; ++i) {
        const RValue& element = array.arr->items[i];
        if (element.Kind() != VALUE_STRING) {
            Runtime_Error("skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a String",
                          int(i), RValue_KindName(&element));
            return false;
        }
        // A string without text is kept as an empty name, so names has one entry for each array
        // element.
        names->push_back(element.str && element.str->text ? element.str->text : "");
    }
    return true;
}

void F_SkinCreate(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    // Stands as the answer when the array is refused or self has no skeleton.
    result.kind = VALUE_UNDEFINED;
    const std::string name = ZZGS(args, 0);
    std::vector<std::string> names;
    // The array is checked before the skeleton is looked up, so a wrong argument raises its error
    // even where self's sprite is not skeletal.
    if (!SkinNames(args, &names))
        return;
    if (CSkeletonInstance* skeleton = Skeleton(self))
        RValue_InitObject(&result, skeleton->CreateSkin(name.c_str(), names));
}

// --- attachments

void F_AttachmentSet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, -1);
    CSkeletonInstance* skeleton = Skeleton(self);
    if (!skeleton)
        return;
    const std::string slot = ZZGS(args, 0);
    const RValue& attachment = args[1];
    // Argument 1 is taken in one of three ways. A string is an attachment name, the number -1
    // skips both branches and leaves this null, and anything else is looked up as a sprite.
    const char* name = nullptr;
    if (attachment.Kind() == VALUE_STRING) {
        name = ZZGS(args, 1);
    } else if (!(attachment.Kind() == VALUE_NUMBER && attachment.val == -1)) {
        const CSprite* sprite = Sprite_Data(Sprite_ArgIndex(args, 1));
        if (!sprite)
            return;
        // The sprite's name doubles as the attachment's name, which is how a later call finds what
        // an earlier one made. The new attachment uses frame 0, the sprite's own origin, scale 1,
        // no rotation, and white at full alpha.
        name = sprite->name ? sprite->name : "";
        // One attachment per sprite, made on first use and shown again after.
        if (!skeleton->FindAttachment(slot.c_str(), name, false) &&
            !skeleton->CreateAttachmentFromSprite(name, sprite, 0, float(sprite->xoffset), float(sprite->yoffset), 1,
                                                  1, 0, kWhite, 1, false))
            return;
    }
    skeleton->SetSlotAttachment(slot.c_str(), name, false);
    Number(result, 1);
}

void F_AttachmentGet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Text(result, "");
    if (CSkeletonInstance* skeleton = Skeleton(self))
        RValue_SetString(&result, skeleton->GetSlotAttachmentName(ZZGS(args, 0)));
}

// skeleton_attachment_create and its colour and replace forms: name, sprite, frame, origin, scales, rotation
// [, colour, alpha].
template <bool Coloured, bool Replace>
void F_AttachmentCreate(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    // The four variants of this template share the first eight arguments. The answer stays -1 on
    // each early return and when the attachment cannot be made.
    Number(result, -1);
    CSkeletonInstance* skeleton = Skeleton(self);
    if (!skeleton)
        return;
    const std::string name = ZZGS(args, 0);
    const CSprite* sprite = Sprite_Data(Sprite_ArgIndex(args, 1));
    const int32_t frame = ZZGI32(args, 2);
    // An unknown sprite and a negative frame are refused without a message; only the wrong kind of
    // sprite gets one, below.
    if (!sprite || frame < 0)
        return;
    if (sprite->kind != SPRITE_BITMAP) {
        g_ReleaseConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                                sprite->name ? sprite->name : "");
        return;
    }
    // Arguments 8 and 9 belong to the coloured forms alone, which are registered with 10
    // arguments. The plain forms are registered with 8 and must not read them.
    const uint32_t colour = Coloured ? ZZGU32(args, 8) : kWhite;
    const float alpha = Coloured ? ZZGF(args, 9) : 1;
    if (skeleton->CreateAttachmentFromSprite(name.c_str(), sprite, frame, ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5),
                                             ZZGF(args, 6), ZZGF(args, 7), colour, alpha, Replace))
        Number(result, 1);
}

void F_AttachmentDestroy(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    result.kind = VALUE_UNDEFINED;
    CSkeletonInstance* skeleton = Skeleton(self);
    const char* name = ZZGS(args, 0);
    // The message appears only when there was a skeleton to search; without one the call does
    // nothing. The answer is undefined in both cases.
    if (skeleton && !skeleton->DestroyAttachment(name))
        g_DebugConsole.Output("skeleton_attachment_destroy: Attempted to destroy non-existant attachment '%s'\n",
                              name);
}

void F_AttachmentExists(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    result.kind = VALUE_UNDEFINED;
    // The null slot means the search is not tied to one slot, unlike the one in F_AttachmentSet.
    // Without a skeleton the answer is undefined and not false.
    if (CSkeletonInstance* skeleton = Skeleton(self))
        RValue_InitBool(&result, skeleton->FindAttachment(nullptr, ZZGS(args, 0), true) ? 1 : 0);
}

// --- slots

void F_SlotColourSet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, -1);
    if (CSkeletonInstance* skeleton = Skeleton(self)) {
        const std::string slot = ZZGS(args, 0);
        // Colour and alpha are two separate steps on the same slot. Neither outcome is looked at,
        // so the answer 1 says that self has a skeleton, not that the slot was found.
        skeleton->SetSlotColour(slot.c_str(), ZZGU32(args, 1));
        skeleton->SetSlotAlpha(slot.c_str(), ZZGF(args, 2));
        Number(result, 1);
    }
}

void F_SlotColourGet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, -1);
    if (CSkeletonInstance* skeleton = Skeleton(self))
        Number(result, skeleton->GetSlotColour(ZZGS(args, 0)));
}

void F_SlotAlphaGet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, -1);
    if (CSkeletonInstance* skeleton = Skeleton(self))
        Number(result, skeleton->GetSlotAlpha(ZZGS(args, 0)));
}

// --- bones: 1 or 0 by what the map operation answers

template <auto Operation>
void F_BoneData(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    // Tells three cases apart: -1 for no skeleton, 0 when the operation refuses and 1 when it
    // succeeds. The second argument goes on as a plain map id, which is not looked up here.
    Number(result, -1);
    if (CSkeletonInstance* skeleton = Skeleton(self)) {
        const std::string bone = ZZGS(args, 0);
        Number(result, (skeleton->*Operation)(bone.c_str(), ZZGI32(args, 1)) ? 1 : 0);
    }
}

// Differs from F_BoneData in passing the instance as well, which the bone state operations take as
// their first argument.
template <auto Operation>
void F_BoneState(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    Number(result, -1);
    CInstance* instance = nullptr;
    if (CSkeletonInstance* skeleton = Skeleton(self, &instance)) {
        const std::string bone = ZZGS(args, 0);
        Number(result, (skeleton->*Operation)(instance, bone.c_str(), ZZGI32(args, 1)) ? 1 : 0);
    }
}

// Each row holds the script name, the handler and the argument count. Where a handler has optional
// arguments the count is the smallest one: skeleton_animation_set is listed with 1 and reads a
// second only if argc allows it. The colour and color spellings share a handler, so a change to
// one reaches both.
const BuiltinFunction kRows[] = {
    {"skeleton_animation_set", F_AnimationSet, 1},
    {"skeleton_animation_get", F_AnimationGet, 0},
    {"skeleton_animation_mix", F_AnimationMix, 3},
    {"skeleton_animation_set_ext", F_AnimationSetExt, 2},
    {"skeleton_animation_get_ext", F_AnimationGet, 1},
    {"skeleton_animation_get_duration", F_AnimationGetDuration, 1},
    {"skeleton_animation_get_frames", F_AnimationGetFrames, 1},
    {"skeleton_animation_clear", F_AnimationClear, 1},
    {"skeleton_skin_set", F_SkinSet, 2},
    {"skeleton_skin_get", F_SkinGet, 2},
    {"skeleton_skin_create", F_SkinCreate, 2},
    {"skeleton_attachment_set", F_AttachmentSet, 2},
    {"skeleton_attachment_get", F_AttachmentGet, 2},
    {"skeleton_attachment_create", F_AttachmentCreate<false, false>, 8},
    {"skeleton_attachment_create_colour", F_AttachmentCreate<true, false>, 10},
    {"skeleton_attachment_create_color", F_AttachmentCreate<true, false>, 10},
    {"skeleton_attachment_replace", F_AttachmentCreate<false, true>, 8},
    {"skeleton_attachment_replace_colour", F_AttachmentCreate<true, true>, 10},
    {"skeleton_attachment_replace_color", F_AttachmentCreate<true, true>, 10},
    {"skeleton_attachment_destroy", F_AttachmentDestroy, 1},
    {"skeleton_attachment_exists", F_AttachmentExists, 1},
    {"skeleton_bone_data_get", F_BoneData<&CSkeletonInstance::GetBoneData>, 2},
    {"skeleton_bone_data_set", F_BoneData<&CSkeletonInstance::SetBoneData>, 2},
    {"skeleton_bone_state_get", F_BoneState<&CSkeletonInstance::GetBoneState>, 2},
    {"skeleton_bone_state_set", F_BoneState<&CSkeletonInstance::SetBoneState>, 2},
    {"skeleton_animation_list", F_SpriteList<&CSkeletonSprite::ListAnimations, kAnimationList>, 2},
    {"skeleton_skin_list", F_SpriteList<&CSkeletonSprite::ListSkins, kSkinList>, 2},
    {"skeleton_bone_list", F_SpriteList<&CSkeletonSprite::ListBones, kBoneList>, 2},
    {"skeleton_slot_list", F_SpriteList<&CSkeletonSprite::ListSlots, kSlotList>, 2},
    {"skeleton_slot_data", F_SlotData, 2},
    {"skeleton_slot_data_instance", F_SlotDataInstance, 1},
    {"skeleton_slot_colour_set", F_SlotColourSet, 3},
    {"skeleton_slot_color_set", F_SlotColourSet, 3},
    {"skeleton_slot_colour_get", F_SlotColourGet, 1},
    {"skeleton_slot_color_get", F_SlotColourGet, 1},
    {"skeleton_slot_alpha_get", F_SlotAlphaGet, 1},
    {"skeleton_animation_get_frame", F_AnimationGetFrame, 1},
    {"skeleton_animation_set_frame", F_AnimationSetFrame, 2},
    {"skeleton_animation_is_looping", F_TrackFlag<&CSkeletonInstance::IsTrackLooping, false>, 1},
    {"skeleton_animation_is_finished", F_TrackFlag<&CSkeletonInstance::IsTrackFinished, true>, 1},
    {"skeleton_animation_get_position", F_AnimationGetPosition, 1},
    {"skeleton_animation_set_position", F_AnimationSetPosition, 2},
    {"skeleton_animation_get_event_frames", F_AnimationGetEventFrames, 2},
};

} // namespace

void Skeleton_ProvideGraphicsHandlers()
{
    // The size is taken from the table itself, so a new row needs no other change here. The table
    // is a constant at namespace scope and outlives this call.
    Graphics_ProvideHandlers(kRows, std::size(kRows));
}
