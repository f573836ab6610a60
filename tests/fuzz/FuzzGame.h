// The fuzz targets that drive readers in a running game (fuzz_readers, fuzz_audio, fuzz_http): the game started
// headless once for the run, with its save area in a folder of the run's own; built-ins called as compiled code
// calls them (a held result, lent arguments, a script error caught); files of the save area written plainly (the
// readers are under test, not the writer). The readers' refusals are what most inputs print: they are kept out of
// the log unless FUZZ_LOG is set (to follow a crashing input).
#pragma once

#include "core/Console.h"
#include "core/GC.h"
#include "core/RValue.h"
#include "data/LoadSave.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"
#include "support/EngineHarness.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// The data file of the run's game: one empty room, with the chunks given written after the header.
inline std::vector<uint8_t> Fuzz_GameFile(const char* projectName,
                                          const std::function<void(datafile::Writer&)>& chunks = {})
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = projectName;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    if (chunks)
        chunks(w);
    datafile::RoomRecord room;
    room.name = "rm_fuzz";
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

class FuzzValue {
public:
    FuzzValue() { m_value.kind = VALUE_UNDEFINED; }
    explicit FuzzValue(double number) { RValue_InitReal(&m_value, number); }
    explicit FuzzValue(const std::string& text) { RValue_InitString(&m_value, text.c_str()); }
    FuzzValue(const FuzzValue&) = delete;
    FuzzValue& operator=(const FuzzValue&) = delete;
    ~FuzzValue() { RValue_Free(&m_value); }
    RValue* operator->() { return &m_value; }
    RValue& operator*() { return m_value; }

private:
    RValue m_value;
};

// The built-in's result (undefined after a script error).
inline void Fuzz_Call(const char* name, std::initializer_list<RValue*> args, FuzzValue* result = nullptr)
{
    int32_t id = -1;
    if (!Function_Find(name, &id)) {
        std::fprintf(stderr, "no built-in %s\n", name);
        std::abort();
    }
    const BuiltinFunction* row = Function_GetRow(id);
    std::vector<RValue> lent(args.size());
    size_t i = 0;
    for (RValue* arg : args)
        std::memcpy(static_cast<void*>(&lent[i++]), arg, sizeof(RValue));
    FuzzValue ignored;
    FuzzValue* out = result ? result : &ignored;
    Function_SetCurrentRow(row);
    try {
        row->handler(**out, nullptr, nullptr, int(lent.size()), lent.data());
    } catch (const DEDUDEvoruvuvu&) {
        RValue_Free(&**out);
        (*out)->kind = VALUE_UNDEFINED;
    }
    Function_SetCurrentRow(nullptr);
    Error_ClearAborting();
}

// The bytes as a file of the save area; its path.
inline std::string Fuzz_SaveFile(const char* name, const uint8_t* data, size_t size)
{
    char path[4096];
    LoadSave_SavePath(path, sizeof path, name);
    LoadSave_CreateFoldersForSaveFile(name);
    if (FILE* file = std::fopen(path, "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}

// Starts the game for the run (aborting when it cannot), its end before the process's statics (the graphics device
// among them) go.
inline EngineHarness* Fuzz_StartGame(const std::vector<uint8_t>& dataFile)
{
    static TempFolder* dataHome = new TempFolder();
    setenv("XDG_DATA_HOME", dataHome->Path().c_str(), 1);
    static EngineHarness* engine = new EngineHarness();
    if (!engine->Start(dataFile))
        std::abort();
    // As in a game with compiled code: a script error throws, and the call's catch takes it.
    Error_SetVariableNamesLoaded(true);
    if (!std::getenv("FUZZ_LOG"))
        Console_SetHook([](const char*) {});
    std::atexit([] {
        delete engine;
        delete dataHome;
    });
    return engine;
}

// Hands an input to the reader its first byte picks, the rest as a copy of exactly its size (so that the sanitizer
// sees any read past it); inputs past 1 MiB are passed over. Every 256 inputs the collector runs: the values the
// readers made are freed on the way.
using FuzzReader = void (*)(const uint8_t* data, size_t size);
template <size_t N>
int Fuzz_RunPicked(const FuzzReader (&readers)[N], const uint8_t* data, size_t size)
{
    static int32_t inputs = 0;
    if (size == 0 || size > (1u << 20))
        return 0;
    const std::vector<uint8_t> file(data + 1, data + size);
    readers[data[0] % N](file.data(), file.size());
    if (++inputs % 256 == 0)
        GC_Collect();
    return 0;
}
