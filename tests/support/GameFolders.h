// The folders of a game under test.
#pragma once

#include "support/TempFolder.h"

#include "data/LoadSave.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A game's folders for a test: the bundle (the data file's folder) and a save area under a private
// $XDG_DATA_HOME; both put back as they were at the end.
class GameFolders {
public:
    explicit GameFolders(const char* project)
    {
        const char* saved = std::getenv("XDG_DATA_HOME");
        m_hadDataHome = saved != nullptr;
        m_savedDataHome = saved ? saved : "";
        setenv("XDG_DATA_HOME", m_folder.File("home").c_str(), 1);
        LoadSave_SetGameFile(m_folder.File("game.win").c_str());
        LoadSave_SetProjectName(project);
    }
    ~GameFolders()
    {
        LoadSave_Reset();
        if (m_hadDataHome)
            setenv("XDG_DATA_HOME", m_savedDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    GameFolders(const GameFolders&) = delete;
    GameFolders& operator=(const GameFolders&) = delete;

    std::string BundleFile(const std::string& name) const { return m_folder.File(name); }
    std::string SaveFile(const std::string& name) const { return GetSavePrePend() + name; }

    // Writes a file of the bundle (or of the save area), making its folders.
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // The file's bytes; empty when there is none.
    static std::vector<uint8_t> Read(const std::string& path)
    {
        std::vector<uint8_t> bytes;
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            uint8_t chunk[4096];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
                bytes.insert(bytes.end(), chunk, chunk + n);
            std::fclose(file);
        }
        return bytes;
    }

private:
    TempFolder m_folder;
    std::string m_savedDataHome;
    bool m_hadDataHome = false;
};
