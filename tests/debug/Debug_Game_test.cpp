// A game started with "-debugserver": the test peer, on a thread of its own while the runner plays frames, stops
// the game at a breakpoint in its Step event, inspects it, steps a line and lets it go; and "-debugwait" holds the
// start until the peer lets the game run.
#include "DebugPeer.h"

#include "datafile/Assembler.h"
#include "datafile/Chunk_CODE.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "script/Code_Main.h"
#include "script/Debug_Tokens.h"
#include "script/VM_Buffer.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The walker's room record sets just its position, so this must match the id the instance has once
// the room is loaded. The tests compare it with self in the game state and with the id in the
// instance reply.
constexpr int32_t kWalkerId = 100001;
// Bytecode offset where the second line starts: a line is two instructions of four bytes, so the
// lines start at 0, 8 and 16.
constexpr uint32_t kLineTwo = 8;

// Each line pushes a value and pops it again, so the stack is level at every line start and a stop
// there finds nothing left over.
constexpr const char* kWalkerStep = "pushi 1\npopz.i\npushi 2\npopz.i\npushi 3\npopz.i\nexit";

// obj_walker's Step event: by default three lines of two instructions.
std::vector<uint8_t> WalkerGame(const char* stepListing = kWalkerStep)
{
    // The chunk for strings is written last, after the code, object and room have given the writer
    // their names.
    datafile::Writer w;
    datafile::Gen8 header;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    std::vector<uint32_t> step = datafile::Assemble(stepListing);
    datafile::WriteCODE(w, {{"tsl_Object_obj_walker_Step_0", step}});
    datafile::ObjectRecord walker;
    walker.name = "obj_walker";
    walker.events = {datafile::ObjectEvent{3, 0, 0}};
    datafile::WriteOBJT(w, header.version, {walker});
    datafile::RoomRecord room;
    room.name = "rm_walk";
    datafile::RoomInstance instance;
    instance.x = 32;
    instance.y = 48;
    room.instances = {instance};
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

// Finds the block by the name WalkerGame gave it, so the two strings must stay the same. Blocks
// without bytecode are passed over; the result is null when nothing matches.
CCode* StepEvent()
{
    for (CCode* code = Code_FirstBlock(); code; code = code->m_pNext) {
        if (code->m_pName && std::strcmp(code->m_pName, "tsl_Object_obj_walker_Step_0") == 0 && code->m_pBytecode)
            return code;
    }
    return nullptr;
}

// Where the game state reply says the bytecode stands: paused, code token, offset, self.
struct Stop {
    // When this is 0 the game runs, and the fields below keep their zeros.
    uint32_t paused = 0;
    // All ones means paused with no place in the bytecode; offset and self are then not read.
    uint64_t token = 0;
    uint32_t offset = 0;
    uint32_t self = 0;
};

// Asks with flags 0, so the reply has no optional parts, and reads past the 12 header bytes field
// by field; the unused words have to be read too, or the token would come from the wrong place.
// The last argument of Ask is null because the main thread plays the frames that serve the peer.
Stop GameState(DebugPeer& peer)
{
    DebugWriter flags;
    flags.S32(0);
    std::vector<uint8_t> reply = peer.Ask(11, flags, nullptr);
    ReplyReader r(reply);
    r.Skip(12);
    Stop stop;
    stop.paused = r.U32();
    if (!stop.paused)
        return stop;
    r.U32();
    r.U64();
    stop.token = r.U64();
    if (stop.token == ~uint64_t(0))
        return stop;
    stop.offset = r.U32();
    stop.self = r.U32();
    return stop;
}

// Asks until the game stands at the offset, or gives up after a generous bound.
Stop WaitForStop(DebugPeer& peer, uint32_t offset)
{
    // A running game also gives offset 0, so the offset alone cannot prove the breakpoint was
    // reached; paused and a real token are needed too. After 2000 tries, at least four seconds,
    // the last state seen is returned and the test's expectations show how it differs.
    Stop stop;
    for (int i = 0; i < 2000; ++i) {
        stop = GameState(peer);
        if (stop.paused && stop.token != ~uint64_t(0) && stop.offset == offset)
            return stop;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return stop;
}

TEST(DebugGame, PeerPausesStepsAndInspectsTheRunningGame)
{
    EngineHarness engine;
    int32_t port = FreePort();
    ASSERT_TRUE(engine.Start(WalkerGame(), "-debugserver " + std::to_string(port))) << engine.Log();
    CCode* step = StepEvent();
    ASSERT_NE(step, nullptr) << engine.Log();
    // The debug information's line table, as the debug-information file would give it.
    std::vector<uint32_t> lines = {0, 0, kLineTwo, 3, 16, 6};
    // Pairs whose first words are the offsets 0, 8 and 16. With them a step over goes from 0 to 8,
    // the next line, and not to the next instruction at 4. The table is set before the debugger
    // thread starts, so no stop can happen without it.
    step->m_pDebugWords = new VMBuffer(lines.data(), int32_t(lines.size()), false);
    step->m_pSource = "a\nb\nc";
    const uint64_t token = Debug_TokenForCode(step);

    // Atomic because the main loop polls it while the thread runs. The other results are plain
    // variables, since they are read after the join.
    std::atomic<bool> done{false};
    Stop atBreakpoint;
    Stop afterStep;
    std::vector<uint8_t> view;
    bool connected = false;
    std::thread debugger([&] {
        DebugPeer peer;
        connected = peer.Connect(port, nullptr);
        if (connected) {
            DebugWriter breakpoint;
            // One entry: the code's token, 1 to set or 0 to clear, and the offset. The clearing
            // packet further down names the same token and offset.
            breakpoint.U32(1);
            breakpoint.U64(token);
            breakpoint.S32(1);
            breakpoint.U32(0);
            peer.Send(9, breakpoint);
            atBreakpoint = WaitForStop(peer, 0);
            DebugWriter over;
            over.U32(1);
            peer.Send(6, over);
            afterStep = WaitForStop(peer, kLineTwo);
            DebugWriter ids;
            ids.U32(1);
            ids.U32(kWalkerId);
            view = peer.Ask(7, ids, nullptr);
            // Cleared before the resume, as the Step event runs again in the next frame and would
            // stop at offset 0 once more.
            DebugWriter clear;
            clear.U32(1);
            clear.U64(token);
            clear.S32(0);
            clear.U32(0);
            peer.Send(9, clear);
            peer.Send(4);
            // The ping has a reply, which shows that the clear and the resume before it were
            // handled before the peer closes.
            peer.Ask(15, DebugWriter(), nullptr);
        }
        // Set after a failed connection as well, so the main loop does not play frames until its
        // deadline for nothing.
        done = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline)
        engine.StepFrames(1);
    // The peer must be finished before the engine it talks to is shut down.
    debugger.join();
    engine.Shutdown();
    step = nullptr;

    ASSERT_TRUE(connected);
    EXPECT_EQ(atBreakpoint.paused, 1u);
    EXPECT_EQ(atBreakpoint.token, token);
    EXPECT_EQ(atBreakpoint.offset, 0u);
    EXPECT_EQ(atBreakpoint.self, uint32_t(kWalkerId));
    EXPECT_EQ(afterStep.token, token);
    EXPECT_EQ(afterStep.offset, kLineTwo);
    // After the header come the count, the id asked for, 1 for found, then the instance itself:
    // its id, object index and the position 32, 48 that WalkerGame gave it.
    ReplyReader r(view);
    r.Skip(12);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), uint32_t(kWalkerId));
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), uint32_t(kWalkerId));
    EXPECT_EQ(r.U32(), 0u); // object index
    EXPECT_EQ(r.F32(), 32.0f);
    EXPECT_EQ(r.F32(), 48.0f);
}

// The pending error: the last field of a paused game state asked with no optional part.
std::string PendingError(DebugPeer& peer)
{
    DebugWriter flags;
    flags.S32(0);
    std::vector<uint8_t> reply = peer.Ask(11, flags, nullptr);
    ReplyReader r(reply);
    r.Skip(12);
    if (r.U32() != 1)
        return "";
    r.U32();
    r.U64();
    // The reverse of WaitForStop: an error is looked for in a pause without a code place, so a
    // stop at a breakpoint gives an empty text.
    if (r.U64() != ~uint64_t(0))
        return "";
    r.U32();
    r.Text();
    // Passes 24 + 16 = 40 bytes that lie between the text before and the error.
    r.Skip(6 * 4 + 4 * 4);
    return r.Text();
}

// The unhandled error ends the process once the debugger lets go: the peer's view of it is told on stderr.
TEST(DebugGameDeathTest, ErrorGoesToTheConnectedDebuggerInsteadOfTheDialog)
{
    // The child process starts threads of its own, and this style runs the test program afresh for
    // it instead of going on from a fork. In the child 7 is divided by 0. Exit code 1 is the
    // error's end; a game still running after 30 seconds leaves with 3, which fails the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            EngineHarness engine;
            int32_t port = FreePort();
            std::thread debugger([port] {
                DebugPeer peer;
                bool connected = false;
                // The thread may be ahead of the engine, whose server is not open yet, so it tries
                // for at least ten seconds in all and closes the failed socket before each new
                // try.
                for (int i = 0; i < 2000 && !connected; ++i) {
                    connected = peer.Connect(port, nullptr);
                    if (!connected) {
                        peer.Close();
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                }
                // An empty list of breakpoints and a resume are what -debugwait holds the start
                // for.
                DebugWriter none;
                none.U32(0);
                peer.Send(9, none);
                peer.Send(4);
                std::string error;
                for (int i = 0; i < 2000 && error.empty(); ++i) {
                    error = PendingError(peer);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                // The death test matches its pattern against stderr, so the text is written and
                // flushed before the resume below lets the process end.
                std::fprintf(stderr, "debugger got: %s\n", error.c_str());
                std::fflush(stderr);
                peer.Send(4);
                peer.Ask(15, DebugWriter(), nullptr);
            });
            debugger.detach();
            engine.Start(WalkerGame("push.i 7\npush.i 0\ndiv.i.i\npopz.i\nexit"),
                         "-debugserver " + std::to_string(port) + " -debugwait");
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline)
                engine.StepFrames(1);
            std::exit(3);
        },
        testing::ExitedWithCode(1), "debugger got: \r\n_{43}\r\n.*Divide by zero");
}

TEST(DebugGame, DebugWaitHoldsTheStartUntilTheDebuggerLetsGo)
{
    EngineHarness engine;
    int32_t port = FreePort();
    // Set when Start returns. The debugger thread reads it while Start is still held on the main
    // thread, hence the atomic.
    std::atomic<bool> started{false};
    bool connected = false;
    std::thread debugger([&] {
        DebugPeer peer;
        for (int i = 0; i < 2000 && !connected; ++i) {
            connected = peer.Connect(port, nullptr);
            if (!connected) {
                peer.Close();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (!connected)
            return;
        // Held: the start waits for breakpoints and a resume.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(started);
        DebugWriter none;
        none.U32(0);
        peer.Send(9, none);
        peer.Send(4);
        peer.Ask(15, DebugWriter(), nullptr);
    });
    started = engine.Start(WalkerGame(), "-debugserver " + std::to_string(port) + " -debugwait");
    debugger.join();
    EXPECT_TRUE(connected);
    EXPECT_TRUE(started) << engine.Log();
    EXPECT_NE(engine.Log().find("Waiting for debugger to connect...\n"), std::string::npos);
}

} // namespace
