// A whole game started headless in this process for a benchmark: its data file written to a fresh private temporary
// file (removed at the end), the runner's start-up run on it with an optional compiled-game link, the frame pacing
// off; each Frame() is one frame body (StepAndDraw: the step and the draw) and its presentation.
#pragma once

#include "render/FramePacing.h"
#include "render/GR_D3D.h"
#include "shell/CommandLine.h"
#include "shell/Entry.h"
#include "shell/Run_Main.h"
#include "shell/Run_Startup.h"
#include "shell/Run_Step.h"
#include "shell/Runner_Code.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

class BenchGame {
public:
    BenchGame(const char* name, const std::vector<uint8_t>& bytes, GameLinkFunction link = nullptr)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            return;
        m_path = pattern;
        const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        close(fd);
        if (!written)
            return;
        Runner_SetGameLink(link);
        CommandLine_Parse(("tovrick -headless -game " + m_path).c_str());
        Entry_MakeGameFileAbsolute();
        m_ready = Run_PreInit() && Run_Startup(g_RunOptions.gameFileName);
        g_FramePacing.timingMethod = 0;
        g_Sync = false;
    }

    ~BenchGame()
    {
        if (m_path.empty())
            return;
        Run_EndPass();
        FramePacing_Reset();
        Runner_SetGameLink(nullptr);
        std::remove(m_path.c_str());
    }

    BenchGame(const BenchGame&) = delete;
    BenchGame& operator=(const BenchGame&) = delete;

    bool Ready() const { return m_ready; }

    // The frame body, its frame left open for the caller to end.
    void StepAndDraw()
    {
        Start_Frame();
        Run_StepAndDraw();
    }

    void Frame()
    {
        StepAndDraw();
        End_Frame(true);
    }

private:
    std::string m_path;
    bool m_ready = false;
};
