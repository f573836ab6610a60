/*
 * Writes the live managed instances of the current room into a state stream, each as a run of
 * fixed fields, an optional path block and its variables by name. Rollback_WriteInstances drives
 * this with one RollbackSerializer for the whole state, so reference numbers and instance
 * positions are shared by all its records. WriteValue, WriteObject and WriteVariables call each
 * other to follow nested data; an array or struct is written out at its first meeting and by
 * number afterwards, which also ends cycles. The order of the writes is the format, so a reader
 * has to follow it step by step. Rollback_CheckPersistentReferences writes no state and only warns
 * of references that would be lost.
 */
#include "rollback/RollbackSerializer.h"

#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/ScriptRef.h"
#include "core/ZZObjectBase.h"
#include "objects/CInstance.h"
#include "objects/Instance_Iterator.h"
#include "script/Code_Function.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"
#include "sequences/AnimCurve.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Declared ahead because WriteObject calls it before its definition further down.
int32_t Rollback_MethodFunctionIndex(const ZZObjectBase* method);

// Masked out of the recorded flags word, so two instances that differ only in these bits write the
// same flags.
constexpr uint32_t kRecordFlagsCleared = INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE;

bool IsInstanceRef(const RValue* value)
{
    // The upper 32 bits of a reference hold its type; the instance id is read separately from v32.
    return int32_t(uint64_t(value->v64) >> 32) == REFTYPE_INSTANCE;
}

// The fields of a record before its path block, in order, written into the room the writer gave for them.
struct FixedPart {
    // 184 bytes are 46 words of 4 bytes: 34 single fields, which leaves 12 for the alarms. A field
    // added to or removed from WriteInstance's fixed part must change this number too.
    static constexpr size_t kBytes = 184;
    // Moves forward with each Put and is not checked against kBytes.
    uint8_t* at;

    template <typename T>
    void Put(T value)
    {
        // Rejects a bool or double at compile time, as either would shift the fields behind it.
        static_assert(sizeof(T) == 4);
        std::memcpy(at, &value, sizeof value);
        at += sizeof value;
    }
};

// Carries no marker of its own; the last word of the fixed part tells whether it follows.
void WritePath(StateWriter& out, const PathTimelineBlock& p)
{
    out.S32(p.i_pathindex);
    out.F32(p.i_pathposition);
    out.F32(p.i_pathpositionprevious);
    out.F32(p.i_pathspeed);
    out.F32(p.i_pathscale);
    out.F32(p.i_pathorientation);
    out.S32(p.i_pathend);
    out.F32(p.i_pathxstart);
    out.F32(p.i_pathystart);
    out.S32(p.i_timelineindex);
    out.F32(p.i_timelineprevposition);
    out.F32(p.i_timelineposition);
    out.F32(p.i_timelinespeed);
}

// Shared by whole curves and by channels met as separate objects, so both have the same layout.
// The point count goes first because the points have no end mark.
void WriteChannel(StateWriter& out, const CAnimCurveChannel& channel)
{
    out.String(channel.m_name);
    out.S32(channel.m_type);
    out.S32(channel.m_iterations);
    out.S32(int32_t(channel.m_points.size()));
    for (const CCurvePoint* p : channel.m_points) {
        for (float f : {p->posx, p->value, p->inX, p->inY, p->outX, p->outY})
            out.F32(f);
    }
}

} // namespace

// An empty list turns off the translation of instance references into positions; see VALUE_REF in
// WriteValue.
RollbackSerializer::RollbackSerializer(const std::vector<CInstance*>& saved)
    : m_saved(saved), m_anySaved(!saved.empty())
{
}

int32_t RollbackSerializer::PositionOf(int32_t id)
{
    // Built on the first lookup, so a state without instance references does not pay for it. With
    // saved ids 100005 and 100009, the id 100009 gives position 1 and an id that is not saved
    // gives -1.
    if (m_positions.empty()) {
        m_positions.reserve(m_saved.size());
        for (size_t i = 0; i < m_saved.size(); ++i)
            m_positions.emplace(m_saved[i]->m_id, int32_t(i));
    }
    auto found = m_positions.find(id);
    return found == m_positions.end() ? -1 : found->second;
}

// Writes a marker and a number, and returns true when the caller must write the contents as well.
// Arrays and objects draw from the same numbering.
bool RollbackSerializer::WriteReference(StateWriter& out, const void* identity)
{
    // The number is recorded before any contents are written, so an array that contains itself is
    // found here the second time and the recursion stops.
    auto [at, added] = m_refIds.emplace(identity, m_nextRefId);
    out.U8(added ? REF_NEW : REF_SEEN);
    out.S32(at->second);
    if (added)
        ++m_nextRefId;
    return added;
}

void RollbackSerializer::WriteInstance(StateWriter& out, CInstance* in)
{
    // Brings the box up to date before the flags word and the four box fields are read below.
    if (in->m_Instflags & INSTANCE_BBOX_DIRTY)
        in->ComputeBoundingBox(true);
    // One room check for the 46 fields of the fixed part.
    FixedPart fixed{out.Extend(FixedPart::kBytes)};
    fixed.Put(in->m_Instflags & ~kRecordFlagsCleared);
    fixed.Put(in->i_objectindex);
    fixed.Put(in->i_spriteindex);
    for (float f : {in->i_sequencePos, in->i_lastSequencePos, in->i_sequenceDir, in->i_imageindex, in->i_imagespeed,
                    in->i_imagescalex, in->i_imagescaley, in->i_imageangle, in->i_imagealpha})
        fixed.Put(f);
    fixed.Put(in->i_imageblend);
    fixed.Put(in->i_maskindex);
    // The box goes out as elements 0, 2, 1, 3, not in array order.
    for (float f : {in->i_depth, in->i_x, in->i_y, in->i_xstart, in->i_ystart, in->i_xprevious, in->i_yprevious,
                    in->i_direction, in->i_speed, in->i_friction, in->i_gravitydir, in->i_gravity, in->i_hspeed,
                    in->i_vspeed, in->i_bbox[0], in->i_bbox[2], in->i_bbox[1], in->i_bbox[3]})
        fixed.Put(f);
    fixed.Put(int32_t((in->m_Instflags & INSTANCE_PERSISTENT) ? 1 : 0));
    for (int32_t alarm : in->timer)
        fixed.Put(alarm);
    // Tells the reader whether a path block comes next.
    fixed.Put(int32_t(in->pPath ? 1 : 0));
    if (in->pPath)
        WritePath(out, *in->pPath);
    out.S16(in->m_nMouseOver);
    out.F32(in->i_lastImageNumber);
    // WriteVariables skips unset cells, so the count is known only afterwards: a 0 holds its place
    // and is patched. Without variables the 0 stands.
    size_t countAt = out.Position();
    out.S32(0);
    if (in->m_pVariables)
        out.PatchS32(countAt, WriteVariables(out, in, in->m_pVariables));
}

// Writes the set variables in ascending id order, so the bytes do not depend on the map's own
// order, and returns how many were written.
int32_t RollbackSerializer::WriteVariables(StateWriter& out, CInstance* self, PropertyMap* variables)
{
    // The values written below may hold maps of their own, which reuse the member: this map's pairs are taken out.
    std::vector<std::pair<int32_t, const RValue*>> set = std::move(m_sorted);
    set.clear();
    // Only pointers to the cells are collected, so the map must not change until the loop below is
    // done.
    variables->ForEachVariable([&set](int32_t id, const RValue* cell) {
        if (cell->Kind() != VALUE_UNSET)
            set.emplace_back(id, cell);
    });
    // Variable ids are the map's keys: no two are equal, so the order needs no stable sort.
    std::sort(set.begin(), set.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < set.size(); ++i) {
        const NameText& name = NameAt(set[i].first, i);
        const RValue* value = set[i].second;
        // Most variables hold numbers: the name, kind word and number go in one piece.
        if (value->Kind() == VALUE_NUMBER || value->Kind() == VALUE_BOOL) {
            // The name's length includes its terminator: "hp" takes 3 bytes and the whole piece 3
            // + 4 + 8 = 15.
            const size_t bytes = name.bytes + 4 + sizeof(double);
            uint8_t* at = out.Extend(bytes);
            // Copying the whole padded array has a fixed length, but it may run past this piece.
            // It is used only when the piece and the room left behind it can hold the array.
            if (name.bytes <= sizeof name.padded && out.Room() + bytes >= sizeof name.padded)
                std::memcpy(at, name.padded, sizeof name.padded); // the kind word and number overwrite the padding
            else
                std::memcpy(at, name.text, name.bytes);
            // Must come after the name copy. These bytes have to match what WriteValue writes for
            // a number or bool.
            std::memcpy(at + name.bytes, &value->kind, 4);
            std::memcpy(at + name.bytes + 4, &value->val, sizeof(double));
            continue;
        }
        // The name goes out before WriteValue, because a nested map can refill or resize the name
        // table that the reference points into.
        out.Raw(name.text, name.bytes);
        WriteValue(out, self, value);
    }
    int32_t count = int32_t(set.size());
    // Hands the vector back, so its capacity serves the next map.
    m_sorted = std::move(set);
    return count;
}

// Fills the slot for a position in the sorted order. Instances with the same variables meet the
// same ids at the same positions, which is why slots go by position and not by id.
const RollbackSerializer::NameText& RollbackSerializer::ReadNameAt(int32_t id, size_t position)
{
    if (position >= m_names.size())
        m_names.resize(position + 1);
    NameText& name = m_names[position];
    // Static because the slot keeps a pointer to the text, not a copy.
    static const char kMissing[] = {4, 0};
    const char* text = Variable_GetName(id);
    name = NameText{id, text ? text : kMissing, std::strlen(text ? text : kMissing) + 1};
    // A longer name leaves the padded array unfilled; WriteVariables tests the length again before
    // using it.
    if (name.bytes <= sizeof name.padded)
        std::memcpy(name.padded, name.text, name.bytes);
    return name;
}

// Writes a kind word and then a payload whose shape depends on it. Each case must write exactly
// what its kind word promises, since nothing else marks where a value ends.
void RollbackSerializer::WriteValue(StateWriter& out, CInstance* self, const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        out.U32(value->kind);
        out.F64(value->val);
        return;
    case VALUE_STRING:
        out.U32(value->kind);
        out.String(value->str ? value->str->text : nullptr);
        return;
    case VALUE_ARRAY:
        out.U32(value->kind);
        // A missing array is written as an empty one and takes no reference number, so the
        // numbering of the others is unaffected.
        if (!value->arr) {
            out.U8(REF_NEW_WITHOUT_ID);
            out.S32(0);
            return;
        }
        // The holder is the identity, so values that share one holder are written once and refer
        // to the same number afterwards.
        if (!WriteReference(out, value->arr->holder))
            return;
        out.S32(value->arr->length);
        for (int32_t i = 0; i < value->arr->length; ++i)
            WriteValue(out, self, &value->arr->items[i]);
        return;
    case VALUE_PTR:
    case VALUE_INT64:
        out.U32(value->kind);
        out.U64(uint64_t(value->v64));
        return;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        out.U32(value->kind);
        return;
    case VALUE_OBJECT:
        out.U32(value->kind);
        WriteObject(out, self, value);
        return;
    case VALUE_INT32:
        out.U32(value->kind);
        out.S32(value->v32);
        return;
    case VALUE_REF: {
        // The added flag tells the reader that 64 bits follow, where an instance reference has 32.
        if (!IsInstanceRef(value)) {
            out.U32(value->kind | kRefAssetFlag);
            out.U64(uint64_t(value->v64));
            return;
        }
        // With no instances to count positions in, the plain id is written.
        if (!m_anySaved) {
            out.U32(value->kind);
            out.S32(value->v32);
            return;
        }
        const int32_t position = PositionOf(value->v32);
        // An instance outside the state has no position. The reference becomes undefined, which is
        // a kind word alone, so no payload follows.
        if (position < 0) {
            out.S32(VALUE_UNDEFINED);
            return;
        }
        out.U32(value->kind);
        out.S32(position);
        return;
    }
    default:
        Runtime_Error("Can't serialize RValue with kind=%d (%s).", int32_t(value->kind), RValue_KindName(value));
        // When the error returns (errors suppressed) the state stays readable: the value is written as undefined.
        out.U32(VALUE_UNDEFINED);
        return;
    }
}

void RollbackSerializer::WriteObject(StateWriter& out, CInstance* self, const RValue* value)
{
    ZZObjectBase* object = value->obj;
    out.S32(object ? 0 : 1);
    if (!object)
        return;
    out.S32(object->m_kind);
    // Instances are named by id and object index and their contents are not entered. The instance
    // being written is given as -1; for a lone value self is null, so the id is used.
    if (object->m_kind == OBJECT_KIND_INSTANCE) {
        auto* instance = static_cast<CInstance*>(object);
        out.S32(instance == self ? -1 : instance->m_id);
        out.S32(instance->i_objectindex);
        return;
    }
    if (object == self) {
        out.U8(REF_SELF);
        return;
    }
    if (!WriteReference(out, object))
        return;
    switch (object->m_kind) {
    case OBJECT_KIND_METHOD: {
        auto* method = static_cast<CScriptRef*>(object);
        // A method is stored by function index, not by pointer.
        out.S32(Rollback_MethodFunctionIndex(method));
        // The bound self goes through WriteValue, so it may be an instance or a struct that has
        // already been numbered.
        bool bound = method->m_boundSelf.Kind() == VALUE_OBJECT;
        out.S32(bound ? 1 : 0);
        if (bound)
            WriteValue(out, self, &method->m_boundSelf);
        break;
    }
    case OBJECT_KIND_ANIMCURVE: {
        auto* curve = static_cast<CAnimCurve*>(object);
        out.String(curve->m_name);
        out.S32(int32_t(curve->m_channels.size()));
        out.S32(curve->m_fromDataFile ? 1 : 0);
        for (const CAnimCurveChannel* channel : curve->m_channels)
            WriteChannel(out, *channel);
        break;
    }
    case OBJECT_KIND_ANIMCURVE_CHANNEL:
        WriteChannel(out, *static_cast<CAnimCurveChannel*>(object));
        break;
    case OBJECT_KIND_ANIMCURVE_POINT: {
        auto* p = static_cast<CCurvePoint*>(object);
        for (float f : {p->posx, p->value, p->inX, p->inY, p->outX, p->outY})
            out.F32(f);
        break;
    }
    default:
        break;
    }
    // Every kind that reaches this point, curves and methods included, ends with a variable count
    // and its variables; the count is patched as in WriteInstance.
    size_t countAt = out.Position();
    out.S32(0);
    if (object->m_pVariables)
        out.PatchS32(countAt, WriteVariables(out, self, object->m_pVariables));
}

namespace {

// The managed instances of the current room that a state holds, in active-list order.
std::vector<CInstance*> Rollback_CollectSavedInstances()
{
    std::vector<CInstance*> saved;
    InstanceIterator it;
    for (it.Init(-3, nullptr, nullptr); ZZObjectBase* o = it.Current(); it.Next()) {
        auto* instance = static_cast<CInstance*>(o);
        uint32_t flags = instance->m_Instflags;
        // Destroyed instances can still be in the list; leaving them out here also means that
        // references to them are written as undefined.
        if ((flags & INSTANCE_MANAGED) && !(flags & (INSTANCE_DESTROYED | INSTANCE_DESTROY_PENDING)))
            saved.push_back(instance);
    }
    return saved;
}

} // namespace

void Rollback_WriteInstances(StateWriter& out, std::vector<uint8_t>* ids)
{
    std::vector<CInstance*> saved = Rollback_CollectSavedInstances();
    // One writer for all the records, so an array shared by two instances is written once.
    RollbackSerializer writer(saved);
    out.S32(int32_t(saved.size()));
    for (CInstance* instance : saved)
        writer.WriteInstance(out, instance);
    // Holds the count and then the ids in record order, so entry i names the instance at position
    // i. Three instances give 16 bytes.
    ids->resize(4 + 4 * saved.size());
    int32_t count = int32_t(saved.size());
    std::memcpy(ids->data(), &count, 4);
    for (size_t i = 0; i < saved.size(); ++i)
        std::memcpy(ids->data() + 4 + 4 * i, &saved[i]->m_id, 4);
}

// Starts a new numbering, so each lone value can be read without any other.
void Rollback_WriteLoneValue(StateWriter& out, const RValue* value)
{
    // Static, so the empty list outlives the writer.
    static const std::vector<CInstance*> kNoInstances;
    RollbackSerializer writer(kNoInstances);
    writer.WriteValue(out, nullptr, value);
}

namespace {

// A method's function index: 100000 plus a script's index, a built-in's row, else -1.
int32_t Rollback_MethodFunctionIndex(const ZZObjectBase* object)
{
    const auto* method = static_cast<const CScriptRef*>(object);
    // A script's method holds its bytecode script, or its compiled function.
    const CScript* script = method->m_pScript;
    if (!script && method->m_compiled)
        script = Script_FindByFunction(method->m_compiled);
    // Script 7 gives 100007, which keeps scripts apart from built-in rows.
    if (script)
        return FUNCTION_ID_SCRIPT + script->m_index;
    if (!method->m_builtin)
        return -1;
    for (int32_t row = 0, count = Function_Count(); row < count; ++row) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t argc = 0;
        Function_Get(row, &name, &handler, &argc);
        // The first row with this handler wins, so two built-ins sharing one handler both give the
        // earlier row.
        if (handler == method->m_builtin)
            return row;
    }
    return -1;
}

// The walk of one persistent instance's variables: arrays and structs entered once each.
struct ReferenceCheck {
    const std::unordered_set<int32_t>& ids;
    // Holds array holders and struct pointers together; without it, a cycle would recurse without
    // end.
    std::unordered_set<const void*> visited;

    // For an array element, the name passed on is that of the variable holding the array, so the
    // warning points to something the script author can find.
    void Value(const char* name, const RValue* value)
    {
        switch (value->Kind()) {
        case VALUE_REF:
            if (IsInstanceRef(value) && !ids.count(value->v32))
                g_ReleaseConsole.Output(
                    "Warning! Object referenced in variable '%s' does not exist in the current room. Likely caused by "
                    "creating the object in a different room. This reference will be replaced with 'undefined' in "
                    "Rollback state.\n",
                    name);
            return;
        case VALUE_ARRAY:
            if (!value->arr || !visited.insert(value->arr->holder).second)
                return;
            for (int32_t i = 0; i < value->arr->length; ++i)
                Value(name, &value->arr->items[i]);
            return;
        case VALUE_OBJECT:
            // Stops at other instances, as WriteObject does, since their variables are not written
            // through this reference.
            if (value->obj && value->obj->m_kind != OBJECT_KIND_INSTANCE && visited.insert(value->obj).second)
                Variables(value->obj);
            return;
        default:
            return;
        }
    }
    void Variables(ZZObjectBase* object)
    {
        if (!object->m_pVariables)
            return;
        for (auto [id, cell] : *object->m_pVariables)
            Value(Variable_GetName(id), cell);
    }
};

} // namespace

// Collects all the ids before any walk starts, so a reference to an instance later in the list is
// not reported as missing.
void Rollback_CheckPersistentReferences()
{
    std::vector<CInstance*> saved = Rollback_CollectSavedInstances();
    std::unordered_set<int32_t> ids;
    for (CInstance* instance : saved)
        ids.insert(instance->m_id);
    for (CInstance* instance : saved) {
        if (!(instance->m_Instflags & INSTANCE_PERSISTENT))
            continue;
        // A new visited set for each instance: a struct shared by two persistent instances is
        // checked, and warned about, once for each.
        ReferenceCheck check{ids, {}};
        check.visited.insert(instance);
        check.Variables(instance);
    }
}
