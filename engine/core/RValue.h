// Dynamic values: the one 16-byte value of scripts, built-ins, variables, array elements and data structures.
//
// Layout (fixed: native extensions read it): an 8-byte payload, a 32-bit flags word and a 32-bit kind word whose
// low 24 bits hold the RValueKind. Strings, arrays and objects are reference kinds: a value of those kinds is
// released before it is overwritten. The Init forms never release an old payload; the assignments do.
// Values, the text form's visited set and its nesting depth belong to the main thread. So do string and array
// counts, which are plain integers: a string made on another thread is handed over whole (the collector thread
// passes the strings it meets back to the main thread; a worker counts the strings it puts into a data structure
// only under that structure's lock and keeps none of them).
#pragma once

#include "core/GC.h"

#include <cstddef>
#include <cstdint>

class CInstanceBase;
class GCArrayThing;
class ZZObjectBase;
struct RValue;

enum RValueKind : uint32_t {
    VALUE_NUMBER = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6, // struct or method
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_REF = 15,
    VALUE_UNSET = 0xFFFFFF,
};

constexpr uint32_t KIND_MASK = 0xFFFFFF;

// Attribute flags of a value that is an object's variable; OWNS_POINTEE marks a ptr value that owns its object.
enum RValueFlags : uint32_t {
    ATTR_ENUMERABLE = 1,
    ATTR_CONFIGURABLE = 2,
    ATTR_WRITABLE = 4,
    FLAG_OWNS_POINTEE = 8,
};

// The reference-counted string record. Bit 31 of the length marks text the record does not own (a constant of
// the compiled game); such text is never freed.
struct RefString {
    static constexpr uint32_t kNotOwned = 0x80000000u;

    char* text; // zero-terminated UTF-8; may be null
    int32_t refCount; // main thread only
    int32_t length;

    int32_t Length() const { return int32_t(uint32_t(length) & ~kNotOwned); }
    bool OwnsText() const { return (uint32_t(length) & kNotOwned) == 0; }
};

// The array record a value of kind array points at (RefArray.h holds the rules); here because every copy and
// release of an array value reads its count.
struct RefArray {
    GCArrayThing* holder;
    RValue* items; // capacity values; null while the capacity is 0
    int64_t owner; // copy-on-write owner id, 0 for none yet
    int32_t refCount;
    int32_t flags;
    int32_t length;
    int32_t capacity;

    // Appends a copy of the value (the capacity becomes exactly the new length when short). Neither
    // immutability nor copy-on-write is checked.
    void Append(const RValue* value);
};

// Whether arrays are counted (the game's options), and the owner id of the running code for copy-on-write.
extern bool g_ArrayRefCounting;
extern int64_t g_ArrayCurrentOwner;

struct RValue {
    union {
        double val;    // number, bool
        int32_t v32;   // int32, low half of a ref
        int64_t v64;   // int64, ref: (RefType << 32) | index
        void* ptr;     // ptr, iterator
        RefString* str;
        RefArray* arr;
        ZZObjectBase* obj; // object, accessor
    };
    uint32_t flags;
    uint32_t kind;

    RValue() = default;
    // Values are copied with RValue_Copy or assigned, never copied silently.
    RValue(const RValue&) = delete;
    // Takes the source's content without a new reference; the source is left undefined.
    RValue(RValue&& source) : v64(source.v64), flags(source.flags), kind(source.kind)
    {
        source.v64 = 0;
        source.kind = VALUE_UNDEFINED;
    }

    // Releases the old content, then takes the source (reference kinds take a reference). Inline below.
    inline RValue& operator=(const RValue& source);
    // Release, then a number (or bool); the flags word is kept. Inline below.
    inline RValue& operator=(double value);
    RValue& operator=(int value) { return *this = double(value); }
    RValue& operator=(float value) { return *this = double(value); }
    inline RValue& operator=(bool value);

    uint32_t Kind() const { return kind & KIND_MASK; }

    // --- the operators of compiled code (RValue_Operators.h holds their rules, the free forms and the comparison).
    // The compound forms change the left value in place; after a reported error it keeps what it had become.
    RValue& operator+=(const RValue& right);
    RValue& operator-=(const RValue& right);
    RValue& operator*=(const RValue& right);
    RValue& operator/=(const RValue& right);
    RValue& operator%=(const RValue& right);
    RValue& operator++();
    RValue& operator--();
    RValue& operator+=(int right);
    RValue& operator+=(double right);
    // A copy of the left value, then the compound operator. Inline below for two numbers.
    inline RValue operator+(const RValue& right) const;
    inline RValue operator-(const RValue& right) const;
    inline RValue operator*(const RValue& right) const;
    RValue operator/(const RValue& right) const;
    RValue operator%(const RValue& right) const;
    RValue operator+(int right) const; // the right as an int32 value
    RValue operator-(int right) const;
    RValue operator*(int right) const;
    RValue operator+(double right) const; // through operator+=(double)
    RValue operator-(double right) const; // the right as a number
    RValue operator*(double right) const;
    RValue operator/(double right) const;
    // Equality compares in equality mode; the orderings compare in ordering mode and are false for values that
    // are not comparable. Integers and doubles on the right are compared as numbers.
    bool operator==(const RValue& right) const;
    bool operator!=(const RValue& right) const;
    bool operator==(int right) const;
    bool operator!=(int right) const;
    bool operator<(const RValue& right) const;
    bool operator<=(const RValue& right) const;
    bool operator>(const RValue& right) const;
    bool operator>=(const RValue& right) const;
    bool operator<(int right) const;
    bool operator<=(int right) const;
    bool operator>(int right) const;
    bool operator>=(int right) const;
    bool operator<(double right) const;
    bool operator>(double right) const;
    // A number gives its payload; everything else goes through RValue_ToReal, RValue_ToInt32, RValue_ToInt64 or
    // RValue_ToBool. Explicit, so that no comparison or arithmetic picks a conversion by surprise.
    explicit operator double() const;
    explicit operator int() const;
    explicit operator int64_t() const;
    explicit operator bool() const;

    // --- element access of compiled code (RefArray.h holds the array rules)
    // Reading: the element for 0 <= index < length; another index reports "index out of bounds request %d maximum
    // size is %d" and gives null; a value that holds no array reports "trying to index variable that is not an
    // array" and gives the value itself.
    RValue* operator[](int32_t index);
    // The element to write (RValue_ArrayLValue), with the array's holder pushed on the temporary-root stack; the
    // caller pops it.
    RValue* ArrayElementRef(int32_t index);
};

static_assert(sizeof(RValue) == 16);
static_assert(offsetof(RValue, flags) == 8);
static_assert(offsetof(RValue, kind) == 12);
static_assert(sizeof(RefString) == 16);

// String, array and object: the kinds whose payload is a reference.
inline bool RValue_IsReferenceKind(uint32_t kind)
{
    return ((1u << (kind & 31)) & 0x46u) != 0;
}

// Number, string, undefined, int32, int64, null, bool and ref: the kinds the script object model calls primitive.
inline bool RValue_IsPrimitiveKind(uint32_t kind)
{
    switch (kind) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_REF:
        return true;
    default:
        return false;
    }
}

// --- making values (none of these releases an old payload; all but the asset ref clear the flags). Inline: every
// variable write and every made struct goes through them.
inline void RValue_InitUnset(RValue* value)
{
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNSET;
}
inline void RValue_InitUndefined(RValue* value)
{
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
}
inline void RValue_InitReal(RValue* value, double number)
{
    value->val = number;
    value->flags = 0;
    value->kind = VALUE_NUMBER;
}
inline void RValue_InitFromInt(RValue* value, int32_t number)
{
    RValue_InitReal(value, double(number));
}
inline void RValue_InitInt64(RValue* value, int64_t number)
{
    value->v64 = number;
    value->flags = 0;
    value->kind = VALUE_INT64;
}
// Kind int32, the high half of the payload 0.
inline void RValue_InitInt32(RValue* value, int32_t number)
{
    value->v64 = 0;
    value->v32 = number;
    value->flags = 0;
    value->kind = VALUE_INT32;
}
// The low byte decides.
inline void RValue_InitBool(RValue* value, int truth)
{
    value->val = (truth & 0xFF) != 0 ? 1.0 : 0.0;
    value->flags = 0;
    value->kind = VALUE_BOOL;
}
// No write barrier.
inline void RValue_InitObject(RValue* value, ZZObjectBase* object)
{
    value->obj = object;
    value->flags = 0;
    value->kind = VALUE_OBJECT;
}
// A ref from a compiled-in asset code: high byte the asset type, low 24 bits the index. Asset type 14 gives an
// instance ref, 15 a particle-system-instance ref. The flags word is not touched.
void RValue_InitAssetRef(RValue* value, uint32_t assetCode);

// --- strings
// Wraps constant text without copying it (record not owning the text, count 1). For static values of literals.
void RValue_SetConstString(RValue* value, const char* text);
// Releases the old content, then a new record holding a copy of the text (null text: a record without text).
void RValue_SetString(RValue* value, const char* text);
// As RValue_SetString, for a fresh value: nothing is released.
void RValue_InitString(RValue* value, const char* text);
// Releases the old content, then a new string of length bytes (terminator set) for the caller to write: its text,
// or null when memory ran out (the value then holds a record without text).
char* RValue_SetSizedString(RValue* value, int32_t length);
// Releases the old content, then a new record owning the text: a MemoryManager block of length bytes and a
// terminator, made by the caller (a text written in place needs no copy).
void RValue_SetTakenString(RValue* value, char* text, int32_t length);
// Releases the old content, then a new record that shares the given record's text without owning it.
void RValue_SetSharedString(RValue* value, const RefString* record);
void RefString_InitCopy(RefString* record, const char* text);
// A new zero-terminated text buffer of length + 1 bytes.
void RefString_InitSized(RefString* record, int32_t length);

// --- copying and releasing. Inline: every variable read, every argument and every assignment copies or releases;
// only the collector's write barrier and the freeing of a string's last reference are out of line.
// Frees the text (when owned) and the record of a string whose last reference went.
void RefString_Destroy(RefString* record);
inline void RefString_AddRef(RefString* record)
{
    ++record->refCount;
}
inline void RefString_Release(RefString* record)
{
    if (--record->refCount == 0)
        RefString_Destroy(record);
}
// The collector's write barrier for an array's holder or an object stored by a copy, with the top of the
// temporary-root stack as the container. Asked inline: most copies have no container to tell.
void RValue_StoreBarrier(ZZObjectBase* stored);
void RValue_StoreBarrier(RefArray* array);
inline void RValue_CopyBarrier(ZZObjectBase* stored)
{
    if (GC_RootTopBarrierApplies())
        RValue_StoreBarrier(stored);
}
inline void RValue_CopyBarrier(RefArray* array)
{
    if (GC_RootTopBarrierApplies())
        RValue_StoreBarrier(array);
}
// The reference a copy of a reference kind takes: the string's count, the array's count (when counting is on) and
// its owner, and the collector's write barrier for an array or object. The target's payload is the source's.
inline void RValue_CopyRefPayload(RValue* target, const RValue* source)
{
    switch (source->Kind()) {
    case VALUE_STRING:
        target->str = source->str;
        if (target->str)
            RefString_AddRef(target->str);
        break;
    case VALUE_ARRAY: {
        RefArray* array = source->arr;
        target->arr = array;
        if (!array)
            break;
        if (g_ArrayRefCounting) {
            ++array->refCount;
            if (array->owner == 0)
                array->owner = g_ArrayCurrentOwner;
        }
        RValue_CopyBarrier(array);
        break;
    }
    default:
        target->obj = source->obj;
        if (target->obj)
            RValue_CopyBarrier(target->obj);
        break;
    }
}
// Copy-construction: kind and flags copied, reference kinds take a reference. Returns the target.
inline RValue* RValue_Copy(RValue* target, const RValue* source)
{
    target->kind = source->kind;
    target->flags = source->flags;
    target->v64 = source->v64;
    if (RValue_IsReferenceKind(source->kind))
        RValue_CopyRefPayload(target, source);
    return target;
}
// Releases by kind, unconditionally: the string's reference (text and record freed at 0), the array's counted
// reference (when array reference counting is on), the object of a ptr value that owns it.
void RValue_FreePayload(RValue* value);
// Releases only values of a reference kind (an object's value holds nothing to release: the collector frees it).
inline void RValue_Free(RValue* value)
{
    if (((1u << (value->kind & 31)) & 0x06u) == 0)
        return;
    switch (value->Kind()) {
    case VALUE_STRING:
        if (value->str)
            RefString_Release(value->str);
        value->str = nullptr;
        break;
    case VALUE_ARRAY:
        if (g_ArrayRefCounting && value->arr) {
            --value->arr->refCount;
            if (value->arr->owner == 0)
                value->arr->owner = g_ArrayCurrentOwner;
        }
        break;
    default:
        break;
    }
}
// Release, then undefined.
inline void RValue_SetUndefined(RValue* value)
{
    RValue_Free(value);
    RValue_InitUndefined(value);
}
inline RValue& RValue::operator=(double value)
{
    RValue_Free(this);
    kind = VALUE_NUMBER;
    val = value;
    return *this;
}
inline RValue& RValue::operator=(bool value)
{
    RValue_Free(this);
    kind = VALUE_BOOL;
    val = value ? 1.0 : 0.0;
    return *this;
}
// The assignment of an undefined value, which tells the collector of the object the target held.
void RValue_AssignUndefined(RValue* target, const RValue* source);
inline RValue& RValue::operator=(const RValue& source)
{
    if (this == &source)
        return *this;
    if (source.Kind() == VALUE_UNDEFINED) {
        RValue_AssignUndefined(this, &source);
        return *this;
    }
    // The source may live inside what the target releases: it is read first.
    const uint32_t newFlags = source.flags;
    const uint32_t newKind = source.kind;
    const int64_t newPayload = source.v64;
    RValue_Free(this);
    flags = newFlags;
    kind = newKind;
    v64 = newPayload;
    if (RValue_IsReferenceKind(newKind))
        RValue_CopyRefPayload(this, this);
    return *this;
}

// --- the binary operators of compiled code on two numbers, inline: the left's copy (its flags kept) with the sum,
// difference or product. Every other pair goes through the operator rules (RValue_Operators.h).
RValue RValue_Add(const RValue& left, const RValue& right);
RValue RValue_Subtract(const RValue& left, const RValue& right);
RValue RValue_Multiply(const RValue& left, const RValue& right);
inline bool RValue_BothNumbers(const RValue& left, const RValue& right)
{
    return left.kind == VALUE_NUMBER && right.Kind() == VALUE_NUMBER;
}
inline RValue RValue_NumberLike(const RValue& left, double number)
{
    RValue result;
    result.val = number;
    result.flags = left.flags;
    result.kind = VALUE_NUMBER;
    return result;
}
inline RValue RValue::operator+(const RValue& right) const
{
    return RValue_BothNumbers(*this, right) ? RValue_NumberLike(*this, val + right.val) : RValue_Add(*this, right);
}
inline RValue RValue::operator-(const RValue& right) const
{
    return RValue_BothNumbers(*this, right) ? RValue_NumberLike(*this, val - right.val)
                                            : RValue_Subtract(*this, right);
}
inline RValue RValue::operator*(const RValue& right) const
{
    return RValue_BothNumbers(*this, right) ? RValue_NumberLike(*this, val * right.val)
                                            : RValue_Multiply(*this, right);
}
// The assignment handed to native extensions; behaves as RValue::operator=.
void RValue_AssignForExtension(RValue* target, const RValue* source);

// --- conversions: errors go through Runtime_Error; when it returns, the fallback is 0 (false, null), or, after a
// failed string parse, whatever the parser stored.
double RValue_ToReal(const RValue* value);
int32_t RValue_ToInt32(const RValue* value);
int64_t RValue_ToInt64(const RValue* value);
bool RValue_ToBool(const RValue* value);
void* RValue_ToPtr(const RValue* value);

// --- names
// "number", "string", ..., "method" or "struct" for an object value, "unknown" for anything else.
const char* RValue_KindName(const RValue* value);
// The code of the first RefType row whose name equals the text, or -1.
int32_t RefType_FromName(const char* name);
// The row's name, or "unknown".
const char* RefType_GetName(int32_t code);

enum RefType : int32_t {
    REFTYPE_ASSET = 0x1000000, // plus the asset type
    REFTYPE_SCRIPT = 0x1000005,
    REFTYPE_INSTANCE = 0x4000001,
    REFTYPE_PARTICLE_SYSTEM_INSTANCE = 0x4000004,
};

// --- text form
// Appends the value's text at *write, growing the caller's buffer (*start, *capacity) through the memory manager
// when it does not fit (to the larger of twice the capacity and what is needed). The text stays zero-terminated.
// Arrays and structs print their elements and members; a cycle prints a warning text in place of the repeat.
void RValue_AppendText(char** write, char** start, int* capacity, const RValue* value);
// As RValue_AppendText for a member of an array or struct (a string member prints between double quotes).
void RValue_AppendMemberText(char** write, char** start, int* capacity, const RValue* value);
// The arrays and structs whose text is being produced: Enter is false when the container is already being
// written higher up (a cycle); each successful Enter is paired with a Leave.
bool TextVisited_Enter(const void* container);
void TextVisited_Leave(const void* container);
// The asset subsystem answers the name of an asset by type and index (null or "<undefined>" for none); the text
// form of asset refs asks it.
using AssetNameLookup = const char* (*)(int32_t assetType, int32_t index);
void RValue_SetAssetNameLookup(AssetNameLookup lookup);

// --- parsing text into numbers ("0b" binary and "0x" hexadecimal with underscore runs, decimal; see the .cpp)
// Strict parsing refuses text left over after the number; it is on unless the game's options turn it off.
void String_SetStrictParsing(bool strict);
bool String_ParseReal(const char* text, double* out);
bool String_ParseInt32(const char* text, int32_t* out); // always strict
bool String_ParseInt64(const char* text, int64_t* out);
// A number (value > 0.5), else "true" or "false" in any letter case.
bool String_ParseBool(const char* text, bool* out);
// The position of the first zero byte, or the limit.
int32_t String_BoundedLength(const char* text, int32_t limit);

// The character tests of the script-object number conversion: c is among the first n characters of
// "0123456789abcdef" or of "0123456789ABCDEF"; c is white space (32, 9-13, 160, 8232 and the Unicode space
// separators above 160).
bool Char_IsHexDigit(uint32_t c, int n);
bool Char_IsWhiteSpace(uint32_t c);
