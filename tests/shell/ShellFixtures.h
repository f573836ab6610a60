// Small helpers of the shell tests: fixture files and captured console output (temporary folders: TempFolder.h).
#pragma once

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "shell/CommandLine.h"
#include "shell/RunState.h"
#include "shell/Run_Game.h"
#include "shell/Runner_Form.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The crash handler's reports go into a fresh folder while it lives ("-minidumpdir"), with no game file named.
class CrashReportFolder {
public:
    CrashReportFolder()
    {
        RunOptions_SetGameFileName(nullptr);
        MemoryManager::Free(g_RunOptions.minidumpDir);
        g_RunOptions.minidumpDir = MemoryManager::StrDup(m_folder.Path().c_str());
    }
    ~CrashReportFolder()
    {
        MemoryManager::Free(g_RunOptions.minidumpDir);
        g_RunOptions.minidumpDir = nullptr;
    }
    CrashReportFolder(const CrashReportFolder&) = delete;
    CrashReportFolder& operator=(const CrashReportFolder&) = delete;

    const TempFolder& Folder() const { return m_folder; }

private:
    TempFolder m_folder;
};

inline void SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A header and the strings it names, with one empty room to start in when the header gives no room order: the
// smallest file that starts a game.
inline std::vector<uint8_t> HeaderFile(datafile::Gen8 header)
{
    datafile::Writer w;
    bool room = header.roomOrder.empty();
    if (room)
        header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    if (room) {
        datafile::RoomRecord start;
        start.name = "rm_start";
        datafile::WriteROOM(w, {start});
    }
    datafile::WriteSTRG(w);
    return w.Finish();
}

template <typename Call>
std::string CapturedStdout(Call call)
{
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

// Frees what a load made, as the end of a game does, and stops the collector thread the chunk walk started.
inline void ReleaseGame()
{
    CapturedStdout([] {
        Run_FreeAll();
        RunState_Free();
    });
    GC_StopThread();
}

// Both passes of the loader over the file (patched in place), as start-up runs them, with what they printed; the
// walk only after a header pass that succeeded.
struct LoadedFile {
    bool header;
    bool walk;
    std::string output;
};

inline LoadedFile LoadBothPasses(std::vector<uint8_t>& file)
{
    LoadedFile r{};
    r.output = CapturedStdout([&] {
        r.header = GameData_ReadHeader(file.data(), uint32_t(file.size()));
        r.walk = r.header && GameData_ProcessChunks(file.data(), uint32_t(file.size()));
    });
    return r;
}
