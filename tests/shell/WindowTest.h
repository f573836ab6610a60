// The main window made as "Create Window" makes it, for a header of the test's flags and size: headless unless the
// test asks for a display (the ShellWindow suites, run under a virtual X server). Every built-in of the runner is
// registered, and the window, its block, the input state, the header and the options are put back at the end.
#pragma once

#include "ShellFixtures.h"

#include "core/GameHeader.h"
#include "core/Runtime_Error.h"
#include "data/DS_Ids.h"
#include "input/IO_Main.h"
#include "input/IO_Startup.h"
#include "platform/window/OSDisplay.h"
#include "platform/window/OSWindow.h"
#include "render/GR_D3D.h"
#include "render/SharedRunnerBlock.h"
#include "shell/CommandLine.h"
#include "shell/InputQuery.h"
#include "shell/OS_Main.h"
#include "shell/Runner_Builtins.h"
#include "shell/Window_Geometry.h"
#include "shell/Window_Main.h"
#include "support/BuiltinCaller.h"
#include "support/ChunkFixture.h"
#include "support/GCTestGame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_options = g_RunOptions;
        m_namesLoaded = Error_VariableNamesLoaded();
        Error_SetVariableNamesLoaded(true);
        ResetState();
        Runner_RegisterBuiltins();
        GR_ShellHooks hooks;
        hooks.placeWindow = Window_PlaceForReset;
        hooks.showWindow = Window_Show;
        hooks.keepOnMonitor = Window_KeepOnMonitor;
        GR_SetShellHooks(hooks);
    }

    void TearDown() override
    {
        Window_Destroy();
        GR_SetShellHooks({});
        Function_Free();
        DS_FreeAll();
        ResetState();
        GameHeader_Free();
        g_RunOptions = m_options;
        Error_SetVariableNamesLoaded(m_namesLoaded);
    }

    // The window of a header with these flags and window size.
    bool Open(uint32_t flags, int32_t width = 800, int32_t height = 480, bool onDisplay = false)
    {
        datafile::Gen8 header;
        header.flags = flags;
        header.windowWidth = width;
        header.windowHeight = height;
        header.displayName = "Window Test";
        datafile::Writer w;
        datafile::WriteGEN8(w, header);
        datafile::WriteSTRG(w);
        m_file = w.Finish();
        EXPECT_TRUE(GameHeader_Read(ChunkOf(m_file, "GEN8"), false));
        g_RunOptions.headless = !onDisplay;
        return Window_Create(width, height);
    }

    static int64_t Send(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0)
    {
        return Window_WndProc({message, wParam, lParam, true});
    }

    static void SetMonitors(std::initializer_list<OSRect> monitors)
    {
        OSDisplay_SetHeadlessMonitors(monitors.begin(), int32_t(monitors.size()));
    }
    // The headless monitors and clipboard answer until a display's video starts in this process (run by hand with a
    // display, a ShellWindow test starts it for the rest of the run): the display's own answer them then.
    static bool HeadlessDisplay() { return !OSWindow_HasDisplay(); }

    // A text argument.
    RValue& Text(const char* text)
    {
        m_texts.emplace_back();
        RValue_SetString(&m_texts.back().v, text);
        return m_texts.back().v;
    }

    std::string ResultText()
    {
        const RValue& r = m_call.LastResult();
        return r.Kind() == VALUE_STRING && r.str && r.str->text ? r.str->text : "<not a text>";
    }

    // The game first: the results the caller keeps are released before its last collection.
    GCTestGame m_game;
    BuiltinCaller m_call;

private:
    static void ResetState()
    {
        SharedRunnerBlock_Reset();
        Display_InitDefaults();
        GUI_ResetSettings();
        OSDisplay_SetHeadlessMonitors(nullptr, 0);
        std::memset(&g_IOEvents, 0, sizeof g_IOEvents);
        std::memset(&g_IODevices, 0, sizeof g_IODevices);
        std::memset(g_PointerSlots, 0, sizeof g_PointerSlots);
        IO_Init();
        Dialog_SetBackend(nullptr);
        Window_SetOptions({true, true});
        Window_ForgetQuit();
        g_Display.keepAspect = false;
        // Two pause steps end any pause and request a test left.
        OS_PauseStep();
        OS_PauseStep();
    }

    RunOptions m_options{};
    bool m_namesLoaded = true;
    std::vector<uint8_t> m_file;
    std::deque<RValueLocal> m_texts;
};
