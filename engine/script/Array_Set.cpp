#include "script/Array_Set.h"

#include "core/CRC32.h"
#include "core/Hash.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "script/Array_Build.h"
#include "script/Array_Range.h"
#include "script/Builtin_Args.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What tells two values apart in a set: the key alone would merge texts whose CRC-32 collide and values of
// different kinds whose payloads agree.
struct ValueIdentity {
    uint64_t key;
    uint32_t kind; // a bool counts as a number
    const char* text;
};

struct ValueIdentityKeys {
    static uint32_t Hash(const ValueIdentity& v) { return CHashMap_HashInt(int32_t(v.key ^ (v.key >> 32))) ^ v.kind; }
    static bool Equal(const ValueIdentity& a, const ValueIdentity& b)
    {
        if (a.key != b.key || a.kind != b.kind)
            return false;
        return a.kind != VALUE_STRING || std::strcmp(a.text ? a.text : "", b.text ? b.text : "") == 0;
    }
};

// Value identity -> a number the member keeps for it (intersection levels; unused by the others).
using ValueSet = CHashMap<ValueIdentity, int32_t, ValueIdentityKeys>;

ValueIdentity IdentityOf(const RValue* value)
{
    uint32_t kind = value->Kind();
    const char* text = kind == VALUE_STRING && value->str ? value->str->text : nullptr;
    return ValueIdentity{RValue_HashKey(value), kind == VALUE_BOOL ? uint32_t(VALUE_NUMBER) : kind, text};
}

// True the first time a value is met.
bool FirstSighting(ValueSet& seen, const RValue* value)
{
    ValueIdentity id = IdentityOf(value);
    if (seen.Find(id))
        return false;
    seen.Insert(id, 0);
    return true;
}

// Every argument as an array; false after a reader's error (the result stays empty).
bool ReadArrays(int argc, RValue* args, std::vector<RefArray*>* arrays)
{
    for (int i = 0; i < argc; ++i) {
        RefArray* array = Arg_GetArray(args, i, false);
        if (!array)
            return false;
        arrays->push_back(array);
    }
    return true;
}

void StoreAll(RefArray* out, const std::vector<const RValue*>& values)
{
    if (!Array_Preset(out, int64_t(values.size())))
        return;
    for (size_t i = values.size(); i-- > 0;)
        Array_Store(out, int64_t(i), values[i]);
}

void F_ArrayUnion(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RefArray* joined = Array_NewInto(&result);
    if (argc < 2) {
        Runtime_Error("array_union :: needs at least 2 arguments to operate on");
        return;
    }
    std::vector<RefArray*> arrays;
    if (!joined || !ReadArrays(argc, args, &arrays))
        return;
    ValueSet seen;
    std::vector<const RValue*> distinct;
    for (RefArray* array : arrays) {
        for (int32_t i = 0; i < array->length; ++i) {
            if (FirstSighting(seen, &array->items[i]))
                distinct.push_back(&array->items[i]);
        }
    }
    StoreAll(joined, distinct);
}

// Each value's level is the number of arguments after the first that hold it so far; the first argument's
// values at the full level are taken once each, in its order.
void F_ArrayIntersection(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RefArray* common = Array_NewInto(&result);
    if (argc < 2) {
        Runtime_Error("array_intersection :: needs at least 2 arguments to operate on");
        return;
    }
    std::vector<RefArray*> arrays;
    if (!common || !ReadArrays(argc, args, &arrays))
        return;
    ValueSet levels;
    int32_t shortest = arrays[0]->length;
    for (int32_t a = 1; a < argc; ++a) {
        RefArray* array = arrays[size_t(a)];
        shortest = std::min(shortest, array->length);
        for (int32_t i = 0; i < array->length; ++i) {
            ValueIdentity id = IdentityOf(&array->items[i]);
            int32_t* level = levels.Find(id);
            if (a == 1 && !level)
                levels.Insert(id, 1);
            else if (level && *level == a - 1)
                *level = a;
        }
    }
    std::vector<const RValue*> taken;
    taken.reserve(size_t(shortest));
    for (int32_t i = 0; i < arrays[0]->length; ++i) {
        int32_t* level = levels.Find(IdentityOf(&arrays[0]->items[i]));
        if (level && *level == argc - 1) {
            taken.push_back(&arrays[0]->items[i]);
            *level = -1;
        }
    }
    StoreAll(common, taken);
}

void F_ArrayUnique(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RefArray* distinct = Array_NewInto(&result);
    Arg_Leading<1> lead(argc, args);
    RValue* v = lead.Values();
    RefArray* array = Arg_GetArray(v, 0, false);
    ArrayWalk walk;
    if (!distinct || !array || !ArrayWalk_FromArgs("array_unique", array, argc, v, 1, &walk))
        return;
    ValueSet seen;
    std::vector<const RValue*> firsts;
    for (int32_t k = 0; k < walk.count; ++k) {
        const RValue* element = &array->items[walk.At(k)];
        if (FirstSighting(seen, element))
            firsts.push_back(element);
    }
    StoreAll(distinct, firsts);
}

// In place: the distinct values go one after another from the walk's start, in its direction. A value written
// over keeps its text alive through the earlier copy the set points at.
void F_ArrayUniqueExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Result_SetReal(result, 0);
    Arg_Leading<1> lead(argc, args);
    RValue* v = lead.Values();
    RefArray* array = Arg_GetArray(v, 0, true);
    ArrayWalk walk;
    if (!array || !ArrayWalk_FromArgs("array_unique_ext", array, argc, v, 1, &walk))
        return;
    ValueSet seen;
    int32_t n = 0;
    for (int32_t k = 0; k < walk.count; ++k) {
        const RValue* element = &array->items[walk.At(k)];
        if (FirstSighting(seen, element))
            Array_Store(array, walk.At(n++), element);
    }
    Result_SetReal(result, n);
}

const ArrayBuiltinRow kSetBuiltins[] = {
    {"array_union", F_ArrayUnion, -1},
    {"array_intersection", F_ArrayIntersection, -1},
    {"array_unique", F_ArrayUnique, -1},
    {"array_unique_ext", F_ArrayUniqueExt, -1},
};

} // namespace

uint64_t RValue_HashKey(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_STRING:
        return value->str ? CRC32_UpdateText(value->str->text) : 0;
    case VALUE_UNDEFINED:
        return 1;
    case VALUE_INT32:
        return uint64_t(int64_t(value->v32));
    case VALUE_UNSET:
        Runtime_Error("HASH argument is unset");
        return 0;
    default:
        return uint64_t(value->v64);
    }
}

void ArraySet_RegisterBuiltins()
{
    ArrayBuiltins_Register(kSetBuiltins);
}
