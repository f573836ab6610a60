/*
 * Checks and runs values that name a script. ScriptValue_Check judges the kind of a value and
 * ScriptValue_IsSet whether it names something; ScriptValue_Run does neither check through them
 * but sorts the value itself, sending methods and numeric ids down separate calls.
 */
#include "rooms/Script_Reference.h"

#include "core/Method_Call.h"
#include "core/RValue.h"
#include "core/RValue_Local.h"
#include "core/Runtime_Error.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Function.h"
#include "script/Script_Main.h"

namespace {

bool IsMethod(const RValue* value)
{
    // The object pointer is tested before use, so an object value holding null counts as no
    // method.
    return value->Kind() == VALUE_OBJECT && value->obj && value->obj->IsMethod();
}

// A number, a method or a script reference.
bool ScriptValue_IsReference(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        return true;
    case VALUE_OBJECT:
        return IsMethod(value);
    case VALUE_REF:
        // The upper 32 bits of a reference hold its type, so other reference types are rejected
        // here.
        return int32_t(uint64_t(value->v64) >> 32) == REFTYPE_SCRIPT;
    default:
        return false;
    }
}

} // namespace

bool ScriptValue_Check(const RValue* value, const char* name)
{
    if (ScriptValue_IsReference(value))
        return true;
    Runtime_Error("%s :: invalid script reference", name);
    return false;
}

bool ScriptValue_IsSet(const RValue* value)
{
    if (value->Kind() == VALUE_OBJECT)
        return IsMethod(value);
    return RValue_ToInt32(value) >= 0;
}

namespace {

// The script id a non-method value names: its integer when above 99999, else that plus 100000; -1 for -1.
int32_t ScriptValue_ScriptId(const RValue* value)
{
    int32_t index = RValue_ToInt32(value);
    if (index == -1)
        return -1;
    // Script index 5 becomes 100005, while 100005 is already a function id and stays.
    return index > FUNCTION_ID_SCRIPT - 1 ? index : index + FUNCTION_ID_SCRIPT;
}

} // namespace

bool ScriptValue_Run(const RValue* value, ZZObjectBase* self, ZZObjectBase* other)
{
    // Holds the script's return value and releases it on each way out.
    RValueLocal result;
    if (value->Kind() == VALUE_OBJECT) {
        if (!IsMethod(value))
            return false;
        Method_CallWithOther(self, other, &result.v, value, 0, nullptr);
        return true;
    }
    int32_t id = ScriptValue_ScriptId(value);
    if (id < 0)
        return false;
    Script_Execute(id, self, other, 0, &result.v, nullptr);
    return true;
}
