// The game's data file as the build packs it: byte-identical from run to run, and read back by the runner's own
// readers in a headless engine: objects, sprites, rooms, fonts and shaders as the compiled game expects them.
#include "assets/CFontTQ.h"
#include "assets/CSprite.h"
#include "assets/Font_Main.h"
#include "assets/Sprite_Table.h"
#include "core/MemoryManager.h"
#include "core/GameHeader.h"
#include "datafile/gen/art/Painters.h"
#include "datafile/pack/Pack_Art.h"
#include "datafile/pack/Pack_Audio.h"
#include "datafile/pack/Pack_Build.h"
#include "datafile/pack/Pack_Checks.h"
#include "datafile/pack/Pack_CodeTable.h"
#include "datafile/pack/Pack_Parse.h"
#include "datafile/pack/Pack_Write.h"
#include "objects/CObject.h"
#include "particles/Particle_Tables.h"
#include "render/GR_D3D.h"
#include "render/Shader.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Assets.h"
#include "script/Code_Main.h"
#include "sequences/Sequence_Class.h"
#include "sequences/Sequence_Manager.h"
#include "sequences/Sequence_Tracks.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

namespace {

using datafile::pack::Pack_ChunkSizes;
using datafile::pack::PackOptions;
using datafile::pack::PackReport;
using datafile::pack::Sources;

// Sets the source folder itself, so a caller chooses just the other options. Each diagnostic fails
// the calling test, whatever its severity, but ADD_FAILURE does not stop it: the bytes are still
// returned and the later checks still run.
std::vector<uint8_t> Pack(PackOptions options)
{
    options.source = TOVRICK_GAMEDATA_DIR;
    PackReport report;
    std::vector<uint8_t> file = datafile::pack::Pack_Build(options, report);
    for (const auto& entry : report.diagnostics.Entries())
        ADD_FAILURE() << datafile::pack::Diagnostics::Line(entry);
    return file;
}

const Sources& GameSources()
{
    // Parsed once, at the first call, and shared by the tests that follow in this process, which
    // is why callers get a const reference. Pack_Resolve comes second because it works on the
    // Sources that the parse has filled.
    static const Sources sources = [] {
        Sources s;
        datafile::pack::Diagnostics d;
        datafile::pack::Pack_ParseSources(d, TOVRICK_GAMEDATA_DIR, s);
        datafile::pack::Pack_Resolve(d, s);
        return s;
    }();
    return sources;
}

// Builds the value byte by byte, lowest byte first, so it depends neither on the host's byte order
// nor on the pointer's alignment. The bytes 2C 01 00 00 give 0x012C = 300.
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The header's room order is a row of 4-byte room indices, so its start is the first room and the
// second lies at +4. Needs an engine that has already started on a file.
int32_t FirstRoom()
{
    return int32_t(U32(GameHeader_Get().roomOrder));
}

// The placed instances of a room as the runner read them: object index and the names of their two codes.
struct Placed {
    int32_t object;
    std::string create, preCreate;
};

// Reads the raw instance records: the object index at +0x08, the create code at +0x10, the
// pre-create code at +0x2C. The result keeps the order of the records, which the corridor check
// compares position by position.
std::vector<Placed> PlacedInstances(int32_t room)
{
    std::vector<Placed> placed;
    // The code entry a slot holds, by the script table's row.
    const auto codeName = [](const uint8_t* slot) {
        const CCode* code = Code_GetBlock(int32_t(U32(slot)));
        const auto& rows = datafile::pack::Pack_ScriptRows();
        // Clearing the top bit leaves a row that cannot be negative, so -1 stays free for a slot
        // without a code block. Such a slot, like a row past the end of the table, gives an empty
        // name, and that is what "" means in the expected lists.
        const int32_t row = code ? code->m_codeIndex & 0x7FFFFFFF : -1;
        return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)].symbol : std::string();
    };
    for (const uint8_t* record : Room_GetAsset(room)->m_instanceRecords)
        placed.push_back({int32_t(U32(record + 0x08)), codeName(record + 0x10), codeName(record + 0x2C)});
    return placed;
}

// Decodes UTF-8 into code points. The letter U+044F is stored as D1 8F: D1 is below 0xE0, so n is
// 2 and the mask 0x1F leaves 0x11; shifted by 6 that is 0x440, and the low six bits of 8F add
// 0x0F, giving 0x44F.
std::vector<uint32_t> CodePoints(const std::string& text)
{
    std::vector<uint32_t> points;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        // The length comes from the lead byte alone, so the text has to be well-formed UTF-8. A
        // continuation byte in this place would be taken for the start of a two-byte character.
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t point = n == 1 ? c : c & (0x3F >> (n - 1));
        // The second condition keeps a sequence cut off at the end of the text from reading past
        // it; adding n to i then ends the outer loop.
        for (int k = 1; k < n && i + size_t(k) < text.size(); ++k)
            point = point << 6 | (uint8_t(text[i + size_t(k)]) & 0x3F);
        points.push_back(point);
        i += size_t(n);
    }
    return points;
}

class DuskHarbor : public ::testing::Test {
protected:
    // The build's file, packed by the build's own datafile-build run.
    static const std::vector<uint8_t>& BuiltFile()
    {
        // Read once and shared by the fixture's tests. A file that cannot be opened gives an empty
        // vector, which the first test turns into a clear message with the path.
        static const std::vector<uint8_t> file = [] {
            std::ifstream in(TOVRICK_GAME_DATA_FILE, std::ios::binary);
            return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
        }();
        return file;
    }
};

// The build's own file is compared with one packed here on a single thread, so output that
// depended on how threads were scheduled would differ. The sizes are compared first, and the
// contents through a plain bool, so that a failure does not print two whole files.
TEST_F(DuskHarbor, PackingAgainGivesTheBuildsBytesOnAnyNumberOfThreads)
{
    ASSERT_FALSE(BuiltFile().empty()) << TOVRICK_GAME_DATA_FILE;
    PackOptions options;
    options.threads = 1;
    const std::vector<uint8_t> again = Pack(options);
    ASSERT_EQ(again.size(), BuiltFile().size());
    EXPECT_TRUE(again == BuiltFile());
}

// The game has no UI layers, timelines or curves of its own: their chunks are there, each with a count of 0.
TEST_F(DuskHarbor, ChunksWithoutEntriesAreWrittenEmpty)
{
    std::map<std::string, uint32_t> sizes;
    for (const auto& [name, size] : Pack_ChunkSizes(BuiltFile()))
        sizes[name] = size;
    // A count alone; the curves' chunk starts with its version.
    for (const auto& [name, size] : {std::pair{"UILR", 4u}, std::pair{"TMLN", 4u}, std::pair{"ACRV", 8u}}) {
        // Has to come before the lookup below: operator[] would insert a missing name with size 0
        // and report a wrong size in place of an absent chunk.
        ASSERT_TRUE(sizes.count(name)) << name;
        EXPECT_EQ(sizes[name], size) << name;
    }
}

TEST_F(DuskHarbor, TheRunnerReadsTheFileAsTheCodeExpectsIt)
{
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(BuiltFile())) << engine.Log();
    // Leaving out the first letter matches both "Unknown Chunk" and "unknown Chunk".
    EXPECT_EQ(engine.Log().find("nknown Chunk"), std::string::npos) << engine.Log();
    EXPECT_EQ(engine.Log().find("Data file error"), std::string::npos) << engine.Log();
    // Wrapping the literal in std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(Room_GetAsset(FirstRoom())->m_pName, std::string("rm_menu"));

    // The boss is in the zombie family for bullets, but its own empty Destroy and Clean Up stop the zombie's.
    CObject* boss = Object_FindByIndex(4);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(Object_GetName(4), std::string("obj_boss"));
    // The entry has to exist, hold no code and carry index 4. An event inherited from the zombie
    // would carry another object's index, and a missing one would leave nothing to stop the
    // zombie's code.
    for (const auto& [type, subtype] : {std::pair{1, 0}, std::pair{12, 0}}) {
        const CEvent* event = boss->FindEvent(type, subtype);
        ASSERT_NE(event, nullptr) << "event " << type;
        EXPECT_EQ(event->m_pCode, nullptr) << "event " << type;
        EXPECT_EQ(event->m_objectIndex, 4) << "event " << type;
    }

    EXPECT_EQ(Sprite_Data(46)->numFrames, 8);
    const CSprite* masks = Sprite_Data(24);
    EXPECT_EQ(masks->numFrames, 17);
    EXPECT_EQ(masks->dataMaskCount, 17) << "one precise mask per tile";

    // rm_corridor: creation order = file order, the player first, both doors before their manager, and each
    // instance carrying its room code.
    const std::vector<Placed> corridor = PlacedInstances(1);
    // The numbers in the code names do not follow the placement (3, 1, 0, 2, 5, ...), so the list
    // pins which instance gets which code. Instance 14 is the one with creation code; the other
    // named codes run in the pre-create slot.
    const std::vector<Placed> expected = {
        {36, "", ""}, {14, "", ""}, {20, "", "tsl_RoomCC_rm_corridor_3_PreCreate"},
        {20, "", "tsl_RoomCC_rm_corridor_1_PreCreate"}, {20, "", "tsl_RoomCC_rm_corridor_0_PreCreate"},
        {17, "", ""}, {10, "", ""}, {34, "", ""}, {32, "", ""}, {20, "", "tsl_RoomCC_rm_corridor_2_PreCreate"},
        {20, "", "tsl_RoomCC_rm_corridor_5_PreCreate"}, {20, "", "tsl_RoomCC_rm_corridor_7_PreCreate"},
        {11, "", ""}, {20, "", "tsl_RoomCC_rm_corridor_6_PreCreate"}, {49, "tsl_RoomCC_rm_corridor_4_Create", ""},
        {13, "", "tsl_RoomCC_rm_corridor_8_PreCreate"}, {24, "", ""}, {25, "", ""}, {19, "", ""},
    };
    // Both loops below index two lists with one counter, so a difference in length has to end the
    // test first.
    ASSERT_EQ(corridor.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(corridor[i].object, expected[i].object) << "instance " << i;
        EXPECT_EQ(corridor[i].create, expected[i].create) << "instance " << i;
        EXPECT_EQ(corridor[i].preCreate, expected[i].preCreate) << "instance " << i;
    }
    // The creation order holds instance ids, and a record keeps its id at +0x0C. Equal lists mean
    // that the instances are created in the order in which their records stand.
    const std::vector<int32_t>& order = Room_GetAsset(1)->m_creationOrder;
    ASSERT_EQ(order.size(), corridor.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], int32_t(U32(Room_GetAsset(1)->m_instanceRecords[i] + 0x0C))) << "instance " << i;

    // Looks up each printable character of each game string in both fonts, so text that uses a
    // character outside a font's packed ranges fails here, with the string's number.
    for (int32_t font : {0, 1}) {
        for (const datafile::pack::GameString& text : datafile::pack::Pack_GameStrings()) {
            for (uint32_t point : CodePoints(text.text)) {
                if (point < 0x20)
                    continue; // line breaks are layout, not glyphs
                EXPECT_NE(Font_Data(font)->GetGlyph(point, false), nullptr)
                    << "font " << font << " U+" << std::hex << point << " of string " << std::dec << text.number;
            }
        }
    }

    // Every shader compiles on the GL layer, and every uniform and sampler the code looks up is there.
    for (int32_t index = 0; index < 12; ++index) {
        Shader* shader = Shader_Data(index);
        ASSERT_NE(shader, nullptr);
        // Shader_Compile runs just for a shader that has no program yet (program below 0); the ||
        // skips those already compiled.
        EXPECT_TRUE(shader->program >= 0 || Shader_Compile(shader)) << Shader_GetName(index) << ": " << shader->error;
    }
    // The names come from the parsed sources' contract, so a requirement added there is checked
    // here without a change to this test. A negative lookup result counts as not found.
    for (const datafile::pack::ShaderRequirement& need : GameSources().contract.shaders) {
        Shader* shader = Shader_Data(need.index);
        for (const std::string& name : need.uniforms)
            EXPECT_GE(Shader_FindUniform(shader, name.c_str()), 0) << need.index << " " << name;
        for (const std::string& name : need.samplers)
            EXPECT_GE(Shader_FindSampler(shader, name.c_str()), 0) << need.index << " " << name;
    }
}

// The first room shows its background picture as painted: a background layer with a sprite and no colour of its
// own is not tinted by the rooms' default clear colour.
TEST_F(DuskHarbor, TheMenuShowsItsPictureAsPainted)
{
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(BuiltFile())) << engine.Log();
    // One frame has to be drawn before the frame buffer holds anything to compare.
    EngineHarness::StepFrames(1);
    const int32_t w = GR_GetWindowWidth(), h = GR_GetWindowHeight();
    uint32_t format = 0;
    uint8_t* frame = GR_ReadFrameRect(0, 0, w, h, &format);
    ASSERT_NE(frame, nullptr);
    const Sources& s = GameSources();
    const datafile::pack::SpriteSource& sprite = s.sprites[31];
    // The sprite is taken by its position, so the name is checked to make sure the comparison uses
    // the menu's picture after a reordering of sprites.
    ASSERT_EQ(sprite.name, "spr_menu_bg");
    const std::vector<uint32_t> painted = datafile::pack::Pack_PaintSpriteFrame(s, sprite, 0).pixels;
    const int32_t sw = sprite.size[0], sh = sprite.size[1];
    double difference = 0;
    for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < sw; ++x) {
            // Scales the sprite's pixel to the window, assuming the picture fills it: with a
            // sprite 320 wide and a window 1280 wide, column 100 is read at 400. The frame has 4
            // bytes a pixel.
            const uint8_t* shown = frame + (size_t(y * h / sh) * size_t(w) + size_t(x * w / sw)) * 4;
            const uint32_t colour = painted[size_t(y) * size_t(sw) + size_t(x)];
            // Compares three channels, lowest byte first on both sides, and leaves out the fourth.
            // The sum is therefore divided by 3 values a pixel below.
            for (int32_t c = 0; c < 3; ++c)
                difference += std::abs(int32_t(shown[c]) - int32_t((colour >> (8 * c)) & 0xFF));
        }
    MemoryManager::Free(frame);
    // A mean below 4 of 255 leaves room for rounding and scaling, while a shift of 10 levels in
    // each channel gives a mean of 10 and fails.
    EXPECT_LT(difference / (double(sw) * sh * 3), 4) << "mean channel difference from the painted picture";
}

TEST_F(DuskHarbor, CutScenesAndParticleSystemsReadBackAsWritten)
{
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(BuiltFile())) << engine.Log();
    CSequence* balcony = CSequenceManager::FindSequenceByName("seq_balcony");
    ASSERT_NE(balcony, nullptr);
    EXPECT_EQ(balcony->m_length, 360.0f);
    EXPECT_EQ(balcony->m_playbackSpeed, 60.0f);
    CSequenceBaseTrack* picture = balcony->m_tracks.first;
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->m_type, TRACK_GRAPHIC);
    std::vector<std::pair<int32_t, int32_t>> parameters;
    for (CSequenceBaseTrack* p = picture->m_subTracks.first; p; p = p->m_next)
        parameters.emplace_back(p->m_type, p->m_subType);
    // The order of the parameter tracks does not matter, so they are sorted before the comparison.
    // The expected list has to be written in sorted order too, by track type first.
    std::sort(parameters.begin(), parameters.end());
    const std::vector<std::pair<int32_t, int32_t>> expected = {{TRACK_REAL, 15}, {TRACK_COLOUR, 10}};
    EXPECT_EQ(parameters, expected) << "scale and blend_multiply";
    const CParticleSystemAsset* deaths = ParticleSystemAsset_Get(9);
    ASSERT_NE(deaths, nullptr);
    EXPECT_EQ(deaths->name, "ps_zombie_death");
    EXPECT_EQ(deaths->emitterList, (std::vector<int32_t>{10, 11}));
    // Two colours and alphas are the life's ends with their mean between; three are taken as they stand.
    const CParticleType* sparks = ParticleType_Get(ParticleEmitterAsset_Get(1)->parttype);
    ASSERT_NE(sparks, nullptr);
    // Colours are kept with red in the lowest byte, so #E0C0FF reads back as 0xFFC0E0. The mask
    // drops the top byte, which is not part of the colour.
    EXPECT_EQ(uint32_t(sparks->colours[0]) & 0xFFFFFF, 0xFFC0E0u) << "#E0C0FF";
    EXPECT_FLOAT_EQ(sparks->alpha1, 1.0f);
    // The mean of 1 and 0 is 0.5, or 127.5 of 255. It is stored as a whole step, 128, so it reads
    // back as about 0.502 and a comparison with 0.5 would fail.
    EXPECT_FLOAT_EQ(sparks->alpha2, 128 / 255.0f);
    EXPECT_FLOAT_EQ(sparks->alpha3, 0.0f);
    EXPECT_TRUE(sparks->additive);
    const CParticleType* smoke = ParticleType_Get(ParticleEmitterAsset_Get(0)->parttype);
    EXPECT_FLOAT_EQ(smoke->alpha2, 128 / 255.0f) << "0.5";
}

TEST_F(DuskHarbor, DevPutsTheTestRoomFirstAndTheDebugPanelInEveryLitRoom)
{
    PackOptions options;
    options.dev = true;
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(Pack(options))) << engine.Log();
    EXPECT_EQ(Room_GetAsset(FirstRoom())->m_pName, std::string("Room1"));
    for (int32_t room = 0; room < Room_GetAssetCount(); ++room) {
        int32_t debugPanels = 0, owners = 0;
        // Compares counts, so a room without object 23 or 24 must have no panel, and a room with
        // one of them exactly one.
        for (const Placed& p : PlacedInstances(room)) {
            debugPanels += p.object == 9;
            owners += p.object == 23 || p.object == 24;
        }
        EXPECT_EQ(debugPanels, owners) << Room_GetAsset(room)->m_pName;
    }
}

TEST_F(DuskHarbor, FirstRoomLeadsTheOrder)
{
    PackOptions options;
    options.firstRoom = "rm_hall";
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(Pack(options))) << engine.Log();
    // The chosen room keeps its index 2 and just moves to the front of the order. Room 3, rm_menu,
    // which leads by default, follows it.
    EXPECT_EQ(FirstRoom(), 2);
    EXPECT_EQ(U32(GameHeader_Get().roomOrder + 4), 3u) << "the others keep their order";
}

// --- pictures and sounds before they are packed

TEST(DuskHarborArt, TileMaskFramesHaveTheirTilesShapes)
{
    const Sources& s = GameSources();
    const datafile::pack::SpriteSource& sprite = s.sprites[24];
    // Paints the frame and returns the top byte of one pixel, its alpha. Rows are 16 pixels long
    // and y grows downwards, so (1, 14) is near the lower left corner and (14, 1) near the upper
    // right.
    const auto alpha = [&](int32_t frame, int x, int y) {
        return datafile::pack::Pack_PaintSpriteFrame(s, sprite, frame).pixels[size_t(y * 16 + x)] >> 24;
    };
    EXPECT_EQ(alpha(0, 8, 8), 0u) << "empty";
    EXPECT_GE(alpha(1, 0, 0), 250u) << "brick is a full square";
    EXPECT_GE(alpha(12, 15, 15), 250u) << "blocker is a full square";
    // Each diagonal is probed near two opposite corners, one filled and one empty, so a mask that
    // is mirrored or a full square fails.
    EXPECT_GE(alpha(13, 1, 14), 250u) << "lower-left half";
    EXPECT_LE(alpha(13, 14, 1), 5u);
    EXPECT_GE(alpha(16, 14, 1), 250u) << "upper-right half";
    EXPECT_LE(alpha(16, 1, 14), 5u);
}

TEST(DuskHarborArt, PaintingIsSeededByTheAssetAndFramesDiffer)
{
    const Sources& s = GameSources();
    const datafile::pack::SpriteSource& legs = s.sprites[46];
    // Painting one frame twice has to give equal pixels; a painter that drew on the clock or on
    // state left by an earlier call would also break the byte-identical file.
    const auto first = datafile::pack::Pack_PaintSpriteFrame(s, legs, 0);
    EXPECT_EQ(first.pixels, datafile::pack::Pack_PaintSpriteFrame(s, legs, 0).pixels);
    EXPECT_NE(first.pixels, datafile::pack::Pack_PaintSpriteFrame(s, legs, 2).pixels) << "a walk cycle moves";
    // The fog zone's sprite is never seen: the fog shader ignores its pixels, and it must not tint the zone.
    for (uint32_t pixel : datafile::pack::Pack_PaintSpriteFrame(s, s.sprites[23], 0).pixels)
        ASSERT_EQ(pixel >> 24, 0u);
}

TEST(DuskHarborSound, EffectsAreTheirLengthAndPeakAtMinusOneDecibel)
{
    const Sources& s = GameSources();
    for (int32_t index : {9, 11, 33, 55}) {
        const datafile::pack::SoundPcm pcm = datafile::pack::Pack_SynthSound(s.sounds[size_t(index)]);
        EXPECT_EQ(pcm.rate, 22050);
        // The sample count is the length times the rate, rounded to the nearest: 0.5 s gives 11025
        // samples.
        EXPECT_EQ(pcm.samples.size(), size_t(std::llround(s.sounds[size_t(index)].length * 22050))) << index;
        float peak = 0;
        for (float sample : pcm.samples)
            peak = std::max(peak, std::fabs(sample));
        // One decibel below full scale is 10^(-1/20), about 0.891. The peak is the largest
        // magnitude, so a negative swing counts as well.
        EXPECT_NEAR(peak, std::pow(10.0f, -1.0f / 20), 1e-3) << index;
    }
}

TEST(DuskHarborSound, LoopsAreWholeBarsAndWrapWithoutASeam)
{
    const Sources& s = GameSources();
    for (int32_t index : {38, 56}) {
        const datafile::pack::SoundSource& sound = s.sounds[size_t(index)];
        const datafile::pack::SoundPcm pcm = datafile::pack::Pack_SynthSound(sound);
        EXPECT_EQ(pcm.rate, 44100);
        // A sound with tracks gets its length from its music, at four beats a bar: 8 bars at 120
        // beats a minute are 8 * 4 * 60 / 120 = 16 s, or 705600 samples. One without tracks uses
        // its written length.
        const double seconds = sound.tracks.empty() ? sound.length : sound.bars * 4 * 60.0 / sound.bpm;
        EXPECT_EQ(pcm.samples.size(), size_t(std::llround(seconds * 44100))) << index;
        // The step across the loop's end is no larger than the steps inside it.
        float largest = 0;
        for (size_t i = 1; i < pcm.samples.size(); ++i)
            largest = std::max(largest, std::fabs(pcm.samples[i] - pcm.samples[i - 1]));
        EXPECT_LE(std::fabs(pcm.samples.front() - pcm.samples.back()), largest) << index;
        // Keeps silence from passing: with all samples equal, both the largest step and the step
        // across the end are 0, and the check above would hold.
        EXPECT_GT(largest, 0.0f) << index;
    }
}

} // namespace
