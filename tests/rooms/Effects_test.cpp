// Effect definitions from the FEDS chunk, the time modulation of filter parameters, and how the step and the layer
// drawing drive an FX object's host.
#include "DrawGame.h"

#include "core/Struct.h"
#include "datafile/Chunk_FEDS.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "rooms/EffectsManager.h"
#include "rooms/FilterHost.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a whole file in memory. The records hold only offsets of their texts, so the string chunk
// has to be written as well.
std::vector<uint8_t> FedsFile(const std::vector<datafile::EffectDefinition>& definitions)
{
    datafile::Writer w;
    datafile::WriteFEDS(w, definitions);
    datafile::WriteSTRG(w);
    return w.Finish();
}

TEST(EffectsChunk, WriterLaysOutTheRecords)
{
    std::vector<uint8_t> file = FedsFile({{"glow", "{}"}, {std::nullopt, "[]"}});
    // FORM header, the tag and length at 8, the unread word at 16, the count at 20, two record positions.
    EXPECT_EQ(std::memcmp(file.data() + 8, "FEDS", 4), 0);
    EXPECT_EQ(datafile::ReadU32(file, 16), 0u);
    EXPECT_EQ(datafile::ReadU32(file, 20), 2u);
    // The positions take 24 and 28, so the first record starts at 32. A record is two words, name
    // offset then text offset, which puts the second at 40.
    EXPECT_EQ(datafile::ReadU32(file, 24), 32u);
    EXPECT_EQ(datafile::ReadU32(file, 28), 40u);
    const uint32_t name = datafile::ReadU32(file, 32), text = datafile::ReadU32(file, 36);
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + name), "glow");
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + text), "{}");
    EXPECT_EQ(datafile::ReadU32(file, 40), 0u) << "no name";
}

// Loaded definitions go into the global manager, so they are cleared after each test; otherwise a
// later lookup could find a name left by an earlier one.
class EffectDefinitions : public testing::Test {
protected:
    void TearDown() override { g_EffectsManager.ClearInfos(); }

    bool Load(std::vector<uint8_t>& file)
    {
        const GameDataChunk chunk = ChunkOf(file, "FEDS");
        return Effects_Load(chunk);
    }
};

TEST_F(EffectDefinitions, AreReadWithTheirParametersAndAMalformedOneIsSkipped)
{
    // Each parameter covers one reading rule: scalar default and limits, a non-object entry, a
    // short list, a boolean, a sampler with options, an unknown type, and a scalar default without
    // an element count.
    std::vector<uint8_t> file = FedsFile({{"_filter_wave", R"({"name": "wave", "displayname": "Wave",
        "type": "filter", "scriptname": "ignored", "parameters": [
        {"name": "speed", "type": "float", "elements": 1, "default": 0.5, "min": 0, "max": 2,
         "convertValueToTimeModulated": 2.0},
        7,
        {"name": "offsets", "type": "int", "elements": 2, "arraysize": 2, "defaults": [1, 2, 3]},
        {"name": "on", "type": "bool", "elements": 1, "defaults": [true]},
        {"name": "noise", "type": "sampler", "elements": 1, "default": "spr_noise", "options": "repeat|filter"},
        {"name": "colour", "type": "vec3", "elements": 3, "defaults": [1, 1, 1]},
        {"name": "plain", "type": "float", "default": 3}]})"},
                                          {"effect_rain", R"({"name": "rain", "type": "effect",
        "scriptname": "Rain"})"}});
    ASSERT_TRUE(Load(file));

    // Lookup uses the name from the chunk record, "_filter_wave", while the info's own name,
    // "wave", comes from the JSON text.
    const auto wave = g_EffectsManager.GetInfo("_filter_wave");
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->name, "wave");
    EXPECT_EQ(wave->kind, EFFECT_KIND_FILTER);
    EXPECT_EQ(wave->scriptName, "wave_shader") << "a filter's script is its shader";
    ASSERT_EQ(wave->parameters.size(), 6u) << "the entry that is no object skipped";
    // The skipped 7 leaves no gap, so from here the indices follow the accepted entries: "offsets"
    // is 1 and "plain" is 5.
    const EffectParameter& speed = wave->parameters[0];
    EXPECT_EQ(speed.defaults.numbers, std::vector<double>{0.5});
    EXPECT_EQ(speed.max.numbers, std::vector<double>{2});
    EXPECT_EQ(speed.timeModulation, 2.0f);
    EXPECT_EQ(wave->parameters[1].defaults.numbers, (std::vector<double>{1, 2, 3, 0}))
        << "elements x array size items, the missing one zero";
    EXPECT_EQ(wave->parameters[2].defaults.numbers, std::vector<double>{1});
    const EffectParameter& noise = wave->parameters[3];
    EXPECT_EQ(noise.defaults.texts, std::vector<std::string>{"spr_noise"});
    // The options text is a list separated by bars, and each word sets its own flag.
    EXPECT_TRUE(noise.repeat && noise.filter);
    EXPECT_EQ(wave->parameters[4].type, EFFECT_TYPE_UNKNOWN);
    EXPECT_FALSE(wave->parameters[4].defaults.present) << "an unknown type has no values";
    EXPECT_FALSE(wave->parameters[5].defaults.present) << "a scalar default needs one element";

    const auto rain = g_EffectsManager.GetInfo("effect_rain");
    // Unlike a filter, an effect keeps the script name that its definition gives.
    EXPECT_EQ(rain->kind, EFFECT_KIND_EFFECT);
    EXPECT_EQ(rain->scriptName, "Rain");
}

// A comment may run to a text's end: the definition ends at the text's NUL, whatever the file holds after it.
TEST_F(EffectDefinitions, ACommentToTheEndOfTheTextEndsTheDefinition)
{
    std::vector<uint8_t> file = FedsFile({{"first", "{\"name\": \"first\"} // to the end"}, {"second", "{}"}});
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(g_EffectsManager.GetInfo("first")->name, "first");
}

TEST_F(EffectDefinitions, ADefinitionThatIsNoObjectLoadsAndReadsNothing)
{
    std::vector<uint8_t> file = FedsFile({{"nothing", "null"}, {"list", "[1, 2]"}, {"number", " 7 "}});
    ASSERT_TRUE(Load(file));
    for (const char* name : {"nothing", "list", "number"}) {
        // EFFECT_KIND_NONE also proves that the entry was registered: a name the manager doesn't
        // know would get a made-up definition, which for names like these is a filter.
        EXPECT_EQ(g_EffectsManager.GetInfo(name)->kind, EFFECT_KIND_NONE) << name;
        EXPECT_TRUE(g_EffectsManager.GetInfo(name)->name.empty()) << name;
    }
}

TEST_F(EffectDefinitions, AnUnknownNameMakesADefaultDefinition)
{
    // Nothing is loaded here, so the kind is chosen from the name alone: "_effect_smoke" becomes
    // an effect whose script is the name itself, and "ripple" becomes a filter with "_shader"
    // added.
    const auto filter = g_EffectsManager.GetInfo("ripple");
    EXPECT_EQ(filter->kind, EFFECT_KIND_FILTER);
    EXPECT_EQ(filter->scriptName, "ripple_shader");
    const auto effect = g_EffectsManager.GetInfo("_effect_smoke");
    EXPECT_EQ(effect->kind, EFFECT_KIND_EFFECT);
    EXPECT_EQ(effect->scriptName, "_effect_smoke");
    // Compares the shared pointers, not the contents: the second lookup has to return the very
    // same definition.
    EXPECT_EQ(g_EffectsManager.GetInfo("ripple"), filter) << "registered once made";
}

TEST_F(EffectDefinitions, BadChunksFailTheLoadNamingTheChunk)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // With a single definition the count is at 20, the record position at 24, the record at 28 and
    // its text offset at 32. Bytes 26 and 34 are therefore the third bytes of those offsets, and
    // setting them to 0xFF sends the offset far past this small file.
    const Case cases[] = {
        {"a count past the end", [](std::vector<uint8_t>& f) { f[20] = 0xFF; }},
        {"a record past the end", [](std::vector<uint8_t>& f) { f[26] = 0xFF; }},
        {"a text offset past the end", [](std::vector<uint8_t>& f) { f[34] = 0xFF; }},
        {"a text offset without its NUL", [](std::vector<uint8_t>& f) { f.back() = 'x'; }},
        {"a definition that is no JSON", [](std::vector<uint8_t>& f) {
             const uint32_t text = datafile::ReadU32(f, 32);
             f[text] = '%';
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = FedsFile({{"x", "{\"name\": \"x\"}"}});
        c.spoil(file);
        // Capturing starts before the load, since the message naming the chunk is printed during
        // it.
        ConsoleCapture console;
        EXPECT_FALSE(Load(file)) << c.what;
        EXPECT_NE(console.Text().find("\"FEDS\""), std::string::npos) << c.what << ": " << console.Text();
    }
}

TEST(FilterModulation, APhaseFromZeroToOneEveryModulationOverValueSeconds)
{
    struct Case {
        double value;
        float modulation;
        double seconds;
        float uploaded;
    };
    // The phase is the fraction of seconds * value / modulation. For 0.5 and 2 a cycle lasts 4
    // seconds: after 3 it is 0.75, and after 5 it is 1.25, which wraps to 0.25. A negative value
    // gives a negative phase, and a modulation of 0 passes the value through unchanged.
    const Case cases[] = {
        {0.5, 2.0f, 0.0, 0.0f},  {0.5, 2.0f, 1.0, 0.25f}, {0.5, 2.0f, 3.0, 0.75f}, {0.5, 2.0f, 5.0, 0.25f},
        {-0.5, 2.0f, 1.0, -0.25f}, {0.5, 0.0f, 1.0, 0.5f}, {0.0, 2.0f, 1.0, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(FilterHost_Modulate(c.value, c.modulation, c.seconds), c.uploaded)
            << c.value << " at " << c.modulation << " after " << c.seconds << " s";
}

// A host whose "step" and "layer_begin" count their calls.
int g_steps = 0, g_begins = 0;

// Methods are plain function pointers and can't capture anything, so the counts live in globals.
// The result value is left as it was given.
void CountStep(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    ++g_steps;
}

void CountBegin(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    ++g_begins;
}

class EffectSteps : public DrawGameTest {
protected:
    void SetUp() override
    {
        DrawGameTest::SetUp();
        // No objects are needed, but the call also builds the event lists and makes m_room the
        // current room.
        Load({});
    }
};

TEST_F(EffectSteps, ASharedObjectStepsOnceAndEnablingWaitsForTheNextStep)
{
    // The counters outlive a test, so they start from 0 here.
    g_steps = g_begins = 0;
    ZZObjectBase* host = ZZObjectBase_Alloc(0);
    Struct_InitObject(host);
    // Keeps the host alive through garbage collection for as long as the test uses it.
    GCRootScope keepHost(host);
    Effect_AddNativeMethod(host, "step", CountStep);
    Effect_AddNativeMethod(host, "layer_begin", CountBegin);
    // One FX object is given to both layers below, which is what makes a double step possible.
    auto* fx = new EffectInstance(host, std::make_shared<EffectInfo>(), 0);
    RValueLocal value;
    RValue_InitObject(&value.v, fx);
    CLayer* a = Layer_Create(&m_room, 10, "a", LAYER_SPACE_ROOM);
    CLayer* b = Layer_Create(&m_room, 20, "b", LAYER_SPACE_ROOM);
    for (CLayer* layer : {a, b}) {
        Layer_SetEffect(layer, &value.v);
        m_room.AddEffectLayer(layer->id);
    }
    g_EffectsManager.Step(&m_room);
    g_EffectsManager.Step(&m_room);
    // Two steps over two layers would make four calls if the step went by layer; the shared object
    // is stepped once each time.
    EXPECT_EQ(g_steps, 2) << "one call per step for the two layers";

    // This is only a request. The drawing goes by the layer's current state, which the manager's
    // step updates from this field.
    a->effectToBeEnabled = b->effectToBeEnabled = 0;
    Layer_DrawAll({0, 0, 640, 480}, LAYER_SPACE_ROOM);
    // Drawing, unlike stepping, calls the host once per layer, so one draw of two layers gives 2.
    EXPECT_EQ(g_begins, 2) << "still enabled until the step copies the flag";
    g_EffectsManager.Step(&m_room);
    Layer_DrawAll({0, 0, 640, 480}, LAYER_SPACE_ROOM);
    EXPECT_EQ(g_begins, 2);
    // The third step takes over the cleared flag before it would call the effect, so the count
    // stays at 2.
    EXPECT_EQ(g_steps, 2) << "a disabled layer's effect does not step";
}

} // namespace
