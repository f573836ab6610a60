// A debugger written from the protocol's packet layouts alone, over a real socket to a running game: it learns the
// code tokens from the game-data reply, stops on a breakpoint set by one of them without stepping first, reads the
// status with the game's queued message, its captured console and a profiled frame, and lives through an
// expression that never ends. Its packets and its parse use nothing of the runner's own reader and writer.
#include "DebugPeer.h"
#include "DebugTestGame.h"

#include "core/GC.h"
#include "core/RValue.h"

#include "datafile/Assembler.h"
#include "datafile/Chunk_CODE.h"
#include "datafile/Chunk_FUNC.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_SCPT.h"
#include "datafile/Chunk_STRG.h"
#include "script/Code_Function.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Named apart: the test files of a folder are built together.
namespace debugprotocol {
namespace {

// The first word of a packet in both directions. Send writes it and Header turns away a reply that
// does not start with it.
constexpr uint32_t kMagic = 0xBE11C0DE;
// The id the room's single instance is expected to run under. The stop must report it as its self,
// and the instance view is asked for with it.
constexpr uint32_t kInstanceId = 100001;
// Stands in place of a code index where a script or an instance has no code. The tokens that would
// follow the index are then left out of the reply, so a reader has to test for it before going on.
constexpr uint32_t kNone = 0xFFFFFFFF;

// Fields appended little-endian, as the packets lay them out.
class Fields {
public:
    // Copies the value as it lies in memory, so the little-endian layout holds on a little-endian
    // host. Each appender returns the object, which lets a payload be written as one chain in wire
    // order.
    Fields& U32(uint32_t v) { return Put(&v, 4); }
    Fields& U64(uint64_t v) { return Put(&v, 8); }
    Fields& Text(const std::string& text)
    {
        // The length counts the closing zero, and that zero is sent too: "42" goes out as 3, then
        // '4', '2', 0. Parse::Text undoes exactly this.
        U32(uint32_t(text.size() + 1));
        return Put(text.c_str(), text.size() + 1);
    }
    Fields& Put(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        // With n of 0 nothing is appended, which is how a command without a payload goes through
        // Send. The data must not lie inside this object's own bytes, because the insert may move
        // them.
        bytes.insert(bytes.end(), p, p + n);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// A reply taken apart field by field; a read past its end gives 0 and marks it short.
class Parse {
public:
    // An empty vector is a valid start. It is what Ask hands over when sending failed: the first
    // read is already short, and Header refuses it.
    explicit Parse(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    uint16_t U16() { return Get<uint16_t>(); }
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    float F32() { return Get<float>(); }
    double F64() { return Get<double>(); }
    std::string Text()
    {
        uint32_t n = U32();
        // A length of 0 is an error here, since even an empty text counts its closing zero and has
        // length 1. A length beyond the bytes left is refused before anything is copied. In both
        // cases the position stays just behind the length word.
        if (n == 0 || n > Left()) {
            m_short = true;
            return "";
        }
        // The closing zero is left out of the string but stepped over below, so a length of 3
        // gives two characters and moves three bytes.
        std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_at), n - 1);
        m_at += n;
        return text;
    }
    std::vector<uint8_t> Bytes(size_t n)
    {
        if (n > Left()) {
            // Leaves it to Skip to go to the end and mark the reply short, so the reads after it
            // fail as well and cannot pick up bytes from the wrong place.
            Skip(n);
            return {};
        }
        m_at += n;
        return std::vector<uint8_t>(m_bytes.begin() + long(m_at - n), m_bytes.begin() + long(m_at));
    }
    // Comparing with what is left, not adding first, keeps a huge count from wrapping round. With
    // 10 bytes and the position at 8, Skip(4) stops at 10 and marks the reply short, while Skip(2)
    // stops at 10 without the mark.
    void Skip(size_t n) { m_at = n > Left() ? (m_short = true, m_bytes.size()) : m_at + n; }
    size_t Left() const { return m_bytes.size() - m_at; }
    // Once set, the mark is not cleared. A reader can therefore take a whole reply apart without
    // testing each field and ask once at the end; only loops driven by a count need to look at it
    // on the way.
    bool Short() const { return m_short; }
    size_t Size() const { return m_bytes.size(); }

private:
    template <typename T>
    T Get()
    {
        T v{};
        if (Left() < sizeof v) {
            m_short = true;
            // Moving to the end makes each later read of a number fail too, so fields after a cut
            // are zeros and not shifted data.
            m_at = m_bytes.size();
            return v;
        }
        // Copied and not read through a cast pointer, because texts of odd length leave the
        // following fields at unaligned addresses.
        std::memcpy(&v, m_bytes.data() + m_at, sizeof v);
        m_at += sizeof v;
        return v;
    }
    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
    bool m_short = false;
};

// The debugger's side of the link: packets {magic, 44, length, command, payload} out, whole replies back.
class Debugger {
public:
    bool Connect(int32_t port) { return m_peer.Connect(port, nullptr); }
    // Sends without waiting for an answer. It is used alone for the commands whose answer the
    // tests do not wait for, such as 3, 4, 9 and 14; the next Ask simply takes the next reply on
    // the socket.
    bool Send(uint32_t command, const Fields& payload = Fields())
    {
        Fields packet;
        // The length covers the whole packet, its own four header words included: a bare ping is
        // 16 bytes long, and a status request with its tag and flags is 16 + 8 = 24.
        packet.U32(kMagic).U32(44).U32(uint32_t(16 + payload.bytes.size())).U32(command);
        packet.Put(payload.bytes.data(), payload.bytes.size());
        return m_peer.SendBytes(packet.bytes.data(), packet.bytes.size());
    }
    Parse Ask(uint32_t command, const Fields& payload = Fields())
    {
        // One request, then one reply. When the send fails no reply is waited for, and the empty
        // Parse makes Header false in the caller.
        return Parse(Send(command, payload) ? m_peer.Reply(nullptr) : std::vector<uint8_t>());
    }

private:
    DebugPeer m_peer;
};

// Reads the reply's header: its magic, its whole length and (when it has one) its command.
bool Header(Parse& r, int64_t command)
{
    // The length word must equal the bytes received, so a cut or overlong reply is refused. A
    // wrong magic ends the test before the length is read, which leaves the position of no use to
    // the caller.
    bool ok = r.U32() == kMagic && r.U32() == r.Size();
    // A negative command means the reply has no command word, and then only 8 bytes are consumed
    // instead of 12. The parameter is 64 bits wide so that -1 cannot be mistaken for a real 32-bit
    // command.
    return command < 0 ? ok : ok && r.U32() == uint32_t(command);
}

// A value of a reply: its kind word, then what the kind carries.
struct Value {
    uint32_t kind = 0;
    double number = 0;
    std::string text;
};

Value ReadValue(Parse& r)
{
    Value v;
    // The top four bits of the kind word are masked off, so that only the kind itself chooses how
    // many bytes follow.
    v.kind = r.U32() & 0x0FFFFFFF;
    switch (v.kind) {
    case 0: case 13: v.number = r.F64(); break;
    case 1: v.text = r.Text(); break;
    // These kinds carry eight raw bytes. Turned into a double they are exact only up to 2^53, so
    // for them the tests look at the kind and not at the number.
    case 2: case 3: case 10: case 15: v.number = double(r.U64()); break;
    // The twelve bytes are read only to keep the position right for whatever comes after the
    // value.
    case 6: r.U64(); r.S32(); break;
    case 7: v.number = r.S32(); break;
    // A kind not listed consumes nothing beyond its kind word. If a kind with a payload has to be
    // read, it needs a case here, or each field after it is read from the wrong offset.
    default: break;
    }
    return v;
}

// A code buffer with no names to link: the source, the bytecode, and empty variable, function, string and push lists.
Fields& CodeBuffer(Fields& out, const std::string& listing)
{
    // The assembler gives 32-bit words, while the buffer states its length in bytes, hence the
    // factor of 4 in the next line.
    std::vector<uint32_t> words = datafile::Assemble(listing);
    out.Text(listing).U32(uint32_t(4 * words.size())).Put(words.data(), 4 * words.size());
    // The four zeros are the counts of the lists. Returning the same Fields lets the caller go
    // straight on with the next item's tag.
    return out.U32(0).U32(0).U32(0).U32(0);
}

// What the game-data reply says of the code: every block's index by name, and the token of each object event
// ("obj_walker/3/0").
struct ScriptSymbol {
    uint32_t codeIndex = kNone;
    // A breakpoint on the script is set with the entry token, but the stop it causes is reported
    // with the code token. The two are kept apart for that reason.
    uint64_t codeToken = 0;
    uint64_t entryToken = 0;
};

struct GameData {
    // Set only when the reply was read to its last byte with each section in its place. After a
    // mismatch the maps may hold what was read up to there, so test this first.
    bool whole = false;
    std::map<std::string, uint32_t> codeIndex;
    // Looking up a missing name with [] gives 0, and the tests take 0 as "no token".
    std::map<std::string, uint64_t> eventToken;
    std::map<std::string, ScriptSymbol> scripts;
    std::map<std::string, int32_t> variableId;
};

// The entries hold a text of varying length, so they cannot be jumped over in one step and are
// walked one by one.
void SkipCreationCodes(Parse& r, uint32_t count)
{
    for (; count > 0; --count) {
        r.U32();
        r.U64();
        r.Text();
        r.U32();
    }
}

GameData ReadGameData(Parse& r)
{
    GameData data;
    // Sections come in a fixed order, each opened by its own marker word. The reader returns at
    // the first marker that differs, because without the right start no later count or length can
    // be relied on.
    if (!Header(r, 2) || r.U32() != 0x5645525F || r.U32() != 22)
        return data;
    r.U32(); // the OS type
    if (r.U32() != 0x434F4445)
        return data;
    // The count comes from the reply itself. Testing Short as well ends the loop soon after the
    // data runs out, however large the count is.
    for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n) {
        uint32_t index = r.U32();
        data.codeIndex[r.Text()] = index;
    }
    if (r.U32() != 0x4F424A5F)
        return data;
    for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n) {
        r.Skip(6 * 4);
        std::string object = r.Text();
        // The fifteen event types are not labelled; their place in the sequence is their number. A
        // type without events still sends its count of 0, so the loop must run through all of
        // them.
        for (int type = 0; type < 15; ++type) {
            for (uint32_t e = r.U32(); e > 0 && !r.Short(); --e) {
                uint32_t subtype = r.U32();
                r.U32();
                // The key is built from the object, the type's place and the subtype, so the
                // walker's Step event becomes "obj_walker/3/0". Only the token is read from the
                // reply in this statement.
                data.eventToken[object + "/" + std::to_string(type) + "/" + std::to_string(subtype)] = r.U64();
                r.Text();
            }
        }
    }
    if (r.U32() != 0x53435254)
        return data;
    for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n) {
        ScriptSymbol script;
        script.codeIndex = r.U32();
        // The two tokens are in the reply only when the script has code. Reading them regardless
        // would eat into the name that follows.
        if (script.codeIndex != kNone) {
            script.codeToken = r.U64();
            script.entryToken = r.U64();
        }
        data.scripts[r.Text()] = script;
    }
    if (r.U32() != 0x46554E43)
        return data;
    for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n)
        r.Text();
    // The count is read as signed here, so a negative one means no variables and not billions of
    // them.
    for (int32_t g = r.S32(); g > 0 && !r.Short(); --g) {
        const int32_t id = r.S32();
        data.variableId[r.Text()] = id;
    }
    if (r.U32() != 0x43434F44)
        return data;
    for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n) {
        r.Text();
        // As with scripts, the eight-byte token follows only when there is a code index.
        if (r.U32() != kNone)
            r.U64();
        SkipCreationCodes(r, r.U32());
    }
    if (r.U32() != 0x55494343)
        return data;
    SkipCreationCodes(r, r.U32());
    if (r.U32() != 0x544D4C4E)
        return data;
    for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n) {
        r.Text();
        for (uint32_t m = r.U32(); m > 0 && !r.Short(); --m)
            r.Skip(16);
    }
    // Both halves are needed: a reader that expects too much runs short, and one that expects too
    // little leaves bytes over. Either way a difference in the layout shows up here.
    data.whole = !r.Short() && r.Left() == 0;
    return data;
}

struct ReplyNode {
    uint32_t key, calls, total;
    int32_t firstChild, nextSibling;
};

struct Status {
    bool whole = false;
    uint32_t paused = 0;
    uint32_t tag = 0;
    std::vector<std::pair<uint16_t, std::string>> messages;
    std::string capture;
    // Zero means that no profile follows in the reply. The nodes are then empty, and AskUntil can
    // use this field to wait for a profiled frame.
    int32_t frames = 0;
    std::vector<ReplyNode> nodes;
};

// Request 1 with its tag and flags.
Status AskStatus(Debugger& debugger, uint32_t tag, uint32_t flags)
{
    // The tag comes back in the reply, which shows that the answer belongs to this request. Flag 1
    // asks for profiling, so the results appear in a later status and need not be in this one.
    Parse r = debugger.Ask(1, Fields().U32(tag).U32(flags));
    Status s;
    if (!Header(r, 1))
        return s;
    s.paused = r.U32();
    s.tag = r.U32();
    // The sample count is read first and then stepped over at four bytes each. Widening it before
    // the multiplication keeps a large count from wrapping.
    r.Skip(4 * size_t(r.U32())); // frame-rate samples
    r.S32();                     // frames in the last second
    r.U32();                     // memory in use
    r.U64();                     // pooled bytes
    for (uint16_t m = r.U16(); m > 0 && !r.Short(); --m) {
        // Taken into a local first, because the order in which call arguments are evaluated is not
        // fixed. With both reads inside emplace_back, the text might be read before its kind.
        uint16_t kind = r.U16();
        s.messages.emplace_back(kind, r.Text());
    }
    s.capture = r.Text();
    s.frames = r.S32();
    if (s.frames != 0) {
        r.Skip(3 * 4);
        for (int32_t n = r.S32(); n > 0 && !r.Short(); --n) {
            // The braces matter: a braced list is evaluated from left to right, so the five reads
            // follow the order on the wire. Parentheses would not promise that.
            ReplyNode node{r.U32(), r.U32(), r.U32(), r.S32(), r.S32()};
            s.nodes.push_back(node);
        }
        r.U32(); // no samples follow
    }
    s.whole = !r.Short() && r.Left() == 0;
    return s;
}

// Request 11 asking for nothing optional: where the bytecode stands when the game is held.
struct Stop {
    uint32_t paused = 0;
    uint64_t token = 0;
    uint32_t offset = 0;
    uint32_t self = 0;
};

Stop AskWhere(Debugger& debugger)
{
    Parse r = debugger.Ask(11, Fields().U32(0));
    Stop stop;
    if (!Header(r, 11))
        return stop;
    stop.paused = r.U32();
    // A running game answers the same request with a different layout, so nothing after the flag
    // may be read as a position.
    if (!stop.paused)
        return stop;
    r.U32();
    r.U64();
    stop.token = r.U64();
    // All ones means the game is held outside any bytecode, and the offset and self are then
    // absent. What follows in the reply is not needed and is dropped with its Parse.
    if (stop.token != ~uint64_t(0)) {
        stop.offset = r.U32();
        stop.self = r.U32();
    }
    return stop;
}

// obj_walker prints a debug message when it is made and walks three lines of two instructions at every step.
constexpr const char* kCreate = "pushi 42\nconv.i.v\ncall.i #0 1\npopz.v\nexit";
// Byte offset of the call's operand in kCreate: pushi at 0, conv at 4, the call's own word at 8,
// its operand at 12. Any change to the instructions before the call has to be carried over here.
constexpr uint32_t kCreateCallOperand = 12;
constexpr const char* kStep = "pushi 1\npopz.i\npushi 2\npopz.i\npushi 3\npopz.i\nexit";

std::vector<uint8_t> WalkerGame()
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    // The order of the blocks gives their code indices, Create 0 and Step 1, which the object's
    // events refer to. The returned addresses are needed for the function table, so the code has
    // to be written before it.
    std::vector<uint32_t> at = datafile::WriteCODE(w, {{"tsl_Object_obj_walker_Create_0", datafile::Assemble(kCreate)},
                                                       {"tsl_Object_obj_walker_Step_0", datafile::Assemble(kStep)}});
    // Names the function used at that one place in the code, counted from where the Create block
    // landed in the file.
    datafile::WriteFUNC(w, {{"show_debug_message", 1, at[0] + kCreateCallOperand}});
    datafile::ObjectRecord walker;
    walker.name = "obj_walker";
    // Each event is its type, its subtype and its code index: {0, 0, 0} is Create with block 0 and
    // {3, 0, 1} is Step with block 1. The same numbers make up the keys of eventToken.
    walker.events = {datafile::ObjectEvent{0, 0, 0}, datafile::ObjectEvent{3, 0, 1}};
    datafile::WriteOBJT(w, header.version, {walker});
    datafile::RoomRecord room;
    room.name = "rm_walk";
    room.instances = {datafile::RoomInstance{}};
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

// Asks again (a bounded number of times) until the answer satisfies the test.
template <typename Ask, typename Done>
auto AskUntil(Ask ask, Done done)
{
    auto answer = ask();
    // Up to 2000 further tries with at least 2 ms between them, so at least four seconds before it
    // gives up. The last answer is returned even if it never satisfied the test, so callers still
    // have to check it.
    for (int i = 0; i < 2000 && !done(answer); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        answer = ask();
    }
    return answer;
}

// Everything the debugger learnt, checked on the test's thread once the game has stopped.
struct Session {
    bool connected = false;
    GameData gameData;
    // Parse has no default constructor, so it starts over no bytes. If Drive gives up early,
    // reading it yields zeros and the checks fail cleanly.
    Parse debugInfo{{}};
    Status first;
    Status profiled;
    Stop stop;
    // Two entries for each evaluated item: first its tag, held in number, then its value. Two
    // items therefore make four entries.
    std::vector<Value> evaluated;
    Parse ping{{}};
    Stop resumed;
};

void Drive(int32_t port, Session& s)
{
    Debugger debugger;
    s.connected = debugger.Connect(port);
    if (!s.connected)
        return;
    // Kept in a named variable because the reader takes a reference it can advance, and a
    // temporary cannot be bound to that.
    Parse data = debugger.Ask(2);
    s.gameData = ReadGameData(data);
    s.debugInfo = debugger.Ask(21);
    // Has to be the first status asked for, because a status takes the queued messages with it. A
    // second one would no longer show the Create event's message.
    s.first = AskStatus(debugger, 7, 1);
    s.profiled = AskUntil([&] { return AskStatus(debugger, 8, 1); }, [](const Status& st) { return st.frames > 0; });

    const uint64_t step = s.gameData.eventToken["obj_walker/3/0"];
    // One breakpoint: its count, the token, then 1 to set it. The same packet with 0 in that place
    // takes it away again further down.
    debugger.Send(9, Fields().U32(1).U64(step).U32(1).U32(0));
    // Both conditions are needed, since a game held between frames also reports paused but has no
    // token to compare.
    s.stop = AskUntil([&] { return AskWhere(debugger); }, [](const Stop& st) { return st.paused && st.token != ~uint64_t(0); });

    Fields items;
    items.U32(2).U32(1);
    // The endless item goes first on purpose: the second gives an answer only if the game got out
    // of the loop and went on with the batch. The 2 at the end of the chain is already the second
    // item's tag.
    CodeBuffer(items, "loop:\nb loop").U32(2);
    CodeBuffer(items, "push.i 42\nconv.i.v\nret.v");
    Parse r = debugger.Ask(10, items);
    if (Header(r, 10)) {
        for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n) {
            Value tagged;
            tagged.number = r.U32();
            s.evaluated.push_back(tagged);
            s.evaluated.push_back(ReadValue(r));
        }
    }
    // Asked while the game is still held, to show that the link answers after the expression was
    // given up.
    s.ping = debugger.Ask(15);

    // The breakpoint is removed before the resume. Otherwise the walker's next Step would hold the
    // game again, and the wait below might never see it running.
    debugger.Send(9, Fields().U32(1).U64(step).U32(0).U32(0));
    debugger.Send(4);
    s.resumed = AskUntil([&] { return AskWhere(debugger); }, [](const Stop& st) { return !st.paused; });
}

// A game run with the debug server open at a free port.
class DebugProtocol : public testing::Test {
protected:
    bool Start(const std::vector<uint8_t>& game, const std::string& more = "")
    {
        // The extra options are joined directly to the port number, so they have to begin with a
        // space, as " -debugwait" does.
        return engine.Start(game, "-debugserver " + std::to_string(port) + more);
    }

    EngineHarness engine;
    // Chosen once for each test, so that the server's command line and the debugger's Connect use
    // the same number.
    const int32_t port = FreePort();
};

// The debugger's side on a thread of its own while the game plays frames (for a minute at the most), then joined.
// On the game's thread, `start` runs first (frames are played only when it says the game started) and `eachFrame`
// after every frame.
void PlayWhileDebugging(const std::function<void()>& debugger, const std::function<bool()>& start = nullptr,
                        const std::function<void()>& eachFrame = nullptr)
{
    std::atomic<bool> done{false};
    // The thread starts before the game does. A start that waits for a debugger can only end if
    // one is already trying to connect.
    std::thread thread([&] {
        debugger();
        // Set whichever way the debugger's function returns, so an early return after a failed
        // connection ends the frame loop at once and not after a minute.
        done = true;
    });
    // Without a start function the game counts as already running.
    const bool started = !start || start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (started && !done && std::chrono::steady_clock::now() < deadline) {
        EngineHarness::StepFrames(1);
        if (eachFrame)
            eachFrame();
    }
    // Waits for the debugger even when the deadline has passed or the start failed, so its own
    // loops must be bounded. After the join, what it wrote through captured references can be read
    // without a lock.
    thread.join();
}

TEST_F(DebugProtocol, DebuggerStopsByATokenFromTheGameDataAndOutlivesAnEndlessExpression)
{
    ASSERT_TRUE(Start(WalkerGame())) << engine.Log();
    Session s;
    PlayWhileDebugging([&] {
        Drive(port, s);
    });
    engine.Shutdown();

    ASSERT_TRUE(s.connected);
    ASSERT_TRUE(s.gameData.whole) << "the game-data reply parses to its last byte";
    const uint32_t stepIndex = s.gameData.codeIndex["tsl_Object_obj_walker_Step_0"];
    EXPECT_EQ(stepIndex, 1u);
    const uint64_t stepToken = s.gameData.eventToken["obj_walker/3/0"];
    EXPECT_NE(stepToken, 0u);
    EXPECT_NE(s.gameData.eventToken["obj_walker/0/0"], 0u) << "the Create event has a token too";

    // With -1 Header stops after the magic and the length. The whole reply is 12 bytes, which
    // leaves a single word for the check below it.
    EXPECT_TRUE(Header(s.debugInfo, -1)) << "the debug-information reply has no command word";
    EXPECT_EQ(s.debugInfo.Size(), 12u);
    EXPECT_EQ(s.debugInfo.U32(), 0u) << "no debug-information file was loaded";

    ASSERT_TRUE(s.first.whole);
    EXPECT_EQ(s.first.tag, 7u);
    EXPECT_EQ(s.first.paused, 0u);
    const std::pair<uint16_t, std::string> printed{1, "42"};
    EXPECT_NE(std::find(s.first.messages.begin(), s.first.messages.end(), printed), s.first.messages.end())
        << "the Create event's debug message is queued for the debugger";
    // The same text reaches the debugger by two ways: as a queued message without a line end, and
    // in the captured console with one.
    EXPECT_NE(s.first.capture.find("42\n"), std::string::npos) << "the console's line is captured";

    ASSERT_TRUE(s.profiled.whole);
    ASSERT_GT(s.profiled.frames, 0) << "profiling was switched on by the first status";
    ASSERT_FALSE(s.profiled.nodes.empty());
    EXPECT_EQ(s.profiled.nodes[0].key, 0u) << "the root first";
    auto hasKey = [&](uint32_t key) {
        for (const ReplyNode& node : s.profiled.nodes) {
            if (node.key == key && node.calls > 0)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(hasKey(600021)) << "the step, a runner section";
    // Code blocks are keyed from 100000 upwards, so block 1 has the key 100001. That this equals
    // kInstanceId is chance: one is a profile key, the other an instance.
    EXPECT_TRUE(hasKey(100000 + stepIndex)) << "the Step event's code block";
    EXPECT_TRUE(s.profiled.messages.empty()) << "the first status took the queue";

    EXPECT_EQ(s.stop.paused, 1u);
    EXPECT_EQ(s.stop.token, stepToken);
    // Offset 0 is the first instruction of the Step block, so the game is held before any of the
    // event has run.
    EXPECT_EQ(s.stop.offset, 0u);
    EXPECT_EQ(s.stop.self, kInstanceId);

    ASSERT_EQ(s.evaluated.size(), 4u);
    EXPECT_EQ(s.evaluated[0].number, 1);
    EXPECT_EQ(s.evaluated[1].kind, 1u);
    EXPECT_EQ(s.evaluated[1].text, "Unable to evaluate");
    EXPECT_EQ(s.evaluated[2].number, 2);
    EXPECT_EQ(s.evaluated[3].number, 42) << "the next item runs as before";

    EXPECT_TRUE(Header(s.ping, 15));
    // Header has consumed three of the four words; the last one is counted in the size but its
    // value is not checked.
    EXPECT_EQ(s.ping.Size(), 16u);
    EXPECT_EQ(s.resumed.paused, 0u) << "the game runs on after the resume";
}


// A built-in called as the game's code calls it, with number arguments; its number result.
double CallNumbers(const char* name, std::initializer_list<double> numbers)
{
    int32_t id = -1;
    // An unknown name gives -1. A test that needs a real handle therefore has to check for a
    // number of at least 0, as is done after surface_create.
    if (!Function_Find(name, &id))
        return -1;
    // Sized in full before any address is taken. If the vector grew during the loop, the pointers
    // already in args would be left dangling.
    std::vector<RValue> values(numbers.size());
    std::vector<RValue*> args;
    for (double n : numbers) {
        // The length of args serves as the index of the next free value, so the value has to be
        // filled before its pointer is pushed.
        RValue_InitReal(&values[args.size()], n);
        args.push_back(&values[args.size()]);
    }
    RValue result;
    RValue_InitUnset(&result);
    ZZObjectBase* global = GC_GetGlobalObject();
    Function_CallByIndex(global, global, &result, int(args.size()), id, args.data());
    // A built-in that returns nothing leaves an undefined result, which is answered as 0 without
    // trying to convert it. The number is taken out before the result is freed.
    double number = result.kind == VALUE_UNDEFINED ? 0 : RValue_ToReal(&result);
    RValue_Free(&result);
    return number;
}

struct PixelsItem {
    // A page of -1 means the item is not available, and the other fields then keep their zeros.
    // The surface is -1 when the item was asked for as a page.
    int32_t page = 0, surface = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

std::vector<PixelsItem> AskPixels(int32_t port, const std::vector<std::pair<uint32_t, uint32_t>>& items)
{
    Debugger debugger;
    std::vector<PixelsItem> answer;
    if (!debugger.Connect(port))
        return answer;
    Fields payload;
    payload.U32(uint32_t(items.size()));
    // The second word of each pair says how the id is meant: 1 for a texture page, 0 for a
    // surface. The same number can thus be asked for in both ways.
    for (const auto& [id, isPage] : items)
        payload.U32(id).U32(isPage);
    Parse r = debugger.Ask(18, payload);
    if (!Header(r, 18))
        return answer;
    for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n) {
        PixelsItem item;
        item.page = r.S32();
        // For an item that is not available the reply holds the -1 and nothing more, so reading on
        // would take the next item's words.
        if (item.page != -1) {
            item.surface = r.S32();
            item.width = r.U32();
            item.height = r.U32();
            item.pixels = r.Bytes(r.U32());
        }
        answer.push_back(item);
    }
    return answer;
}

TEST_F(DebugProtocol, ASurfacesPixelsAreReadBackAndWhatHasNoGpuTextureIsNotAvailable)
{
    ASSERT_TRUE(Start(WalkerGame())) << engine.Log();
    const double surface = CallNumbers("surface_create", {3, 2});
    ASSERT_GE(surface, 0);
    CallNumbers("surface_set_target", {surface});
    // The colour has red in its lowest byte: 0xCC6633 is red 0x33, green 0x66 and blue 0xCC. The
    // expected pixel is those bytes in that order, then 0xFF for the alpha of 1.
    CallNumbers("draw_clear_alpha", {0xCC6633, 1});
    CallNumbers("surface_reset_target", {});
    const auto page = uint32_t(CallNumbers("surface_get_texture", {surface}));

    std::vector<PixelsItem> answer;
    PlayWhileDebugging([&] {
        // The number 4000 is asked for both as a page and as a surface, and the answers have to
        // come back in the order of the questions.
        answer = AskPixels(port, {{uint32_t(surface), 0}, {page, 1}, {4000, 1}, {4000, 0}});
    });
    engine.Shutdown();

    ASSERT_EQ(answer.size(), 4u);
    const std::vector<uint8_t> clear{0x33, 0x66, 0xCC, 0xFF};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "asked as a surface" : "asked as its page");
        EXPECT_EQ(answer[i].page, int32_t(page));
        EXPECT_EQ(answer[i].surface, i == 0 ? int32_t(surface) : -1);
        EXPECT_EQ(answer[i].width, 3u);
        EXPECT_EQ(answer[i].height, 2u);
        // 3 by 2 pixels of four bytes each make 24. Asserted before the loop, so that it compares
        // whole pixels.
        ASSERT_EQ(answer[i].pixels.size(), 24u);
        for (size_t at = 0; at + 4 <= answer[i].pixels.size(); at += 4)
            EXPECT_EQ(std::vector<uint8_t>(answer[i].pixels.begin() + long(at), answer[i].pixels.begin() + long(at) + 4),
                      clear) << "pixel " << at / 4;
    }
    EXPECT_EQ(answer[2].page, -1) << "no such page";
    EXPECT_EQ(answer[3].page, -1) << "no such surface";
}

// Request 11 asked with only bit 2 while the game is held: the texture pages in use and each surface with its
// colour page, the last part before the pending error.
struct Listing {
    bool whole = false;
    std::vector<int32_t> pages;
    std::vector<std::pair<int32_t, int32_t>> surfaces;
};

Listing AskTexturesAndSurfaces(Debugger& debugger)
{
    Parse r = debugger.Ask(11, Fields().U32(4));
    Listing listing;
    // The rest of the layout applies only to a held game, so a reply from a running one is given
    // up here and the listing stays not whole.
    if (!Header(r, 11) || r.U32() != 1)
        return listing;
    r.U32();                     // memory in use
    r.U64();                     // pooled bytes
    if (r.U64() != ~uint64_t(0)) // no bytecode runs between frames
        return listing;
    r.U32();                     // globals, not asked for
    r.Text();                    // the captured console
    r.Skip(6 * 4);               // data-structure counts
    r.U32();                     // instances, not asked for
    r.U32();                     // render state, not asked for
    for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n)
        listing.pages.push_back(r.S32());
    for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n) {
        // Read ahead of the call because both fields come from the same reply, and the order of
        // the arguments in emplace_back is not fixed.
        const int32_t id = r.S32();
        listing.surfaces.emplace_back(id, r.S32());
    }
    r.Text(); // the pending error
    listing.whole = !r.Short() && r.Left() == 0;
    return listing;
}

TEST_F(DebugProtocol, GameStateListsTheTexturePagesInUseAndEachSurfaceWithItsPage)
{
    ASSERT_TRUE(Start(WalkerGame())) << engine.Log();
    const double first = CallNumbers("surface_create", {3, 2});
    const double second = CallNumbers("surface_create", {5, 4});
    // Created and freed again, so that the checks can tell a list of live surfaces from a list of
    // each surface ever made.
    const double freed = CallNumbers("surface_create", {2, 2});
    CallNumbers("surface_free", {freed});
    const int32_t firstPage = int32_t(CallNumbers("surface_get_texture", {first}));
    const int32_t secondPage = int32_t(CallNumbers("surface_get_texture", {second}));

    Listing listing;
    PlayWhileDebugging([&] {
        Debugger d;
        if (d.Connect(port)) {
            // The game is held first because only a held game answers with the lists read here.
            // The later command 4 lets it run on.
            d.Send(3);
            listing = AskTexturesAndSurfaces(d);
            d.Send(4);
        }
    });
    engine.Shutdown();

    ASSERT_TRUE(listing.whole) << "the game state parses to its last byte";
    auto listed = [&](int32_t page) {
        return std::find(listing.pages.begin(), listing.pages.end(), page) != listing.pages.end();
    };
    EXPECT_TRUE(listed(firstPage));
    EXPECT_TRUE(listed(secondPage));
    const std::pair<int32_t, int32_t> firstSurface{int32_t(first), firstPage};
    const std::pair<int32_t, int32_t> secondSurface{int32_t(second), secondPage};
    EXPECT_NE(std::find(listing.surfaces.begin(), listing.surfaces.end(), firstSurface), listing.surfaces.end());
    EXPECT_NE(std::find(listing.surfaces.begin(), listing.surfaces.end(), secondSurface), listing.surfaces.end());
    for (const auto& [id, page] : listing.surfaces) {
        EXPECT_NE(id, int32_t(freed)) << "a freed surface is not listed";
        EXPECT_TRUE(listed(page)) << "surface " << id << "'s page is among the pages in use";
    }
}

// A built-in called as the game's code calls it with a text argument; its result, owned by the caller.
RValue CallWithText(const char* name, const char* text)
{
    RValue result;
    RValue_InitUnset(&result);
    int32_t id = -1;
    // For an unknown name the result goes back unset, so the caller's check of its kind is what
    // notices it.
    if (!Function_Find(name, &id))
        return result;
    RValue argument;
    RValue_InitString(&argument, text);
    RValue* args[1] = {&argument};
    ZZObjectBase* global = GC_GetGlobalObject();
    Function_CallByIndex(global, global, &result, 1, id, args);
    // The argument belongs to this function and is released after the call. The result is not,
    // because the caller takes it over and frees it once.
    RValue_Free(&argument);
    return result;
}

// A struct's variable list as the debugger reads it: names to values.
std::map<std::string, Value> ReadVariables(Parse& r)
{
    std::map<std::string, Value> variables;
    for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n) {
        // Read in a statement of its own: in an assignment the right side is evaluated first, so
        // reading the name inside the brackets would take the value's bytes before it. If a name
        // came twice, the later value would stay.
        std::string name = r.Text();
        variables[name] = ReadValue(r);
    }
    return variables;
}

TEST_F(DebugProtocol, FlexPanelNodesAreAnsweredWithTheirStructForm)
{
    ASSERT_TRUE(Start(WalkerGame())) << engine.Log();
    RValue node =
        CallWithText("flexpanel_create_node", R"({"name": "panel", "width": 120, "nodes": [{"name": "inner"}]})");
    ASSERT_EQ(node.Kind(), VALUE_REF);
    // What the debugger saw of the node in any view: the reference a ref value carries.
    const uint64_t reference = uint64_t(node.v64);
    // Keeps the upper half of the real reference and swaps the lower half for an id that was not
    // handed out, so only the id is wrong.
    const uint64_t neverIssued = (reference & 0xFFFFFFFF00000000ull) | 4000;
    // The opposite case: the right id without the upper half. It has to be answered as absent,
    // which shows that the whole reference is compared and not just its low 32 bits.
    const uint64_t bareId = reference & 0xFFFFFFFFull;

    bool whole = false;
    std::vector<std::pair<uint64_t, uint32_t>> answered;
    std::map<std::string, Value> panel;
    PlayWhileDebugging([&] {
        Debugger d;
        if (d.Connect(port)) {
            Fields batch;
            // One group with the word 22 and three references of eight bytes each. The reply
            // repeats the group's count and the word before its answers.
            batch.U32(1).U32(22).U32(3).U64(reference).U64(neverIssued).U64(bareId);
            Parse r = d.Ask(19, batch);
            if (Header(r, 19) && r.U32() == 1 && r.U32() == 22) {
                for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n) {
                    const uint64_t id = r.U64();
                    const uint32_t present = r.U32();
                    answered.emplace_back(id, present);
                    // Variables follow only for a reference that was found. The two absent ones
                    // add just their id and a 0.
                    if (present)
                        panel = ReadVariables(r);
                }
                whole = !r.Short() && r.Left() == 0;
            }
        }
    });
    // Released while the engine is still up, because the value refers to a node the engine holds.
    RValue_Free(&node);
    engine.Shutdown();

    ASSERT_TRUE(whole) << "the batch parses to its last byte";
    const std::vector<std::pair<uint64_t, uint32_t>> expected{{reference, 1}, {neverIssued, 0}, {bareId, 0}};
    EXPECT_EQ(answered, expected);
    EXPECT_EQ(panel["name"].kind, 1u);
    EXPECT_EQ(panel["name"].text, "panel");
    EXPECT_EQ(panel["width"].number, 120);
    EXPECT_EQ(panel["nodes"].kind, 2u) << "the children, as an array";
}

// obj_caller's Create event calls the script scr_mark, which has bytecode of its own.
std::vector<uint8_t> ScriptGame()
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    std::vector<uint32_t> at =
        datafile::WriteCODE(w, {{"tsl_Object_obj_caller_Create_0", datafile::Assemble("call.i #0 0\npopz.v\nexit")},
                                {"tsl_Script_scr_mark", datafile::Assemble("pushi 7\npopz.i\nexit")}});
    // The script's name leads to code block 1, the second one written above. The test compares
    // this link with the index of tsl_Script_scr_mark.
    datafile::WriteSCPT(w, {datafile::ScriptEntry{"scr_mark", 1}});
    // Here the call is the first instruction, so its operand lies 4 bytes into the block.
    datafile::WriteFUNC(w, {{"scr_mark", 1, at[0] + 4}});
    datafile::ObjectRecord caller;
    caller.name = "obj_caller";
    caller.events = {datafile::ObjectEvent{0, 0, 0}};
    datafile::WriteOBJT(w, header.version, {caller});
    datafile::RoomRecord room;
    room.name = "rm_call";
    room.instances = {datafile::RoomInstance{}};
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

TEST_F(DebugProtocol, DuringTheWaitForADebuggerScriptsHaveTheirCodeAndABreakpointInOneStopsTheGame)
{
    GameData held;
    Stop stop;
    bool started = false;
    const auto start = [&] {
        started = Start(ScriptGame(), " -debugwait");
        return started;
    };
    PlayWhileDebugging([&] {
        Debugger d;
        bool connected = false;
        // The port opens only once the start has got that far, so failed connections are expected
        // at first. With 5 ms between tries this goes on for at least ten seconds.
        for (int i = 0; i < 2000 && !connected; ++i) {
            connected = d.Connect(port);
            if (!connected)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!connected)
            return;
        Parse data = d.Ask(2);
        held = ReadGameData(data);
        const ScriptSymbol script = held.scripts["scr_mark"];
        // Set before the resume, because the script is called from a Create event: once the wait
        // ends, it could already have run by the time a later breakpoint arrived.
        d.Send(9, Fields().U32(1).U64(script.entryToken).U32(1).U32(0));
        d.Send(4);
        stop = AskUntil([&] { return AskWhere(d); },
                        [](const Stop& st) { return st.paused && st.token != ~uint64_t(0); });
        // Cleared first and then resumed, in the same order as in Drive, so that the script cannot
        // hold the game again while it is being shut down.
        d.Send(9, Fields().U32(1).U64(script.entryToken).U32(0).U32(0));
        d.Send(4);
    }, start);
    engine.Shutdown();

    ASSERT_TRUE(started) << engine.Log();
    ASSERT_TRUE(held.whole);
    const ScriptSymbol script = held.scripts["scr_mark"];
    EXPECT_EQ(script.codeIndex, held.codeIndex["tsl_Script_scr_mark"]) << "the script has its code block";
    EXPECT_NE(script.codeToken, 0u);
    EXPECT_EQ(stop.paused, 1u) << "the script's breakpoint, set during the wait, stops the game";
    EXPECT_EQ(stop.token, script.codeToken);
}

TEST_F(DebugProtocol, ModalDialogsAndTheDebuggersRestartAreQueuedForTheDebugger)
{
    ASSERT_TRUE(Start(WalkerGame())) << engine.Log();
    // The two flags set the order between the threads: the debugger first empties the queue, then
    // the game's thread calls the dialogs, and only then does the debugger ask again. They are
    // atomic because each is written on one thread and read on the other.
    std::atomic<bool> emptied{false};
    std::atomic<bool> asked{false};
    Status afterDialogs;
    Status afterRestart;
    const auto askOnce = [&] {
        // Runs after each frame but gets past this line only once, when the queue has been emptied
        // and the dialogs have not been called yet.
        if (!emptied || asked)
            return;
        // Without a display the dialogs answer at once; the debugger hears of them all the same.
        RValue message = CallWithText("show_message", "Hello");
        RValue question = CallWithText("show_question", "Again?");
        RValue_Free(&message);
        RValue_Free(&question);
        asked = true;
    };
    PlayWhileDebugging([&] {
        Debugger d;
        if (!d.Connect(port))
            return;
        AskStatus(d, 1, 0); // the start's own messages
        emptied = true;
        // Waits up to about ten seconds for the dialogs. If they never come, the status below is
        // asked for anyway and the comparison of its messages fails.
        for (int i = 0; i < 10000 && !asked; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        afterDialogs = AskStatus(d, 2, 0);
        d.Send(14);
        afterRestart = AskStatus(d, 3, 0);
    }, nullptr, askOnce);
    engine.Shutdown();

    ASSERT_TRUE(afterDialogs.whole);
    // Compared as a whole list, so a message left over from the start or a third one would fail
    // the test too. Both dialogs queue the same text.
    const std::vector<std::pair<uint16_t, std::string>> dialogs{{1, "Show modal dialog"}, {1, "Show modal dialog"}};
    EXPECT_EQ(afterDialogs.messages, dialogs);
    ASSERT_TRUE(afterRestart.whole);
    const std::pair<uint16_t, std::string> restarted{2, "Game restarted"};
    ASSERT_FALSE(afterRestart.messages.empty());
    EXPECT_EQ(afterRestart.messages[0], restarted) << "queued by the restart command itself";
}

// A variable of a view: by id (for globals, the index id - 100000), or by name with the id -1.
struct NamedValue {
    int32_t id = 0;
    std::string name;
    Value value;
};

std::vector<NamedValue> ReadNamedValues(Parse& r)
{
    std::vector<NamedValue> values;
    for (uint32_t n = r.U32(); n > 0 && !r.Short(); --n) {
        NamedValue v;
        v.id = r.S32();
        // The name is in the reply only behind an id of -1. A variable sent by its id is followed
        // directly by its value.
        if (v.id == -1)
            v.name = r.Text();
        v.value = ReadValue(r);
        values.push_back(v);
    }
    return values;
}

// The instance view, field by field in the protocol's order.
struct InstanceView {
    uint32_t id = 0;
    float x = 0, y = 0;
    std::vector<double> physics; // the 18 words of the physics block, each as its type reads
    std::vector<NamedValue> variables;
};

InstanceView ReadInstanceView(Parse& r)
{
    InstanceView view;
    view.id = r.U32();
    r.U32(); // object index
    view.x = r.F32();
    view.y = r.F32();
    // This skip and the next two cover 120, 36 and 52 bytes, so the physics block starts 208 bytes
    // after y. A wrong size here would shift every field that follows.
    r.Skip(9 * 4 + 4 + 2 * 4 + 4 + 4 + 4 + 3 * 4 + 12 * 4); // to image_xscale, the alarms
    r.Skip(4 + 2 * 4 + 4 + 4 + 2 * 4 + 2 * 4);              // the path block, xstart and ystart
    r.Skip(4 + 4 + 4 + 4 + 4 + 4 * 4 + 4 * 4);              // persistent to the sprite's scaled sizes
    // Tells for each of the 18 places whether it is an integer word or a float. Both take four
    // bytes, so a wrong entry leaves the position right but spoils the number: an integer 1 read
    // as a float is about 1.4e-45. PhysicsWord counts the same places.
    const bool isWord[18] = {true,  true,  false, false, false, false, false, false, false,
                             false, true,  false, false, true,  true,  false, false, true};
    for (bool word : isWord)
        view.physics.push_back(word ? double(r.U32()) : double(r.F32()));
    r.Skip(4 + 4 + 4 + 4 + 4); // the timeline block
    // Values differ in length by kind, so these two are read and dropped, where fixed fields can
    // be skipped by size.
    ReadValue(r);              // layer
    ReadValue(r);              // sequence_instance
    r.Skip(4 + 4);             // the UI layer flags
    view.variables = ReadNamedValues(r);
    return view;
}

// Request 11 while the game runs, asking for the globals only.
std::vector<NamedValue> AskGlobals(Debugger& debugger)
{
    Parse r = debugger.Ask(11, Fields().U32(8));
    // The flag word must be 0 here: a held game sends its position and more before the globals,
    // and this reader does not expect them.
    if (!Header(r, 11) || r.U32() != 0)
        return {};
    return ReadNamedValues(r);
}

// Request 7 for one instance.
InstanceView AskInstance(Debugger& debugger, uint32_t id)
{
    Parse r = debugger.Ask(7, Fields().U32(1).U32(id));
    // One answer, for the id asked, marked as present. Anything else gives an empty view with id 0
    // and no physics words, which the tests' size checks catch.
    if (!Header(r, 7) || r.U32() != 1 || r.U32() != id || r.U32() != 1)
        return {};
    return ReadInstanceView(r);
}

const NamedValue* WithNumber(const std::vector<NamedValue>& values, double number)
{
    for (const NamedValue& v : values) {
        // Only plain numbers are compared, and the first match wins, so a test has to store a
        // value that no other variable holds. The pointer leads into the caller's vector and lasts
        // as long as that is left unchanged.
        if (v.value.kind == 0 && v.value.number == number)
            return &v;
    }
    return nullptr;
}

// Until the game data has named them, variables go by name; after it, by id; a debugger that connects again has to
// ask for the game data again, and until then gets names.
TEST_F(DebugProtocol, VariablesTheGameDataNamedAreSentByIdUntilTheDebuggerLeaves)
{
    ASSERT_TRUE(Start(WalkerGame())) << engine.Log();
    {
        RValue name, value;
        RValue_InitString(&name, "harbour_tide");
        RValue_InitReal(&value, 7);
        RValue* global[2] = {&name, &value};
        ZZObjectBase* self = GC_GetGlobalObject();
        RValue result;
        RValue_InitUnset(&result);
        int32_t set = -1;
        ASSERT_TRUE(Function_Find("variable_global_set", &set));
        // Set through the built-in, as the game itself would do it, before the debugger connects.
        // The value 7 is how the variable is found again, whether it comes by name or by id.
        Function_CallByIndex(self, self, &result, 2, set, global);
        RValue instance, field, hp;
        RValue_InitReal(&instance, kInstanceId);
        RValue_InitString(&field, "walker_hp");
        RValue_InitReal(&hp, 3);
        RValue* onInstance[3] = {&instance, &field, &hp};
        ASSERT_TRUE(Function_Find("variable_instance_set", &set));
        Function_CallByIndex(self, self, &result, 3, set, onInstance);
        for (RValue* v : {&name, &value, &field, &hp, &result})
            RValue_Free(v);
    }

    GameData data;
    std::vector<NamedValue> globalsBefore, globalsAfter, globalsReconnected;
    InstanceView viewBefore, viewAfter;
    PlayWhileDebugging([&] {
        {
            // Lives in a block of its own, so the first debugger is gone before the second one
            // connects.
            Debugger d;
            if (!d.Connect(port))
                return;
            // Both views are taken before the game data is asked for, since that request is what
            // changes the answers from names to ids.
            globalsBefore = AskGlobals(d);
            viewBefore = AskInstance(d, kInstanceId);
            Parse reply = d.Ask(2);
            data = ReadGameData(reply);
            globalsAfter = AskGlobals(d);
            viewAfter = AskInstance(d, kInstanceId);
        }
        // A new debugger for each try, until one is let in and gets globals back. The pause is
        // needed only when the connection itself fails.
        for (int i = 0; i < 200 && globalsReconnected.empty(); ++i) {
            Debugger again;
            if (again.Connect(port))
                globalsReconnected = AskGlobals(again);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    engine.Shutdown();

    ASSERT_TRUE(data.whole);
    ASSERT_EQ(data.variableId.count("harbour_tide"), 1u);
    ASSERT_EQ(data.variableId.count("walker_hp"), 1u);
    const int32_t tide = data.variableId["harbour_tide"];
    const int32_t hp = data.variableId["walker_hp"];

    const NamedValue* before = WithNumber(globalsBefore, 7);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->id, -1);
    EXPECT_EQ(before->name, "harbour_tide");
    const NamedValue* after = WithNumber(globalsAfter, 7);
    ASSERT_NE(after, nullptr);
    // The game data numbers globals from 100000, but the views send the bare index: a global
    // listed as 100003 would come as 3. Instance variables, checked further down, come with their
    // id unchanged.
    EXPECT_EQ(after->id, tide - 100000) << "a global goes by its index once named";
    const NamedValue* reconnected = WithNumber(globalsReconnected, 7);
    ASSERT_NE(reconnected, nullptr);
    EXPECT_EQ(reconnected->id, -1) << "a new debugger knows no names yet";
    EXPECT_EQ(reconnected->name, "harbour_tide");

    ASSERT_EQ(viewBefore.id, kInstanceId);
    const NamedValue* hpBefore = WithNumber(viewBefore.variables, 3);
    ASSERT_NE(hpBefore, nullptr);
    EXPECT_EQ(hpBefore->id, -1);
    EXPECT_EQ(hpBefore->name, "walker_hp");
    const NamedValue* hpAfter = WithNumber(viewAfter.variables, 3);
    ASSERT_NE(hpAfter, nullptr);
    EXPECT_EQ(hpAfter->id, hp) << "an instance variable goes by its id once named";
}

// The physics block of the instance view, by field.
enum PhysicsWord { PHY_ACTIVE_AT = 0, PHY_VELOCITY_Y_AT = 4, PHY_X_AT = 7, PHY_Y_AT = 8, PHY_DYNAMIC_AT = 13,
                   PHY_KINEMATIC_AT = 14, PHY_MASS_AT = 16 };

TEST_F(DebugProtocol, TheInstanceViewCarriesThePhysicsOfABodyAndZerosWithoutOne)
{
    ASSERT_TRUE(Start(DebugPhysicsGame("DebugPhysics"))) << engine.Log();
    // Gives the box time to gather speed, without which the check that it is falling would have
    // nothing to see.
    EngineHarness::StepFrames(10);
    InstanceView box, ground, marker;
    PlayWhileDebugging([&] {
        Debugger d;
        if (d.Connect(port)) {
            d.Send(3); // held, so that the box stands where the three views see it
            box = AskInstance(d, 100001);
            ground = AskInstance(d, 100002);
            marker = AskInstance(d, 100003);
            // Lets the game go again before the debugger leaves, so that it is not still held when
            // the test shuts it down.
            d.Send(4);
        }
    });
    engine.Shutdown();

    ASSERT_EQ(box.physics.size(), 18u);
    EXPECT_EQ(box.physics[PHY_ACTIVE_AT], 1);
    EXPECT_EQ(box.physics[PHY_DYNAMIC_AT], 1);
    EXPECT_EQ(box.physics[PHY_KINEMATIC_AT], 0);
    EXPECT_GT(box.physics[PHY_MASS_AT], 0);
    EXPECT_GT(box.physics[PHY_VELOCITY_Y_AT], 0) << "falling";
    // The position in the physics block has to agree with the instance's own within 0.01, which
    // also shows that the block was read from the right offset.
    EXPECT_NEAR(box.physics[PHY_X_AT], box.x, 0.01);
    EXPECT_NEAR(box.physics[PHY_Y_AT], box.y, 0.01);
    ASSERT_EQ(ground.physics.size(), 18u);
    EXPECT_EQ(ground.physics[PHY_ACTIVE_AT], 1);
    EXPECT_EQ(ground.physics[PHY_DYNAMIC_AT], 0) << "a body without density stands still";
    EXPECT_EQ(ground.physics[PHY_MASS_AT], 0);
    ASSERT_EQ(marker.id, 100003u);
    // An instance without a body still sends all 18 words, as zeros, so the layout of the view
    // does not depend on physics.
    EXPECT_EQ(marker.physics, std::vector<double>(18, 0.0)) << "no physics binding";
}

} // namespace
} // namespace debugprotocol
