/*
 * Builds the method and weak reference objects, together with the two prototypes that method
 * objects hang from. The constructors register the object before linking others to it; Free and
 * FreeOnGCThread end in delete this, so the destructors do the last releases. The prototypes sit
 * in two file-wide pointers, each filled once on demand. A weak reference has no Mark of its own,
 * so its target is not marked through it, and the "ref" getter reads the target through
 * LiveTarget.
 */
#include "core/ScriptRef.h"

#include "core/GC.h"
#include "core/JS_Object.h"
#include "core/Property.h"
#include "core/Runtime_Error.h"
#include "core/StringBuilder.h"
#include "core/Struct.h"

namespace {

void Method_ToString(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);

ZZObjectBase* g_methodPrototype = nullptr;
ZZObjectBase* g_functionPrototype = nullptr;

// A prototype of class "[[Method]]" whose "toString" gives "function" and the name, alive for the game. It is in
// its holder before its "toString" is made: that function object is a method too and asks for the method
// prototype, or takes the function prototype as its own.
void MakeMethodPrototype(ZZObjectBase** holder)
{
    ZZObjectBase* prototype = ZZObjectBase_Alloc(1, VALUE_UNSET, OBJECT_KIND_BUILTIN_PROTOTYPE);
    *holder = prototype;
    prototype->m_pClassName = "[[Method]]";
    prototype->AddObject("toString", JS_NewFunctionObject(Method_ToString, 0), ATTR_CONFIGURABLE | ATTR_WRITABLE);
    GC_KeepAlive(prototype);
    GC_RegisterCache(holder);
}

// The getter of a weak reference's "ref".
RValue* WeakRef_GetRef(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    // Only an index other than INDEX_WHOLE_VALUE is refused; if the raise returns, result is
    // handed back as it came in.
    if (argc > 0 && RValue_ToInt32(args[0]) != INDEX_WHOLE_VALUE) {
        Runtime_Error("trying to index a property which is not an array");
        return result;
    }
    auto* ref = self && self->m_kind == OBJECT_KIND_WEAKREF ? static_cast<CWeakRef*>(self) : nullptr;
    RValue_Free(result);
    if (ZZObjectBase* target = ref ? ref->LiveTarget() : nullptr) {
        RValue_InitObject(result, target);
    } else {
        RValue_InitUndefined(result);
    }
    return result;
}

} // namespace

// --- CScriptRef

CScriptRef::CScriptRef() : ZZObjectBase(1, VALUE_UNSET)
{
    // Mark and the destructor read both values whether or not the method was ever bound, so they
    // start as unset.
    RValue_InitUnset(&m_further);
    RValue_InitUnset(&m_boundSelf);
    Register(OBJECT_KIND_METHOD);
    m_pPrototype = Method_GetPrototype();
    GC_WriteBarrier(this, m_pPrototype);
}

CScriptRef::~CScriptRef()
{
    RValue_Free(&m_further);
    RValue_Free(&m_boundSelf);
}

void CScriptRef::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    RValue_GCMark(&m_further, this);
    RValue_GCMark(&m_boundSelf, this);
    GC_Grey(m_pStaticStruct, false);
}

void CScriptRef::Free(bool keepMap)
{
    ZZObjectBase::Free(false);
    delete this;
}

void CScriptRef::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

ZZObjectBase* Method_GetPrototype()
{
    if (!g_methodPrototype)
        MakeMethodPrototype(&g_methodPrototype);
    return g_methodPrototype;
}

namespace {

// The method prototype's "toString": "function", then a space and the name when the method (self) has one.
void Method_ToString(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    const char* name = self && self->IsMethod() ? static_cast<CScriptRef*>(self)->m_pName : nullptr;
    StringBuilder text;
    text.Append("function");
    if (name && name[0]) {
        text.Append(" ");
        text.Append(name);
    }
    RValue_SetString(&result, text.Text());
}

} // namespace

ZZObjectBase* JS_GetFunctionPrototype()
{
    return g_functionPrototype;
}

void JS_MakeFunctionPrototype()
{
    // The new prototype's "toString" is a CScriptRef, whose constructor asks for the method
    // prototype, so this call also makes that one if it is missing. The method prototype's own
    // "toString" then finds g_functionPrototype already filled; when the method prototype is made
    // first, its "toString" gets a null prototype instead.
    if (!g_functionPrototype)
        MakeMethodPrototype(&g_functionPrototype);
}

CScriptRef* JS_NewFunctionObject(BuiltinHandler native, int32_t length, bool constructible)
{
    auto* function = new CScriptRef();
    // The function-object prototype comes with the script table; until then a function object has none.
    function->m_pPrototype = g_functionPrototype;
    // The constructor linked the method prototype; this link replaces it, so the barrier is raised
    // again for the new one.
    if (function->m_pPrototype)
        GC_WriteBarrier(function, function->m_pPrototype);
    function->m_pClassName = "Function";
    function->m_builtin = native;
    JS_SetDefaultHooks(function);
    function->m_instanceTest = JS_InstanceOf;
    if (constructible)
        function->m_construct = JS_NewObject;
    function->AddInt("length", length, 0);
    return function;
}

bool JS_IsCallable(const RValue* value)
{
    uint32_t kind = value->Kind();
    if (kind == VALUE_OBJECT)
        return value->obj && value->obj->IsMethod();
    if (!RValue_IsPrimitiveKind(kind) && kind != VALUE_UNSET)
        Runtime_Error("unhandled type for JS_IsCallable %d", int(kind));
    return false;
}

// --- CWeakRef

CWeakRef::CWeakRef() : ZZObjectBase(1, VALUE_UNSET)
{
    Register(OBJECT_KIND_WEAKREF);
    Struct_InitObject(this);
    m_pClassName = "WeakRef";
    // An object that is not extensible at this point is left without its "ref" property.
    if (!(m_flags & OBJECT_FLAG_EXTENSIBLE))
        return;
    ZZObjectBase* accessor = Property_Create(this, WeakRef_GetRef, nullptr);
    AddObject("ref", accessor, 0);
}

CWeakRef::~CWeakRef()
{
    SetTarget(nullptr);
}

void CWeakRef::Free(bool keepMap)
{
    ZZObjectBase::Free(false);
    delete this;
}

void CWeakRef::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

void CWeakRef::ClearWeakRefs()
{
    SetTarget(nullptr);
    ZZObjectBase::ClearWeakRefs();
}

ZZObjectBase* CWeakRef::LiveTarget() const
{
    // A target can be condemned while m_pTarget still points at it, until SetTarget resets the
    // pointer.
    return GC_IsCondemned(m_pTarget) ? nullptr : m_pTarget;
}

void CWeakRef::SetTarget(ZZObjectBase* target)
{
    // Setting the same target again leaves its entry in place; passing null, as the destructor
    // does, just leaves the old target.
    if (m_pTarget && m_pTarget != target)
        m_pTarget->RemoveWeakRef(this);
    m_pTarget = target;
}
