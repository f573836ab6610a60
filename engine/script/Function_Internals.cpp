/*
 * Provides object-level operations of the script language as built-ins: making objects, arrays and
 * accessor pairs, reaching self, other and global, typeof, instanceof, delete and constructor
 * calls. kInternals binds each script name to its handler. There are two ways to construct:
 * F_NewTSLObject makes the object itself, finds a constructor method and runs it on that object,
 * while F_New leaves the work to the method's m_construct hook. Failures go out through
 * Runtime_Error or, for operands that do not exist, VM_ThrowReferenceError.
 */
#include "script/Function_Internals.h"

#include "core/Call_Arguments.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/JS_Object.h"
#include "core/Method_Call.h"
#include "core/RValue_Local.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/StringBuilder.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "script/Builtin_Args.h"
#include "script/Code_Constructor.h"
#include "script/Code_Function.h"
#include "script/Instance_Target.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"
#include "script/Type_Builtins.h"
#include "script/VM_Exec.h"

#include <cstdarg>

namespace {

const char* Value_TypeOf(const RValue* value);

constexpr int32_t kMethodConstructor = 0x04;
constexpr uint32_t kAllAttributes = ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE;

// The prototype of the runner's Error structs, made once per game.
ZZObjectBase* g_errorPrototype = nullptr;

// Built on first use and then reused, so the errors share one prototype, whose own prototype comes
// from JS_InitPrototypes. The collector is given both the object and the address of the pointer
// that caches it.
ZZObjectBase* ErrorPrototype()
{
    if (!g_errorPrototype) {
        g_errorPrototype = ZZObjectBase_Alloc(1, VALUE_UNSET, OBJECT_KIND_BUILTIN_PROTOTYPE);
        g_errorPrototype->m_pClassName = "Error";
        JS_SetDefaultHooks(g_errorPrototype);
        g_errorPrototype->m_pPrototype = JS_InitPrototypes();
        GC_WriteBarrier(g_errorPrototype, g_errorPrototype->m_pPrototype);
        GC_KeepAlive(g_errorPrototype);
        GC_RegisterCache(&g_errorPrototype);
    }
    return g_errorPrototype;
}

void SetObject(RValue& result, ZZObjectBase* object)
{
    RValue_Free(&result);
    RValue_InitObject(&result, object);
}

void SetBool(RValue& result, bool truth)
{
    RValue_Free(&result);
    RValue_InitBool(&result, truth);
}

// The cast is valid only once IsMethod has answered yes. Another kind of value, a null object and
// an object that is not a method all give null, so callers need a single test.
CScriptRef* MethodIn(const RValue* value)
{
    bool method = value->Kind() == VALUE_OBJECT && value->obj && value->obj->IsMethod();
    return method ? static_cast<CScriptRef*>(value->obj) : nullptr;
}

// The method value the global object keeps for a script under its short name, made once.
void ScriptConstructor(int32_t id, RValue* out)
{
    ZZObjectBase* global = GC_GetGlobalObject();
    const char* name = Script_GetName(id);
    RValue* kept = global ? global->FindVarSlotByName(name) : nullptr;
    // Any object found under the name is taken as it is; F_NewTSLObject tests afterwards that it
    // is a method. Reuse matters because new objects get their prototype from the method's
    // m_pStaticStruct.
    if (kept && kept->Kind() == VALUE_OBJECT) {
        *out = *kept;
        return;
    }
    RValue index;
    RValue_InitReal(&index, id);
    Method_Create(out, nullptr, &index);
    if (global && out->Kind() == VALUE_OBJECT)
        global->AddValue(name, out, kAllAttributes);
}

// The constructor of new: argument 0 as it is, or the method of the script it names. False after a report.
bool FindConstructor(const RValue* argument, RValue* out)
{
    if (argument->Kind() == VALUE_OBJECT) {
        *out = *argument;
        return true;
    }
    if (argument->Kind() == VALUE_UNSET) {
        VM_ThrowReferenceError("Trying to find a constructor which does not exist");
        return false;
    }
    // An id below FUNCTION_ID_SCRIPT leaves out untouched yet still returns true, so true does not
    // promise a method and the caller must test with MethodIn.
    int32_t id = RValue_ToInt32(argument);
    if (id >= FUNCTION_ID_SCRIPT)
        ScriptConstructor(id, out);
    return true;
}

// Runs the constructor for its effect on object; whatever it returns goes into discarded. The
// PendingNewScope lasts until this function returns and so covers both routes. A compiled
// constructor takes its arguments as pointers, any other goes through Method_Invoke with copies.
void RunConstructor(CScriptRef* constructor, ZZObjectBase* object, ZZObjectBase* other, int argc, RValue* args)
{
    RValueLocal discarded;
    discarded.v.kind = VALUE_UNDEFINED;
    PendingNewScope pending;
    if (constructor->m_compiled) {
        CArgumentPointers pointers(argc, args);
        constructor->m_compiled(object, other, &discarded.v, pointers.Count(), pointers.Pointers());
        return;
    }
    CArgumentCopies copies(argc, args);
    Method_Invoke(object, other, &discarded.v, constructor, copies.Count(), copies.Values());
}

// --- the support built-ins

// The result becomes a new array; null when none could be made.
RefArray* NewArrayInto(RValue& result)
{
    // Even when this is null the result ends up of kind array, so callers test the returned
    // pointer before they touch elements.
    RefArray* array = Array_Create();
    RValue_Free(&result);
    RValue_InitUnset(&result);
    result.kind = VALUE_ARRAY;
    result.arr = array;
    return array;
}

// Literals record no copy-on-write owner: the current owner is cleared while they are filled.
class WithoutArrayOwner {
public:
    WithoutArrayOwner() : m_saved(Array_GetCurrentOwner()) { Array_SetCurrentOwner(0); }
    ~WithoutArrayOwner() { Array_SetCurrentOwner(m_saved); }
    WithoutArrayOwner(const WithoutArrayOwner&) = delete;
    WithoutArrayOwner& operator=(const WithoutArrayOwner&) = delete;

private:
    int64_t m_saved;
};

void F_NewTSLArray(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    GCRootScope root(self);
    RefArray* array = NewArrayInto(result);
    if (!array)
        return;
    ++array->refCount;
    WithoutArrayOwner literal;
    GCRootScope holder(array->holder);
    // Array_Create was given no length, so the stores make the array grow. Going down from the
    // last index, the first store already needs the full length: with three arguments, index 2
    // comes first. An element that cannot be obtained is skipped.
    for (int i = argc - 1; i >= 0; --i) {
        if (RValue* element = RValue_ArrayLValue(&result, i))
            *element = args[i];
    }
}

void F_Null(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_Free(&result);
    RValue_InitUnset(&result);
    // A value of kind null, unlike the empty object of F_NullObject. Both are "object" to typeof,
    // but as the function of instanceof the first is reported as an error while the second gives
    // false.
    result.kind = VALUE_NULL;
}

void F_NullObject(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    SetObject(result, nullptr);
}

void F_GetInstance(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    SetObject(result, Instance_GetFirst(self, other, ZZGI32(args, 0)));
}

// Pairs of (name, value); an odd last argument has no value and is left out.
void F_NewObject(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    JS_NewObject(result);
    ZZObjectBase* object = result.obj;
    // With five arguments i takes 0 and 2, and argument 4 is dropped. A name that gets no slot id
    // is skipped together with its value.
    for (int i = 0; i + 1 < argc; i += 2) {
        int32_t id = Variable_FindOrAddSlot(ZZGS(args, i));
        if (id >= 0)
            object->AddValueById(id, &args[i + 1], kAllAttributes);
    }
}

// A slot of an accessor pair: a function is stored as a value of kind accessor.
void StoreAccessor(ZZObjectBase* pair, int32_t id, const RValue* function)
{
    RValue* cell = pair->GetOrAddOwnVarSlot(id);
    if (!cell)
        return;
    GCRootScope root(pair);
    *cell = *function;
    // The value is copied while it still has kind object and only then retagged. Anything but a
    // non-null object, such as undefined for an absent half, stays as copied and does not become
    // an accessor.
    if (cell->Kind() == VALUE_OBJECT && cell->obj) {
        cell->kind = VALUE_ACCESSOR;
        GC_WriteBarrier(pair, cell->obj);
    }
}

// (setter, getter)
void F_NewProperty(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    ZZObjectBase* pair = ZZObjectBase_Alloc(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR);
    // The pair goes into result before it is filled. A single argument gives a pair with a setter
    // alone.
    SetObject(result, pair);
    if (argc > 1)
        StoreAccessor(pair, ACCESSOR_GETTER_ID, &args[1]);
    if (argc > 0)
        StoreAccessor(pair, ACCESSOR_SETTER_ID, &args[0]);
}

// The argument is the caller's value lent for the call: it becomes undefined here without releasing the
// caller's reference, and a dropped object is noted for the collector.
void F_Delete(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The object pointer has to be read here, before RValue_InitUndefined overwrites the argument.
    uint32_t kind = args[0].Kind();
    if (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR)
        GC_NoteDroppedObject(args[0].obj);
    RValue_InitUndefined(&args[0]);
    RValue_SetUndefined(&result);
}

void F_TypeOfValue(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_SetString(&result, Value_TypeOf(&args[0]));
}

void F_New(RValue& result, ZZObjectBase*, ZZObjectBase* other, int argc, RValue* args)
{
    uint32_t kind = argc > 0 ? args[0].Kind() : VALUE_UNSET;
    if (kind == VALUE_UNSET) {
        VM_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    if (kind != VALUE_OBJECT) {
        Runtime_Error("Trying to construct something which isn't an object");
        return;
    }
    CScriptRef* method = MethodIn(&args[0]);
    if (!method) {
        Runtime_Error("Trying to construct something that isn't a function");
        return;
    }
    if (!method->m_construct) {
        Runtime_Error("Trying to construct something that does not have a constructor");
        return;
    }
    GCRootScope root(method);
    // Argument 0 was the constructor, so the count drops by one and the list starts at the next.
    // m_construct is handed result to fill; no object is made here.
    method->m_construct(result, method, other, argc - 1, args + 1);
}

// (function, value)
void F_InstanceOfOperator(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The operands arrive in reverse: args[1] is the left-hand value and args[0] the function,
    // which is why the messages name them this way round.
    if (args[1].Kind() == VALUE_UNSET) {
        VM_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (args[0].Kind() == VALUE_UNSET) {
        VM_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    if (args[0].Kind() != VALUE_OBJECT) {
        Runtime_Error("Trying to look for instances of something which isn't an object");
        return;
    }
    SetBool(result, false);
    if (!args[0].obj)
        return;
    CScriptRef* function = MethodIn(&args[0]);
    if (!function) {
        Runtime_Error("Trying to find instances of something which isn't a function (2)");
        return;
    }
    if (!function->m_instanceTest) {
        Runtime_Error("Trying to find instances of something which isn't a function (1)");
        return;
    }
    int answer = function->m_instanceTest(function, &args[1]);
    // m_instanceTest answers 1 for an instance and 2 when the left side is not an object; 2 is
    // reported and, should the report return, still ends as false.
    if (answer == 2)
        Runtime_Error("Left-hand side of instanceof is not an object");
    SetBool(result, answer == 1);
}

void F_Print(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The script's text is an argument to %s and not the format itself, so percent signs in it
    // print as they are.
    g_DebugConsole.Output("%s", ZZGS(args, 0));
}

void F_Fail(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Runtime_ErrorText(ZZGS(args, 0));
}

struct Registration {
    const char* name;
    BuiltinHandler handler;
    int32_t argc;
};

// A count of 0 does not mean that a handler ignores its arguments: F_NewTSLArray, F_NewObject and
// F_NewProperty are listed with 0 yet read as many as argc says.
const Registration kInternals[] = {
    {"@@NewTSLObject@@", F_NewTSLObject, 0},
    {"@@NewTSLArray@@", F_NewTSLArray, 0},
    {"@@This@@", F_This, 0},
    {"@@Global@@", F_Global, 0},
    {"@@GlobalScope@@", F_Global, 0},
    {"@@Other@@", F_Other, 0},
    {"@@Null@@", F_Null, 0},
    {"@@NullObject@@", F_NullObject, 0},
    {"@@GetInstance@@", F_GetInstance, 1},
    {"@@NewObject@@", F_NewObject, 0},
    {"@@NewProperty@@", F_NewProperty, 0},
    {"@@delete@@", F_Delete, 1},
    {"@@typeof@@", F_TypeOfValue, 1},
    {"@@new@@", F_New, 1},
    {"@@instanceof@@", F_InstanceOfOperator, 2},
    {"@@CopyStatic@@", F_CopyStatic, 1},
    {"@@SetStatic@@", F_SetStatic, 1},
    {"@@try_hook@@", F_TryHook, 2},
    {"@@try_unhook@@", F_TryUnhook, 0},
    {"@@throw@@", F_ThrowValue, 1},
    {"@@finish_catch@@", F_FinishCatch, 0},
    {"@@finish_finally@@", F_FinishFinally, 0},
    {"$PRINT", F_Print, 1},
    {"$FAIL", F_Fail, 1},
    {"$ERROR", F_Fail, 1},
    {"ERROR", F_Fail, 1},
    {"testFailed", F_Fail, 1},
};

} // namespace

void F_This(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue*)
{
    SetObject(result, self);
}

void F_Global(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    SetObject(result, GC_GetGlobalObject());
}

void F_Other(RValue& result, ZZObjectBase*, ZZObjectBase* other, int, RValue*)
{
    SetObject(result, other);
}

void Function_RegisterInternals()
{
    for (const Registration& row : kInternals)
        Function_Add(row.name, row.handler, row.argc, 1);
}

// Makes a plain object first, and with no arguments that is all. Otherwise argument 0 is the
// constructor, given as a method or as a script's id, and the rest are passed on to it. The
// prototype is set before the constructor runs, so its code can already reach inherited members.
// After a failed check result still holds the plain object.
void F_NewTSLObject(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    JS_NewObject(result);
    if (argc == 0)
        return;
    ZZObjectBase* object = result.obj;
    RValueLocal found;
    if (!FindConstructor(&args[0], &found.v))
        return;
    CScriptRef* constructor = MethodIn(&found.v);
    if (!constructor) {
        Runtime_Error("Trying to construct something that isn't a function");
        return;
    }
    if (!(constructor->m_flags & kMethodConstructor)) {
        Runtime_Error("target function for 'new' must be a constructor");
        return;
    }
    object->m_pPrototype = constructor->m_pStaticStruct;
    GC_WriteBarrier(object, constructor->m_pStaticStruct);
    GCRootScope root(object);
    // A constructor bound to an object sees that object as other; an unbound one sees the self
    // that asked for the new object.
    ZZObjectBase* callOther = constructor->m_boundSelf.Kind() == VALUE_OBJECT ? constructor->m_boundSelf.obj : self;
    if (callOther == self)
        GC_WriteBarrier(constructor, object);
    RunConstructor(constructor, object, callOther, argc - 1, args + 1);
}

namespace {

// "number" (number, int32, int64, ref), "string", "undefined" (also unset), "function" (a method), "object"
// (another object, null), "boolean", else "[[unknown]]".
const char* Value_TypeOf(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_REF:
        return "number";
    case VALUE_STRING:
        return "string";
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
        return "undefined";
    case VALUE_OBJECT:
        return value->obj && value->obj->IsMethod() ? "function" : "object";
    case VALUE_NULL:
        return "object";
    case VALUE_BOOL:
        return "boolean";
    default:
        return "[[unknown]]";
    }
}

} // namespace

// The variable arguments must be at least n pointers to RValue; va_arg cannot check this, and
// passing an RValue itself or too few pointers is undefined behaviour. An n of 0 gives an empty
// array. The return value is result itself even when no array could be made, so it does not tell
// success.
RValue* Array_FromValues(RValue* result, ZZObjectBase* owner, int32_t n, ...)
{
    GCRootScope root(owner);
    RefArray* array = NewArrayInto(*result);
    if (!array)
        return result;
    WithoutArrayOwner literal;
    GCRootScope holder(array->holder);
    va_list values;
    va_start(values, n);
    for (int32_t i = 0; i < n; ++i) {
        const RValue* value = va_arg(values, const RValue*);
        if (RValue* element = RValue_ArrayLValue(result, i))
            *element = *value;
    }
    va_end(values);
    return result;
}

// False means that no member was found: out is untouched when there is no object to look in, and
// unset when the name is missing. Arrays answer true whatever the key: of three items, index 2
// gives the last, while 3, a negative index and an undefined key give undefined.
bool JS_GetMember(const RValue* object, const RValue* key, RValue* out)
{
    ZZObjectBase* target = object->Kind() == VALUE_OBJECT ? object->obj : nullptr;
    if (!target)
        return false;
    // out is cleared before key is read, so the two must not be the same value.
    RValue_Free(out);
    RValue_InitUnset(out);
    if (target->m_kind == OBJECT_KIND_ARRAY) {
        const RefArray* array = static_cast<GCArrayThing*>(target)->m_pArray;
        int32_t index = key->Kind() == VALUE_UNDEFINED ? -1 : RValue_ToInt32(key);
        if (array && index >= 0 && index < array->length)
            RValue_Copy(out, &array->items[index]);
        else
            out->kind = VALUE_UNDEFINED;
        return true;
    }
    StringBuilder name;
    name.AppendValue(key);
    const RValue* member = target->FindVarSlotByName(name.Text());
    if (!member || member->Kind() == VALUE_UNSET)
        return false;
    RValue_Copy(out, member);
    return true;
}

// The error struct is filled in completely before Exception_ThrowScript gets it. Callers return
// right after this call and do not go on with their work.
void VM_ThrowReferenceError(const char* text)
{
    RValueLocal error;
    JS_NewObject(error.v);
    ZZObjectBase* object = error.v.obj;
    GCRootScope root(object);
    object->m_pClassName = "Error";
    object->m_pPrototype = ErrorPrototype();
    GC_WriteBarrier(object, object->m_pPrototype);
    object->AddString("message", text, kAllAttributes);
    object->AddString("name", "ReferenceError", kAllAttributes);
    object->AddString("callstack", "", kAllAttributes);
    RValueLocal constructorHolder;
    // The error and this extra object point at each other: its constructor member is the error,
    // and slot 0 of the error holds it with no attributes, so neither enumerable, configurable nor
    // writable.
    JS_NewObject(constructorHolder.v);
    constructorHolder.v.obj->AddObject("constructor", object, kAllAttributes);
    object->AddObjectById(0, constructorHolder.v.obj, 0);
    Exception_ThrowScript(error.v);
}
