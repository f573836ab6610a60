// The gpu built-ins: their rows in the "3D.." group, argument checks with their messages, the blend mode tables,
// and the sampler families' stage rules.
#include "support/BuiltinCaller.h"
#include "support/ConsoleCapture.h"
#include "support/RenderFrame.h"
#include "support/ScriptErrors.h"

#include "core/RValue.h"
#include "core/RValue_Local.h"
#include "core/RefArray.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "render/Matrix_Builtins.h"
#include "script/Code_Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// Calls built-ins by their script names through BuiltinCaller and compares three things: the
// number a call returns, the text left in error, and the raw word RenderStateManager holds
// afterwards. The function table and the render states are shared by the whole process, so the
// fixture rebuilds the first and resets the second around each test. The two map tests also work
// in the other direction: states are set directly or by a hand-made map, and gpu_get_state and
// gpu_set_state must carry them across unchanged.
class GpuBuiltinTest : public ::testing::Test, public BuiltinCaller {
protected:
    void SetUp() override
    {
        // The table has to be empty before registering, because the row numbers checked below
        // count from matrix_get at 0.
        Function_Free();
        Matrix_RegisterBuiltins();
        RenderStateManager::SetDefaults();
    }
    void TearDown() override
    {
        Function_Free();
        RenderStateManager::SetDefaults();
    }
};

TEST_F(GpuBuiltinTest, RowsFollowTheGroupOrder)
{
    // 127 rows put the last one at index 126, which the table below also names.
    ASSERT_EQ(Function_Count(), 127);
    const char* expected[][2] = {{"0", "matrix_get"},          {"11", "draw_texture_flush"},
                                 {"13", "matrix_stack_push"},  {"19", "gpu_set_sprite_cull"},
                                 {"114", "gpu_pop_state"},     {"115", "gpu_get_state"},
                                 {"116", "gpu_set_state"},     {"118", "gpu_get_scissor"},
                                 {"119", "draw_light_define_ambient"}, {"126", "draw_get_lighting"}};
    // Both columns are strings, so the row number is parsed back with atoi.
    for (auto& row : expected)
        EXPECT_STREQ(Function_GetRow(std::atoi(row[0]))->name, row[1]);
    int32_t filter = -1, alias = -1;
    Function_Find("gpu_set_texfilter", &filter);
    Function_Find("gpu_set_tex_filter", &alias);
    // The two spellings are compared by handler, since each name is looked up as an entry of its
    // own.
    EXPECT_EQ(Function_GetRow(filter)->handler, Function_GetRow(alias)->handler);
}

TEST_F(GpuBuiltinTest, SettersCheckTheirCountAndValues)
{
    EXPECT_EQ(Call("gpu_set_stencil_func", {3}), -1);
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_StencilFunc), 3u);
    Call("gpu_set_stencil_func", {9});
    EXPECT_EQ(error, "Invalid argument cmp_func - should be one of the cmpfunc_* constants");
    Call("gpu_set_stencil_pass", {0});
    EXPECT_EQ(error, "Invalid argument stencil_op - should be one of the stencilop_* constants");
    Call("gpu_set_stencil_func", {});
    EXPECT_EQ(error, "gpu_set_stencil_func() - should be given a single parameter");
    // None of the refused calls above may have touched the 3 stored by the first one.
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_StencilFunc), 3u);
    Call("gpu_set_blendenable", {2});
    // The setter stores the 2 as given, while the getter reduces a non-zero state to 1.
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_AlphaBlendEnable), 2u);
    EXPECT_EQ(Call("gpu_get_blendenable", {}), 1);
    Call("gpu_get_zfunc", {1});
    EXPECT_EQ(error, "gpu_get_zfunc() - shouldn't take any arguments");
}

TEST_F(GpuBuiltinTest, BlendModesAndTheirGetter)
{
    struct Case {
        double mode;
        double getter;
        uint32_t equation;
    };
    // The getter does not simply return the mode that was set: 7 reads back as 0, 5 as 1 and 4 as
    // -1, while 3 and 2 come back unchanged. The third number is the raw blend operation the mode
    // selects.
    for (const Case& c : {Case{7, 0, 0}, Case{5, 1, 2}, Case{4, -1, 3}, Case{3, 3, 0}, Case{2, 2, 0}}) {
        Call("gpu_set_blendmode", {c.mode});
        EXPECT_EQ(Call("gpu_get_blendmode", {}), c.getter) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(kRS_BlendOp), c.equation) << c.mode;
    }
    Call("gpu_set_blendequation", {5});
    EXPECT_EQ(Call("gpu_get_blendequation", {}), 5);
    Call("gpu_set_blendmode_ext", {2, 7});
    EXPECT_EQ(Call("gpu_get_blendmode_dest", {}), 7);
    // The two-parameter form gives the alpha channel the same factors as the colour, so 7 shows up
    // here too.
    EXPECT_EQ(Call("gpu_get_blendmode_destalpha", {}), 7);
    Call("gpu_set_blendmode_ext", {1, 2, 3});
    EXPECT_EQ(error, "gpu_set_blendmode_ext() - should be passed two parameters");
}

TEST_F(GpuBuiltinTest, FogOffKeepsItsColourAndDistances)
{
    Call("gpu_set_fog", {1, 0x0000FF, 10, 20});
    // The script colour has no alpha; the stored one has 0xFF in its top byte.
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_FogColour), 0xFF0000FFu);
    // Every argument differs from the first call, so a value that leaked through while fog is
    // switched off would show below.
    Call("gpu_set_fog", {0, 0x00FF00, 30, 40});
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_FogEnable), 0u);
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_FogColour), 0xFF0000FFu);
    // Render states are 32-bit words, and the distances are floats kept as their bit patterns.
    EXPECT_EQ(std::bit_cast<float>(RenderStateManager::GetRenderState(kRS_FogEnd)), 20.0f);

    // A single argument is taken as an array holding the four values; this one has only one
    // element.
    RValueLocal array;
    array.v.kind = VALUE_ARRAY;
    array.v.arr = Array_Create();
    RValue item;
    RValue_InitReal(&item, 1);
    array.v.arr->Append(&item);
    CallWith("gpu_set_fog", &array.v, 1);
    EXPECT_EQ(error, "gpu_set_fog() - invalid array (must be 4 values)");
}

TEST_F(GpuBuiltinTest, SamplerFamiliesKeepToStagesZeroToSeven)
{
    ConsoleCapture console;
    Console_SetDebugOutputLog(nullptr);
    Call("gpu_set_tex_max_aniso", {17});
    Call("gpu_set_tex_max_aniso_ext", {2, 0});
    // The console is put back before the first expectation, so only the two setter calls are
    // captured.
    Console_Reset();
    // The messages follow each other without a line break, and the _ext call reports under the
    // name without the suffix.
    EXPECT_EQ(console.Text(), "gpu_set_tex_max_aniso() - value must be between 1 and 16"
                              "gpu_set_tex_max_aniso() - value must be between 1 and 16");
    // Stage 2 reads 16, so neither the 17 nor the 0 was stored as given.
    EXPECT_EQ(Call("gpu_get_tex_max_aniso_ext", {2}), 16);
    // Outside stages 0 to 7 the getters do not agree on one answer: this one gives -1, the filter
    // getter 0.
    EXPECT_EQ(Call("gpu_get_tex_max_aniso_ext", {9}), -1);
    EXPECT_EQ(Call("gpu_get_tex_filter_ext", {9}), 0);

    // Stage 8 is the first one past the end, and setting it raises no script error.
    Call("gpu_set_tex_filter_ext", {8, 0});
    EXPECT_EQ(error, "");
    Call("gpu_set_texfilter", {0});
    // The form without a stage reaches the other stages too; 5 stands in for them.
    EXPECT_EQ(RenderStateManager::GetSamplerState(5, kSS_MinFilter), 0u);
    EXPECT_EQ(Call("gpu_get_tex_filter", {}), 0);
    Call("gpu_set_tex_repeat_ext", {3, 1});
    EXPECT_EQ(Call("gpu_get_texrepeat_ext", {3}), 1);
    // Repeat on is address mode 0, so the script's 1 and the stored value are opposites.
    EXPECT_EQ(RenderStateManager::GetSamplerState(3, kSS_AddressV), 0u);
    Call("gpu_set_tex_mip_bias", {-0.5});
    EXPECT_EQ(Call("gpu_get_tex_mip_bias_ext", {6}), -0.5);
    Call("gpu_get_tex_mip_bias_ext", {});
    // The message uses the texmipbias spelling although the call used tex_mip_bias.
    EXPECT_EQ(error, "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index");
}

TEST_F(GpuBuiltinTest, ColourWriteMaskFromFourFlags)
{
    Call("gpu_set_colourwriteenable", {1, 0, 1, 0});
    // The first flag is bit 0 and the third is bit 2, so 1, 0, 1, 0 gives 1 + 4 = 5.
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_ColourWriteEnable), 5u);
    Call("gpu_get_colorwriteenable", {});
    ASSERT_EQ(LastResult().Kind(), VALUE_ARRAY);
    EXPECT_EQ(LastResult().arr->items[2].val, 1.0);
    EXPECT_EQ(LastResult().arr->items[3].val, 0.0);
    Call("gpu_set_colorwriteenable", {1, 0});
    EXPECT_EQ(error, "gpu_set_colourwriteenable() - should be passed four parameters");
}

TEST_F(GpuBuiltinTest, PushAndPopThroughTheBuiltins)
{
    Call("gpu_set_cullmode", {2});
    Call("gpu_push_state", {});
    Call("gpu_set_cullmode", {0});
    Call("gpu_pop_state", {});
    EXPECT_EQ(Call("gpu_get_cullmode", {}), 2);
}

// Every state the key tables name, by key, as gpu_get_state reads it.
std::map<std::string, double> CapturedState()
{
    std::map<std::string, double> state;
    // The lambda captures nothing and gets the map through the untyped pointer passed as the
    // second argument.
    GpuState_Capture([](void* into, const char* key, double value) {
        (*static_cast<std::map<std::string, double>*>(into))[key] = value;
    }, &state);
    return state;
}

TEST_F(GpuBuiltinTest, StateMapRoundTripsEveryKeyedStateAndNothingElse)
{
    // Distinct values everywhere: render kind k gets 1000 + k (floats k + 0.5), sampler n gets 2000 + n.
    for (uint32_t kind = 0; kind < 38; ++kind) {
        // The fog distances are read back as floats, so they need a float's bit pattern; a plain
        // 1017 would come back as a tiny fraction.
        bool isFloat = kind == kRS_FogStart || kind == kRS_FogEnd;
        RenderStateManager::SetRenderState(kind, isFloat ? std::bit_cast<uint32_t>(float(kind) + 0.5f) : 1000 + kind);
    }
    for (uint32_t stage = 0; stage < 8; ++stage) {
        for (uint32_t kind = 0; kind < 10; ++kind) {
            bool isFloat = kind == kSS_MinMip || kind == kSS_MaxMip || kind == kSS_MipBias;
            // Ten kinds per stage make n unique from 0 to 79, so a value stored under the wrong
            // stage or kind is noticed.
            uint32_t n = stage * 10 + kind;
            RenderStateManager::SetSamplerState(stage, kind, isFloat ? std::bit_cast<uint32_t>(float(n) + 0.25f)
                                                                     : 2000 + n);
        }
    }
    // This must follow the loop, which would overwrite it. With all bits set, a signed conversion
    // would give -1 instead of 4294967295.
    RenderStateManager::SetRenderState(kRS_StencilReadMask, 0xFFFFFFFFu);
    std::map<std::string, double> before = CapturedState();
    // Fewer keys than the 38 + 80 = 118 states written, because some states have no key.
    ASSERT_EQ(before.size(), 106u);
    EXPECT_EQ(before["stencilreadmask"], 4294967295.0);
    EXPECT_EQ(before["fogstart"], 17.5);
    // Stage 7, kind 6: 7 * 10 + 6 + 0.25 = 76.25.
    EXPECT_EQ(before["maxmip7"], 76.25);

    int32_t id = int32_t(Call("gpu_get_state", {}));
    ASSERT_GE(id, 0);
    const CDS_Map* map = DsMap_Get(id);
    ASSERT_NE(map, nullptr);
    std::map<std::string, double> inMap;
    for (const CDS_Map::Node* node = map->FindFirst(); node; node = map->Next(node))
        inMap[CDS_Map::KeyHold(node)->str->text] = node->value.val;
    EXPECT_EQ(inMap, before);

    RenderStateManager::SetDefaults();
    // Without this check the last comparison could pass even if gpu_set_state did nothing.
    EXPECT_NE(CapturedState(), before);
    EXPECT_EQ(Call("gpu_set_state", {double(id)}), -1);
    EXPECT_EQ(error, "");
    EXPECT_EQ(CapturedState(), before);
    // The lighting switch and the blend equations are in neither table: they keep their defaults.
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_Lighting), 0u);
    EXPECT_NE(RenderStateManager::GetRenderState(kRS_BlendOp), 1000u + kRS_BlendOp);
    DsMap_Destroy(id);
}

TEST_F(GpuBuiltinTest, SetStateSkipsForeignKeysAndChecksItsMap)
{
    // Each entry is a key, a number and a null pointer. One key is unknown, and the other two name
    // a render state and a sampler state with its stage.
    int32_t id = DsMap_CreateFromPairs(3, "cullmode", 2.0, nullptr, "nonsense", 7.0, nullptr, "minfilter3", 0.0,
                                       nullptr);
    // A key that is a number rather than a string has to be passed over as well.
    RValue numberKey;
    RValue_InitReal(&numberKey, 8);
    RValue value;
    RValue_InitReal(&value, 1);
    DsMap_Get(id)->Add(&numberKey, &value);
    Call("gpu_set_state", {double(id)});
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_CullMode), 2u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(3, kSS_MinFilter), 0u);
    // The neighbouring stage keeps its 1, so the digit in minfilter3 picked stage 3 alone.
    EXPECT_EQ(RenderStateManager::GetSamplerState(2, kSS_MinFilter), 1u);
    DsMap_Destroy(id);

    // The map was just destroyed, so its old id now serves as an invalid index.
    Call("gpu_set_state", {double(id)});
    EXPECT_EQ(error, "gpu_set_state() - ds_map index is invalid");
    Call("gpu_set_state", {});
    EXPECT_EQ(error, "gpu_set_state() - wrong number of arguments - should take ds_map");
}

} // namespace
