// The particle chunks: the writers' bytes against the layout, what the readers make of them (a type per emitter
// entry with its alphas from the colour words, the name lookup of system assets), the systems made from the assets
// (emitters reversed, bursts at once or after their delay, streams after theirs), and spoiled chunks that fail the
// load with the chunk and the offset named.
#include "ParticleFixture.h"

#include "assets/Function_Resource.h"
#include "datafile/Chunk_PSEM.h"
#include "datafile/Chunk_PSYS.h"
#include "datafile/Chunk_STRG.h"
#include "particles/Particle_Chunks.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using datafile::ParticleEmitterEntry;
using datafile::ParticleSystemEntry;

// Equal delay bounds make the delay exact instead of random, and the region is 10 by 10 around a
// centre of 0, 0 unless the test moves it.
ParticleEmitterEntry Entry(const char* name, int32_t mode, float number, float delay)
{
    ParticleEmitterEntry e;
    e.name = name;
    e.mode = mode;
    e.number = number;
    e.delayMin = e.delayMax = delay;
    e.width = e.height = 10;
    return e;
}

// Emitters A (a burst at once), B (a stream), C (a burst after 10 steps), an empty slot; one system of A, B, C.
std::vector<uint8_t> ThreeEmitters()
{
    datafile::Writer w;
    ParticleEmitterEntry a = Entry("A", kEmitterBurst, 2, 0);
    // The top byte of each colour word becomes an alpha: 0x80 gives 128/255, 0xFF gives 1 and 0x00
    // gives 0.
    a.colours[0] = 0x80112233;
    a.colours[1] = 0xFF445566;
    a.colours[2] = 0x00778899;
    a.centreX = 20;
    a.centreY = 30;
    a.width = 8;
    a.height = 4;
    // The fraction is there to show that the reader truncates: 12.9 becomes a life of 12.
    a.lifeMin = 12.9f;
    a.stepNumber = -3;
    const ParticleEmitterEntry b = Entry("B", kEmitterStream, 1, 0);
    const ParticleEmitterEntry c = Entry("C", kEmitterBurst, 1, 10);
    datafile::WritePSEM(w, {a, b, c, std::nullopt});
    ParticleSystemEntry system;
    system.name = "ps_three";
    system.xorigin = 4;
    system.drawOrder = 1;
    // Index 3 is the empty slot and 99 lies past the table. The writer stores both as given, and
    // both are skipped when a system is made.
    system.emitters = {0, 1, 2, 3, 99};
    // The empty first slot puts ps_three at asset index 1, so an index that ignored empty slots
    // would be noticed.
    datafile::WritePSYS(w, {std::nullopt, system});
    datafile::WriteSTRG(w);
    return w.Finish();
}

// Each test gets its own copy of the three-emitter file, which the tests read as bytes, load into
// the tables, or turn into a running system.
class ParticleChunks : public ParticleTest {
protected:
    bool Load(std::vector<uint8_t>& file)
    {
        // PSEM is read first, and when it fails PSYS isn't read at all.
        return ParticleEmitter_LoadChunk(ChunkOf(file, "PSEM")) && ParticleSystem_LoadChunk(ChunkOf(file, "PSYS"));
    }
    std::vector<uint8_t> m_file = ThreeEmitters();
};

TEST_F(ParticleChunks, WritersLayTheEntriesOutAsTheTablesSay)
{
    const GameDataChunk psem = ChunkOf(m_file, "PSEM");
    const uint8_t* body = psem.body;
    EXPECT_EQ(GameData_U32(body + 4), 4u) << "the entry count";
    const uint32_t first = GameData_U32(body + 8);
    // Positions are offsets from the start of the file, not of the chunk. The body starts with 8
    // bytes up to the end of the count, then four positions of 4 bytes, so the first entry lies 24
    // bytes in and the second at 260.
    EXPECT_EQ(first, psem.offset + 8 + 4 * 4) << "entries follow the positions";
    EXPECT_EQ(GameData_U32(body + 8 + 4), first + 236) << "236 bytes an entry";
    EXPECT_EQ(GameData_U32(body + 8 + 12), 0u) << "an empty slot";
    const uint8_t* a = m_file.data() + first;
    // The first word of an entry is the file offset of its name's characters.
    EXPECT_STREQ(reinterpret_cast<const char*>(m_file.data() + GameData_U32(a)), "A");
    EXPECT_EQ(int32_t(GameData_U32(a + 0x08)), kEmitterBurst);
    EXPECT_FLOAT_EQ(GameData_F32(a + 0x0C), 2);
    EXPECT_FLOAT_EQ(GameData_F32(a + 0x34), 20);
    EXPECT_FLOAT_EQ(GameData_F32(a + 0x3C), 8);
    EXPECT_EQ(GameData_U32(a + 0x60), 0x80112233u);
    EXPECT_EQ(GameData_U32(a + 0x68), 0x00778899u);
    EXPECT_FLOAT_EQ(GameData_F32(a + 0x70), 12.9f);
    EXPECT_EQ(int32_t(GameData_U32(a + 0xE8)), -3);
    // The empty slot costs a position but no entry: 8 + 16 + 3 x 236 = 732 bytes.
    EXPECT_EQ(psem.length, 8 + 4 * 4 + 3 * 236u);

    const GameDataChunk psys = ChunkOf(m_file, "PSYS");
    EXPECT_EQ(GameData_U32(psys.body + 8), 0u);
    const uint8_t* s = m_file.data() + GameData_U32(psys.body + 12);
    EXPECT_EQ(GameData_U32(s + 0x04), 4u);
    EXPECT_EQ(GameData_U32(s + 0x0C), 1u);
    EXPECT_EQ(GameData_U32(s + 0x14), 5u);
    // The emitter indices start at 0x18 with 4 bytes each, so the fifth is the 99.
    EXPECT_EQ(GameData_U32(s + 0x18 + 4 * 4), 99u);
}

TEST_F(ParticleChunks, EachEmitterEntryMakesATypeWithItsAlphasFromTheColourWords)
{
    // Takes the first type id, so that the emitters' types can't line up with their entry
    // positions by accident.
    const int32_t earlier = ParticleType_Create();
    ASSERT_TRUE(Load(m_file));
    EXPECT_EQ(ParticleEmitterAsset_Count(), 4);
    EXPECT_EQ(ParticleEmitterAsset_Get(3), nullptr) << "an empty slot makes nothing";
    EXPECT_EQ(ParticleType_TableSize(), 4) << "three types, after the one made before";
    const CParticleEmitter* a = ParticleEmitterAsset_Get(0);
    EXPECT_EQ(a->parttype, earlier + 1) << "type ids need not be entry positions";
    // The region is the centre plus and minus half the size: 20 - 8/2 = 16 and 20 + 8/2 = 24, and
    // in y 30 - 4/2 = 28 and 30 + 4/2 = 32.
    EXPECT_FLOAT_EQ(a->xmin, 16);
    EXPECT_FLOAT_EQ(a->xmax, 24);
    EXPECT_FLOAT_EQ(a->ymin, 28);
    EXPECT_FLOAT_EQ(a->ymax, 32);
    const CParticleType* t = ParticleType_Get(a->parttype);
    EXPECT_EQ(t->color_mode, kColourThree);
    EXPECT_EQ(uint32_t(t->colours[0]), 0x80112233u) << "kept whole; drawing reads the low 24 bits";
    EXPECT_FLOAT_EQ(t->alpha1, 128.0f / 255);
    EXPECT_FLOAT_EQ(t->alpha2, 1);
    EXPECT_FLOAT_EQ(t->alpha3, 0);
    EXPECT_EQ(t->life_min, 12) << "truncated";
    EXPECT_EQ(t->step_number, -3);

    int32_t type = -1;
    EXPECT_EQ(Asset_FindByName("ps_three", &type), 1);
    EXPECT_EQ(type, ASSET_PARTICLE_SYSTEM);
    EXPECT_FALSE(ParticleSystemAsset_Exists(0));
}

TEST_F(ParticleChunks, ASystemFromTheAssetTakesItsEmittersLastFirstAndStartsThem)
{
    ASSERT_TRUE(Load(m_file));
    const int32_t system = ParticleSystem_CreateFromAsset(1, -1, true, nullptr, -1);
    const CParticleSystem* s = ParticleSystem_Get(system);
    ASSERT_EQ(s->emitters.size(), 3u) << "empty and unknown emitter assets are skipped";
    EXPECT_EQ(s->emitters[0]->name, "C");
    EXPECT_EQ(s->emitters[1]->name, "B");
    EXPECT_EQ(s->emitters[2]->name, "A");
    EXPECT_FLOAT_EQ(s->xorigin, 4);
    // The chunk's draw order 1 means new to old, the inverse of the field.
    EXPECT_FALSE(s->oldtonew);
    EXPECT_EQ(s->assetIndex, 1);
    // No update has run yet, so these two particles were made while the system was being created.
    EXPECT_EQ(s->emitters[2]->count, 2) << "A burst at once";
    EXPECT_EQ(s->emitters[1]->count, 0) << "B streams from the first step";

    // B adds one particle a step and none dies within ten steps, so its count equals the step
    // number. C's delay of 10 runs out in step 10 and it bursts in that same step.
    for (int32_t step = 1; step <= 10; ++step) {
        ParticleSystem_Update(system);
        EXPECT_EQ(s->emitters[0]->count, step == 10 ? 1 : 0) << "C bursts in step 10, step " << step;
        EXPECT_EQ(s->emitters[1]->count, step) << "B streams";
    }
}

TEST_F(ParticleChunks, AStreamWithADelayStreamsNothingUntilItRunsOut)
{
    datafile::Writer w;
    datafile::WritePSEM(w, {Entry("late", kEmitterStream, 1, 3)});
    ParticleSystemEntry system;
    system.emitters = {0};
    datafile::WritePSYS(w, {system});
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();
    ASSERT_TRUE(Load(file));
    const int32_t id = ParticleSystem_CreateFromAsset(0, -1, true, nullptr, -1);
    std::vector<int32_t> counts;
    for (int i = 0; i < 5; ++i) {
        ParticleSystem_Update(id);
        counts.push_back(ParticleSystem_ParticleCount(id));
    }
    // With a delay of 3, steps 1 and 2 give nothing; the delay runs out in step 3, which already
    // streams its first particle.
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 0, 1, 2, 3}));
}

// `spoil` edits the bytes in place, given the PSEM and PSYS chunks as they were found in the
// intact file.
struct Spoiled {
    const char* what;
    const char* chunk;
    std::function<void(std::vector<uint8_t>&, const GameDataChunk&, const GameDataChunk&)> spoil;
};

TEST_F(ParticleChunks, CountsAndPositionsOutsideTheChunkFailTheLoadNamingChunkAndOffset)
{
    // The first case writes a count of 0x40000000. At 4 bytes a position that is exactly 2 to the
    // power of 32, so a bound computed in 32 bits would wrap to 0 and let it pass.
    const Spoiled cases[] = {
        {"an emitter count past the end", "PSEM",
         [](auto& f, const auto& psem, const auto&) { datafile::WriteU32(f, psem.offset + 4, 0x40000000); }},
        {"an emitter entry past the chunk", "PSEM",
         [](auto& f, const auto& psem, const auto&) {
             // The entry starts inside the chunk, but only 100 of its 236 bytes fit before the
             // end, so checking the start alone isn't enough.
             datafile::WriteU32(f, psem.offset + 8, psem.offset + psem.length - 100);
         }},
        {"a name outside the file", "PSEM",
         [](auto& f, const auto& psem, const auto&) {
             // Follows the first position to entry A and overwrites its name offset with one 16
             // bytes past the end of the file.
             datafile::WriteU32(f, datafile::ReadU32(f, psem.offset + 8), uint32_t(f.size()) + 16);
         }},
        {"a system's emitter count past the end", "PSYS",
         [](auto& f, const auto&, const auto& psys) {
             // Position 1 leads to the only system, and 0x14 is its emitter count. The value is
             // close to the top of the 32-bit range, so sums and products with it would wrap. The
             // count of 3 in the next case makes the word after the two real positions count as a
             // third.
             datafile::WriteU32(f, datafile::ReadU32(f, psys.offset + 12) + 0x14, 0xFFFFFFF0);
         }},
        {"a system count past the end", "PSYS",
         [](auto& f, const auto&, const auto& psys) { datafile::WriteU32(f, psys.offset + 4, 3); }},
    };
    for (const Spoiled& c : cases) {
        // Each case starts from an intact file, so exactly one thing is wrong with it.
        std::vector<uint8_t> file = ThreeEmitters();
        c.spoil(file, ChunkOf(file, "PSEM"), ChunkOf(file, "PSYS"));
        ConsoleCapture console;
        EXPECT_FALSE(Load(file)) << c.what;
        // Only the text up to the offset is compared, since the number differs from case to case.
        EXPECT_NE(console.Text().find(std::string("Data file error: chunk \"") + c.chunk + "\" at offset"),
                  std::string::npos)
            << c.what << "\n"
            << console.Text();
        // In the PSYS cases the emitters were loaded before the failure, so the tables are emptied
        // and set up again before the next case.
        Particle_Shutdown();
        Particle_InitTables();
    }
}

} // namespace
