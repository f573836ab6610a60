// What the script views of the sequence family share: the object a value holds when it is of a kind, ids read without
// errors, results that hold objects, the index an accessor is called with, the scalar properties' refusal of an index,
// and the setter wrapper that counts each write as an edit. Main thread only.
#pragma once

#include "core/Property.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "core/ZZObjectBase.h"
#include "script/Builtin_Args.h"

#include "core/RefArray.h"
#include "sequences/Sequence_Objects.h"

#include <cstdint>
#include <vector>

template <typename T>
T* ObjectOf(const RValue* value, int8_t kind)
{
    if (value->Kind() != VALUE_OBJECT || !value->obj || value->obj->m_kind != kind)
        return nullptr;
    return static_cast<T*>(value->obj);
}

// An id argument read without kind or range errors, as the *_exists built-ins read theirs: a ref of the type gives
// its index, a number (bool, int32, int64) its integer; anything else (a ref of another type, a string, undefined)
// is -1.
inline int32_t QuietRefIndex(const RValue& value, int32_t refType)
{
    switch (value.Kind()) {
    case VALUE_REF:
        return int32_t(uint64_t(value.v64) >> 32) == refType ? value.v32 : -1;
    case VALUE_NUMBER:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
        return RValue_ToInt32(&value);
    default:
        return -1;
    }
}

inline void SetObject(RValue* result, ZZObjectBase* object)
{
    RValue_Free(result);
    RValue_InitObject(result, object);
}

// A scalar property read or written with an index: false after the report.
inline bool Whole(int32_t index)
{
    if (index == INDEX_WHOLE_VALUE)
        return true;
    Runtime_Error("trying to index a property which is not an array");
    return false;
}

inline int32_t GetterIndex(RValue** args)
{
    return ZZGI32(args[0], 0);
}

inline int32_t SetterIndex(int argc, RValue** args)
{
    return argc >= 2 ? ZZGI32(args[1], 0) : INDEX_WHOLE_VALUE;
}

// The result (released first) becomes a new array of the objects, or of the numbers.
inline void SetObjectArray(RValue* result, const std::vector<ZZObjectBase*>& objects)
{
    RValue_Free(result);
    RValue_InitUnset(result);
    result->kind = VALUE_ARRAY;
    result->arr = Array_Create();
    for (ZZObjectBase* o : objects) {
        RValue value;
        RValue_InitObject(&value, o);
        result->arr->Append(&value);
    }
}

inline void SetNumberArray(RValue* result, const std::vector<double>& numbers)
{
    RValue_Free(result);
    RValue_InitUnset(result);
    result->kind = VALUE_ARRAY;
    result->arr = Array_Create();
    for (double n : numbers) {
        RValue value;
        RValue_InitReal(&value, n);
        result->arr->Append(&value);
    }
}

// A list property read: a new array without an index, else the object at the index ("trying to access index %d
// from an array with %d elements" outside the list).
inline void ReadObjectList(RValue* result, const std::vector<ZZObjectBase*>& objects, int32_t index)
{
    if (index == INDEX_WHOLE_VALUE) {
        SetObjectArray(result, objects);
        return;
    }
    if (index < 0 || size_t(index) >= objects.size()) {
        Runtime_Error("trying to access index %d from an array with %d elements", index, int32_t(objects.size()));
        return;
    }
    SetObject(result, objects[size_t(index)]);
}

// A property setter of the family's script views: the write is counted as an edit (Sequence_Objects.h) before it is
// made, as it touches no change stamp.
template <TSLFunction Set>
RValue* Edit(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    SequenceEdit_Note();
    return Set(self, other, result, argc, args);
}
