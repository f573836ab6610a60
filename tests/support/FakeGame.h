// A small compiled game, written the way the game's translated scripts are: two events of obj_player, a few
// scripts, a constructor and a method, each with its stack-trace frame and line numbers, two global scripts, and
// the link record that ties it to the runner: its variable and function name records (a global, a slot id, a
// built-in variable, an unknown function) and a script table with rows with and without name records. FakeGameTest links it and makes the objects its code runs for (structs: the code
// of this game never asks whether self is an instance).
#pragma once

#include "core/RValue.h"
#include "core/RValue_Operators.h"
#include "core/ZZObjectBase.h"
#include "datafile/Chunk_SCPT.h"
#include "script/Code_Constructor.h"
#include "script/Code_Event.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Code_Method.h"
#include "script/Code_StackTrace.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"
#include "support/FakeInstances.h"
#include "support/GCTestGame.h"
#include "support/ScriptErrors.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fake {

inline ScriptStackFrame* g_stackHead = nullptr;
inline RValue g_undefined = Undefined();

// What the functions saw, for the tests to read.
struct Seen {
    ZZObjectBase* self = nullptr;
    ZZObjectBase* other = nullptr;
    int argc = -1;
    // The argument pointers, copied: the array that held them may lie in a frame gone by the time a test reads them.
    std::vector<RValue*> args;
    bool argArray = false; // whether an argument array was passed at all
    ZZObjectBase* currentSelf = nullptr; // Code_CurrentSelf() while the event ran
};
inline Seen g_seen;

inline Seen Saw(ZZObjectBase* self, ZZObjectBase* other, int argc, RValue** args)
{
    Seen seen;
    seen.self = self;
    seen.other = other;
    seen.argc = argc;
    seen.argArray = args != nullptr;
    if (args && argc > 0)
        seen.args.assign(args, args + argc);
    return seen;
}

// A local or temporary of a compiled function: unset on entry, released on every way out.
struct Local {
    RValue v;
    Local() { RValue_InitUnset(&v); }
    ~Local() { RValue_Free(&v); }
};

inline const RValue& Arg(int argc, RValue** args, int i)
{
    return i < argc ? *args[i] : g_undefined;
}

inline void SetUndefined(RValue* result)
{
    RValue_InitUndefined(result);
}

// --- events (self, other)

inline void Player_Create(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_player_Create_0");
    frame.SetLine(2);
    self->AddReal("hp", 10, 7);
    g_seen = Saw(self, other, -1, nullptr);
    g_seen.currentSelf = Code_CurrentSelf();
}

// Adds a number to a string on line 7: "unable to add a number to string".
inline void Player_Step(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_player_Step_0");
    frame.SetLine(6);
    Local word;
    RValue_SetString(&word.v, "a");
    frame.SetLine(7);
    word.v += 1;
}

// --- scripts (self, other, result, argument count, argument pointers)

inline RValue* Script_Add(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_add");
    SetUndefined(result);
    g_seen = Saw(self, other, argc, args);
    frame.SetLine(2);
    Local sum;
    sum.v = Arg(argc, args, 0) + Arg(argc, args, 1);
    *result = sum.v;
    return result;
}

inline TSLNameRecord g_callstackName{"debug_get_callstack", -1};

// depth(n): calls itself down to 1 (line 4), where it asks for debug_get_callstack(2) (line 9).
inline RValue* Script_Depth(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_depth");
    SetUndefined(result);
    int32_t n = int32_t(Arg(argc, args, 0));
    if (n > 1) {
        frame.SetLine(4);
        Local below;
        RValue_InitReal(&below.v, n - 1);
        RValue* pass[] = {&below.v};
        return Script_Depth(self, other, result, 1, pass);
    }
    frame.SetLine(9);
    Local maximum;
    RValue_InitReal(&maximum.v, 2);
    RValue* pass[] = {&maximum.v};
    return Function_CallByIndex(self, other, result, 1, int32_t(g_callstackName.id), pass);
}

inline TSLNameRecord g_vec2Name{"tsl_Script_Vec2", -1};
inline RValue* Script_Vec2Method(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args);

// function Vec2(x, y) constructor { self.x = x; self.y = y; static length = method; }
inline RValue* Script_Vec2(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_Vec2");
    SetUndefined(result);
    ZZObjectBase* statics = Script_GetStaticStruct(g_vec2Name.id);
    Struct_SetClassName(statics, "tsl_Script_Vec2");
    Struct_SetClassName(self, "tsl_Script_Vec2");
    frame.SetLine(1);
    Constructor_Enter(self, statics);
    frame.SetLine(2);
    self->AddValue("x", &Arg(argc, args, 0), 7);
    self->AddValue("y", &Arg(argc, args, 1), 7);
    Local length;
    RValue_NewMethod(&length.v, Script_Vec2Method, nullptr);
    statics->AddValue("length", &length.v, 7);
    return result;
}

// The method's body: records who called it and answers its argument count.
inline RValue* Script_Vec2Method(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_anon@10@tsl_Script_Vec2");
    SetUndefined(result);
    g_seen = Saw(self, other, argc, args);
    RValue_InitReal(result, argc);
    return result;
}

// tryme(): catches the error of line 3 and answers "caught: " with its message.
inline RValue* Script_TryMe(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_tryme");
    SetUndefined(result);
    try {
        frame.SetLine(3);
        Local word;
        RValue_SetString(&word.v, "a");
        word.v += 1;
    } catch (const DEDUDEvoruvuvu& e) {
        frame.SetLine(5);
        RValue_SetString(result, ("caught: " + e.Message()).c_str());
    }
    return result;
}

// Two global scripts (run in the order GLOB gives them): they count their runs and the first can end the game.
struct GlobalRuns {
    int setup = 0;
    int second = 0;
    ZZObjectBase* setupSelf = nullptr;
    void (*inSetup)() = nullptr; // what the first one does besides counting
};
inline GlobalRuns g_globalRuns;

inline RValue* GlobalScript_Setup(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ++g_globalRuns.setup;
    g_globalRuns.setupSelf = self;
    if (g_globalRuns.inSetup)
        g_globalRuns.inSetup();
    return result;
}

inline RValue* GlobalScript_Second(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    ++g_globalRuns.second;
    return result;
}

template <typename F>
TSLEntryFunction Entry(F function)
{
    return reinterpret_cast<TSLEntryFunction>(function);
}

// A script the code names but the data file lists nowhere: its record keeps -1.
inline TSLNameRecord g_unlistedName{"tsl_Script_unlisted", -1};

// The compiled game's script table: the code index of a block is its row.
enum Row {
    ROW_CREATE,
    ROW_STEP,
    ROW_ADD,
    ROW_DEPTH,
    ROW_VEC2,
    ROW_VEC2_METHOD,
    ROW_TRYME,
    ROW_GLOBAL_SETUP,
    ROW_GLOBAL_SECOND,
    ROW_UNLISTED,
    ROW_COUNT
};

inline const TSLScriptTableEntry kScriptTable[ROW_COUNT] = {
    {"tsl_Object_obj_player_Create_0", Entry(Player_Create), nullptr},
    {"tsl_Object_obj_player_Step_0", Entry(Player_Step), nullptr},
    {"tsl_Script_add", Entry(Script_Add), nullptr},
    {"tsl_Script_depth", Entry(Script_Depth), nullptr},
    {"tsl_Script_Vec2", Entry(Script_Vec2), &g_vec2Name},
    {"tsl_Script_anon@10@tsl_Script_Vec2", Entry(Script_Vec2Method), nullptr},
    {"tsl_Script_tryme", Entry(Script_TryMe), nullptr},
    {"tsl_GlobalScript_setup", Entry(GlobalScript_Setup), nullptr},
    {"tsl_GlobalScript_second", Entry(GlobalScript_Second), nullptr},
    {"tsl_Script_unlisted", Entry(Script_Add), &g_unlistedName},
};

// The variables the code names: the first (kGlobalCount of them) are globals; "hp" is an instance variable the
// code reads by the slot id it was compiled with; "x" is a built-in variable.
inline constexpr int32_t kGlobalCount = 1;
inline constexpr int32_t kHpSlot = VARIABLE_ID_SLOT + 5;
inline TSLNameRecord g_scoreName{"score_total", -1};
inline TSLNameRecord g_hpName{"hp", kHpSlot};
inline TSLNameRecord g_xName{"x", -1};
inline TSLNameRecord* const kVariables[] = {&g_scoreName, &g_hpName, &g_xName, nullptr};
// The functions the code calls: a built-in, a script, and a name the runner does not know (its record keeps -1).
inline TSLNameRecord g_addName{"tsl_Script_add", -1};
inline TSLNameRecord g_unknownName{"no_such_builtin", -1};
inline TSLNameRecord* const kFunctions[] = {&g_callstackName, &g_addName, &g_unknownName, nullptr};

inline CompiledGameDescriptor ScriptsOnly()
{
    CompiledGameDescriptor game{};
    game.scriptCount = ROW_COUNT;
    game.scripts = kScriptTable;
    game.stackTraceHead = &g_stackHead;
    return game;
}

// The script table alone, for tests that link the code without a loader.
inline const CompiledGameDescriptor kGame = ScriptsOnly();

// What the next link reports besides its tables: the variable counts (0: the data file's count stays) and a data
// file inside the program (null: none).
struct LinkSettings {
    int32_t globalCount = kGlobalCount;
    int32_t instanceCount = 0;
    std::vector<uint8_t>* embedded = nullptr;
};
inline LinkSettings g_link;

// Every record back to its state before the loader saw it, the runs forgotten, the settings the defaults.
inline void ResetLink()
{
    for (TSLNameRecord* record : {&g_vec2Name, &g_unlistedName, &g_scoreName, &g_xName, &g_callstackName,
                                  &g_addName, &g_unknownName})
        record->id = -1;
    g_hpName.id = kHpSlot;
    g_globalRuns = GlobalRuns{};
    g_link = LinkSettings{};
}

// The game's link function (what the runner's entry installs for the real game).
inline void LinkCompiledGame(CompiledGameDescriptor* record)
{
    *record = ScriptsOnly();
    record->globalCount = g_link.globalCount;
    record->instanceCount = g_link.instanceCount;
    record->variables = kVariables;
    record->functions = kFunctions;
    if (g_link.embedded) {
        record->embeddedData = g_link.embedded->data();
        record->embeddedSize = uint32_t(g_link.embedded->size());
    }
}

// The SCPT entries: scripts 0..3, slot 4 empty.
enum ScriptIndex { SCRIPT_ADD, SCRIPT_DEPTH, SCRIPT_VEC2, SCRIPT_TRYME, SCRIPT_EMPTY, SCRIPT_COUNT };
// The GLOB entries: the global scripts' rows.
inline const uint32_t kGlobalScriptRows[] = {ROW_GLOBAL_SETUP, ROW_GLOBAL_SECOND};
inline const char* const kScriptNames[SCRIPT_COUNT] = {"tsl_Script_add", "tsl_Script_depth", "tsl_Script_Vec2",
                                                       "tsl_Script_tryme", nullptr};
inline const int32_t kScriptCodes[SCRIPT_COUNT] = {ROW_ADD, ROW_DEPTH, int32_t(ROW_VEC2 | CODE_FLAG_CONSTRUCTOR),
                                                   ROW_TRYME, 0};

// The SCPT chunk's entries of those scripts.
inline std::vector<std::optional<datafile::ScriptEntry>> ScriptEntries()
{
    std::vector<std::optional<datafile::ScriptEntry>> scripts;
    for (int i = 0; i < SCRIPT_COUNT; ++i) {
        if (kScriptNames[i])
            scripts.push_back(datafile::ScriptEntry{kScriptNames[i], uint32_t(kScriptCodes[i])});
        else
            scripts.push_back(std::nullopt);
    }
    return scripts;
}

// The object indices events name.
enum ObjectIndex { OBJ_PLAYER, OBJ_ENEMY, OBJ_BOSS };

} // namespace fake

// Links the fake game, loads its scripts and objects, and undoes it all afterwards.
class FakeGameTest : public testing::Test {
protected:
    void SetUp() override
    {
        Function_Free();
        StackTrace_RegisterBuiltins();
        Script_Error_RegisterBuiltins();
        int32_t id = -1;
        Function_Find("debug_get_callstack", &id);
        fake::g_callstackName.id = id;
        Code_SetCompiledGame(&fake::kGame);
        Script_Load(fake::SCRIPT_COUNT, fake::kScriptNames, fake::kScriptCodes);
        Script_PrepareAll();
        Function_Find("tsl_Script_Vec2", &id);
        fake::g_vec2Name.id = id;
        m_savedEvent = g_CurrentEvent;
    }

    void TearDown() override
    {
        g_CurrentEvent = m_savedEvent;
        for (ZZObjectBase* object : m_objects)
            ObjectContainer_Remove(object);
        Code_FreeTable();
        Script_Free();
        Code_SetCompiledGame(nullptr);
        Function_Free();
        Constructor_SetPendingNew(0);
    }

    CCode* Block(fake::Row row)
    {
        return Code_GetBlock(Code_CreateBlock(row));
    }

    // A new struct the code can run for, alive until the test ends.
    ZZObjectBase* NewSelf() { return KeepForTheTest(NewTestStruct()); }
    // A new instance (FakeInstances.h) of the object, alive until the test ends.
    ZZObjectBase* NewInstance(int32_t id, fake::ObjectIndex objectIndex)
    {
        return KeepForTheTest(NewFakeInstance(id, uint32_t(objectIndex)));
    }

    ZZObjectBase* KeepForTheTest(ZZObjectBase* object)
    {
        GC_KeepAlive(object);
        m_objects.push_back(object);
        return object;
    }

    CurrentEvent m_savedEvent{};
    std::vector<ZZObjectBase*> m_objects;
};
