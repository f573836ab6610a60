// A compiled game whose events log what they see, for the tests of dispatch, creation and destruction: its script
// table's rows are event functions (self, other) that append "<tag>@<instance id>" to the log; a few rows also act
// (call event_inherited, perform themselves again, destroy themselves, probe their instance). EventGameTest links it,
// registers the instance, event, object and alarm built-ins beside the support built-ins, loads the test's objects
// from an object chunk whose events name these rows, and makes a current room.
#pragma once

#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Event_Dispatch.h"
#include "objects/Function_Game.h"
#include "objects/Instance_Create.h"
#include "objects/Instance_Hooks.h"
#include "objects/Instance_Lists.h"
#include "objects/Object_Builtins.h"
#include "rooms/CRoom.h"
#include "script/Code_Event.h"
#include "support/BuiltinCall.h"
#include "support/ObjectFixture.h"
#include "support/RoomTest.h"
#include "support/ScriptTableGame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace eventgame {

enum Row {
    ROW_CREATE,
    ROW_PRECREATE,
    ROW_DESTROY,
    ROW_CLEANUP,
    ROW_STEP,
    ROW_ALARM,
    ROW_OTHER,
    ROW_STEP_THEN_INHERITED,
    ROW_PERFORM_SELF,
    ROW_DESTROY_SELF_AGAIN,
    ROW_PROBE,
    ROW_SPAWN,
    ROW_COUNT
};

inline const char* const kTags[ROW_COUNT] = {"create", "precreate", "destroy", "cleanup", "step", "alarm", "other",
                                             "inherits", "perform", "destroy-again", "probe", "spawn"};

inline std::vector<std::string> g_log;
// The event being run, as scripts see it, at the last logged call.
inline CurrentEvent g_seenEvent{};
// What ROW_SPAWN makes, and what ROW_PERFORM_SELF counts.
inline int32_t g_spawnObject = 0;
inline int32_t g_performDepth = 0;
inline int32_t g_performFinished = 0;
inline int32_t g_eventPerformRow = -1;
inline int32_t g_probeVariable = -1;

inline int32_t IdOf(ZZObjectBase* self)
{
    return self && self->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(self)->m_id : -1;
}

inline void Log(Row row, ZZObjectBase* self)
{
    g_log.push_back(std::string(kTags[row]) + "@" + std::to_string(IdOf(self)));
    g_seenEvent = g_CurrentEvent;
}

template <Row R>
void Logged(ZZObjectBase* self, ZZObjectBase*)
{
    Log(R, self);
}

inline void StepThenInherited(ZZObjectBase* self, ZZObjectBase* other)
{
    Log(ROW_STEP_THEN_INHERITED, self);
    Compiled_EventInherited(self, other);
}

// event_perform(3, 0) on itself, as compiled code calls the built-in.
inline void PerformSelf(ZZObjectBase* self, ZZObjectBase* other)
{
    ++g_performDepth;
    RValue type = Number(3);
    RValue subtype = Number(0);
    RValue* args[] = {&type, &subtype};
    RValue result = Undefined();
    Function_CallByIndex(self, other, &result, 2, g_eventPerformRow, args);
    ++g_performFinished;
}

inline void DestroySelfAgain(ZZObjectBase* self, ZZObjectBase* other)
{
    Log(ROW_DESTROY_SELF_AGAIN, self);
    Compiled_InstanceDestroy(self, other, 0, nullptr);
}

// Logs whether the instance has the probed variable and whether its Create was reached.
inline void Probe(ZZObjectBase* self, ZZObjectBase*)
{
    auto* instance = static_cast<CInstance*>(self);
    bool has = g_probeVariable >= 0 && instance->FindOwnVarSlot(g_probeVariable);
    bool created = instance->m_Instflags & INSTANCE_CREATE_DONE;
    g_log.push_back(std::string("probe e") + std::to_string(g_CurrentEvent.type) + (has ? " var" : " no-var") +
                    (created ? " created" : " not-created"));
}

inline void Spawn(ZZObjectBase* self, ZZObjectBase*)
{
    Log(ROW_SPAWN, self);
    Instance_CreateDepth(g_spawnObject, 0, 0, 0, nullptr, nullptr);
}

template <typename F>
TSLEntryFunction Entry(F function)
{
    return reinterpret_cast<TSLEntryFunction>(function);
}

inline const TSLScriptTableEntry kScriptTable[ROW_COUNT] = {
    {"tsl_Object_test_Create_0", Entry(Logged<ROW_CREATE>), nullptr},
    {"tsl_Object_test_PreCreate_0", Entry(Logged<ROW_PRECREATE>), nullptr},
    {"tsl_Object_test_Destroy_0", Entry(Logged<ROW_DESTROY>), nullptr},
    {"tsl_Object_test_CleanUp_0", Entry(Logged<ROW_CLEANUP>), nullptr},
    {"tsl_Object_test_Step_0", Entry(Logged<ROW_STEP>), nullptr},
    {"tsl_Object_test_Alarm_0", Entry(Logged<ROW_ALARM>), nullptr},
    {"tsl_Object_test_Other_0", Entry(Logged<ROW_OTHER>), nullptr},
    {"tsl_Object_test_Step_1", Entry(StepThenInherited), nullptr},
    {"tsl_Object_test_Step_2", Entry(PerformSelf), nullptr},
    {"tsl_Object_test_Destroy_1", Entry(DestroySelfAgain), nullptr},
    {"tsl_Object_test_Create_1", Entry(Probe), nullptr},
    {"tsl_Object_test_Create_2", Entry(Spawn), nullptr},
};

inline const CompiledGameDescriptor kGame = ScriptTableGame(kScriptTable);

// An event record of a type and subtype bound to a row.
inline datafile::ObjectEvent On(int32_t type, int32_t subtype, Row row)
{
    return datafile::ObjectEvent{type, subtype, int32_t(row)};
}

} // namespace eventgame

class EventGameTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Event_RegisterBuiltins();
        Function_Game_Register();
        size_t objectRows = 0;
        const BuiltinFunction* rows = Object_ResourceRows(&objectRows);
        for (size_t i = 0; i < objectRows; ++i)
            Function_Add(rows[i].name, rows[i].handler, rows[i].argc, 0);
        Alarm_RegisterBuiltins();
        Function_Find("event_perform", &eventgame::g_eventPerformRow);
        Code_SetCompiledGame(&eventgame::kGame);
        eventgame::g_log.clear();
        eventgame::g_performDepth = 0;
        eventgame::g_performFinished = 0;
        m_savedCounters = g_InstanceCounters;
    }

    void TearDown() override
    {
        Instance_ApplyObjectChanges();
        DeleteRoomInstances(m_room);
        ActivationChangeSet_Clear();
        LayerChangeList_Clear();
        Room_SetCurrent(nullptr);
        ObjectLists_Free();
        m_objects.Free();
        Instance_SetRunHooks(InstanceRunHooks{});
        g_InstanceCounters = m_savedCounters;
        BuiltinTest::TearDown();
    }

    // The objects, the event lists built over them, and the room made current.
    void Load(const ObjectSlots& slots)
    {
        ASSERT_TRUE(m_objects.Load(slots));
        ObjectLists_Build();
        Room_SetCurrent(&m_room);
    }

    // An instance made by the room, Create reached, no event run.
    CInstance* Place(int32_t objectIndex, float x = 0, float y = 0)
    {
        CInstance* instance = m_room.CreateInstanceAtDepth(x, y, 0, objectIndex);
        instance->m_Instflags |= INSTANCE_CREATE_DONE;
        return instance;
    }

    const std::vector<std::string>& Log() const { return eventgame::g_log; }

    ObjectFixture m_objects;
    CRoom m_room{"rm_events"};
    InstanceCounters m_savedCounters{};
};
