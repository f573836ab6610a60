// The compiled game running headless on the packed data file, for the game's tests: the engine started once per
// suite with the game's link, moved to a room, and small helpers that call the game's code the way it calls itself.
#pragma once

#include "Game_Link.h"
#include "Game_Names.h"
#include "Tsl.h"
#include "core/GC.h"
#include "core/ZZObjectBase.h"
#include "objects/CInstance.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Create.h"
#include "objects/Instance_Lists.h"
#include "rooms/CRoom.h"
#include "script/Code_StackTrace.h"
#include "shell/RunState.h"
#include "platform/window/WindowMessages.h"
#include "shell/Window_Main.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

inline const std::vector<uint8_t>& PackedGame()
{
    static const std::vector<uint8_t> file = [] {
        std::ifstream in(TOVRICK_GAME_DATA_FILE, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return file;
}

// Room indices of the packed game.
constexpr int32_t kRoomHall = 2;

class GameWorld : public ::testing::Test {
protected:
    static void StartIn(int32_t room)
    {
        s_engine = std::make_unique<EngineHarness>(LinkCompiledGame);
        ASSERT_TRUE(s_engine->Start(PackedGame())) << s_engine->Log();
        GoTo(room);
    }
    static void TearDownTestSuite() { s_engine.reset(); }

    // A room change carried out at the end of the next frame, and one frame in the new room.
    static void GoTo(int32_t room)
    {
        g_RunState.nextRoom = room;
        EngineHarness::StepFrames(2);
    }

    static TslValue N(double number) { return Tsl_Number(number); }
    // A built-in called by its name record, with no instance as self.
    template <typename... Args>
    static TslValue Call(const TSLNameRecord& function, const Args&... args)
    {
        return Tsl_Call(nullptr, nullptr, function, args...);
    }
    static ZZObjectBase* Create(double x, double y, int32_t object)
    {
        TslValue id = Call(fns::instance_create_depth, N(x), N(y), N(0), Tsl_Asset(TSL_OBJECT, object));
        return InstanceOf(id.v);
    }
    static ZZObjectBase* InstanceOf(const RValue& id) { return Instance_FindById(RValue_ToInt32(&id)); }
    // The first instance of an object (or of its descendants).
    static ZZObjectBase* First(int32_t object) { return Instance_FindByIdOrObject(object); }
    static double Get(ZZObjectBase* self, const TSLNameRecord& name) { return Tsl_GetSelf(self, name).Real(); }
    static void Set(ZZObjectBase* self, const TSLNameRecord& name, double value)
    {
        Tsl_SetSelf(self, name, N(value).v);
    }
    static double Var(ZZObjectBase* self, const TSLNameRecord& name) { return RValue_ToReal(&Tsl_Var(self, name)); }
    static void Destroy(ZZObjectBase* instance) { Compiled_InstanceDestroy(instance, instance, 0, nullptr); }

    // The instance placement built-ins (place_meeting, instance_place) answer: two bullets at one place meet.
    static bool PlacementAnswers()
    {
        ZZObjectBase* a = Create(200, 200, 6);
        ZZObjectBase* b = Create(200, 200, 6);
        bool meets = Tsl_Call(a, a, fns::place_meeting, N(200), N(200), Tsl_Object(b)).Truth();
        Destroy(a);
        Destroy(b);
        return meets;
    }

    // A key goes down and up as the window delivers it; the frame after the key-down sees it pressed and held.
    static void Down(int32_t key) { Window_WndProc({WM_KEYDOWN, uint64_t(key), 1, true}); }
    static void Up(int32_t key) { Window_WndProc({WM_KEYUP, uint64_t(key), int64_t(0xC0000001), true}); }
    static void Press(int32_t key)
    {
        Down(key);
        EngineHarness::StepFrames(1);
        Up(key);
    }
    static void Place(ZZObjectBase* instance, double x, double y)
    {
        Set(instance, vars::x, x);
        Set(instance, vars::y, y);
    }
    static int32_t Count(int32_t object) { return Compiled_InstanceNumber(nullptr, nullptr, object); }
    // Every instance of an object (and of its descendants) destroyed with its events.
    static void DestroyAll(int32_t object)
    {
        TslValue target = Tsl_Asset(TSL_OBJECT, object);
        RValue* args[] = {&target.v};
        Compiled_InstanceDestroy(nullptr, nullptr, 1, args);
    }

    static inline std::unique_ptr<EngineHarness> s_engine;
};
