// Fuzzes the rollback state reader inside a running game: the engine starts once, headless, on a room of managed
// instances whose variables hold a number, a text, a shared struct, an array and references to each other; it saves a
// state of itself, and every input is loaded twice - as it is, and as edits of that state (each three bytes set one
// byte of it, a last lone byte cuts it short). No input may crash the reader, hang it or make it allocate what the
// input cannot hold; a refused state changes nothing, and the game must be able to save and load itself again. Every
// input starts from the seed's world, so that what one input leaves behind cannot slow the ones after it.
#include "FuzzEdits.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/PropertyMap.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "objects/CInstance.h"
#include "objects/Instance_Iterator.h"
#include "rollback/RollbackContext.h"
#include "rollback/SessionListener.h"
#include "rooms/CRoom.h"
#include "script/Script_Error.h"
#include "support/EngineHarness.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kInputsPerCollection = 256;

EngineHarness* g_engine = nullptr;
Bytes g_seed, g_ids;
int32_t g_inputs = 0;

Bytes FuzzGame()
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.roomOrder = {0};
    header.lastInstanceId = 200000;
    datafile::WriteGEN8(w, header);
    datafile::ObjectRecord thing;
    thing.name = "obj_thing";
    thing.managed = true;
    datafile::WriteOBJT(w, header.version, {thing});
    datafile::RoomRecord play;
    play.name = "rm_play";
    play.instances = {{}, {}, {}};
    for (int32_t i = 0; i < 3; ++i)
        play.instances[size_t(i)].id = 100001 + i;
    datafile::WriteROOM(w, {play});
    datafile::WriteSTRG(w);
    return w.Finish();
}

void TakeState(Bytes* state, Bytes* ids)
{
    SessionListener* listener = Rollback_GetSessionListener();
    uint8_t *s = nullptr, *i = nullptr;
    int32_t size = 0, idsSize = 0;
    listener->SaveGameState(&s, &size, &i, &idsSize);
    state->assign(s, s + size);
    ids->assign(i, i + idsSize);
    listener->FreeBuffer(s);
    listener->FreeBuffer(i);
}

void Load(const Bytes& state, const Bytes& ids)
{
    try {
        Rollback_GetSessionListener()->LoadGameState(state.data(), int32_t(state.size()), ids.data(),
                                                     int32_t(ids.size()));
    } catch (const DEDUDEvoruvuvu&) {
        // A refused state raises its script error; the game goes on as it was.
    }
}

// Every input starts from the seed's world. The reader keeps the variables a state does not name, so the names an
// edited state brings would otherwise pile up on the instances from input to input, and every later save and load
// would grow with them.
void ResetWorld()
{
    InstanceIterator it;
    std::vector<int32_t> names;
    for (it.Init(-3, nullptr, nullptr); ZZObjectBase* o = it.Current(); it.Next()) {
        if (!o->m_pVariables)
            continue;
        names.clear();
        for (auto [id, cell] : *o->m_pVariables)
            names.push_back(id);
        for (int32_t id : names) {
            RValue_Free(o->m_pVariables->Find(id));
            o->m_pVariables->Remove(id);
        }
    }
    Load(g_seed, g_ids);
    // The frame that would follow a load takes its destroyed instances out of the room; no frame runs here.
    Room_GetCurrent()->RemoveDestroyedInstances(false);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_engine = new EngineHarness();
    if (!g_engine->Start(FuzzGame()))
        std::abort();
    Console_SetHook([](const char*) {});
    GC_SetHeadless(false);
    ZZObjectBase* shared = ZZObjectBase_Alloc(8);
    Struct_InitObject(shared);
    shared->AddReal("depth", 3, 0);
    for (int32_t id : {100001, 100002, 100003}) {
        CInstance* instance = Instance_FindById(id);
        instance->AddReal("speed", 2.5, 0);
        instance->AddString("name", "harbour", 0);
        instance->AddObject("shared", shared, 0);
        instance->AddRef("next", (int64_t(REFTYPE_INSTANCE) << 32) | (id == 100003 ? 100001 : id + 1), 0);
        RValue list;
        RValue_InitUnset(&list);
        list.kind = VALUE_ARRAY;
        list.arr = Array_Create();
        RValue item;
        RValue_InitObject(&item, shared);
        list.arr->Append(&item);
        instance->AddValue("list", &list, 0);
        RValue_Free(&list);
    }
    TakeState(&g_seed, &g_ids);
    std::atexit([] { delete g_engine; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Load(Bytes(data, data + size), g_ids);
    Load(Fuzz_Edited(g_seed, data, size), g_ids);
    Bytes state, ids;
    TakeState(&state, &ids);
    Load(state, ids);
    ResetWorld();
    if (++g_inputs % kInputsPerCollection == 0)
        GC_Collect();
    return 0;
}
