// Layer filters in the running game: a data file with a tint filter (an SHDR shader and its FEDS definition), a blue
// background layer, a green sprite on an asset layer, and the filter placed by the room data; read back from the
// frame.
#include "datafile/Chunk_FEDS.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_SCPT.h"
#include "datafile/Chunk_SHDR.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TXTR.h"
#include "datafile/gen/font/FontRaster.h"
#include "core/RefArray.h"
#include "render/GR_Surface.h"
#include "rooms/CRoom.h"
#include "rooms/EffectsManager.h"
#include "rooms/FilterHost.h"
#include "rooms/Layer_Manager.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"
#include "support/FakeGame.h"
#include "support/FilterShaders.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 64, kHeight = 48;
// Red is the lowest byte here, so 0xFF0000 is blue. Full tint adds red wherever the pixel is
// opaque: blue turns into magenta and green into yellow, the two colours that show a filter was
// applied.
constexpr uint32_t kBlue = 0xFF0000, kGreen = 0x00FF00, kMagenta = 0xFF00FF, kYellow = 0x00FFFF;

// Red becomes the pixel's alpha (premultiplied, so transparent pixels stay transparent) by the amount.
const char* const kTint = R"(#version 330 core
layout(std140) uniform Tint { float u_amount; };
uniform sampler2D tq_BaseTexture;
in vec2 v_texcoord;
out vec4 o_colour;
void main() { vec4 c = texture(tq_BaseTexture, v_texcoord); o_colour = vec4(mix(c.r, c.a, u_amount), c.gb, c.a); }
)";

// u_amount defaults to 1, so the filter works at full strength without any setting in the room.
// u_colour has no default and the shader does not use it; it gives the parameter test a value with
// three elements.
const char* const kTintDefinition = R"({"name": "tint", "type": "filter", "parameters": [
    {"name": "u_amount", "type": "float", "elements": 1, "default": 1.0},
    {"name": "u_colour", "type": "float", "elements": 3}]})";

// Every pixel the sampler parameter's texture at its centre, red its width: what reaches the shader from the sprite.
const char* const kPaint = R"(#version 330 core
layout(std140) uniform Paint { vec2 u_spriteDimensions; };
uniform sampler2D tq_BaseTexture;
uniform sampler2D u_sprite;
in vec2 v_texcoord;
out vec4 o_colour;
void main() { o_colour = vec4(u_spriteDimensions.x / 255.0, texture(u_sprite, vec2(0.5)).gb, 1.0); }
)";

// The default names a sprite from the data file. u_spriteDimensions is not listed, though the
// shader declares it: the engine supplies it for the sampler u_sprite, and the test reads it back
// as the red channel.
const char* const kPaintDefinition = R"({"name": "paint", "type": "filter", "parameters": [
    {"name": "u_sprite", "type": "sampler", "elements": 1, "default": "spr_green"}]})";

datafile::RoomLayerRecord Layer(const char* name, int32_t id, int32_t type, int32_t depth)
{
    datafile::RoomLayerRecord layer;
    layer.name = name;
    layer.id = id;
    layer.type = type;
    layer.depth = depth;
    return layer;
}

// A window of the test's size and one room.
void WriteHeader(datafile::Writer& w)
{
    datafile::Gen8 header;
    header.projectName = "Effects";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    // The room order has one entry, the first room in the room chunk, which is the room the game
    // starts in.
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
}

// Back (blue fill, depth 100), an effect layer at 50 (only when asked), Front (a green 8 x 8 sprite at 40, 20).
std::vector<uint8_t> FilterGame(std::optional<std::string> frontEffect, bool effectLayer,
                                const char* effectLayerType = "tint")
{
    datafile::Writer w;
    WriteHeader(w);
    // The page entries are written first because the sprite's frames refer to them by the
    // positions returned here.
    const std::vector<uint32_t> at = datafile::WriteTPAG(w, {datafile::PageEntry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}});
    datafile::TextureRecord page;
    page.image = datafile::gen::EncodePng(std::vector<uint32_t>(64, RenderRgba(0, 255, 0)), 8, 8);
    datafile::WriteTXTR(w, {page});
    datafile::SpriteEntry sprite;
    sprite.name = "spr_green";
    sprite.width = sprite.height = 8;
    // The box's right and bottom edges are inclusive, so 8 pixels end at 7.
    sprite.bboxRight = sprite.bboxBottom = 7;
    sprite.frames = {at[0]};
    datafile::WriteSPRT(w, {sprite});
    const std::vector<std::string> attributes = {datafile::kShaderAttributePosition, datafile::kShaderAttributeColour,
                                                 datafile::kShaderAttributeTexCoord};
    // Effects find their shader by name: "tint" uses "tint_shader" and "paint" uses
    // "paint_shader". A shader renamed here without its definition would not be found.
    datafile::WriteSHDR(w, {datafile::ShaderEntry{"tint_shader", datafile::kShaderTypeGLSL, kFilterVertexShader, kTint, attributes},
                            datafile::ShaderEntry{"paint_shader", datafile::kShaderTypeGLSL, kFilterVertexShader, kPaint,
                                                  attributes}});
    datafile::WriteFEDS(w, {{"tint", kTintDefinition}, {"paint", kPaintDefinition}});

    datafile::RoomLayerRecord back = Layer("Back", 1, datafile::ROOM_LAYER_BACKGROUND, 100);
    back.background.colour = 0xFFFF0000; // blue, opaque
    datafile::RoomLayerRecord front = Layer("Front", 2, datafile::ROOM_LAYER_ASSETS, 0);
    // An effect on the asset layer itself is single-layer mode, where the filter sees that layer's
    // own drawing and not what lies below.
    front.effectType = frontEffect;
    datafile::SpriteRecordData placed;
    placed.sprite = 0;
    placed.x = 40;
    placed.y = 20;
    front.assets.sprites = std::vector<datafile::SpriteRecordData>{placed};
    datafile::RoomRecord room;
    room.name = "rm_effects";
    room.width = kWidth;
    room.height = kHeight;
    room.layers = {back, front};
    if (effectLayer) {
        datafile::RoomLayerRecord fx = Layer("Fx", 3, datafile::ROOM_LAYER_EFFECT, 50);
        fx.effectType = effectLayerType;
        // The layer is added last, but its depth of 50 puts it between the background at 100 and
        // the sprite at 0. It therefore filters the background, and the sprite is drawn over the
        // result unchanged.
        room.layers.push_back(fx);
    }
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

uint32_t At(const std::vector<uint32_t>& frame, int32_t x, int32_t y)
{
    // Pixels are stored row by row, kWidth to a row, so (2, 2) is entry 130. The alpha byte is
    // masked off, and the frame must be one read at the full window size.
    return frame[size_t(y * kWidth + x)] & 0xFFFFFF;
}

class Effects : public testing::Test, public BuiltinCaller {
protected:
    // The values the calls kept belong to the game, which the harness ends before this base lets go of them.
    void TearDown() override { ReleaseResults(); }

    // Builds the data file and starts the game with it. A test that starts more than one game has
    // to call Shutdown on the engine in between.
    bool Start(std::optional<std::string> frontEffect, bool effectLayer, const char* effectLayerType = "tint")
    {
        return m_engine.Start(FilterGame(std::move(frontEffect), effectLayer, effectLayerType));
    }
    // Looks in the current room, so the game must have been started first.
    static CLayer* LayerNamed(const char* name) { return Layer_FindByName(Room_GetCurrent(), name); }

    EngineHarness m_engine;
};

TEST_F(Effects, AFilterChangesOnlyThePixelsOfWhatItFilters)
{
    struct Case {
        const char* what;
        std::optional<std::string> frontEffect;
        bool effectLayer;
        uint32_t background, sprite;
    };
    const Case cases[] = {
        {"no filter", std::nullopt, false, kBlue, kGreen},
        {"an effect layer between: everything below it", std::nullopt, true, kMagenta, kGreen},
        {"single-layer mode on the sprite's layer: that layer alone", "tint", false, kBlue, kYellow},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Start(c.frontEffect, c.effectLayer)) << m_engine.Log();
        EngineHarness::StepFrames(3);
        const std::vector<uint32_t> frame = ReadFrame(0, 0, kWidth, kHeight);
        ASSERT_EQ(frame.size(), size_t(kWidth * kHeight));
        EXPECT_EQ(At(frame, 2, 2), c.background) << c.what;
        EXPECT_EQ(At(frame, 60, 44), c.background) << c.what;
        // The sprite covers 40 to 47 across and 20 to 27 down. (41, 21) and (47, 27) are inside,
        // and (48, 28) is the first pixel past its corner, which would change colour if the
        // filtered layer were drawn shifted or stretched.
        EXPECT_EQ(At(frame, 41, 21), c.sprite) << c.what << ": the sprite stays at its place";
        EXPECT_EQ(At(frame, 47, 27), c.sprite) << c.what;
        EXPECT_EQ(At(frame, 48, 28), c.background) << c.what << ": and no larger";
        // The next row starts a different game on the same harness.
        m_engine.Shutdown();
    }
}

TEST_F(Effects, SingleLayerModeCompositesPremultipliedWithOneAndInverseSourceAlpha)
{
    ASSERT_TRUE(Start("tint", false)) << m_engine.Log();
    EngineHarness::StepFrames(2);
    EffectInstance* fx = Effect_InstanceOf(&LayerNamed("Front")->effect);
    ASSERT_NE(fx, nullptr);
    RValue half;
    RValue_InitReal(&half, 0.5);
    // Changes the parameter on the effect's host while the game runs, and the frame drawn after it
    // already uses the new value.
    fx->m_pHost->AddValue("u_amount", &half, 7);
    EngineHarness::StepFrames(1);
    const std::vector<uint32_t> frame = ReadFrame(0, 0, kWidth, kHeight);
    const uint32_t sprite = At(frame, 44, 24);
    // Over the green sprite the red becomes mix(0, 1, 0.5) = 0.5, about 128 of 255, and the
    // tolerance of 2 allows for rounding. The sprite's alpha is 1, so none of the blue below comes
    // through, which the next check confirms.
    EXPECT_NEAR(int(sprite & 0xFF), 128, 2) << "half way to red, over nothing but the sprite's own opaque pixels";
    EXPECT_EQ(sprite >> 8, 0xFFu);
    EXPECT_EQ(At(frame, 10, 10), kBlue) << "the transparent rest of the layer surface leaves the target as it was";
}

TEST_F(Effects, ASpriteBoundAsASamplerParameterReachesTheShaderWithItsSize)
{
    ASSERT_TRUE(Start(std::nullopt, true, "paint")) << m_engine.Log();
    EngineHarness::StepFrames(2);
    const std::vector<uint32_t> frame = ReadFrame(0, 0, kWidth, kHeight);
    ASSERT_EQ(frame.size(), size_t(kWidth * kHeight));
    // The shader writes the width as 8 / 255, which comes back as 8 in the red byte, next to the
    // sprite's full green. The two pixels lie far apart because the filter paints its whole target
    // with one colour.
    const uint32_t painted = 0x00FF00 | 8;
    EXPECT_EQ(At(frame, 2, 2), painted) << "the sprite's green, red its width of 8";
    EXPECT_EQ(At(frame, 60, 44), painted);
}

TEST_F(Effects, WithoutAStageZeroTargetADefaultModeFilterChangesNothing)
{
    ASSERT_TRUE(Start(std::nullopt, true)) << m_engine.Log();
    // With the application surface off there is no such target for the filter to read from, so the
    // background stays blue instead of turning magenta.
    Call("application_surface_enable", {0});
    ASSERT_EQ(error, "");
    EngineHarness::StepFrames(3);
    const std::vector<uint32_t> frame = ReadFrame(0, 0, kWidth, kHeight);
    ASSERT_EQ(frame.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(At(frame, 2, 2), kBlue);
    EXPECT_EQ(At(frame, 44, 24), kGreen);
}

TEST_F(Effects, FxBuiltinsMakeFiltersAndStoreTheirParameters)
{
    ASSERT_TRUE(Start(std::nullopt, false)) << m_engine.Log();
    RValueLocal name;
    RValue_InitString(&name.v, "nothing");
    EXPECT_EQ(CallWith("fx_create", &name.v, 1), -1) << "a default filter over \"nothing_shader\", which is absent";

    RValue_SetString(&name.v, "tint");
    CallWith("fx_create", &name.v, 1);
    ASSERT_TRUE(Effect_GetInstance(&LastResult())) << error;
    RValueLocal fx;
    // The next call replaces LastResult, so the new effect is copied into a value of the test's
    // own.
    RValue_Copy(&fx.v, &LastResult());

    RValue args[5];
    RValue_Copy(&args[0], &fx.v);
    RValue_InitString(&args[1], "u_colour");
    RValue_InitReal(&args[2], 1);
    RValue_InitReal(&args[3], 0.5);
    RValue_InitReal(&args[4], 0);
    // The three numbers after the name become one parameter value, which is read back as an array
    // of length 3. The read below passes the same array with a count of 2, so the numbers are not
    // seen by it.
    CallWith("fx_set_parameter", args, 5);
    CallWith("fx_get_parameter", args, 2);
    ASSERT_EQ(LastResult().Kind(), VALUE_ARRAY) << error;
    const RefArray* stored = LastResult().arr;
    ASSERT_EQ(stored->length, 3);
    EXPECT_EQ(RValue_ToReal(&stored->items[0]), 1);
    EXPECT_EQ(RValue_ToReal(&stored->items[1]), 0.5);
    EXPECT_EQ(RValue_ToReal(&stored->items[2]), 0);

    // The comma expression swaps the name in args[1] before the array is passed on, so this call
    // asks for u_amount.
    CallWith("fx_get_parameter", (RValue_SetString(&args[1], "u_amount"), args), 2);
    EXPECT_EQ(RValue_ToReal(&LastResult()), 1) << "the definition's default";
    RValue_SetString(&args[1], "not_a_parameter");
    // Setting an unknown name raises nothing here, but nothing is stored either: reading it gives
    // -1, and the host has no variable of that name.
    CallWith("fx_set_parameter", args, 3);
    EXPECT_EQ(CallWith("fx_get_parameter", args, 2), -1);
    // The object's kind is what makes the cast on the next line valid.
    EXPECT_EQ(fx.v.obj->m_kind, OBJECT_KIND_EFFECT_INSTANCE);
    EXPECT_EQ(static_cast<EffectInstance*>(fx.v.obj)->m_pHost->FindVarSlotByName("not_a_parameter"), nullptr);

    CallWith("fx_get_parameter_names", args, 1);
    ASSERT_EQ(LastResult().Kind(), VALUE_ARRAY);
    EXPECT_EQ(LastResult().arr->length, 2);
    EXPECT_EQ(Call("fx_get_parameter_names", {3}), -1) << "not an FX object";
    // args holds its own copy of the effect and its own texts, so every entry is freed here.
    for (RValue& arg : args)
        RValue_Free(&arg);
}

TEST_F(Effects, FxBuiltinsRaiseTheirMessagesOnWrongArguments)
{
    ASSERT_TRUE(Start(std::nullopt, false)) << m_engine.Log();
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* message;
    };
    // The number of arguments is checked before their types: fx_set_parameter with {3, 0}
    // complains about the number, although 3 is not an FX object either. With a third argument the
    // same 3 gets the message about the first parameter.
    const Case cases[] = {
        {"fx_create", {}, "fx_create() - wrong number of arguments"},
        {"fx_get_name", {3}, "fx_get_name() - parameter should be an FX object"},
        {"fx_get_parameter_names", {3}, "fx_get_parameter_names() - parameter should be an FX object"},
        {"fx_get_parameter", {3}, "fx_get_parameter() - wrong number of arguments"},
        {"fx_get_parameter", {3, 0}, "fx_get_parameter() - first parameter should be an FX object"},
        {"fx_get_parameters", {3}, "fx_get_parameters() - parameter should be an FX object"},
        {"fx_get_single_layer", {3}, "fx_get_single_layer() - parameter should be an FX object"},
        {"fx_set_parameter", {3, 0}, "fx_set_parameter() - wrong number of arguments"},
        {"fx_set_parameter", {3, 0, 1}, "fx_set_parameter() - first parameter should be an FX object"},
        {"fx_set_parameters", {3, 0}, "fx_set_parameters() - first parameter should be an FX object"},
        {"fx_set_single_layer", {3, 1}, "fx_set_single_layer() - first parameter should be an FX object"},
        {"layer_set_fx", {1}, "layer_set_fx() - wrong number of arguments"},
        {"layer_set_fx", {1, 3}, "layer_set_fx() - second parameter should be an FX object"},
        {"layer_get_fx", {}, "layer_get_fx() - wrong number of arguments"},
        {"layer_enable_fx", {1}, "layer_enable_fx() - wrong number of arguments"},
        {"layer_fx_is_enabled", {1, 1}, "layer_fx_is_enabled() - wrong number of arguments"},
    };
    for (const Case& c : cases) {
        Call(c.name, c.args);
        EXPECT_EQ(error, c.message) << c.name << " with " << c.args.size() << " arguments";
    }

    // The check of the second parameter is reached only with a real effect as the first, so one
    // has to be created, which the table of plain numbers cannot do.
    RValueLocal name;
    RValue_InitString(&name.v, "tint");
    CallWith("fx_create", &name.v, 1);
    RValue args[2];
    RValue_Copy(&args[0], &LastResult());
    RValue_InitReal(&args[1], 3);
    CallWith("fx_set_parameters", args, 2);
    EXPECT_EQ(error, "fx_set_parameters() - second parameter should be a parameter struct");
    for (RValue& arg : args)
        RValue_Free(&arg);
}

TEST_F(Effects, APooledSurfaceGoesTwoStepsAfterItsLastUse)
{
    ASSERT_TRUE(Start(std::nullopt, true)) << m_engine.Log();
    EngineHarness::StepFrames(2);
    ASSERT_EQ(g_EffectsManager.Pool().size(), 1u) << "one scratch surface, reused frame after frame";
    // The number is kept because the pool entry is gone by the time the surface is checked for the
    // last time.
    const int32_t surface = g_EffectsManager.Pool()[0].surface;
    EXPECT_FALSE(g_EffectsManager.Pool()[0].inUse);
    RValueLocal layer;
    RValue_InitString(&layer.v, "Fx");
    // Without its effect the layer asks for no more scratch surfaces, so the last use was in the
    // second frame above. Two more steps leave the surface alive, and the third removes both the
    // pool entry and the surface.
    CallWith("layer_clear_fx", &layer.v, 1);
    EngineHarness::StepFrames(2);
    EXPECT_TRUE(GR_Surface_Exists(surface)) << "released in the last frame's drawing: kept by the next two sweeps";
    EngineHarness::StepFrames(1);
    EXPECT_TRUE(g_EffectsManager.Pool().empty());
    EXPECT_FALSE(GR_Surface_Exists(surface));
}

// The fake compiled game's scripts, an effect whose constructor is its Vec2 script, and an effect layer carrying it.
std::vector<uint8_t> ConstructorEffectGame()
{
    datafile::Writer w;
    WriteHeader(w);
    datafile::WriteSCPT(w, fake::ScriptEntries());
    // An "effect", unlike a "filter", names a script. The compiled game supplies that script, so
    // the script chunk has to list it as well.
    datafile::WriteFEDS(w, {{"vec", R"({"name": "vec", "type": "effect", "scriptname": "tsl_Script_Vec2"})"}});
    datafile::RoomLayerRecord fx = Layer("Fx", 3, datafile::ROOM_LAYER_EFFECT, 50);
    fx.effectType = "vec";
    datafile::RoomRecord room;
    room.name = "rm_effects";
    room.width = kWidth;
    room.height = kHeight;
    room.layers = {fx};
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

// Who a method was called on, with its one argument.
std::vector<std::pair<ZZObjectBase*, int32_t>> g_layerBegins;

RValue* RecordLayerBegin(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    // A call with any number of arguments other than one is recorded as -1, which cannot equal the
    // layer's id, so the comparison at the end fails on it.
    g_layerBegins.emplace_back(self, argc == 1 ? RValue_ToInt32(args[0]) : -1);
    result->kind = VALUE_UNDEFINED;
    return result;
}

TEST(EffectConstructors, AnEffectsHostIsTheStructItsConstructorMakesAndItsMethodsAreCalledOnIt)
{
    // The fake game keeps its link state in globals, so it is reset before the harness links it
    // again.
    fake::ResetLink();
    EngineHarness engine(fake::LinkCompiledGame);
    ASSERT_TRUE(engine.Start(ConstructorEffectGame())) << engine.Log();
    CLayer* layer = Layer_FindByName(Room_GetCurrent(), "Fx");
    ASSERT_NE(layer, nullptr);
    EffectInstance* fx = Effect_InstanceOf(&layer->effect);
    ASSERT_NE(fx, nullptr) << "made from the room data at the start";
    ZZObjectBase* host = fx->m_pHost;
    ASSERT_NE(host, nullptr);
    // x is a variable that the Vec2 script sets, so finding it on the host shows that the
    // constructor ran on this very struct.
    EXPECT_NE(host->FindVarSlotByName("x"), nullptr) << "the constructor ran on the host";
    EXPECT_NE(host->FindVarSlotByName("@@Dispose@@"), nullptr);

    // The constructor's static method, reached through the struct with the struct as self.
    fake::g_seen = {};
    RValue argument;
    RValue_InitInt32(&argument, 3);
    // The event is looked up on the host by name. The fake game notes the self and the argument
    // count it was called with, which shows that the struct itself is passed as self.
    Effect_CallEvent(host, "length", 1, &argument);
    EXPECT_EQ(fake::g_seen.self, host);
    EXPECT_EQ(fake::g_seen.argc, 1);

    // A method member the layer drawing calls: once per frame with the layer's id, on the host.
    RValueLocal method;
    RValue_NewMethod(&method.v, RecordLayerBegin, nullptr);
    // Added while the game runs: the layer drawing finds the method by its name on the host from
    // the next frame on.
    host->AddValue("layer_begin", &method.v, 7);
    g_layerBegins.clear();
    EngineHarness::StepFrames(2);
    // Two frames give two identical entries: one call per frame, with the host as self and the
    // layer's id as the argument.
    EXPECT_EQ(g_layerBegins, (std::vector<std::pair<ZZObjectBase*, int32_t>>{{host, layer->id}, {host, layer->id}}));
    engine.Shutdown();
}

} // namespace
