// The file group in tests: the buffer sandbox (data/BufferTest.h) with the whole "File.." group and the
// asynchronous buffer rows registered, a game for the objects scripts make, the job system, and the queue pumped
// until the events a test waits for have come. Every file, request and structure is released after a test.
#pragma once

#include "AsyncEvents.h"
#include "BufferTest.h"

#include "core/JobManager.h"
#include "data/AsyncBuffer.h"
#include "data/Function_File.h"
#include "support/GCTestGame.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

class FileTest : public BufferSandbox {
protected:
    void SetUp() override
    {
        BufferSandbox::SetUp();
        AsyncBuffer_RegisterBuiltins();
        File_RegisterBuiltins();
        JobManager_Start();
    }
    void TearDown() override
    {
        File_CloseAll();
        m_events.reset();
        DS_FreeAll();
        BufferSandbox::TearDown();
    }

    // Polls the queue and runs the main thread's jobs until count events came (or the time is up); the events.
    std::vector<std::string> Pump(size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
    {
        std::vector<std::string> events;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            Async_ProcessRequests();
            JobManager_Get()->RunMainThreadJobs(100000);
            for (std::string& event : m_events->Take())
                events.push_back(std::move(event));
            if (count > 0 && events.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return events;
    }

    // The text of a string result ("<not a string>" for another kind).
    std::string TextResult() { return Text(LastResult()); }
    static Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
    static std::string TextOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    GCTestGame m_game;
    std::unique_ptr<AsyncEventRecorder> m_events = std::make_unique<AsyncEventRecorder>();
};
