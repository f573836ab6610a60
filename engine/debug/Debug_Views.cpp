/*
 * Turns live runtime state into the bytes of a debugger reply: single values, variables of objects
 * and instances, locals, globals, the call stack and windows onto data structures; it also stores
 * one edited element back. Values pass through Debug_WriteValue, which sends a kind word and then
 * a payload that depends on the kind. The writers append fields in a fixed order with no field
 * tags, so something absent still sends a zero, a default or kMissing to keep the receiver in
 * step. Lists that skip entries reserve a count word first and patch it at the end. The state kept
 * between calls is g_namedLimit, which decides whether a variable travels by number or by name.
 */
#include "debug/Debug_Views.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/Property.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Variable_Access.h"
#include "core/ZZObjectBase.h"
#include "data/CDS_Grid.h"
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/CDS_Priority.h"
#include "data/CDS_Queue.h"
#include "data/CDS_Stack.h"
#include "data/DS_GCProxy.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "objects/Instance_Hooks.h"
#include "script/Code_Main.h"
#include "script/Debug_Tokens.h"
#include "script/VM_Exec.h"

#include <algorithm>

namespace {

// Stands for "none" where an index, id, total or count would otherwise go. A signed -1 cast to
// uint32_t gives the same bits, so an index of -1 and a missing block look alike to the receiver.
constexpr uint32_t kMissing = 0xFFFFFFFFu;
// Ids in the global object from here up are shown as globals; Debug_WriteGlobals sends them less
// this base, so 100010 travels as 10.
constexpr int32_t kFirstGlobalId = 100000;
// The most elements one reply carries for a list, map, stack, queue or priority queue; longer ones
// are read in several windows.
constexpr int32_t kWindowElements = 50;
// A grid is sent whole up to this many cells: 20 by 20 still goes, 21 by 20 (420 cells) has to be
// asked for column by column.
constexpr int64_t kWholeGridCells = 400;
// Prototype chains are short; a longer one is taken as damaged and its walk stops.
constexpr int32_t kLongestChain = 64;

// Variables with an id below this are sent by number, the others by name. At its starting value
// the test in Debug_WriteGlobals finds no global below it, so globals with a known name go out by
// name.
int32_t g_namedLimit = kFirstGlobalId;

// Tells a slot that holds a variable from an empty one. An undefined value counts as set and is
// still shown; a null cell or an unset one is left out of the lists and their counts.
bool IsSet(const RValue* cell)
{
    return cell && cell->Kind() != VALUE_UNSET;
}

// A value's read through the variable path (accessors run their getters), with errors kept quiet: a getter that
// fails shows as undefined.
void WriteReadValue(RValue* cell, ZZObjectBase* owner, DebugWriter& out)
{
    // Starts as undefined so that there is something valid to write and free even if the read
    // throws before storing a result.
    RValue read;
    RValue_InitUndefined(&read);
    bool wasSuppressed = Error_SetSuppressed(true);
    try {
        RValue_GetFromSlot(&read, cell, owner, INDEX_WHOLE_VALUE, false, false);
    } catch (...) {
        // A partly stored result is dropped here, so exactly one value follows the name already
        // written and the reply stays in step.
        RValue_SetUndefined(&read);
    }
    // Puts back the earlier setting instead of plain false, so a caller that had already
    // suppressed errors keeps them suppressed. It runs on both paths because the catch above
    // swallows the exception.
    Error_SetSuppressed(wasSuppressed);
    Debug_WriteValue(read, out);
    RValue_Free(&read);
}

// True for objects that add no rows to the variable view. Debug_WriteObjectVariables dereferences
// m_pVariables straight after this test, so the null check here is what allows that. Skipping an
// object does not end the walk; its prototype is still visited.
bool SkippedInChain(const ZZObjectBase* object)
{
    if (!object->m_pVariables || object->IsMethod())
        return true;
    const char* name = object->m_pClassName;
    return name && (std::string_view(name) == "[[Instance]]" || std::string_view(name) == "[[Method]]");
}

// --- the instance view

void WriteFloats(DebugWriter& out, std::initializer_list<float> values)
{
    for (float v : values)
        out.F32(v);
}

// Sends one built-in variable by name. When the name is not found, the value stays undefined and
// only its kind word goes out, so the field is present either way.
void WriteBuiltIn(CInstance* instance, const char* name, DebugWriter& out)
{
    RValue value;
    RValue_InitUndefined(&value);
    int32_t id = Variable_FindForDebugger(name, 0);
    bool wasSuppressed = Error_SetSuppressed(true);
    if (id >= 0)
        Variable_GetFromObject(instance, id, INDEX_WHOLE_VALUE, &value, false);
    Error_SetSuppressed(wasSuppressed);
    Debug_WriteValue(value, out);
    RValue_Free(&value);
}

// The physics block in the view's order: whole words for the flags, floats for the rest.
struct PhysicsField {
    // The table order below is the wire order, and each entry takes four bytes whichever form it
    // has. Moving, adding or removing one shifts every field that Debug_WriteInstance sends after
    // the block.
    PhysicsVariable variable;
    bool word;
};
constexpr PhysicsField kPhysicsBlock[] = {
    {PHY_ACTIVE, true},          {PHY_FIXED_ROTATION, true},     {PHY_ANGULAR_VELOCITY, false},
    {PHY_LINEAR_VELOCITY_X, false}, {PHY_LINEAR_VELOCITY_Y, false}, {PHY_SPEED_X, false},
    {PHY_SPEED_Y, false},        {PHY_POSITION_X, false},        {PHY_POSITION_Y, false},
    {PHY_ROTATION, false},       {PHY_BULLET, true},             {PHY_COM_X, false},
    {PHY_COM_Y, false},          {PHY_DYNAMIC, true},            {PHY_KINEMATIC, true},
    {PHY_INERTIA, false},        {PHY_MASS, false},              {PHY_SLEEPING, true},
};

// The phy_* variables as the physics layer answers them (Instance_PhysicsVariableHooks, degrees for the angles); a
// value that is no number (no world for those in room units) is 0, and an instance without a physics binding sends
// zeros throughout.
void WritePhysics(CInstance* instance, DebugWriter& out)
{
    const PhysicsVariableHooks& physics = Instance_PhysicsVariableHooks();
    // Tested once for the whole block. The loop runs in both cases, so 18 fields of 4 bytes, 72 in
    // all, are sent with or without physics.
    const bool bound = instance->m_pPhysics && physics.get;
    for (const PhysicsField& field : kPhysicsBlock) {
        double number = 0;
        if (bound) {
            RValue value;
            RValue_InitUndefined(&value);
            bool wasSuppressed = Error_SetSuppressed(true);
            physics.get(field.variable, instance, INDEX_WHOLE_VALUE, &value);
            Error_SetSuppressed(wasSuppressed);
            // Only these two kinds keep their payload in val; reading it for another kind would
            // take unrelated bits as a double.
            if (value.Kind() == VALUE_NUMBER || value.Kind() == VALUE_BOOL)
                number = value.val;
            RValue_Free(&value);
        }
        // Flags are squeezed to exactly 0 or 1, whatever nonzero number the hook answered.
        if (field.word)
            out.U32(number != 0 ? 1 : 0);
        else
            out.F32(float(number));
    }
}

void WriteInstanceVariables(CInstance* instance, DebugWriter& out)
{
    // The position of the count word is remembered because unset cells are skipped: the number of
    // rows is known only after the walk, when PatchU32 fills it in.
    size_t countAt = out.Size();
    out.U32(0);
    uint32_t count = 0;
    if (instance->m_pVariables) {
        for (auto [id, cell] : *instance->m_pVariables) {
            if (!IsSet(cell))
                continue;
            // A row begins with the id alone, or with -1 and then the name. With a limit of
            // 100000, id 42 sends 42 and its value, while id 100007 sends -1, its name and its
            // value.
            if (id < g_namedLimit) {
                out.S32(id);
            } else {
                out.S32(-1);
                out.Text(Variable_GetName(id));
            }
            Debug_WriteValue(*cell, out);
            ++count;
        }
    }
    out.PatchU32(countAt, count);
}

// --- the call stack

// The frame record at p, when it lies whole inside the context's stack block and carries the marker.
VMFrameRecord* FrameAt(const VMContext* c, uint8_t* p)
{
    // Bounds are checked before the marker is read, so a bad pointer is never dereferenced. A null
    // result ends the walk in WriteCallers.
    const uint8_t* end = c->stackBase + c->stackSize;
    if (!p || p < c->stackBase || p + sizeof(VMFrameRecord) > end)
        return nullptr;
    auto* frame = reinterpret_cast<VMFrameRecord*>(p);
    return frame->marker == kVMFrameMarker ? frame : nullptr;
}

// count values from p, when they lie inside the context's stack block.
void WriteArguments(const VMContext* c, const uint8_t* p, int32_t count, DebugWriter& out)
{
    const uint8_t* end = c->stackBase + c->stackSize;
    // Dividing the remaining bytes by the value size avoids multiplying a possibly huge count. Any
    // failure, including a zero or negative count, is sent as an empty argument list.
    bool inside = count > 0 && p >= c->stackBase && p <= end && (end - p) / int64_t(sizeof(RValue)) >= count;
    if (!inside) {
        out.U32(0);
        return;
    }
    out.U32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        RValue value;
        // A bitwise copy that borrows whatever the slot refers to. It takes no reference, so it
        // must not be given to RValue_Free.
        std::memcpy(static_cast<void*>(&value), p + sizeof(RValue) * size_t(i), sizeof value);
        Debug_WriteValue(value, out);
    }
}

// One call as the stack view sends it. It is filled from a frame record's saved fields or from a
// context's own current fields, so both sources share WriteCallEntry and one layout. The pointers
// are borrowed for the length of the write.
struct CallEntry {
    CCode* code;
    int32_t offset;
    ZZObjectBase* self;
    ZZObjectBase* other;
    const uint8_t* args;
    int32_t argCount;
    ZZObjectBase* locals;
};

void WriteCallEntry(const VMContext* c, const CallEntry& e, DebugWriter& out)
{
    out.U64(Debug_TokenForCode(e.code));
    out.U32(uint32_t(e.offset));
    Debug_WriteSelfOrOther(e.self, out);
    Debug_WriteSelfOrOther(e.other, out);
    WriteArguments(c, e.args, e.argCount, out);
    Debug_WriteLocals(e.locals, true, out);
}

// The callers the context's frame records keep, most recent first; the count written.
uint32_t WriteCallers(VMContext* c, DebugWriter& out)
{
    uint32_t written = 0;
    uint8_t* end = c->stackBase + c->stackSize;
    VMFrameRecord* frame = FrameAt(c, c->framePointer);
    // The walk ends at a record without code, at one FrameAt rejects, or at kDebugCallsPerContext
    // entries. That cap also stops a chain that loops back on itself.
    for (int32_t n = 0; frame && frame->savedCode && n < kDebugCallsPerContext; ++n) {
        // A record keeps the state of the call it will return to, so each entry describes the
        // caller, not the function that made the frame. Offsets are distances back from the end of
        // the stack block, hence the subtraction.
        CallEntry e{frame->savedCode, frame->savedPc, frame->savedSelf, frame->savedOther,
                    end - frame->callerArgsOffset, frame->savedArgCount, VM_CallerLocals(c, frame)};
        WriteCallEntry(c, e, out);
        ++written;
        // A negative offset marks the outermost frame of this context. Any other goes through
        // FrameAt again, so each step is checked like the first.
        frame = frame->callerFrameOffset < 0 ? nullptr : FrameAt(c, end - frame->callerFrameOffset);
    }
    return written;
}

// --- data structures

template <typename T>
T* Ds(DsIdTable<T>& table, int32_t id)
{
    return table.Get(id);
}

// The header of a window of kinds 0 to 4: total, count; the first element and the count to write.
int32_t WriteWindowHeader(int32_t total, int32_t* start, DebugWriter& out)
{
    out.U32(uint32_t(total));
    int32_t n;
    // A negative start asks for the whole structure if it is small enough. With 30 elements all 30
    // follow; with 120 the total is sent with a count of 0, and the receiver can then ask by
    // position. The start is set to 0 because callers index with it.
    if (*start < 0) {
        *start = 0;
        n = total <= kWindowElements ? total : 0;
    } else {
        // With 120 elements, start 100 gives min(20, 50) = 20. Start 130 gives -10, which the
        // clamp below turns into an empty window.
        n = std::min(total - *start, kWindowElements);
    }
    n = std::max(n, 0);
    out.U32(uint32_t(n));
    return n;
}

void WriteGrid(CDS_Grid* grid, int32_t start, DebugWriter& out)
{
    out.U32(uint32_t(grid->m_width));
    out.U32(uint32_t(grid->m_height));
    int32_t first = 0;
    int32_t columns = 0;
    if (start < 0) {
        // Multiplied in 64 bits so that large dimensions cannot overflow and pass as a small grid.
        columns = int64_t(grid->m_width) * grid->m_height <= kWholeGridCells ? grid->m_width : 0;
    } else if (start < grid->m_width) {
        // A start of zero or more names a single column, sent at full height whatever its size. A
        // column past the width sends a column count of 0 after the dimensions.
        first = start;
        columns = 1;
    }
    out.U32(uint32_t(columns));
    for (int32_t x = first; x < first + columns; ++x) {
        for (int32_t y = 0; y < grid->m_height; ++y) {
            RValue cell;
            grid->CopyCell(x, y, &cell);
            Debug_WriteValue(cell, out);
            RValue_Free(&cell);
        }
    }
}

// The map entry at a position of the iteration order, or null.
CDS_Map::Node* MapEntry(CDS_Map* map, int32_t index)
{
    // Walks from the first node, so the cost grows with the index. An index past the end gives
    // null, while a negative one would give the first entry; Debug_SetDsElement therefore refuses
    // negatives beforehand.
    CDS_Map::Node* node = map->FindFirst();
    for (int32_t i = 0; node && i < index; ++i)
        node = map->Next(node);
    return node;
}

} // namespace

// --- values

void Debug_WriteValue(const RValue& value, DebugWriter& out)
{
    // The payload's size follows from the kind: a number takes 4 + 8 bytes, an int32 4 + 4, an
    // object 4 + 8 + 4. Undefined, unset and other unlisted kinds send the kind word alone, so a
    // new payload here needs a matching change in the receiver.
    out.U32(value.kind);
    switch (value.Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        out.F64(value.val);
        break;
    case VALUE_STRING:
        out.Text(value.str ? value.str->text : nullptr);
        break;
    case VALUE_ARRAY:
        out.U64(Debug_TokenForArray(value.arr));
        break;
    case VALUE_PTR:
        out.U64(uint64_t(reinterpret_cast<uintptr_t>(value.ptr)));
        break;
    case VALUE_INT64:
    case VALUE_REF:
        out.U64(uint64_t(value.v64));
        break;
    case VALUE_OBJECT:
        out.U64(Debug_TokenForObject(value.obj));
        out.S32(value.obj ? value.obj->m_kind : 0);
        break;
    case VALUE_INT32:
        out.S32(value.v32);
        break;
    default:
        break;
    }
}

void Debug_WriteObjectVariables(ZZObjectBase* object, DebugWriter& out)
{
    size_t countAt = out.Size();
    out.U32(0);
    uint32_t count = 0;
    int32_t depth = 0;
    // The object's own variables come first, then those of each prototype. Names are not merged,
    // so one present at two levels is sent twice. Skipped objects count towards the depth limit as
    // well.
    for (ZZObjectBase* o = object; o && depth < kLongestChain; o = o->m_pPrototype, ++depth) {
        if (SkippedInChain(o))
            continue;
        for (auto [id, cell] : *o->m_pVariables) {
            if (!IsSet(cell))
                continue;
            out.Text(Variable_GetName(id));
            if (cell->Kind() == VALUE_UNDEFINED)
                Debug_WriteValue(*cell, out);
            else
                WriteReadValue(cell, o, out);
            ++count;
        }
    }
    out.PatchU32(countAt, count);
}

void Debug_WriteInstance(DebugWriter& out, CInstance* in)
{
    // The box is worked out lazily, so a dirty one is refreshed before its edges are sent further
    // down.
    if (in->m_Instflags & INSTANCE_BBOX_DIRTY)
        in->ComputeBoundingBox(true);
    out.U32(uint32_t(in->m_id));
    out.U32(uint32_t(in->i_objectindex));
    WriteFloats(out, {in->i_x, in->i_y, in->i_direction, in->i_friction, in->i_gravity, in->i_gravitydir,
                      in->i_hspeed, in->i_vspeed, in->i_speed, in->i_xprevious, in->i_yprevious});
    out.U32(uint32_t(in->i_spriteindex));
    WriteFloats(out, {in->i_imagealpha, in->i_imageangle});
    out.U32(in->i_imageblend);
    out.F32(in->GetImageIndex());
    out.U32(uint32_t(in->GetImageNumber()));
    WriteFloats(out, {in->i_imagespeed, in->i_imagescalex, in->i_imagescaley});
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i)
        out.U32(uint32_t(in->GetAlarm(i)));
    const PathTimelineBlock* path = in->pPath;
    out.U32(path ? uint32_t(path->i_pathindex) : kMissing);
    WriteFloats(out, {path ? path->i_pathposition : 0.0f, path ? path->i_pathpositionprevious : 0.0f});
    out.U32(path ? uint32_t(path->i_pathend) : 0);
    out.F32(path ? path->i_pathscale : 1.0f);
    WriteFloats(out, {path ? path->i_pathspeed : 0.0f, path ? path->i_pathorientation : 0.0f});
    WriteFloats(out, {in->i_xstart, in->i_ystart});
    out.U32((in->m_Instflags & INSTANCE_PERSISTENT) ? 1 : 0);
    out.F32(in->i_depth);
    out.U32((in->m_Instflags & INSTANCE_VISIBLE) ? 1 : 0);
    out.S32(in->i_maskindex);
    out.U32((in->m_Instflags & INSTANCE_SOLID) ? 1 : 0);
    WriteFloats(out, {in->i_bbox[1], in->i_bbox[3], in->i_bbox[0], in->i_bbox[2]});
    const CSprite* sprite = Sprite_Data(in->i_spriteindex);
    float sx = in->i_imagescalex;
    float sy = in->i_imagescaley;
    // Size and origin are sent scaled: a sprite 32 wide at x scale 2 sends 64, and at -1 it sends
    // -32. Four zeros hold the place when there is no sprite.
    if (sprite)
        WriteFloats(out, {float(sprite->width) * sx, float(sprite->height) * sy, float(sprite->xoffset) * sx,
                          float(sprite->yoffset) * sy});
    else
        WriteFloats(out, {0, 0, 0, 0});
    WritePhysics(in, out);
    out.U32(path ? uint32_t(path->i_timelineindex) : kMissing);
    out.U32((in->m_Instflags & INSTANCE_TIMELINE_RUNNING) ? 1 : 0);
    out.F32(path ? path->i_timelinespeed : -1.0f);
    out.F32(path ? path->i_timelineposition : -1.0f);
    out.U32((in->m_Instflags & INSTANCE_TIMELINE_LOOP) ? 1 : 0);
    WriteBuiltIn(in, "layer", out);
    WriteBuiltIn(in, "sequence_instance", out);
    out.U32((in->m_Instflags & INSTANCE_UI_ROOM_SPACE) ? 1 : 0);
    out.U32((in->m_Instflags & INSTANCE_UI_GUI_SPACE) ? 2 : (in->m_Instflags & INSTANCE_UI_ROOM_SPACE) ? 1 : 0);
    WriteInstanceVariables(in, out);
}

void Debug_WriteSelfOrOther(ZZObjectBase* object, DebugWriter& out)
{
    // An instance is sent as its id alone. Anything else sends kMissing and then a full value, so
    // the first word tells the receiver whether a value follows; a null object becomes an unset
    // value.
    if (object && object->m_kind == OBJECT_KIND_INSTANCE) {
        out.U32(uint32_t(static_cast<CInstance*>(object)->m_id));
        return;
    }
    out.U32(kMissing);
    RValue value;
    RValue_InitUnset(&value);
    if (object)
        RValue_InitObject(&value, object);
    Debug_WriteValue(value, out);
}

void Debug_WriteLocals(ZZObjectBase* locals, bool wanted, DebugWriter& out)
{
    size_t countAt = out.Size();
    out.U32(0);
    // Leaves the zero count in place, so locals that were not asked for look the same as a call
    // that has none.
    if (!wanted || !locals || !locals->m_pVariables)
        return;
    uint32_t count = 0;
    for (auto [id, cell] : *locals->m_pVariables) {
        if (!IsSet(cell))
            continue;
        out.S32(id);
        Debug_WriteValue(*cell, out);
        ++count;
    }
    out.PatchU32(countAt, count);
}

void Debug_WriteGlobals(bool wanted, DebugWriter& out)
{
    size_t countAt = out.Size();
    out.U32(0);
    ZZObjectBase* global = GC_GetGlobalObject();
    if (!wanted || !global || !global->m_pVariables)
        return;
    uint32_t count = 0;
    for (auto [id, cell] : *global->m_pVariables) {
        if (id < kFirstGlobalId || !IsSet(cell))
            continue;
        // Methods and containers held in global variables are left out; an object value with a
        // null pointer is still listed.
        if (cell->Kind() == VALUE_OBJECT && cell->obj &&
            (cell->obj->m_kind == OBJECT_KIND_METHOD || cell->obj->m_kind == OBJECT_KIND_CONTAINER))
            continue;
        const char* name = Variable_GetName(id);
        bool known = name && std::string_view(name) != "<unknown variable>";
        // With a limit of 100250, id 100010 is sent as 10 and id 100300 as -1 and its name. An id
        // without a known name falls back to the number even above the limit, since there is no
        // text to identify it by.
        if (id < g_namedLimit || !known) {
            out.S32(id - kFirstGlobalId);
        } else {
            out.S32(-1);
            out.Text(name);
        }
        Debug_WriteValue(*cell, out);
        ++count;
    }
    out.PatchU32(countAt, count);
}

void Debug_WriteCallStack(DebugWriter& out, VMContext* innermost, bool wanted)
{
    if (!wanted) {
        out.U32(kMissing);
        return;
    }
    // The innermost context's running call gets no entry of its own in the list; only its
    // arguments are sent, ahead of the count.
    if (innermost)
        WriteArguments(innermost, reinterpret_cast<const uint8_t*>(innermost->args), innermost->argCount, out);
    else
        out.U32(0);
    size_t countAt = out.Size();
    out.U32(0);
    uint32_t count = 0;
    for (VMContext* c = innermost; c; c = c->caller) {
        // An outer context is itself paused in a call, so its current state is one entry, followed
        // by the callers in its frame records. The list thus runs from the most recent call
        // outwards across contexts.
        if (c != innermost) {
            CallEntry own{c->code, c->current, c->self, c->other, reinterpret_cast<const uint8_t*>(c->args),
                          c->argCount, VM_RunningLocals(c)};
            WriteCallEntry(c, own, out);
            ++count;
        }
        count += WriteCallers(c, out);
    }
    out.PatchU32(countAt, count);
}

// --- data structures

void Debug_WriteDsWindow(int32_t kind, int32_t id, int32_t start, DebugWriter& out)
{
    DsTables& t = g_DsTables;
    switch (kind) {
    case DEBUG_DS_LIST:
        if (CDS_List* list = Ds(t.lists, id)) {
            int32_t n = WriteWindowHeader(list->Size(), &start, out);
            for (int32_t i = 0; i < n; ++i) {
                RValue held;
                Debug_WriteValue(*list->ValueAt(start + i, &held), out);
            }
            return;
        }
        break;
    case DEBUG_DS_MAP: {
        // Held from the look-up to the last entry written, since the walk follows live nodes.
        // Leaving the block releases it.
        DsMutexScope lock;
        if (CDS_Map* map = Ds(t.maps, id)) {
            int32_t n = WriteWindowHeader(map->Size(), &start, out);
            CDS_Map::Node* node = MapEntry(map, start);
            for (int32_t i = 0; i < n && node; ++i, node = map->Next(node)) {
                Debug_WriteValue(*CDS_Map::KeyHold(node), out);
                Debug_WriteValue(*map->Value(node), out);
            }
            return;
        }
        break;
    }
    case DEBUG_DS_STACK:
        if (CDS_Stack* stack = Ds(t.stacks, id)) {
            int32_t n = WriteWindowHeader(stack->Size(), &start, out);
            // Position 0 is the top of the stack: with 5 items, position 0 reads item 4 and
            // position 4 reads item 0. Debug_SetDsElement counts the same way.
            for (int32_t i = 0; i < n; ++i)
                Debug_WriteValue(stack->m_pItems[stack->m_count - 1 - (start + i)], out);
            return;
        }
        break;
    case DEBUG_DS_QUEUE:
        if (CDS_Queue* queue = Ds(t.queues, id)) {
            int32_t n = WriteWindowHeader(queue->Size(), &start, out);
            for (int32_t i = 0; i < n; ++i)
                Debug_WriteValue(queue->m_pItems[queue->m_head + start + i], out);
            return;
        }
        break;
    case DEBUG_DS_PRIORITY:
        if (CDS_Priority* priority = Ds(t.priorities, id)) {
            int32_t n = WriteWindowHeader(priority->Size(), &start, out);
            for (int32_t i = 0; i < n; ++i) {
                Debug_WriteValue(priority->m_pValues[start + i], out);
                // Each element is a pair, the value and then its priority as a bare double without
                // a kind word.
                out.F64(RValue_ToReal(&priority->m_pPriorities[start + i]));
            }
            return;
        }
        break;
    case DEBUG_DS_GRID:
        if (CDS_Grid* grid = Ds(t.grids, id)) {
            WriteGrid(grid, start, out);
            return;
        }
        break;
    default:
        break;
    }
    // Reached for an unknown kind or an id with no structure. It stands where the total, or a
    // grid's width, would be, and nothing follows it.
    out.U32(kMissing);
}

bool Debug_SetDsElement(int32_t kind, int32_t id, int32_t index, int32_t row, const RValue& value)
{
    DsTables& t = g_DsTables;
    // Positions mean the same as in Debug_WriteDsWindow, so an element can be edited by the place
    // it was shown at. For a grid, index is the column and row the cell in it; other kinds ignore
    // row. False means nothing was stored.
    if (index < 0)
        return false;
    switch (kind) {
    case DEBUG_DS_LIST: {
        CDS_List* list = Ds(t.lists, id);
        if (!list || index >= list->Size())
            return false;
        list->Replace(index, &value);
        return true;
    }
    case DEBUG_DS_MAP: {
        DsMutexScope lock;
        CDS_Map* map = Ds(t.maps, id);
        // A map without its own table is refused, as is a position past the last entry, for which
        // MapEntry gives null.
        CDS_Map::Node* node = map && map->OwnTable() ? MapEntry(map, index) : nullptr;
        if (!node)
            return false;
        DS_StoreValue(&map->m_pProxy, DS_TYPE_MAP, map, &node->value, &value);
        return true;
    }
    case DEBUG_DS_STACK: {
        CDS_Stack* stack = Ds(t.stacks, id);
        if (!stack || index >= stack->Size())
            return false;
        DS_StoreValue(&stack->m_pProxy, DS_TYPE_STACK, stack, &stack->m_pItems[stack->m_count - 1 - index], &value);
        return true;
    }
    case DEBUG_DS_QUEUE: {
        CDS_Queue* queue = Ds(t.queues, id);
        if (!queue || index >= queue->Size())
            return false;
        DS_StoreValue(&queue->m_pProxy, DS_TYPE_QUEUE, queue, &queue->m_pItems[queue->m_head + index], &value);
        return true;
    }
    case DEBUG_DS_PRIORITY: {
        CDS_Priority* priority = Ds(t.priorities, id);
        if (!priority || index >= priority->Size())
            return false;
        // Only the value is replaced; the element keeps its priority and its place.
        DS_StoreValue(&priority->m_pProxy, DS_TYPE_PRIORITY, priority, &priority->m_pValues[index], &value);
        return true;
    }
    case DEBUG_DS_GRID: {
        CDS_Grid* grid = Ds(t.grids, id);
        if (!grid || !grid->InBounds(index, row))
            return false;
        grid->StoreAt(index, row, &value);
        return true;
    }
    default:
        return false;
    }
}

void Debug_SetNamedVariableLimit(int32_t limit)
{
    // Taken as given, with no range check, and used by the instance and global views written
    // afterwards.
    g_namedLimit = limit;
}
