// Instances in a room, as the tests of variables, targets and compiled code set them up: obj_player, obj_enemy and
// obj_boss (a child of obj_enemy), a current room, and the active instances a test makes in it. Leave forgets the
// instances, leaves no room current and frees the objects. RoomTest is the fixture of it; TestRoom joins other
// fixtures.
#pragma once

#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Lists.h"
#include "rooms/CRoom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testroom {
enum ObjectIndex { OBJ_PLAYER, OBJ_ENEMY, OBJ_BOSS };
}

class TestRoom {
protected:
    void Enter()
    {
        Object_Insert(new CObject(testroom::OBJ_PLAYER, "obj_player", nullptr));
        CObject* enemy = new CObject(testroom::OBJ_ENEMY, "obj_enemy", nullptr);
        Object_Insert(enemy);
        Object_Insert(new CObject(testroom::OBJ_BOSS, "obj_boss", enemy));
        Room_SetCurrent(&m_room);
    }

    void Leave()
    {
        Room_SetCurrent(&m_room);
        for (CInstance* instance : m_instances)
            Instance_Forget(instance);
        Room_SetCurrent(nullptr);
        Object_FreeAll();
    }

    // A new active instance of the object, in the room.
    CInstance* NewInstance(int32_t id, int32_t objectIndex)
    {
        auto* instance = new CInstance(id, 4);
        instance->m_instanceFlags |= INSTANCE_CREATE_DONE;
        Instance_Add(instance);
        instance->SetObject(objectIndex);
        m_room.AddInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }

    CRoom m_room{"rm_test"};
    std::vector<CInstance*> m_instances;
};

class RoomTest : public testing::Test, protected TestRoom {
protected:
    void SetUp() override { Enter(); }
    void TearDown() override { Leave(); }
};
