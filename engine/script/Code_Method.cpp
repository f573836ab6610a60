/*
 * Makes method values and calls them. Function ids fall into three ranges, built-in rows, scripts
 * and extension functions; a call given an id checks it first, then turns it into a temporary
 * method and goes on as for a method value. From there a method with a compiled function is called
 * directly and the others go through Method_Invoke. Methods over scripts also take the script's
 * static struct and constructor mark. The extension name lookup and the flag for other are
 * globals, and extension ids count as invalid until the lookup is set.
 */
#include "script/Code_Method.h"

#include "core/Call_Arguments.h"
#include "core/GC.h"
#include "core/Method_Call.h"
#include "core/RValue.h"
#include "core/ScriptRef.h"
#include "core/Struct.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"


// While clear, calling a method value passes the caller's self as other; calls by id pass other
// through either way.
bool g_MethodKeepsCallerOther = false;

namespace {

constexpr int32_t kMethodConstructor = 0x04;
// A positive id with this bit is at least 16777216 and so falls in the extension range, which is
// why the bit is tested before that range.
constexpr int32_t kNoMethodBit = 0x1000000;
const char kNotAMethod[] = "argument is not a method, unable to call";
ExtensionNameLookup g_extensionName = nullptr;

void SetMethod(RValue* result, CScriptRef* method)
{
    RValue_Free(result);
    RValue_InitObject(result, method);
}

// The method takes the script's static struct and constructor mark.
void TakeScript(CScriptRef* method, CScript* script)
{
    if (script->IsConstructor())
        method->m_flags |= kMethodConstructor;
    method->m_pStaticStruct = script->GetStaticStruct();
    GC_WriteBarrier(method, method->m_pStaticStruct);
}

CScriptRef* ScriptMethod(CScript* script)
{
    auto* method = new CScriptRef();
    method->m_pClassName = "method";
    method->m_pName = script->m_pName;
    method->m_compiled = script->m_pCompiledEntry ? reinterpret_cast<TSLFunction>(script->m_pCompiledEntry->function)
                                                  : nullptr;
    // A bytecode script's method runs in the interpreter, which finds the block through the script.
    if (script->m_pCode)
        method->m_pScript = script;
    TakeScript(method, script);
    return method;
}

bool IsNumberLike(uint32_t kind)
{
    return kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

int32_t RefTypeOf(const RValue* value)
{
    return int32_t(uint64_t(value->v64) >> 32);
}

bool HoldsMethod(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT && value->obj && value->obj->IsMethod();
}

} // namespace

bool Function_IsValidId(int32_t id)
{
    if (id >= 0 && id < Function_Count())
        return true;
    // The extension range lies above the script range, so it is tested first; otherwise an id such
    // as 500002 would be looked up as a script.
    if (id >= FUNCTION_ID_EXTENSION)
        return g_extensionName && g_extensionName(id - FUNCTION_ID_EXTENSION);
    return id >= FUNCTION_ID_SCRIPT && Script_IsValid(id);
}

void Function_SetExtensionNameLookup(ExtensionNameLookup lookup)
{
    g_extensionName = lookup;
}

bool RValue_IsCallable(const RValue* value)
{
    if (HoldsMethod(value))
        return true;
    uint32_t kind = value->Kind();
    // A ref to something other than a script is not callable even if its index equals a valid
    // function id, since a ref is not number-like.
    if (kind == VALUE_REF && RefTypeOf(value) == REFTYPE_SCRIPT)
        return Function_IsValidId(value->v32);
    return IsNumberLike(kind) && Function_IsValidId(RValue_ToInt32(value));
}

void Method_FromFunctionId(RValue* result, int32_t id)
{
    // Set first, so that an early return for an id that names nothing leaves undefined. With the
    // bases 100000 and 500000, id 100003 asks for script 3 and 500002 for extension function 2.
    RValue_SetUndefined(result);
    if (id >= 0 && id < Function_Count()) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t argc = 0;
        Function_Get(id, &name, &handler, &argc);
        SetMethod(result, JS_NewFunctionObject(handler, argc));
        result->flags = 1;
        return;
    }
    if (id & kNoMethodBit)
        return;
    if (id >= FUNCTION_ID_EXTENSION) {
        const char* name = g_extensionName ? g_extensionName(id - FUNCTION_ID_EXTENSION) : nullptr;
        if (!name)
            return;
        CScriptRef* method = JS_NewFunctionObject(nullptr, 0);
        method->m_extensionIndex = id - FUNCTION_ID_EXTENSION;
        method->m_pName = name;
        SetMethod(result, method);
        return;
    }
    if (CScript* script = id >= FUNCTION_ID_SCRIPT ? Script_GetByIndex(id - FUNCTION_ID_SCRIPT) : nullptr)
        SetMethod(result, ScriptMethod(script));
}

RValue* Method_CallValue(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, const RValue* callable,
                         RValue** args)
{
    uint32_t kind = callable->Kind();
    if (kind == VALUE_REF && RefTypeOf(callable) != REFTYPE_SCRIPT) {
        Runtime_Error(kNotAMethod);
        return result;
    }
    RValue made;
    RValue_InitUnset(&made);
    bool fromId = kind == VALUE_REF || IsNumberLike(kind);
    if (fromId) {
        int32_t id = kind == VALUE_REF ? callable->v32 : RValue_ToInt32(callable);
        if (!Function_IsValidId(id)) {
            Runtime_Error("attempting to call invalid function with script index %d", id);
            return result;
        }
        Method_FromFunctionId(&made, id);
        callable = &made;
    }
    // Catches values of other kinds, and ids that passed the check but got no method, where made
    // is still undefined.
    if (!HoldsMethod(callable)) {
        Runtime_Error(kNotAMethod);
        return result;
    }
    auto* method = static_cast<CScriptRef*>(callable->obj);
    // The result changes only after the checks, so a refused call leaves the caller's value.
    RValue_SetUndefined(result);
    ZZObjectBase* callSelf = method->m_boundSelf.Kind() == VALUE_OBJECT ? method->m_boundSelf.obj : self;
    ZZObjectBase* callOther = fromId || g_MethodKeepsCallerOther ? other : self;
    // A compiled function gets the caller's own argument pointers; the path below works on copies,
    // which live until Method_Invoke has returned.
    if (method->m_compiled) {
        method->m_compiled(callSelf, callOther, result, argc, args);
        return result;
    }
    CArgumentCopies copies(argc, args);
    Method_Invoke(callSelf, callOther, result, method, copies.Count(), copies.Values());
    return result;
}

void Method_SetKeepCallerOther(bool keep)
{
    g_MethodKeepsCallerOther = keep;
}

void RValue_NewMethod(RValue* result, TSLFunction function, ZZObjectBase* boundSelf)
{
    auto* method = new CScriptRef();
    SetMethod(result, method);
    if (boundSelf) {
        RValue_InitObject(&method->m_boundSelf, boundSelf);
        // The collector must be told of an object newly linked from the method, as TakeScript does
        // for the static struct.
        GC_WriteBarrier(method, boundSelf);
    }
    method->m_compiled = function;
    if (CScript* script = Script_FindByFunction(function))
        TakeScript(method, script);
}

void RValue_NewStruct(RValue* result)
{
    ZZObjectBase* object = ZZObjectBase_Alloc(0);
    Struct_InitObject(object);
    RValue_Free(result);
    RValue_InitObject(result, object);
}

void RValue_NewScriptRef(RValue* result)
{
    SetMethod(result, new CScriptRef());
}
