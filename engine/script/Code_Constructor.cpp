#include "script/Code_Constructor.h"

#include "core/GC.h"
#include "core/Hash.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Main.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"

namespace {

ZZObjectBase* Method_CreateStaticStruct();

constexpr int32_t kClassNameSet = 0x08;

int32_t g_pendingNew = 0;
// Static structs found by id, so that the same id gives the same struct while the game runs (also when the
// script table is loaded again). The structs die with their game: the collector's shutdown empties the map.
CHashMap<int32_t, ZZObjectBase*> g_staticStructs(8);

void ForgetStaticStructs(void*)
{
    g_staticStructs.Clear();
}

ZZObjectBase* ScriptStaticStruct(CScript* script)
{
    if (!script->m_pStaticStruct) {
        script->m_pStaticStruct = Method_CreateStaticStruct();
        script->m_pStaticStruct->m_pClassName = script->m_pName;
    }
    return script->m_pStaticStruct;
}

ZZObjectBase* CodeBlockStaticStruct(int32_t codeIndex)
{
    CCode* code = Code_FindByCodeIndex(codeIndex);
    if (!code)
        return nullptr;
    if (!code->m_pStaticStruct) {
        code->m_pStaticStruct = Method_CreateStaticStruct();
        code->m_pStaticStruct->m_pClassName = code->m_pName;
    }
    return code->m_pStaticStruct;
}

} // namespace

int32_t Constructor_GetPendingNew()
{
    return g_pendingNew;
}

void Constructor_SetPendingNew(int32_t count)
{
    g_pendingNew = count;
}

void Constructor_Enter(ZZObjectBase* self, ZZObjectBase* staticStruct)
{
    if (g_pendingNew == 0)
        Runtime_Error("calling a constructor directly - constructors should only be called using new\n");
    else
        --g_pendingNew;
    if (!self)
        return;
    self->m_pPrototype = staticStruct;
    GC_WriteBarrier(self, staticStruct);
}

void Struct_SetClassName(ZZObjectBase* object, const char* name)
{
    if (!object || (object->m_flags & kClassNameSet))
        return;
    object->m_pClassName = name;
    object->m_flags |= kClassNameSet;
}

ZZObjectBase* Script_GetStaticStruct(int64_t id)
{
    if (id < FUNCTION_ID_SCRIPT || id > INT32_MAX)
        return nullptr;
    if (ZZObjectBase** found = g_staticStructs.Find(int32_t(id))) {
        // A script table loaded again takes the struct its compiled constructor already holds.
        if (CScript* script = Script_GetByIndex(int32_t(id - FUNCTION_ID_SCRIPT)); script && !script->m_pStaticStruct)
            script->m_pStaticStruct = *found;
        return *found;
    }
    int32_t n = int32_t(id - FUNCTION_ID_SCRIPT);
    CScript* script = Script_GetByIndex(n);
    ZZObjectBase* staticStruct = script ? ScriptStaticStruct(script) : CodeBlockStaticStruct(n);
    if (staticStruct) {
        g_staticStructs.Insert(int32_t(id), staticStruct);
        GC_RegisterCache(ForgetStaticStructs, nullptr);
    }
    return staticStruct;
}

namespace {

// A new static struct: extensible, class "[[Method]]", under the root object prototype, kept alive. Its object
// kind is that of the built-in prototypes, which deep copies refuse.
ZZObjectBase* Method_CreateStaticStruct()
{
    ZZObjectBase* staticStruct = ZZObjectBase_Alloc(1, VALUE_UNSET, OBJECT_KIND_BUILTIN_PROTOTYPE);
    staticStruct->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    staticStruct->m_pClassName = "[[Method]]";
    staticStruct->m_pPrototype = JS_InitPrototypes();
    GC_WriteBarrier(staticStruct, staticStruct->m_pPrototype);
    GC_KeepAlive(staticStruct);
    return staticStruct;
}

} // namespace
