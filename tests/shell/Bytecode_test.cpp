// A game without compiled code whose global script and Create event are bytecode of the data file's code chunk.
#include "ShellFixtures.h"

#include "core/Code_Variable.h"
#include "core/Property.h"
#include "datafile/Assembler.h"
#include "datafile/Chunk_CODE.h"
#include "datafile/Chunk_GLOB.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_VARI.h"
#include "objects/CInstance.h"
#include "script/Variable_Global.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

namespace {

// Top four bits of a variable instruction's operand word. The patches below keep them and put the
// distance to the next use in the other 28 bits.
constexpr uint32_t kVariableChainKept = 0xF0000000u;

// started = 1 (a global); the Create event: made = started + 1 (on the instance).
std::vector<uint8_t> BytecodeGame()
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    // The double pushed first takes two words after its opcode, so `pop` is word 4 and its operand
    // word 5: hence the byte offset 16 and `global[5]`. In the Create code the read is words 0 and
    // 1, and the store again words 4 and 5.
    std::vector<uint32_t> global = datafile::Assemble("push.d 1\nconv.d.v\npop.v.v global.#0\nexit");
    std::vector<uint32_t> create = datafile::Assemble("push.v global.#0\npushi 1\nadd.i.v\npop.v.v self.#0\nexit");
    std::vector<uint32_t> at = datafile::WriteCODE(w, {{"tsl_GlobalScript_setup", global}, {"tsl_Object_obj_maker_Create_0", create}});
    // The occurrences: the global store and read, then the instance store; each chain links its uses.
    uint32_t started[] = {at[0] + 16, at[1]};
    uint32_t made = at[1] + 16;
    // The first use of `started` holds the byte distance to the second, which is the last and so
    // keeps a distance of zero. `made` has one use and ends its chain at once. Changing either
    // listing moves these words, and the offsets must follow.
    w.PatchU32(started[0] + 4, (global[5] & kVariableChainKept) | (started[1] - started[0]));
    w.PatchU32(started[1] + 4, create[1] & kVariableChainKept);
    w.PatchU32(made + 4, create[5] & kVariableChainKept);
    datafile::Variables variables;
    variables.globalCount = 1;
    variables.instanceCount = 1;
    // Each row ends with the number of uses and the position of the first, where the chain starts.
    variables.rows = {{"started", -5, 0, 2, started[0]}, {"made", -1, 0, 1, made}};
    datafile::WriteVARI(w, variables);
    datafile::ObjectRecord maker;
    maker.name = "obj_maker";
    // The 1 picks the second code entry, as the 0 given to `WriteGLOB` picks the first. Both
    // follow the order passed to `WriteCODE`.
    maker.events = {datafile::ObjectEvent{0, 0, 1}};
    datafile::WriteOBJT(w, header.version, {maker});
    datafile::RoomRecord start;
    start.name = "rm_start";
    start.instances = {datafile::RoomInstance{}};
    datafile::WriteROOM(w, {start});
    datafile::WriteGLOB(w, {0});
    datafile::WriteSTRG(w);
    return w.Finish();
}

TEST(BytecodeGame, ItsGlobalScriptAndCreateEventRunInTheInterpreter)
{
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(BytecodeGame())) << engine.Log();
    engine.StepFrames(1);
    int32_t started = Variable_FindSlot("started");
    RValue value;
    RValue_InitUnset(&value);
    ASSERT_TRUE(Variable_Global_Get(started, INDEX_WHOLE_VALUE, &value, false));
    EXPECT_EQ(value.val, 1);
    CInstance* maker = Instance_FindById(100001);
    ASSERT_NE(maker, nullptr) << engine.Log();
    RValue* made = maker->FindVarSlotByName("made");
    ASSERT_NE(made, nullptr) << engine.Log();
    // 2 proves the order as well as the sum: the global script had stored 1 before the Create
    // event read it.
    EXPECT_EQ(made->val, 2);
}

} // namespace
