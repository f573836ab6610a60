// Physics in a room, as the physics tests set it up: objects loaded from an object chunk whose Collision events name
// the rows of a small compiled game (each logs "<self id>><other id>" with the contact it sees, and one also
// destroys itself or frees its partner's body), the physics hooks installed and built-ins registered, a current room
// with a world of the test's settings, and instances with fixtures bound from definitions in pixels.
#pragma once

#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Hooks.h"
#include "objects/Instance_Lists.h"
#include "physics/CPhysicsFixture.h"
#include "physics/CPhysicsObject.h"
#include "physics/CPhysicsWorld.h"
#include "physics/Physics_Builtins.h"
#include "physics/Physics_Startup.h"
#include "physics/Physics_Variables.h"
#include "rooms/CRoom.h"
#include "script/Code_Event.h"
#include "script/Event_Numbers.h"
#include "support/BuiltinCall.h"
#include "support/ObjectFixture.h"
#include "support/RoomTest.h"
#include "support/ScriptTableGame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace physicsgame {

enum Row { ROW_LOG, ROW_DESTROY_SELF, ROW_FREE_OTHER_BODY, ROW_COUNT };

struct Seen {
    int32_t self;
    int32_t other;
    int32_t points;
    float normalX, normalY;
    float pointX[4]; // NaN past the contact's points
};
inline std::vector<Seen> g_log;

inline int32_t IdOf(ZZObjectBase* o)
{
    return o && o->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(o)->m_id : -1;
}

inline double Variable(PhysicsVariable v, CInstance* self, int32_t index = 0)
{
    RValue r;
    RValue_InitUndefined(&r);
    PhysicsVariable_Get(v, self, index, &r);
    return r.kind == VALUE_NUMBER ? r.val : NAN;
}

inline void LogContact(ZZObjectBase* self, ZZObjectBase* other)
{
    auto* s = static_cast<CInstance*>(self);
    Seen seen{IdOf(self), IdOf(other), int32_t(Variable(PHY_COLLISION_POINTS, s)),
              float(Variable(PHY_COL_NORMAL_X, s)), float(Variable(PHY_COL_NORMAL_Y, s)), {}};
    for (int32_t i = 0; i < 4; ++i)
        seen.pointX[i] = float(Variable(PHY_COLLISION_X, s, i));
    g_log.push_back(seen);
}

inline void DestroySelf(ZZObjectBase* self, ZZObjectBase* other)
{
    LogContact(self, other);
    static_cast<CInstance*>(self)->m_Instflags |= INSTANCE_DESTROYED;
}

inline void FreeOtherBody(ZZObjectBase* self, ZZObjectBase* other)
{
    LogContact(self, other);
    static_cast<CInstance*>(other)->FreePhysicsBody();
}

template <typename F>
TSLEntryFunction Entry(F function)
{
    return reinterpret_cast<TSLEntryFunction>(function);
}

inline const TSLScriptTableEntry kScripts[ROW_COUNT] = {
    {"tsl_Object_test_Collision_0", Entry(LogContact), nullptr},
    {"tsl_Object_test_Collision_1", Entry(DestroySelf), nullptr},
    {"tsl_Object_test_Collision_2", Entry(FreeOtherBody), nullptr},
};

inline const CompiledGameDescriptor kGame = ScriptTableGame(kScripts);

// A Collision event with the other object, bound to a row.
inline datafile::ObjectEvent CollidesWith(int32_t other, Row row = ROW_LOG)
{
    return datafile::ObjectEvent{EVENT_COLLISION, other, int32_t(row)};
}

} // namespace physicsgame

class PhysicsTest : public BuiltinTest, protected TestRoom {
protected:
    void SetUp() override
    {
        // A whole-engine test before may have ended its game, whose end unloads the names script errors need.
        Error_SetVariableNamesLoaded(true);
        BuiltinTest::SetUp();
        Physics_InstallHooks();
        Physics_Register_Functions();
        Code_SetCompiledGame(&physicsgame::kGame);
        physicsgame::g_log.clear();
    }

    void TearDown() override
    {
        m_room.FreePhysicsWorld();
        ObjectLists_Free();
        Leave();
        Physics_Shutdown();
        Instance_SetPhysicsHooks(InstancePhysicsHooks{});
        Instance_SetPhysicsVariableHooks(PhysicsVariableHooks{});
        Room_SetPhysicsHooks(RoomPhysicsHooks{});
        BuiltinTest::TearDown();
    }

    // The objects (their collision pairs built) and the room made current, with a world unless asked otherwise.
    void Load(const ObjectSlots& slots, float scale = 0.1f, bool world = true)
    {
        ASSERT_TRUE(TestRoom::m_objects.Load(slots));
        ObjectLists_Build();
        Room_SetCurrent(&m_room);
        if (world)
            m_room.m_pPhysicsWorld = new CPhysicsWorld(scale, 60);
    }

    CPhysicsWorld* World() const { return m_room.m_pPhysicsWorld; }

    CInstance* Place(int32_t objectIndex, float x, float y)
    {
        CInstance* instance = m_room.CreateInstanceAtDepth(x, y, 0, objectIndex);
        instance->m_Instflags |= INSTANCE_CREATE_DONE;
        return instance;
    }

    // A definition with a box of half extents in pixels.
    CPhysicsFixture* BoxFixture(float halfWidth, float halfHeight, float density)
    {
        CPhysicsFixture* f = CPhysicsFixture::Create();
        f->SetBoxShape(halfWidth * World()->m_scale, halfHeight * World()->m_scale);
        f->m_def.density = density;
        return f;
    }

    CInstance* PlaceBox(int32_t objectIndex, float x, float y, float halfWidth, float halfHeight, float density)
    {
        CInstance* instance = Place(objectIndex, x, y);
        EXPECT_GE(World()->BindFixture(BoxFixture(halfWidth, halfHeight, density), instance, 0, 0, false), 0);
        return instance;
    }

    void Step(int32_t frames, int32_t fps = 60)
    {
        for (int32_t i = 0; i < frames; ++i)
            World()->Update(fps, false);
    }
};
