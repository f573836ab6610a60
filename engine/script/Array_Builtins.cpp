#include "script/Array_Builtins.h"

#include "core/RValue.h"
#include "core/RValue_Compare.h"
#include "core/RefArray.h"
#include "script/Array_Build.h"
#include "script/Array_Range.h"
#include "script/Array_Set.h"
#include "script/Array_Sort.h"
#include "script/Builtin_Args.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

RValue* RValue_VariableOf(RValue* value);
void Array_Shift(RefArray* array, RValue* result);
void Array_Pop(RefArray* array, RValue* result);
bool Array_Insert(RefArray* array, int32_t index, int32_t count, const RValue* values);
bool Array_Delete(RefArray* array, double index, double number);

// The mark of a ptr value that stands for a variable; the attribute bits below it never occur on ptr values.
constexpr uint32_t kVariableReference = 0x10;

// The editors write as the array's own owner, so that copy-on-write never copies the array they edit.
class AsArrayOwner {
public:
    explicit AsArrayOwner(const RefArray* array) : m_saved(Array_GetCurrentOwner())
    {
        Array_SetCurrentOwner(array ? array->owner : m_saved);
    }
    ~AsArrayOwner() { Array_SetCurrentOwner(m_saved); }
    AsArrayOwner(const AsArrayOwner&) = delete;
    AsArrayOwner& operator=(const AsArrayOwner&) = delete;

private:
    int64_t m_saved;
};

bool HoldsArray(const RValue* value)
{
    return value->Kind() == VALUE_ARRAY;
}

int32_t LengthOf(const RValue* value)
{
    return HoldsArray(value) && value->arr ? value->arr->length : 0;
}

// A failed access has been reported by the built-in itself: nothing stays pending for the variable access.
void ClearIndexError()
{
    g_ArrayIndexError.pending = false;
}

// --- making and measuring

void F_ArrayCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> lead(argc, args);
    int32_t size = ZZGI32(lead.Values(), 0);
    RefArray* made = Array_NewInto(&result);
    if (!made || size <= 0 || !Array_Preset(made, size) || argc < 2)
        return;
    for (int32_t i = size - 1; i >= 0; --i)
        Array_Store(made, i, &args[1]);
}

void F_ArrayEquals(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 2) {
        Runtime_Error("array_equals :: takes 2 arguments");
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (!HoldsArray(&args[i])) {
            Arg_GetArray(args, i, false);
            return;
        }
    }
    Result_SetBool(result, Array_Compare(args[0].arr, args[1].arr) == 0);
}

template <bool kLast>
void F_ArrayEnd(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> lead(argc, args);
    RefArray* array = Arg_GetArray(lead.Values(), 0, false);
    if (array && array->length > 0)
        result = array->items[kLast ? array->length - 1 : 0];
}

void F_ArrayLength(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> lead(argc, args);
    Result_SetReal(result, LengthOf(lead.Values()));
}

void F_ArrayLength2D(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> lead(argc, args);
    RValue* v = lead.Values();
    int32_t n = ZZGI32(v, 1);
    bool inside = n >= 0 && n < LengthOf(&v[0]);
    Result_SetReal(result, inside ? LengthOf(&v[0].arr->items[n]) : 0);
}

void F_ArrayHeight2D(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Result_SetReal(result, argc == 1 ? LengthOf(&args[0]) : 0);
}

// --- editing in place

void F_ArrayPush(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> lead(argc, args);
    if (RefArray* array = Arg_GetArray(lead.Values(), 0, true))
        Array_Push(array, std::max(argc - 1, 0), args + 1);
}

template <void (*kTake)(RefArray*, RValue*)>
void F_ArrayTake(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> lead(argc, args);
    if (RefArray* array = Arg_GetArray(lead.Values(), 0, true))
        kTake(array, &result);
}

void F_ArrayInsert(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 3) {
        Runtime_Error("array_insert :: takes at least 3 arguments.");
        return;
    }
    RefArray* array = Arg_GetArray(args, 0, true);
    const int32_t index = ZZGI32(args, 1);
    if (array && !Array_Insert(array, index, argc - 2, args + 2))
        Runtime_Error("array_insert :: variable Index [%d] out of range [%d]", index, array->length);
}

void F_ArrayDelete(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 3) {
        Runtime_Error("array_delete :: takes 3 arguments.");
        return;
    }
    RefArray* array = Arg_GetArray(args, 0, true);
    if (array && !Array_Delete(array, ZZGR(args, 1), ZZGR(args, 2)))
        Runtime_Warning("array_delete :: index is not within the array bounds.\n");
}

void F_ArrayResize(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> lead(argc, args);
    RValue* v = lead.Values();
    if (RefArray* array = Arg_GetArray(v, 0, true))
        Array_SetLength(array, ZZGI32(v, 1));
}

// --- element access for compiled code

// array_get, and "@@array_get@@" (which may be given a reference, and with its create flag answers a reference
// to the element, made an array when it is none).
template <bool kMayCreate>
void F_ArrayGet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> lead(argc, args);
    RValue* v = lead.Values();
    RValue* slot = kMayCreate ? RValue_VariableOf(&v[0]) : &v[0];
    if (!HoldsArray(slot)) {
        Runtime_Error("array_get :: argument 0 is not an array %d(%08x)", slot->Kind(), slot->Kind());
        return;
    }
    if (!slot->arr) {
        Runtime_Error("array_get :: takes 2 arguments");
        return;
    }
    int32_t index = ZZGI32(v, 1) & INT32_MAX;
    bool create = kMayCreate && argc > 2 && ZZGB(args, 2);
    if (!RValue_GetFromSlot(&result, slot, self, index, create, create)) {
        ClearIndexError();
        Runtime_Error("array_get :: Index [%d] out of range [%d]", index, LengthOf(slot));
        return;
    }
    if (create)
        result.flags |= kVariableReference;
}

// The forms of array_set: the result is nothing, the value written, or the element before the write.
enum SetForm { SET_PLAIN, SET_PRE, SET_POST };
constexpr const char* kSetNames[] = {"array_set", "array_set_pre", "array_set_post"};

template <SetForm kForm>
void F_ArraySet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    const char* name = kSetNames[kForm];
    Arg_Leading<3> lead(argc, args);
    RValue* v = lead.Values();
    RValue* slot = RValue_VariableOf(&v[0]);
    if (argc != 3 || !HoldsArray(slot)) {
        Runtime_Error(HoldsArray(slot) ? "%s :: takes 3 arguments" : "%s :: argument 0 is not an array", name);
        return;
    }
    int32_t index = ZZGI32(v, 1);
    if (kForm == SET_POST) {
        RValue* before = RValue_ArrayElementPtr(slot, index);
        if (!before) {
            Runtime_Error("%s :: variable Index [%d] out of range [%d]", name, index, LengthOf(slot));
            return;
        }
        result = *before;
    }
    if (!Array_SetElement(slot, &v[2], self, index)) {
        ClearIndexError();
        Runtime_Error("%s :: variable Index [%d] out of range [%d]", name, index, LengthOf(slot));
        return;
    }
    if (kForm == SET_PRE)
        result = v[2];
}

void F_ArrayGet2D(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<3> lead(argc, args);
    RValue* v = lead.Values();
    if (argc != 3 || !HoldsArray(&v[0])) {
        Runtime_ErrorText(HoldsArray(&v[0]) ? "array_get_2D :: takes 3 arguments"
                                            : "array_get_2D :: argument 0 is not an array");
        return;
    }
    int32_t i = ZZGI32(v, 1);
    int32_t j = ZZGI32(v, 2);
    const RValue* row = RValue_ArrayElementPtr(&v[0], i);
    if (!row) {
        Runtime_Error("array_get_2d :: variable Index [%d] out of range [%d]", i, LengthOf(&v[0]));
        return;
    }
    if (!HoldsArray(row)) {
        Runtime_ErrorText("array_get_2D :: first referenced entry is not an array");
        return;
    }
    const RValue* element = RValue_ArrayElementPtr(row, j);
    if (!element) {
        Runtime_Error("array_get_2d :: variable Index [%d] out of range [%d]", j, LengthOf(row));
        return;
    }
    result = *element;
}

// The 2D writers name themselves in two spellings.
struct Set2DNames {
    const char* lower; // "array_set_2d..."
    const char* upper; // "array_set_2D..."
};
constexpr Set2DNames kSet2DNames[] = {
    {"array_set_2d", "array_set_2D"},
    {"array_set_2d_pre", "array_set_2D_pre"},
    {"array_set_2d_post", "array_set_2D_post"},
};

// (array, i, j, value): element i is made an array when it is none (the outer array grown to it), then value is
// written at j of it, all as the outer array's owner.
template <SetForm kForm>
void F_ArraySet2D(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    const Set2DNames& names = kSet2DNames[kForm];
    Arg_Leading<4> lead(argc, args);
    RValue* v = lead.Values();
    if (argc != 4 || !HoldsArray(&v[0])) {
        Runtime_Error(HoldsArray(&v[0]) ? "%s :: takes 4 arguments" : "%s :: argument 0 is not an array", names.lower);
        return;
    }
    int32_t i = ZZGI32(v, 1);
    int32_t j = ZZGI32(v, 2);
    AsArrayOwner owner(v[0].arr);
    RValue reference;
    RValue_InitUnset(&reference);
    if (!RValue_GetFromSlot(&reference, &v[0], self, i, true, true)) {
        ClearIndexError();
        Runtime_Error("%s :: variable Index [%d] out of range [%d]", names.lower, i, LengthOf(&v[0]));
        return;
    }
    RValue* row = reference.Kind() == VALUE_PTR ? static_cast<RValue*>(reference.ptr) : nullptr;
    if (!row || !HoldsArray(row)) {
        Runtime_Error("%s :: first referenced entry is not an array", names.upper);
        return;
    }
    if (kForm == SET_POST) {
        if (const RValue* before = RValue_ArrayElementPtr(row, j))
            result = *before;
    }
    if (!RValue_SetToSlot(row, &v[3], self, j)) {
        ClearIndexError();
        Runtime_Error("%s :: variable Index [%d] out of range [%d]", names.lower, j, LengthOf(row));
        return;
    }
    if (kForm == SET_PRE)
        result = v[3];
}

void F_ArraySetOwner(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> lead(argc, args);
    Array_SetCurrentOwner(Arg_GetInt64(lead.Values(), 0));
}

const ArrayBuiltinRow kElementBuiltins[] = {
    {"array_create", F_ArrayCreate, -1},
    {"array_equals", F_ArrayEquals, 2},
    {"array_first", F_ArrayEnd<false>, 1},
    {"array_last", F_ArrayEnd<true>, 1},
    {"array_length", F_ArrayLength, 1},
    {"array_length_1d", F_ArrayLength, 1},
    {"array_length_2d", F_ArrayLength2D, 2},
    {"array_height_2d", F_ArrayHeight2D, 1},
    {"array_push", F_ArrayPush, -1},
    {"array_pop", F_ArrayTake<Array_Pop>, 1},
    {"array_shift", F_ArrayTake<Array_Shift>, 1},
    {"array_insert", F_ArrayInsert, -1},
    {"array_delete", F_ArrayDelete, 3},
    {"array_resize", F_ArrayResize, 2},
    {"array_get", F_ArrayGet<false>, 2},
    {"@@array_get@@", F_ArrayGet<true>, 2},
    {"array_set", F_ArraySet<SET_PLAIN>, 3},
    {"array_set_pre", F_ArraySet<SET_PRE>, 3},
    {"array_set_post", F_ArraySet<SET_POST>, 3},
    {"@@array_get_2D@@", F_ArrayGet2D, 2},
    {"array_set_2D", F_ArraySet2D<SET_PLAIN>, 3},
    {"array_set_2D_pre", F_ArraySet2D<SET_PRE>, 3},
    {"array_set_2D_post", F_ArraySet2D<SET_POST>, 3},
    {"@@array_set_owner@@", F_ArraySetOwner, 1},
};

} // namespace

void Array_RegisterBuiltins()
{
    ArrayRange_RegisterBuiltins();
    ArraySet_RegisterBuiltins();
    ArraySort_RegisterBuiltins();
    ArrayBuiltins_Register(kElementBuiltins);
}

// --- variable references

void RValue_MakeVariableReference(RValue* out, RValue* variable)
{
    RValue_Free(out);
    out->ptr = variable;
    out->flags = kVariableReference;
    out->kind = VALUE_PTR;
}

namespace {

// The variable a marked ptr value stands for; any other value stands for itself.
RValue* RValue_VariableOf(RValue* value)
{
    bool marked = value->Kind() == VALUE_PTR && (value->flags & kVariableReference) && value->ptr;
    return marked ? static_cast<RValue*>(value->ptr) : value;
}

} // namespace

// --- editing in place

void Array_Push(RefArray* array, int32_t count, const RValue* values)
{
    array->flags |= ARRAY_GROWABLE;
    AsArrayOwner owner(array);
    int64_t end = array->length;
    for (int32_t i = count - 1; i >= 0; --i)
        Array_Store(array, end + i, &values[i]);
}

namespace {

// The last element (undefined when empty) moves into result; the length drops by one.
void Array_Pop(RefArray* array, RValue* result)
{
    if (array->length == 0)
        return;
    *result = array->items[array->length - 1];
    Array_SetLength(array, array->length - 1);
}

// Element 0 (undefined when empty) moves into result; the others move down one place.
void Array_Shift(RefArray* array, RValue* result)
{
    int32_t length = array->length;
    if (length == 0)
        return;
    *result = array->items[0];
    RValue_Free(&array->items[0]);
    std::memmove(static_cast<void*>(array->items), array->items + 1, sizeof(RValue) * size_t(length - 1));
    RValue_InitUnset(&array->items[length - 1]);
    array->length = length - 1;
}

// Inserts count values before index (counted from the end when negative, the front below -length); an index
// past the end leaves the gap to the growth rule (the new elements read as the number 0). False, with the array
// unchanged, when the values would lie past the largest array.
bool Array_Insert(RefArray* array, int32_t index, int32_t count, const RValue* values)
{
    int32_t length = array->length;
    if (count <= 0)
        return true;
    int64_t position = std::max<int64_t>(index, -int64_t(length));
    if (position < 0)
        position += length;
    // The last value goes to position + count - 1, and the array is at least count longer: both within the
    // largest array, or nothing changes.
    if (std::max<int64_t>(position, length) + count > INT32_MAX)
        return false;
    int64_t grown = int64_t(length) + count;
    if (grown > array->capacity) {
        int64_t capacity = (array->flags & ARRAY_GROWABLE) ? int64_t(array->capacity) * 3 / 2 : grown;
        capacity = std::min<int64_t>(std::max(capacity, grown), INT32_MAX);
        // Growing the length past the capacity makes the storage exactly that large, the new part cleared. A failed
        // allocation is the memory manager's to report.
        if (!Array_Preset(array, capacity))
            return true;
    }
    array->length = int32_t(grown);
    if (position < length) {
        RValue* at = array->items + position;
        std::memmove(static_cast<void*>(at + count), at, sizeof(RValue) * size_t(length - position));
        std::memset(static_cast<void*>(at), 0, sizeof(RValue) * size_t(count));
    }
    AsArrayOwner owner(array);
    for (int32_t i = count - 1; i >= 0; --i)
        Array_Store(array, position + i, &values[i]);
    return true;
}

// Deletes |number| elements from index on (towards the front for a negative number). False, changing nothing,
// when the index lies outside -length .. length - 1.
bool Array_Delete(RefArray* array, double index, double number)
{
    int32_t length = array->length;
    if (std::isnan(index))
        index = 0;
    if (index < -double(length) || index >= double(length))
        return false;
    ArrayWalk walk = ArrayWalk_Clamped(length, index, number);
    int32_t first = walk.Lowest();
    int32_t n = walk.count;
    RValue* removed = array->items + first;
    for (int32_t i = 0; i < n; ++i)
        RValue_Free(&removed[i]);
    std::memmove(static_cast<void*>(removed), removed + n, sizeof(RValue) * size_t(length - first - n));
    std::memset(static_cast<void*>(array->items + length - n), 0, sizeof(RValue) * size_t(n));
    array->length = length - n;
    return true;
}

} // namespace
