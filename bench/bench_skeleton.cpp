// Skeletons animated and drawn: a game of 200 instances of a 20-bone skeleton (ten region and ten mesh attachments,
// every bone turning back and forth), started headless in this process and stepped and drawn frame after frame (the
// instances' clocks advanced, their skeletons posed, every attachment written into the batch, the frame presented).
// Its peer is a skeletal animator as a game would write it over SDL2's renderer at full strength
// (BenchSDLGeometryPeer, batched): each of its 200 skeletons keeps its own clock, and every frame each one's clock
// is advanced, every bone's rotation interpolated between the animation's keys, the chain's world transforms
// composed from the skeleton's place and each attachment's vertices transformed by its bone into one vertex array
// (colours, texture coordinates and indices are set once), drawn in one indexed SDL_RenderGeometry call.
// Before timing, one frame of each is drawn at the same point of the animation and read back: both hold the same
// number of triangles and agree in red, green and blue but for a few edge pixels. The last line is "ratio R"
// (engine / SDL2, of the medians).
#include "BenchGame.h"
#include "BenchRatios.h"
#include "BenchRenderer.h"
#include "BenchSDLPeer.h"
#include "BenchStartup.h"
#include "SkeletonGame.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "objects/CInstance.h"
#include "skeleton/CSkeletonInstance.h"
#include "skeleton/CSkeletonSprite.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kColumns = 20, kRows = 10, kInstances = kColumns * kRows;
constexpr int kBones = 20;
constexpr int kFirstId = 100001;
// The skeleton plays 10 frames a second in a 60-step game: a sixth of a frame a step.
constexpr float kFramesPerSecond = 10;
constexpr float kSecondsPerStep = 1.0f / 60;

// The skeleton as both sides know it: a chain of bones kBoneLength apart, each showing a square of side 2 x kHalf,
// a region (even bones) or a five-vertex mesh of four triangles (odd bones), in a colour of its own. The animation
// turns every bone from 0 to kSwing degrees and back in kDuration seconds, linearly.
constexpr float kBoneLength = 1.5f, kHalf = 1.5f;
constexpr float kSwing = 8, kDuration = 1;
constexpr float kRegionCorners[8] = {-kHalf, -kHalf, -kHalf, kHalf, kHalf, kHalf, kHalf, -kHalf};
constexpr float kRegionUVs[8] = {0, 1, 0, 0, 1, 0, 1, 1};
constexpr int kRegionTriangles[6] = {0, 1, 2, 2, 3, 0};
constexpr float kMeshVertices[10] = {-kHalf, -kHalf, kHalf, -kHalf, kHalf, kHalf, -kHalf, kHalf, 0, 0};
constexpr float kMeshUVs[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f};
constexpr int kMeshTriangles[12] = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};

SDL_Color SlotColour(int bone)
{
    return {uint8_t(40 + bone * 10), uint8_t(240 - bone * 10), 255, 255};
}

float PlaceX(int i)
{
    return 12.0f + float(i % kColumns) * 32.0f;
}

float PlaceY(int i)
{
    return 24.0f + float(i / kColumns) * 48.0f;
}

template <typename Number, size_t N>
std::string JsonList(const Number (&values)[N])
{
    std::string text;
    for (size_t i = 0; i < N; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%g", i ? ", " : "", double(values[i]));
        text += number;
    }
    return "[" + text + "]";
}

std::string SkeletonJson()
{
    char text[160];
    std::string bones = R"({"name": "b0"})", slots, skin, timelines;
    for (int k = 1; k < kBones; ++k) {
        std::snprintf(text, sizeof text, R"(, {"name": "b%d", "parent": "b%d", "x": %g, "length": %g})", k, k - 1,
                      double(kBoneLength), double(kBoneLength));
        bones += text;
    }
    std::snprintf(text, sizeof text, R"({"path": "square", "width": %g, "height": %g})", double(2 * kHalf),
                  double(2 * kHalf));
    const std::string region = text;
    const std::string mesh = R"({"type": "mesh", "path": "square", "uvs": )" + JsonList(kMeshUVs) +
                             R"(, "vertices": )" + JsonList(kMeshVertices) + R"(, "triangles": )" +
                             JsonList(kMeshTriangles) + R"(, "hull": 4})";
    std::snprintf(text, sizeof text, R"({"rotate": [{"time": 0}, {"time": %g, "value": %g}, {"time": %g}]})",
                  double(kDuration / 2), double(kSwing), double(kDuration));
    const std::string rotate = text;
    for (int k = 0; k < kBones; ++k) {
        const std::string bone = "b" + std::to_string(k), slot = "s" + std::to_string(k);
        const SDL_Color c = SlotColour(k);
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
        slots += std::string(k ? ", " : "") + R"({"name": ")" + slot + R"(", "bone": ")" + bone +
                 R"(", "attachment": "a", "color": ")" + text + R"("})";
        skin += std::string(k ? ", " : "") + "\"" + slot + R"(": {"a": )" + (k % 2 == 0 ? region : mesh) + "}";
        timelines += std::string(k ? ", " : "") + "\"" + bone + R"(": )" + rotate;
    }
    return R"({"skeleton": {"spine": "4.0.64"}, "bones": [)" + bones + R"(], "slots": [)" + slots +
           R"(], "skins": [{"name": "default", "attachments": {)" + skin +
           R"(}}], "animations": {"wiggle": {"bones": {)" + timelines + "}}}}";
}

std::vector<uint8_t> GameFile()
{
    skeletongame::Game game;
    game.windowWidth = kWidth;
    game.windowHeight = kHeight;
    game.block = {2, SkeletonJson(), "p0.png\nsize: 4,4\nsquare\n  bounds: 0,0,4,4\n", {}, {{4, 4, 0}}};
    datafile::ObjectRecord object;
    object.name = "obj_skeleton";
    object.sprite = 0;
    game.objects = {object};
    datafile::RoomRecord room;
    room.name = "rm_skeletons";
    room.version = 2;
    room.width = kWidth;
    room.height = kHeight;
    for (int i = 0; i < kInstances; ++i) {
        datafile::RoomInstance placed;
        placed.object = 0;
        placed.id = kFirstId + i;
        placed.x = int32_t(PlaceX(i));
        placed.y = int32_t(PlaceY(i));
        room.instances.push_back(placed);
    }
    // Over black, cleared every frame by the background layer.
    const datafile::RoomLayerRecord background = datafile::BlackBackgroundLayer(2);
    datafile::RoomLayerRecord instances;
    instances.name = "Instances";
    instances.id = 1;
    instances.type = datafile::ROOM_LAYER_INSTANCES;
    for (const datafile::RoomInstance& placed : room.instances)
        instances.instances.push_back(placed.id);
    room.layers = {background, instances};
    game.rooms = {room};
    return skeletongame::Build(game);
}

// --- the engine

class Engine {
public:
    Engine() : m_game("bench_skeleton", GameFile()) {}
    bool Ready() const { return m_game.Ready(); }
    void Frame() { m_game.Frame(); }
    // The frame's step and draw; the frame is ended by the caller.
    void StepAndDraw() { m_game.StepAndDraw(); }
    std::vector<uint32_t> Read() { return BenchRenderer_Read(kWidth, kHeight); }

private:
    BenchGame m_game;
};

// --- a skeletal animator of the game's own over SDL2's renderer

class SDLSide {
public:
    SDLSide() : m_sdl(kWidth, kHeight, std::vector<uint32_t>(16, 0xFFFFFFFF), 4, 4)
    {
        for (int k = 0; k < kBones; ++k) {
            m_bones[size_t(k)].keys = {{{0, 0}, {kDuration / 2, kSwing}, {kDuration, 0}}};
            if (k % 2 == 0)
                AddAttachment(k, kRegionCorners, kRegionUVs, kRegionTriangles);
            else
                AddAttachment(k, kMeshVertices, kMeshUVs, kMeshTriangles);
        }
        const size_t vertices = m_vertices.size(), indices = m_indices.size();
        m_vertices.reserve(vertices * kInstances);
        m_indices.reserve(indices * kInstances);
        for (int i = 1; i < kInstances; ++i) {
            for (size_t v = 0; v < vertices; ++v)
                m_vertices.push_back(m_vertices[v]);
            for (size_t n = 0; n < indices; ++n)
                m_indices.push_back(m_indices[n] + i * int(vertices));
        }
        m_clocks.assign(kInstances, 0.0f);
    }

    const std::string& Error() const { return m_sdl.Error(); }

    // Every skeleton at the same point of its animation, posed and drawn.
    void DrawAt(float seconds)
    {
        m_clocks.assign(kInstances, seconds);
        PoseAndDraw();
    }

    // A frame: every skeleton's clock a step on, posed and drawn.
    void Next()
    {
        for (float& clock : m_clocks)
            clock = std::fmod(clock + kSecondsPerStep, kDuration);
        PoseAndDraw();
    }

    std::vector<uint32_t> Read() { return m_sdl.Peer().Read(kWidth, kHeight); }
    BenchSDLPeer& Peer() { return m_sdl.Peer(); }
    size_t Triangles() const { return m_indices.size() / 3; }

private:
    struct Key {
        float time, degrees;
    };
    struct Bone {
        std::array<Key, 3> keys;
        float a, b, c, d, x, y; // world transform
    };
    // An attachment's vertices in its bone's space.
    struct Attachment {
        std::array<float, 10> local;
        size_t count;
    };

    // The first skeleton's share: the slot's attachment, its vertices' colour and texture coordinates, its
    // triangles.
    template <size_t Pairs, size_t Indices>
    void AddAttachment(int bone, const float (&local)[Pairs], const float (&uvs)[Pairs], const int (&triangles)[Indices])
    {
        Attachment& attachment = m_slots[size_t(bone)];
        std::copy(std::begin(local), std::end(local), attachment.local.begin());
        attachment.count = Pairs / 2;
        const int first = int(m_vertices.size());
        for (size_t v = 0; v < Pairs / 2; ++v)
            m_vertices.push_back({{0, 0}, SlotColour(bone), {uvs[v * 2], uvs[v * 2 + 1]}});
        for (int index : triangles)
            m_indices.push_back(first + index);
    }

    // The keys' rotation at the time, linear between keys.
    static float Rotation(const Bone& bone, float time)
    {
        size_t next = 1;
        while (next + 1 < bone.keys.size() && bone.keys[next].time <= time)
            ++next;
        const Key& from = bone.keys[next - 1];
        const Key& to = bone.keys[next];
        const float t = std::clamp((time - from.time) / (to.time - from.time), 0.0f, 1.0f);
        return from.degrees + (to.degrees - from.degrees) * t;
    }

    // The chain's world transforms from the root at (x, y), y pointing down; each bone kBoneLength along its
    // parent's x axis, turned by its rotation.
    void Pose(float time, float x, float y)
    {
        constexpr float kRadians = 3.14159265f / 180;
        const Bone* parent = nullptr;
        for (Bone& bone : m_bones) {
            const float turn = Rotation(bone, time) * kRadians;
            const float cs = std::cos(turn), sn = std::sin(turn);
            if (!parent) {
                bone.a = cs, bone.b = -sn, bone.c = -sn, bone.d = -cs;
                bone.x = x, bone.y = y;
            } else {
                bone.a = parent->a * cs + parent->b * sn;
                bone.b = parent->b * cs - parent->a * sn;
                bone.c = parent->c * cs + parent->d * sn;
                bone.d = parent->d * cs - parent->c * sn;
                bone.x = parent->a * kBoneLength + parent->x;
                bone.y = parent->c * kBoneLength + parent->y;
            }
            parent = &bone;
        }
    }

    // Only the positions change from frame to frame.
    void PoseAndDraw()
    {
        SDL_Vertex* v = m_vertices.data();
        for (int i = 0; i < kInstances; ++i) {
            Pose(m_clocks[size_t(i)], PlaceX(i), PlaceY(i));
            for (int k = 0; k < kBones; ++k) {
                const Bone& bone = m_bones[size_t(k)];
                const Attachment& attachment = m_slots[size_t(k)];
                for (size_t p = 0; p < attachment.count; ++p, ++v) {
                    const float lx = attachment.local[p * 2], ly = attachment.local[p * 2 + 1];
                    v->position = {bone.a * lx + bone.b * ly + bone.x, bone.c * lx + bone.d * ly + bone.y};
                }
            }
        }
        m_sdl.Draw(m_vertices, m_indices);
    }

    BenchSDLGeometryPeer m_sdl;
    std::array<Bone, kBones> m_bones{};
    std::array<Attachment, kBones> m_slots{};
    std::vector<SDL_Vertex> m_vertices; // every skeleton's, in draw order
    std::vector<int> m_indices;
    std::vector<float> m_clocks; // seconds into the animation, a skeleton each
};

size_t EngineTriangles()
{
    size_t indices = 0;
    const CSkeletonInstance skeleton(Sprite_Data(0)->skeleton);
    for (const spSlot* slot : skeleton.Skeleton()->drawOrder)
        indices += slot->attachment->type == SP_ATTACHMENT_REGION
                       ? 6
                       : static_cast<const spMeshAttachment*>(slot->attachment)->triangles.size();
    return indices / 3 * kInstances;
}

// Seven frames on, the engine's instances stand at one image; SDL's skeletons are posed at that image's time.
bool SameFrames()
{
    std::vector<uint32_t> ours;
    float image = -1;
    size_t triangles = 0;
    {
        Engine engine;
        if (!engine.Ready()) {
            std::fprintf(stderr, "the game did not start\n");
            return false;
        }
        const CSprite* sprite = Sprite_Data(0);
        if (!sprite || !sprite->skeleton) {
            std::fprintf(stderr, "no skeleton sprite: %s\n", Skeleton_LastError());
            return false;
        }
        for (int i = 0; i < 7; ++i)
            engine.Frame();
        const CInstance* first = Instance_FindById(kFirstId);
        image = first ? first->i_imageindex : -1;
        ours = engine.Read();
        triangles = EngineTriangles();
    }
    if (image <= 0) {
        std::fprintf(stderr, "the skeletons did not animate (image %g)\n", image);
        return false;
    }
    SDLSide sdl;
    if (!sdl.Error().empty()) {
        std::fprintf(stderr, "%s\n", sdl.Error().c_str());
        return false;
    }
    sdl.DrawAt(image / kFramesPerSecond);
    if (sdl.Triangles() != triangles) {
        std::fprintf(stderr, "triangles: engine %zu, SDL2 %zu\n", triangles, sdl.Triangles());
        return false;
    }
    // Edges of turned triangles may fall on either side of a pixel centre in the two rasterisers.
    const size_t differing = Bench_DifferingPixels(ours, sdl.Read(), kWidth, 2);
    if (differing > size_t(kWidth * kHeight / 200)) {
        std::fprintf(stderr, "%zu pixels differ at image %g\n", differing, image);
        return false;
    }
    return true;
}

void BM_EngineSkeletons(benchmark::State& state)
{
    Bench_EngineFrames<Engine>(state, [](Engine& engine) { engine.StepAndDraw(); }, "the game did not start");
    state.counters["skeletons"] = kInstances;
}

void BM_SDLSkeletons(benchmark::State& state)
{
    Bench_PeerFrames<SDLSide>(state, [](SDLSide& sdl) { sdl.Next(); });
    state.counters["skeletons"] = kInstances;
}

BENCHMARK(BM_EngineSkeletons)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SDLSkeletons)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return Bench_DrawingMain(argc, argv, "bench_skeleton", SameFrames, "the engine and SDL2 disagree",
                             {{"200 skeletons of 20 bones animated and drawn a frame / SDL2 batched",
                               "BM_EngineSkeletons/process_time/real_time", "BM_SDLSkeletons/process_time/real_time"}});
}
