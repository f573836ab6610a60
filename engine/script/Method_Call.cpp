/*
 * Runs the function behind a method value. Method_Call checks the value and chooses the self, then
 * Method_Invoke calls the native or the compiled form with that self rooted.
 */
#include "script/Method_Call.h"

#include "core/GC.h"
#include "core/ScriptRef.h"

#include <vector>

int Method_Call(ZZObjectBase* self, RValue* result, const RValue* callable, int argc, RValue* args)
{
    if (callable->Kind() != VALUE_OBJECT || !callable->obj || !callable->obj->IsMethod())
        return 1;
    auto* method = static_cast<CScriptRef*>(callable->obj);
    // Called from A, a method bound to B runs with self B and other A; an unbound one gets A as
    // both.
    ZZObjectBase* callSelf = method->m_boundSelf.Kind() == VALUE_OBJECT ? method->m_boundSelf.obj : self;
    return Method_Invoke(callSelf, self, result, method, argc, args);
}

int Method_Invoke(ZZObjectBase* self, ZZObjectBase* other, RValue* result, CScriptRef* method, int argc,
                  RValue* args)
{
    if (method->m_builtin) {
        GC_PushRoot(self);
        method->m_builtin(*result, self, other, argc, args);
        GC_PopRoots(1);
    } else if (method->m_compiled) {
        // The pointers refer to the caller's own elements, so nothing is copied; a negative argc
        // gives an empty list.
        std::vector<RValue*> pointers(size_t(argc > 0 ? argc : 0));
        for (int i = 0; i < argc; ++i)
            pointers[size_t(i)] = &args[i];
        GC_PushRoot(self);
        method->m_compiled(self, other, result, argc, pointers.data());
        GC_PopRoots(1);
    }
    return 0;
}
