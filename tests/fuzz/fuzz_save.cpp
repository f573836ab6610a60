// Fuzzes the saved-game reader inside a running game: the engine starts once, headless, on a small game (a kept
// room, a room with a background layer and a layer of tiles and sprites, instances with variables), takes a save
// of itself, and every input is loaded at a frame's start twice - as it is, and as edits of that save (each three
// bytes set one byte of it, a last lone byte cuts it short). No input may crash the loader, hang it or make it
// allocate what the input cannot hold; after every load each room's instances must still be kept alive, and the game
// must be able to save and load itself again.
#include "FuzzEdits.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/ObjectContainer.h"
#include "data/Buffer_Manager.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "objects/CInstance.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Assets.h"
#include "rooms/Room_Builtins.h"
#include "shell/GameSave.h"
#include "support/EngineHarness.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Collections between inputs: what refused and replaced loads let go of is freed on the way.
constexpr int32_t kInputsPerCollection = 256;

EngineHarness* g_engine = nullptr;
Bytes g_seed;
int32_t g_inputs = 0;

Bytes FuzzGame()
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "FuzzSave";
    header.roomOrder = {0, 1, 2};
    header.lastInstanceId = 200000;
    datafile::WriteGEN8(w, header);
    datafile::ObjectRecord thing;
    thing.name = "obj_thing";
    datafile::WriteOBJT(w, header.version, {thing});
    datafile::RoomRecord kept;
    kept.name = "rm_kept";
    kept.persistent = true;
    kept.instances = {{}, {}};
    kept.instances[0].id = 100001;
    kept.instances[1].id = 100002;
    datafile::RoomRecord play;
    play.name = "rm_play";
    play.instances = {{}};
    play.instances[0].id = 100003;
    datafile::RoomLayerRecord background;
    background.id = 1;
    background.type = datafile::ROOM_LAYER_BACKGROUND;
    background.depth = 100;
    datafile::RoomLayerRecord assets;
    assets.id = 2;
    assets.name = "Assets";
    assets.assets.tiles = std::vector<datafile::TileRecordData>(2);
    assets.assets.sprites = std::vector<datafile::SpriteRecordData>(1);
    play.layers = {background, assets};
    datafile::RoomRecord next;
    next.name = "rm_next";
    datafile::WriteROOM(w, {kept, play, next});
    datafile::WriteSTRG(w);
    return w.Finish();
}

Bytes TakeSave()
{
    int32_t id = Buffer_Create(16, BUFFER_GROW, 1);
    Game_SaveBuffer(id);
    IBuffer* buffer = Buffer_Get(id);
    Bytes bytes(buffer->m_data, buffer->m_data + buffer->m_position);
    Buffer_Delete(id);
    return bytes;
}

// Every instance of every running room stays in the keep-alive container: a load that let one go would leave the
// collector a room's instance to free while the room still holds it.
void CheckKeptAlive()
{
    for (int32_t r = 0; r < Room_GetRunningCount(); ++r) {
        CRoom* room = Room_GetRunning(r);
        for (const CInstanceList* list : {room ? &room->m_Active : nullptr, room ? &room->m_Deactive : nullptr}) {
            for (CInstance* i = list ? list->m_pFirst : nullptr; i; i = i->m_pNext) {
                if (!GC_KeepAliveContainer()->Contains(i)) {
                    std::fprintf(stderr, "instance %d of room %d is not kept alive\n", i->m_id, r);
                    std::abort();
                }
            }
        }
    }
}

void Load(const Bytes& bytes)
{
    int32_t id = Buffer_CreateFromMemory(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), false, BUFFER_GROW,
                                         1);
    Game_LoadBuffer(id);
    Game_ProcessPendingLoad();
    Buffer_Delete(id);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_engine = new EngineHarness();
    if (!g_engine->Start(FuzzGame()))
        std::abort();
    // The warnings of refused loads are what every input prints: kept out of the log.
    Console_SetHook([](const char*) {});
    GC_SetHeadless(false);
    // A variable of each kind the binary form keeps on the kept room's instances, then into the playing room.
    for (int32_t id : {100001, 100002}) {
        CInstance* instance = Instance_FindById(id);
        *instance->GetOrAddOwnVarSlot(100100) = 2.5;
        RValue text;
        RValue_InitString(&text, "harbour");
        *instance->GetOrAddOwnVarSlot(100101) = text;
        RValue_Free(&text);
    }
    Room_RequestChange(1);
    EngineHarness::StepFrames(1);
    Instance_FindById(100003)->SetTimelineSpeed(2);
    g_seed = TakeSave();
    // The engine's end before the process's statics (the graphics device among them) go.
    std::atexit([] { delete g_engine; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Load(Bytes(data, data + size));
    CheckKeptAlive();
    Load(Fuzz_Edited(g_seed, data, size));
    CheckKeptAlive();
    // Whatever was loaded or refused, the game saves and loads itself again.
    Load(TakeSave());
    if (++g_inputs % kInputsPerCollection == 0)
        GC_Collect();
    return 0;
}
