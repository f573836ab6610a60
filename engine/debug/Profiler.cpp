/*
 * Times nested scopes into a call tree and turns the tree into a text dump or a debugger reply.
 * All state sits in g_profiler: entering a scope finds or appends a child of the current node and
 * pushes a stack entry; leaving pops the entry and adds the elapsed time to its node. A frame's
 * begin sets the active flag and clears the stack and the overhead; its end adds to the totals and
 * may write a periodic dump. A dump keeps the tree, a debugger reply empties it. Starting comes
 * first, since it makes the root node that entering needs.
 */
#include "debug/Profiler.h"

#include "core/Console.h"
#include "core/Profiler_Scope.h"
#include "core/Timing.h"
#include "data/LoadSave.h"
#include "debug/Debug_Packets.h"
#include "platform/os/OpenBeneath.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void Profiler_ScopeExit();
void Profiler_Dump();

constexpr uint32_t kInitialNodes = 128;
constexpr uint32_t kInitialScopes = 10;
constexpr uint32_t kScopeGrowth = 10;
constexpr uint32_t kCategoryShift = 28;
constexpr uint32_t kIdMask = (1u << kCategoryShift) - 1;
// Category 2 with id 22 is key 0x20000016 in the tree and 200022 on the wire.
constexpr uint32_t kWireCategoryFactor = 100000;
constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int kSavePathBytes = 1024;
constexpr size_t kDumpLineBytes = 1022;
constexpr size_t kSectionNameBytes = 256;
// The runner presents itself as Windows.
constexpr const char* kPlatformName = "Win32";
constexpr const char* kUnknownName = "<?>";

// Indexed by section id, so the order has to follow the RS_ constants.
const char* const kSectionNames[RS_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};

// One open scope. It holds its node's index, not a pointer, since the node array may move while
// the scope is open.
struct ProfileScopeEntry {
    uint32_t category;
    uint32_t id;
    uint32_t node;
    int64_t start; // entry time less the overhead accumulated before it
};

// Two times use 0 for "none": frameStart when no profiled frame came just before, lastDumpTime
// when the dump interval has not begun. currentNode is the innermost open scope's node, or the
// root with an empty stack.
struct ProfilerState {
    int64_t overhead = 0;
    std::vector<ProfileScopeEntry> scopes;
    std::vector<ProfileNode> nodes;
    bool initialised = false;
    bool enabled = false;
    bool paused = false;
    bool inFrame = false;
    bool dump = false;
    std::string dumpName;
    std::string saveAreaName; // the name as given, when the dump lies in the save area
    std::string gameName;
    int64_t lastDumpTime = 0;
    std::vector<const char*> codeNames;
    bool codeNamesBuilt = false;
    int32_t interval = 0;
    int32_t frameCount = 0;
    int64_t frameStart = 0;
    int64_t frameTotal = 0;
    int64_t frameSpanTotal = 0;
    int64_t stepStart = 0;
    int64_t stepTotal = 0;
    int64_t lastStepTime = 0;
    int32_t currentNode = 0;
};

ProfilerState g_profiler;

ProfileNode NewNode(uint32_t key)
{
    return ProfileNode{key, 0, 0, -1, -1};
}

// The scope stack goes with the tree, because its entries hold indices into the old nodes.
void ResetTree()
{
    g_profiler.nodes.clear();
    g_profiler.nodes.push_back(NewNode(0));
    g_profiler.currentNode = 0;
    g_profiler.scopes.clear();
}

// Room for one more node: the array doubles when it is one short of full, as it was laid out.
void ReserveNode()
{
    std::vector<ProfileNode>& nodes = g_profiler.nodes;
    if (nodes.size() + 1 >= nodes.capacity())
        nodes.reserve(std::max<size_t>(nodes.capacity() * 2, kInitialNodes));
}

void ReserveScope()
{
    std::vector<ProfileScopeEntry>& scopes = g_profiler.scopes;
    if (scopes.size() == scopes.capacity())
        scopes.reserve(scopes.capacity() + kScopeGrowth);
}

// The current node's child of this key, appended (last of its siblings) when there is none.
uint32_t ChildOf(int32_t parent, uint32_t key)
{
    std::vector<ProfileNode>& nodes = g_profiler.nodes;
    // The last sibling passed, so that a new node can be linked behind it.
    int32_t last = -1;
    for (int32_t at = nodes[size_t(parent)].firstChild; at >= 0; at = nodes[size_t(at)].nextSibling) {
        if (nodes[size_t(at)].key == key)
            return uint32_t(at);
        last = at;
    }
    ReserveNode();
    auto index = int32_t(nodes.size());
    nodes.push_back(NewNode(key));
    if (last < 0)
        nodes[size_t(parent)].firstChild = index;
    else
        nodes[size_t(last)].nextSibling = index;
    return uint32_t(index);
}

// --- the dump

void AppendLine(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string& text, const char* format, ...)
{
    char line[kDumpLineBytes + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A format's own "\n" stands for an empty line after it; the file's lines end with CR LF.
    for (const char* c = line; *c; ++c) {
        if (*c == '\n')
            text += "\r\n";
        else
            text += *c;
    }
    text += "\r\n";
}

// Fills the id-to-name table once per start, at the first dump text. It keeps the blocks' own name
// pointers, so those strings must outlive it, and a block added later is not picked up.
void BuildCodeNames()
{
    if (g_profiler.codeNamesBuilt)
        return;
    g_profiler.codeNamesBuilt = true;
    for (CCode* code = Code_FirstBlock(); code; code = code->m_pNext) {
        auto index = size_t(uint32_t(code->m_codeIndex) & ~CODE_FLAG_CONSTRUCTOR);
        if (index >= g_profiler.codeNames.size())
            g_profiler.codeNames.resize(index + 1, nullptr);
        g_profiler.codeNames[index] = code->m_pName;
    }
}

// Splits the key back into category and id. An id without a name gives "<?>", in brackets for a
// section.
std::string ScopeName(uint32_t key)
{
    uint32_t category = key >> kCategoryShift;
    uint32_t id = key & kIdMask;
    if (category == PROFILE_SECTION) {
        char name[kSectionNameBytes];
        std::snprintf(name, sizeof name, "[%s]", id < RS_COUNT ? kSectionNames[id] : kUnknownName);
        return name;
    }
    if (category == PROFILE_CODE) {
        const std::vector<const char*>& names = g_profiler.codeNames;
        return id < names.size() && names[id] ? names[id] : kUnknownName;
    }
    if (category == PROFILE_BUILTIN && int64_t(id) < Function_Count()) {
        const BuiltinFunction* row = Function_GetRow(int32_t(id));
        return row && row->name ? row->name : kUnknownName;
    }
    return kUnknownName;
}

struct MergedScope {
    uint32_t key;
    uint64_t calls;
    uint64_t total;
};

// The tree's nodes summed by key (the root left out), the largest total first.
std::vector<MergedScope> MergedScopes()
{
    std::vector<MergedScope> merged;
    // The root is passed over by position, not by its key. A key found under two parents, with 2
    // calls totalling 400 and 3 calls totalling 100, becomes one entry of 5 calls and 500.
    for (size_t i = 1; i < g_profiler.nodes.size(); ++i) {
        const ProfileNode& node = g_profiler.nodes[i];
        auto same = std::find_if(merged.begin(), merged.end(), [&](const MergedScope& m) { return m.key == node.key; });
        if (same == merged.end()) {
            merged.push_back(MergedScope{node.key, node.calls, node.total});
        } else {
            same->calls += node.calls;
            same->total += node.total;
        }
    }
    // Stable, so that scopes of equal total keep the order in which they were first entered.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const MergedScope& a, const MergedScope& b) { return a.total > b.total; });
    return merged;
}

bool WriteDump(const std::string& text)
{
    if (!g_profiler.saveAreaName.empty())
        return LoadSave_WriteSaveFile(g_profiler.saveAreaName.c_str(), text.data(), uint32_t(text.size()));
    OSPathParts parts = OS_SplitPath(g_profiler.dumpName);
    return OS_WriteWholeBeneath(parts.folder.c_str(), parts.name.c_str(), text.data(), text.size(), false,
                                nullptr) == OSBeneath::Opened;
}

bool HasFolder(const char* name)
{
    return std::strchr(name, '/') || std::strchr(name, '\\');
}

std::string SavePath(const char* name)
{
    char path[kSavePathBytes];
    return LoadSave_SavePath(path, sizeof path, name) == 0 ? path : name;
}

} // namespace

// Replaces all earlier state, so a second start drops what was collected. Both names are read
// after the old state is gone and must not point into it, as the result of Profiler_DumpFile does.
void Profiler_Start(const char* gameName, const char* dumpFile, int32_t intervalSeconds)
{
    bool dump = dumpFile && *dumpFile;
    g_profiler = ProfilerState{};
    g_profiler.initialised = true;
    g_profiler.dump = dump;
    g_profiler.interval = dump ? intervalSeconds : 0;
    g_profiler.gameName = gameName ? gameName : "";
    g_profiler.scopes.reserve(kInitialScopes);
    g_profiler.nodes.reserve(kInitialNodes);
    g_ProfilerActive = false;
    ResetTree();
    // Every scope object of the layers below ends through Profiler_ScopeExit, on the unwinding path too.
    Profiler_InstallHooks(ProfilerHooks{Profiler_Enter, Profiler_ScopeExit});
    if (dump) {
        g_profiler.enabled = true;
        // A game without a project name has no save area: the name is then the working folder's.
        bool inSaveArea = !HasFolder(dumpFile) && *GetSavePrePend();
        g_profiler.dumpName = inSaveArea ? SavePath(dumpFile) : dumpFile;
        if (inSaveArea)
            g_profiler.saveAreaName = dumpFile;
    }
}

void Profiler_Shutdown()
{
    // The hooks stay installed but do nothing from here on: entering tests initialised, the scope
    // exit tests this flag.
    g_ProfilerActive = false;
    g_profiler = ProfilerState{};
}

void Profiler_BeginFrame()
{
    if (!g_profiler.enabled || g_profiler.paused) {
        g_ProfilerActive = false;
        // Zeroed so that the next profiled frame does not count the gap in frameSpanTotal.
        g_profiler.frameStart = 0;
        return;
    }
    g_ProfilerActive = true;
    g_ProfilerPreviousOverhead = g_profiler.overhead;
    g_profiler.inFrame = true;
    // Overhead counts from zero in each profiled frame. Scope starts are relative to it, so
    // entries left over from an earlier frame are dropped with it.
    g_profiler.overhead = 0;
    g_profiler.scopes.clear();
    g_profiler.currentNode = 0;
    int64_t now = Timing_GetTimeMicros();
    if (g_profiler.frameStart != 0)
        g_profiler.frameSpanTotal += now - g_profiler.frameStart;
    g_profiler.frameStart = now;
}

void Profiler_EndFrame()
{
    // Cleared before the flag is tested, so that a frame paused midway does not go on blocking the
    // debugger reply.
    g_profiler.inFrame = false;
    if (!g_ProfilerActive)
        return;
    int64_t now = Timing_GetTimeMicros();
    ++g_profiler.frameCount;
    // A frame begun at 1000 and ended at 18000 with 500 of overhead adds 16500.
    g_profiler.frameTotal += now - g_profiler.overhead - g_profiler.frameStart;
    if (!g_profiler.dump || g_profiler.interval <= 0)
        return;
    // The first profiled frame only starts the interval. With an interval of 5, the dump comes at
    // the first frame end more than 5000000 microseconds later.
    if (g_profiler.lastDumpTime == 0)
        g_profiler.lastDumpTime = now;
    if (now - g_profiler.lastDumpTime > int64_t(g_profiler.interval) * kMicrosPerSecond) {
        Profiler_Dump();
        g_profiler.lastDumpTime = now;
    }
}

void Profiler_BeginStep()
{
    // Taken less the overhead so far; the end subtracts the overhead of its own moment, so just
    // the part charged during the step drops out.
    g_profiler.stepStart = Timing_GetTimeMicros() - g_profiler.overhead;
    g_profiler.lastStepTime = 0;
    Profiler_Enter(PROFILE_SECTION, RS_DoAStep);
}

void Profiler_EndStep()
{
    // Closes the section that Profiler_BeginStep opened, so scopes opened within the step must
    // have been left by now.
    Profiler_Leave();
    int64_t step = Timing_GetTimeMicros() - g_profiler.overhead - g_profiler.stepStart;
    g_profiler.stepTotal += step;
    g_profiler.lastStepTime = step;
}

// Tests only that the profiler is started, since ChildOf needs the root. The id must fit in the 28
// bits below the category.
void Profiler_Enter(uint32_t category, uint32_t id)
{
    if (!g_profiler.initialised)
        return;
    int64_t t0 = Timing_GetTimeMicros();
    uint32_t node = ChildOf(g_profiler.currentNode, category << kCategoryShift | id);
    g_profiler.currentNode = int32_t(node);
    ReserveScope();
    int64_t before = g_profiler.overhead;
    g_profiler.scopes.push_back(ProfileScopeEntry{category, id, node, 0});
    int64_t t1 = Timing_GetTimeMicros();
    // Entered at 1000 with 10 of overhead and read again at 1003, a scope starts at 990 and the
    // overhead becomes 13. Left at 1050 with nothing nested, it took 1050 - 13 - 990 = 47, the
    // time since the second reading.
    g_profiler.overhead += t1 - t0;
    g_profiler.scopes.back().start = t0 - before;
}

void Profiler_Leave()
{
    int64_t now = Timing_GetTimeMicros();
    std::vector<ProfileScopeEntry>& scopes = g_profiler.scopes;
    if (scopes.empty())
        return;
    ProfileScopeEntry top = scopes.back();
    scopes.pop_back();
    // Time in nested scopes is included; only the cost of entering them is taken out, through the
    // overhead.
    auto elapsed = uint32_t(now - g_profiler.overhead - top.start);
    ProfileNode& node = g_profiler.nodes[top.node];
    node.calls += 1;
    node.total += elapsed;
    // The entry below on the stack is the parent in the tree, so nodes need no parent link.
    g_profiler.currentNode = scopes.empty() ? 0 : int32_t(scopes.back().node);
}

namespace {

// Leaves the innermost scope when the active flag is set: the clean-up of a scope object.
void Profiler_ScopeExit()
{
    if (g_ProfilerActive)
        Profiler_Leave();
}

} // namespace

// Takes effect at the next Profiler_BeginFrame; a frame under way is still finished and counted.
void Profiler_SetEnabled(bool enabled)
{
    g_profiler.enabled = g_profiler.initialised && enabled;
}

void Profiler_SetPaused(bool paused)
{
    g_profiler.paused = paused;
    // Scope objects that close after this leave their entries on the stack, and their time is not
    // counted. Unpausing does not set the flag again; the next frame's begin does.
    if (paused)
        g_ProfilerActive = false;
}

// The averages cover the frames since the last reset, not since the last dump.
std::string Profiler_DumpText()
{
    BuildCodeNames();
    const double frames = g_profiler.frameCount;
    std::string text;
    AppendLine(text, "%s (%s)\n", g_profiler.gameName.c_str(), kPlatformName);
    AppendLine(text, "%-30s %d", "Frame Count:", g_profiler.frameCount);
    AppendLine(text, "%-30s %d", "Frame total ms:", int32_t(g_profiler.frameTotal / 1000));
    AppendLine(text, "%-30s %.2f", "Average frame time(ms):", (double(g_profiler.frameTotal) / 1000) / frames);
    AppendLine(text, "%-30s %.2f", "Average step time(ms):", (double(g_profiler.stepTotal) / 1000) / frames);
    AppendLine(text, "%s", "");
    AppendLine(text, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    const float milli = 0.001f;
    for (const MergedScope& m : MergedScopes()) {
        auto total = double(m.total);
        // 30000 microseconds in 20 calls over 10 frames print as 3.000, 1.500 and 2.000.
        AppendLine(text, "%-50s %-12.3f %-12.3f %.3f", ScopeName(m.key).c_str(), double(float(total / frames * milli)),
                   double(float(total / double(m.calls) * milli)), double(float(double(m.calls) / frames)));
    }
    return text;
}

namespace {

// Writes the dump file whole; a failure leaves the profile as it was for the next try.
void Profiler_Dump()
{
    if (!g_profiler.initialised || g_profiler.dumpName.empty())
        return;
    g_DebugConsole.Output("Dumping profile data to %s\n", g_profiler.dumpName.c_str());
    if (!WriteDump(Profiler_DumpText()))
        g_DebugConsole.Output("...FAILED to open file\n");
}

} // namespace

void Profiler_DumpAtEnd()
{
    if (g_profiler.initialised && g_profiler.dump)
        Profiler_Dump();
}

void Profiler_WriteToBuffer(DebugWriter& reply)
{
    // The reply ends by emptying the tree, which in a running frame would take the nodes away from
    // the open scopes.
    if (g_profiler.inFrame || g_profiler.frameCount == 0) {
        reply.S32(0);
        return;
    }
    reply.S32(g_profiler.frameCount);
    reply.F32(float(g_profiler.frameTotal) / 1000);
    reply.F32(float(g_profiler.stepTotal) / 1000);
    reply.F32(float(g_profiler.frameSpanTotal) / 1000);
    reply.S32(int32_t(g_profiler.nodes.size()));
    // Nodes go out in array order, because the child and sibling links are indices into it.
    for (const ProfileNode& node : g_profiler.nodes) {
        reply.U32((node.key >> kCategoryShift) * kWireCategoryFactor + (node.key & kIdMask));
        reply.U32(uint32_t(node.calls));
        reply.U32(uint32_t(node.total));
        reply.S32(node.firstChild);
        reply.S32(node.nextSibling);
    }
    reply.U32(0);
    g_profiler.frameCount = 0;
    g_profiler.frameTotal = 0;
    g_profiler.stepTotal = 0;
    g_profiler.frameSpanTotal = 0;
    ResetTree();
}

int32_t Profiler_FrameCount()
{
    return g_profiler.frameCount;
}

// The pointer holds only until a node is added or the tree is reset.
const ProfileNode* Profiler_Node(int32_t index)
{
    return index >= 0 && size_t(index) < g_profiler.nodes.size() ? &g_profiler.nodes[size_t(index)] : nullptr;
}

const char* Profiler_DumpFile()
{
    return g_profiler.dumpName.empty() ? nullptr : g_profiler.dumpName.c_str();
}
