// Rooms drawn through their views: a game of 10 000 instances on 20 instance layers, each instance's Draw event filling
// an 8 x 8 rectangle in its own colour, seen through two views side by side - 20 000 rectangles a frame - started
// headless in this process and stepped and drawn frame after frame (the step and draw of the frame body, the
// application surface copied to the window, the frame presented). Its peer is SDL2's renderer at full strength
// (BenchSDLPeer, batched) filling the same 20 000 rectangles a frame, view by view through viewports, in the same
// order. One frame of each is read back and compared pixel for pixel before timing; each timed frame ends with a
// one-pixel read-back on both sides, so that both count finished frames. The last line is the ratio of the
// medians (engine / SDL2).
#include "BenchGame.h"
#include "BenchRatios.h"
#include "BenchRenderer.h"
#include "BenchSDLPeer.h"
#include "BenchStartup.h"

#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "objects/CInstance.h"
#include "render/GR_Primitives.h"
#include "script/Code_Main.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kInstances = 10000;
constexpr int kLayers = 20;
constexpr int kSize = 8;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kViews = 2;
constexpr int kFirstId = 100001;

struct Box {
    int x, y;
    uint8_t r, g, b;
};

// Instance k stands on layer k mod 20; layer i has depth 10 i.
std::vector<Box> MakeBoxes()
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> x(0, kWidth - kSize), y(0, kHeight - kSize), channel(1, 255);
    std::vector<Box> boxes;
    for (int i = 0; i < kInstances; ++i)
        boxes.push_back({x(random), y(random), uint8_t(channel(random)), uint8_t(channel(random)),
                         uint8_t(channel(random))});
    return boxes;
}

// The order both sides draw in: the deepest layer first, each layer's instances in the order its record lists them.
std::vector<int> DrawOrder()
{
    std::vector<int> order;
    for (int layer = kLayers - 1; layer >= 0; --layer) {
        for (int k = layer; k < kInstances; k += kLayers)
            order.push_back(k);
    }
    return order;
}

// --- the engine

// The compiled Draw event: the instance's rectangle in its blend colour.
void DrawEvent(ZZObjectBase* self, ZZObjectBase*)
{
    auto* instance = static_cast<CInstance*>(self);
    GR_Draw_SetColour(instance->i_imageblend);
    GR_Draw_Rectangle(instance->i_x, instance->i_y, instance->i_x + float(kSize) - 0.01f,
                      instance->i_y + float(kSize) - 0.01f, false);
}

const TSLScriptTableEntry kScripts[] = {
    {"tsl_Object_obj_box_Draw_0", reinterpret_cast<TSLEntryFunction>(DrawEvent), nullptr}};

void Link(CompiledGameDescriptor* record)
{
    *record = CompiledGameDescriptor{};
    record->scriptCount = 1;
    record->scripts = kScripts;
}

std::vector<uint8_t> GameFile(const std::vector<Box>& boxes)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "bench_room";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    datafile::ObjectRecord box;
    box.name = "obj_box";
    box.events = {datafile::ObjectEvent{8, 0, 0}};
    datafile::WriteOBJT(w, header.version, {box});
    datafile::RoomRecord room;
    room.name = "rm_boxes";
    room.width = kWidth;
    room.height = kHeight;
    room.viewsEnabled = true;
    for (int v = 0; v < kViews; ++v) {
        datafile::RoomView view;
        view.enabled = true;
        view.viewX = view.portX = v * kWidth / kViews;
        view.viewWidth = view.portWidth = kWidth / kViews;
        view.viewHeight = view.portHeight = kHeight;
        room.views.push_back(view);
    }
    for (int layer = 0; layer < kLayers; ++layer) {
        datafile::RoomLayerRecord record;
        record.id = layer + 1;
        record.name = "Boxes" + std::to_string(layer);
        record.type = datafile::ROOM_LAYER_INSTANCES;
        record.depth = 10 * layer;
        for (int k = layer; k < kInstances; k += kLayers)
            record.instances.push_back(kFirstId + k);
        room.layers.push_back(record);
    }
    for (int k = 0; k < kInstances; ++k) {
        datafile::RoomInstance placed;
        placed.object = 0;
        placed.id = kFirstId + k;
        placed.x = boxes[size_t(k)].x;
        placed.y = boxes[size_t(k)].y;
        placed.colour = 0xFF000000u | boxes[size_t(k)].r | uint32_t(boxes[size_t(k)].g) << 8 |
                        uint32_t(boxes[size_t(k)].b) << 16;
        room.instances.push_back(placed);
    }
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

class Engine {
public:
    Engine() : m_game("bench_room", GameFile(MakeBoxes()), Link)
    {
        // Pixel offsets off: rectangles then cover [x, x + 8) as SDL2's do.
        GR_GetDrawState().offsetX = GR_GetDrawState().offsetY = 0;
    }

    bool Ready() const { return m_game.Ready(); }

    // The frame's step and draw; the frame is ended by the caller.
    void Draw() { m_game.StepAndDraw(); }

private:
    BenchGame m_game;
};

// --- SDL2's renderer

class SDLSide {
public:
    SDLSide() : m_peer(kWidth, kHeight), m_boxes(MakeBoxes()), m_order(DrawOrder()) {}

    const std::string& Error() const { return m_peer.Error(); }
    BenchSDLPeer& Peer() { return m_peer; }

    void Draw()
    {
        SDL_Renderer* renderer = m_peer.Renderer();
        SDL_RenderSetViewport(renderer, nullptr);
        m_peer.ClearBlack();
        for (int v = 0; v < kViews; ++v) {
            const int left = v * kWidth / kViews;
            const SDL_Rect port{left, 0, kWidth / kViews, kHeight};
            SDL_RenderSetViewport(renderer, &port);
            for (int k : m_order) {
                const Box& box = m_boxes[size_t(k)];
                SDL_SetRenderDrawColor(renderer, box.r, box.g, box.b, 255);
                const SDL_Rect area{box.x - left, box.y, kSize, kSize};
                SDL_RenderFillRects(renderer, &area, 1);
            }
        }
    }

private:
    BenchSDLPeer m_peer;
    std::vector<Box> m_boxes;
    std::vector<int> m_order;
};

// Red, green and blue must agree everywhere.
bool SameFrames()
{
    return Bench_SameFrames<Engine, SDLSide>(kWidth, kHeight, 0, [](auto& side) { side.Draw(); });
}

void BM_EngineRoom(benchmark::State& state)
{
    Bench_EngineFrames<Engine>(state, [](Engine& engine) { engine.Draw(); }, "the game did not start");
}

void BM_SDLRects(benchmark::State& state)
{
    Bench_PeerFrames<SDLSide>(state, [](SDLSide& sdl) { sdl.Draw(); });
}

BENCHMARK(BM_EngineRoom)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SDLRects)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const int status =
        Bench_DrawingMain(argc, argv, "bench_room", SameFrames, "the engine and SDL2 drew different frames",
                          {{"20000 rectangles of 10000 instances through 2 views / SDL2 batched",
                            "BM_EngineRoom/process_time/real_time", "BM_SDLRects/process_time/real_time"}});
    GC_StopThread();
    return status;
}
