/*
 * Lets scripts test, read, write, remove, list and visit variables of structs, instances and the
 * global object by name or numeric id, and read or replace a struct's static struct. A call enters
 * through an F_ handler, which settles the object and the variable id, then uses the shared
 * helpers to reach the object's own cells, its prototype chain or the engine's general variable
 * access. Reads look a name up without adding it, while writes make a slot for a new one. Loops
 * over variables copy the ids first and look each cell up again afterwards.
 */
#include "script/Struct_Builtins.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/Method_Call.h"
#include "core/Property.h"
#include "core/PropertyMap.h"
#include "core/RValue_Local.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/ScriptRef.h"
#include "core/Variable_Access.h"
#include "core/Variable_BuiltIn.h"
#include "core/ZZObjectBase.h"
#include "script/Builtin_Args.h"
#include "script/Code_Constructor.h"
#include "script/Code_Function.h"
#include "script/Instance_Target.h"
#include "script/Variable_Global.h"

#include <cstring>
#include <vector>

namespace {

int32_t Struct_NamesCount(ZZObjectBase* object);
bool Struct_HasVariableId(ZZObjectBase* object, int32_t id);
void Struct_GetNames(ZZObjectBase* object, RValue* result);
int32_t Struct_FindVariableId(const char* name);
bool Static_Set(ZZObjectBase* object, ZZObjectBase* staticStruct);

// The static-link slot of a struct, which also marks an initialised static struct.
constexpr int32_t kStaticLinkId = 99999;
// The text IsNamed takes as the sign that Variable_GetName has no name for an id; the two must
// stay equal.
const char kUnknownVariable[] = "<unknown variable>";

void SetBool(RValue& result, bool truth)
{
    RValue_Free(&result);
    RValue_InitBool(&result, truth);
}

void SetNumber(RValue& result, double number)
{
    RValue_Free(&result);
    RValue_InitReal(&result, number);
}

void SetObject(RValue& result, ZZObjectBase* object)
{
    RValue_Free(&result);
    if (object)
        RValue_InitObject(&result, object);
    else
        RValue_SetUndefined(&result);
}

// The first object a target argument names, or null.
ZZObjectBase* FirstTarget(RValue* args, int n, ZZObjectBase* self, ZZObjectBase* other)
{
    if (args[n].Kind() == VALUE_OBJECT)
        return args[n].obj;
    return Instance_GetFirst(self, other, ZZGI32(args, n));
}

// The id a name writes with: a built-in variable's index, else the name's id, made when new.
int32_t WriteId(const char* name)
{
    // Built-ins come first, so a name that belongs to one does not get a slot of its own here.
    int32_t id = Variable_BuiltIn_Find(name);
    return id >= 0 ? id : Variable_FindOrAddSlot(name);
}

// Exists on an object target, or on any instance the number names.
bool ExistsOnTarget(RValue* args, ZZObjectBase* self, ZZObjectBase* other, int32_t id)
{
    if (args[0].Kind() == VALUE_OBJECT)
        return args[0].obj && Struct_HasVariableId(args[0].obj, id);
    struct Search {
        int32_t id;
        bool found;
    } search{id, false};
    Instance_WalkTarget(
        ZZGI32(args, 0), self, other,
        [](ZZObjectBase* object, void* context) {
            auto* s = static_cast<Search*>(context);
            s->found = Struct_HasVariableId(object, s->id);
            // False ends the walk, so with a target that names several instances the first one
            // that has the variable settles the answer.
            return !s->found;
        },
        &search);
    return search.found;
}

// A read of the whole variable; undefined when it fails or gives unset.
void ReadVariable(ZZObjectBase* object, int32_t id, RValue* result)
{
    if (!object || id < 0 || !Variable_GetFromObject(object, id, INDEX_WHOLE_VALUE, result, false) ||
        result->Kind() == VALUE_UNSET)
        RValue_SetUndefined(result);
}

bool NameIsAllowed(const char* name, const char* emptyError)
{
    if (std::strncmp(name, "@@", 2) == 0) {
        Runtime_Error("illegal to use internal names (names that start with @@)");
        return false;
    }
    if (!name[0]) {
        Runtime_ErrorText(emptyError);
        return false;
    }
    return true;
}

enum class SetForm { Plain, Pre, Post };

// The set family: the name checks, then the write; _pre answers the value written, _post the value before.
void SetByName(RValue& result, ZZObjectBase* self, ZZObjectBase* other, RValue* args, SetForm form)
{
    const char* name = ZZGS(args, 1);
    const char* emptyError =
        form == SetForm::Pre ? "illegal to use empty names" : "variable_struct_set: illegal to use empty names";
    // Names are judged before the target is looked up, so a bad name raises its error even when
    // the target does not exist.
    if (!NameIsAllowed(name, emptyError))
        return;
    ZZObjectBase* target = FirstTarget(args, 0, self, other);
    if (!target)
        return;
    // Comes after the target test because WriteId may add a slot; a write to a missing target
    // leaves the name table as it was.
    int32_t id = WriteId(name);
    if (id < 0)
        return;
    const RValue* value = &args[2];
    // _pre and _post on an ordinary variable work directly on the target's own cell, adding it if
    // needed, so the old value and the write concern the same cell. Plain sets, the global object
    // and ids up to the first global built-in go through SetVariable instead.
    bool ownCell = form != SetForm::Plain && target != GC_GetGlobalObject() && id > Variable_BuiltIn_FirstGlobalId();
    if (ownCell) {
        GCRootScope root(target);
        RValue* cell = target->GetOrAddOwnVarSlot(id);
        if (!cell)
            return;
        // The copy has to precede RValue_SetToSlot, which replaces what the cell holds.
        if (form == SetForm::Post)
            result = *cell;
        RValue_SetToSlot(cell, value, target, INDEX_WHOLE_VALUE);
    } else {
        if (form == SetForm::Post)
            ReadVariable(target, id, &result);
        target->SetVariable(id, INDEX_WHOLE_VALUE, value);
    }
    // The answer is the argument itself, not a fresh read, so it does not show a change
    // SetVariable may make to the value.
    if (form == SetForm::Pre)
        result = *value;
}

void RemoveByName(ZZObjectBase* target, const char* name)
{
    int32_t id = Variable_BuiltIn_Find(name);
    if (id < 0)
        id = Variable_FindSlotOrBuiltIn(name);
    if (!target || id < 0 || !target->m_pVariables)
        return;
    // With a built-in's index that the target has no own cell for, the name is looked up a second
    // time through Variable_FindSlotOrBuiltIn. If that id has no cell either,
    // Struct_RemoveVariableId finds nothing and returns.
    if (!target->FindOwnVarSlot(id))
        id = Variable_FindSlotOrBuiltIn(name);
    Struct_RemoveVariableId(target, id);
}

// The ids of the own variables in table order, taken before anything is called.
std::vector<int32_t> OwnIds(ZZObjectBase* object)
{
    // A copy of the ids rather than an open iteration: a caller can run script code without
    // upsetting a walk of the map. Callers must look each cell up again, as it may be gone by
    // then. An object without a table gives an empty list.
    std::vector<int32_t> ids;
    if (object->m_pVariables) {
        for (auto [id, cell] : *object->m_pVariables)
            ids.push_back(id);
    }
    return ids;
}

bool IsNamed(int32_t id)
{
    return std::strcmp(Variable_GetName(id), kUnknownVariable) != 0;
}

// --- the built-ins

void F_StructExists(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    // Struct_FindVariableId gives -1 for an unknown name, which Struct_HasVariableId answers with
    // false, so asking does not add the name.
    SetBool(result, ExistsOnTarget(args, self, other, Struct_FindVariableId(ZZGS(args, 1))));
}

void F_StructExistsFromHash(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    SetBool(result, ExistsOnTarget(args, self, other, ZZGI32(args, 1)));
}

void F_StructGet(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    const char* name = ZZGS(args, 1);
    ReadVariable(FirstTarget(args, 0, self, other), Struct_FindVariableId(name), &result);
}

void F_StructGetFromHash(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    ReadVariable(FirstTarget(args, 0, self, other), ZZGI32(args, 1), &result);
}

void F_StructSet(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    SetByName(result, self, other, args, SetForm::Plain);
}

void F_StructSetPre(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    SetByName(result, self, other, args, SetForm::Pre);
}

void F_StructSetPost(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    SetByName(result, self, other, args, SetForm::Post);
}

void F_StructSetFromHash(RValue&, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    ZZObjectBase* target = FirstTarget(args, 0, self, other);
    if (target)
        target->SetVariable(ZZGI32(args, 1), INDEX_WHOLE_VALUE, &args[2]);
}

void F_StructRemove(RValue&, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    const char* name = ZZGS(args, 1);
    RemoveByName(FirstTarget(args, 0, self, other), name);
}

void F_StructRemoveFromHash(RValue&, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    ZZObjectBase* target = FirstTarget(args, 0, self, other);
    int32_t id = ZZGI32(args, 1);
    if (target && id >= 0)
        Struct_RemoveVariableId(target, id);
}

void F_StructGetNames(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    Struct_GetNames(FirstTarget(args, 0, self, other), &result);
}

void F_StructNamesCount(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    ZZObjectBase* target = FirstTarget(args, 0, self, other);
    // -1 tells a missing target from an object without variables, which gives 0.
    SetNumber(result, target ? Struct_NamesCount(target) : -1);
}

void F_StructForeach(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    if (args[0].kind != VALUE_OBJECT || !args[0].obj) {
        Runtime_Error("struct_foreach :: argument 0 should be of type struct");
        return;
    }
    ZZObjectBase* object = args[0].obj;
    RValue* function = Arg_GetMethod(args, 1, self, other);
    if (!function)
        return;
    // The callback may drop the last script reference to the object, so the root holds it until
    // the loop ends.
    GCRootScope root(object);
    for (int32_t id : OwnIds(object)) {
        // Looked up afresh for each id: with variables a, b and c, a callback for a that removes b
        // leads to a skipped b, and a variable d added on the way is not visited.
        RValue* cell = object->FindOwnVarSlot(id);
        if (!cell)
            continue;
        RValueLocal name;
        RValue_SetString(&name.v, Variable_GetName(id));
        // Both are lent to the call: the value as a plain copy, without a reference of its own.
        RValue arguments[2];
        std::memcpy(static_cast<void*>(&arguments[0]), &name.v, sizeof(RValue));
        std::memcpy(static_cast<void*>(&arguments[1]), cell, sizeof(RValue));
        RValueLocal answer;
        Method_CallWithOther(self, other, &answer.v, function, 2, arguments);
    }
    RValue_SetUndefined(&result);
}

void F_VariableGlobalExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int32_t id = Struct_FindVariableId(ZZGS(args, 0));
    ZZObjectBase* global = GC_GetGlobalObject();
    RValueLocal read;
    // A known name is not enough, since another object may have introduced it; the global object
    // must give a value for it.
    bool found = global && id >= 0 && Variable_GetFromObject(global, id, INDEX_WHOLE_VALUE, &read.v, false);
    SetBool(result, found && read.v.Kind() != VALUE_UNSET);
}

void F_VariableGlobalGet(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* name = ZZGS(args, 0);
    int32_t builtIn = Variable_BuiltIn_Find(name);
    // Built-ins below the first global id are answered with undefined before the global object is
    // asked. With a first global id of 50, say, index 49 ends here and index 50 is read.
    if (builtIn >= 0 && builtIn < Variable_BuiltIn_FirstGlobalId()) {
        RValue_SetUndefined(&result);
        return;
    }
    ReadVariable(GC_GetGlobalObject(), builtIn >= 0 ? builtIn : Variable_FindSlotOrBuiltIn(name), &result);
}

void F_VariableGlobalSet(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* name = ZZGS(args, 0);
    int32_t builtIn = Variable_BuiltIn_Find(name);
    if (builtIn < 0) {
        int32_t id = Variable_FindOrAddSlot(name);
        if (id >= 0)
            Variable_Global_Set(id, INDEX_WHOLE_VALUE, &args[1]);
        return;
    }
    ZZObjectBase* global = GC_GetGlobalObject();
    if (global && builtIn >= Variable_BuiltIn_FirstGlobalId())
        global->SetVariable(builtIn, INDEX_WHOLE_VALUE, &args[1]);
}

void F_VariableGetHash(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* name = ZZGS(args, 0);
    // Adding an unknown name lets a script fetch the id before a variable of that name exists. The
    // -1 for "@@Dispose@@" matches no variable: Struct_HasVariableId, ReadVariable and
    // F_StructRemoveFromHash turn negative ids away.
    SetNumber(result, std::strcmp(name, "@@Dispose@@") == 0 ? -1 : Variable_FindOrAddSlot(name));
}

// A struct (not an instance) gives its static struct; anything else is a function index.
void F_StaticGet(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ZZObjectBase* object = args[0].Kind() == VALUE_OBJECT ? args[0].obj : nullptr;
    if (object && object->m_kind != OBJECT_KIND_INSTANCE) {
        bool method = object->m_pClassName && std::strcmp(object->m_pClassName, "method") == 0;
        // The class name "method" marks a CScriptRef, which makes the cast valid; its static
        // struct is a field of its own, while other objects keep theirs as their prototype.
        SetObject(result, method ? static_cast<CScriptRef*>(object)->m_pStaticStruct : object->m_pPrototype);
        return;
    }
    SetObject(result, Script_GetStaticStruct(ZZGI32(args, 0)));
}

void F_StaticSet(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ZZObjectBase* object = Arg_GetStruct(args, 0);
    ZZObjectBase* staticStruct = object ? Arg_GetStruct(args, 1) : nullptr;
    if (staticStruct)
        Static_Set(object, staticStruct);
}

struct Registration {
    const char* name;
    BuiltinHandler handler;
    int32_t argc;
};

// The instance and struct names share handlers, so both families behave alike. argc has to cover
// the highest args index the handler reads, such as 3 for the set handlers, which use args[2].
const Registration kStructBuiltins[] = {
    {"variable_global_exists", F_VariableGlobalExists, 1},
    {"variable_global_get", F_VariableGlobalGet, 1},
    {"variable_global_set", F_VariableGlobalSet, 2},
    {"variable_instance_exists", F_StructExists, 2},
    {"variable_instance_get", F_StructGet, 2},
    {"variable_instance_set", F_StructSet, 3},
    {"variable_instance_get_names", F_StructGetNames, 1},
    {"variable_instance_names_count", F_StructNamesCount, 1},
    {"variable_struct_exists", F_StructExists, 2},
    {"variable_struct_get", F_StructGet, 2},
    {"variable_struct_set", F_StructSet, 3},
    {"variable_struct_set_pre", F_StructSetPre, 3},
    {"variable_struct_set_post", F_StructSetPost, 3},
    {"variable_struct_get_names", F_StructGetNames, 1},
    {"variable_struct_names_count", F_StructNamesCount, 1},
    {"variable_struct_remove", F_StructRemove, 2},
    {"struct_exists", F_StructExists, 2},
    {"struct_exists_from_hash", F_StructExistsFromHash, 2},
    {"struct_get", F_StructGet, 2},
    {"struct_get_from_hash", F_StructGetFromHash, 2},
    {"struct_set", F_StructSet, 3},
    {"struct_set_from_hash", F_StructSetFromHash, 3},
    {"struct_get_names", F_StructGetNames, 1},
    {"struct_names_count", F_StructNamesCount, 1},
    {"struct_remove", F_StructRemove, 2},
    {"struct_remove_from_hash", F_StructRemoveFromHash, 2},
    {"struct_foreach", F_StructForeach, 2},
    {"variable_get_hash", F_VariableGetHash, 1},
    {"static_get", F_StaticGet, 1},
    {"static_set", F_StaticSet, 2},
};

} // namespace

void Struct_RegisterBuiltins()
{
    for (const Registration& row : kStructBuiltins)
        Function_Add(row.name, row.handler, row.argc, 0);
}

namespace {

// The id a name reads with: a built-in variable's index, else a known variable's id; -1 for none.
int32_t Struct_FindVariableId(const char* name)
{
    int32_t id = Variable_BuiltIn_Find(name);
    return id >= 0 ? id : Variable_FindSlotOrBuiltIn(name);
}

// An instance has the variable when a read of it gives a value; another object when its own cell, else the first
// cell along its prototypes, holds a value. A negative id is never there.
bool Struct_HasVariableId(ZZObjectBase* object, int32_t id)
{
    if (!object || id < 0)
        return false;
    if (object->m_kind == OBJECT_KIND_INSTANCE) {
        RValueLocal read;
        return Variable_GetFromObject(object, id, INDEX_WHOLE_VALUE, &read.v, false) &&
               read.v.Kind() != VALUE_UNSET;
    }
    for (ZZObjectBase* p = object; p; p = p->m_pPrototype) {
        // The nearest cell decides even when unset: an own cell x holding unset hides a
        // prototype's x = 5, and the answer is false.
        if (RValue* cell = p->FindOwnVarSlot(id))
            return cell->Kind() != VALUE_UNSET;
    }
    return false;
}

} // namespace

void Struct_RemoveVariableId(ZZObjectBase* object, int32_t id)
{
    RValue* cell = object->FindOwnVarSlot(id);
    if (!cell)
        return;
    // Releases the value while the cell is still the object's; after PropertyMap_Remove the
    // pointer must not be used.
    RValue_SetUndefined(cell);
    PropertyMap_Remove(object->m_pVariables, id);
}

namespace {

// The result becomes a new array of the names of the object's own variables (table order), leaving out unset
// ones, the static-initialised marker and unnamed ids.
void Struct_GetNames(ZZObjectBase* object, RValue* result)
{
    RValue_Free(result);
    RValue_InitUnset(result);
    result->kind = VALUE_ARRAY;
    result->arr = Array_Create();
    if (!object || !result->arr)
        return;
    // Making strings and appending can allocate, so the array is rooted; until the handler
    // returns, result may be all that refers to it.
    GCRootScope root(result->arr->holder);
    for (int32_t id : OwnIds(object)) {
        RValue* cell = object->FindOwnVarSlot(id);
        // For own variables x = 1, an unset y and the marker, the answer is ["x"];
        // Struct_NamesCount gives 2 for the same object when the marker's id has a name.
        if (!cell || cell->Kind() == VALUE_UNSET || id == kStaticLinkId || !IsNamed(id))
            continue;
        RValueLocal name;
        RValue_SetString(&name.v, Variable_GetName(id));
        result->arr->Append(&name.v);
    }
}

// The own variables that hold a value and have a name; the static-initialised marker counts.
int32_t Struct_NamesCount(ZZObjectBase* object)
{
    int32_t count = 0;
    for (int32_t id : OwnIds(object)) {
        RValue* cell = object->FindOwnVarSlot(id);
        if (cell && cell->Kind() != VALUE_UNSET && IsNamed(id))
            ++count;
    }
    return count;
}

// The struct's prototype becomes the static struct; false after "static_set :: infinite loop detected, unable
// to set" when the struct lies on the static struct's chain.
bool Static_Set(ZZObjectBase* object, ZZObjectBase* staticStruct)
{
    // The walk starts at the static struct itself, so a struct cannot become its own. If A has
    // prototype B, static_set(B, A) visits A, then B, and is refused. Because such links are
    // turned down here, walks like the one in Struct_HasVariableId can come to an end.
    for (ZZObjectBase* p = staticStruct; p; p = p->m_pPrototype) {
        if (p == object) {
            Runtime_Error("static_set :: infinite loop detected, unable to set");
            return false;
        }
    }
    object->m_pPrototype = staticStruct;
    // Tells the collector of the new link, which it could otherwise miss if it had already visited
    // the object.
    GC_WriteBarrier(object, staticStruct);
    return true;
}

} // namespace
