// Fuzzes the UI layers' chunk reader in a running game: every "UILR" chunk of an input that is a data file (any other
// input is taken as the chunk alone, its offsets into itself) goes to the reader with the input as the image. No input
// may make it read outside the image, loop or crash. What it accepts is then bound to the room, laid out in the GUI
// and in a view rectangle, and freed, so that the values of the nodes (NaN lengths, unknown enumerations and units,
// missing sprites, fonts and objects, anchors of no name) reach binding and placement as well.
#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "rooms/CLayer.h"
#include "script/Script_Error.h"
#include "support/EngineHarness.h"
#include "ui/UILayer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace tq::uilayer;

EngineHarness* g_engine = nullptr;
uint8_t* g_gameImage = nullptr;
uint32_t g_gameImageSize = 0;

std::vector<uint8_t> FuzzGame()
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "FuzzUILayers";
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    datafile::RoomRecord room;
    room.name = "rm_fuzz";
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

// The chunks of a data file; the whole input as one chunk when it is none.
std::vector<GameDataChunk> Chunks(std::vector<uint8_t>& image)
{
    std::vector<GameDataChunk> chunks;
    const uint64_t size = image.size();
    if (size >= 8 && std::memcmp(image.data(), "FORM", 4) == 0) {
        for (uint64_t at = 8; at + 8 <= size;) {
            const uint32_t tag = GameData_U32(&image[at]), length = GameData_U32(&image[at + 4]);
            if (at + 8 + length > size)
                break;
            if (tag == GameData_Tag("UILR"))
                chunks.push_back({tag, uint32_t(at + 8), length, &image[at + 8]});
            at += 8 + length;
        }
        return chunks;
    }
    chunks.push_back({GameData_Tag("UILR"), 0, uint32_t(size), image.data()});
    return chunks;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_engine = new EngineHarness();
    if (!g_engine->Start(FuzzGame()))
        std::abort();
    Error_SetVariableNamesLoaded(true);
    g_gameImage = GameData_Image();
    g_gameImageSize = GameData_ImageSize();
    if (!std::getenv("FUZZ_LOG"))
        Console_SetHook([](const char*) {});
    std::atexit([] { delete g_engine; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> image(data, data + size);
    GameData_SetImage(image.data(), uint32_t(size));
    for (const GameDataChunk& chunk : Chunks(image)) {
        if (!UILayer_LoadChunk(chunk))
            continue;
        try {
            UILayer_BindAll();
            UILayer_LayoutAll({0, 0, 320, 240}, LAYER_SPACE_GUI);
            UILayer_LayoutAll(UILayer_GetViewRect(), LAYER_SPACE_VIEW);
        } catch (...) {
            // A script error of an element (an object whose events fail) ends the built-in that raised it, not us.
        }
        UILayer_FreeAll();
        UILayer_ForgetChunk();
    }
    GameData_SetImage(g_gameImage, g_gameImageSize);
    return 0;
}
