// The engine started in-process the way the runner starts it, headless, on a data file built with tools/datafile:
// the one way whole-engine tests start the engine.
//
// Start writes the file into a fresh folder, reads the command line "-headless -debugoutput <log> -game <file>"
// (without "-headless" when the test asks for a window) with the test's own arguments after it, and runs Run_PreInit
// and Run_Startup on the test clock; StepFrames then runs frames with MainLoop_Tick. The test clock moves by one
// microsecond at every reading of the main thread (other threads read it without moving it) and a sleep of the main
// thread moves it by its length while waiting at most 2 ms, so frames cost little wall time and their timing is exact
// (other threads sleep for real). Shutdown runs
// the end of the pass (Run_EndPass) and of the process (the collector thread stopped) and puts the clock, the
// consoles, the run options (with what the collector was handed of them) and whether script errors throw back. Every line the consoles
// deliver meanwhile, the debug console's included, is kept in Log(). The process-wide steps of the runner's entry
// (crash handler, priorities, timer resolution) are left out: they belong to the process, not to a game.
//
// Audio plays on the library's memory device (48000 Hz stereo float, rendered when the test asks with
// RenderAudio) with its decoding stepped by Audio_SubTick, so that a test hears every block it renders. A test of
// the system's output asks for it with SetAudioOutput before Start.
#pragma once

#include "core/Console.h"
#include "core/GC.h"
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "core/Timing.h"
#include "zzal/ZZAL.h"
#include "platform/os/Clock.h"
#include "shell/CommandLine.h"
#include "shell/Entry.h"
#include "shell/MainLoop.h"
#include "shell/RunState.h"
#include "shell/Run_Main.h"
#include "shell/Run_Startup.h"
#include "shell/Runner_Code.h"
#include "support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class EngineHarness {
public:
    // The clock moves this many microseconds at every reading.
    static constexpr int64_t kClockStep = 1;
    static constexpr int64_t kClockStart = 1000000;

    enum class Mode { Headless, Window };

    // The link function plays the compiled game (null: a game without compiled code).
    explicit EngineHarness(GameLinkFunction link = nullptr, Mode mode = Mode::Headless) : m_link(link), m_mode(mode) {}
    // The log is released with the harness, so that a run leaves no memory of its own behind.
    ~EngineHarness()
    {
        if (m_started)
            Shutdown();
        std::lock_guard<std::mutex> lock(s_logLock);
        std::string().swap(s_log);
    }
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    // True when the game started. An empty data file names none (a game linked with its data inside).
    bool Start(const std::vector<uint8_t>& dataFile, const std::string& arguments = "")
    {
        m_savedOptions = g_RunOptions;
        m_errorsThrew = Error_VariableNamesLoaded();
        // Every run starts with a clean exit code, as the runner's entry starts it.
        Run_SetExitCode(0);
        ClearLog();
        // Lines come from any thread (the collector's, the audio library's): the consoles call the hook outside
        // their lock.
        Console_SetHook([](const char* text) {
            std::lock_guard<std::mutex> lock(s_logLock);
            s_log += text;
        });
        s_now.store(kClockStart);
        // Only the main thread's readings move the clock: the collector's and the audio library's threads read it
        // at moments of their own, which would shift the frames by a reading now and then.
        OS_SetClockSource([] { return Thread_IsMainThread() ? s_now.fetch_add(kClockStep) : s_now.load(); });
        // The audio library's fades and start times follow the same clock, without moving it: on the wall clock a
        // loaded machine would move them further per frame.
        ZZAL_SetClockSource([] { return s_now.load() * 1000; });
        OS_SetSleepHook(Sleep);
        Runner_SetGameLink(m_link);
        ZZAL_StartOptions audio;
        audio.output = m_audioOutput;
        audio.memoryFormat = 0x10011; // stereo float
        audio.decodingMode = 0;
        ZZAL_SetStartOptions(&audio);

        std::string commandLine = m_mode == Mode::Headless ? "tovrick -headless" : "tovrick";
        commandLine += " -debugoutput " + File("debug.log");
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
        ZZAL_SetClockSource(nullptr);
        OS_SetSleepHook(nullptr);
        Console_Reset();
        RestoreOptions();
        GC_SetHeadless(g_RunOptions.headless);
        // The game's end unloads its names, after which script errors would show rather than throw.
        Error_SetVariableNamesLoaded(m_errorsThrew);
    }

    std::string Log() const
    {
        std::lock_guard<std::mutex> lock(s_logLock);
        return s_log;
    }

    void SetAudioOutput(ZZAL_OutputKind output) { m_audioOutput = output; }

    // Up to n frames, while the game runs; the frames run.
    static int32_t StepFrames(int32_t n)
    {
        int32_t frames = 0;
        for (; frames < n && g_RunState.running; ++frames)
            MainLoop_Tick();
        return frames;
    }
    // The test clock, in the runner's microseconds.
    static int64_t Now() { return Timing_GetTimeMicros(); }
    // Moves the test clock on, as time spent outside the frames.
    static void Advance(int64_t micros) { s_now.fetch_add(micros); }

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
    // The main thread's sleep moves the test clock; it still gives the other threads a moment (at most 2 ms of real
    // time), so that a test polling for a worker's result sees it come.
    static void Sleep(int64_t micros)
    {
        int64_t length = micros > 0 ? micros : 0;
        if (Thread_IsMainThread()) {
            s_now.fetch_add(length);
            length = length < kRealSleepLimit ? length : kRealSleepLimit;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(length));
    }

    static constexpr int64_t kRealSleepLimit = 2000;

    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return;
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // The flags as they were; the texts stay the ones the run left (the pass frees the game's own), but for the
    // profile dump's, which would have the next run dump into this run's folder.
    void RestoreOptions()
    {
        RunOptions restored = m_savedOptions;
        restored.gameFileName = g_RunOptions.gameFileName;
        restored.inputFileName = g_RunOptions.inputFileName;
        restored.minidumpDir = g_RunOptions.minidumpDir;
        restored.exitGame = g_RunOptions.exitGame;
        restored.dir = g_RunOptions.dir;
        restored.zzdebugPath = g_RunOptions.zzdebugPath;
        MemoryManager::Free(g_RunOptions.profileDumpFile);
        restored.profileDumpFile = nullptr;
        g_RunOptions = restored;
    }

    GameLinkFunction m_link;
    Mode m_mode;
    TempFolder m_folder;
    bool m_started = false;
    ZZAL_OutputKind m_audioOutput = ZZAL_OUTPUT_MEMORY;
    RunOptions m_savedOptions{};
    bool m_errorsThrew = false;
    static void ClearLog()
    {
        std::lock_guard<std::mutex> lock(s_logLock);
        s_log.clear();
    }

    static inline std::mutex s_logLock;
    static inline std::string s_log;
    static inline std::atomic<int64_t> s_now{0};
};
