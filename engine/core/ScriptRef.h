// Method values and weak references: the two garbage-collected classes that scripts hold as values (and of the
// Method_* family, the method prototype).
//
// CScriptRef (object kind 3) is the method value and the function object: a script, built-in, native or compiled
// function with its static struct, optionally bound to a self. Its prototype is the method prototype, whose
// "toString" gives "function" and the method's name.
// CWeakRef (object kind 6) is a struct of class "WeakRef" whose "ref" property reads its target, or undefined once
// the target is gone. A weak reference does not keep its target alive; the target keeps its weak references
// alive and clears them when it dies. Main thread only.
#pragma once

#include "core/Function_Types.h"
#include "core/RValue.h"
#include "core/ZZObjectBase.h"

class CScript;

// The instance test of a function object: 0 false, 1 true, 2 the function has no prototype object.
using InstanceTestHook = int (*)(ZZObjectBase* function, const RValue* value);

class CScriptRef final : public ZZObjectBase {
public:
    CScriptRef(); // unbound, no function, under the method prototype
    ~CScriptRef() override;

    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    CScript* m_pScript = nullptr;
    BuiltinHandler m_builtin = nullptr;
    TSLFunction m_compiled = nullptr;
    RValue m_further;   // captured locals
    RValue m_boundSelf; // an object value when the method is bound, unset otherwise
    ZZObjectBase* m_pStaticStruct = nullptr;
    InstanceTestHook m_instanceTest = nullptr;
    BuiltinHandler m_construct = nullptr;
    const char* m_pName = nullptr;
    int32_t m_extensionIndex = -1;
};

class CWeakRef final : public ZZObjectBase {
public:
    CWeakRef(); // no target
    ~CWeakRef() override;

    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;
    // Leaves the target's array, then clears the weak references to this object.
    void ClearWeakRefs() override;

    // Leaves the old target's array; the caller then enters the new target's with ZZObjectBase::AddWeakRef.
    void SetTarget(ZZObjectBase* target);
    // The target as scripts see it: null once it is gone, and while the collector's sweep holds it condemned.
    ZZObjectBase* LiveTarget() const;

    ZZObjectBase* m_pTarget = nullptr;
};

// The prototype of every method value, made on first use and kept alive.
ZZObjectBase* Method_GetPrototype();
// The prototype of function objects (class "[[Method]]", kind 29, with "toString"): null until made, made once per
// game by JS_MakeFunctionPrototype (the script table's preparation) and kept alive for the game.
ZZObjectBase* JS_GetFunctionPrototype();
void JS_MakeFunctionPrototype();
// A function object (class "Function", the default property hooks) around a native function, with "length" =
// the argument count (attributes 0) and the instance test JS_InstanceOf; a constructible one makes plain structs
// as its construct hook (JS_NewObject).
CScriptRef* JS_NewFunctionObject(BuiltinHandler native, int32_t length, bool constructible = false);
// An object value holding a method is callable; numbers, strings, undefined, int32, int64, null, bool, refs and
// unset are not; any other kind reports "unhandled type for JS_IsCallable %d" and is not.
bool JS_IsCallable(const RValue* value);
