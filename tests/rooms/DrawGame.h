// A compiled game whose draw events and layer scripts log what they see, for the tests of the layer drawing: its
// script table's rows are event functions that append "<tag>@<instance id>" (with the draw depth for the Draw
// event) and script functions that append the event the layer script runs in. DrawGameTest links it beside the
// support built-ins, loads the test's objects, builds the event lists, starts the layer system and makes a current
// room; the sprite hooks log what the layers ask of the graphic assets.
#pragma once

#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Event_Dispatch.h"
#include "render/GPU_Builtins.h"
#include "rooms/CCameraManager.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Draw.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Pools.h"
#include "script/Code_Event.h"
#include "script/Code_Main.h"
#include "script/Script_Main.h"
#include "support/BuiltinCall.h"
#include "support/ObjectFixture.h"
#include "support/RoomTest.h"
#include "support/ScriptTableGame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drawgame {

enum Row { ROW_DRAW, ROW_BEGIN, ROW_END, ROW_PREDRAW, ROW_SCRIPT, ROW_COUNT };

inline std::vector<std::string> g_log;

inline int32_t IdOf(ZZObjectBase* self)
{
    return self && self->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(self)->m_id : -1;
}

template <Row R>
void Logged(ZZObjectBase* self, ZZObjectBase*)
{
    static const char* const kTags[] = {"draw", "begin", "end", "predraw"};
    std::string entry = std::string(kTags[R]) + "@" + std::to_string(IdOf(self));
    if (R == ROW_DRAW)
        entry += " z" + std::to_string(int(GR_GetDrawDepth()));
    g_log.push_back(entry);
}

// A layer script: the event it runs in.
inline RValue* Script(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    g_log.push_back("script e" + std::to_string(g_CurrentEvent.type) + "/" + std::to_string(g_CurrentEvent.subtype) +
                    " layer " + std::to_string(g_CurrentEvent.objectIndex) + " self " + std::to_string(IdOf(self)));
    return result;
}

template <typename F>
TSLEntryFunction Entry(F function)
{
    return reinterpret_cast<TSLEntryFunction>(function);
}

inline const TSLScriptTableEntry kScriptTable[ROW_COUNT] = {
    {"tsl_Object_draw_Draw_0", Entry(Logged<ROW_DRAW>), nullptr},
    {"tsl_Object_draw_Draw_72", Entry(Logged<ROW_BEGIN>), nullptr},
    {"tsl_Object_draw_Draw_73", Entry(Logged<ROW_END>), nullptr},
    {"tsl_Object_draw_Draw_76", Entry(Logged<ROW_PREDRAW>), nullptr},
    {"tsl_Script_layer_script", Entry(Script), nullptr},
};

inline const CompiledGameDescriptor kGame = ScriptTableGame(kScriptTable);

// Script index 0 of the game is the layer script.
inline const char* const kScriptNames[] = {"tsl_Script_layer_script"};
inline const int32_t kScriptCodes[] = {ROW_SCRIPT};

inline datafile::ObjectEvent Draw(int32_t subtype, Row row)
{
    return datafile::ObjectEvent{8, subtype, int32_t(row)};
}

inline bool SpriteExists(int32_t sprite)
{
    return sprite >= 0;
}

inline void DrawInstanceSprite(CInstance* instance)
{
    g_log.push_back("sprite@" + std::to_string(instance->m_id));
}

inline void DrawSpritePart(int32_t sprite, float, float, float, float, float x, float y, float, float, uint32_t, float)
{
    g_log.push_back("part " + std::to_string(sprite) + " at " + std::to_string(int(x)) + "," + std::to_string(int(y)));
}

} // namespace drawgame

class DrawGameTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Code_SetCompiledGame(&drawgame::kGame);
        Script_Free();
        Script_Load(1, drawgame::kScriptNames, drawgame::kScriptCodes);
        Script_PrepareAll();
        drawgame::g_log.clear();
        Layer_InitSystem();
        Layer_SetSpriteHooks({drawgame::SpriteExists, drawgame::DrawInstanceSprite, drawgame::DrawSpritePart});
    }

    void TearDown() override
    {
        DeleteRoomInstances(m_room);
        m_room.FreeLayers();
        PendingLayerList_FreeAll();
        Layer_ForgetScriptInstance();
        Layer_SetSpriteHooks({});
        Layer_SetForcedDrawDepth(false, 0);
        g_CameraManager.FreeAll();
        Room_SetCurrent(nullptr);
        ObjectLists_Free();
        m_objects.Free();
        BuiltinTest::TearDown();
    }

    // The objects, the event lists over them, and the room made current.
    void Load(const ObjectSlots& slots)
    {
        ASSERT_TRUE(m_objects.Load(slots));
        ObjectLists_Build();
        Room_SetCurrent(&m_room);
    }

    // A visible instance with Create reached, on the layer.
    CInstance* On(CLayer* layer, int32_t id, int32_t objectIndex)
    {
        auto* instance = new CInstance(0, 0, id, objectIndex, true);
        instance->m_Instflags |= INSTANCE_CREATE_DONE | INSTANCE_VISIBLE;
        instance->m_Instflags &= ~uint32_t(INSTANCE_SEQUENCE_OWNED);
        instance->m_layerId = layer->id;
        m_room.AddInstance(instance);
        return instance;
    }

    const std::vector<std::string>& Log() const { return drawgame::g_log; }

    ObjectFixture m_objects;
    CRoom m_room{"rm_draw"};
};
