// Rollback games run whole by the harness: a room of managed instances on an "Instances" layer, built-ins called as
// compiled code calls them, and the rollback state put back between tests.
#pragma once

#include "FrameGame.h"

#include "core/RValue.h"
#include "core/Variable_BuiltIn.h"
#include "objects/CInstance.h"
#include "objects/Collision_Trees.h"
#include "objects/ManagedObjectGuard.h"
#include "rollback/RollbackContext.h"
#include "rollback/RollbackSession.h"
#include "script/Code_Function.h"
#include "support/EngineHarness.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rollbackgame {

inline datafile::ObjectRecord Managed(const std::string& name, std::vector<datafile::ObjectEvent> events)
{
    datafile::ObjectRecord record = framegame::Object(name, std::move(events));
    record.managed = true;
    return record;
}

// One room "rm_play" with the instances on its layer "Instances".
inline datafile::RoomRecord Room(std::vector<datafile::RoomInstance> instances)
{
    datafile::RoomRecord room = framegame::Room("rm_play", instances);
    datafile::RoomLayerRecord layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.type = datafile::ROOM_LAYER_INSTANCES;
    for (const datafile::RoomInstance& placed : instances)
        layer.instances.push_back(placed.id);
    room.layers = {layer};
    return room;
}

// A built-in called by name; its script error comes back as the exception's message in *error.
inline RValue Call(const char* name, ZZObjectBase* self, std::vector<RValue> args, std::string* error = nullptr)
{
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    const BuiltinFunction* row = Function_GetRow(id);
    RValue result;
    RValue_InitUndefined(&result);
    std::string message = ScriptErrorOf([&] {
        row->handler(result, self, self, int(args.size()), args.data());
    });
    if (error)
        *error = message;
    for (RValue& arg : args)
        RValue_Free(&arg);
    return result;
}

template <typename... A>
std::vector<RValue> Args(A&&... values)
{
    std::vector<RValue> args;
    args.reserve(sizeof...(values));
    (args.push_back(std::move(values)), ...);
    return args;
}

inline RValue Num(double d)
{
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}

inline RValue Bool(bool b)
{
    RValue v;
    RValue_InitBool(&v, b);
    return v;
}

// The built-in variable's value.
inline RValue Variable(const char* name)
{
    RValue result;
    RValue_InitUnset(&result);
    EXPECT_TRUE(Variable_BuiltIn_Get(nullptr, Variable_BuiltIn_Find(name), INT32_MIN, &result)) << name;
    return result;
}

class RollbackGame : public testing::Test {
protected:
    void SetUp() override { framegame::Reset(); }
    void TearDown() override
    {
        m_engine.Shutdown();
        Rollback_Reset();
        g_ManagedObjectGuard = ManagedObjectGuard{};
        Collision_IncludeManagedInstances();
        g_Rollback.playerObject = -1;
        g_Rollback.playerLayerName.clear();
    }

    EngineHarness m_engine{framegame::Link};
};

} // namespace rollbackgame
