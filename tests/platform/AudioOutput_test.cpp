// The system output's view of the machine's sound cards, and a driver the user names.
#include "platform/audio/AudioOutput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(AudioOutput, TheCardListTellsWhetherTheSystemHasACard)
{
    const fs::path folder = fs::temp_directory_path() / ("tovrick-cards-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const struct {
        const char* name;
        const char* text; // null: no file
        bool card;
    } cases[] = {
        {"missing", nullptr, false},
        {"empty", "", false},
        {"none", "--- no soundcards ---\n", false},
        {"one", " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n                      HDA Intel PCH at 0xf7f10000\n",
         true},
        {"usb", " 1 [Device         ]: USB-Audio - USB Audio Device\n", true},
    };
    for (const auto& c : cases) {
        const fs::path path = folder / c.name;
        if (c.text)
            std::ofstream(path) << c.text;
        EXPECT_EQ(OS_AudioHasSoundCard(path.c_str()), c.card) << c.name;
    }
    fs::remove_all(folder);
}

// A driver the user names is the one tried, card or none: SDL's dummy output opens.
TEST(AudioOutput, ADriverTheUserNamesIsTheOneTried)
{
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    char error[256] = {};
    OSAudioFormat format;
    OSAudioOutput* output = OS_AudioOpenSystemOutput([](void*, void*, int32_t) {}, nullptr, &format, error,
                                                     sizeof error);
    EXPECT_NE(output, nullptr) << error;
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_AUDIODRIVER), "dummy");
    OS_AudioCloseOutput(output);
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
}

} // namespace
