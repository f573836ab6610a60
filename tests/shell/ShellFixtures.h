// Small helpers of the shell tests: a temporary folder, fixture files and captured console output.
#pragma once

#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "core/GC.h"
#include "shell/RunState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A fresh folder under /tmp, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        char name[] = "/tmp/tovrick-shell-XXXXXX";
        if (mkdtemp(name))
            m_path = name;
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A header and the strings it names: the smallest file that loads.
inline std::vector<uint8_t> HeaderFile(const datafile::Gen8& header)
{
    datafile::Writer w;
    datafile::WriteGEN8(w, header);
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
