/*
 * Turns a text command into a runner setting, a report or a deliberate crash. Debug_Event walks
 * kEvents, runs the handler of the first matching row with the quiet flag and the result struct
 * packed in an EventCall, then queues the text for the debugger. Switch handlers write a global or
 * call the subsystem that holds the setting; report handlers fill the result struct, print on the
 * diagnostics console, or both. Debug_ResourceCounts can also be called directly and is driven by
 * a table of its own, kResourceRows.
 */
#include "shell/Debug_Event.h"

#include "assets/Font_Main.h"
#include "assets/Sprite_Table.h"
#include "audio/Audio_Interface.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ZZObjectBase.h"
#include "data/Buffer_Manager.h"
#include "data/DS_Ids.h"
#include "objects/CGrid.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/CPath.h"
#include "objects/CTimeLine.h"
#include "objects/Instance_Lists.h"
#include "particles/Particle_Tables.h"
#include "platform/os/CrashReport.h"
#include "platform/os/Process.h"
#include "render/FramePacing.h"
#include "render/GR_D3D.h"
#include "render/GR_Surface.h"
#include "render/VertexBuffer.h"
#include "rooms/Room_Assets.h"
#include "script/Script_Error.h"
#include "script/VM_Exec.h"
#include "sequences/TimeSource.h"
#include "shell/CommandLine.h"
#include "shell/Debug_Output.h"
#include "shell/Window_Main.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

DebugSwitches g_DebugSwitches;

namespace {

// --- resource counts

struct ResourceCount {
    int32_t count = 0;
    int32_t maxIndex = 0;
    int32_t allocated = 0;
};

// Wraps a counter that returns the live count and writes the other two figures through its
// pointers. With the counter as a template argument, each table row can hold the same plain
// function pointer type.
template <int32_t (*CountLive)(int32_t*, int32_t*)>
ResourceCount Table()
{
    ResourceCount c;
    c.count = CountLive(&c.maxIndex, &c.allocated);
    return c;
}

// Leaves maxIndex and allocated at 0; Debug_ResourceCounts does not report them for a row whose
// triple is false.
template <int32_t (*Count)()>
ResourceCount Single()
{
    ResourceCount c;
    c.count = Count();
    return c;
}

// A triple ("<field>Count", "<field>MaxIndex", "<field>ArrayAllocatedSize") prints its line at once; a single
// ("<field>Count") prints with the others after the last of them was added.
struct ResourceRow {
    const char* field;
    bool triple;
    // A printf format that must agree with triple: three %d when it is true, one when it is false,
    // because different arguments are passed.
    const char* line;
    ResourceCount (*read)();
};

const ResourceRow kResourceRows[] = {
    {"list", true, "DS Lists: %d (Max Index %d Allocated Size %d)\n", Table<DsList_CountLive>},
    {"map", true, "DS Maps: %d (Max Index %d Allocated Size %d)\n", Table<DsMap_CountLive>},
    {"queue", true, "DS Queues: %d (Max Index %d Allocated Size %d)\n", Table<DsQueue_CountLive>},
    {"grid", true, "DS Grids: %d (Max Index %d Allocated Size %d)\n", Table<DsGrid_CountLive>},
    {"priority", true, "DS Priority: %d (Max Index %d Allocated Size %d)\n", Table<DsPriority_CountLive>},
    {"stack", true, "DS Stacks: %d (Max Index %d Allocated Size %d)\n", Table<DsStack_CountLive>},
    {"mpGrid", true, "MPGrids : %d (Max Index %d Allocated Size %d)\n", Table<MpGrid_CountLive>},
    {"buffer", true, "Buffers : %d (Max Index %d Allocated Size %d)\n", Table<Buffer_CountLive>},
    {"vertexBuffer", true, "VertexBuffers : %d (Max Index %d Allocated Size %d)\n", Table<VertexBuffer_CountLive>},
    {"surface", false, "Surfaces: %d\n", Single<GR_Surface_Count>},
    {"audioEmitter", true, "Audio Emitters : %d (Max Index %d Allocated Size %d)\n", Table<Audio_EmitterCountLive>},
    {"partSystem", true, "Particle Systems : %d (Max Index %d Allocated Size %d)\n", Table<ParticleSystem_CountLive>},
    {"partEmitter", false, "Particle Emitters: %d\n", Single<ParticleEmitter_Counter>},
    {"partType", true, "Particle Types : %d (Max Index %d Allocated Size %d)\n", Table<ParticleType_CountLive>},
    {"timeSource", false, "Time Sources: %d\n", Single<TimeSource_Count>},
    {"sprite", false, "Sprites: %d\n", Single<Sprite_Count>},
    {"path", false, "Paths: %d\n", Single<Path_CountLive>},
    {"font", false, "Fonts: %d\n", Single<Font_Count>},
    {"room", false, "Rooms: %d\n", Single<Room_GetAssetCount>},
    {"timeline", false, "Timelines: %d\n", Single<TimeLine_CountLive>},
};

// Joins the two parts into the key, so "list" and "MaxIndex" give "listMaxIndex". A double holds
// any int32_t exactly, so no count is rounded.
void AddCount(ZZObjectBase* result, const char* field, const char* suffix, int32_t value)
{
    result->AddReal((std::string(field) + suffix).c_str(), value, 0);
}

// --- the switchboard

struct EventCall {
    bool quiet;
    ZZObjectBase* result;
};

// Callback for MemoryManager::DumpStats, with the result struct as its user pointer. A figure
// above the int64_t maximum would turn negative.
void AddMemoryFigure(void* user, const char* key, uint64_t value)
{
    static_cast<ZZObjectBase*>(user)->AddInt64(key, int64_t(value), 0);
}

void DumpMemory(const EventCall& call)
{
    MemoryManager::DumpStats(AddMemoryFigure, call.result, call.quiet);
}

void CrashNow(const EventCall&)
{
    OS_CrashNow();
}

void Nothing(const EventCall&) {}

// The run option and the VM's own setting change together so that they agree. The On and Off rows
// are two instantiations of one body, which lets the table call them without an extra argument.
template <bool On>
void VMTrace(const EventCall&)
{
    g_RunOptions.vmTrace = On;
    VM_SetTrace(On);
}

template <bool On>
void BadRefsIgnored(const EventCall&)
{
    g_DebugSwitches.badRefsIgnored = On;
    VM_SetBadRefsIgnored(On);
}

template <bool On>
void MultithreadGC(const EventCall&)
{
    GC_SetThreadRequested(On);
}

template <bool On>
void OutputDebug(const EventCall&)
{
    Console_SetDebuggerOutput(On);
}

// No row turns this back off: the table can only set it.
void BreakOnError(const EventCall&)
{
    g_DebugSwitches.breakOnError = true;
}

void ErrorOnWarning(const EventCall&)
{
    Error_SetErrorOnWarning(true);
}

void DebugActivation(const EventCall&)
{
    Window_SetActivationDebug(true);
}

void ResourceCounts(const EventCall& call)
{
    Debug_ResourceCounts(call.quiet, call.result);
}

// Walks the current room's active list from its first instance. The numbers printed are positions
// in that list, counted from 0, not instance ids. Without a current room the loop does not run and
// nothing is printed.
void DumpInstances(const EventCall&)
{
    CRoomInstances* room = Instance_CurrentRoom();
    int32_t number = 0;
    for (CInstance* instance = room ? room->m_Active.m_pFirst : nullptr; instance; instance = instance->m_pNext) {
        const CObject* object = instance->m_pObject;
        if (object && object->m_pName)
            g_DiagnosticsConsole.Output("Instance %d of type %s\n", number, object->m_pName);
        else
            g_DiagnosticsConsole.Output("Instance %d of unknown type \n", number);
        ++number;
    }
}

void GetUsedMem(const EventCall& call)
{
    call.result->AddInt64("usedMem", OS_GetPrivateBytes(), 0);
}

// A change of the tearing switch re-makes the swap chain at the next display reset.
template <bool On>
void AllowTearing(const EventCall&)
{
    // An unchanged setting returns here, so repeating the event does not force the swap chain to
    // be made again.
    if (g_FramePacing.tearing == On)
        return;
    g_FramePacing.tearing = On;
    g_Display.forceRecreate = true;
}

template <bool On>
void PresentRestart(const EventCall&)
{
    g_FramePacing.presentRestart = On;
}

template <bool On>
void PresentDoNotWait(const EventCall&)
{
    g_FramePacing.presentDoNotWait = On;
}

// A name matches every text that starts with its first `matched` characters.
struct EventName {
    const char* name;
    // At most the length of name. A smaller value accepts shortened texts too: 10 for
    // "DumpInstances" also takes "DumpInstan".
    size_t matched;
    void (*act)(const EventCall& call);
};

// No two rows accept the same text, so their order does not decide a result. A new row whose
// matched part begins another row's would take over that row's texts if it stood before it.
const EventName kEvents[] = {
    {"DumpMemory", 6, DumpMemory},
    {"CrashNow", 8, CrashNow},
    {"gg_callback", 11, Nothing},
    {"glDebug", 7, Nothing},
    {"VMTraceOn", 9, VMTrace<true>},
    {"VMTraceOff", 10, VMTrace<false>},
    {"VMBadRefsIgnore", 15, BadRefsIgnored<true>},
    {"VMBadRefsCrash", 14, BadRefsIgnored<false>},
    {"MultithreadGCOn", 15, MultithreadGC<true>},
    {"MultithreadGCOff", 15, MultithreadGC<false>},
    {"OutputDebugOn", 13, OutputDebug<true>},
    {"OutputDebugOff", 14, OutputDebug<false>},
    {"BreakOnError", 12, BreakOnError},
    {"ErrorOnWarning", 12, ErrorOnWarning},
    {"DebugActivation", 15, DebugActivation},
    {"ResourceCounts", 14, ResourceCounts},
    {"DumpInstances", 10, DumpInstances},
    {"GetUsedMem", 10, GetUsedMem},
    {"WinAllowTearingOn", 17, AllowTearing<true>},
    {"WinAllowTearingOff", 18, AllowTearing<false>},
    {"WinPresentRestartOn", 19, PresentRestart<true>},
    {"WinPresentRestartOff", 20, PresentRestart<false>},
    {"WinPresentDoNotWaitOn", 21, PresentDoNotWait<true>},
    {"WinPresentDoNotWaitOff", 21, PresentDoNotWait<false>},
};
// Adding or removing a row means changing this number, and the count of names given in the header.
static_assert(std::size(kEvents) == 24);

} // namespace

// The result struct is used without a null check, so the caller must pass one. Fields are added in
// table order but lines print in two groups: the field for surfaces precedes the audio emitters',
// while its line follows that of the particle types.
void Debug_ResourceCounts(bool quiet, ZZObjectBase* result)
{
    if (!quiet)
        g_DiagnosticsConsole.Output("Resource Counts\n");
    std::vector<std::pair<const char*, int32_t>> later;
    for (const ResourceRow& row : kResourceRows) {
        const ResourceCount c = row.read();
        AddCount(result, row.field, "Count", c.count);
        if (!row.triple) {
            later.emplace_back(row.line, c.count);
            continue;
        }
        AddCount(result, row.field, "MaxIndex", c.maxIndex);
        AddCount(result, row.field, "ArrayAllocatedSize", c.allocated);
        if (!quiet)
            g_DiagnosticsConsole.Output(row.line, c.count, c.maxIndex, c.allocated);
    }
    for (const auto& [line, count] : later) {
        if (!quiet)
            g_DiagnosticsConsole.Output(line, count);
    }
    // Without a current room the result gets no instanceCount field at all, rather than a 0.
    if (CRoomInstances* room = Instance_CurrentRoom()) {
        result->AddReal("instanceCount", room->m_Active.m_count, 0);
        if (!quiet)
            g_DiagnosticsConsole.Output("Instances: %d\n", room->m_Active.m_count);
    }
}

void Debug_Event(const char* text, bool quiet, ZZObjectBase* result)
{
    const char* given = text ? text : "";
    for (const EventName& event : kEvents) {
        // A text shorter than the matched part, such as "Dump", fails at its terminator, and so
        // does the empty text that stands in for null.
        if (std::strncmp(given, event.name, event.matched) == 0) {
            event.act(EventCall{quiet, result});
            break;
        }
    }
    // Runs after the handler, and for unmatched texts too. The text is an argument to "%s" so that
    // percent signs in it are not read as a format.
    Debug_QueueMessage(1, "%s", given);
}
