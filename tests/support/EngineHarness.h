// The engine started in-process the way the runner starts it, headless, on a data file built with tools/datafile:
// the one way whole-engine tests start the engine.
//
// Start writes the file into a fresh folder, reads the command line "-headless -debugoutput <log> -game <file>"
// with the test's own arguments after it, and runs Run_PreInit and Run_Startup on the test clock; Shutdown runs
// the end of the pass (Run_EndPass) and of the process (the collector thread stopped) and puts the clock, the
// consoles and the run options (with what the collector was handed of them) back. Every line the consoles
// deliver meanwhile, the debug console's included, is kept in Log(). The process-wide steps of the runner's entry
// (crash handler, priorities, timer resolution) are left out: they belong to the process, not to a game.
//
// Audio plays on the library's memory device (48000 Hz stereo float, rendered when the test asks with
// RenderAudio) with its decoding stepped by Audio_SubTick, so that a test hears every block it renders. A test of
// the system's output asks for it with SetAudioOutput before Start.
#pragma once

#include "core/Console.h"
#include "core/GC.h"
#include "zzal/ZZAL.h"
#include "platform/os/Clock.h"
#include "shell/CommandLine.h"
#include "shell/Entry.h"
#include "shell/Run_Main.h"
#include "shell/Run_Startup.h"
#include "shell/Runner_Code.h"
#include "support/TempFolder.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

class EngineHarness {
public:
    // The clock moves this many microseconds at every reading.
    static constexpr int64_t kClockStep = 100;

    // The link function plays the compiled game (null: a game without compiled code).
    explicit EngineHarness(GameLinkFunction link = nullptr) : m_link(link) {}
    // The log is released with the harness, so that a run leaves no memory of its own behind.
    ~EngineHarness()
    {
        if (m_started)
            Shutdown();
        std::string().swap(s_log);
    }
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    // True when the game started. An empty data file names none (a game linked with its data inside).
    bool Start(const std::vector<uint8_t>& dataFile, const std::string& arguments = "")
    {
        m_savedOptions = g_RunOptions;
        s_log.clear();
        Console_SetHook([](const char* text) { s_log += text; });
        s_now.store(1000000);
        OS_SetClockSource([] { return s_now.fetch_add(kClockStep); });
        Runner_SetGameLink(m_link);
        ZZAL_StartOptions audio;
        audio.output = m_audioOutput;
        audio.memoryFormat = 0x10011; // stereo float
        audio.decodingMode = 0;
        ZZAL_SetStartOptions(&audio);

        std::string commandLine = "tovrick -headless -debugoutput " + File("debug.log");
        if (!dataFile.empty()) {
            WriteFile(File("game.win"), dataFile);
            commandLine += " -game " + File("game.win");
        }
        CommandLine_Parse((commandLine + " " + arguments).c_str());
        Entry_MakeGameFileAbsolute();
        m_started = true;
        return Run_PreInit() && Run_Startup(g_RunOptions.gameFileName);
    }

    void Shutdown()
    {
        Run_EndPass();
        GC_StopThread();
        m_started = false;
        Runner_SetGameLink(nullptr);
        ZZAL_SetStartOptions(nullptr);
        OS_SetClockSource(nullptr);
        Console_Reset();
        RestoreOptions();
        GC_SetHeadless(g_RunOptions.headless);
    }

    const std::string& Log() const { return s_log; }

    void SetAudioOutput(ZZAL_OutputKind output) { m_audioOutput = output; }

    // Renders frames on the memory device and gives everything rendered so far (interleaved stereo floats).
    static std::vector<float> RenderAudio(int32_t frames)
    {
        std::vector<float> out;
        if (frames > 0 && ZZAL_MemoryDeviceRender(frames) != ZZAL_OK)
            return out;
        const void* samples = nullptr;
        size_t bytes = 0;
        if (ZZAL_MemoryDeviceSamples(&samples, &bytes) != ZZAL_OK || !samples)
            return out;
        out.resize(bytes / sizeof(float));
        std::memcpy(out.data(), samples, bytes);
        return out;
    }
    std::string File(const std::string& name) const { return m_folder.File(name); }

private:
    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return;
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // The flags as they were; the texts stay the ones the run left (the pass frees the game's own).
    void RestoreOptions()
    {
        RunOptions restored = m_savedOptions;
        restored.gameFileName = g_RunOptions.gameFileName;
        restored.inputFileName = g_RunOptions.inputFileName;
        restored.minidumpDir = g_RunOptions.minidumpDir;
        restored.exitGame = g_RunOptions.exitGame;
        restored.dir = g_RunOptions.dir;
        restored.zzdebugPath = g_RunOptions.zzdebugPath;
        restored.profileDumpFile = g_RunOptions.profileDumpFile;
        g_RunOptions = restored;
    }

    GameLinkFunction m_link;
    TempFolder m_folder;
    bool m_started = false;
    ZZAL_OutputKind m_audioOutput = ZZAL_OUTPUT_MEMORY;
    RunOptions m_savedOptions{};
    static inline std::string s_log;
    static inline std::atomic<int64_t> s_now{0};
};
