// The particle subsystem in the running engine, headless: a particle-system element of the room data gets its system
// when the room starts and draws on its layer, moves with layer_particle_x at the system's next step and stops
// drawing with automatic draw off; a burst of an asset made by the built-ins draws where it was asked.
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_PSEM.h"
#include "datafile/Chunk_PSYS.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "rooms/CRoom.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"
#include "support/RenderFrame.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t kWidth = 160, kHeight = 96;
constexpr int32_t kPlacedId = 0x8000000;
constexpr uint32_t kRed = 0xFF0000FF;

// One emitter bursting one red square of 16 x 16 pixels at the system's origin, never moving, never dying, placed
// in the room over a black background.
std::vector<uint8_t> SquareGame()
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "Particles";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    datafile::ParticleEmitterEntry square;
    square.name = "square";
    square.mode = 1;
    square.number = 1;
    square.shape = 2;
    square.sizeXMin = square.sizeXMax = square.sizeYMin = square.sizeYMax = 0.25f;
    square.colours[0] = square.colours[1] = square.colours[2] = kRed;
    square.lifeMin = square.lifeMax = 100000;
    datafile::WritePSEM(w, {square});
    datafile::ParticleSystemEntry system;
    system.name = "ps_square";
    system.emitters = {0};
    datafile::WritePSYS(w, {system});

    const datafile::RoomLayerRecord background = datafile::BlackBackgroundLayer(2);
    datafile::RoomLayerRecord assets;
    assets.name = "Assets";
    assets.id = 1;
    datafile::ParticleRecordData placed;
    placed.name = "placed";
    placed.systemId = kPlacedId;
    placed.asset = 0;
    placed.x = 100;
    placed.y = 50;
    assets.assets.particles = std::vector<datafile::ParticleRecordData>{placed};
    datafile::RoomRecord room;
    room.name = "rm_particles";
    room.width = kWidth;
    room.height = kHeight;
    room.layers = {background, assets};
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

bool IsRed(int32_t x, int32_t y)
{
    return (ReadFrame(x, y, 1, 1).at(0) & 0xFFFFFF) == (kRed & 0xFFFFFF);
}

class ParticleGame : public testing::Test, public BuiltinCaller {
protected:
    void SetUp() override { ASSERT_TRUE(m_engine.Start(SquareGame())) << m_engine.Log(); }

    // The element of the room data, as the built-ins find it.
    double Element()
    {
        RValue args[] = {String("Assets"), String("placed")};
        const double id = CallWith("layer_particle_get_id", args, 2);
        RValue_Free(&args[0]);
        RValue_Free(&args[1]);
        return id;
    }

    EngineHarness m_engine;
};

TEST_F(ParticleGame, APlacedSystemDrawsOnItsLayerAndFollowsItsElement)
{
    EngineHarness::StepFrames(2);
    EXPECT_TRUE(IsRed(100, 50));
    EXPECT_TRUE(IsRed(107, 57)) << "16 x 16 around the whole pixel";
    EXPECT_FALSE(IsRed(109, 50));

    const double element = Element();
    ASSERT_GE(element, 0);
    Call("layer_particle_get_instance", {element});
    EXPECT_EQ(LastResult().v32, kPlacedId) << "the id the room data gave";
    Call("layer_particle_x", {element, 20});
    EngineHarness::StepFrames(1);
    EXPECT_TRUE(IsRed(20, 50)) << "moved at the system's next step";
    EXPECT_FALSE(IsRed(100, 50));

    RValue system[] = {Ref(0x4000004, kPlacedId), Number(0)};
    CallWith("part_system_automatic_draw", system, 2);
    EngineHarness::StepFrames(1);
    EXPECT_FALSE(IsRed(20, 50)) << "automatic draw off";
}

TEST_F(ParticleGame, ABurstOfAnAssetDrawsWhereItWasAsked)
{
    Call("part_system_create", {});
    ASSERT_EQ(LastResult().Kind(), VALUE_REF);
    const double system = LastResult().v32;
    Call("part_particles_burst", {system, 40, 30, 0});
    EngineHarness::StepFrames(2);
    EXPECT_TRUE(IsRed(40, 30));
    EXPECT_TRUE(IsRed(100, 50)) << "the placed system too";
}

} // namespace
