/*
 * Builds plain structs and the two shared prototypes, and turns a struct into text.
 * MakeTextPrototype serves both prototypes and gives them Struct_ToString as their "toString", so
 * the text routine is reached through the prototype chain. Struct_ToString walks from the struct
 * up that chain, gathers the ids of one object at a time and hands the cells it accepts to a
 * StructText, which reads them and adds them to one buffer. The prototype pointers are file-wide
 * state filled on first use.
 */
#include "core/Struct.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/JS_Object.h"
#include "core/MemoryManager.h"
#include "core/Property.h"
#include "core/RValue.h"
#include "core/ScriptRef.h"
#include "core/StringBuilder.h"
#include "core/ZZObjectBase.h"

#include <cstring>
#include <vector>

namespace {

// The slot of a struct's link to its static struct; it is no member.
constexpr int32_t kStaticLinkId = 99999;

// Null until first use. GC_RegisterCache receives the addresses of these pointers, so they need
// static storage.
ZZObjectBase* g_structPrototype = nullptr;
ZZObjectBase* g_rootPrototype = nullptr;

// A kind-29 prototype with the struct text as its "toString", kept alive.
ZZObjectBase* MakeTextPrototype(const char* className)
{
    ZZObjectBase* prototype = ZZObjectBase_Alloc(1, VALUE_UNSET, OBJECT_KIND_BUILTIN_PROTOTYPE);
    prototype->m_pClassName = className;
    JS_SetDefaultHooks(prototype);
    prototype->AddObject("toString", JS_NewFunctionObject(Struct_ToString, 0), ATTR_CONFIGURABLE | ATTR_WRITABLE);
    GC_KeepAlive(prototype);
    return prototype;
}

bool IsMember(int32_t id, const RValue* cell)
{
    if (cell->Kind() == VALUE_UNSET || id == kStaticLinkId)
        return false;
    return std::strncmp(Variable_GetName(id), "@@", 2) != 0;
}

// The ids of an object's variables in map order, taken before any getter runs (a getter may add variables).
std::vector<int32_t> VariableIds(ZZObjectBase* object)
{
    std::vector<int32_t> ids;
    if (object->m_pVariables) {
        for (auto [id, cell] : *object->m_pVariables)
            ids.push_back(id);
    }
    return ids;
}

struct StructText {
    StringBuilder text;
    // Shared by the whole walk over self and its prototypes, so the separator stays right across
    // objects: the first entry gives "a : 1", the next ", b : 2".
    bool first = true;

    void AppendEntry(ZZObjectBase* self, int32_t id, RValue* cell)
    {
        text.Append(first ? "" : ", ");
        first = false;
        text.Append(Variable_GetName(id));
        text.Append(" : ");
        RValue value;
        RValue_InitUnset(&value);
        // The cell may belong to a prototype, but self is passed as the object being read, so an
        // inherited getter works on the struct being printed.
        RValue_GetSlotValue(&value, cell, self, INDEX_WHOLE_VALUE);
        char* start = nullptr;
        char* write = nullptr;
        int capacity = 0;
        RValue_AppendMemberText(&write, &start, &capacity, &value);
        text.Append(start);
        // Append has already copied the characters, so the buffer that RValue_AppendMemberText
        // filled can go at once.
        MemoryManager::Free(start);
        RValue_Free(&value);
    }
};

} // namespace

void Struct_InitObject(ZZObjectBase* object)
{
    object->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    object->m_pClassName = "Object";
    if (!g_structPrototype) {
        g_structPrototype = MakeTextPrototype("___struct___");
        GC_RegisterCache(&g_structPrototype);
    }
    object->m_pPrototype = g_structPrototype;
    // Follows the store of the prototype pointer, telling the collector that this object now
    // refers to the prototype.
    GC_WriteBarrier(object, g_structPrototype);
}

ZZObjectBase* Struct_New()
{
    ZZObjectBase* object = ZZObjectBase_Alloc(8);
    Struct_InitObject(object);
    return object;
}

ZZObjectBase* JS_InitPrototypes()
{
    if (!g_rootPrototype) {
        g_rootPrototype = MakeTextPrototype("struct");
        GC_RegisterCache(&g_rootPrototype);
    }
    return g_rootPrototype;
}

void Struct_ToString(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    StructText out;
    out.text.Append("{ ");
    bool entered = self && TextVisited_Enter(self);
    for (ZZObjectBase* p = self; p; p = p->m_pPrototype) {
        for (int32_t id : VariableIds(p)) {
            // Looked up afresh for each id, because a getter run for an earlier entry may have
            // changed the variables; a null cell is passed over.
            RValue* cell = p->FindOwnVarSlot(id);
            // Self lists its members, while a prototype lists just accessors. That keeps inherited
            // plain values, such as the "toString" function, out of the text.
            bool listed = p == self ? cell && IsMember(id, cell) : cell && RValue_HoldsAccessor(cell);
            if (listed)
                out.AppendEntry(self, id, cell);
        }
    }
    // Undone only when the enter call above succeeded, so a nested call that was refused does not
    // clear the mark of the outer one.
    if (entered)
        TextVisited_Leave(self);
    out.text.Append(" }");
    RValue_SetString(&result, out.text.Text());
}
