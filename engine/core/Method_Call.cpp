/*
 * Turns a value that holds a method into a running function. The two calls that take a callable
 * value check it and settle self and other, then Method_Invoke picks the way the function runs.
 * The accessor calls find the getter or setter in the pair and end in Method_Invoke too, unless
 * the function object carries its own native. The interpreter and the extensions are reached
 * through two file-level hooks; while a hook is null, its step is passed over.
 */
#include "core/Method_Call.h"

#include "core/Call_Arguments.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/JS_Object.h"
#include "core/RValue_Local.h"
#include "core/ScriptRef.h"


namespace {

ExtensionCallHook g_extensionCall = nullptr;

CScriptRef* MethodIn(const RValue* value)
{
    uint32_t kind = value->Kind();
    bool holdsObject = (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && value->obj;
    // The cast holds only once IsMethod has answered true, and obj must be tested for null before
    // that call.
    return holdsObject && value->obj->IsMethod() ? static_cast<CScriptRef*>(value->obj) : nullptr;
}

ZZObjectBase* BoundSelf(const CScriptRef* method)
{
    return method->m_boundSelf.Kind() == VALUE_OBJECT ? method->m_boundSelf.obj : nullptr;
}

// The function object's "[[Call_Cpp_Builtin]]" native, or null.
CppBuiltinAccessor CppBuiltinOf(CScriptRef* function)
{
    int32_t id = Variable_FindSlot("[[Call_Cpp_Builtin]]");
    RValue* cell = id < 0 ? nullptr : function->FindOwnVarSlot(id);
    return cell && cell->Kind() == VALUE_PTR ? reinterpret_cast<CppBuiltinAccessor>(cell->ptr) : nullptr;
}

// The accessor pair's slot, or null when the value holds no pair or the slot is absent.
RValue* AccessorSlot(const RValue* accessor, int32_t id)
{
    return JS_IsAccessorPair(accessor) ? accessor->obj->FindOwnVarSlot(id) : nullptr;
}

} // namespace

int Method_Call(ZZObjectBase* self, RValue* result, const RValue* callable, int argc, RValue* args)
{
    return Method_CallWithOther(self, self, result, callable, argc, args);
}

int Method_CallWithOther(ZZObjectBase* self, ZZObjectBase* other, RValue* result, const RValue* callable, int argc,
                         RValue* args)
{
    if (callable->Kind() != VALUE_OBJECT || !callable->obj || !callable->obj->IsMethod())
        return 1;
    auto* method = static_cast<CScriptRef*>(callable->obj);
    // With self A, other B and a method bound to C, the function runs with self C and other A, and
    // B is dropped; unbound, it runs with A and B.
    if (ZZObjectBase* bound = BoundSelf(method))
        return Method_Invoke(bound, self, result, method, argc, args);
    return Method_Invoke(self, other, result, method, argc, args);
}

namespace {
MethodBytecodeInvoke g_bytecodeInvoke = nullptr;
}

void Method_SetBytecodeInvoke(MethodBytecodeInvoke invoke)
{
    g_bytecodeInvoke = invoke;
}

int Method_Invoke(ZZObjectBase* self, ZZObjectBase* other, RValue* result, CScriptRef* method, int argc,
                  RValue* args)
{
    GCRootScope root(self);
    // The interpreter is asked first. When it declines, the first form present decides; a method
    // with none of them runs nothing, leaves the result as it was and still gives 0.
    if (g_bytecodeInvoke && g_bytecodeInvoke(self, other, result, method, argc, args))
        return 0;
    if (method->m_builtin) {
        method->m_builtin(*result, self, other, argc, args);
    } else if (method->m_compiled) {
        CArgumentPointers pointers(argc, args);
        method->m_compiled(self, other, result, pointers.Count(), pointers.Pointers());
    } else if (method->m_extensionIndex >= 0) {
        Method_CallExtension(self, other, method->m_extensionIndex, argc, args, result);
    }
    return 0;
}

void Method_SetExtensionCall(ExtensionCallHook call)
{
    g_extensionCall = call;
}

bool Method_CallExtension(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int argc, RValue* args,
                          RValue* result)
{
    return g_extensionCall && g_extensionCall(self, other, index, argc, args, result);
}

void Accessor_CallGetter(ZZObjectBase* self, RValue* result, const RValue* accessor)
{
    if (!JS_IsAccessorPair(accessor))
        return;
    RValue* getter = AccessorSlot(accessor, ACCESSOR_GETTER_ID);
    if (!getter || getter->Kind() == VALUE_UNSET) {
        RValue_SetUndefined(result);
        return;
    }
    // Unlike the unset case above, a getter that holds no method leaves the result as the caller
    // set it.
    CScriptRef* function = MethodIn(getter);
    if (!function)
        return;
    // A native found here is called directly, without the root scope and the interpreter hook of
    // Method_Invoke, and its bool answer is ignored.
    if (CppBuiltinAccessor native = CppBuiltinOf(function)) {
        native(self, 0, result);
        return;
    }
    Method_Invoke(self, self, result, function, 0, nullptr);
}

void Accessor_CallSetter(ZZObjectBase* self, const RValue* value, const RValue* accessor)
{
    RValue* setter = AccessorSlot(accessor, ACCESSOR_SETTER_ID);
    CScriptRef* function = setter ? MethodIn(setter) : nullptr;
    if (!function)
        return;
    // The value is const but both calls below take a writable RValue, so they are given this
    // local.
    RValueLocal argument(value);
    if (CppBuiltinAccessor native = CppBuiltinOf(function)) {
        native(self, 0, &argument.v);
        return;
    }
    RValueLocal discarded;
    // Method_Invoke can return without writing a result, so the slot is given a kind beforehand.
    discarded.v.kind = VALUE_UNDEFINED;
    Method_Invoke(self, self, &discarded.v, function, 1, &argument.v);
}
