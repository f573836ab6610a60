// Fuzzes the bytecode verification and the interpreter: the input's first word is an entry offset, the rest a block's
// instructions. Preparing any input must stay inside it; a block that passes must have lists that name a handler for
// every instruction start and keep every branch on one, and then it runs, as a code block of a game of its own: a
// struct as self and other, two structs as the instances of object 5, the interpreter's own built-ins (objects,
// arrays, try blocks and throws) and a few strings to name. A script error ends the run as it ends an event; the
// game's end collects what the run made.
//
// There are no scripts, so a block cannot call itself, and it loops by a branch or by a catch it lands in again: every
// 4096th branch pumps the messages, and past a budget of pumps, or of throws, the run ends as an error ends it while
// errors are suppressed. A loop that catches the error it raises costs far more a turn: past a budget of errors,
// errors are suppressed for the rest of the run, which ends the block at its next error.
//
// A block may ask for anything a script may (an array of a billion elements): a request past 64 MB fails here as
// it fails on a machine without the memory, which the engine reports as a script error. Leaks are not looked for:
// the interpreter's stack blocks are kept for reuse with what they last held, so an item a run failed to release
// stays reachable to the leak checker; the interpreter's and the debugger's tests count references instead.
//
// An empty corpus folder (the first folder named) is seeded with small programs assembled here, with the ids this
// program gives its built-ins: loops, try blocks, element references (one kept while its array grows), with-statements,
// objects and texts.
#include "core/Code_Variable.h"
#include "core/MainThread.h"
#include "core/ObjectContainer.h"
#include "core/Runtime_Error.h"
#include "datafile/Assembler.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Function_Internals.h"
#include "script/Instance_Target.h"
#include "script/Opcode.h"
#include "script/Script_Error.h"
#include "script/VM_Buffer.h"
#include "script/VM_Exec.h"
#include "support/GCTestGame.h"
#include "support/TryCatchListing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kPumpBudget = 4;
constexpr int kErrorBudget = 64;
constexpr int kThrowBudget = 4096;
constexpr int32_t kInstanceObject = 5;
int g_pumps = 0;
int g_errors = 0;
int g_throws = 0;
ZZObjectBase* g_instances[2] = {};

void EndRun()
{
    if (VMContext* c = VM_CurrentContext()) {
        c->pc = c->size;
        c->aborted = true;
    }
}

void Budget()
{
    if (++g_pumps >= kPumpBudget)
        EndRun();
}

void CountedThrow(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    if (++g_throws > kThrowBudget)
        EndRun();
    else
        F_ThrowValue(result, self, other, argc, args);
}

void CountedFinishFinally(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    if (++g_throws > kThrowBudget)
        EndRun();
    else
        F_FinishFinally(result, self, other, argc, args);
}

void Raise(const char* text)
{
    if (++g_errors == kErrorBudget)
        Error_SetSuppressed(true);
    Error_Show(text);
}

void WalkInstances(int32_t target, InstanceTargetVisit visit, void* context)
{
    if (target != kInstanceObject)
        return;
    for (ZZObjectBase* instance : g_instances) {
        if (instance && !visit(instance, context))
            return;
    }
}

const char* const kStrings[] = {"", "a", "name", "1.5", "true", "@@x", "0x10", "constructor"};

void Setup()
{
    Thread_SetMainThread();
    Variable_InitTables(0, 64);
    // Script errors are thrown, as in a running game, once the names are loaded (which making the tables clears).
    Error_SetRaise(Raise);
    Error_SetVariableNamesLoaded(true);
    Function_RegisterInternals();
    Function_Replace("@@throw@@", CountedThrow);
    Function_Replace("@@finish_finally@@", CountedFinishFinally);
    VM_SetStringTable(sizeof kStrings / sizeof kStrings[0], [](uint32_t i) { return kStrings[i]; });
    Instance_SetTargetWalker(WalkInstances);
}

// --- seeds

const char* const kSeeds[][2] = {
    {"count", "pushi 0\npop.v.i local.n\nagain:\npush.v local.n\npushi 1\nadd.i.v\npop.v.v local.n\npush.v local.n\n"
              "push.i 100\nset.i.v lt\nbt again\npush.v local.n\nret.v"},
    {"forever", "again:\npush.d 1.5\nconv.d.v\npop.v.v self.x\nb again"},
    {"throw", "push.s \"a\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v"},
    {"fail", "push.v self.missing\npush.v global.gone\nadd.v.v\nret.v"},
    {"grid", "push.d 0\nconv.d.v\npush.i 0\npop.v.v self.grid[]\npush.d 9\nconv.d.v\npush.v self.grid\npush.i 0\n"
             "pushac\npush.i 2\npopaf\npush.v self.grid\npush.i 0\npushac\ndup.v 0\npush.i 2\npushaf\n"
             "pop.v.v self.first\npush.i 2\npushaf\nret.v"},
    {"stale", "push.d 0\nconv.d.v\npush.i 0\npop.v.v self.grid[]\npush.v self.grid\npush.i 0\npushac\npush.d 1\n"
              "conv.d.v\npush.i 100\npop.v.v self.grid[]\npush.i 0\npushac\npush.i 0\npushaf\nret.v"},
    {"with", "pushi 5\npushenv done\nbody:\npush.d 2\nconv.d.v\npop.v.v self.tag\npush.v self.tag\npush.v self.tag\n"
             "add.v.v\npop.v.v self.tag\ndone:\npopenv body\npush.v 5.tag\nret.v"},
    {"objects", "call.i @@NewTSLObject@@ 0\npop.v.v self.o\npush.d 3\nconv.d.v\npush.v self.o\npop.v.v stack.x\n"
                "push.v self.o\npush.v stack.x\npushi 3\nconv.i.v\npushi 2\nconv.i.v\ncall.i @@NewTSLArray@@ 2\n"
                "pop.v.v self.a\npush.v self.a\ncall.i @@typeof@@ 1\nret.v"},
    {"texts", "push.s \"a\"\nconv.s.v\npush.s \"1.5\"\nconv.s.v\nadd.v.v\ndup.v 0\nset.v.v eq\nbf no\n"
              "push.s \"true\"\nconv.s.v\nconv.v.b\nret.b\nno:\nexit"},
};

void WriteSeed(const std::filesystem::path& folder, const char* name, const std::string& listing)
{
    std::string error;
    datafile::AsmLookups lookups{[](const std::string& n) {
                                     int32_t id = -1;
                                     Function_Find(n.c_str(), &id);
                                     return id;
                                 },
                                 [](const std::string& n) { return Variable_FindOrAddSlot(n.c_str()); },
                                 [](const std::string& text) {
                                     for (uint32_t i = 0; i < sizeof kStrings / sizeof kStrings[0]; ++i) {
                                         if (text == kStrings[i])
                                             return i;
                                     }
                                     return 0u;
                                 }};
    const std::vector<uint32_t> words = datafile::Assemble(listing, lookups, &error);
    if (!error.empty()) {
        std::fprintf(stderr, "seed %s: %s\n", name, error.c_str());
        std::abort();
    }
    const uint32_t entry = 0;
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&entry), 4);
    out.write(reinterpret_cast<const char*>(words.data()), std::streamsize(4 * words.size()));
}

void SeedIfEmpty(const std::filesystem::path& folder)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) || !std::filesystem::is_empty(folder, ec))
        return;
    for (const auto& seed : kSeeds) {
        WriteSeed(folder, seed[0], seed[1]);
        WriteSeed(folder, (std::string("try_") + seed[0]).c_str(), TryCatchListing(seed[1], "name"));
    }
}

// --- one input

// Every branch target the verification let through is an instruction start or the block's end.
void CheckBranches(const VMBuffer& buffer, const std::vector<uint32_t>& words)
{
    for (int32_t o = 0; o < buffer.m_size; o += int32_t(Opcode_InstructionSize(words[size_t(o / 4)]))) {
        uint32_t word = words[size_t(o / 4)];
        if (!Opcode_IsBranchSlot(Opcode_Slot(word)))
            continue;
        int64_t target = int64_t(o) + Opcode_BranchDistance(word);
        if (target != buffer.m_size && buffer.m_pOffsets[target / 4] < 0)
            std::abort();
    }
}

ZZObjectBase* KeptStruct()
{
    ZZObjectBase* s = NewTestStruct();
    GC_KeepAlive(s);
    return s;
}

void Run(const std::vector<uint32_t>& words, int32_t entry)
{
    GCTestGame game;
    VM_Init();
    VM_SetHooks(VMHooks{Budget, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    g_pumps = 0;
    g_errors = 0;
    g_throws = 0;
    CodeEntry code{"fuzz", reinterpret_cast<const uint8_t*>(words.data()), int32_t(4 * words.size()), 4, 0, entry};
    Code_SetEntries(&code, 1);
    ZZObjectBase* self = KeptStruct();
    for (ZZObjectBase*& instance : g_instances)
        instance = KeptStruct();
    RValue result;
    RValue_InitUnset(&result);
    result.kind = VALUE_UNDEFINED;
    try {
        VM_Exec(Code_GetBlock(Code_CreateBlock(0)), self, self, &result, nullptr, 0, nullptr);
    } catch (const DEDUDEvoruvuvu&) {
    }
    RValue_Free(&result);
    // A run ended on its budget may leave an exception travelling: it is over with the run.
    F_FinishCatch(result, nullptr, nullptr, 0, nullptr);
    Error_SetSuppressed(false);
    Error_ClearPending();
    Error_ClearAborting();
    for (ZZObjectBase*& instance : g_instances) {
        ObjectContainer_Remove(instance);
        instance = nullptr;
    }
    ObjectContainer_Remove(self);
    Code_FreeTable();
    Code_SetEntries(nullptr, 0);
}

} // namespace

extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Setup();
    for (int i = 1; i < *argc; ++i) {
        if ((*argv)[i][0] != '-') {
            SeedIfEmpty((*argv)[i]);
            break;
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t entry;
    std::memcpy(&entry, data, 4);
    std::vector<uint32_t> words((size - 4) / 4);
    if (!words.empty())
        std::memcpy(words.data(), data + 4, 4 * words.size());
    {
        VMBuffer buffer(words.data(), int32_t(words.size()), true);
        buffer.m_entryOffset = int32_t(entry);
        if (!buffer.Prepare())
            return 0;
        CheckBranches(buffer, words);
    }
    Run(words, int32_t(entry));
    return 0;
}
