// What the assets' tests share: the debug console heard while a test listens, and decoded images as words.
#pragma once

#include "support/ConsoleCapture.h"
#include "support/GameFolders.h"
#include "support/TempFolder.h"

#include "core/MemoryManager.h"
#include "data/LoadSave.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// The debug console speaks while a test listens to it.
class DebugConsoleCapture : public ConsoleCapture {
public:
    DebugConsoleCapture() { Console_SetDebugOutputLog(nullptr); }
    ~DebugConsoleCapture() { Console_Reset(); }

    bool Heard(const std::string& text) const { return Text().find(text) != std::string::npos; }
};

// A decoder's answer as pixel words (the block freed), with its size.
struct Decoded {
    bool ok = false;
    int32_t width = -1, height = -1;
    std::vector<uint32_t> pixels;

    Decoded(uint8_t* block, int32_t w, int32_t h) : ok(block != nullptr), width(w), height(h)
    {
        if (!block)
            return;
        pixels.resize(size_t(w) * size_t(h));
        std::memcpy(pixels.data(), block, pixels.size() * 4);
        MemoryManager::Free(block);
    }
};

