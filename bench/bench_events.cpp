// Event dispatch: a Step event dispatched to 10 000 instances of 10 objects as the frame's Step pass walks them (the
// objects listed for Step, each one's own instances, PerformEventOwn on each), half of the objects defining the event
// and half inheriting it from their parent; each event is a compiled function that adds 1. Its peer, the floor of any
// dispatch, is a plain loop of virtual calls over the same 10 000 instances in the same order, each adding 1. Before
// any timing both sides' sums are checked equal; the runs report events per second, and the ratio (dispatch / virtual
// calls) follows them.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/GameData_Chunk.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Event_Dispatch.h"
#include "rooms/CRoom.h"
#include "script/Code_Main.h"
#include "script/Event_Numbers.h"
#include "support/ScriptTableGame.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kObjects = 10;
constexpr int32_t kInstances = 10000;

int64_t g_sum = 0;

// The compiled Step event: self and other, as every event.
void StepEvent(ZZObjectBase*, ZZObjectBase*)
{
    ++g_sum;
}

const TSLScriptTableEntry kScripts[] = {{"tsl_Object_obj_bench_Step_0", reinterpret_cast<TSLEntryFunction>(StepEvent),
                                         nullptr}};

const CompiledGameDescriptor kGame = ScriptTableGame(kScripts);

// Objects 0 to 4 define Step (row 0); objects 5 to 9 are their children and inherit it.
std::vector<uint8_t> ObjectFile()
{
    std::vector<std::optional<datafile::ObjectRecord>> slots;
    for (int32_t i = 0; i < kObjects; ++i) {
        datafile::ObjectRecord record;
        record.name = "obj_bench_" + std::to_string(i);
        if (i < kObjects / 2)
            record.events = {datafile::ObjectEvent{EVENT_STEP, 0, 0}};
        else
            record.parent = i - kObjects / 2;
        slots.push_back(record);
    }
    datafile::Writer w;
    datafile::WriteOBJT(w, 17, slots);
    datafile::WriteSTRG(w);
    return w.Finish();
}

GameDataChunk ChunkOf(std::vector<uint8_t>& file, uint32_t tag)
{
    for (uint32_t at = 8; at + 8 <= file.size(); at += 8 + GameData_U32(&file[at + 4])) {
        if (GameData_U32(&file[at]) == tag)
            return GameDataChunk{tag, at + 8, GameData_U32(&file[at + 4]), &file[at + 8]};
    }
    return GameDataChunk{tag, 0, 0, nullptr};
}

// The Step pass of a frame.
void StepPass()
{
    const ObjectEventList& list = ObjectLists_Get(EVENT_STEP, 0);
    int64_t pass = Event_AdvancePassStamp();
    for (int32_t i = 0; i < list.count; ++i) {
        CObject* object = Object_FindByIndex(list.items[i]);
        for (CObjectInstanceNode* node = object->m_instances.m_pHead; node; node = node->m_pNext) {
            CInstance* instance = node->m_pInstance;
            if (instance->IsAlive() && instance->m_creationStamp <= pass)
                PerformEventOwn(instance, instance, EVENT_STEP, 0);
        }
    }
}

// The floor: one object with a virtual Step per instance, in the order the pass visits the instances.
struct Stepper {
    virtual ~Stepper() = default;
    virtual void Step() = 0;
};
struct OwnStep final : Stepper {
    void Step() override { ++g_sum; }
};
struct InheritedStep final : Stepper {
    void Step() override { ++g_sum; }
};

std::vector<std::unique_ptr<Stepper>> g_steppers;

void VirtualPass()
{
    for (const auto& stepper : g_steppers)
        stepper->Step();
}

std::vector<uint8_t> g_objectFile;
CRoom g_room("rm_bench");

bool SetUpGame()
{
    Code_SetCompiledGame(&kGame);
    g_objectFile = ObjectFile();
    GameData_SetImage(g_objectFile.data(), uint32_t(g_objectFile.size()));
    if (!Object_Load(ChunkOf(g_objectFile, GameData_Tag("OBJT")), 17))
        return false;
    Room_SetCurrent(&g_room);
    for (int32_t i = 0; i < kInstances; ++i)
        g_room.CreateInstanceAtDepth(0, 0, 0, i % kObjects)->m_Instflags |= INSTANCE_CREATE_DONE;
    ObjectLists_Build();
    const ObjectEventList& list = ObjectLists_Get(EVENT_STEP, 0);
    for (int32_t i = 0; i < list.count; ++i) {
        for (int32_t n = 0; n < kInstances / kObjects; ++n) {
            if (list.items[i] < kObjects / 2)
                g_steppers.push_back(std::make_unique<OwnStep>());
            else
                g_steppers.push_back(std::make_unique<InheritedStep>());
        }
    }
    return list.count == kObjects;
}

// One pass of each side adds the same: one per instance.
bool SameWork()
{
    g_sum = 0;
    StepPass();
    int64_t dispatched = g_sum;
    g_sum = 0;
    VirtualPass();
    if (dispatched == kInstances && g_sum == kInstances)
        return true;
    std::fprintf(stderr, "bench_events: dispatch added %lld, the virtual calls %lld, expected %d each\n",
                 static_cast<long long>(dispatched), static_cast<long long>(g_sum), kInstances);
    return false;
}

void Report(benchmark::State& state)
{
    state.counters["events_per_second"] =
        benchmark::Counter(double(kInstances) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StepDispatch(benchmark::State& state)
{
    for (auto _ : state)
        StepPass();
    benchmark::DoNotOptimize(g_sum);
    Report(state);
}
BENCHMARK(BM_StepDispatch)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_VirtualCalls(benchmark::State& state)
{
    for (auto _ : state)
        VirtualPass();
    benchmark::DoNotOptimize(g_sum);
    Report(state);
}
BENCHMARK(BM_VirtualCalls)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    if (!SetUpGame() || !SameWork())
        return 1;
    if (!Bench_InitComparing(argc, argv))
        return 1;
    Bench_RunAndCompare({{"Step dispatch / virtual calls (the floor)", "BM_StepDispatch/real_time",
                          "BM_VirtualCalls/real_time"}});
    GC_StopThread();
    return 0;
}
