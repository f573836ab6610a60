// Breakpoints, conditions, steps and evaluated code on assembled bytecode: the interpreter's debugger loop with the
// debugger's own decisions, and a wait that records where the game stopped and says how to go on.
#include "../script/VMTest.h"

#include "DebugPeer.h"

#include "core/RefArray.h"

#include "debug/Debug_Breakpoints.h"
#include "debug/Debug_Link.h"
#include "script/DebugInfo_Lines.h"
#include "script/Debug_Tokens.h"
#include "script/VM_Buffer.h"
#include "support/TryCatchListing.h"

#include <deque>
#include <string>
#include <vector>

namespace {

// A name for the variable operand of one instruction. The offset counts bytes from the start of
// the bytecode and points at the instruction, not at its operand: for "push.v self.#0" at the very
// start it is 0, and the word at 4 takes the name.
struct VariableUse {
    std::string name;
    int32_t scope;
    uint32_t offset;
};

// A function the word after the offset calls.
struct FunctionUse {
    std::string name;
    uint32_t offset;
};

// A code buffer as the debugger sends it: the listing's words and the names its words take.
std::vector<uint8_t> CodeBuffer(const std::string& listing, const std::vector<VariableUse>& variables = {},
                                const std::vector<FunctionUse>& functions = {})
{
    // An empty result is reported together with the listing, but EXPECT does not end the test, so
    // the buffer is still built, with a byte count of 0.
    std::vector<uint32_t> words = datafile::Assemble(listing);
    EXPECT_FALSE(words.empty()) << listing;
    DebugWriter out;
    out.Text(listing.c_str());
    // The size goes out in bytes, not words, just ahead of the words themselves. The tables of
    // names follow the words in a fixed order, each led by its count, so an empty table still
    // needs its zero.
    out.U32(uint32_t(4 * words.size()));
    out.Raw(words.data(), 4 * words.size());
    out.U32(uint32_t(variables.size()));
    for (const VariableUse& use : variables) {
        out.Text(use.name.c_str());
        out.U32(1);
        out.S32(use.scope);
        out.U32(use.offset);
    }
    out.U32(uint32_t(functions.size()));
    for (const FunctionUse& use : functions) {
        out.Text(use.name.c_str());
        out.U32(1);
        out.U32(use.offset);
    }
    out.U32(0); // strings
    out.U32(0); // string pushes
    return out.Bytes();
}

// The program the breakpoints stop: it returns 5.
constexpr const char* kProgram = R"(
    pushi 1
    popz.i
    push.i 70000
    popz.i
    pushi 5
    conv.i.v
    ret.v
)";
// Counted in bytes: "pushi 1" is at 0, "popz.i" at 4, "push.i 70000" at 8 with its operand in the
// word at 12, the second "popz.i" at 16, and so this push is at 20.
constexpr uint32_t kLastPush = 20; // "pushi 5"

// Runs the interpreter with a debugger attached but without a person at the controls: the wait
// hook writes down each stop and plays the next scripted step. A test adds a block, adds
// breakpoints by token plus byte offset, arms them, runs the block and compares the stops.
class DebugBreakTest : public VMTest {
protected:
    // The stops and actions are static and outlive a test, so they are emptied here. The hooks go
    // in after the base has set up the VM.
    void SetUp() override
    {
        VMTest::SetUp();
        Debug_ForgetTokens();
        s_stops.clear();
        s_actions.clear();
        VM_SetDebuggerAttached(true);
        VM_SetDebugHooks(VMDebugHooks{EvaluationTick, nullptr, Condition, RecordAndGoOn});
    }
    // Runs after every test, including those that opened no server or set no breakpoint. The watch
    // table is cleared and the hooks are taken off before the base tears down the VM.
    void TearDown() override
    {
        Debug_CloseServer();
        Debug_ClearWatchTable();
        VM_SetDebugHooks(VMDebugHooks{});
        VM_SetDebuggerAttached(false);
        Debug_ForgetTokens();
        VMTest::TearDown();
    }

    // What the link's hooks do: the interpreter's polls count an evaluation's budget; a condition decides a break.
    static void EvaluationTick() { Debug_EvaluationTick(); }
    // Hands over the row's own condition bytes; a row without a condition passes nothing readable,
    // which counts as a break.
    static bool Condition(const VMBreakpoint* row) { return Debug_ConditionBreaks(row->condition, row->conditionSize); }
    // Records "name:line@offset" and takes the next scripted action (a step mode; none: run on).
    static void RecordAndGoOn(VMContext* c)
    {
        const int32_t* pair = DebugInfo_FindLine(c->debugWords, c->pc);
        // A block without source text gives line -1, which is why tests that never call AddLines
        // expect stops such as "tsl_main:-1@20".
        int32_t line = c->source ? DebugInfo_GetSourceLine(pair, c->source, nullptr) : -1;
        s_stops.push_back(std::string(c->name ? c->name : "?") + ":" + std::to_string(line) + "@" +
                          std::to_string(c->pc));
        int32_t mode = DEBUG_STEP_NONE;
        if (!s_actions.empty()) {
            mode = s_actions.front();
            s_actions.pop_front();
        }
        // Called at every stop, also with DEBUG_STEP_NONE, so that a step left over from an
        // earlier stop does not carry on once the scripted actions have run out.
        Debug_Step(mode);
    }

    // The code index must come from AddBlock, which supplies the bytecode the block runs.
    CCode* Block(int32_t index) { return Code_GetBlock(Code_CreateBlock(index)); }
    // Gives every block of the code index a line table and a source text.
    void AddLines(int32_t codeIndex, std::vector<uint32_t> pairs, const char* source)
    {
        // The fixture keeps the words because the buffer below is given a pointer into them. A
        // deque leaves its earlier elements in place when another table is added.
        m_lineWords.push_back(std::move(pairs));
        for (CCode* code = Code_FirstBlock(); code; code = code->m_pNext) {
            if (code->m_codeIndex != codeIndex || !code->m_pBytecode)
                continue;
            // Any table the block already has is dropped first, so a second call for the same code
            // replaces it.
            delete code->m_pDebugWords;
            code->m_pDebugWords =
                new VMBuffer(m_lineWords.back().data(), int32_t(m_lineWords.back().size()), false);
            code->m_pSource = source;
        }
    }
    // Runs the block with the test's own instance as both self and other. The number is read out
    // before the result is freed, since the value may own memory.
    double RunBlock(CCode* code)
    {
        RValue result = Undefined();
        VM_Exec(code, m_self, m_self, &result, nullptr, 0, nullptr);
        double value = RValue_ToReal(&result);
        RValue_Free(&result);
        return value;
    }

    // Static because the hooks are plain functions and have no fixture object to reach.
    static inline std::vector<std::string> s_stops;
    static inline std::deque<int32_t> s_actions;
    std::deque<std::vector<uint32_t>> m_lineWords;
};

// Arming changes the bytecode in place, so the test checks both sides: the replaced push still
// runs and gives 5, and clearing the table puts back the exact words. The second run shows that a
// breakpoint stays armed after it has been hit.
TEST_F(DebugBreakTest, BreakpointStopsBeforeItsInstructionWhichThenRuns)
{
    int32_t index = AddBlock("tsl_main", kProgram);
    CCode* code = Block(index);
    std::vector<uint32_t> before = m_words.back();
    ASSERT_TRUE(Debug_AddBreakpoint(Debug_TokenForCode(code) + kLastPush, nullptr, 0));
    Debug_ArmBreakpoints();
    EXPECT_EQ(RunBlock(code), 5);
    EXPECT_EQ(s_stops, std::vector<std::string>{"tsl_main:-1@20"});
    EXPECT_EQ(RunBlock(code), 5);
    EXPECT_EQ(s_stops.size(), 2u);
    Debug_ClearWatchTable();
    EXPECT_EQ(m_words.back(), before);
    EXPECT_EQ(RunBlock(code), 5);
    EXPECT_EQ(s_stops.size(), 2u);
}

// The 0.4 and 0.6 cases show that a number need not be whole or exactly 1 to count as true. The
// program must return 5 in every case, whether its condition fails, stops the game or is cut off
// by its budget, so evaluating leaves the interrupted code intact.
TEST_F(DebugBreakTest, ConditionsDecideTheBreak)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> condition;
        size_t stops;
    };
    const Case cases[] = {
        {"0.4 runs on", CodeBuffer("push.d 0.4\nconv.d.v\nret.v"), 0},
        {"0.6 stops", CodeBuffer("push.d 0.6\nconv.d.v\nret.v"), 1},
        {"an error stops", CodeBuffer("push.i 7\npush.i 0\ndiv.i.i\nconv.i.v\nret.v"), 1},
        {"a string is no number", CodeBuffer("push.e 1\nconv.i.s\nconv.s.v\nret.v"), 0},
        {"no condition stops", {}, 1},
        // Out of its budget: ended, and not met.
        {"a condition that never ends runs on", CodeBuffer("loop:\nb loop"), 0},
        {"a condition whose script never ends runs on",
         CodeBuffer("call.i #0 0\nret.v", {}, {{"scr_forever", 0}}), 0},
    };
    // The script has to be declared and loaded before a condition can call it by name.
    DeclareScripts({"scr_forever"});
    AddScript("scr_forever", "loop:\nb loop");
    LoadScripts();
    int32_t index = AddBlock("tsl_main", kProgram);
    for (const Case& c : cases) {
        s_stops.clear();
        CCode* code = Block(index);
        uint64_t address = Debug_TokenForCode(code) + kLastPush;
        ASSERT_TRUE(Debug_AddBreakpoint(address, c.condition.data(), int32_t(c.condition.size()))) << c.name;
        Debug_ArmBreakpoints();
        EXPECT_EQ(RunBlock(code), 5) << c.name;
        EXPECT_EQ(s_stops.size(), c.stops) << c.name;
        // Takes the row out again so that it cannot stop the game or decide a break in a later
        // case.
        Debug_RemoveBreakpoint(address);
    }
}

// The two rows would act differently: the first has a condition of 0.4, which runs on, and the
// second has none, which would stop. No stop therefore means that the refused call did not replace
// the condition.
TEST_F(DebugBreakTest, SameAddressTwiceKeepsTheFirstRow)
{
    CCode* code = Block(AddBlock("tsl_main", kProgram));
    std::vector<uint8_t> runOn = CodeBuffer("push.d 0.4\nconv.d.v\nret.v");
    uint64_t address = Debug_TokenForCode(code) + kLastPush;
    ASSERT_TRUE(Debug_AddBreakpoint(address, runOn.data(), int32_t(runOn.size())));
    EXPECT_FALSE(Debug_AddBreakpoint(address, nullptr, 0));
    Debug_ArmBreakpoints();
    EXPECT_EQ(RunBlock(code), 5);
    EXPECT_TRUE(s_stops.empty());
}

TEST_F(DebugBreakTest, AddressesOffInstructionStartsAreIgnored)
{
    CCode* code = Block(AddBlock("tsl_main", kProgram));
    std::vector<uint32_t> before = m_words.back();
    uint64_t token = Debug_TokenForCode(code);
    // A token carries the code's number in its upper 32 bits and leaves the lower ones for the
    // byte offset. The program is eight words long, so its end is at token + 32, one past the last
    // instruction at 28.
    const uint64_t addresses[] = {
        token + 12,                                    // the operand of push.i
        token + 2,                                     // inside a word
        token + 4 * before.size(),                     // the block's end
        token + (uint64_t(1) << 32),                   // a code number never issued
        reinterpret_cast<uintptr_t>(before.data()),    // an address is no token
        0,
    };
    for (uint64_t address : addresses)
        EXPECT_FALSE(Debug_AddBreakpoint(address, nullptr, 0)) << std::hex << address;
    Debug_ArmBreakpoints();
    EXPECT_EQ(m_words.back(), before);
    EXPECT_EQ(RunBlock(code), 5);
    EXPECT_TRUE(s_stops.empty());
    // Code that is null has token 0, which the list above shows is refused as an address.
    EXPECT_EQ(Debug_TokenForCode(nullptr), 0u);
}

TEST_F(DebugBreakTest, RestartHoldsBreakpointsUntilTheGameHasRestarted)
{
    ASSERT_EQ(Debug_OpenServer(0, DebugLinkHooks{}), 0);
    // The hooks are read back once the server is open and only the wait is replaced, so the others
    // stay as they are while stops are recorded instead of waiting for a debugger's command.
    VMDebugHooks hooks = VM_GetDebugHooks();
    hooks.wait = RecordAndGoOn;
    VM_SetDebugHooks(hooks);
    CCode* code = Block(AddBlock("tsl_main", kProgram));
    ASSERT_TRUE(Debug_AddBreakpoint(Debug_TokenForCode(code) + kLastPush, nullptr, 0));
    Debug_ArmBreakpoints();
    Debug_Restart();
    // Arming again in the middle of a restart must have no effect; the run below would otherwise
    // stop.
    Debug_ArmBreakpoints();
    EXPECT_EQ(RunBlock(code), 5);
    EXPECT_TRUE(s_stops.empty());
    // No breakpoint is added a second time: the row has survived the restart and only needed
    // arming.
    Debug_RearmAfterRestart();
    EXPECT_EQ(RunBlock(code), 5);
    EXPECT_EQ(s_stops.size(), 1u);
}

// main's line 1 calls scr; scr has two lines. Each case stops at a breakpoint and steps once.
TEST_F(DebugBreakTest, StepsStopWhereTheirModeSays)
{
    ASSERT_EQ(Debug_OpenServer(0, DebugLinkHooks{}), 0);
    VMDebugHooks hooks = VM_GetDebugHooks();
    hooks.wait = RecordAndGoOn;
    VM_SetDebugHooks(hooks);
    DeclareScripts({"scr"});
    AddScript("scr", "pushi 9\npopz.i\npushi 8\nconv.i.v\nret.v");
    LoadScripts();
    int32_t main = AddBlock("tsl_main", "call.i scr 0\npopz.v\npushi 5\npopz.i\npushi 6\nconv.i.v\nret.v");
    CCode* code = Block(main);
    AddLines(m_scriptCodes[0], {0, 0, 8, 3}, "s1\ns2");
    AddLines(main, {0, 0, 12, 3, 20, 6}, "m1\nm2\nm3");
    CCode* scr = Code_FindByCodeIndex(m_scriptCodes[0]);
    struct Case {
        const char* name;
        CCode* at;
        uint32_t offset;
        int32_t mode;
        std::vector<std::string> stops;
    };
    const Case cases[] = {
        {"into enters the call", code, 0, DEBUG_STEP_INTO, {"tsl_main:1@0", "scr:1@0"}},
        {"over stays in the caller", code, 0, DEBUG_STEP_OVER, {"tsl_main:1@0", "tsl_main:2@12"}},
        {"out returns to the caller", scr, 8, DEBUG_STEP_OUT, {"scr:2@8", "tsl_main:1@8"}},
    };
    for (const Case& c : cases) {
        s_stops.clear();
        // One action only: the breakpoint takes the step, and the stop that the step leads to
        // finds the list empty and runs on to the end.
        s_actions = {c.mode};
        uint64_t address = Debug_TokenForCode(c.at) + c.offset;
        ASSERT_TRUE(Debug_AddBreakpoint(address, nullptr, 0)) << c.name;
        Debug_ArmBreakpoints();
        EXPECT_EQ(RunBlock(code), 6) << c.name;
        EXPECT_EQ(s_stops, c.stops) << c.name;
        Debug_RemoveBreakpoint(address);
    }
}

// A request is a count followed by an id and a code buffer for each item, and the reply repeats
// the ids. The item that fails is answered with a string in place of its value, and the item after
// it must still be read from the right place and evaluated.
TEST_F(DebugBreakTest, UnknownNameFailsOnlyItsOwnItem)
{
    DebugWriter request;
    request.U32(2);
    request.U32(10);
    std::vector<uint8_t> unknown = CodeBuffer("push.v self.#0\nret.v", {{"no_such_name", 0, 0}});
    request.Raw(unknown.data(), unknown.size());
    request.U32(11);
    std::vector<uint8_t> known = CodeBuffer("push.i 42\nconv.i.v\nret.v");
    request.Raw(known.data(), known.size());
    DebugReader in(request.Bytes().data(), request.Size());
    DebugWriter out;
    Debug_EvaluateRequest(in, out);
    ReplyReader r(out.Bytes());
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 10u);
    EXPECT_EQ(r.U32(), uint32_t(VALUE_STRING));
    EXPECT_EQ(r.Text(), "Unable to evaluate");
    EXPECT_EQ(r.U32(), 11u);
    uint32_t kind = r.U32();
    // Either kind of number will do for 42, but they differ in size, so the kind decides how the
    // value is read.
    EXPECT_TRUE(kind == VALUE_NUMBER || kind == VALUE_INT32) << kind;
    EXPECT_EQ(kind == VALUE_INT32 ? double(r.S32()) : r.F64(), 42);
    // Leftover bytes would mean that an item wrote more than its one value.
    EXPECT_EQ(r.Left(), 0u);
}

TEST_F(DebugBreakTest, AProgramThatReadsAnIntAsAStringIsNotEvaluated)
{
    // A short push made a value and returned as a string: refused before it runs, not a string with a bad record.
    DebugWriter request;
    request.U32(1);
    request.U32(7);
    std::vector<uint8_t> program = CodeBuffer(".word 0x8400002a\n.word 0x07522800\n.word 0x9ce60000");
    request.Raw(program.data(), program.size());
    DebugReader in(request.Bytes().data(), request.Size());
    DebugWriter out;
    Debug_EvaluateRequest(in, out);
    ReplyReader r(out.Bytes());
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 7u);
    EXPECT_EQ(r.U32(), uint32_t(VALUE_STRING));
    EXPECT_EQ(r.Text(), "Unable to evaluate");
}

TEST_F(DebugBreakTest, CodeBufferOffsetsOutsideTheBytecodeAreRefused)
{
    // An offset points at the instruction, and the word after it takes the name, so that following
    // word has to lie inside the bytecode too.
    const std::vector<VariableUse> outside[] = {
        {{"x", 0, 8}},  // its word lies past the two-word block
        {{"x", 0, 2}},  // not on a word
    };
    for (const auto& uses : outside) {
        std::vector<uint8_t> bytes = CodeBuffer("push.i 42\nret.v", uses);
        DebugReader in(bytes.data(), bytes.size());
        DebugCodeBuffer code;
        EXPECT_FALSE(Debug_ReadCodeBuffer(in, &code)) << uses[0].offset;
    }
    // Four billion variables whose first name runs past the buffer: refused at once, not walked.
    DebugWriter endless;
    endless.Text("");
    endless.U32(0);
    endless.U32(0xFFFFFFFFu);
    // Stands where the first name's length is read: 1000 bytes are claimed, but only the four of
    // the next word remain.
    endless.U32(1000);
    endless.U32(0);
    DebugReader in(endless.Bytes().data(), endless.Size());
    DebugCodeBuffer code;
    EXPECT_FALSE(Debug_ReadCodeBuffer(in, &code));
    EXPECT_TRUE(Debug_ConditionBreaks(nullptr, 0)); // nothing readable: the break is taken
}

// Code that builds strings and arrays from a held string and a held array for ever, holding some below its loop:
// in the evaluated block, or in a script it calls with both as arguments, which holds more inside a with-statement
// under a try. Each turn starts with one more pair of instructions, so that the budget runs out at another place in
// the loop each time (every evaluation runs the same count of instructions).
constexpr const char* kBuildsForEver = R"(
    push.v global.#0
loop:
    push.v global.#0
    push.v global.#0
    add.v.v
    push.v global.#0
    popz.v
    popz.v
    b loop
)";
constexpr const char* kCallsHolder = "push.v global.#0\npush.v global.#0\ncall.i #0 2\nret.v";
// One turn for each of the loop's seven instructions. Every turn puts two more instructions in
// front, so the place where the budget ends shifts by two: 0, 2, 4, 6, 1, 3, 5 modulo 7, which
// covers each place once. The script's loop also has seven, so keep this number in step with both
// loops.
constexpr int32_t kLoopTurns = 7;

std::vector<uint8_t> ForEver(int32_t turn, bool callsHolder)
{
    std::string listing;
    for (int32_t k = 0; k < turn; ++k)
        listing += "pushi 0\npopz.i\n";
    // Each added pair is two 4-byte instructions, so for turn 3 the listing proper starts at byte
    // 24. The names below are placed from here.
    const uint32_t at = uint32_t(8 * turn);
    if (callsHolder)
        return CodeBuffer(listing + kCallsHolder, {{"held_text", 0, at}, {"held_list", 0, at + 8}},
                          {{"scr_holds", at + 16}});
    // The three pushes of the text are at 0, 8 and 16 from there; the 4-byte add at 24 puts the
    // push of the list at 28. An instruction added to the listing moves these offsets.
    return CodeBuffer(listing + kBuildsForEver, {{"held_text", 0, at}, {"held_text", 0, at + 8},
                                                 {"held_text", 0, at + 16}, {"held_list", 0, at + 28}});
}

// Code that is cut off never reaches its own pops, so whatever lies on its stack must be released
// for it. The test sees this in the reference counts of one string and one array that only the
// global instance holds: they must be back at 1 after each batch.
TEST_F(DebugBreakTest, EvaluationsCutShortReleaseWhatTheirCallsHeld)
{
    ASSERT_EQ(Debug_OpenServer(0, DebugLinkHooks{}), 0);
    VMDebugHooks hooks = VM_GetDebugHooks();
    hooks.wait = RecordAndGoOn;
    VM_SetDebugHooks(hooks);
    DeclareScripts({"scr_holds"});
    AddScript("scr_holds", std::string(kTryCaughtHead) + R"(
        push.v global.held_text
        pushi -1
        pushenv done
    body:
    loop:
        push.v global.held_text
        push.v global.held_text
        add.v.v
        push.v global.held_list
        popz.v
        popz.v
        b loop
    done:
        popenv body
        popz.v
        exit.i
    caught:
        popz.v
        exit.i
    )", 2);
    LoadScripts();
    GCTestGame game;
    // Counted arrays, so that a reference left behind shows.
    struct CountedArrays {
        bool was = Array_RefCounting();
        CountedArrays() { Array_SetRefCounting(true); }
        ~CountedArrays() { Array_SetRefCounting(was); }
    } counted;
    ZZObjectBase* global = game.Global();
    RValue text;
    RValue_InitString(&text, "held");
    global->AddValue("held_text", &text, 0);
    // Gives up the local hold, so that the global's is the only reference left and the count
    // starts at 1. The list below is treated the same way.
    RValue_Free(&text);
    RValue list = Undefined();
    Array_FromReals(&list, 2, 1.0, 2.0);
    global->AddValue("held_list", &list, 0);
    RValue_Free(&list);
    auto references = [&] {
        return std::pair(global->FindVarSlotByName("held_text")->str->refCount,
                         global->FindVarSlotByName("held_list")->arr->refCount);
    };
    const std::pair<int32_t, int32_t> once{1, 1};
    ASSERT_EQ(references(), once);

    DebugPeer peer;
    // The server was opened with port 0, so its actual port is asked for. Debug_Tick is the pump:
    // it serves the connection on this same thread while the peer waits.
    ASSERT_TRUE(peer.Connect(Debug_ServerPort(), Debug_Tick));
    for (bool callsHolder : {false, true}) {
        DebugWriter request;
        request.U32(kLoopTurns);
        for (int32_t turn = 0; turn < kLoopTurns; ++turn) {
            request.U32(uint32_t(turn));
            std::vector<uint8_t> program = ForEver(turn, callsHolder);
            request.Raw(program.data(), program.size());
        }
        const std::vector<uint8_t> reply = peer.Ask(10, request, Debug_Tick);
        ReplyReader r(reply);
        // The reply is whole, header included; the count of results comes after these 12 bytes.
        r.Skip(12);
        ASSERT_EQ(r.U32(), uint32_t(kLoopTurns)) << callsHolder;
        for (int32_t turn = 0; turn < kLoopTurns; ++turn) {
            EXPECT_EQ(r.U32(), uint32_t(turn));
            EXPECT_EQ(r.U32(), uint32_t(VALUE_STRING));
            EXPECT_EQ(r.Text(), "Unable to evaluate");
        }
        EXPECT_EQ(references(), once) << (callsHolder ? "evaluated calls" : "evaluated loops");
    }

    // The same code as a breakpoint's condition: out of its budget, the game runs on.
    CCode* code = Block(AddBlock("tsl_main", kProgram));
    const uint64_t address = Debug_TokenForCode(code) + kLastPush;
    for (bool callsHolder : {false, true}) {
        for (int32_t turn = 0; turn < kLoopTurns; ++turn) {
            const std::vector<uint8_t> condition = ForEver(turn, callsHolder);
            DebugWriter set;
            set.U32(1);
            set.U64(address);
            set.S32(1);
            set.U32(uint32_t(condition.size()));
            set.Raw(condition.data(), condition.size());
            ASSERT_TRUE(peer.Send(9, set));
            // Setting the breakpoint is sent without waiting for an answer. This second command
            // follows it on the same stream, so its reply, a bare 16-byte header, shows that the
            // server has got past the first.
            ASSERT_EQ(peer.Ask(15, DebugWriter(), Debug_Tick).size(), 16u);
            EXPECT_EQ(RunBlock(code), 5);
            // A second row at the same address would be refused and the old condition kept, so the
            // row must go before the next turn sets its own.
            Debug_RemoveBreakpoint(address);
        }
        EXPECT_TRUE(s_stops.empty());
        EXPECT_EQ(references(), once) << (callsHolder ? "conditions that call" : "conditions that loop");
    }
}

} // namespace
