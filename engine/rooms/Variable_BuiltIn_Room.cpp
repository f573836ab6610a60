// The current room's global variables: instance_count to view_camera, one run of the global table.
#include "rooms/Variable_BuiltIn_Room.h"

#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/Instance_Lists.h"
#include "rooms/CRoom.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "script/Variable_RunState.h"

#include <iterator>

namespace {

// What room_speed reads as while no frameRate source is set.
constexpr double kDefaultFrameRate = 30;

// --- the current room

bool GV_InstanceCount(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Instance_ActiveCount());
    return true;
}

// An index for which Instance_IdGet finds no instance reads as a reference to -4 and is not an
// error.
bool GV_InstanceId(ZZObjectBase*, int32_t index, RValue* result)
{
    CInstance* instance = Instance_IdGet(index);
    BuiltinResult_Ref(result, "instance", instance ? instance->m_id : -4);
    return true;
}

// The field is a template argument because a table row holds a bare function pointer and has no
// place to say which member to read. Without a current room the reading is -1.
template <int32_t CRoom::*Field>
bool GetRoomInt(ZZObjectBase*, int32_t, RValue* result)
{
    CRoom* room = Room_GetCurrent();
    BuiltinResult_Number(result, room ? room->*Field : -1);
    return true;
}

// Without a current room the value is dropped and the store still reports success.
template <int32_t CRoom::*Field>
bool StoreRoomRounded(ZZObjectBase*, int32_t, RValue* value)
{
    if (CRoom* room = Room_GetCurrent())
        room->*Field = Builtin_Rounded(value);
    return true;
}

// Fields of the room or of its instances' part (the persistence), by member pointer.
template <auto Field>
bool GetRoomFlag(ZZObjectBase*, int32_t, RValue* result)
{
    CRoom* room = Room_GetCurrent();
    // The -1 for a missing room stays distinct from the 0 and 1 that StoreRoomBool writes.
    BuiltinResult_Number(result, room ? room->*Field : -1);
    return true;
}

// With auto the member pointer may have a type of its own for each use, a pointer to an inherited
// member included, whose type names the base class.
template <auto Field>
bool StoreRoomBool(ZZObjectBase*, int32_t, RValue* value)
{
    if (CRoom* room = Room_GetCurrent())
        room->*Field = Builtin_AsBool(value) ? 1 : 0;
    return true;
}

bool GV_RoomCaption(ZZObjectBase*, int32_t, RValue* result)
{
    CRoom* room = Room_GetCurrent();
    BuiltinResult_String(result, room ? room->m_caption.c_str() : "");
    return true;
}

// A value that is not a string is not converted: storing 5 clears the caption, as does a string
// without a body or text. Without a current room nothing is stored.
bool SV_RoomCaption(ZZObjectBase*, int32_t, RValue* value)
{
    CRoom* room = Room_GetCurrent();
    if (!room)
        return true;
    bool text = value->Kind() == VALUE_STRING && value->str && value->str->text;
    room->m_caption = text ? value->str->text : "";
    return true;
}

// The speed belongs to the frame-rate source and not to the room, so it can be read without a
// current room.
bool GV_RoomSpeed(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Variable_Sources().frameRate ? Variable_Sources().frameRate() : kDefaultFrameRate);
    return true;
}

bool SV_RoomSpeed(ZZObjectBase*, int32_t, RValue* value)
{
    double rate = RValue_ToReal(value);
    // Only the test uses the rounded value; the setter gets the rate as given. 29.97 passes and is
    // handed on as 29.97, while 0.2 is refused although it is above 0.
    if (Builtin_Rounded(value) <= 0) {
        Runtime_Error("Trying to set the room speed to a value <= 0.");
        // The one store in this table that reports failure; the rate is left as it was.
        return false;
    }
    // Without a setter a valid speed is dropped and the store still succeeds.
    if (Variable_Sources().setFrameRate)
        Variable_Sources().setFrameRate(rate);
    return true;
}

// --- views: an index outside 0..7 uses view 0

CView* ViewOf(int32_t index)
{
    // The result points into the current room's own view array, so it is fetched anew for each
    // access and not kept. It is null only without a current room, which each caller tests.
    CRoom* room = Room_GetCurrent();
    return room ? &room->m_views[Builtin_ClampIndex(index, ROOM_VIEW_COUNT)] : nullptr;
}

// T is a parameter because the fields are bytes, floats and 32-bit integers; each of them widens
// to double without loss. NoRoom is the reading without a current room: 0 for view_camera, -1 for
// the other rows that use this.
template <typename T, T CView::*Field, int NoRoom>
bool GetView(ZZObjectBase*, int32_t index, RValue* result)
{
    CView* view = ViewOf(index);
    BuiltinResult_Number(result, view ? double(view->*Field) : double(NoRoom));
    return true;
}

// The number is narrowed to single precision, so it may read back changed: 16777217 comes back as
// 16777216.
template <float CView::*Field>
bool StoreViewSingle(ZZObjectBase*, int32_t index, RValue* value)
{
    if (CView* view = ViewOf(index))
        view->*Field = float(RValue_ToReal(value));
    return true;
}

template <int32_t CView::*Field>
bool StoreViewRounded(ZZObjectBase*, int32_t index, RValue* value)
{
    if (CView* view = ViewOf(index))
        view->*Field = Builtin_Rounded(value);
    return true;
}

// Kept apart from the other view stores because the field is a byte that holds just 0 or 1,
// whatever number the script gave.
bool SV_ViewVisible(ZZObjectBase*, int32_t index, RValue* value)
{
    if (CView* view = ViewOf(index))
        view->visible = Builtin_AsBool(value) ? 1 : 0;
    return true;
}

// Without a current room the script still gets a surface reference, to -1.
bool GV_ViewSurfaceId(ZZObjectBase*, int32_t index, RValue* result)
{
    CView* view = ViewOf(index);
    BuiltinResult_Ref(result, "surface", view ? view->surfaceId : -1);
    return true;
}

bool SV_ViewSurfaceId(ZZObjectBase*, int32_t index, RValue* value)
{
    if (CView* view = ViewOf(index))
        view->surfaceId = RValue_ToInt32(value);
    return true;
}

// Read from the run state and not from the room. Views_Update sets it to a visible view's index
// while that view's camera updates, and to 0 afterwards.
bool GV_ViewCurrent(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, g_VariableRunState.viewCurrent);
    return true;
}

// A null third entry marks a variable without a store function: instance_count, instance_id and
// view_current. A getter and a store in one row must name the same field, which the compiler does
// not check.
const BuiltinVariableRow kRoomRows[] = {
    {"instance_count", GV_InstanceCount, nullptr},
    {"instance_id", GV_InstanceId, nullptr},
    {"room_width", GetRoomInt<&CRoom::m_width>, StoreRoomRounded<&CRoom::m_width>},
    {"room_height", GetRoomInt<&CRoom::m_height>, StoreRoomRounded<&CRoom::m_height>},
    {"room_caption", GV_RoomCaption, SV_RoomCaption},
    {"room_speed", GV_RoomSpeed, SV_RoomSpeed},
    {"room_persistent", GetRoomFlag<&CRoom::m_persistent>, StoreRoomBool<&CRoom::m_persistent>},
    {"view_enabled", GetRoomFlag<&CRoom::m_viewsEnabled>, StoreRoomBool<&CRoom::m_viewsEnabled>},
    {"view_current", GV_ViewCurrent, nullptr},
    {"view_visible", GetView<uint8_t, &CView::visible, -1>, SV_ViewVisible},
    {"view_xview", GetView<float, &CView::xview, -1>, StoreViewSingle<&CView::xview>},
    {"view_yview", GetView<float, &CView::yview, -1>, StoreViewSingle<&CView::yview>},
    {"view_wview", GetView<float, &CView::wview, -1>, StoreViewSingle<&CView::wview>},
    {"view_hview", GetView<float, &CView::hview, -1>, StoreViewSingle<&CView::hview>},
    {"view_xport", GetView<int32_t, &CView::xport, -1>, StoreViewRounded<&CView::xport>},
    {"view_yport", GetView<int32_t, &CView::yport, -1>, StoreViewRounded<&CView::yport>},
    {"view_wport", GetView<int32_t, &CView::wport, -1>, StoreViewRounded<&CView::wport>},
    {"view_hport", GetView<int32_t, &CView::hport, -1>, StoreViewRounded<&CView::hport>},
    {"view_angle", GetView<float, &CView::angle, -1>, StoreViewSingle<&CView::angle>},
    {"view_hborder", GetView<int32_t, &CView::hborder, -1>, StoreViewRounded<&CView::hborder>},
    {"view_vborder", GetView<int32_t, &CView::vborder, -1>, StoreViewRounded<&CView::vborder>},
    {"view_hspeed", GetView<int32_t, &CView::hspeed, -1>, StoreViewRounded<&CView::hspeed>},
    {"view_vspeed", GetView<int32_t, &CView::vspeed, -1>, StoreViewRounded<&CView::vspeed>},
    {"view_object", GetView<int32_t, &CView::object, -1>, StoreViewRounded<&CView::object>},
    {"view_surface_id", GV_ViewSurfaceId, SV_ViewSurfaceId},
    {"view_camera", GetView<int32_t, &CView::cameraId, 0>, StoreViewRounded<&CView::cameraId>},
};

} // namespace

// The extern declaration in the header gives this const object external linkage; without that
// include it would be private to this unit. The count follows the table, so a new row needs no
// change here.
const BuiltinVariableRows g_RoomVariableRows{kRoomRows, int32_t(std::size(kRoomRows))};
