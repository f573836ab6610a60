/*
 * Answers script questions about what a value is, builds and calls method values, and makes and
 * tests weak references. Handlers pass the longer work to the Value_, Method_ and WeakRef_
 * functions further down, and small helpers turn function indexes into scripts or built-in rows.
 * Method_Create shares unbound methods through g_methodCache and binds only objects newly made for
 * the call, so a cached method stays unbound. Some handlers leave result as it came in when they
 * have no answer, for instance after an error. The two register functions each add one table of
 * names and handlers.
 */
#include "script/Type_Builtins.h"

#include "core/GC.h"
#include "core/Hash.h"
#include "core/RValue_Local.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/ScriptRef.h"
#include "core/ZZObjectBase.h"
#include "script/Builtin_Args.h"
#include "script/Code_Method.h"
#include "script/Instance_Target.h"
#include "script/Script_Main.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

int WeakRef_AnyAlive(const RValue* array, int32_t offset, int32_t length);
bool Value_IsNaN(const RValue* value);
bool Value_IsInstanceOf(const RValue* value, const RValue* constructor);
bool Value_IsInfinity(const RValue* value);
const char* Value_InstanceOfName(const RValue* value);
int32_t Method_CallRange(int32_t length, int32_t offset, int32_t count, int32_t* first, int32_t* step);

const char kScriptPrefix[] = "tsl_Script_";
constexpr size_t kScriptPrefixLength = sizeof kScriptPrefix - 1;
constexpr int32_t kNoMethodBit = 0x1000000;
constexpr int32_t kUnboundTarget = -16;

// Unbound methods made from a function index, one per index; the objects die with their game.
CHashMap<int32_t, ZZObjectBase*> g_methodCache(8);

void ForgetMethodCache(void*)
{
    g_methodCache.Clear();
}

void SetBool(RValue* result, bool truth)
{
    RValue_Free(result);
    RValue_InitBool(result, truth);
}

void SetObject(RValue* result, ZZObjectBase* object)
{
    RValue_Free(result);
    RValue_InitObject(result, object);
}

void SetRef(RValue* result, int32_t type, int32_t index)
{
    RValue_Free(result);
    RValue_InitUnset(result);
    // The type fills the upper 32 bits and the index the lower. Going through uint32_t keeps a
    // negative index from spreading its sign into the type: type 1 with index -1 gives
    // 0x1FFFFFFFF.
    result->v64 = int64_t((uint64_t(uint32_t(type)) << 32) | uint32_t(index));
    result->kind = VALUE_REF;
}

ZZObjectBase* ObjectIn(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT ? value->obj : nullptr;
}

CScriptRef* MethodIn(const RValue* value)
{
    ZZObjectBase* object = ObjectIn(value);
    return object && object->IsMethod() ? static_cast<CScriptRef*>(object) : nullptr;
}

// The script a method holds, or whose compiled function it holds.
CScript* ScriptOf(const CScriptRef* method)
{
    if (method->m_pScript)
        return method->m_pScript;
    // A method without either, such as one for a built-in handler, gives null, and callers must
    // test for it.
    return method->m_compiled ? Script_FindByFunction(method->m_compiled) : nullptr;
}

CScript* ScriptWithCodeIndex(int32_t codeIndex)
{
    // Scans from the highest index down, so of two scripts with the same code index the later one
    // wins. The constructor flag is masked off first, so a constructor is found by its plain code
    // index.
    for (int32_t i = Script_Count() - 1; i >= 0; --i) {
        CScript* script = Script_GetByIndex(i);
        if (script && int32_t(uint32_t(script->m_codeIndex) & ~CODE_FLAG_CONSTRUCTOR) == codeIndex)
            return script;
    }
    return nullptr;
}

// The script a function index names: a code index below 100000, else a script id.
CScript* ScriptOfIndex(int32_t index)
{
    // 37 is looked up as a code index; 100005 becomes script 5, which ScriptId turns back into
    // 100005.
    return index < FUNCTION_ID_SCRIPT ? ScriptWithCodeIndex(index) : Script_GetByIndex(index - FUNCTION_ID_SCRIPT);
}

int32_t ScriptId(const CScript* script)
{
    return FUNCTION_ID_SCRIPT + script->m_index;
}

// The name is* tests compare with the class names of static structs and object types.
const char* ConstructorName(const RValue* constructor)
{
    if (CScriptRef* method = MethodIn(constructor)) {
        CScript* script = ScriptOf(method);
        return script ? script->m_pName : nullptr;
    }
    int32_t index = RValue_ToInt32(constructor);
    if (index == -1)
        return nullptr;
    // The built-in table is tried before the scripts, so a number below Function_Count is taken as
    // a row and not as a code index. Returned names belong to the table or the script and must not
    // be freed.
    if (index >= 0 && index < Function_Count())
        return Function_GetRow(index)->name;
    if (index & kNoMethodBit)
        return nullptr;
    CScript* script = ScriptOfIndex(index);
    return script ? script->m_pName : nullptr;
}

bool SameName(const char* a, const char* b)
{
    // Null equals nothing, not even another null, so a class without a name does not match a
    // constructor without one.
    return a && b && std::strcmp(a, b) == 0;
}

bool ChainHasClass(const ZZObjectBase* object, const char* name)
{
    for (const ZZObjectBase* p = object->m_pPrototype; p; p = p->m_pPrototype) {
        if (SameName(p->m_pClassName, name))
            return true;
    }
    return false;
}

// The number a conversion gives with errors suppressed; a refused value counts as 0.
double QuietNumber(RValue* value)
{
    // The state is saved so that an error already pending before the call survives; the clearing
    // below removes just what this conversion left behind.
    bool wasPending = Error_IsPending();
    bool wasSuppressed = Error_SetSuppressed(true);
    double number = ZZGR(value, 0);
    Error_SetSuppressed(wasSuppressed);
    if (!wasPending)
        Error_ClearPending();
    return number;
}

// The object a method's context names: an object value itself, undefined none, a number through the instance
// iterator. False after "Unable to find instance for id %d".
bool ResolveTarget(const RValue* context, ZZObjectBase* self, ZZObjectBase* other, ZZObjectBase** target)
{
    *target = nullptr;
    uint32_t kind = context->Kind();
    if (kind == VALUE_UNDEFINED)
        return true;
    if (kind == VALUE_OBJECT) {
        *target = context->obj;
        return true;
    }
    int32_t id = RValue_ToInt32(context);
    *target = Instance_GetFirst(self, other, id);
    // A failed lookup is an error for other numbers, but -16 passes with a null target, as
    // undefined does.
    if (*target || id == kUnboundTarget)
        return true;
    Runtime_Error("Unable to find instance for id %d", id);
    return false;
}

void Bind(CScriptRef* method, ZZObjectBase* target)
{
    RValue_Free(&method->m_boundSelf);
    RValue_InitObject(&method->m_boundSelf, target);
    GC_WriteBarrier(method, target);
}

// A method newly made for a function index, unbound.
void MethodFromIndex(RValue* result, int32_t index)
{
    // Indexes from Function_Count up to 99999 are code indexes and are turned into script ids
    // first. With 3000 built-ins, 3500 belonging to script 5 is passed on as 100005, while 12 and
    // 100005 go through unchanged.
    if (index >= Function_Count() && index < FUNCTION_ID_SCRIPT) {
        CScript* script = ScriptWithCodeIndex(index);
        if (script)
            Method_FromFunctionId(result, ScriptId(script));
        else
            RValue_SetUndefined(result);
        return;
    }
    Method_FromFunctionId(result, index);
}

// --- the built-ins

template <uint32_t Kind>
void F_IsKind(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetBool(&result, args[0].kind == Kind);
}

void F_IsNumeric(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    uint32_t kind = args[0].Kind();
    SetBool(&result, kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
                         kind == VALUE_REF);
}

void F_IsHandle(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetBool(&result, args[0].Kind() == VALUE_REF);
}

void F_IsStruct(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // What is not an instance counts as a struct, so methods and weak references pass as well.
    ZZObjectBase* object = args[0].kind == VALUE_OBJECT ? args[0].obj : nullptr;
    SetBool(&result, object && object->m_kind != OBJECT_KIND_INSTANCE);
}

void F_IsCallable(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetBool(&result, RValue_IsCallable(&args[0]));
}

void F_IsMethod(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetBool(&result, args[0].kind == VALUE_OBJECT && JS_IsCallable(&args[0]));
}

void F_IsNaN(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetBool(&result, Value_IsNaN(&args[0]));
}

void F_IsInfinity(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetBool(&result, Value_IsInfinity(&args[0]));
}

void F_Method(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    ZZObjectBase* target = nullptr;
    if (ResolveTarget(&args[0], self, other, &target))
        Method_Create(&result, target, &args[1]);
}

void F_MethodGetIndex(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (JS_IsCallable(&args[0]))
        SetRef(&result, REFTYPE_SCRIPT, Method_GetFunctionIndex(args[0].obj));
}

void F_MethodGetSelf(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (!JS_IsCallable(&args[0]))
        return;
    const RValue& bound = static_cast<CScriptRef*>(args[0].obj)->m_boundSelf;
    ZZObjectBase* object = ObjectIn(&bound);
    if (!object)
        return;
    // An instance is handed out as a handle built from its id, a struct as the object itself. An
    // unbound method has left above with result untouched.
    if (object->m_kind == OBJECT_KIND_INSTANCE)
        SetRef(&result, REFTYPE_INSTANCE, ZZObjectBase_InstanceId(object));
    else
        SetObject(&result, object);
}

void F_MethodCall(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    if (argc < 1) {
        Runtime_Error("method_call : wrong number of arguments");
        return;
    }
    RefArray* array = nullptr;
    if (argc >= 2) {
        if (args[1].Kind() != VALUE_ARRAY) {
            Runtime_Error("method_call : argument 1 must be an array");
            return;
        }
        array = args[1].arr;
    }
    int32_t length = array ? array->length : 0;
    int32_t offset = argc > 2 ? RValue_ToInt32(&args[2]) : 0;
    int32_t count = argc > 3 ? RValue_ToInt32(&args[3]) : length;
    int32_t first = 0;
    int32_t step = 1;
    int32_t n = Method_CallRange(length, offset, count, &first, &step);
    std::vector<RValue*> pointers(size_t(n > 0 ? n : 0));
    // The callee gets pointers to the array's own items, not copies. step is 1 or -1, so i * step
    // runs up or down from first.
    for (int32_t i = 0; i < n; ++i)
        pointers[size_t(i)] = &array->items[first + i * step];
    Method_CallValue(self, other, &result, n, &args[0], pointers.data());
}

void F_TypeOf(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (args[0].Kind() == VALUE_UNSET) {
        Runtime_Error("typeof : argument is unset");
        return;
    }
    RValue_SetString(&result, RValue_KindName(&args[0]));
}

void F_InstanceOf(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_Error("too many arguments to instanceof");
        return;
    }
    if (const char* name = Value_InstanceOfName(&args[0]))
        RValue_SetString(&result, name);
}

void F_IsInstanceOf(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetBool(&result, Value_IsInstanceOf(&args[0], &args[1]));
}

void F_Int64(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int64_t number = RValue_ToInt64(&args[0]);
    RValue_Free(&result);
    RValue_InitInt64(&result, number);
}

void F_WeakRefCreate(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_Error("incorrect number of arguments to weak_ref_create");
        return;
    }
    ZZObjectBase* target = ObjectIn(&args[0]);
    // An object value with a null pointer must not fall through to the number conversion; it stays
    // null and raises the error below.
    if (!target)
        target = args[0].Kind() == VALUE_OBJECT ? nullptr : Instance_GetFirst(self, other, RValue_ToInt32(&args[0]));
    if (!target) {
        Runtime_Error("invalid argument passed to weak_ref_create");
        return;
    }
    SetObject(&result, WeakRef_Create(target));
}

void F_WeakRefAlive(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_Error("incorrect number of arguments to weak_ref_alive");
        return;
    }
    ZZObjectBase* object = ObjectIn(&args[0]);
    // Something that is not a weak reference gets no answer: result stays as it came in rather
    // than turning false.
    if (object && object->m_kind == OBJECT_KIND_WEAKREF)
        SetBool(&result, static_cast<CWeakRef*>(object)->LiveTarget() != nullptr);
}

void F_WeakRefAnyAlive(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 1 || argc > 3) {
        Runtime_Error("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (args[0].Kind() != VALUE_ARRAY) {
        Runtime_Error("first argument to weak_ref_any_alive is not an array");
        return;
    }
    RefArray* array = args[0].arr;
    // WeakRef_AnyAlive indexes items without a null test of its own, so a positive length without
    // storage is stopped here. An empty array passes and ends in -1.
    if (!array || (!array->items && array->length > 0)) {
        Runtime_Error("array passed to weak_ref_any_alive is invalid");
        return;
    }
    int32_t offset = argc > 1 ? RValue_ToInt32(&args[1]) : 0;
    int32_t length = argc > 2 ? RValue_ToInt32(&args[2]) : array->length;
    int answer = WeakRef_AnyAlive(&args[0], offset, length);
    if (answer >= 0)
        SetBool(&result, answer != 0);
}

struct Registration {
    const char* name;
    BuiltinHandler handler;
    int32_t argc;
};

const Registration kTypeBuiltins[] = {
    {"is_bool", F_IsKind<VALUE_BOOL>, 1},
    {"is_real", F_IsKind<VALUE_NUMBER>, 1},
    {"is_numeric", F_IsNumeric, 1},
    {"is_string", F_IsKind<VALUE_STRING>, 1},
    {"is_array", F_IsKind<VALUE_ARRAY>, 1},
    {"is_undefined", F_IsKind<VALUE_UNDEFINED>, 1},
    {"is_int32", F_IsKind<VALUE_INT32>, 1},
    {"is_int64", F_IsKind<VALUE_INT64>, 1},
    {"is_ptr", F_IsKind<VALUE_PTR>, 1},
    {"is_struct", F_IsStruct, 1},
    {"is_callable", F_IsCallable, 1},
    {"is_handle", F_IsHandle, 1},
    {"method", F_Method, 2},
    {"method_get_index", F_MethodGetIndex, 1},
    {"method_get_self", F_MethodGetSelf, 1},
    {"method_call", F_MethodCall, -1},
    {"is_method", F_IsMethod, 1},
    {"is_nan", F_IsNaN, 1},
    {"is_infinity", F_IsInfinity, 1},
    {"typeof", F_TypeOf, 1},
    {"instanceof", F_InstanceOf, 1},
    {"is_instanceof", F_IsInstanceOf, 2},
    {"int64", F_Int64, 1},
};

const Registration kWeakRefBuiltins[] = {
    {"weak_ref_create", F_WeakRefCreate, 1},
    {"weak_ref_alive", F_WeakRefAlive, 1},
    {"weak_ref_any_alive", F_WeakRefAnyAlive, -1},
};

template <size_t N>
void Register(const Registration (&rows)[N])
{
    for (const Registration& row : rows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

} // namespace

void Type_RegisterBuiltins()
{
    Register(kTypeBuiltins);
}

void WeakRef_RegisterBuiltins()
{
    Register(kWeakRefBuiltins);
}

// --- what a value is

namespace {

// The name instanceof gives: "instance", "accessor", "function", "weakref"; for a struct the class name of its
// prototype (else its own) without "tsl_Script_", "struct" for "___struct___" names, "global" for the global
// object, "<unknown>" without a name. Null for values that are no object and for other object kinds.
const char* Value_InstanceOfName(const RValue* value)
{
    ZZObjectBase* object = ObjectIn(value);
    if (!object)
        return nullptr;
    switch (object->m_kind) {
    case OBJECT_KIND_INSTANCE:
        return "instance";
    case OBJECT_KIND_ACCESSOR:
        return "accessor";
    case OBJECT_KIND_METHOD:
        return "function";
    case OBJECT_KIND_WEAKREF:
        return "weakref";
    case OBJECT_KIND_STRUCT:
        break;
    default:
        return nullptr;
    }
    // Tested before the class names, which would otherwise give the global object an ordinary
    // struct's answer.
    if (object == GC_GetGlobalObject())
        return "global";
    // When there is a prototype, its class name alone counts: if that is null the answer is
    // "<unknown>", even if the object has a name itself.
    const char* name = object->m_pPrototype ? object->m_pPrototype->m_pClassName : object->m_pClassName;
    if (!name)
        return "<unknown>";
    if (std::strncmp(name, kScriptPrefix, kScriptPrefixLength) == 0)
        return name + kScriptPrefixLength;
    if (std::strncmp(name, "___struct___", 12) == 0)
        return "struct";
    return name;
}

// is_instanceof: the constructor (a method or a function index) names a script or built-in, and the value is a
// struct with that class name on its prototype chain (from its prototype up), an instance of the object type of
// that name, or an accessor, method or weak reference when the name is "accessor", "function" or "weakref".
bool Value_IsInstanceOf(const RValue* value, const RValue* constructor)
{
    // The match goes by text, not identity, so two constructors of the same name are alike here.
    // Names are compared whole, without the prefix cut Value_InstanceOfName makes.
    const char* name = ConstructorName(constructor);
    ZZObjectBase* object = ObjectIn(value);
    if (!name || !object)
        return false;
    switch (object->m_kind) {
    case OBJECT_KIND_STRUCT:
        return ChainHasClass(object, name);
    case OBJECT_KIND_INSTANCE: {
        const char* type = ZZObjectBase_InstanceObjectName(object);
        return type && SameName(type, name);
    }
    case OBJECT_KIND_ACCESSOR:
        return SameName(name, "accessor");
    case OBJECT_KIND_METHOD:
        return SameName(name, "function");
    case OBJECT_KIND_WEAKREF:
        return SameName(name, "weakref");
    default:
        return false;
    }
}

// is_nan and is_infinity: conversions run with errors suppressed, so nothing is raised or left pending.
bool Value_IsNaN(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_STRING: {
        double number = 0;
        // A string is NaN when it does not parse as a number: "12.5" gives false, "abc" true.
        return !value->str || !value->str->text || !String_ParseReal(value->str->text, &number);
    }
    case VALUE_ARRAY:
    case VALUE_UNDEFINED:
    case VALUE_OBJECT:
        // Decided without converting, because a refused conversion gives 0 and would pass for a
        // number.
        return true;
    default: {
        // QuietNumber takes a changeable value, so it works on a copy and the script's argument
        // stays as it was.
        RValueLocal copy(value);
        return std::isnan(QuietNumber(&copy.v));
    }
    }
}

bool Value_IsInfinity(const RValue* value)
{
    RValueLocal copy(value);
    return std::isinf(QuietNumber(&copy.v));
}

} // namespace

// --- method values

void Method_Create(RValue* result, ZZObjectBase* target, const RValue* function)
{
    RValue_SetUndefined(result);
    if (function->Kind() == VALUE_OBJECT) {
        CScriptRef* method = MethodIn(function);
        if (!method)
            return;
        CScript* script = ScriptOf(method);
        // A method that leads to no script is given back as the same object. Returning here keeps
        // Bind off it, since that would change a method the caller still holds.
        if (!script) {
            SetObject(result, method);
            return;
        }
        Method_FromFunctionId(result, ScriptId(script));
    } else {
        int32_t index = RValue_ToInt32(function);
        // Only unbound requests use the cache: Bind changes the object itself, and a shared one
        // would carry its target to the other holders.
        ZZObjectBase** cached = target ? nullptr : g_methodCache.Find(index);
        if (cached) {
            SetObject(result, *cached);
            return;
        }
        if (index == -1)
            return;
        MethodFromIndex(result, index);
        // A failed lookup is not cached, so an index that gains a script later can still succeed.
        // GC_KeepAlive is needed because a pointer in the map alone does not hold the object.
        if (!target && MethodIn(result)) {
            g_methodCache.Insert(index, result->obj);
            GC_KeepAlive(result->obj);
            GC_RegisterCache(ForgetMethodCache, nullptr);
        }
    }
    if (CScriptRef* made = MethodIn(result); made && target)
        Bind(made, target);
}

int32_t Method_GetFunctionIndex(ZZObjectBase* object)
{
    if (!object || !object->IsMethod())
        return -1;
    auto* method = static_cast<CScriptRef*>(object);
    if (method->m_pScript || method->m_compiled) {
        for (int32_t i = Script_Count() - 1; i >= 0; --i) {
            CScript* script = Script_GetByIndex(i);
            const TSLScriptTableEntry* entry = script ? script->m_pCompiledEntry : nullptr;
            // For an empty script slot both sides can be null and this comes out true, so the test
            // below asks for script again before using it. Script 7 gives 100007.
            bool holds = script == method->m_pScript ||
                         (entry && reinterpret_cast<TSLFunction>(entry->function) == method->m_compiled);
            if (script && holds)
                return ScriptId(script);
        }
        return -1;
    }
    // A handler registered under several names gives the highest of its rows, so the index may
    // stand under another name than the one the method was made from.
    for (int32_t i = Function_Count() - 1; i >= 0; --i) {
        if (method->m_builtin && Function_GetRow(i)->handler == method->m_builtin)
            return i;
    }
    return -1;
}

namespace {

// method_call's choice of arguments from an array of length L: offset counts from the end when negative; count
// (default L) walks backwards from the offset when negative. Out-of-range starts are clamped into the array, so
// only elements of the array are chosen. Writes the first element and the step (+1 or -1); returns the count.
int32_t Method_CallRange(int32_t length, int32_t offset, int32_t count, int32_t* first, int32_t* step)
{
    // 64-bit sums keep offset and length from overflowing. With length 5, offset -2 and count 5,
    // start is 3 and the two items 3 and 4 are taken; offset 7 is cut to 5 and leaves none.
    int64_t start = offset < 0 ? int64_t(offset) + length : offset;
    start = start < 0 ? 0 : (start > length ? length : start);
    *step = 1;
    if (count >= 0) {
        *first = int32_t(start);
        return int32_t(int64_t(count) > length - start ? length - start : count);
    }
    *step = -1;
    // The start may equal the length when counting up, but counting down must begin at a real
    // element. With length 5, offset 9 and count -2 begins at 4 and takes 4 and 3; offset 1 and
    // count -4 is cut to two items, 1 and 0. Length 0 puts -1 in first, which goes unused since
    // the returned count is 0.
    if (start >= length)
        start = length - 1;
    int64_t backwards = -int64_t(count);
    if (start - backwards < 0)
        backwards = start + 1;
    *first = int32_t(start);
    return length > 0 ? int32_t(backwards) : 0;
}

} // namespace

// --- weak references

CWeakRef* WeakRef_Create(ZZObjectBase* target)
{
    auto* ref = new CWeakRef();
    // The link is made both ways: the reference points to the target, and the target is told of
    // the reference. The target must not be null, which F_WeakRefCreate checks before calling.
    ref->SetTarget(target);
    target->AddWeakRef(ref);
    return ref;
}

namespace {

// weak_ref_any_alive over the range: false, true when one of the weak references lives, -1 (undefined) when the
// range is empty or holds anything but weak references.
int WeakRef_AnyAlive(const RValue* array, int32_t offset, int32_t length)
{
    RefArray* items = array->Kind() == VALUE_ARRAY ? array->arr : nullptr;
    int32_t total = items ? items->length : 0;
    // A negative offset does not count from the end as it does for method_call: the range starts
    // at 0 and the length shrinks by it, so offset -2 with length 5 covers items 0 to 2. Offset 3
    // and length 4 in an array of 5 is cut to items 3 and 4.
    int64_t start = offset > 0 ? offset : 0;
    int64_t count = offset < 0 ? int64_t(length) + offset : length;
    if (start + count >= total)
        count = total - start;
    if (start >= total || count <= 0)
        return -1;
    int answer = 0;
    for (int64_t i = start; i < start + count; ++i) {
        ZZObjectBase* object = ObjectIn(&items->items[i]);
        if (!object || object->m_kind != OBJECT_KIND_WEAKREF)
            return -1;
        // The loop goes on after a live reference, because a later item that is no weak reference
        // still turns the whole answer into -1.
        if (static_cast<CWeakRef*>(object)->LiveTarget())
            answer = 1;
    }
    return answer;
}

} // namespace
