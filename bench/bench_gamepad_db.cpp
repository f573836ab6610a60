// The gamepad mapping database's parse against SDL2's own, on the same text: 4 000 rows made from SDL2's built-in
// rows (each given a GUID of its own, all "platform:Linux"), parsed by GamepadMapping_ParseText into an empty
// database and by SDL_GameControllerAddMappingsFromRW into SDL's (as SDL starts it: its built-in rows only). Before
// any timing, every row is checked to give the same outputs on both sides. The last line is "ratio R": ours / SDL2,
// median real times.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "input/GamepadMapping.h"
#include "platform/input/Joystick.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 4000;

// SDL's rows again and again, each with a GUID of its own (bus, checksum and vendor kept, then a number).
std::string MappingText(std::vector<std::string>* guids)
{
    std::vector<std::string> sdlRows = Joystick_BuiltinMappings();
    std::string text;
    for (int i = 0; i < kRows && !sdlRows.empty(); ++i) {
        const std::string& row = sdlRows[size_t(i) % sdlRows.size()];
        char guid[33];
        std::snprintf(guid, sizeof guid, "%.12s%08x%.12s", row.c_str(), unsigned(i), row.c_str() + 20);
        guids->push_back(guid);
        // SDL takes a line only when a comma ends its platform field, as the shared files write them.
        text += guid + row.substr(row.find(',')) + (row.back() == ',' ? "\n" : ",\n");
    }
    return text;
}

// The outputs a row sets, by key (a key given twice keeps its last value, and an empty value sets nothing, on
// both sides).
std::map<std::string, std::string> Outputs(const std::string& row)
{
    std::map<std::string, std::string> outputs;
    size_t at = row.find(',', row.find(',') + 1);
    while (at != std::string::npos && at + 1 < row.size()) {
        size_t end = row.find(',', at + 1);
        std::string field = row.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        size_t colon = field.find(':');
        std::string key = field.substr(0, colon);
        const bool valued = colon != std::string::npos && colon + 1 < field.size();
        for (int input = 0; input < GMI_COUNT && valued; ++input) {
            if (key == GamepadMapping_InputName(input))
                outputs[key] = field.substr(colon + 1);
        }
        at = end;
    }
    return outputs;
}

void SdlParse(const std::string& text)
{
    SDL_GameControllerAddMappingsFromRW(SDL_RWFromConstMem(text.data(), int(text.size())), 1);
}

// SDL's database back to what it holds at start.
void SdlRestart()
{
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool CheckSides(const std::string& text, const std::vector<std::string>& guids)
{
    if (GamepadMapping_ParseText(text.data(), text.size()) != kRows) {
        std::fprintf(stderr, "GamepadMapping_ParseText did not add %d rows\n", kRows);
        return false;
    }
    SdlParse(text);
    bool same = true;
    const GamepadMapping* row = GamepadMapping_First();
    for (auto guid = guids.rbegin(); guid != guids.rend() && same; ++guid, row = row->next) {
        char* sdl = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid->c_str()));
        same = sdl && row && row->guid == *guid && Outputs(sdl) == Outputs(row->ToString());
        if (!same)
            std::fprintf(stderr, "row %s differs: SDL2 %s, ours %s\n", guid->c_str(), sdl ? sdl : "(none)",
                         row ? row->ToString().c_str() : "(none)");
        SDL_free(sdl);
    }
    GamepadMapping_FreeAll();
    SdlRestart();
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    if (!Joystick_Start())
        return 1;
    static std::vector<std::string> guids;
    static const std::string text = MappingText(&guids);
    if (int(guids.size()) != kRows || !CheckSides(text, guids))
        return 1;
    benchmark::RegisterBenchmark("parse/GamepadMapping_ParseText", [](benchmark::State& s) {
        for (auto _ : s) {
            benchmark::DoNotOptimize(GamepadMapping_ParseText(text.data(), text.size()));
            s.PauseTiming();
            GamepadMapping_FreeAll();
            s.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("parse/SDL_GameControllerAddMappingsFromRW", [](benchmark::State& s) {
        for (auto _ : s) {
            SdlParse(text);
            s.PauseTiming();
            SdlRestart();
            s.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    Bench_RunAndCompare({{"GamepadMapping_ParseText / SDL_GameControllerAddMappingsFromRW",
                          "parse/GamepadMapping_ParseText/real_time",
                          "parse/SDL_GameControllerAddMappingsFromRW/real_time"}});
    return 0;
}
