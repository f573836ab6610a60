/*
 * Creates, sizes, fills and reads arrays for the built-ins. A caller such as array_create runs
 * Array_NewInto, then Array_Preset, then Array_Store for each element, which hands the write to
 * Array_SetElement. Functions that replace a value release its old content first, so that value
 * must already be initialised.
 */
#include "script/Array_Build.h"

#include "core/RValue.h"
#include "core/RefArray.h"

#include <cstdint>
#include <cstring>

RefArray* Array_NewInto(RValue* value)
{
    RValue_Free(value);
    RefArray* array = Array_Create();
    RValue_InitUnset(value);
    if (!array) {
        value->kind = VALUE_UNDEFINED;
        return nullptr;
    }
    array->owner = Array_GetCurrentOwner();
    value->kind = VALUE_ARRAY;
    value->arr = array;
    return array;
}

bool Array_Preset(RefArray* array, int64_t length)
{
    // Tested before the cast, since 2147483648 would wrap to a negative int32_t.
    if (length > INT32_MAX)
        return false;
    Array_SetLength(array, int32_t(length));
    // Success is judged by the length actually reached, so a growth that did not happen gives
    // false.
    return array->length == length;
}

bool Array_Store(RefArray* array, int64_t index, const RValue* value)
{
    if (index < 0 || index > INT32_MAX)
        return false;
    // The record's write takes an array value: this one is lent, without a reference of its own.
    RValue holder;
    RValue_InitUnset(&holder);
    holder.kind = VALUE_ARRAY;
    holder.arr = array;
    return Array_SetElement(&holder, value, nullptr, int32_t(index));
}

void Array_CopyElement(const RefArray* array, int32_t index, RValue* out)
{
    // Released before the element is read, so out must not be that element.
    RValue_Free(out);
    if (index >= 0 && index < array->length) {
        RValue_Copy(out, &array->items[index]);
        return;
    }
    RValue_InitUndefined(out);
}

void Array_SwapElements(RefArray* array, int32_t a, int32_t b)
{
    // Neither index is checked here: both must lie in 0 .. length - 1.
    unsigned char held[sizeof(RValue)];
    std::memcpy(held, &array->items[a], sizeof(RValue));
    std::memcpy(static_cast<void*>(&array->items[a]), &array->items[b], sizeof(RValue));
    std::memcpy(static_cast<void*>(&array->items[b]), held, sizeof(RValue));
}

void Result_SetBool(RValue& result, bool truth)
{
    RValue_Free(&result);
    RValue_InitBool(&result, truth);
}

void Result_SetReal(RValue& result, double number)
{
    RValue_Free(&result);
    RValue_InitReal(&result, number);
}
