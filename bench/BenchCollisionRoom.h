// The room the collision benchmarks share: 10 000 16 x 16 rectangle instances of one object (obj_block, with a
// Collision event with itself) at positions and speeds drawn from a fixed seed in a 4096 x 4096 room, in the
// compatibility mode (whole-pixel boxes, right and bottom edges included), and the same boxes as their peers see
// them.
#pragma once

#include "BenchRatios.h"
#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Collision_Hooks.h"
#include "objects/Collision_Trees.h"
#include "objects/Event_Dispatch.h"
#include "rooms/CRoom.h"
#include "script/Code_Main.h"
#include "script/Event_Numbers.h"
#include "support/ChunkFixture.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace benchroom {

constexpr int32_t kInstances = 10000;
constexpr float kRoomSide = 4096;
constexpr float kSide = 16;
constexpr float kMaxStep = 2;

// One body's motion, the same on both sides.
struct Mover {
    float x, y, vx, vy;
};

inline void Advance(Mover& m)
{
    m.x += m.vx;
    m.y += m.vy;
    if (m.x < 0 || m.x > kRoomSide - kSide) {
        m.vx = -m.vx;
        m.x += 2 * m.vx;
    }
    if (m.y < 0 || m.y > kRoomSide - kSide) {
        m.vy = -m.vy;
        m.y += 2 * m.vy;
    }
}

inline std::vector<Mover> StartingMovers()
{
    std::mt19937 random(20240612);
    std::uniform_real_distribution<float> position(0, kRoomSide - kSide);
    std::uniform_real_distribution<float> speed(0.25f, kMaxStep);
    std::bernoulli_distribution negative(0.5);
    std::vector<Mover> movers(kInstances);
    for (Mover& m : movers) {
        m.x = position(random);
        m.y = position(random);
        m.vx = negative(random) ? -speed(random) : speed(random);
        m.vy = negative(random) ? -speed(random) : speed(random);
    }
    return movers;
}

// The whole-pixel box of the compatibility mode: [round(x), round(x) + 15].
struct PixelBox {
    float left, top, right, bottom;
};

inline PixelBox BoxOf(const Mover& m)
{
    const float left = std::rint(m.x), top = std::rint(m.y);
    return PixelBox{left, top, left + kSide - 1, top + kSide - 1};
}

inline bool BoxesMeet(const PixelBox& a, const PixelBox& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The game whose one script is the block's Collision event, the sprite, the object and the room made current with an
// instance at each start, the trees built. False when the object chunk does not load.
inline bool SetUpRoom(TSLEntryFunction collisionEvent, CRoom* room, const std::vector<Mover>& start,
                      std::vector<CInstance*>* instances)
{
    static std::vector<uint8_t> objectFile;
    static TSLScriptTableEntry scripts[1];
    static CompiledGameDescriptor game{};
    scripts[0] = TSLScriptTableEntry{"tsl_Object_obj_block_Collision_obj_block", collisionEvent, nullptr};
    game.scriptCount = 1;
    game.scripts = scripts;
    Code_SetCompiledGame(&game);
    Sprite_InstallHooks();
    CSprite* sprite = Sprite_Data(Sprite_Create("spr_block"));
    sprite->width = sprite->height = int32_t(kSide);
    sprite->bbox = SpriteRect{0, 0, kSide - 1, kSide - 1};
    sprite->numFrames = 1;
    sprite->collisionKind = COLLISION_KIND_RECTANGLE;
    datafile::ObjectRecord block;
    block.name = "obj_block";
    block.sprite = 0;
    block.events = {datafile::ObjectEvent{EVENT_COLLISION, 0, 0}};
    datafile::Writer w;
    datafile::WriteOBJT(w, 17, {block});
    datafile::WriteSTRG(w);
    objectFile = w.Finish();
    if (!Object_Load(ChunkOf(objectFile, "OBJT"), 17))
        return false;
    ObjectLists_Build();
    Collision_SetCompatibilityMode(true);
    Room_SetCurrent(room);
    for (const Mover& m : start)
        instances->push_back(room->CreateInstanceAtDepth(m.x, m.y, 0, 0));
    Collision_RebuildTrees(true);
    return true;
}

// The registered runs, 7 times interleaved unless the command line says otherwise; the last line is the pair's
// "ratio R", the medians of ours over the peer's (both names as registered, "/real_time" included). The room is
// done with before the program ends: its layers reach tables that static destruction may already have taken.
inline int RunAndPrintRatio(int argc, char** argv, CRoom* room, const char* label, const char* ours,
                            const char* peer)
{
    const bool known = Bench_InitComparing(argc, argv);
    if (known)
        Bench_RunAndCompare({{label, ours, peer}});
    room->FreeLayers();
    Room_SetCurrent(nullptr);
    return known ? 0 : 1;
}

} // namespace benchroom
