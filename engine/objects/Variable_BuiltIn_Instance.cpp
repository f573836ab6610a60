// The instance variables: self is always an instance (the variable access checks the object kind first).
#include "objects/Variable_BuiltIn_Instance.h"

#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Lists.h"
#include "script/Builtin_Args.h"
#include "script/Script_Error.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <cmath>
#include <iterator>

namespace {

CInstance* Self(ZZObjectBase* self)
{
    return static_cast<CInstance*>(self);
}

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

template <float CInstance::*Field>
bool StoreField(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->*Field = Single(value);
    return true;
}

template <uint32_t Flag>
bool GetFlag(ZZObjectBase* self, int32_t, RValue* result)
{
    BuiltinResult_Number(result, (Self(self)->m_instanceFlags & Flag) ? 1 : 0);
    return true;
}

void Assign(CInstance* instance, uint32_t flag, bool on)
{
    if (on)
        instance->m_instanceFlags |= flag;
    else
        instance->m_instanceFlags &= ~flag;
}

template <uint32_t Flag>
bool SetFlagNonZero(ZZObjectBase* self, int32_t, RValue* value)
{
    Assign(Self(self), Flag, Builtin_AsNonZero(value));
    return true;
}

template <uint32_t Flag>
bool SetFlagBool(ZZObjectBase* self, int32_t, RValue* value)
{
    Assign(Self(self), Flag, Builtin_AsBool(value));
    return true;
}

// Path and timeline fields: the block's value, or the default a getter gives without a block.
template <typename T, T CInstancePathBlock::*Field, int Default>
bool GetPathField(ZZObjectBase* self, int32_t, RValue* result)
{
    const CInstancePathBlock* block = Self(self)->m_pPathBlock;
    BuiltinResult_Number(result, block ? double(block->*Field) : double(Default));
    return true;
}

template <float CInstancePathBlock::*Field>
bool StorePathField(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->EnsurePathBlock()->*Field = Single(value);
    return true;
}

// --- position and motion

bool SV_X(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetPosition(Single(value), Self(self)->m_y);
    return true;
}

bool SV_Y(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetPosition(Self(self)->m_x, Single(value));
    return true;
}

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
    BuiltinResult_Ref(result, "object", Self(self)->m_objectIndex);
    return true;
}

// A method of a plain struct runs with the struct as self: its id reads -1.
bool GV_Id(ZZObjectBase* self, int32_t, RValue* result)
{
    if (!self || self->m_kind != OBJECT_KIND_INSTANCE)
        BuiltinResult_Number(result, -1);
    else
        BuiltinResult_Ref(result, "instance", Self(self)->m_id);
    return true;
}

bool GV_Alarm(ZZObjectBase* self, int32_t index, RValue* result)
{
    BuiltinResult_Number(result, Self(self)->GetAlarm(int32_t(Builtin_ClampIndex(index, INSTANCE_ALARM_COUNT))));
    return true;
}

bool SV_Alarm(ZZObjectBase* self, int32_t index, RValue* value)
{
    double number = RValue_ToReal(value);
    int32_t truncated = std::isnan(number) ? 0 : int32_t(std::fmax(std::fmin(number, INT32_MAX), INT32_MIN));
    Self(self)->SetAlarm(int32_t(Builtin_ClampIndex(index, INSTANCE_ALARM_COUNT)), truncated);
    return true;
}

// Clearing solid leaves the collision tree unless the trees hold every instance or the object is interested in
// collisions; the collision subsystem keeps the trees, so here only the flags change.
bool SV_Solid(ZZObjectBase* self, int32_t, RValue* value)
{
    if (Builtin_AsNonZero(value))
        Self(self)->m_instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
    else
        Self(self)->m_instanceFlags &= ~uint32_t(INSTANCE_SOLID);
    return true;
}

bool GV_CollisionSpace(ZZObjectBase* self, int32_t, RValue* result)
{
    uint32_t flags = Self(self)->m_instanceFlags;
    BuiltinResult_Number(result, (flags & INSTANCE_UI_GUI_SPACE) ? 2 : (flags & INSTANCE_UI_ROOM_SPACE) ? 1 : 0);
    return true;
}

bool SV_Depth(ZZObjectBase* self, int32_t, RValue* value)
{
    CInstance* instance = Self(self);
    if (instance->m_instanceFlags & INSTANCE_UI_ROOM_SPACE) {
        Runtime_Error("Can't set depth on instance on ui layers");
        return false;
    }
    float depth = Single(value);
    if (depth == instance->m_depth)
        return true;
    instance->m_depth = depth;
    Instance_NoteDepthChanged(instance);
    return true;
}

// --- sprite and image

bool GV_SpriteIndex(ZZObjectBase* self, int32_t, RValue* result)
{
    BuiltinResult_Ref(result, "sprite", Self(self)->m_spriteIndex);
    return true;
}

bool SV_SpriteIndex(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetSpriteIndex(RValue_ToInt32(value));
    return true;
}

bool SV_ImageIndex(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->m_imageIndex = Single(value);
    Self(self)->m_pendingFrameAdvance = 0;
    return true;
}

bool GV_ImageSingle(ZZObjectBase* self, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Self(self)->m_imageSpeed != 0 ? -1 : Self(self)->m_imageIndex);
    return true;
}

bool SV_ImageSingle(ZZObjectBase* self, int32_t, RValue* value)
{
    CInstance* instance = Self(self);
    double number = RValue_ToReal(value);
    if (number < 0) {
        instance->m_imageSpeed = 1;
        return true;
    }
    instance->m_imageIndex = float(number);
    instance->m_pendingFrameAdvance = 0;
    instance->m_imageSpeed = 0;
    return true;
}

// The image count and the sprite's measures come from the sprite table, which the graphic assets keep: an index
// that names no sprite gives 0.
bool GV_NoSpriteMeasure(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, 0);
    return true;
}

bool GV_ImageBlend(ZZObjectBase* self, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Self(self)->m_imageBlend);
    return true;
}

bool SV_ImageBlend(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->m_imageBlend = ZZGU32(value, 0);
    return true;
}

bool GV_MaskIndex(ZZObjectBase* self, int32_t, RValue* result)
{
    BuiltinResult_Ref(result, "sprite", Self(self)->m_maskIndex);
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
    const CInstancePathBlock* block = Self(self)->m_pPathBlock;
    BuiltinResult_Ref(result, "path", block ? block->pathIndex : -1);
    return true;
}

bool SV_PathPosition(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetPathPosition(Single(value));
    return true;
}

bool SV_PathPositionprevious(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->SetPathPositionPrevious(Single(value));
    return true;
}

int32_t RoundedSingle(const RValue* value)
{
    float single = Single(value);
    return std::isnan(single) ? 0 : int32_t(std::nearbyint(std::fmax(std::fmin(single, 2.1e9f), -2.1e9f)));
}

bool SV_PathEndaction(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->EnsurePathBlock()->pathEndAction = RoundedSingle(value);
    return true;
}

bool GV_TimelineIndex(ZZObjectBase* self, int32_t, RValue* result)
{
    const CInstancePathBlock* block = Self(self)->m_pPathBlock;
    BuiltinResult_Ref(result, "timeline", block ? block->timelineIndex : -1);
    return true;
}

bool SV_TimelineIndex(ZZObjectBase* self, int32_t, RValue* value)
{
    Self(self)->EnsurePathBlock()->timelineIndex = RoundedSingle(value);
    return true;
}

// --- maps of events, physics, layers and sequences

template <int32_t (*BuiltinVariableSources::*Source)()>
bool GV_DsMapSource(ZZObjectBase*, int32_t, RValue* result)
{
    auto source = Variable_Sources().*Source;
    BuiltinResult_Ref(result, "ds_map", source ? source() : -1);
    return true;
}

bool GV_IapData(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Ref(result, "ds_map", -1);
    return true;
}

// The physics binding of an instance and the room's physics world belong to the physics subsystem; until it
// binds instances, every instance is without binding and every room without world.
bool GV_PhysicsUnbound(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Undefined(result);
    return true;
}

bool SV_PhysicsBinding(ZZObjectBase* self, int32_t, RValue*)
{
    Runtime_Error("Can not set the physics property for object \"%s\", as physics have not been enabled for this "
                  "object.",
                  Object_GetName(Self(self)->m_objectIndex));
    return false;
}

bool SV_PhysicsWorld(ZZObjectBase*, int32_t, RValue*)
{
    if (!Instance_RoomInstances())
        return true;
    Runtime_Error("Can not set any physics properties as physics has not been in this room.");
    return false;
}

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

const char kCollisionX[] = "Invalid index passed to phy_collision_x %d";
const char kCollisionY[] = "Invalid index passed to phy_collision_y %d";
const char kNormalX[] = "Invalid index passed to phy_col_normal_x %d";
const char kNormalY[] = "Invalid index passed to phy_col_normal_y %d";

bool GV_DisplayAa(ZZObjectBase*, int32_t, RValue* result)
{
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

const BuiltinVariableRow kInstanceRows[] = {
    {"x", GetField<&CInstance::m_x>, SV_X},
    {"y", GetField<&CInstance::m_y>, SV_Y},
    {"xprevious", GetField<&CInstance::m_xprevious>, StoreField<&CInstance::m_xprevious>},
    {"yprevious", GetField<&CInstance::m_yprevious>, StoreField<&CInstance::m_yprevious>},
    {"xstart", GetField<&CInstance::m_xstart>, StoreField<&CInstance::m_xstart>},
    {"ystart", GetField<&CInstance::m_ystart>, StoreField<&CInstance::m_ystart>},
    {"hspeed", GetField<&CInstance::m_hspeed>, SV_Hspeed},
    {"vspeed", GetField<&CInstance::m_vspeed>, SV_Vspeed},
    {"direction", GetField<&CInstance::m_direction>, SV_Direction},
    {"speed", GetField<&CInstance::m_speed>, SV_Speed},
    {"friction", GetField<&CInstance::m_friction>, StoreField<&CInstance::m_friction>},
    {"gravity", GetField<&CInstance::m_gravity>, StoreField<&CInstance::m_gravity>},
    {"gravity_direction", GetField<&CInstance::m_gravityDirection>, StoreField<&CInstance::m_gravityDirection>},
    {"in_collision_tree", GetFlag<INSTANCE_IN_COLLISION_TREE>, nullptr},
    {"object_index", GV_ObjectIndex, nullptr},
    {"id", GV_Id, nullptr},
    {"alarm", GV_Alarm, SV_Alarm},
    {"solid", GetFlag<INSTANCE_SOLID>, SV_Solid},
    {"visible", GetFlag<INSTANCE_VISIBLE>, SetFlagNonZero<INSTANCE_VISIBLE>},
    {"managed", GetFlag<INSTANCE_MANAGED>, nullptr},
    {"collision_space", GV_CollisionSpace, nullptr},
    {"persistent", GetFlag<INSTANCE_PERSISTENT>, SetFlagNonZero<INSTANCE_PERSISTENT>},
    {"depth", GetField<&CInstance::m_depth>, SV_Depth},
    {"bbox_left", GetField<&CInstance::m_bboxLeft>, nullptr},
    {"bbox_right", GetField<&CInstance::m_bboxRight>, nullptr},
    {"bbox_top", GetField<&CInstance::m_bboxTop>, nullptr},
    {"bbox_bottom", GetField<&CInstance::m_bboxBottom>, nullptr},
    {"sprite_index", GV_SpriteIndex, SV_SpriteIndex},
    {"image_index", GetField<&CInstance::m_imageIndex>, SV_ImageIndex},
    {"image_single", GV_ImageSingle, SV_ImageSingle},
    {"image_number", GV_NoSpriteMeasure, nullptr},
    {"sprite_width", GV_NoSpriteMeasure, nullptr},
    {"sprite_height", GV_NoSpriteMeasure, nullptr},
    {"sprite_xoffset", GV_NoSpriteMeasure, nullptr},
    {"sprite_yoffset", GV_NoSpriteMeasure, nullptr},
    {"image_xscale", GetField<&CInstance::m_imageXScale>, StoreField<&CInstance::m_imageXScale>},
    {"image_yscale", GetField<&CInstance::m_imageYScale>, StoreField<&CInstance::m_imageYScale>},
    {"image_angle", GetField<&CInstance::m_imageAngle>, StoreField<&CInstance::m_imageAngle>},
    {"image_alpha", GetField<&CInstance::m_imageAlpha>, StoreField<&CInstance::m_imageAlpha>},
    {"image_blend", GV_ImageBlend, SV_ImageBlend},
    {"image_speed", GetField<&CInstance::m_imageSpeed>, StoreField<&CInstance::m_imageSpeed>},
    {"mask_index", GV_MaskIndex, SV_MaskIndex},
    {"path_index", GV_PathIndex, nullptr},
    {"path_position", GetPathField<float, &CInstancePathBlock::pathPosition, 0>, SV_PathPosition},
    {"path_positionprevious", GetPathField<float, &CInstancePathBlock::pathPositionPrevious, 0>,
     SV_PathPositionprevious},
    {"path_speed", GetPathField<float, &CInstancePathBlock::pathSpeed, 0>, StorePathField<&CInstancePathBlock::pathSpeed>},
    {"path_scale", GetPathField<float, &CInstancePathBlock::pathScale, 1>, StorePathField<&CInstancePathBlock::pathScale>},
    {"path_orientation", GetPathField<float, &CInstancePathBlock::pathOrientation, 0>,
     StorePathField<&CInstancePathBlock::pathOrientation>},
    {"path_endaction", GetPathField<int32_t, &CInstancePathBlock::pathEndAction, 0>, SV_PathEndaction},
    {"timeline_index", GV_TimelineIndex, SV_TimelineIndex},
    {"timeline_position", GetPathField<float, &CInstancePathBlock::timelinePosition, -1>,
     StorePathField<&CInstancePathBlock::timelinePosition>},
    {"timeline_speed", GetPathField<float, &CInstancePathBlock::timelineSpeed, -1>,
     StorePathField<&CInstancePathBlock::timelineSpeed>},
    {"timeline_running", GetFlag<INSTANCE_TIMELINE_RUNNING>, SetFlagBool<INSTANCE_TIMELINE_RUNNING>},
    {"timeline_loop", GetFlag<INSTANCE_TIMELINE_LOOP>, SetFlagBool<INSTANCE_TIMELINE_LOOP>},
    {"async_load", GV_DsMapSource<&BuiltinVariableSources::asyncLoad>, nullptr},
    {"event_data", GV_DsMapSource<&BuiltinVariableSources::eventData>, nullptr},
    {"iap_data", GV_IapData, nullptr},
    {"phy_rotation", GV_PhysicsUnbound, SV_PhysicsBinding},
    {"phy_position_x", GV_PhysicsUnbound, SV_PhysicsWorld},
    {"phy_position_y", GV_PhysicsUnbound, SV_PhysicsWorld},
    {"phy_angular_velocity", GV_PhysicsUnbound, SV_PhysicsBinding},
    {"phy_linear_velocity_x", GV_PhysicsUnbound, SV_PhysicsWorld},
    {"phy_linear_velocity_y", GV_PhysicsUnbound, SV_PhysicsWorld},
    {"phy_speed_x", GV_PhysicsUnbound, SV_PhysicsWorld},
    {"phy_speed_y", GV_PhysicsUnbound, SV_PhysicsWorld},
    {"phy_angular_damping", GV_PhysicsUnbound, SV_PhysicsBinding},
    {"phy_linear_damping", GV_PhysicsUnbound, SV_PhysicsBinding},
    {"phy_bullet", GV_PhysicsUnbound, SV_PhysicsBinding},
    {"phy_fixed_rotation", GV_PhysicsUnbound, SV_PhysicsBinding},
    {"phy_active", GV_PhysicsUnbound, SV_PhysicsBinding},
    {"phy_mass", GV_PhysicsUnbound, nullptr},
    {"phy_inertia", GV_PhysicsUnbound, nullptr},
    {"phy_com_x", GV_PhysicsUnbound, nullptr},
    {"phy_com_y", GV_PhysicsUnbound, nullptr},
    {"phy_speed", GV_PhysicsUnbound, nullptr},
    {"phy_dynamic", GV_PhysicsUnbound, nullptr},
    {"phy_kinematic", GV_PhysicsUnbound, nullptr},
    {"phy_sleeping", GV_PhysicsUnbound, nullptr},
    {"phy_position_xprevious", GV_PhysicsUnbound, nullptr},
    {"phy_position_yprevious", GV_PhysicsUnbound, nullptr},
    {"phy_collision_points", GV_PhysicsUnbound, nullptr},
    {"phy_collision_x", GV_PhysicsContact<kCollisionX>, nullptr},
    {"phy_collision_y", GV_PhysicsContact<kCollisionY>, nullptr},
    {"phy_col_normal_x", GV_PhysicsContact<kNormalX>, nullptr},
    {"phy_col_normal_y", GV_PhysicsContact<kNormalY>, nullptr},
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

const BuiltinVariableRows g_InstanceVariableRows{kInstanceRows, int32_t(std::size(kInstanceRows))};
