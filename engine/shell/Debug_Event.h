// debug_event: a switchboard of runner settings and reports keyed by text.
//
// The text is compared with 24 names in a fixed order, each on its first few characters only, so that a longer
// text starting with them matches too ("DumpMe..." is "DumpMemory", "ResourceCountsX" is "ResourceCounts"); the
// first match acts and any other text does nothing. Reports add their figures to the result struct: "DumpMemory"
// the memory manager's statistics, "ResourceCounts" the count of every resource table (0 for tables this runner
// does not have yet), "GetUsedMem" the process's private bytes; quiet leaves their console lines out. Whatever the
// text, it is queued for the remote debugger as a kind-1 message. "CrashNow" makes the process fail at once, as a
// crash does, so that the crash handling of "-headless" and "-minidump" can be exercised. Main thread only.
#pragma once

#include <cstdint>

class ZZObjectBase;

// Switches that no subsystem of this runner reads yet; the others live with their owners.
struct DebugSwitches {
    bool badRefsIgnored = false; // the bytecode interpreter ignores bad references
    bool breakOnError = false;   // the error dialog first breaks into an attached debugger
};
extern DebugSwitches g_DebugSwitches;

// The text's switch or report; the result struct receives the report's fields.
void Debug_Event(const char* text, bool quiet, ZZObjectBase* result);
// The resource counts alone, "Resource Counts" and each count's line on the diagnostics console unless quiet.
void Debug_ResourceCounts(bool quiet, ZZObjectBase* result);
