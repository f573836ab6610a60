/*
 * Carries out the value, variable and call operations that the game's compiled functions are
 * written in, by passing them to the runner. Results come back as TslValue, so their references
 * are released when the caller's scope ends. Calls that hand over references copy the arguments
 * first and keep the copies until the callee returns. The load counter g_load ties the caches
 * together: each cache stores the count it was filled at and is filled again once the link
 * function has raised it.
 */
#include "Tsl.h"

#include "core/Call_Arguments.h"
#include "core/GC.h"
#include "core/Property.h"
#include "core/RValue_Compare.h"
#include "core/RefArray.h"
#include "core/Variable_BuiltIn.h"
#include "core/ZZObjectBase.h"
#include "objects/Variable_Target.h"
#include "script/Code_Constructor.h"
#include "script/Code_Function.h"
#include "script/Code_Method.h"
#include "script/Function_Internals.h"
#include "script/Variable_Global.h"

#include <algorithm>

namespace {

// The shared undefined value; no game code writes it.
const RValue g_undefined = [] {
    RValue value;
    RValue_InitUndefined(&value);
    return value;
}();

// Counts the game's loads, so that what a function caches per load (direct rows, static structs) is fetched again.
int32_t g_load = 0;

} // namespace

TslValue& TslValue::operator=(TslValue&& other)
{
    // Without this test, assigning a value to itself would free it and then read it back.
    if (this != &other) {
        RValue_Free(&v);
        v = std::move(other.v);
    }
    return *this;
}

TslValue Tsl_Bool(bool truth)
{
    TslValue value;
    RValue_InitBool(&value.v, truth);
    return value;
}

TslValue Tsl_Int64(int64_t number)
{
    TslValue value;
    RValue_InitInt64(&value.v, number);
    return value;
}

TslValue Tsl_Object(ZZObjectBase* object)
{
    TslValue value;
    RValue_InitObject(&value.v, object);
    return value;
}

TslValue Tsl_Asset(uint32_t assetType, int32_t index)
{
    TslValue value;
    value.v.kind = VALUE_REF;
    value.v.flags = 0;
    // The type goes in the upper half and the index in the lower. Sprite 5 becomes REFTYPE_ASSET +
    // 1 above and 5 below; the unsigned cast keeps a negative index out of the type.
    value.v.v64 = (int64_t(REFTYPE_ASSET + assetType) << 32) | uint32_t(index);
    return value;
}

TslValue Tsl_NoOne()
{
    return Tsl_Number(-4);
}

const RValue& Tsl_Undefined()
{
    return g_undefined;
}

void Tsl_ResultUndefined(RValue* result)
{
    RValue_InitUndefined(result);
}

RValue* Tsl_Return(RValue* result, TslValue&& value)
{
    *result = value.v;
    return result;
}

TslValue Tsl_ArrayOf(ZZObjectBase* owner, int32_t count, const RValue* const* values)
{
    // The literal's values go through the runner's variadic maker, which knows only counts it is given.
    TslValue array;
    // The maker is always passed four pointers, so the positions past the count are filled with
    // null: two values give v0, v1, null, null.
    auto at = [&](int32_t i) { return i < count ? values[i] : nullptr; };
    Array_FromValues(&array.v, owner, count < 4 ? count : 4, at(0), at(1), at(2), at(3));
    return array;
}

bool Tsl_Equal(const RValue& a, const RValue& b)
{
    return RValue_Compare(&a, &b, g_MathEpsilon, COMPARE_EQUALITY) == 0;
}

bool Tsl_Less(const RValue& a, const RValue& b)
{
    // Tests for exactly -1, so values that cannot be ordered are neither less nor greater.
    // Negating this is therefore not the same as "greater or equal".
    return RValue_Compare(&a, &b, g_MathEpsilon, COMPARE_ORDERING) == -1;
}

bool Tsl_Greater(const RValue& a, const RValue& b)
{
    return RValue_Compare(&a, &b, g_MathEpsilon, COMPARE_ORDERING) == 1;
}

void Tsl_SetVar(ZZObjectBase* object, const TSLNameRecord& name, const RValue& value)
{
    const int32_t id = Tsl_Id(name);
    // A cell the object has takes the value with nothing allocated, so no collection can come between.
    if (RValue* cell = object->FindOwnVarSlotNear(id)) {
        *cell = value;
        return;
    }
    // Making a new slot can allocate and so start a collection; the root keeps the object alive
    // until the value is stored.
    GCRootScope root(object);
    *object->GetOwnVarSlot(id) = value;
}

RValue& Tsl_OwnVar(ZZObjectBase* object, const TSLNameRecord& name)
{
    return *object->GetOwnVarSlot(Tsl_Id(name));
}

RValue& Tsl_Global(const TSLNameRecord& name)
{
    return Tsl_Var(GC_GetGlobalObject(), name);
}

void Tsl_SetGlobal(const TSLNameRecord& name, const RValue& value)
{
    Tsl_SetVar(GC_GetGlobalObject(), name, value);
}

TslValue Tsl_Get(const RValue& target, const TSLNameRecord& name)
{
    TslValue out;
    Variable_GetViaValueChecked(&target, Tsl_Id(name), INDEX_WHOLE_VALUE, &out.v, false);
    return out;
}

void Tsl_Set(const RValue& target, const TSLNameRecord& name, const RValue& value)
{
    Variable_SetViaValue(&target, Tsl_Id(name), INDEX_WHOLE_VALUE, &value);
}

TslValue Tsl_GetSelf(ZZObjectBase* self, const TSLNameRecord& name)
{
    // The temporary object value lives until the whole expression ends, so the reference to it
    // stays valid during the read.
    return Tsl_Get(Tsl_Object(self).v, name);
}

void Tsl_SetSelf(ZZObjectBase* self, const TSLNameRecord& name, const RValue& value)
{
    self->SetVariable(Tsl_Id(name), INDEX_WHOLE_VALUE, &value);
}

TslValue Tsl_GetRunner(ZZObjectBase* self, const TSLNameRecord& name)
{
    TslValue out;
    Variable_BuiltIn_Get(self, Tsl_Id(name), INDEX_WHOLE_VALUE, &out.v);
    return out;
}

TslValue Tsl_Element(const RValue& array, int32_t index)
{
    TslValue out;
    // When no element comes back, the result stays unset.
    if (RValue* element = const_cast<RValue&>(array)[index])
        RValue_Copy(&out.v, element);
    return out;
}

void Tsl_SetElement(ZZObjectBase* owner, RValue& array, int32_t index, const RValue& value)
{
    GCRootScope root(owner);
    RValue* element = array.ArrayElementRef(index);
    if (element)
        *element = value;
    GC_PopRoot();
}

TslValue Tsl_CallRow(ZZObjectBase* self, ZZObjectBase* other, int32_t row, int argc, const RValue* const* args)
{
    TslValue result;
    // The copies hold references against a built-in that overwrites the variable an argument was read from;
    // values that hold none are safe in the bitwise copies the call makes anyway.
    if (std::none_of(args, args + argc, [](const RValue* arg) { return RValue_IsReferenceKind(arg->kind); })) {
        // A call without arguments also comes this way, since the test holds for an empty range.
        // The null that ends the templates' lists is not counted in argc.
        Function_CallByIndex(self, other, &result.v, argc, row, const_cast<RValue**>(args));
        return result;
    }
    CArgumentCopies copies(argc, const_cast<RValue* const*>(args));
    Function_CallByIndexValues(self, other, &result.v, copies.Count(), row, copies.Values());
    return result;
}

int32_t Tsl_DirectRow(TslDirect& direct)
{
    // A new cache holds -1 and the counter starts at 0, so the first use looks the name up.
    // Whatever the lookup returns is kept until the counter changes.
    if (direct.load != g_load) {
        direct.row = Function_FindBuiltinRow(direct.name);
        direct.load = g_load;
    }
    return direct.row;
}

void Tsl_ForgetDirectRows()
{
    ++g_load;
}

TslValue Tsl_CallMethodList(ZZObjectBase* self, ZZObjectBase* other, const RValue& method, int argc,
                            const RValue* const* args)
{
    // The order of declaration matters: the pointers refer to the copies, so the copies are made
    // first and destroyed last.
    CArgumentCopies copies(argc, const_cast<RValue* const*>(args));
    CArgumentPointers pointers(copies.Count(), copies.Values());
    TslValue result;
    Method_CallValue(self, other, &result.v, pointers.Count(), &method, pointers.Pointers());
    return result;
}

TslValue Tsl_CallScriptList(TslScriptFunction* function, ZZObjectBase* self, ZZObjectBase* other, int argc,
                            const RValue* const* args)
{
    CArgumentCopies copies(argc, const_cast<RValue* const*>(args));
    CArgumentPointers pointers(copies.Count(), copies.Values());
    TslValue result;
    // The value is taken from the result slot; the pointer the script returns is not used.
    function(self, other, &result.v, pointers.Count(), pointers.Pointers());
    return result;
}

TslValue Tsl_Method(TslScriptFunction* function, ZZObjectBase* boundSelf)
{
    TslValue method;
    RValue_NewMethod(&method.v, function, boundSelf);
    return method;
}

RValue* Tsl_BindGlobals(const char* scriptName, RValue* result, std::initializer_list<TslGlobalBinding> bindings)
{
    ScriptFrameScope frame(scriptName);
    Tsl_ResultUndefined(result);
    ZZObjectBase* global = GC_GetGlobalObject();
    for (const TslGlobalBinding& binding : bindings) {
        // Set before the work of the statement, so a stack trace taken during the binding names
        // the right line.
        frame.SetLine(binding.line);
        // Holds the global object both while the method is made and while it is stored, as either
        // step may allocate.
        GCRootScope root(global);
        Tsl_SetGlobal(binding.name, Tsl_Method(binding.function, global).v);
    }
    return result;
}

void Tsl_EnterConstructor(ZZObjectBase* self, TslConstructor& cache, const TSLNameRecord& rowRecord,
                          const char* className)
{
    // A static struct belongs to one load, so a pointer cached in an earlier one must not be used
    // again.
    if (cache.load != g_load) {
        cache.load = g_load;
        cache.staticStruct = Script_GetStaticStruct(Tsl_Id(rowRecord));
        if (className) {
            Struct_SetClassName(cache.staticStruct, className);
            Struct_SetClassName(self, className);
        }
    }
    // Runs for each new object, with the cached struct or the one just fetched.
    Constructor_Enter(self, cache.staticStruct);
}

ZZObjectBase* Tsl_ObjectOf(const RValue& value)
{
    // Numbers and references, such as an instance id, give null; they are not looked up.
    return value.Kind() == VALUE_OBJECT ? value.obj : nullptr;
}
