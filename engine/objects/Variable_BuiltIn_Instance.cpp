// The instance variables: self is always an instance (the variable access checks the object kind first).
#include "objects/Variable_BuiltIn_Instance.h"

#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Hooks.h"
#include "objects/Instance_Lists.h"
#include "script/Builtin_Args.h"
#include "script/Script_Error.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <cmath>
#include <iterator>

namespace {

// The cast is unchecked, so a function that may run with something other than an instance has to
// test the kind before it calls this, as GV_Id does.
CInstance* Self(ZZObjectBase* self)
{
    return static_cast<CInstance*>(self);
}

// Script numbers come in as doubles and the fields written from here are floats, so a value is
// rounded on the way in: a script that stores 0.1 reads back about 0.10000000149.
float Single(const RValue* value)
{
    return float(RValue_ToReal(value));
}

// --- the row families

template <float CInstance::*Field>
bool GetField(ZZObjectBase* self, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Self(self)->*Field);
    return true;
}

// A bare store that touches nothing else in the instance. A field whose change must reach other
// state goes through an instance setter instead, as in SV_X and SetThrough.
template <float CInstance::*Field>
bool StoreField(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->*Field = Single(value);
    return true;
}

// The flag is a template argument, so each row gets a function of the plain getter signature. A
// set bit reads as 1 and not as its mask: with flags 12 and Flag 8, 12 & 8 is 8 and the script
// sees 1.
template <uint32_t Flag>
bool GetFlag(ZZObjectBase* self, int32_t, RValue* result)
{
    BuiltinResult_Number(result, (Self(self)->m_Instflags & Flag) ? 1 : 0);
    return true;
}

// Bits outside `flag` keep their state: with flags 12 and flag 8, off gives 12 & ~8 = 4, and on
// again gives 4 | 8 = 12. No one is told of the change, so a flag that others must react to needs
// a setter of its own, as solid has in SetSolid.
void Assign(CInstance* instance, uint32_t flag, bool on)
{
    if (on)
        instance->m_Instflags |= flag;
    else
        instance->m_Instflags &= ~flag;
}

// Builtin_AsNonZero decides here and Builtin_AsBool in SetFlagBool. They are separate conversions,
// so a row's choice between the two is part of how its variable takes a value: visible and
// persistent use this one, the two timeline flags the other.
template <uint32_t Flag>
bool SetFlagNonZero(ZZObjectBase* self, int32_t, RValue* value)
{
    Assign(Self(self), Flag, Builtin_AsNonZero(value));
    return true;
}

// The timeline flags live in the instance's flag word and not in the path block, so writing them
// neither needs a block nor makes one.
template <uint32_t Flag>
bool SetFlagBool(ZZObjectBase* self, int32_t, RValue* value)
{
    Assign(Self(self), Flag, Builtin_AsBool(value));
    return true;
}

// Path and timeline fields: the block's value, or the default a getter gives without a block.
template <typename T, T PathTimelineBlock::*Field, int Default>
bool GetPathField(ZZObjectBase* self, int32_t, RValue* result)
{
    // The block may be null, and reading does not make one. Default is an int because C++ before
    // C++20 takes no floating-point template arguments; it is widened below, so without a block
    // path_scale reads 1 and timeline_position reads -1.
    const PathTimelineBlock* block = Self(self)->pPath;
    BuiltinResult_Number(result, block ? double(block->*Field) : double(Default));
    return true;
}

// A float field written through the instance's setter (which keeps derived state and makes the path block).
template <void (CInstance::*Setter)(float)>
bool SetThrough(ZZObjectBase* self, int32_t, RValue* value)
{
    (Self(self)->*Setter)(Single(value));
    return true;
}

// The box made current first.
template <int Side>
bool GV_Bbox(ZZObjectBase* self, int32_t, RValue* result)
{
    Self(self)->EnsureBoundingBox();
    // The sides are stored left, top, right, bottom, as the rows show: bbox_left is side 0,
    // bbox_top 1, bbox_right 2 and bbox_bottom 3.
    BuiltinResult_Number(result, Self(self)->i_bbox[Side]);
    return true;
}

// --- position and motion

bool SV_X(ZZObjectBase* self, int32_t, RValue* value)
{
    // The position is set as a pair, so the y the instance already has goes in beside the new x,
    // and SV_Y does the reverse. A script that assigns x and then y therefore makes two moves:
    // from (0, 0) to (5, 7) by way of (5, 0).
    Self(self)->SetPosition(Single(value), Self(self)->i_y);
    return true;
}

bool SV_Y(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetPosition(Self(self)->i_x, Single(value));
    return true;
}

// hspeed and vspeed describe the same motion as direction and speed do. Each of the four is
// written through its instance setter, since StoreField would change one field and leave the other
// pair as it was.
bool SV_Hspeed(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetHSpeed(Single(value));
    return true;
}

bool SV_Vspeed(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetVSpeed(Single(value));
    return true;
}

bool SV_Direction(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetDirection(Single(value));
    return true;
}

bool SV_Speed(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetSpeed(Single(value));
    return true;
}

// --- identity and state

bool GV_ObjectIndex(ZZObjectBase* self, int32_t, RValue* result)
{
    // Index variables are answered as references that carry the kind of thing they name, not as
    // bare numbers. The same form carries -1 for path_index and timeline_index when there is no
    // block.
    BuiltinResult_Ref(result, "object", Self(self)->i_objectindex);
    return true;
}

// A method of a plain struct runs with the struct as self: its id reads -1.
bool GV_Id(ZZObjectBase* self, int32_t, RValue* result)
{
    // The null test guards the read of m_kind, and both come before the cast in Self, which would
    // take a struct for an instance. The -1 goes out as a plain number and not as an instance
    // reference.
    if (!self || self->m_kind != OBJECT_KIND_INSTANCE)
        BuiltinResult_Number(result, -1);
    else
        BuiltinResult_Ref(result, "instance", Self(self)->m_id);
    return true;
}

bool GV_Alarm(ZZObjectBase* self, int32_t index, RValue* result)
{
    // Getter and setter pass the index through the same clamp with the same count, so that one
    // index reaches the same alarm in both.
    BuiltinResult_Number(result, Self(self)->GetAlarm(int32_t(Builtin_ClampIndex(index, INSTANCE_ALARM_COUNT))));
    return true;
}

bool SV_Alarm(ZZObjectBase* self, int32_t index, RValue* value)
{
    double number = RValue_ToReal(value);
    // Casting NaN or a double beyond the int32 range is undefined in C++, so both are dealt with
    // before the cast. NaN needs its own test, because fmin passes over it and would yield the
    // upper bound. The cast drops the fraction toward zero: 2.9 gives 2, -0.5 gives 0 and 1e12
    // gives 2147483647.
    int32_t truncated = std::isnan(number) ? 0 : int32_t(std::fmax(std::fmin(number, INT32_MAX), INT32_MIN));
    Self(self)->SetAlarm(int32_t(Builtin_ClampIndex(index, INSTANCE_ALARM_COUNT)), truncated);
    return true;
}

bool SV_Solid(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetSolid(Builtin_AsNonZero(value));
    return true;
}

bool GV_CollisionSpace(ZZObjectBase* self, int32_t, RValue* result)
{
    uint32_t flags = Self(self)->m_Instflags;
    // The GUI flag is tested first, so it decides when both are set: 2 for GUI space, 1 for room
    // space, 0 for neither.
    BuiltinResult_Number(result, (flags & INSTANCE_UI_GUI_SPACE) ? 2 : (flags & INSTANCE_UI_ROOM_SPACE) ? 1 : 0);
    return true;
}

bool SV_Depth(ZZObjectBase* self, int32_t, RValue* value)
{
    CInstance* instance = Self(self);
    // The refusal comes before the value is converted, so neither the depth nor the change list is
    // touched.
    if (instance->m_Instflags & INSTANCE_UI_ROOM_SPACE) {
        Runtime_Error("Can't set depth on instance on ui layers");
        return false;
    }
    float depth = Single(value);
    // An unchanged depth makes no entry in the change list. The comparison is between floats,
    // after rounding: writing 0.1 a second time is found equal, while the double 0.1 would differ
    // from the stored float each time.
    if (depth == instance->i_depth)
        return true;
    instance->i_depth = depth;
    // Added after the store, so that whoever reads the list finds the new depth in the instance.
    LayerChangeList_Add(instance);
    return true;
}

// --- sprite and image

bool GV_SpriteIndex(ZZObjectBase* self, int32_t, RValue* result)
{
    BuiltinResult_Ref(result, "sprite", Self(self)->i_spriteindex);
    return true;
}

bool SV_SpriteIndex(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetSprite(RValue_ToInt32(value));
    return true;
}

bool GV_ImageIndex(ZZObjectBase* self, int32_t, RValue* result)
{
    // This asks the instance for its index, whereas GV_ImageSingle reads the field i_imageindex
    // directly; a change to one does not carry over to the other.
    BuiltinResult_Number(result, Self(self)->GetImageIndex());
    return true;
}

bool GV_ImageNumber(ZZObjectBase* self, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Self(self)->GetImageNumber());
    return true;
}

bool SV_ImageIndex(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->i_imageindex = Single(value);
    // The count goes back to 0 whenever a script sets the index. SV_ImageSingle resets the two
    // together as well, and a new writer of i_imageindex from script should do the same.
    Self(self)->m_wrappedFrames = 0;
    return true;
}

bool GV_ImageSingle(ZZObjectBase* self, int32_t, RValue* result)
{
    // Two fields are folded into one number: -1 while the image speed is not 0, otherwise the
    // index. Speed 0 and index 3 read as 3; speed 0.5 reads as -1 whatever the index.
    BuiltinResult_Number(result, Self(self)->i_imagespeed != 0 ? -1 : Self(self)->i_imageindex);
    return true;
}

bool SV_ImageSingle(ZZObjectBase* self, int32_t, RValue* value)
{
    CInstance* instance = Self(self);
    double number = RValue_ToReal(value);
    // A negative number sets the animation going: the speed becomes 1 whatever it was before, and
    // the index stays where it is. Writing -1 at speed 0.5 therefore changes the speed to 1,
    // although image_single read -1 already.
    if (number < 0) {
        instance->i_imagespeed = 1;
        return true;
    }
    // Zero and above holds the image at that index: writing 2 leaves index 2 and speed 0, which
    // GV_ImageSingle then reads back as 2. Without the speed of 0 it would read -1.
    instance->i_imageindex = float(number);
    instance->m_wrappedFrames = 0;
    instance->i_imagespeed = 0;
    return true;
}

// The sprite's measures come from the sprite table, which the graphic assets keep: an index that names no sprite
// gives 0.
bool GV_NoSpriteMeasure(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, 0);
    return true;
}

bool GV_ImageBlend(ZZObjectBase* self, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Self(self)->i_imageblend);
    return true;
}

bool SV_ImageBlend(ZZObjectBase* self, int32_t, RValue* value)
{
    // The colour is converted as an unsigned 32-bit integer and not through Single. A float has 24
    // bits of precision, so a value such as 0xFF123457 would lose its lowest bits on that way.
    Self(self)->SetImageBlend(ZZGU32(value, 0));
    return true;
}

bool GV_MaskIndex(ZZObjectBase* self, int32_t, RValue* result)
{
    BuiltinResult_Ref(result, "sprite", Self(self)->i_maskindex);
    return true;
}

bool SV_MaskIndex(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetMaskIndex(RValue_ToInt32(value));
    return true;
}

// --- path and timeline

bool GV_PathIndex(ZZObjectBase* self, int32_t, RValue* result)
{
    // GetPathField cannot serve here, since it answers a plain number and this variable is a
    // reference to a path. Without a block the reference holds -1.
    const PathTimelineBlock* block = Self(self)->pPath;
    BuiltinResult_Ref(result, "path", block ? block->i_pathindex : -1);
    return true;
}

int32_t RoundedSingle(const RValue* value)
{
    float single = Single(value);
    // The limits lie inside the int32 range with room to spare, because INT32_MAX itself becomes
    // 2147483648 as a float and would no longer fit. In the default rounding mode nearbyint takes
    // halves to the even neighbour: 2.5 gives 2 and 3.5 gives 4. NaN gives 0.
    return std::isnan(single) ? 0 : int32_t(std::nearbyint(std::fmax(std::fmin(single, 2.1e9f), -2.1e9f)));
}

bool SV_PathEndaction(ZZObjectBase* self, int32_t, RValue* value)
{
    // The end action and the timeline index are rounded to the nearest integer, where an alarm
    // drops the fraction: 1.6 becomes 2 here and 1 in SV_Alarm.
    Self(self)->SetPathEndAction(RoundedSingle(value));
    return true;
}

bool GV_TimelineIndex(ZZObjectBase* self, int32_t, RValue* result)
{
    const PathTimelineBlock* block = Self(self)->pPath;
    BuiltinResult_Ref(result, "timeline", block ? block->i_timelineindex : -1);
    return true;
}

bool SV_TimelineIndex(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetTimelineIndex(RoundedSingle(value));
    return true;
}

// --- maps of events, physics, layers and sequences

template <int32_t (*BuiltinVariableSources::*Source)()>
bool GV_DsMapSource(ZZObjectBase*, int32_t, RValue* result)
{
    // The member is looked up at each read and not when the table is built, so a source may be set
    // at any time. Until then the variable reads as a ds_map reference of -1.
    auto source = Variable_Sources().*Source;
    BuiltinResult_Ref(result, "ds_map", source ? source() : -1);
    return true;
}

bool GV_IapData(ZZObjectBase*, int32_t, RValue* result)
{
    // No source stands behind this one, so it reads as async_load and event_data do while theirs
    // are unset.
    BuiltinResult_Ref(result, "ds_map", -1);
    return true;
}

// The physics binding of an instance and the room's physics world belong to the physics subsystem; without its
// hooks every instance is without binding and every room without world.
bool GV_PhysicsUnbound(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Undefined(result);
    return true;
}

// The setter for the properties of a binding while no hook is set. The value is ignored, and the
// error names the object of the instance.
bool SV_PhysicsBinding(ZZObjectBase* self, int32_t, RValue*)
{
    Runtime_Error("Can not set the physics property for object \"%s\", as physics have not been enabled for this "
                  "object.",
                  Object_GetName(Self(self)->i_objectindex));
    return false;
}

bool SV_PhysicsWorld(ZZObjectBase*, int32_t, RValue*)
{
    // Outside a room the write is dropped quietly and counts as done; inside one it is an error.
    // SV_PhysicsBinding differs in that it raises its error either way.
    if (!Instance_CurrentRoom())
        return true;
    Runtime_Error("Can not set any physics properties as physics has not been in this room.");
    return false;
}

// Without the hooks there is no number of contacts to check against, so a negative index is the
// one thing refused; 0 and above reads undefined. The message is formatted with the index that was
// asked for.
template <const char* Message>
bool GV_PhysicsContact(ZZObjectBase*, int32_t index, RValue* result)
{
    if (index < 0) {
        Runtime_Error(Message, index);
        return false;
    }
    BuiltinResult_Undefined(result);
    return true;
}

// These are named arrays because a string literal is not allowed as a template argument. Each must
// keep exactly one %d, which takes the index that GV_PhysicsContact passes.
const char kCollisionX[] = "Invalid index passed to phy_collision_x %d";
const char kCollisionY[] = "Invalid index passed to phy_collision_y %d";
const char kNormalX[] = "Invalid index passed to phy_col_normal_x %d";
const char kNormalY[] = "Invalid index passed to phy_col_normal_y %d";

// The hook is fetched at each read, so the physics subsystem may install it after the table
// exists. Once set it answers alone, result and return value included, and Unbound is not asked. V
// tells the one hook which variable is meant, so a new physics row needs an enumerator and no new
// function.
template <PhysicsVariable V, BuiltinGetter Unbound = GV_PhysicsUnbound>
bool GV_Physics(ZZObjectBase* self, int32_t index, RValue* result)
{
    auto get = Instance_PhysicsVariableHooks().get;
    return get ? get(V, Self(self), index, result) : Unbound(self, index, result);
}

// Unbound has no default here, because the rows differ in how they refuse. With no hook and no
// current room, writing phy_rotation raises the error of SV_PhysicsBinding, while writing
// phy_position_x passes quietly through SV_PhysicsWorld.
template <PhysicsVariable V, BuiltinSetter Unbound>
bool SV_Physics(ZZObjectBase* self, int32_t index, RValue* value)
{
    auto set = Instance_PhysicsVariableHooks().set;
    return set ? set(V, Self(self), index, value) : Unbound(self, index, value);
}

bool GV_DisplayAa(ZZObjectBase*, int32_t, RValue* result)
{
    // An unset source reads as 0, here and in GV_DeltaTime. Neither depends on the instance, so
    // self is ignored.
    auto source = Variable_Sources().displayAA;
    BuiltinResult_Number(result, source ? source() : 0);
    return true;
}

bool GV_DeltaTime(ZZObjectBase*, int32_t, RValue* result)
{
    auto source = Variable_Sources().frameDelta;
    BuiltinResult_Number(result, source ? double(source()) : 0);
    return true;
}

bool GV_WebglEnabled(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, 1);
    return true;
}

// The layers of the current room belong to the rooms subsystem; until it keeps them no layer exists, so an
// instance is on none.
bool GV_Layer(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Ref(result, "layer", -1);
    return true;
}

bool SV_Layer(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->m_layerId = RValue_ToInt32(value);
    return true;
}

bool GV_OnUiLayer(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, 0);
    return true;
}

bool GV_SequenceInstance(ZZObjectBase* self, int32_t, RValue* result)
{
    ZZObjectBase* sequence = Self(self)->m_pSequenceInstance;
    if (sequence) {
        // What the result held before is released first, since the object is about to take its
        // place.
        RValue_Free(result);
        RValue_InitObject(result, sequence);
    } else {
        BuiltinResult_Undefined(result);
    }
    return true;
}

bool SV_DrawnBySequence(ZZObjectBase* self, int32_t, RValue* value)
{
    Assign(Self(self), INSTANCE_DRAWN_BY_SEQUENCE, ZZGB(value, 0));
    return true;
}

} // namespace

namespace {

// A row is the name, the getter and the setter; null in the last place means there is no setter,
// as for id and the bounding box. The two functions of a row need not be of one family: x is read
// straight from its field but written through SetPosition. When a row is changed, both must still
// refer to the same state.
const BuiltinVariableRow kInstanceRows[] = {
    {"x", GetField<&CInstance::i_x>, SV_X},
    {"y", GetField<&CInstance::i_y>, SV_Y},
    {"xprevious", GetField<&CInstance::i_xprevious>, StoreField<&CInstance::i_xprevious>},
    {"yprevious", GetField<&CInstance::i_yprevious>, StoreField<&CInstance::i_yprevious>},
    {"xstart", GetField<&CInstance::i_xstart>, StoreField<&CInstance::i_xstart>},
    {"ystart", GetField<&CInstance::i_ystart>, StoreField<&CInstance::i_ystart>},
    {"hspeed", GetField<&CInstance::i_hspeed>, SV_Hspeed},
    {"vspeed", GetField<&CInstance::i_vspeed>, SV_Vspeed},
    {"direction", GetField<&CInstance::i_direction>, SV_Direction},
    {"speed", GetField<&CInstance::i_speed>, SV_Speed},
    {"friction", GetField<&CInstance::i_friction>, StoreField<&CInstance::i_friction>},
    {"gravity", GetField<&CInstance::i_gravity>, StoreField<&CInstance::i_gravity>},
    {"gravity_direction", GetField<&CInstance::i_gravitydir>, StoreField<&CInstance::i_gravitydir>},
    {"in_collision_tree", GetFlag<INSTANCE_IN_COLLISION_TREE>, nullptr},
    {"object_index", GV_ObjectIndex, nullptr},
    {"id", GV_Id, nullptr},
    {"alarm", GV_Alarm, SV_Alarm},
    {"solid", GetFlag<INSTANCE_SOLID>, SV_Solid},
    {"visible", GetFlag<INSTANCE_VISIBLE>, SetFlagNonZero<INSTANCE_VISIBLE>},
    {"managed", GetFlag<INSTANCE_MANAGED>, nullptr},
    {"collision_space", GV_CollisionSpace, nullptr},
    {"persistent", GetFlag<INSTANCE_PERSISTENT>, SetFlagNonZero<INSTANCE_PERSISTENT>},
    {"depth", GetField<&CInstance::i_depth>, SV_Depth},
    {"bbox_left", GV_Bbox<0>, nullptr},
    {"bbox_right", GV_Bbox<2>, nullptr},
    {"bbox_top", GV_Bbox<1>, nullptr},
    {"bbox_bottom", GV_Bbox<3>, nullptr},
    {"sprite_index", GV_SpriteIndex, SV_SpriteIndex},
    {"image_index", GV_ImageIndex, SV_ImageIndex},
    {"image_single", GV_ImageSingle, SV_ImageSingle},
    {"image_number", GV_ImageNumber, nullptr},
    {"sprite_width", GV_NoSpriteMeasure, nullptr},
    {"sprite_height", GV_NoSpriteMeasure, nullptr},
    {"sprite_xoffset", GV_NoSpriteMeasure, nullptr},
    {"sprite_yoffset", GV_NoSpriteMeasure, nullptr},
    {"image_xscale", GetField<&CInstance::i_imagescalex>, SetThrough<&CInstance::SetImageXScale>},
    {"image_yscale", GetField<&CInstance::i_imagescaley>, SetThrough<&CInstance::SetImageYScale>},
    {"image_angle", GetField<&CInstance::i_imageangle>, SetThrough<&CInstance::SetImageAngle>},
    {"image_alpha", GetField<&CInstance::i_imagealpha>, SetThrough<&CInstance::SetImageAlpha>},
    {"image_blend", GV_ImageBlend, SV_ImageBlend},
    {"image_speed", GetField<&CInstance::i_imagespeed>, StoreField<&CInstance::i_imagespeed>},
    {"mask_index", GV_MaskIndex, SV_MaskIndex},
    {"path_index", GV_PathIndex, nullptr},
    {"path_position", GetPathField<float, &PathTimelineBlock::i_pathposition, 0>, SetThrough<&CInstance::SetPathPosition>},
    {"path_positionprevious", GetPathField<float, &PathTimelineBlock::i_pathpositionprevious, 0>,
     SetThrough<&CInstance::SetPathPositionPrevious>},
    {"path_speed", GetPathField<float, &PathTimelineBlock::i_pathspeed, 0>, SetThrough<&CInstance::SetPathSpeed>},
    {"path_scale", GetPathField<float, &PathTimelineBlock::i_pathscale, 1>, SetThrough<&CInstance::SetPathScale>},
    {"path_orientation", GetPathField<float, &PathTimelineBlock::i_pathorientation, 0>,
     SetThrough<&CInstance::SetPathOrientation>},
    {"path_endaction", GetPathField<int32_t, &PathTimelineBlock::i_pathend, 0>, SV_PathEndaction},
    {"timeline_index", GV_TimelineIndex, SV_TimelineIndex},
    {"timeline_position", GetPathField<float, &PathTimelineBlock::i_timelineposition, -1>,
     SetThrough<&CInstance::SetTimelinePosition>},
    {"timeline_speed", GetPathField<float, &PathTimelineBlock::i_timelinespeed, -1>,
     SetThrough<&CInstance::SetTimelineSpeed>},
    {"timeline_running", GetFlag<INSTANCE_TIMELINE_RUNNING>, SetFlagBool<INSTANCE_TIMELINE_RUNNING>},
    {"timeline_loop", GetFlag<INSTANCE_TIMELINE_LOOP>, SetFlagBool<INSTANCE_TIMELINE_LOOP>},
    {"async_load", GV_DsMapSource<&BuiltinVariableSources::asyncLoad>, nullptr},
    {"event_data", GV_DsMapSource<&BuiltinVariableSources::eventData>, nullptr},
    {"iap_data", GV_IapData, nullptr},
    {"phy_rotation", GV_Physics<PHY_ROTATION>, SV_Physics<PHY_ROTATION, SV_PhysicsBinding>},
    {"phy_position_x", GV_Physics<PHY_POSITION_X>, SV_Physics<PHY_POSITION_X, SV_PhysicsWorld>},
    {"phy_position_y", GV_Physics<PHY_POSITION_Y>, SV_Physics<PHY_POSITION_Y, SV_PhysicsWorld>},
    {"phy_angular_velocity", GV_Physics<PHY_ANGULAR_VELOCITY>, SV_Physics<PHY_ANGULAR_VELOCITY, SV_PhysicsBinding>},
    {"phy_linear_velocity_x", GV_Physics<PHY_LINEAR_VELOCITY_X>, SV_Physics<PHY_LINEAR_VELOCITY_X, SV_PhysicsWorld>},
    {"phy_linear_velocity_y", GV_Physics<PHY_LINEAR_VELOCITY_Y>, SV_Physics<PHY_LINEAR_VELOCITY_Y, SV_PhysicsWorld>},
    {"phy_speed_x", GV_Physics<PHY_SPEED_X>, SV_Physics<PHY_SPEED_X, SV_PhysicsWorld>},
    {"phy_speed_y", GV_Physics<PHY_SPEED_Y>, SV_Physics<PHY_SPEED_Y, SV_PhysicsWorld>},
    {"phy_angular_damping", GV_Physics<PHY_ANGULAR_DAMPING>, SV_Physics<PHY_ANGULAR_DAMPING, SV_PhysicsBinding>},
    {"phy_linear_damping", GV_Physics<PHY_LINEAR_DAMPING>, SV_Physics<PHY_LINEAR_DAMPING, SV_PhysicsBinding>},
    {"phy_bullet", GV_Physics<PHY_BULLET>, SV_Physics<PHY_BULLET, SV_PhysicsBinding>},
    {"phy_fixed_rotation", GV_Physics<PHY_FIXED_ROTATION>, SV_Physics<PHY_FIXED_ROTATION, SV_PhysicsBinding>},
    {"phy_active", GV_Physics<PHY_ACTIVE>, SV_Physics<PHY_ACTIVE, SV_PhysicsBinding>},
    {"phy_mass", GV_Physics<PHY_MASS>, nullptr},
    {"phy_inertia", GV_Physics<PHY_INERTIA>, nullptr},
    {"phy_com_x", GV_Physics<PHY_COM_X>, nullptr},
    {"phy_com_y", GV_Physics<PHY_COM_Y>, nullptr},
    {"phy_speed", GV_Physics<PHY_SPEED>, nullptr},
    {"phy_dynamic", GV_Physics<PHY_DYNAMIC>, nullptr},
    {"phy_kinematic", GV_Physics<PHY_KINEMATIC>, nullptr},
    {"phy_sleeping", GV_Physics<PHY_SLEEPING>, nullptr},
    {"phy_position_xprevious", GV_Physics<PHY_POSITION_XPREVIOUS>, nullptr},
    {"phy_position_yprevious", GV_Physics<PHY_POSITION_YPREVIOUS>, nullptr},
    {"phy_collision_points", GV_Physics<PHY_COLLISION_POINTS>, nullptr},
    {"phy_collision_x", GV_Physics<PHY_COLLISION_X, GV_PhysicsContact<kCollisionX>>, nullptr},
    {"phy_collision_y", GV_Physics<PHY_COLLISION_Y, GV_PhysicsContact<kCollisionY>>, nullptr},
    {"phy_col_normal_x", GV_Physics<PHY_COL_NORMAL_X, GV_PhysicsContact<kNormalX>>, nullptr},
    {"phy_col_normal_y", GV_Physics<PHY_COL_NORMAL_Y, GV_PhysicsContact<kNormalY>>, nullptr},
    {"display_aa", GV_DisplayAa, nullptr},
    {"delta_time", GV_DeltaTime, nullptr},
    {"webgl_enabled", GV_WebglEnabled, nullptr},
    {"layer", GV_Layer, SV_Layer},
    {"on_ui_layer", GV_OnUiLayer, nullptr},
    {"in_sequence", GetFlag<INSTANCE_IN_SEQUENCE>, nullptr},
    {"sequence_instance", GV_SequenceInstance, nullptr},
    {"drawn_by_sequence", GetFlag<INSTANCE_DRAWN_BY_SEQUENCE>, SV_DrawnBySequence},
};

} // namespace

// The count comes from the array, so adding a row needs no second edit. A const at namespace scope
// is private to its source file unless declared extern before, so the header with that declaration
// has to stay included here.
const BuiltinVariableRows g_InstanceVariableRows{kInstanceRows, int32_t(std::size(kInstanceRows))};
