// A game in a window on a display (CTest runs the ShellWindow suites under a virtual X server; without a display they
// skip): the main loop steps frames until the game calls game_end.
#include "FrameGame.h"

#include "shell/Run_Main.h"
#include "shell/Run_Room.h"
#include "shell/Window_Main.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ShellWindowFrames, TheMainLoopStepsFramesUntilTheGameCallsGameEnd)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    framegame::Reset();
    int32_t frames = 0;
    framegame::Game game;
    game.objects = {framegame::Object("obj_counter", {{3, 0, framegame::Row("step", [&frames](ZZObjectBase*) {
                                                           if (++frames < 5)
                                                               return;
                                                           RValue code;
                                                           RValue_InitReal(&code, 7);
                                                           RValue* args[] = {&code};
                                                           Compiled_GameEnd(1, args);
                                                       })}})};
    game.rooms = {framegame::Room("rm_window", {framegame::Placed(0, 100001)})};
    EngineHarness engine(framegame::Link, EngineHarness::Mode::Window);
    ASSERT_TRUE(engine.Start(framegame::Build(game))) << engine.Log();
    ASSERT_TRUE(Window_OnDisplay());
    Run_MainLoop();
    EXPECT_EQ(frames, 5);
    EXPECT_FALSE(g_RunState.running);
    EXPECT_NE(engine.Log().find("###game_end###7\n"), std::string::npos);
    engine.Shutdown();
    Run_SetExitCode(0);
}

} // namespace
