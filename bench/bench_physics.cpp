// bench_physics: 500 boxes and circles falling onto a ground, 600 frames at 60 frames per second, stepped through a
// room's physics world (CPhysicsWorld::Update: sub-steps, write-back into the instances, Collision events raised on
// both instances of every touching pair) against a bare b2World stepping the same bodies with the same steps and
// iterations, as Box2D's own users step it (the floor). Both sides' final positions are checked equal first. The
// time per frame is printed; the ratio (engine / bare b2World) closes the output.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Event_Dispatch.h"
#include "physics/CPhysicsFixture.h"
#include "physics/CPhysicsObject.h"
#include "physics/CPhysicsWorld.h"
#include "rooms/CRoom.h"
#include "script/Code_Main.h"
#include "script/Event_Numbers.h"
#include "support/ObjectFixture.h"
#include "support/ScriptTableGame.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kBodies = 500;
constexpr int32_t kFrames = 600;
constexpr int32_t kRate = 60;
constexpr int32_t kIterations = 10;
constexpr float kScale = 0.05f; // metres per pixel
constexpr float kHalf = 8;      // pixels: half a box's side, a ball's radius
enum Objects { OBJ_BOX, OBJ_BALL, OBJ_GROUND };

int64_t g_events = 0;

void CollisionEvent(ZZObjectBase*, ZZObjectBase*)
{
    ++g_events;
}

const TSLScriptTableEntry kScripts[] = {
    {"tsl_Object_obj_body_Collision_0", reinterpret_cast<TSLEntryFunction>(CollisionEvent), nullptr}};

const CompiledGameDescriptor kGame = ScriptTableGame(kScripts);

// Boxes and balls collide with each other and with the ground.
ObjectSlots Objects()
{
    const char* names[] = {"obj_box", "obj_ball", "obj_ground"};
    ObjectSlots slots;
    for (int32_t i = 0; i < 3; ++i) {
        datafile::ObjectRecord record = ObjectNamed(names[i]);
        record.physics.uses = true;
        if (i != OBJ_GROUND) {
            for (int32_t other : {OBJ_BOX, OBJ_BALL, OBJ_GROUND})
                record.events.push_back(datafile::ObjectEvent{EVENT_COLLISION, other, 0});
        }
        slots.push_back(record);
    }
    return slots;
}

// Where body i starts (pixels): a staggered grid of 25 columns above a ground at y 600.
b2Vec2 StartOf(int32_t i)
{
    const int32_t column = i % 25, row = i / 25;
    return b2Vec2(40.0f + column * 24.0f + (row % 2) * 6.0f, 560.0f - row * 24.0f);
}

const b2Vec2 kGround(340, 620);
const float kGroundHalfWidth = 400, kGroundHalfHeight = 20;

std::vector<b2Vec2> BoxPoints(float hw, float hh)
{
    return {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
}

ObjectFixture g_objects;
CRoom g_room("rm_bench");
std::vector<CInstance*> g_instances; // bodies, then the ground
CPhysicsFixture* g_box = nullptr;
CPhysicsFixture* g_ball = nullptr;
CPhysicsFixture* g_groundFixture = nullptr;

bool SetUpGame()
{
    Code_SetCompiledGame(&kGame);
    if (!g_objects.Load(Objects()))
        return false;
    ObjectLists_Build();
    Room_SetCurrent(&g_room);
    for (int32_t i = 0; i < kBodies; ++i)
        g_instances.push_back(g_room.CreateInstanceAtDepth(0, 0, 0, i % 2 ? OBJ_BALL : OBJ_BOX));
    g_instances.push_back(g_room.CreateInstanceAtDepth(kGround.x, kGround.y, 0, OBJ_GROUND));
    for (CInstance* instance : g_instances)
        instance->m_Instflags |= INSTANCE_CREATE_DONE;
    g_box = CPhysicsFixture::Create();
    g_box->SetBoxShape(kHalf * kScale, kHalf * kScale);
    g_box->m_def.density = 1;
    g_ball = CPhysicsFixture::Create();
    g_ball->SetCircleShape(kHalf * kScale);
    g_ball->m_def.density = 1;
    g_groundFixture = CPhysicsFixture::Create();
    g_groundFixture->SetBoxShape(kGroundHalfWidth * kScale, kGroundHalfHeight * kScale);
    return true;
}

// The room's world with every instance bound at its start.
void MakeEngineWorld()
{
    g_room.m_pPhysicsWorld = new CPhysicsWorld(kScale, kRate);
    for (int32_t i = 0; i < kBodies; ++i) {
        CInstance* instance = g_instances[size_t(i)];
        instance->i_x = StartOf(i).x;
        instance->i_y = StartOf(i).y;
        g_room.m_pPhysicsWorld->BindFixture(i % 2 ? g_ball : g_box, instance, 0, 0, false);
    }
    g_room.m_pPhysicsWorld->BindFixture(g_groundFixture, g_instances.back(), 0, 0, false);
}

void FreeEngineWorld()
{
    delete g_room.m_pPhysicsWorld;
    g_room.m_pPhysicsWorld = nullptr;
}

void RunEngine()
{
    for (int32_t frame = 0; frame < kFrames; ++frame)
        g_room.m_pPhysicsWorld->Update(kRate, false);
}

// The floor: the same bodies in a b2World of Box2D's defaults, in the same order, with the same shapes.
struct Floor {
    std::unique_ptr<b2World> world;
    std::vector<b2Body*> bodies;
};

void AddFloorBody(Floor& f, b2BodyType type, b2Vec2 at, const b2Shape& shape, float density)
{
    b2BodyDef bd;
    bd.type = type;
    bd.position = kScale * at;
    b2Body* body = f.world->CreateBody(&bd);
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.density = density;
    body->CreateFixture(&fd);
    f.bodies.push_back(body);
}

Floor MakeFloor()
{
    Floor f;
    f.world = std::make_unique<b2World>(b2Vec2(0, 10));
    b2PolygonShape box;
    const std::vector<b2Vec2> points = BoxPoints(kHalf * kScale, kHalf * kScale);
    box.Set(points.data(), 4);
    b2CircleShape ball;
    ball.m_radius = kHalf * kScale;
    for (int32_t i = 0; i < kBodies; ++i) {
        if (i % 2)
            AddFloorBody(f, b2_dynamicBody, StartOf(i), ball, 1);
        else
            AddFloorBody(f, b2_dynamicBody, StartOf(i), box, 1);
    }
    b2PolygonShape ground;
    const std::vector<b2Vec2> groundPoints = BoxPoints(kGroundHalfWidth * kScale, kGroundHalfHeight * kScale);
    ground.Set(groundPoints.data(), 4);
    AddFloorBody(f, b2_staticBody, kGround, ground, 0);
    return f;
}

void RunFloor(Floor& f)
{
    for (int32_t frame = 0; frame < kFrames; ++frame)
        f.world->Step(1.0f / kRate, kIterations, kIterations);
}

bool SamePositions()
{
    MakeEngineWorld();
    RunEngine();
    Floor floor = MakeFloor();
    RunFloor(floor);
    float worst = 0;
    for (int32_t i = 0; i < kBodies; ++i) {
        const CInstance* instance = g_instances[size_t(i)];
        const b2Vec2 p = (1.0f / kScale) * floor.bodies[size_t(i)]->GetPosition();
        worst = std::max(worst, std::max(std::fabs(instance->i_x - p.x), std::fabs(instance->i_y - p.y)));
    }
    const int64_t events = g_events;
    FreeEngineWorld();
    std::printf("%d bodies after %d frames: largest difference %g pixels; %lld Collision events raised\n", kBodies,
                kFrames, double(worst), static_cast<long long>(events));
    if (worst > 0.001f) {
        std::fprintf(stderr, "bench_physics: the engine and the bare b2World disagree by %g pixels\n", double(worst));
        return false;
    }
    return events > 0;
}

void PerFrame(benchmark::State& state)
{
    // Seconds per frame (printed with its unit prefix: "1.2m" is 1.2 ms).
    state.counters["per_frame"] = benchmark::Counter(
        double(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EngineWorldUpdate(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MakeEngineWorld();
        state.ResumeTiming();
        RunEngine();
        state.PauseTiming();
        FreeEngineWorld();
        state.ResumeTiming();
    }
    PerFrame(state);
}
BENCHMARK(BM_EngineWorldUpdate)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FloorB2World(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Floor floor = MakeFloor();
        state.ResumeTiming();
        RunFloor(floor);
        state.PauseTiming();
        floor = Floor();
        state.ResumeTiming();
    }
    PerFrame(state);
}
BENCHMARK(BM_FloorB2World)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    if (!SetUpGame() || !SamePositions())
        return 1;
    if (!Bench_InitComparing(argc, argv))
        return 1;
    Bench_RunAndCompare({{"physics world update / bare b2World, 600 frames", "BM_EngineWorldUpdate/real_time",
                          "BM_FloorB2World/real_time"}});
    // The room lets its instances go while the tables they are registered in still exist.
    g_room.Reset();
    Room_SetCurrent(nullptr);
    g_objects.Free();
    return 0;
}
