/*
 * Rebuilds instances, their variables and the object graph behind them from the bytes of a
 * rollback state. The same reading code serves two passes: with null destinations it only walks
 * and checks the bytes, with real ones it also stores what it reads, so both passes consume
 * exactly the same layout. Rollback_CheckInstances is the checking pass and has to succeed on the
 * same bytes and ids before Rollback_ReadInstances changes the live world. Within a pass, objects
 * met again are found by their reference id, and references to instances not made yet wait in
 * m_pending until all records are read. The detached and lone-value readers run both passes
 * themselves.
 */
#include "rollback/RollbackDeserializer.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/Hash.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/ScriptRef.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Create.h"
#include "objects/Instance_Iterator.h"
#include "objects/Instance_Hooks.h"
#include "rollback/RollbackSerializer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "script/Code_Method.h"
#include "sequences/AnimCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <unordered_set>

namespace {

// The fixed part of an instance record, its smallest size.
constexpr size_t kMinRecordBytes = 194;
// Thirteen fields of 4 bytes each, in the order ReadPath takes them; a new field there has to be
// counted here.
constexpr size_t kPathBytes = 13 * 4;
constexpr size_t kMinVariableBytes = 5; // an empty name and a kind word
// A kind word alone, as an undefined value has. Dividing the bytes left by this bounds an array
// length before anything is allocated for it.
constexpr size_t kMinValueBytes = 4;
constexpr size_t kPointBytes = 6 * 4;
constexpr size_t kShortText = 16;
// Bounds the recursion through ReadValue, ReadObject and ReadVariables, so that deeply nested
// input ends in an error and not in an exhausted stack.
constexpr int32_t kMaxDepth = 512;
constexpr float kMaxDepthValue = 2147483520.0f; // the largest float below 2^31
constexpr uint32_t kNotInAState = INSTANCE_GONE | INSTANCE_DESTROY_PENDING_EVENTS;
// The bits that say which lists and trees hold the instance belong to the live instance, never to the state: a
// state that set them would leave the lists and the flags disagreeing.
constexpr uint32_t kLiveFlags = INSTANCE_DEACTIVATED | INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE |
                                INSTANCE_OBJECT_CHANGED | INSTANCE_IN_DEACTIVATED_LIST;

// The fields of a record before its path block, read from bytes the reader has already checked and passed.
struct FixedFields {
    // The fields outside the alarms take 136 bytes, which leaves 48 for 12 alarms of 4 bytes. The
    // remaining 10 bytes of the smallest record are the mouse flag (2), the last image number (4)
    // and the variable count (4).
    static constexpr size_t kBytes = 184;
    static_assert(kBytes < kMinRecordBytes);
    const uint8_t* at;

    // The order of the calls is the record layout. The bytes are copied out because a record can
    // start at any offset, so a field need not be aligned for its type.
    template <typename T>
    T Take()
    {
        T value;
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
        return value;
    }
};

// Without a block the fields go into a scratch one, so a checking pass moves the reader by the
// same 52 bytes. The two path positions are not written to the block here but handed to the
// instance's setters once the block is filled.
void ReadPath(StateReader& in, PathTimelineBlock* p, CInstance* instance)
{
    int32_t pathIndex = in.Get<int32_t>();
    float position = in.Get<float>();
    float previous = in.Get<float>();
    PathTimelineBlock scratch;
    PathTimelineBlock& b = p ? *p : scratch;
    b.i_pathindex = pathIndex;
    b.i_pathspeed = in.Get<float>();
    b.i_pathscale = in.Get<float>();
    b.i_pathorientation = in.Get<float>();
    b.i_pathend = in.Get<int32_t>();
    b.i_pathxstart = in.Get<float>();
    b.i_pathystart = in.Get<float>();
    b.i_timelineindex = in.Get<int32_t>();
    b.i_timelineprevposition = in.Get<float>();
    b.i_timelineposition = in.Get<float>();
    b.i_timelinespeed = in.Get<float>();
    if (instance) {
        instance->SetPathPosition(position);
        instance->SetPathPositionPrevious(previous);
    }
}

// The owner is the object that contains the slot, and the write barrier tells the collector about
// the new edge from it. A slot with no owning object, such as the result of a lone value, passes
// null and skips the barrier.
void SetObjectPayload(RValue* slot, ZZObjectBase* object, ZZObjectBase* owner)
{
    RValue_Free(slot);
    RValue_InitObject(slot, object);
    if (owner && object)
        GC_WriteBarrier(owner, object);
}

// Makes the slot refer to the array the holder already has, so two variables that shared an array
// before the save share it again. The barrier names the holder, since that is the collected object
// and the array itself is not.
void SetArrayPayload(RValue* slot, GCArrayThing* holder, ZZObjectBase* owner)
{
    RValue shared;
    RValue_InitUnset(&shared);
    shared.kind = VALUE_ARRAY;
    shared.arr = holder->m_pArray;
    RValue_Free(slot);
    RValue_InitUnset(slot);
    RValue_Copy(slot, &shared);
    if (owner)
        GC_WriteBarrier(owner, holder);
}

} // namespace

// Returns a pointer into the state's own bytes, not a copy, so the text lasts only as long as
// those bytes. The position moves past the terminating zero: "hp" advances it by 3. When no zero
// is found the position stays where it was.
bool StateReader::String(const char** text)
{
    if (Left() == 0)
        return false;
    // Names are mostly a few bytes: their end is looked for here before memchr is called for a long text.
    const uint8_t* start = m_data + m_position;
    const size_t nearby = std::min(Left(), kShortText);
    for (size_t i = 0; i < nearby; ++i) {
        if (start[i] == 0) {
            *text = reinterpret_cast<const char*>(start);
            m_position += i + 1;
            return true;
        }
    }
    const void* end = std::memchr(m_data + m_position, 0, Left());
    if (!end)
        return false;
    *text = reinterpret_cast<const char*>(m_data + m_position);
    m_position = size_t(static_cast<const uint8_t*>(end) - m_data) + 1;
    return true;
}

// Null when fewer than count bytes are left, and then the position has not moved.
const uint8_t* StateReader::Raw(size_t count)
{
    if (!Has(count))
        return nullptr;
    const uint8_t* at = m_data + m_position;
    m_position += count;
    return at;
}

RollbackDeserializer::RollbackDeserializer(std::vector<int32_t> ids, bool build) : m_ids(std::move(ids)), m_build(build)
{
}

// Keeps the first message only, since that one names the offset where reading went wrong. It
// returns false in every case, so a reader can report and give up in one return statement.
bool RollbackDeserializer::Fail(const StateReader& in, const char* format, ...)
{
    if (!m_error.empty())
        return false;
    char what[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    char text[640];
    std::snprintf(text, sizeof text, "Rollback state refused at offset %zu: %s", in.Position(), what);
    m_error = text;
    return false;
}

// Reads one record in a fixed order: plain fields, optional path block, mouse flag and last image
// number, variables. The plain fields are all checked before the first one is stored, so a refused
// flag, object, depth or path marker leaves the instance as it was. With a null instance the
// record is only checked and passed over.
bool RollbackDeserializer::ReadInstance(StateReader& in, CInstance* instance, bool isNew)
{
    if (!in.Has(kMinRecordBytes))
        return Fail(in, "an instance record needs %zu bytes, %zu left", kMinRecordBytes, in.Left());
    // The fields before the path block, taken from the bytes at once.
    FixedFields fixed{in.Raw(FixedFields::kBytes)};
    uint32_t flags = fixed.Take<uint32_t>();
    int32_t objectIndex = fixed.Take<int32_t>();
    int32_t sprite = fixed.Take<int32_t>();
    float f1[9];
    for (float& f : f1)
        f = fixed.Take<float>();
    uint32_t blend = fixed.Take<uint32_t>();
    int32_t mask = fixed.Take<int32_t>();
    float f2[18];
    for (float& f : f2)
        f = fixed.Take<float>();
    int32_t persistent = fixed.Take<int32_t>();
    int32_t alarms[INSTANCE_ALARM_COUNT];
    for (int32_t& alarm : alarms)
        alarm = fixed.Take<int32_t>();
    int32_t pathPresent = fixed.Take<int32_t>();
    if (!Object_Exists(objectIndex))
        return Fail(in, "object %d of an instance record does not exist", objectIndex);
    // States hold live managed instances only. A record that says otherwise would leave an instance the next load
    // neither keeps nor destroys, and every load after it would make another in its place.
    if ((flags & kNotInAState) || !(flags & INSTANCE_MANAGED))
        return Fail(in, "flags %#x of an instance record are not those of a live managed instance", flags);
    // The rooms keep an instance on the layer of its depth as a whole number.
    if (!(std::fabs(f2[0]) < kMaxDepthValue))
        return Fail(in, "depth %g of an instance record is not a layer depth", double(f2[0]));
    if (pathPresent != 0 && pathPresent != 1)
        return Fail(in, "path flag %d is neither 0 nor 1", pathPresent);
    // The 10 bytes after the path block were covered by the first size check only for a record
    // without a path. With one, they lie 52 bytes further on and have to be checked again, because
    // the reads below do not check for themselves.
    if (pathPresent && !in.Has(kPathBytes + 10))
        return Fail(in, "a path block needs %zu bytes, %zu left", kPathBytes + 10, in.Left());
    if (instance) {
        // Bits in kLiveFlags keep their live value and the rest come from the state. A live
        // instance that is on a layer stays marked so even if the record was saved without that
        // bit.
        instance->m_Instflags = (flags & ~kLiveFlags) | (instance->m_Instflags & kLiveFlags);
        // A new instance was made with the internal object as a placeholder and gets its real one
        // here. This comes before the fields are stored, so values from the record are written
        // last.
        if (isNew)
            instance->SetObject(objectIndex, !(instance->m_Instflags & INSTANCE_DEACTIVATED));
        instance->i_spriteindex = sprite;
        // Stored field by field: a table of the fields' addresses would be built on every call.
        instance->i_sequencePos = f1[0];
        instance->i_lastSequencePos = f1[1];
        instance->i_sequenceDir = f1[2];
        instance->i_imageindex = f1[3];
        instance->i_imagespeed = f1[4];
        instance->i_imagescalex = f1[5];
        instance->i_imagescaley = f1[6];
        instance->i_imageangle = f1[7];
        instance->i_imagealpha = f1[8];
        instance->i_imageblend = blend;
        instance->i_maskindex = mask;
        instance->i_depth = f2[0];
        instance->i_x = f2[1];
        instance->i_y = f2[2];
        instance->i_xstart = f2[3];
        instance->i_ystart = f2[4];
        instance->i_xprevious = f2[5];
        instance->i_yprevious = f2[6];
        instance->i_direction = f2[7];
        instance->i_speed = f2[8];
        instance->i_friction = f2[9];
        instance->i_gravitydir = f2[10];
        instance->i_gravity = f2[11];
        instance->i_hspeed = f2[12];
        instance->i_vspeed = f2[13];
        // The record holds the box as elements 0, 2, 1, 3, so these four lines must not be sorted
        // by index.
        instance->i_bbox[0] = f2[14];
        instance->i_bbox[2] = f2[15];
        instance->i_bbox[1] = f2[16];
        instance->i_bbox[3] = f2[17];
        // The separate field decides over the persistent bit that came in with the flags above.
        if (persistent)
            instance->m_Instflags |= INSTANCE_PERSISTENT;
        else
            instance->m_Instflags &= ~uint32_t(INSTANCE_PERSISTENT);
        std::memcpy(instance->timer, alarms, sizeof alarms);
    }
    if (pathPresent)
        ReadPath(in, instance ? instance->EnsurePathBlock() : nullptr, instance);
    int16_t mouseOver = in.Get<int16_t>();
    float lastImageNumber = in.Get<float>();
    if (instance) {
        instance->m_nMouseOver = mouseOver;
        instance->i_lastImageNumber = lastImageNumber;
    }
    return ReadVariables(in, instance, instance, 0);
}

// Reads a count and then that many name and value pairs into target, or past them when target is
// null. For each pair the cheapest reader is tried first: known name with a number, then any name
// with a number, then ReadValue. The two quick ones consume nothing when they decline, so the next
// one starts at the same byte.
bool RollbackDeserializer::ReadVariables(StateReader& in, CInstance* self, ZZObjectBase* target, int32_t depth)
{
    if (!in.Has(4))
        return Fail(in, "a variable count needs 4 bytes, %zu left", in.Left());
    int32_t count = in.Get<int32_t>();
    if (count < 0 || size_t(count) > in.Left() / kMinVariableBytes)
        return Fail(in, "%d variables cannot fit in the %zu bytes left", count, in.Left());
    for (int32_t i = 0; i < count; ++i) {
        // ReadValue gets depth + 1 and refuses anything above kMaxDepth. The quick readers make no
        // such check, so they are kept out at depth 512, where ReadValue would see 513; otherwise
        // the outcome would depend on the kind of value.
        if (depth < kMaxDepth && ReadKnownNumber(in, size_t(i), target))
            continue;
        // The pointer leads into m_names, which a nested object can resize while its own variables
        // are read. It is therefore turned into a cell before the value is read and not used
        // afterwards.
        NameAtPosition* name = ReadName(in, i);
        if (!name)
            return Fail(in, "a variable name runs past the end");
        // ReadValue empties the cell before it fills it.
        RValue* cell = target ? target->GetOrAddOwnVarSlot(VariableId(name)) : nullptr;
        if (!(depth < kMaxDepth && ReadNumber(in, cell)) && !ReadValue(in, self, target, cell, depth + 1))
            return false;
    }
    return true;
}

// Looks at the kind before taking any bytes and returns false, with the position unchanged, for
// other kinds or when fewer than 12 bytes are left. False is no error here: ReadValue then reads
// the value or reports it.
bool RollbackDeserializer::ReadNumber(StateReader& in, RValue* slot)
{
    // Most variables hold numbers: read here, they skip the checks of nesting and references ReadValue makes.
    if (!in.Has(4 + sizeof(double)))
        return false;
    uint32_t kindWord;
    std::memcpy(&kindWord, in.Here(), 4);
    const uint32_t kind = kindWord & KIND_MASK;
    if (kind != VALUE_NUMBER && kind != VALUE_BOOL)
        return false;
    in.Raw(4);
    const double v = in.Get<double>();
    if (slot) {
        RValue_Free(slot);
        RValue_InitUnset(slot);
        // The whole word is kept, with the bits outside KIND_MASK that the comparison above
        // ignored.
        slot->kind = kindWord;
        slot->val = v;
    }
    return true;
}

// Inlined into the variable loop: it runs for nearly every variable of a state, twice a load.
[[gnu::always_inline]] inline bool RollbackDeserializer::ReadKnownNumber(StateReader& in, size_t position,
                                                                       ZZObjectBase* target)
{
    if (position >= m_names.size())
        return false;
    NameAtPosition& name = m_names[position];
    // Name with its zero, kind word and number are checked as one run, so the reader moves once or
    // not at all. A variable "hp" holding a number takes 3 + 4 + 8 = 15 bytes.
    const size_t bytes = name.bytes + 4 + sizeof(double);
    if (!name.bytes || !in.Has(bytes) || !name.StartsAt(in.Here(), in.Left()))
        return false;
    uint32_t kindWord;
    std::memcpy(&kindWord, in.Here() + name.bytes, 4);
    const uint32_t kind = kindWord & KIND_MASK;
    if (kind != VALUE_NUMBER && kind != VALUE_BOOL)
        return false;
    double v;
    std::memcpy(&v, in.Here() + name.bytes + 4, sizeof v);
    in.Raw(bytes);
    if (RValue* cell = target ? target->GetOrAddOwnVarSlot(VariableId(&name)) : nullptr) {
        RValue_Free(cell);
        RValue_InitUnset(cell);
        cell->kind = kindWord;
        cell->val = v;
    }
    return true;
}

RollbackDeserializer::NameAtPosition* RollbackDeserializer::ReadName(StateReader& in, int32_t position)
{
    // Records of one object name the same variables in the same order: the bytes mostly start with the name met
    // at the position before, and comparing them with it costs less than looking for the name's end.
    if (size_t(position) < m_names.size()) {
        NameAtPosition& known = m_names[size_t(position)];
        if (known.bytes && in.Has(known.bytes) && known.StartsAt(in.Here(), in.Left())) {
            in.Raw(known.bytes);
            return &known;
        }
    }
    const char* name = nullptr;
    const size_t nameAt = in.Position();
    if (!in.String(&name))
        return nullptr;
    // m_names is a guess per position, shared by all records and nested objects of this reader. A
    // different name at the same position just replaces the entry, and the byte comparison above
    // keeps a stale entry from being used.
    if (size_t(position) >= m_names.size())
        m_names.resize(size_t(position) + 1);
    NameAtPosition& read = m_names[size_t(position)];
    read = NameAtPosition{name, in.Position() - nameAt};
    return &read;
}

// A name that fits into word, its zero included, is also stored as bytes with a mask that is 0xFF
// over the name and 0 after it. For "hp" the mask starts with three 0xFF bytes, so whatever
// follows the name can be masked out. Longer names have only text and bytes set here.
RollbackDeserializer::NameAtPosition::NameAtPosition(const char* name, size_t count) : text(name), bytes(count)
{
    if (bytes > sizeof word)
        return;
    std::memcpy(word, text, bytes);
    uint8_t ones[sizeof mask] = {};
    std::memset(ones, 0xFF, bytes);
    std::memcpy(mask, ones, sizeof mask);
}

// Looked up once per remembered name; a negative id means not yet. The lookup can add a variable
// slot, so the callers ask only when there is a target to fill, and a checking pass adds none.
int32_t RollbackDeserializer::VariableId(NameAtPosition* name)
{
    if (name->id < 0)
        name->id = Variable_FindOrAddSlot(name->text);
    return name->id;
}

// Reads one value of whatever kind; a null slot means check and skip. The owner is the object
// holding the slot and is needed for the write barrier, while self is the instance whose record is
// being read, which some references name without an id.
bool RollbackDeserializer::ReadValue(StateReader& in, CInstance* self, ZZObjectBase* owner, RValue* slot,
                                     int32_t depth)
{
    if (depth > kMaxDepth)
        return Fail(in, "values nest deeper than %d", kMaxDepth);
    if (!in.Has(4))
        return Fail(in, "a value needs 4 bytes, %zu left", in.Left());
    uint32_t kindWord = in.Get<uint32_t>();
    uint32_t kind = kindWord & KIND_MASK;
    auto need = [&](size_t bytes) { return in.Has(bytes) || Fail(in, "a value of kind %u needs %zu bytes", kind, bytes); };
    // The old content is released before the new value is read, so a slot is left unset if reading
    // fails further on.
    if (slot) {
        RValue_Free(slot);
        RValue_InitUnset(slot);
    }
    switch (kind) {
    case VALUE_NUMBER:
    case VALUE_BOOL: {
        if (!need(8))
            return false;
        double v = in.Get<double>();
        if (slot) {
            slot->kind = kindWord;
            slot->val = v;
        }
        return true;
    }
    case VALUE_STRING: {
        const char* text = nullptr;
        if (!in.String(&text))
            return Fail(in, "a string runs past the end");
        if (slot)
            RValue_InitString(slot, text);
        return true;
    }
    case VALUE_ARRAY: {
        ZZObjectBase* holder = nullptr;
        bool isNew = false;
        if (!ReadReference(in, self, owner, slot, OBJECT_KIND_ARRAY, &holder, &isNew, depth))
            return false;
        // An array met before is complete with its reference; only a new one is followed by a
        // length and elements.
        if (!isNew)
            return true;
        if (!need(4))
            return false;
        int32_t length = in.Get<int32_t>();
        if (length < 0 || size_t(length) > in.Left() / kMinValueBytes)
            return Fail(in, "an array of %d elements cannot fit in the %zu bytes left", length, in.Left());
        // The array gets its full length first, so that every element has a cell to be read into.
        // The holder becomes the owner of the elements.
        RefArray* array = holder ? static_cast<GCArrayThing*>(holder)->m_pArray : nullptr;
        if (array)
            Array_SetLength(array, length);
        for (int32_t i = 0; i < length; ++i) {
            if (!ReadValue(in, self, holder, array ? &array->items[i] : nullptr, depth + 1))
                return false;
        }
        return true;
    }
    case VALUE_PTR:
    case VALUE_INT64: {
        if (!need(8))
            return false;
        int64_t v = in.Get<int64_t>();
        if (slot) {
            slot->kind = kindWord;
            slot->v64 = v;
        }
        return true;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        if (slot)
            slot->kind = kindWord;
        return true;
    case VALUE_OBJECT:
        return ReadObject(in, self, owner, slot, depth);
    case VALUE_INT32: {
        if (!need(4))
            return false;
        int32_t v = in.Get<int32_t>();
        if (slot) {
            slot->kind = kindWord;
            // Clears all 64 bits before the lower 32 are set, so no old bits stay in the upper
            // half.
            slot->v64 = 0;
            slot->v32 = v;
        }
        return true;
    }
    case VALUE_REF: {
        // With the asset flag the payload is the complete 64-bit reference. Without it only 4
        // bytes follow, and they name an instance.
        if (kindWord & kRefAssetFlag) {
            if (!need(8))
                return false;
            int64_t v = in.Get<int64_t>();
            if (slot) {
                slot->kind = VALUE_REF;
                slot->v64 = v;
            }
            return true;
        }
        if (!need(4))
            return false;
        int32_t number = in.Get<int32_t>();
        // With an id list the stored number is a position in that list: with ids 100010 and
        // 100020, a stored 1 becomes 100020. With an empty list the number is taken as the id
        // itself.
        if (!m_ids.empty()) {
            if (number < 0 || size_t(number) >= m_ids.size())
                return Fail(in,
                            "Instance mapping is enabled but we tried to deserialise an out of range index. %d is not "
                            "in [0, %zu].",
                            number, m_ids.size());
            number = m_ids[size_t(number)];
        }
        if (slot) {
            slot->kind = VALUE_REF;
            slot->v64 = int64_t((uint64_t(uint32_t(REFTYPE_INSTANCE)) << 32) | uint32_t(number));
        }
        return true;
    }
    default:
        return Fail(in, "Invalid RValue in deserialisation (kind %u).", kind);
    }
}

// Reads the marker that says whether an array or object is new, already met or the instance
// itself. For a new one it makes the empty object and sets isNew, and the caller reads the body;
// otherwise the slot is filled and nothing follows. In a checking pass the object stays null while
// isNew is still set, so the body is walked all the same.
bool RollbackDeserializer::ReadReference(StateReader& in, CInstance* self, ZZObjectBase* owner, RValue* slot,
                                         int32_t kind, ZZObjectBase** object, bool* isNew, int32_t depth)
{
    *isNew = false;
    if (!in.Has(1))
        return Fail(in, "a reference marker needs 1 byte");
    uint8_t marker = in.Get<uint8_t>();
    int32_t refId = -1;
    if (marker == REF_NEW || marker == REF_SEEN) {
        if (!in.Has(4))
            return Fail(in, "a reference id needs 4 bytes");
        refId = in.Get<int32_t>();
    }
    switch (marker) {
    case REF_SEEN: {
        // m_kinds is filled in both passes and m_objects only when objects are made, so the
        // checking pass can already refuse an unknown id.
        auto known = m_kinds.find(refId);
        if (known == m_kinds.end())
            return Fail(in, "RefID %d has no object (malformed input?).", refId);
        // Arrays and objects are stored in slots in different ways, and the cast below relies on
        // this check. Kinds other than arrays may differ, since they all go in as plain objects.
        if ((known->second == OBJECT_KIND_ARRAY) != (kind == OBJECT_KIND_ARRAY))
            return Fail(in, "RefID %d names an object of kind %d where kind %d is read", refId, known->second, kind);
        if (slot && kind == OBJECT_KIND_ARRAY)
            SetArrayPayload(slot, static_cast<GCArrayThing*>(m_objects[refId]), owner);
        else if (slot)
            SetObjectPayload(slot, m_objects[refId], owner);
        return true;
    }
    case REF_SELF:
        if (kind == OBJECT_KIND_ARRAY)
            return Fail(in, "an array cannot be the instance being read");
        if (slot)
            SetObjectPayload(slot, self, owner);
        return true;
    case REF_NEW:
    case REF_NEW_WITHOUT_ID:
        break;
    default:
        return Fail(in, "Invalid ReferenceKind %d (malformed input?).", marker);
    }
    // The id is claimed before any content is read, so a second new object with the same id is
    // refused even when it sits inside the first.
    if (marker == REF_NEW && !m_kinds.emplace(refId, kind).second)
        return Fail(in, "RefID %d is made twice", refId);
    *isNew = true;
    if (kind == OBJECT_KIND_METHOD) {
        if (!in.Has(8))
            return Fail(in, "a method needs 8 bytes");
        int32_t function = in.Get<int32_t>();
        int32_t bound = in.Get<int32_t>();
        CScriptRef* method = nullptr;
        if (slot) {
            Method_FromFunctionId(slot, function);
            if (slot->Kind() == VALUE_OBJECT && slot->obj && slot->obj->m_kind == OBJECT_KIND_METHOD)
                method = static_cast<CScriptRef*>(slot->obj);
            if (method && owner)
                GC_WriteBarrier(owner, method);
        }
        // The bound value is in the bytes whether or not a method could be made from the function
        // id. With no method it is read into a null slot, which keeps the reader in step.
        if (bound && !ReadValue(in, self, method, method ? &method->m_boundSelf : nullptr, depth + 1))
            return false;
        // Making the method may already have bound something; the state says there was nothing, so
        // the binding is cleared.
        if (method && !bound) {
            RValue_Free(&method->m_boundSelf);
            RValue_InitUnset(&method->m_boundSelf);
        }
        *object = method;
    } else if (slot) {
        switch (kind) {
        case OBJECT_KIND_STRUCT: {
            ZZObjectBase* s = ZZObjectBase_Alloc(8);
            Struct_InitObject(s);
            s->m_pClassName = "___struct___";
            SetObjectPayload(slot, s, owner);
            *object = s;
            break;
        }
        case OBJECT_KIND_ARRAY: {
            RefArray* array = Array_Create();
            RValue_Free(slot);
            RValue_InitUnset(slot);
            slot->kind = VALUE_ARRAY;
            slot->arr = array;
            if (owner)
                GC_WriteBarrier(owner, array->holder);
            *object = array->holder;
            break;
        }
        case OBJECT_KIND_ANIMCURVE: {
            // Every load makes its curves anew: the table must not pin the ones the next load replaces.
            CAnimCurve* curve = CAnimCurveManager::CreateUnpinned();
            SetObjectPayload(slot, curve, owner);
            *object = curve;
            break;
        }
        case OBJECT_KIND_ANIMCURVE_CHANNEL: {
            auto* channel = new CAnimCurveChannel();
            SetObjectPayload(slot, channel, owner);
            *object = channel;
            break;
        }
        case OBJECT_KIND_ANIMCURVE_POINT: {
            auto* point = new CCurvePoint();
            SetObjectPayload(slot, point, owner);
            *object = point;
            break;
        }
        default:
            break;
        }
    }
    // Struct, array and curve bodies are read by the caller after this, so a struct that holds
    // itself finds its own entry when its id comes up again.
    if (marker == REF_NEW && *object)
        m_objects[refId] = *object;
    return true;
}

// Used both for a channel that is a value of its own and for the channels inside a curve. The
// points are plain runs of six floats without markers or ids, so one check of the count covers all
// the reads in the loop.
bool RollbackDeserializer::ReadChannelBody(StateReader& in, ZZObjectBase* object)
{
    const char* name = nullptr;
    if (!in.String(&name))
        return Fail(in, "a channel name runs past the end");
    if (!in.Has(12))
        return Fail(in, "a channel needs 12 bytes");
    int32_t type = in.Get<int32_t>();
    int32_t iterations = in.Get<int32_t>();
    int32_t points = in.Get<int32_t>();
    if (points < 0 || size_t(points) > in.Left() / kPointBytes)
        return Fail(in, "%d curve points cannot fit in the %zu bytes left", points, in.Left());
    auto* channel = static_cast<CAnimCurveChannel*>(object);
    std::vector<CCurvePoint*> made;
    for (int32_t i = 0; i < points; ++i) {
        float f[6];
        for (float& v : f)
            v = in.Get<float>();
        // The six floats have been taken by now, so a checking pass skips only the making of the
        // point.
        if (!channel)
            continue;
        auto* p = new CCurvePoint();
        p->posx = f[0], p->value = f[1], p->inX = f[2], p->inY = f[3], p->outX = f[4], p->outY = f[5];
        made.push_back(p);
    }
    if (channel) {
        channel->SetName(name);
        channel->m_type = type;
        channel->m_iterations = iterations;
        channel->SetPoints(made.data(), int32_t(made.size()));
    }
    return true;
}

bool RollbackDeserializer::ReadCurveBody(StateReader& in, ZZObjectBase* object)
{
    const char* name = nullptr;
    if (!in.String(&name))
        return Fail(in, "a curve name runs past the end");
    if (!in.Has(8))
        return Fail(in, "a curve needs 8 bytes");
    int32_t channels = in.Get<int32_t>();
    int32_t flag = in.Get<int32_t>();
    // The smallest channel is 13 bytes: an empty name of one byte and three 4-byte fields.
    if (channels < 0 || size_t(channels) > in.Left() / 13)
        return Fail(in, "%d curve channels cannot fit in the %zu bytes left", channels, in.Left());
    auto* curve = static_cast<CAnimCurve*>(object);
    std::vector<CAnimCurveChannel*> made;
    for (int32_t i = 0; i < channels; ++i) {
        CAnimCurveChannel* channel = curve ? new CAnimCurveChannel() : nullptr;
        if (!ReadChannelBody(in, channel))
            return false;
        if (channel)
            made.push_back(channel);
    }
    if (curve) {
        curve->SetName(name);
        curve->m_fromDataFile = uint8_t(flag != 0);
        curve->SetChannels(made.data(), int32_t(made.size()));
    }
    return true;
}

// Layout: a null flag, the object kind, then either an instance id with its object index or a
// reference marker with a body. Apart from instances, every new object ends with its own
// variables, read one level deeper.
bool RollbackDeserializer::ReadObject(StateReader& in, CInstance* self, ZZObjectBase* owner, RValue* slot,
                                      int32_t depth)
{
    if (!in.Has(4))
        return Fail(in, "an object needs 4 bytes");
    int32_t isNull = in.Get<int32_t>();
    // The slot holds a null object from here on, which is also what a reference keeps if its
    // instance turns out not to exist.
    if (slot)
        RValue_InitObject(slot, nullptr);
    if (isNull)
        return true;
    if (!in.Has(4))
        return Fail(in, "an object kind needs 4 bytes");
    int32_t kind = in.Get<int32_t>();
    if (kind == OBJECT_KIND_INSTANCE) {
        if (!in.Has(8))
            return Fail(in, "an instance reference needs 8 bytes");
        int32_t id = in.Get<int32_t>();
        int32_t objectIndex = in.Get<int32_t>();
        if (!slot)
            return true;
        // The id -1 stands for the instance being read. Another instance may have its record
        // further on and not exist yet, so a failed lookup is put off to ResolvePendingInstances
        // and is not an error here.
        CInstance* found = id == -1 ? self : Instance_FindById(id);
        if (found)
            SetObjectPayload(slot, found, owner);
        else
            m_pending.push_back({slot, id, objectIndex});
        return true;
    }
    static const std::unordered_set<int32_t> kReadable = {OBJECT_KIND_STRUCT, OBJECT_KIND_METHOD, OBJECT_KIND_ANIMCURVE,
                                                          OBJECT_KIND_ANIMCURVE_CHANNEL, OBJECT_KIND_ANIMCURVE_POINT};
    if (!kReadable.count(kind))
        return Fail(in, "No idea how to create OBJECT_KIND=%d.", kind);
    ZZObjectBase* object = nullptr;
    bool isNew = false;
    if (!ReadReference(in, self, owner, slot, kind, &object, &isNew, depth))
        return false;
    if (!isNew)
        return true;
    bool ok = true;
    if (kind == OBJECT_KIND_ANIMCURVE)
        ok = ReadCurveBody(in, object);
    else if (kind == OBJECT_KIND_ANIMCURVE_CHANNEL)
        ok = ReadChannelBody(in, object);
    else if (kind == OBJECT_KIND_ANIMCURVE_POINT) {
        if (!in.Has(kPointBytes))
            return Fail(in, "a curve point needs %zu bytes", kPointBytes);
        float f[6];
        for (float& v : f)
            v = in.Get<float>();
        if (auto* p = static_cast<CCurvePoint*>(object))
            p->posx = f[0], p->value = f[1], p->inX = f[2], p->inY = f[3], p->outX = f[4], p->outY = f[5];
    }
    return ok && ReadVariables(in, self, object, depth + 1);
}

// To be called once all records are read, when every instance the state can make exists. An id
// still not found raises an error and leaves its slot as it is, and the remaining entries are
// handled after it.
void RollbackDeserializer::ResolvePendingInstances()
{
    for (const Pending& p : m_pending) {
        if (CInstance* found = Instance_FindById(p.id)) {
            RValue_InitObject(p.slot, found);
            continue;
        }
        const char* name = Object_GetName(p.objectIndex);
        Runtime_Error("Couldn't find instance %d of object %d (%s) referenced in rollback data.", p.id, p.objectIndex,
                      name ? name : "<undefined>");
    }
    m_pending.clear();
}

// --- the sections

namespace {

bool WalkRecords(RollbackDeserializer& reader, StateReader& in, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (!reader.ReadInstance(in, nullptr, false))
            return false;
    }
    return true;
}

// A count is refused when the bytes left could not hold that many smallest records: 3 instances
// need at least 582 bytes. This bounds the loops that follow by the size of the input.
bool ReadCount(StateReader& in, int32_t* count, std::string* error)
{
    char text[160];
    if (!in.Has(4)) {
        std::snprintf(text, sizeof text, "Rollback state refused at offset %zu: no instance count", in.Position());
        *error = text;
        return false;
    }
    *count = in.Get<int32_t>();
    if (*count < 0 || size_t(*count) > in.Left() / kMinRecordBytes) {
        std::snprintf(text, sizeof text, "Rollback state refused at offset %zu: %d instances cannot fit in %zu bytes",
                      in.Position() - 4, *count, in.Left());
        *error = text;
        return false;
    }
    return true;
}

// A re-made instance takes its listed id when no live instance holds it, so references of the state reach it.
CInstance* MakeInstance(int32_t id)
{
    int32_t takenId = (id >= INSTANCE_FIRST_ID && !Instance_FindById(id)) ? id : Instance_TakeNextId();
    // Keeps the counter from staying below an id taken from the list: with lastId at 100005 and a
    // listed id of 100009, it becomes 100009.
    if (takenId == id && id > g_InstanceCounters.lastId)
        g_InstanceCounters.lastId = id;
    return new CInstance(0, 0, takenId, Object_InternalIndex(), false);
}

// A kept instance whose element sits on another layer than the one its layer id names goes back onto that layer
// (nothing moves when the layer is gone).
void ReturnToOwnLayer(CRoom* room, CInstance* instance)
{
    if (!room || instance->m_layerId == -1)
        return;
    CLayer* own = Layer_FindById(room, instance->m_layerId);
    CLayerElement* element = Layer_GetInstanceElement(room, instance->m_id);
    if (!own || !element || !element->layer || element->layer == own)
        return;
    Layer_RemoveInstanceFromLayer(room, element->layer, instance);
    Layer_AddInstanceToLayer(room, own, instance, 0);
}

} // namespace

// Walks every record without touching any instance. It moves the reader to the end of the records,
// so a caller that reads them afterwards needs a reader of its own at the start.
bool Rollback_CheckInstances(StateReader& in, const std::vector<int32_t>& ids, std::string* error)
{
    int32_t count = 0;
    if (!ReadCount(in, &count, error))
        return false;
    RollbackDeserializer dry(ids, false);
    if (!WalkRecords(dry, in, count)) {
        *error = dry.Error();
        return false;
    }
    return true;
}

// No list at all gives an empty result with ok set, which differs from a malformed one. The size
// has to match the count exactly, so two ids take 12 bytes; it is worked out in 64 bits because
// four times a large count would overflow 32.
std::vector<int32_t> Rollback_ParseInstanceIds(const uint8_t* ids, int32_t idsSize, bool* ok)
{
    std::vector<int32_t> list;
    *ok = true;
    if (!ids)
        return list;
    int32_t count = 0;
    if (idsSize < 4 || (std::memcpy(&count, ids, 4), count < 0) || int64_t(idsSize) != 4 + 4 * int64_t(count)) {
        *ok = false;
        return list;
    }
    list.resize(size_t(count));
    if (count > 0)
        std::memcpy(list.data(), ids + 4, 4 * size_t(count));
    return list;
}

// Brings the live managed instances in line with the state: unlisted ones are destroyed, listed
// ones that are still alive are overwritten in place, and missing ones are made. Expects bytes
// that Rollback_CheckInstances has accepted with the same ids.
bool Rollback_ReadInstances(StateReader& in, bool withList, const std::vector<int32_t>& ids, std::string* error)
{
    int32_t count = 0;
    ReadCount(in, &count, error);
    if (withList && int32_t(ids.size()) != count) {
        *error = "Rollback state refused: the instance-id list names " + std::to_string(ids.size()) +
                 " instances, the state " + std::to_string(count);
        return false;
    }

    CRoom* room = Room_GetCurrent();
    // Each listed id and the live managed instance that holds it, null until one is met. An open-addressed table: a
    // load per frame would otherwise allocate a node per listed id.
    CHashMap<int32_t, CInstance*> kept(int32_t(std::min<size_t>(ids.size() * 2, INT32_MAX / 2)));
    for (int32_t id : ids)
        kept.Insert(id, nullptr);
    std::vector<CInstance*> doomed;
    InstanceIterator it;
    for (it.Init(-3, nullptr, nullptr); ZZObjectBase* o = it.Current(); it.Next()) {
        auto* instance = static_cast<CInstance*>(o);
        if (!(instance->m_Instflags & INSTANCE_MANAGED))
            continue;
        CInstance** listed = kept.Find(instance->m_id);
        // A listed instance that is not yet destroyed is kept. Of the others, one whose
        // destruction is already pending for the current rollback frame or an earlier one is left
        // alone, and the rest are collected.
        if (listed && !(instance->m_Instflags & INSTANCE_DESTROYED))
            *listed = instance;
        else if (!(instance->m_Instflags & INSTANCE_DESTROY_PENDING) ||
                 instance->m_pendingDestroyFrame > Instance_RollbackFrame())
            doomed.push_back(instance);
    }
    // Destroyed in a loop of its own, because destroying changes the very set of instances the
    // iterator above walks through.
    for (CInstance* instance : doomed)
        Instance_Destroy(instance, instance, instance->m_id, false, true);

    RollbackDeserializer reader(ids, true);
    auto readNew = [&](int32_t id) {
        CInstance* instance = MakeInstance(id);
        // The record is read before the instance joins the room, so the room sees its saved depth
        // and object and not the placeholder values it was made with.
        reader.ReadInstance(in, instance, true);
        if (room)
            room->AddInstance(instance);
    };
    if (withList || count == 0) {
        // Records carry no id of their own: the first record belongs to the first listed id, the
        // second to the next. The loop therefore has to follow the list and read a record for
        // every entry.
        for (int32_t id : ids) {
            CInstance** found = kept.Find(id);
            if (!found || !*found) {
                readNew(id);
                continue;
            }
            CInstance* instance = *found;
            // A listed instance is alive in the state, so a destruction it was still waiting for
            // is called off.
            instance->m_Instflags &= ~uint32_t(INSTANCE_DESTROY_PENDING | INSTANCE_DESTROY_PENDING_EVENTS);
            reader.ReadInstance(in, instance, false);
            ReturnToOwnLayer(room, instance);
        }
    } else {
        // The id -1 lies below INSTANCE_FIRST_ID, so MakeInstance takes the next free id for each
        // record.
        for (int32_t i = 0; i < count; ++i)
            readNew(-1);
    }
    reader.ResolvePendingInstances();
    return true;
}

// Makes instances that join no room and are handed to the caller through out, each with id 0. The
// check runs on a copy of the reader, so on failure neither the caller's position nor out has
// changed.
bool Rollback_ReadDetachedInstances(StateReader& in, std::vector<CInstance*>* out, std::string* error)
{
    StateReader check = in;
    if (!Rollback_CheckInstances(check, {}, error))
        return false;
    int32_t count = 0;
    ReadCount(in, &count, error);
    RollbackDeserializer reader({}, true);
    for (int32_t i = 0; i < count; ++i) {
        auto* instance = new CInstance(0, 0, 0, Object_InternalIndex(), false);
        reader.ReadInstance(in, instance, true);
        out->push_back(instance);
    }
    reader.ResolvePendingInstances();
    return true;
}

// Reads a single value that belongs to no instance. The result is set to undefined first and stays
// so when the checking pass refuses the bytes; only then does a second reader start again from the
// first byte and fill it.
bool Rollback_ReadLoneValue(const uint8_t* bytes, size_t size, RValue* result)
{
    StateReader check(bytes, size);
    RollbackDeserializer dry({}, false);
    RValue_SetUndefined(result);
    if (!dry.ReadValue(check, nullptr, nullptr, nullptr, 0))
        return false;
    StateReader in(bytes, size);
    RollbackDeserializer reader({}, true);
    reader.ReadValue(in, nullptr, nullptr, result, 0);
    reader.ResolvePendingInstances();
    return true;
}
