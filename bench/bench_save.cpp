// Saved games of a large room: a game started headless in this process whose room holds 10 000 instances with 8
// number variables each; game_save_buffer writes the whole game and the load (game_load_buffer applied at a frame's
// start) reads and checks it and puts it in place. The peer is json-c writing the same instance fields (the
// instance record's numbers and the 8 variables) as a JSON document of one object per instance, and parsing it back
// into the numbers. Before timing, a load of the save must give the same save again, and the numbers json-c parses
// must be those of the loaded instances. The table shows milliseconds per save and per load; the ratios (ours /
// json-c, below 1 means ours is faster) follow.
#include "BenchInstanceRoom.h"
#include "BenchRatios.h"

#include "core/GC.h"
#include "core/RValue.h"
#include "data/Buffer_Manager.h"
#include "objects/CInstance.h"
#include "rooms/CRoom.h"
#include "shell/GameSave.h"
#include "support/EngineHarness.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int32_t kInstances = 10000;
constexpr int32_t kVariables = 8;
constexpr int32_t kFirstVariable = 100100;

void GiveVariables()
{
    for (CInstance* i = Room_GetCurrent()->m_Active.m_pFirst; i; i = i->m_pNext) {
        for (int32_t v = 0; v < kVariables; ++v)
            *i->GetOrAddOwnVarSlot(kFirstVariable + v) = double(i->m_id % 97) + v * 0.25;
    }
}

// The numbers of an instance's record that the JSON side carries, in one order for both sides.
std::vector<double> Fields(CInstance* i)
{
    std::vector<double> fields = {double(i->m_id),       double(i->m_Instflags), double(i->i_objectindex),
                                  double(i->i_spriteindex), i->i_imageindex,     i->i_imagespeed,
                                  i->i_imagescalex,      i->i_imagescaley,       i->i_imageangle,
                                  i->i_imagealpha,       double(i->i_imageblend), double(i->i_maskindex),
                                  i->i_depth,            i->i_x,                 i->i_y,
                                  i->i_xstart,           i->i_ystart,            i->i_xprevious,
                                  i->i_yprevious,        i->i_direction,         i->i_speed,
                                  i->i_friction,         i->i_gravitydir,        i->i_gravity,
                                  i->i_hspeed,           i->i_vspeed,            i->i_bbox[0],
                                  i->i_bbox[2],          i->i_bbox[1],           i->i_bbox[3],
                                  double(i->m_layerId)};
    for (int32_t alarm : i->timer)
        fields.push_back(alarm);
    for (int32_t v = 0; v < kVariables; ++v)
        fields.push_back(i->FindOwnVarSlot(kFirstVariable + v)->val);
    return fields;
}

std::vector<std::vector<double>> RoomFields()
{
    std::vector<std::vector<double>> all;
    for (CInstance* i = Room_GetCurrent()->m_Active.m_pFirst; i; i = i->m_pNext)
        all.push_back(Fields(i));
    return all;
}

std::string JsonWrite(const std::vector<std::vector<double>>& instances)
{
    json_object* list = json_object_new_array_ext(int(instances.size()));
    for (const std::vector<double>& fields : instances) {
        json_object* record = json_object_new_array_ext(int(fields.size()));
        for (double f : fields)
            json_object_array_add(record, json_object_new_double(f));
        json_object_array_add(list, record);
    }
    std::string text = json_object_to_json_string_ext(list, JSON_C_TO_STRING_PLAIN);
    json_object_put(list);
    return text;
}

std::vector<std::vector<double>> JsonRead(const std::string& text)
{
    std::vector<std::vector<double>> instances;
    json_object* list = json_tokener_parse(text.c_str());
    for (size_t r = 0; list && r < json_object_array_length(list); ++r) {
        json_object* record = json_object_array_get_idx(list, r);
        std::vector<double>& fields = instances.emplace_back(json_object_array_length(record));
        for (size_t f = 0; f < fields.size(); ++f)
            fields[f] = json_object_get_double(json_object_array_get_idx(record, f));
    }
    json_object_put(list);
    return instances;
}

std::vector<uint8_t> SaveBytes(int32_t id)
{
    IBuffer* buffer = Buffer_Get(id);
    buffer->Seek(BUFFER_SEEK_START, 0);
    Game_SaveBuffer(id);
    return std::vector<uint8_t>(buffer->m_data, buffer->m_data + buffer->m_position);
}

bool Load(int32_t id)
{
    return Game_LoadBuffer(id) && Game_ProcessPendingLoad();
}

// A load of the save gives the same save again, and json-c's numbers are the loaded instances'.
bool CheckSides(int32_t save, int32_t again)
{
    std::vector<uint8_t> first = SaveBytes(save);
    if (!Load(save)) {
        std::fprintf(stderr, "the save of the large room does not load\n");
        return false;
    }
    if (SaveBytes(again) != first) {
        std::fprintf(stderr, "a loaded save does not save the same bytes again\n");
        return false;
    }
    std::vector<std::vector<double>> fields = RoomFields();
    if (int32_t(fields.size()) != kInstances || JsonRead(JsonWrite(fields)) != fields) {
        std::fprintf(stderr, "json-c does not give the loaded instances' numbers back\n");
        return false;
    }
    return true;
}

void Register(int32_t save, const std::vector<std::vector<double>>& fields, const std::string& text)
{
    benchmark::RegisterBenchmark("save/game_save_buffer", [save](benchmark::State& s) {
        IBuffer* buffer = Buffer_Get(save);
        for (auto _ : s) {
            buffer->Seek(BUFFER_SEEK_START, 0);
            Game_SaveBuffer(save);
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("save/json-c", [&fields](benchmark::State& s) {
        for (auto _ : s)
            benchmark::DoNotOptimize(JsonWrite(fields));
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("load/game_load_buffer", [save](benchmark::State& s) {
        for (auto _ : s) {
            Load(save);
            // What the replaced rooms let go of is the collector's, outside the timing.
            s.PauseTiming();
            GC_Collect();
            s.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("load/json-c", [&text](benchmark::State& s) {
        for (auto _ : s)
            benchmark::DoNotOptimize(JsonRead(text));
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    if (!Bench_InitComparing(argc, argv))
        return 1;
    EngineHarness engine;
    if (!engine.Start(Bench_InstanceRoomGame(kInstances, "BenchSave", false))) {
        std::fprintf(stderr, "the game did not start:\n%s", engine.Log().c_str());
        return 1;
    }
    GC_SetHeadless(false);
    GiveVariables();
    int32_t save = Buffer_Create(1 << 20, BUFFER_GROW, 1);
    int32_t again = Buffer_Create(1 << 20, BUFFER_GROW, 1);
    if (!CheckSides(save, again))
        return 1;
    static const std::vector<std::vector<double>> fields = RoomFields();
    static const std::string text = JsonWrite(fields);
    Register(save, fields, text);
    Bench_RunAndCompare({
        {"game_save_buffer / json-c writing", "save/game_save_buffer/real_time", "save/json-c/real_time"},
        {"game_load_buffer / json-c parsing", "load/game_load_buffer/real_time", "load/json-c/real_time"},
    });
    Buffer_Delete(save);
    Buffer_Delete(again);
    return 0;
}
