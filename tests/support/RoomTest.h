// Instances in a room, as the tests of variables, targets and compiled code set them up: obj_player, obj_enemy and
// obj_boss (a child of obj_enemy) loaded from an object chunk, a current room, and the active instances a test makes
// in it. Leave takes every instance out of the room, leaves no room current and frees the objects. RoomTest is the
// fixture of it; TestRoom joins other fixtures. DeleteRoomInstances empties any room of its instances.
#pragma once

#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Lists.h"
#include "rooms/CRoom.h"
#include "support/ObjectFixture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace testroom {
enum ObjectIndex { OBJ_PLAYER, OBJ_ENEMY, OBJ_BOSS };
}

// Every instance of the room deleted, the active and the deactivated.
inline void DeleteRoomInstances(CRoom& room)
{
    while (CInstance* instance = room.m_Active.m_pFirst)
        room.DeleteInstance(instance, true);
    while (CInstance* instance = room.m_Deactive.m_pFirst)
        room.DeleteInstance(instance, true);
}

class TestRoom {
protected:
    // The three objects, with further slots after them when a test needs more.
    void Enter(ObjectSlots more = {})
    {
        ObjectSlots slots{ObjectNamed("obj_player"), ObjectNamed("obj_enemy"),
                          ObjectNamed("obj_boss", testroom::OBJ_ENEMY)};
        slots.insert(slots.end(), more.begin(), more.end());
        ASSERT_TRUE(m_objects.Load(slots));
        Room_SetCurrent(&m_room);
    }

    void Leave()
    {
        Instance_ApplyObjectChanges();
        DeleteRoomInstances(m_room);
        ActivationChangeSet_Clear();
        LayerChangeList_Clear();
        Room_SetCurrent(nullptr);
        m_objects.Free();
    }

    // A new active instance (Create done) of the object, in the room.
    CInstance* NewInstance(int32_t id, int32_t objectIndex)
    {
        auto* instance = new CInstance(0, 0, id, objectIndex, true);
        instance->m_Instflags |= INSTANCE_CREATE_DONE;
        m_room.AddInstance(instance);
        return instance;
    }

    ObjectFixture m_objects;
    CRoom m_room{"rm_test"};
};

class RoomTest : public testing::Test, protected TestRoom {
protected:
    void SetUp() override { Enter(); }
    void TearDown() override { Leave(); }
};
