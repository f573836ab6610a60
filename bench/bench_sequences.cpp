// Playing sequences: 1 000 sequence elements of a room, each playing a sequence of 4 graphic tracks whose position,
// angle, scale and colour-multiply tracks hold 16 keys each (linear), updated as the step's sequence pass updates
// them: the head moves and wraps, the element's matrix is built, and every track is evaluated into its node (key
// searches, interpolation, the colour packed and unpacked, the node's local matrix and its product with the
// element's). Its peer, the floor, is a plain loop doing the same searches, interpolations and matrix products on
// flat arrays. Before any timing both sides run one update and every node is checked equal; then each side's update
// is timed, 7 repetitions interleaved, and the last line is "ratio R", the update's time over the floor's (above 1:
// slower than the floor).
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/Math_Util.h"
#include "render/Matrix4.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Pools.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_Manager.h"
#include "sequences/Sequence_Startup.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int32_t kElements = 1000;
constexpr int32_t kTracks = 4;
constexpr int32_t kKeys = 16;
constexpr float kKeySpacing = 4;
// The 16 keys stand at 0, 4, ... 60, so the length is 64 and the last stretch, from 60 to 64, has
// no key after it: there the last key's value holds until the head wraps.
constexpr float kLength = kKeys * kKeySpacing;
constexpr float kStep = 0.37f; // frames per game frame

// The parameters of a track: position (2 channels), angle, scale (2), colour multiply (a word per key).
enum Channel { POS_X, POS_Y, ANGLE, SCALE_X, SCALE_Y, REAL_CHANNELS };

// Made-up but repeatable key values, so both sides can build the same keys independently. Track 1,
// channel ANGLE (2), key 3 gives (7 + 26 + 87) % 97 = 23. Scale channels are squeezed into 0.5 up
// to just under 1.5, so a scale is never zero or negative.
float KeyValue(int32_t track, int32_t channel, int32_t key)
{
    const float base = float((track * 7 + channel * 13 + key * 29) % 97);
    return channel >= SCALE_X ? 0.5f + base / 97.0f : base;
}

// Alpha is full in every key; red is the lowest byte, then green, then blue. Track 1, key 2 gives
// red 66, green 34, blue 100, the word 0xFF642242. The masks wrap larger sums: track 3, key 15 has
// red 315, kept as 59.
uint32_t KeyColour(int32_t track, int32_t key)
{
    return 0xFF000000u | uint32_t((track * 40 + key * 13) & 0xFF) | uint32_t((key * 17) & 0xFF) << 8 |
           uint32_t((track * 90 + key * 5) & 0xFF) << 16;
}

// --- the engine's side

CSequenceParameterTrack* ParameterTrack(int32_t type, int32_t subType, int32_t channels, int32_t track, int32_t first)
{
    auto* p = static_cast<CSequenceParameterTrack*>(SequenceTrack_Create(type));
    p->m_subType = subType;
    p->m_interpolation = 1;
    for (int32_t k = 0; k < kKeys; ++k) {
        auto* map = new KeyChannelMap(1);
        for (int32_t c = 0; c < channels; ++c) {
            auto* key = static_cast<CCurveTrackKey*>(TrackKey_Create(p->m_store->m_keyType));
            key->m_channel = c;
            if (type == TRACK_COLOUR)
                key->colour = KeyColour(track, k);
            else
                key->value = KeyValue(track, first + c, k);
            map->Insert(c, key);
        }
        p->m_store->AddKeyframe(float(k) * kKeySpacing, 1, false, false, map);
    }
    return p;
}

CSequence* MakeSequence()
{
    CSequence* sequence = CSequenceManager::CreateSequence();
    sequence->m_loopmode = SEQUENCE_LOOP;
    sequence->m_length = kLength;
    // FloorUpdate adds the same kStep at each update, and SameNodes compares the heads exactly, so
    // speed and speed type together must move the head by kStep sequence frames an update.
    sequence->m_playbackSpeed = kStep;
    sequence->m_playbackSpeedType = 1;
    for (int32_t t = 0; t < kTracks; ++t) {
        CSequenceBaseTrack* graphic = SequenceTrack_Create(TRACK_GRAPHIC);
        graphic->AddSubTrack(ParameterTrack(TRACK_REAL, PARAM_POSITION, 2, t, POS_X), true);
        graphic->AddSubTrack(ParameterTrack(TRACK_REAL, PARAM_ROTATION, 1, t, ANGLE), true);
        graphic->AddSubTrack(ParameterTrack(TRACK_REAL, PARAM_SCALE, 2, t, SCALE_X), true);
        graphic->AddSubTrack(ParameterTrack(TRACK_COLOUR, PARAM_COLOUR_MULTIPLY, 1, t, 0), true);
        sequence->AddTrack(graphic, true);
    }
    return sequence;
}

// Made once; emptied before the tables of the sequences go at the end of main.
CRoom* g_room = nullptr;

// Spreads the heads over the whole sequence, so the key searches end in different places. The
// largest head is 172 * 0.37 = 63.64, still below the length of 64; one step takes it to 64.01, so
// the single update checked by SameNodes covers the wrap too.
float StartHead(int32_t element)
{
    return float(element % 173) * 0.37f;
}

bool MakeElements(const CSequence* sequence)
{
    Layer_InitSystem();
    g_room = new CRoom("rm_bench");
    CLayer* layer = Layer_Create(g_room, 0, "Sequences", LAYER_SPACE_ROOM);
    for (int32_t i = 0; i < kElements; ++i) {
        // Position and starting head must follow the same formulas as MakeFloor's. Element 41, for
        // example, stands at (24, 24).
        auto* e = static_cast<CLayerSequenceElement*>(LayerElementPool_NewSequence());
        e->seq_id = sequence->m_index;
        e->x = float(i % 40) * 16 + 8;
        e->y = float(i / 40) * 16 + 8;
        e->head_position = StartHead(i);
        Layer_AddElement(g_room, layer, e, true);
    }
    return int32_t(g_room->m_sequenceElementIds.size()) == kElements;
}

void EngineUpdate()
{
    CSequenceManager::UpdateRoomInstances(g_room);
}

// --- the floor: the same work on flat arrays

struct Point {
    float time, value;
};

// One track's results. The colour is in the order red, green, blue, alpha, as unpacked from the
// word, unlike the colour channels of g_points, which begin with alpha.
struct FloorNode {
    float values[REAL_CHANNELS];
    float colour[4];
    Matrix4 local;
    Matrix4 world;
};

struct FloorElement {
    float head;
    float x, y;
    FloorNode nodes[kTracks];
};

// points[track][channel]: the real channels, then the four colour channels (alpha, red, green, blue).
std::vector<Point> g_points[kTracks][REAL_CHANNELS + 4];
std::vector<FloorElement> g_floor;

// Appends the points in rising time, which Lerp's search relies on. It is to be called once: a
// second call would append the same times again and break that order.
void MakeFloor()
{
    for (int32_t t = 0; t < kTracks; ++t) {
        for (int32_t k = 0; k < kKeys; ++k) {
            const float at = float(k) * kKeySpacing;
            for (int32_t c = 0; c < REAL_CHANNELS; ++c)
                g_points[t][c].push_back({at, KeyValue(t, c, k)});
            const uint32_t colour = KeyColour(t, k);
            // Which byte of the colour word each colour channel comes from: alpha the highest,
            // then red, green and blue from the lowest up.
            const int byteOf[4] = {3, 0, 1, 2};
            for (int32_t c = 0; c < 4; ++c)
                g_points[t][REAL_CHANNELS + c].push_back({at, float((colour >> (8 * byteOf[c])) & 0xFF) / 255.0f});
        }
    }
    g_floor.resize(kElements);
    for (int32_t i = 0; i < kElements; ++i)
        g_floor[size_t(i)] = FloorElement{StartHead(i), float(i % 40) * 16 + 8, float(i / 40) * 16 + 8, {}};
}

// The value at time t, held flat before the first point and after the last. The points must not be
// empty and must be sorted by time. For t = 10 the search ends at the point at 8, h is 0.5 and the
// result is halfway to the point at 12.
float Lerp(const std::vector<Point>& p, float t)
{
    if (t < p.front().time)
        return p.front().value;
    if (t > p.back().time)
        return p.back().value;
    // Throughout the search the point at lo is at or before t, and the one at hi, if there is one,
    // is after it.
    size_t lo = 0, hi = p.size();
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (p[mid].time <= t)
            lo = mid;
        else
            hi = mid;
    }
    // Reached when t is exactly the last point's time, which passes both checks above; there is no
    // next point to read.
    if (lo + 1 == p.size())
        return p[lo].value;
    const float gap = p[lo + 1].time - p[lo].time;
    const float h = gap > 0 ? (t - p[lo].time) / gap : 0.0f;
    // The form of this sum matters: from + h * (to - from) can round differently, and SameNodes
    // compares with ==.
    return (1 - h) * p[lo].value + h * p[lo + 1].value;
}

// Truncates rather than rounds: 0.5 gives 127. A scaled value of 255 or more, or one still
// negative after truncation, gives 255.
uint32_t Byte(float value)
{
    const float scaled = std::trunc(value * 255.0f);
    return scaled >= 0 && scaled < 255 ? uint32_t(scaled) : 255u;
}

// The product is built in a local because m is both a factor and the destination.
void Times(Matrix4& m, const Matrix4& b)
{
    Matrix4 product;
    Matrix_Multiply(&product, m, b);
    m = product;
}

// Moves each head first, then evaluates all its tracks at the new position.
void FloorUpdate()
{
    for (FloorElement& e : g_floor) {
        e.head = Math_PositiveFmod(e.head + kStep, kLength);
        Matrix4 element = Matrix_Identity();
        // Two identities, a turn by 0 and the move to the element's place: the result is only a
        // translation, but all four products are carried out.
        Matrix4 parts[4] = {Matrix_Identity(), Matrix_Identity(), {}, Matrix_Identity()};
        Matrix_BuildRotationZ(&parts[2], 0);
        parts[3].m[12] = e.x;
        parts[3].m[13] = e.y;
        for (const Matrix4& part : parts)
            Matrix_MultiplyInto(&element, element, part);
        for (int32_t t = 0; t < kTracks; ++t) {
            FloorNode& n = e.nodes[t];
            for (int32_t c = 0; c < REAL_CHANNELS; ++c)
                n.values[c] = Lerp(g_points[t][c], e.head);
            // The colour is packed into bytes and unpacked again, which loses precision: 0.3
            // becomes 76 and comes back as 76 / 255, about 0.298. Using the interpolated values
            // directly would not equal the engine's node colours.
            const uint32_t a = Byte(Lerp(g_points[t][REAL_CHANNELS], e.head));
            const uint32_t word = Byte(Lerp(g_points[t][REAL_CHANNELS + 1], e.head)) |
                                  Byte(Lerp(g_points[t][REAL_CHANNELS + 2], e.head)) << 8 |
                                  Byte(Lerp(g_points[t][REAL_CHANNELS + 3], e.head)) << 16 | a << 24;
            for (int i = 0; i < 4; ++i)
                n.colour[i] = float((word >> (8 * i)) & 0xFF) / 255.0f;
            // The factors go in the order scale, turn, place, and the element's matrix comes last.
            // Another order would give other matrices and fail the comparison.
            n.local = Matrix_Identity();
            Matrix4 scale = Matrix_Identity();
            scale.m[0] = n.values[SCALE_X];
            scale.m[5] = n.values[SCALE_Y];
            Times(n.local, scale);
            Matrix4 turn;
            Matrix_BuildRotationZ(&turn, n.values[ANGLE]);
            Times(n.local, turn);
            Matrix4 place = Matrix_Identity();
            place.m[12] = n.values[POS_X];
            place.m[13] = n.values[POS_Y];
            Times(n.local, place);
            Matrix_Multiply(&n.world, n.local, element);
        }
    }
}

// --- both sides the same

bool SameNodes()
{
    EngineUpdate();
    FloorUpdate();
    for (int32_t i = 0; i < kElements; ++i) {
        const auto* e = static_cast<CLayerSequenceElement*>(Layer_GetElement(g_room, g_room->m_sequenceElementIds[size_t(i)]));
        const CSequenceInstance* instance = CSequenceManager::GetInstanceFromID(e->seq_instance_id);
        const FloorElement& f = g_floor[size_t(i)];
        bool same = instance->m_headPosition == f.head;
        // The nodes are expected in the order MakeSequence added the graphic tracks, so the list
        // is walked in step with the track index.
        const TrackEvalNode* node = instance->m_activeTracks;
        for (int32_t t = 0; t < kTracks && same; ++t, node = node->next) {
            const FloorNode& n = f.nodes[t];
            same = node && node->posx == n.values[POS_X] && node->posy == n.values[POS_Y] &&
                   node->rotation == n.values[ANGLE] && node->scalex == n.values[SCALE_X] &&
                   node->scaley == n.values[SCALE_Y];
            for (int c = 0; c < 4 && same; ++c)
                same = node->colourMultiply[c] == n.colour[c];
            for (int m = 0; m < 16 && same; ++m)
                same = node->matrix.m[m] == n.local.m[m];
        }
        if (!same) {
            std::fprintf(stderr, "bench_sequences: element %d differs between the update and the floor\n", i);
            return false;
        }
    }
    return true;
}

void Report(benchmark::State& state)
{
    // Each update evaluates 1000 * 4 = 4000 nodes, so an update of one millisecond reports 4
    // million a second.
    state.counters["nodes_per_second"] =
        benchmark::Counter(double(kElements) * kTracks * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The heads carry on from where the previous update left them, so successive iterations evaluate
// different points of the sequence.
void BM_SequenceUpdate(benchmark::State& state)
{
    for (auto _ : state)
        EngineUpdate();
    Report(state);
}
BENCHMARK(BM_SequenceUpdate)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_FlatArrays(benchmark::State& state)
{
    for (auto _ : state) {
        FloorUpdate();
        // Nothing reads the floor's nodes during timing; this keeps the compiler from dropping the
        // work as unused.
        benchmark::DoNotOptimize(g_floor.data());
    }
    Report(state);
}
BENCHMARK(BM_FlatArrays)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    Sequence_InstallHooks();
    MakeFloor();
    // The arrays of the floor must be filled by now, since SameNodes updates both sides. A failure
    // ends the program before anything is timed.
    if (!MakeElements(MakeSequence()) || !SameNodes())
        return 1;
    // The library is handed pointers into this vector, so it stays alive through the run.
    std::vector<char*> arguments = Bench_ComparingArguments(argc, argv);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the ones the library builds: UseRealTime adds the "/real_time" ending,
    // and options such as MinTime would add more.
    const BenchRatio ratio = reporter.Ratio("BM_SequenceUpdate/real_time", "BM_FlatArrays/real_time");
    benchmark::Shutdown();
    delete g_room;
    Sequence_Shutdown();
    GC_StopThread();
    Bench_PrintRatio("sequence update / flat arrays", ratio);
    return 0;
}
