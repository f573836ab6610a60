// Buffers and files in tests: a temporary tree whose "bundle" folder holds a data file written by tools/datafile
// (and is the working folder), whose "data/Game/" folder is the save area, and "outside" lies beyond both; the
// buffer group registered alone and called by name; every buffer released at the end of a test.
#pragma once

#include "core/RValue.h"
#include "data/Buffer_Builtins.h"
#include "data/Buffer_Manager.h"
#include "data/LoadSave.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "script/Code_Function.h"
#include "support/BuiltinCaller.h"
#include "support/TempFolder.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

class BufferSandbox : public testing::Test, public BuiltinCaller {
protected:
    using Bytes = std::vector<uint8_t>;

    void SetUp() override
    {
        namespace fs = std::filesystem;
        m_oldCwd = fs::current_path();
        ASSERT_FALSE(m_folder.Path().empty());
        const std::string root = m_folder.Path();
        m_bundle = root + "/bundle/";
        m_save = root + "/data/Game/";
        fs::create_directories(m_bundle);
        fs::create_directories(root + "/outside");
        datafile::Writer writer;
        datafile::Gen8 header;
        header.projectName = "Game";
        datafile::WriteGEN8(writer, header);
        datafile::WriteSTRG(writer);
        Put(m_bundle + "data.win", writer.Finish());
        fs::current_path(m_bundle);
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            m_environment.emplace_back(name, value ? value : "");
        }
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        LoadSave_Reset();
        LoadSave_SetGameFile((m_bundle + "data.win").c_str());
        LoadSave_SetProjectName("Game");
        Function_Free();
        Buffer_RegisterBuiltins();
    }

    void TearDown() override
    {
        Buffer_FreeAll();
        Function_Free();
        LoadSave_Reset();
        std::filesystem::current_path(m_oldCwd);
        for (auto& [name, value] : m_environment) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }

    static void Put(const std::string& path, const Bytes& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    }
    void PutBundle(const std::string& name, const Bytes& bytes) { Put(m_bundle + name, bytes); }
    void PutSave(const std::string& name, const Bytes& bytes) { Put(m_save + name, bytes); }
    // The bytes of a file of the save area; {0xEE} when there is none.
    Bytes Saved(const std::string& name) const
    {
        std::ifstream file(m_save + name, std::ios::binary);
        if (!file)
            return {0xEE};
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // A buffer reference as scripts hold it.
    static RValue Ref(int32_t id)
    {
        RValue v;
        RValue_InitUnset(&v);
        v.kind = VALUE_REF;
        v.v64 = int64_t(uint64_t(uint32_t(REFTYPE_BUFFER)) << 32 | uint32_t(id));
        return v;
    }
    // A call with values of any kind, released after it; the result as a number (NaN for another kind).
    template <typename... Values>
    double Do(const char* name, Values&&... values)
    {
        RValue args[] = {std::move(values)...};
        const double result = CallWith(name, args, int(sizeof...(values)));
        for (RValue& arg : args)
            RValue_Free(&arg);
        return result;
    }
    // The id of a buffer reference result; -99 for any other kind.
    int32_t ResultId() { return LastResult().Kind() == VALUE_REF ? LastResult().v32 : -99; }
    // A new buffer by buffer_create; its id.
    int32_t Create(int32_t size, int32_t kind, int32_t alignment)
    {
        Call("buffer_create", {double(size), double(kind), double(alignment)});
        EXPECT_EQ(error, "");
        return ResultId();
    }
    static Bytes Content(int32_t id)
    {
        const IBuffer* buffer = Buffer_Get(id);
        return buffer ? Bytes(buffer->m_data, buffer->m_data + buffer->m_size) : Bytes{0xEE};
    }

    std::string m_bundle;
    std::string m_save;

private:
    TempFolder m_folder;
    std::filesystem::path m_oldCwd;
    std::vector<std::pair<std::string, std::string>> m_environment;
};
