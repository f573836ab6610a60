// Skeletons animated and drawn: a game of 200 instances of a 20-bone skeleton (ten region and ten mesh attachments,
// every bone turning back and forth), started headless in this process and stepped and drawn frame after frame (the
// instances' clocks advanced, their skeletons posed, every attachment written into the batch, the frame presented).
// Its peer is SDL2's renderer at full strength (BenchSDLGeometryPeer, batched) drawing the same triangles with the
// same texture: the skeleton's triangles at each of the animation's poses are made once beforehand, and every frame
// moves them to the 200 places into one vertex array drawn in one SDL_RenderGeometry call (the floor of drawing them).
// Before timing, one frame of each is read back: both hold the same number of triangles and agree in red, green and
// blue but for a few edge pixels. The last line is "ratio R" (engine / SDL2, of the medians).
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

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kColumns = 20, kRows = 10, kInstances = kColumns * kRows;
constexpr int kBones = 20;
constexpr int kFirstId = 100001;
// The skeleton plays 10 frames a second in a 60-step game: a sixth of a frame a step, 60 poses a loop.
constexpr int kPoses = 60;

float PlaceX(int i)
{
    return 12.0f + float(i % kColumns) * 32.0f;
}

float PlaceY(int i)
{
    return 24.0f + float(i / kColumns) * 48.0f;
}

// A chain of 20 bones 1.5 pixels apart; bone k shows a 3 x 3 region (even k) or a five-vertex mesh of four
// triangles (odd k), in a colour of its own; the animation turns every bone by up to 8 degrees and back in 1 s.
std::string SkeletonJson()
{
    std::string bones = R"({"name": "b0"})", slots, skin, timelines;
    for (int k = 1; k < kBones; ++k)
        bones += R"(, {"name": "b)" + std::to_string(k) + R"(", "parent": "b)" + std::to_string(k - 1) +
                 R"(", "x": 1.5, "length": 1.5})";
    for (int k = 0; k < kBones; ++k) {
        const std::string bone = "b" + std::to_string(k), slot = "s" + std::to_string(k);
        char colour[9];
        std::snprintf(colour, sizeof colour, "%02x%02xffff", 40 + k * 10, 240 - k * 10);
        slots += std::string(k ? ", " : "") + R"({"name": ")" + slot + R"(", "bone": ")" + bone +
                 R"(", "attachment": "a", "color": ")" + colour + R"("})";
        const std::string attachment =
            k % 2 == 0 ? R"({"path": "square", "width": 3, "height": 3})"
                       : R"({"type": "mesh", "path": "square", "uvs": [0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5],
                            "vertices": [-1.5, -1.5, 1.5, -1.5, 1.5, 1.5, -1.5, 1.5, 0, 0],
                            "triangles": [0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4], "hull": 4})";
        skin += std::string(k ? ", " : "") + "\"" + slot + R"(": {"a": )" + attachment + "}";
        timelines += std::string(k ? ", " : "") + "\"" + bone +
                     R"(": {"rotate": [{"time": 0}, {"time": 0.5, "value": 8}, {"time": 1}]})";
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

// The skeleton's triangles at pose p (image p / 6), one vertex per index, around the origin; made with the engine's
// own skeletons while a game runs.
using Pose = std::vector<SDL_Vertex>;

Pose PoseAt(float image)
{
    const CSprite* sprite = Sprite_Data(0);
    spBone_setYDown(true);
    CSkeletonInstance skeleton(sprite->skeleton);
    skeleton.Update(image, 1, 1, 0, nullptr, sprite);
    Pose pose;
    for (spSlot* slot : skeleton.Skeleton()->drawOrder) {
        const spColor& c = slot->color;
        const SDL_Color colour{uint8_t(c.r * 255), uint8_t(c.g * 255), uint8_t(c.b * 255), uint8_t(c.a * 255)};
        float world[10];
        const float* uvs = nullptr;
        const uint16_t* triangles = nullptr;
        size_t indices = 0;
        static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
        if (slot->attachment->type == SP_ATTACHMENT_REGION) {
            auto* region = static_cast<spRegionAttachment*>(slot->attachment);
            spRegionAttachment_computeWorldVertices(region, slot->bone, world, 0, 2);
            uvs = region->uvs, triangles = kQuad, indices = 6;
        } else {
            auto* mesh = static_cast<spMeshAttachment*>(slot->attachment);
            spVertexAttachment_computeWorldVertices(mesh, slot, 0, 10, world, 0, 2);
            uvs = mesh->uvs.data(), triangles = mesh->triangles.data(), indices = mesh->triangles.size();
        }
        for (size_t k = 0; k < indices; ++k) {
            const int v = triangles[k];
            pose.push_back({{world[v * 2], world[v * 2 + 1]}, colour, {uvs[v * 2], uvs[v * 2 + 1]}});
        }
    }
    return pose;
}

std::vector<Pose> g_poses; // kPoses of them, made before timing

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

// --- SDL2's renderer

class SDLSide {
public:
    SDLSide() : m_sdl(kWidth, kHeight, std::vector<uint32_t>(16, 0xFFFFFFFF), 4, 4) {}

    const std::string& Error() const { return m_sdl.Error(); }

    // Every instance's copy of the pose's triangles.
    void Draw(const Pose& pose)
    {
        m_vertices.resize(pose.size() * kInstances);
        SDL_Vertex* v = m_vertices.data();
        for (int i = 0; i < kInstances; ++i) {
            const float x = PlaceX(i), y = PlaceY(i);
            for (const SDL_Vertex& p : pose)
                *v++ = {{p.position.x + x, p.position.y + y}, p.color, p.tex_coord};
        }
        m_sdl.Draw(m_vertices);
    }

    // The poses follow the engine's clock: one a frame.
    void Next()
    {
        m_pose = (m_pose + 1) % kPoses;
        Draw(g_poses[size_t(m_pose)]);
    }

    std::vector<uint32_t> Read() { return m_sdl.Peer().Read(kWidth, kHeight); }
    BenchSDLPeer& Peer() { return m_sdl.Peer(); }
    size_t Triangles() const { return m_vertices.size() / 3; }

private:
    BenchSDLGeometryPeer m_sdl;
    std::vector<SDL_Vertex> m_vertices;
    int m_pose = 0;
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

// Seven frames on, the engine's instances stand at one image; SDL draws the pose of that image. The poses of the
// loop are made while the game runs.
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
        for (int p = 0; p < kPoses; ++p)
            g_poses.push_back(PoseAt(float(p) / 6));
        g_poses.push_back(PoseAt(image));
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
    sdl.Draw(g_poses.back());
    g_poses.pop_back();
    if (sdl.Triangles() != triangles) {
        std::fprintf(stderr, "triangles: engine %zu, SDL2 %zu\n", triangles, sdl.Triangles());
        return false;
    }
    // Edges of turned triangles may fall on either side of a pixel centre in the two rasterisers.
    const size_t differing = Bench_DifferingPixels(ours, sdl.Read(), kWidth, 2);
    return differing <= size_t(kWidth * kHeight / 200);
}

void BM_EngineSkeletons(benchmark::State& state)
{
    Bench_EngineFrames<Engine>(state, [](Engine& engine) { engine.StepAndDraw(); }, "the game did not start");
    state.counters["skeletons"] = kInstances;
}

void BM_SDLTriangles(benchmark::State& state)
{
    Bench_PeerFrames<SDLSide>(state, [](SDLSide& sdl) { sdl.Next(); });
    state.counters["skeletons"] = kInstances;
}

BENCHMARK(BM_EngineSkeletons)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SDLTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!SameFrames()) {
        std::fprintf(stderr, "bench_skeleton: the engine and SDL2 disagree\n");
        return 1;
    }
    if (!Bench_InitComparing(argc, argv))
        return 1;
    Bench_RunAndCompare({{"200 skeletons of 20 bones animated and drawn a frame / SDL2 batched",
                          "BM_EngineSkeletons/real_time", "BM_SDLTriangles/real_time"}});
    return 0;
}
