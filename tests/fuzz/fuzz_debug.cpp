// Fuzzes the remote debugger's packet handling: the input is one whole packet as the server hands it over (header,
// command, payload). Every count and offset in it must stay inside it, and code the packet asks to evaluate runs
// under a budget of instructions here, so that a loop it sends cannot hold the run.
#include "core/Code_Variable.h"
#include "debug/Debug_Breakpoints.h"
#include "debug/Debug_Packets.h"
#include "net/zzServer.h"
#include "script/Debug_Tokens.h"
#include "script/VM_Exec.h"

#include <cstdint>

namespace {

class DiscardSocket final : public DbgSocket {
public:
    int64_t Write(const uint8_t*, size_t length) override { return int64_t(length); }
};

int g_ticks = 0;

// The debugger's loop offers a tick every 20000 instructions: an evaluation counts them against its own budget, as
// the link's tick has it do; outside one, a few of them end the code the packet runs.
void Budget()
{
    if (Debug_EvaluationTick())
        return;
    if (++g_ticks < 50)
        return;
    if (VMContext* c = VM_CurrentContext()) {
        c->pc = c->size;
        c->aborted = true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        Variable_InitTables(0, 64);
        VM_Init();
        VM_SetDebuggerAttached(true);
        VM_SetDebugHooks(VMDebugHooks{Budget, nullptr, nullptr, nullptr});
        return true;
    }();
    (void)ready;
    if (size > size_t(kDebugPacketLargest))
        return 0;
    g_ticks = 0;
    DiscardSocket socket;
    ProcessDebugPacket(&socket, data, int32_t(size));
    VM_SetStepping(false);
    VM_SetBreakpointsOff(false);
    Debug_ForgetTokens();
    return 0;
}
