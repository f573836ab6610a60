// The collision built-ins, the two distance built-ins and the two position tests. Every collision built-in shares one
// frame: its leading numbers give the shape, then come the target, the precise and not-me flags and, for the list
// forms, the list and whether it is ordered. The target is an array of targets, a tilemap reference, an object or
// instance reference, or a number; a reference of another type is refused with the form's own text. The single forms
// answer the first instance (or tilemap) found, else the reference -4; the list forms gather every hit into a list
// of their own, move it into the script's list and answer how many they moved. position_meeting takes its target in
// the same frame, as a precise point.
#include "objects/Collision_Builtins.h"

#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "data/CDS_List.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "objects/Collision_Hooks.h"
#include "objects/Collision_Queries.h"
#include "objects/Instance_Activation.h"
#include "objects/Instance_Place.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <iterator>

namespace {

constexpr int32_t kNoInstance = -4;
constexpr int64_t kNothing = -1;

enum QueryShape { SHAPE_POINT, SHAPE_RECTANGLE, SHAPE_CIRCLE, SHAPE_ELLIPSE, SHAPE_LINE };

struct QueryForm {
    QueryShape shape;
    bool list;
    int32_t coordinates; // the leading numbers
    const char* refused; // the text for a reference of another type, with the type
};

// By form: the single and the list form of each shape.
constexpr QueryForm kForms[] = {
    {SHAPE_POINT, false, 2, "collision_point being called with handle that isn't a tilemap, instance or object %d\n"},
    {SHAPE_POINT, true, 2,
     "collision_point_list being called with handle that isn't a tilemap, instance or object %d\n"},
    {SHAPE_RECTANGLE, false, 4,
     "collision_rectangle being called with handle that isn't a tilemap, instance or object %d\n"},
    {SHAPE_RECTANGLE, true, 4,
     "collision_rectangle_list being called with handle that isn't a tilemap, instance or object %d\n"},
    {SHAPE_CIRCLE, false, 3, "Collision test being called with handle that isn't a tilemap, instance or object %d\n"},
    {SHAPE_CIRCLE, true, 3, "Collision test being called with handle that isn't a tilemap, instance or object %d\n"},
    {SHAPE_ELLIPSE, false, 4, "Collision test being called with handle that isn't a tilemap, instance or object %d\n"},
    {SHAPE_ELLIPSE, true, 4, "Collision test being called with handle that isn't a tilemap, instance or object %d\n"},
    {SHAPE_LINE, false, 4, "collision_line being called with handle that isn't a tilemap, instance or object %d\n"},
    {SHAPE_LINE, true, 4,
     "collision_line_list being called with handle that isn't a tilemap, instance or object %d\n"},
};

constexpr QueryForm kPositionMeeting{SHAPE_POINT, false, 2,
                                     "position_meeting being called with handle that isn't a tilemap, instance or "
                                     "object %d\n"};

// One call: the shape in room coordinates (a point as x1, y1; a circle as its box), the point a list is ordered
// from, the flags and the caller's collision space.
struct QueryCall {
    const QueryForm* form;
    ZZObjectBase* self;
    float x1, y1, x2, y2;
    float px, py;
    bool precise, notMe;
    int32_t space;
    bool selfAndOther = false; // the targets -1 and -2 stand for self and other
    ZZObjectBase* other = nullptr;
};

QueryCall ReadCall(const QueryForm& form, ZZObjectBase* self, RValue* args)
{
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    QueryCall call{&form, self, x, y, x, y, x, y, false, false, Collision_SpaceOf(self)};
    if (form.shape == SHAPE_CIRCLE) {
        const float r = ZZGF(args, 2);
        call.x1 = x - r;
        call.y1 = y - r;
        call.x2 = x + r;
        call.y2 = y + r;
    } else if (form.coordinates == 4) {
        call.x2 = ZZGF(args, 2);
        call.y2 = ZZGF(args, 3);
    }
    if (form.shape == SHAPE_RECTANGLE || form.shape == SHAPE_ELLIPSE) {
        call.px = (call.x1 + call.x2) / 2;
        call.py = (call.y1 + call.y2) / 2;
    }
    return call;
}

// The collision built-ins' flags after the target; not-me means nothing to a self that is no instance.
void ReadFlags(QueryCall* call, RValue* args)
{
    const int32_t n = call->form->coordinates;
    call->precise = ZZGB(args, n + 1);
    const bool notMe = ZZGB(args, n + 2);
    call->notMe = notMe && call->self && call->self->m_kind == OBJECT_KIND_INSTANCE;
}

CInstance* SearchInstances(const QueryCall& c, int32_t target, CDS_List* list)
{
    switch (c.form->shape) {
    case SHAPE_POINT:
        return Collision_PointScan(c.self, c.x1, c.y1, target, c.precise, c.notMe, list);
    case SHAPE_RECTANGLE:
        return Collision_RectangleQuery(c.self, c.x1, c.y1, c.x2, c.y2, c.space, target, c.precise, c.notMe, list);
    case SHAPE_LINE:
        return Collision_LineQuery(c.self, c.x1, c.y1, c.x2, c.y2, c.space, target, c.precise, c.notMe, list);
    default:
        return Collision_EllipseScan(c.self, c.x1, c.y1, c.x2, c.y2, target, c.precise, c.notMe, list);
    }
}

bool SearchTilemap(const QueryCall& c, int32_t tilemap, CDS_List* list)
{
    const CollisionTilemapHooks& hooks = Collision_TilemapHooks();
    switch (c.form->shape) {
    case SHAPE_POINT:
        return hooks.point && hooks.point(c.x1, c.y1, tilemap, list);
    case SHAPE_RECTANGLE:
        return hooks.rectangle && hooks.rectangle(c.x1, c.y1, c.x2, c.y2, tilemap, list, c.precise);
    case SHAPE_LINE:
        return hooks.line && hooks.line(c.x1, c.y1, c.x2, c.y2, tilemap, list, c.precise);
    default:
        return hooks.ellipse && hooks.ellipse(c.x1, c.y1, c.x2, c.y2, tilemap, list, c.precise);
    }
}

// -1 and -2 as the ids of self and other, for the forms that take them so.
int32_t TargetNumber(const QueryCall& c, RValue* target)
{
    const int32_t number = ZZGI32(target, 0);
    ZZObjectBase* named = !c.selfAndOther ? nullptr : (number == -1 ? c.self : (number == -2 ? c.other : nullptr));
    return named && named->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(named)->m_id : number;
}

// One target that is no array: what it hit (an instance's reference or the tilemap reference), or nothing; with a
// list every hit goes there and the answer is nothing.
int64_t SearchOne(const QueryCall& c, RValue* target, CDS_List* list)
{
    if (Collision_IsTilemapRef(*target))
        return SearchTilemap(c, target->v32, list) && !list ? target->v64 : kNothing;
    CInstance* found = SearchInstances(c, TargetNumber(c, target), list);
    return found ? Collision_InstanceRef(found->m_id) : kNothing;
}

int64_t Search(const QueryCall& c, RValue* target, CDS_List* list)
{
    if (target->Kind() == VALUE_ARRAY) {
        const RefArray* array = target->arr;
        for (int32_t i = 0; array && i < array->length; ++i) {
            const int64_t hit = SearchOne(c, &array->items[i], list);
            if (hit != kNothing)
                return hit;
        }
        return kNothing;
    }
    if (target->Kind() == VALUE_REF) {
        const int32_t type = Collision_RefType(*target);
        if (type != COLLISION_REF_TILEMAP && type != REFTYPE_ASSET && type != REFTYPE_INSTANCE) {
            Runtime_Error(c.form->refused, type);
            return kNothing;
        }
    }
    return SearchOne(c, target, list);
}

void SetReference(RValue& result, int64_t payload)
{
    RValue_Free(&result);
    RValue_InitUnset(&result);
    result.v64 = payload;
    result.kind = VALUE_REF;
}

template <int F>
void F_Collision(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    const QueryForm& form = kForms[F];
    SetReference(result, Collision_InstanceRef(kNoInstance));
    QueryCall call = ReadCall(form, self, args);
    ReadFlags(&call, args);
    const int64_t hit = Search(call, &args[form.coordinates], nullptr);
    if (hit != kNothing)
        SetReference(result, hit);
}

template <int F>
void F_CollisionList(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    const QueryForm& form = kForms[F];
    const int32_t n = form.coordinates;
    CDS_List* list = DsList_Get(ZZGI32(args, n + 3));
    if (!list)
        return;
    QueryCall call = ReadCall(form, self, args);
    ReadFlags(&call, args);
    const bool ordered = ZZGB(args, n + 4);
    CDS_List found;
    Search(call, &args[n], &found);
    const int32_t count = found.Size();
    Collision_MoveToList(&found, list, call.px, call.py, ordered);
    BuiltinResult_Number(&result, count);
}

void F_DistanceToPoint(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    CInstance* instance = Instance_SelfOr(self, "distance_to_point() can only be called from an instance\n");
    if (instance)
        BuiltinResult_Number(&result, Collision_DistanceToPoint(instance, ZZGR(args, 0), ZZGR(args, 1)));
}

// Refused from a self that is no instance, as distance_to_point is: the distance is measured from self's box.
void F_DistanceToObject(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    CInstance* instance = Instance_SelfOr(self, "distance_to_object() can only be called from an instance\n");
    if (instance)
        BuiltinResult_Number(&result, Collision_DistanceToObject(instance, other, ZZGI32(args, 0)));
}

void F_PositionEmpty(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    const bool empty = !Instance_AtPosition(ZZGF(args, 0), ZZGF(args, 1), Collision_SpaceOf(self), -3, nullptr);
    BuiltinResult_Number(&result, empty ? 1 : 0);
}

// A precise point over every space, the caller included.
void F_PositionMeeting(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    QueryCall call = ReadCall(kPositionMeeting, self, args);
    call.precise = true;
    call.selfAndOther = true;
    call.other = other;
    BuiltinResult_Number(&result, Search(call, &args[2], nullptr) != kNothing ? 1 : 0);
}

} // namespace

const BuiltinFunction* Collision_BuiltinRows(size_t* count)
{
    static const BuiltinFunction kRows[] = {
        {"distance_to_point", F_DistanceToPoint, 2},
        {"distance_to_object", F_DistanceToObject, 1},
        {"collision_point", F_Collision<0>, 5},
        {"collision_point_list", F_CollisionList<1>, 7},
        {"collision_rectangle", F_Collision<2>, 7},
        {"collision_rectangle_list", F_CollisionList<3>, 9},
        {"collision_circle", F_Collision<4>, 6},
        {"collision_circle_list", F_CollisionList<5>, 8},
        {"collision_ellipse", F_Collision<6>, 7},
        {"collision_ellipse_list", F_CollisionList<7>, 9},
        {"collision_line", F_Collision<8>, 7},
        {"collision_line_list", F_CollisionList<9>, 9},
        {"position_empty", F_PositionEmpty, 2},
        {"position_meeting", F_PositionMeeting, 3},
    };
    *count = std::size(kRows);
    return kRows;
}
