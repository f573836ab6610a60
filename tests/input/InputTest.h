// The input state emptied around a test, the way IO_Init leaves it at a game's start, with no hooks installed and
// the first snapshot behind it (so that events between frames are kept). Frame() runs one IO_Update.
#pragma once

#include "input/IO_Frame.h"
#include "input/IO_Hooks.h"
#include "input/IO_Main.h"
#include "input/IO_Startup.h"
#include "input/IO_ViewMapping.h"
#include "input/InputRecorder.h"

#include <gtest/gtest.h>

#include <cstring>

class InputTest : public testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        IO_Update();
    }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        IO_SetHooks(IO_Hooks{});
        InputRecorder_Reset();
        std::memset(&g_IOEvents, 0, sizeof g_IOEvents);
        std::memset(&g_IODevices, 0, sizeof g_IODevices);
        std::memset(&g_IOFrame, 0, sizeof g_IOFrame);
        std::memset(&g_IOMouseLock, 0, sizeof g_IOMouseLock);
        std::memset(g_PointerSlots, 0, sizeof g_PointerSlots);
        for (int32_t i = 0; i < kIO_ViewMappingCount; ++i)
            Input_ClearViewMapping(i);
        Input_SetPortScale(1, 1);
        IO_Shutdown();
        IO_Init();
        IO_Snapshot_Rearm();
    }

    static void Frame() { IO_Update(); }
};
