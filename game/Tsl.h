// The conventions every compiled function of the game follows, as a few helpers.
//
// A function pushes its stack-trace frame (ScriptFrameScope, popped on every way out, exceptions included) and
// stores each statement's line; keeps its locals and temporaries in TslValue, which releases them however the
// scope is left; reads missing arguments as the shared undefined value and never writes it; names variables and
// built-ins only through the name records of Game_Names.h, reading their ids at every use; calls built-ins by
// row with Function_CallByIndex, the few the game calls directly through their native entries or TslDirect, game
// scripts directly and methods with Method_CallValue; holds an object on the temporary-root stack while a new
// reference is stored into it. Operations on values are the value operators and RValue_Compare with the
// runtime's epsilon. Main thread only.
#pragma once

#include "Game_Names.h"
#include "core/RValue.h"
#include "core/ZZObjectBase.h"
#include "script/Code_StackTrace.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

// A value owned by a C++ scope: unset when made, released when the scope is left.
struct TslValue {
    RValue v;

    TslValue() { RValue_InitUnset(&v); }
    // Takes over a value that holds a reference of its own (an operator's result).
    explicit TslValue(RValue&& taken) : v(std::move(taken)) {}
    TslValue(TslValue&& other) : v(std::move(other.v)) {}
    TslValue& operator=(TslValue&& other);
    ~TslValue() { RValue_Free(&v); }
    TslValue(const TslValue&) = delete;
    TslValue& operator=(const TslValue&) = delete;

    double Real() const { return RValue_ToReal(&v); }
    int32_t Int() const { return RValue_ToInt32(&v); }
    int64_t Int64() const { return RValue_ToInt64(&v); }
    bool Truth() const { return RValue_ToBool(&v); }
};

// An argument of a call, owned or not.
inline const RValue* Tsl_Ptr(const RValue& value)
{
    return &value;
}
inline const RValue* Tsl_Ptr(const TslValue& value)
{
    return &value.v;
}

// --- values
inline TslValue Tsl_Copy(const RValue& value)
{
    TslValue copy;
    RValue_Copy(&copy.v, &value);
    return copy;
}
inline TslValue Tsl_Number(double number)
{
    TslValue value;
    RValue_InitReal(&value.v, number);
    return value;
}
TslValue Tsl_Bool(bool truth);
TslValue Tsl_Int64(int64_t number);
TslValue Tsl_Object(ZZObjectBase* object);
// An asset reference compiled into the code: kind ref, the asset type above the index.
TslValue Tsl_Asset(uint32_t assetType, int32_t index);
// The no-instance value, -4.
TslValue Tsl_NoOne();

enum TslAssetType : uint32_t {
    TSL_OBJECT = 0,
    TSL_SPRITE = 1,
    TSL_SOUND = 2,
    TSL_ROOM = 3,
    TSL_FONT = 6,
};

// The shared undefined value: what a missing argument reads.
const RValue& Tsl_Undefined();
inline const RValue& Tsl_Arg(int argc, RValue** args, int i)
{
    return i < argc ? *args[i] : Tsl_Undefined();
}
// A script-signature function's first statement: the result becomes undefined.
void Tsl_ResultUndefined(RValue* result);
// The return statement: the value is moved into the result.
RValue* Tsl_Return(RValue* result, TslValue&& value);

// The array literal: a new array of copies of the values (at most four: the game's longest literal).
TslValue Tsl_ArrayOf(ZZObjectBase* owner, int32_t count, const RValue* const* values);
template <typename... Values>
TslValue Tsl_Array(ZZObjectBase* owner, const Values&... values)
{
    static_assert(sizeof...(Values) <= 4);
    const RValue* list[] = {Tsl_Ptr(values)...};
    return Tsl_ArrayOf(owner, int32_t(sizeof...(Values)), list);
}

// --- comparisons (the runtime's epsilon; "not comparable" is false both ways)
bool Tsl_Equal(const RValue& a, const RValue& b);
bool Tsl_Less(const RValue& a, const RValue& b);
bool Tsl_Greater(const RValue& a, const RValue& b);

// --- variables
// A variable of a struct, instance or the global object: read through slot 1 (the prototype chain searched, a
// slot made when there is none), written through slot 2 with the object held as a root.
inline RValue& Tsl_Var(ZZObjectBase* object, const TSLNameRecord& name)
{
    const int32_t id = Tsl_Id(name);
    if (RValue* cell = object->FindPlainVarSlotNear(id))
        return *cell;
    return *object->GetVarSlot(id);
}
void Tsl_SetVar(ZZObjectBase* object, const TSLNameRecord& name, const RValue& value);
// The object's own slot, for compound assignments in place.
RValue& Tsl_OwnVar(ZZObjectBase* object, const TSLNameRecord& name);
// Global variables.
RValue& Tsl_Global(const TSLNameRecord& name);
void Tsl_SetGlobal(const TSLNameRecord& name, const RValue& value);
// Variables of another target (an instance id, an object index, an object value): the checked read, and the
// write to every instance it names, built-in variables included.
TslValue Tsl_Get(const RValue& target, const TSLNameRecord& name);
void Tsl_Set(const RValue& target, const TSLNameRecord& name, const RValue& value);
// An instance's own built-in variables (x, depth ...): read as a variable of self wrapped as an object value,
// written with SetVariable.
TslValue Tsl_GetSelf(ZZObjectBase* self, const TSLNameRecord& name);
void Tsl_SetSelf(ZZObjectBase* self, const TSLNameRecord& name, const RValue& value);
// The runner-wide built-in variables (room, delta_time, mouse_x ...).
TslValue Tsl_GetRunner(ZZObjectBase* self, const TSLNameRecord& name);
// An array element: the read (errors as the runner reports them) and the write (copy-on-write, grown to the
// index) with the owner held as a root.
TslValue Tsl_Element(const RValue& array, int32_t index);
void Tsl_SetElement(ZZObjectBase* owner, RValue& array, int32_t index, const RValue& value);

// --- calls
// A built-in by the id of its name record; the arguments are copied into temporaries.
TslValue Tsl_CallRow(ZZObjectBase* self, ZZObjectBase* other, int32_t row, int argc, const RValue* const* args);
template <typename... Args>
TslValue Tsl_Call(ZZObjectBase* self, ZZObjectBase* other, const TSLNameRecord& function, const Args&... args)
{
    const RValue* list[sizeof...(Args) + 1] = {Tsl_Ptr(args)..., nullptr};
    return Tsl_CallRow(self, other, Tsl_Id(function), int(sizeof...(Args)), list);
}
// A built-in the game calls as a native function: its row found by name once per game load.
struct TslDirect {
    const char* name;
    int32_t row = -1;
    int32_t load = -1;
};
int32_t Tsl_DirectRow(TslDirect& direct);
template <typename... Args>
TslValue Tsl_CallDirect(ZZObjectBase* self, ZZObjectBase* other, TslDirect& direct, const Args&... args)
{
    const RValue* list[sizeof...(Args) + 1] = {Tsl_Ptr(args)..., nullptr};
    return Tsl_CallRow(self, other, Tsl_DirectRow(direct), int(sizeof...(Args)), list);
}
// Called by the link function at every load: direct rows and static structs are looked up again.
void Tsl_ForgetDirectRows();

// A method value (or a function id) called with the arguments; a bound method runs with its own self.
TslValue Tsl_CallMethodList(ZZObjectBase* self, ZZObjectBase* other, const RValue& method, int argc,
                            const RValue* const* args);
template <typename... Args>
TslValue Tsl_CallMethod(ZZObjectBase* self, ZZObjectBase* other, const RValue& method, const Args&... args)
{
    const RValue* list[sizeof...(Args) + 1] = {Tsl_Ptr(args)..., nullptr};
    return Tsl_CallMethodList(self, other, method, int(sizeof...(Args)), list);
}
// A game script called directly with the script signature.
using TslScriptFunction = RValue*(ZZObjectBase*, ZZObjectBase*, RValue*, int, RValue**);
TslValue Tsl_CallScriptList(TslScriptFunction* function, ZZObjectBase* self, ZZObjectBase* other, int argc,
                            const RValue* const* args);
template <typename... Args>
TslValue Tsl_CallScript(TslScriptFunction* function, ZZObjectBase* self, ZZObjectBase* other, const Args&... args)
{
    const RValue* list[sizeof...(Args) + 1] = {Tsl_Ptr(args)..., nullptr};
    return Tsl_CallScriptList(function, self, other, int(sizeof...(Args)), list);
}
// method(bound self or none, function).
TslValue Tsl_Method(TslScriptFunction* function, ZZObjectBase* boundSelf);
// A global script's body that only binds script functions to global variables, a statement each: the function
// made a method bound to the global object, stored with the global object held as a root.
struct TslGlobalBinding {
    int32_t line;
    const TSLNameRecord& name;
    TslScriptFunction* function;
};
RValue* Tsl_BindGlobals(const char* scriptName, RValue* result, std::initializer_list<TslGlobalBinding> bindings);
// new C(arguments): "@@NewTSLObject@@" with the constructor value first.
template <typename... Args>
TslValue Tsl_New(ZZObjectBase* self, ZZObjectBase* other, const RValue& constructor, const Args&... args)
{
    return Tsl_Call(self, other, fns::_40__40_NewTSLObject_40__40_, constructor, args...);
}
// The body's opening of a constructor: its static struct fetched once per game load from its row's id (a named
// constructor also names it and the new struct after itself then), then Constructor_Enter.
struct TslConstructor {
    ZZObjectBase* staticStruct = nullptr;
    int32_t load = -1;
};
void Tsl_EnterConstructor(ZZObjectBase* self, TslConstructor& cache, const TSLNameRecord& rowRecord,
                          const char* className);

// --- the object value behind self and other
ZZObjectBase* Tsl_ObjectOf(const RValue& value);
