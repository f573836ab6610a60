// Runner sockets against the floor of the same bytes on loopback: 100 000 framed messages of 64 bytes from a runner
// client socket to a runner server, each cut out of the stream and raised as a networking event with its own
// buffer and map, as a game receives them; beside it, the same byte stream through a blocking TCP socket pair of
// the system's own, written in large pieces by a thread and read and cut at the same headers by the main thread.
// A second floor writes the stream a message to a send, as the runner's sender must (each network_send_packet is a
// send of its own, without delay): what of the first ratio the sends alone cost. Before any timing every side's
// payloads are checked equal (a digest of every message, in order); messages per second follow for each, and the
// ratios (runner / floor, real time, medians) close the run.
//
// A slow reader: 64 MB sent at once to a peer with a 64 KB receive buffer that reads 64 KB a frame, the rest waiting
// in the runner's send queue and flushed each frame; beside it the same bytes through a socket pair of the system's
// own with the same receive buffer, written whole by a blocking thread and read 64 KB at a time. Both sides' received
// bytes are checked against the sent ones first.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/CRC32.h"
#include "data/Async_Requests.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "net/Network_Login.h"
#include "net/Network_Sockets.h"
#include "net/zzServer.h"
#include "net/zzSocket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kMessages = 100000;
constexpr int32_t kPayload = 64;
constexpr int32_t kPumpEvery = 1000;

std::vector<uint8_t> Payload(int32_t index)
{
    std::vector<uint8_t> bytes(kPayload);
    for (int32_t i = 0; i < kPayload; ++i)
        bytes[size_t(i)] = uint8_t(index * 31 + i);
    return bytes;
}

// The whole stream as the runner frames it.
std::vector<uint8_t> Stream()
{
    std::vector<uint8_t> stream;
    for (int32_t i = 0; i < kMessages; ++i) {
        const uint32_t header[3] = {kNetPacketMagic, kNetPacketHeaderSize, uint32_t(kPayload)};
        const auto* h = reinterpret_cast<const uint8_t*>(header);
        stream.insert(stream.end(), h, h + sizeof header);
        const std::vector<uint8_t> payload = Payload(i);
        stream.insert(stream.end(), payload.begin(), payload.end());
    }
    return stream;
}

// --- the runner's side

struct RunnerSide {
    zzServer* server = nullptr;
    zzSocket* client = nullptr;
    std::vector<std::vector<uint8_t>> payloads;
};

int32_t g_received = 0;
uint32_t g_digest = 0;
bool g_digesting = false;

// A key of async_load as a game's code holds it: a string constant made once.
const RValue* Key(const char* text)
{
    auto* key = new RValue;
    RValue_InitString(key, text);
    return key;
}

void OnEvent(int32_t subtype)
{
    static const RValue* const typeKey = Key("type");
    static const RValue* const bufferKey = Key("buffer");
    if (subtype != ASYNC_NETWORKING)
        return;
    const CDS_Map* map = DsMap_Get(Async_GetLoadMap());
    const CDS_Map::Node* type = map->Find(typeKey);
    if (!type || map->Value(type)->val != 3)
        return;
    ++g_received;
    if (!g_digesting)
        return;
    const CDS_Map::Node* buffer = map->Find(bufferKey);
    const IBuffer* bytes = Buffer_Get(int32_t(uint32_t(map->Value(buffer)->v64)));
    g_digest = CRC32_Continue(g_digest, bytes->m_data, size_t(bytes->m_usedSize));
}

void Pump()
{
    Network_Process();
    Async_ProcessRequests();
}

// A runner server of 4 clients on a free loopback port, in a slot of its own; null when it did not open (it stays
// in its slot for the side's closing).
zzServer* OpenServer()
{
    const int32_t serverId = Network_AllocSlot();
    auto* server = new zzServer(false);
    Network_Slot(serverId)->server = server;
    if (server->Open(eSocketType_tcp, 0, 4, false) != 0)
        return nullptr;
    server->SetId(serverId);
    return server;
}

bool OpenRunnerSide(RunnerSide& side)
{
    AsyncHooks hooks{};
    hooks.instanceEvent = OnEvent;
    Async_SetHooks(hooks);
    side.server = OpenServer();
    if (!side.server)
        return false;
    const int32_t clientId = Network_AllocSlot();
    side.client = new zzSocket(eSocketType_tcp, kSocketMaxMessageScript);
    side.client->m_id = clientId;
    side.client->m_receive.resize(65536);
    side.client->m_hasReceiveBuffer = true;
    Network_Slot(clientId)->socket = side.client;
    for (int32_t i = 0; i < kMessages; ++i)
        side.payloads.push_back(Payload(i));
    return side.client->ConnectWrap("127.0.0.1", side.server->m_listener->m_port, true) == 0;
}

void RunRunner(RunnerSide& side)
{
    g_received = 0;
    for (int32_t i = 0; i < kMessages; ++i) {
        side.client->SendPacket(side.payloads[size_t(i)].data(), kPayload);
        if (i % kPumpEvery == kPumpEvery - 1)
            Pump();
    }
    while (g_received < kMessages)
        Pump();
}

// --- the floor: a blocking TCP pair of the system's own

struct FloorSide {
    int writer = -1;
    int reader = -1;
    std::vector<uint8_t> stream;
};

bool OpenFloor(FloorSide& side)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    side.writer = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(side.writer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return false;
    side.reader = accept(listener, nullptr, nullptr);
    close(listener);
    const int on = 1;
    setsockopt(side.writer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    side.stream = Stream();
    return side.reader >= 0;
}

// The messages read, their payloads digested when asked; the writer sends the stream in pieces as large as the
// system takes, or a message to a send.
int32_t RunFloor(FloorSide& side, bool digest, bool sendPerMessage)
{
    std::thread writer([&side, sendPerMessage] {
        const size_t piece = sendPerMessage ? kNetPacketHeaderSize + kPayload : side.stream.size();
        size_t sent = 0;
        while (sent < side.stream.size()) {
            const size_t end = std::min(side.stream.size(), (sent / piece + 1) * piece);
            const ssize_t n = send(side.writer, side.stream.data() + sent, end - sent, 0);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    });
    std::vector<uint8_t> pending;
    std::vector<uint8_t> chunk(1 << 16);
    int32_t messages = 0;
    size_t total = 0;
    while (total < side.stream.size()) {
        const ssize_t n = recv(side.reader, chunk.data(), chunk.size(), 0);
        if (n <= 0)
            break;
        total += size_t(n);
        pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
        size_t at = 0;
        while (pending.size() - at >= kNetPacketHeaderSize) {
            uint32_t header[3];
            std::memcpy(header, pending.data() + at, sizeof header);
            const size_t whole = kNetPacketHeaderSize + header[2];
            if (header[0] != kNetPacketMagic || pending.size() - at < whole)
                break;
            if (digest)
                g_digest = CRC32_Continue(g_digest, pending.data() + at + kNetPacketHeaderSize, header[2]);
            ++messages;
            at += whole;
        }
        pending.erase(pending.begin(), pending.begin() + long(at));
    }
    writer.join();
    return messages;
}

// --- the runner's receiving side: a blocking writer of the system's own into a runner server

struct ReceiveSide {
    zzServer* server = nullptr;
    int writer = -1;
    const std::vector<uint8_t>* stream = nullptr;
};

// Whole reads of a blocking socket; false when it ended first.
bool ReadWhole(int socket, void* bytes, size_t length)
{
    auto* at = static_cast<uint8_t*>(bytes);
    for (size_t got = 0; got < length;) {
        const ssize_t n = recv(socket, at + got, length - got, 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// The writer connects and logs in as a runner's client would, the server's frames answering it in turn.
bool OpenReceiveSide(ReceiveSide& side, const std::vector<uint8_t>& stream)
{
    side.stream = &stream;
    side.server = OpenServer();
    if (!side.server)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(side.server->m_listener->m_port));
    side.writer = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(side.writer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return false;
    Pump();
    char greeting[sizeof kNetGreeting];
    if (!ReadWhole(side.writer, greeting, sizeof greeting))
        return false;
    const uint32_t login[4] = {kNetLoginWord1, kNetLoginWord2, kNetLoginSize, kNetLoginWord4};
    if (send(side.writer, login, sizeof login, 0) != ssize_t(sizeof login))
        return false;
    Pump();
    uint32_t answer[3];
    return ReadWhole(side.writer, answer, sizeof answer) && answer[0] == kNetAnswerWord1;
}

void RunReceive(ReceiveSide& side)
{
    g_received = 0;
    std::thread writer([&side] {
        const std::vector<uint8_t>& stream = *side.stream;
        for (size_t sent = 0; sent < stream.size();) {
            const ssize_t n = send(side.writer, stream.data() + sent, stream.size() - sent, 0);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    });
    while (g_received < kMessages)
        Pump();
    writer.join();
}

// --- a slow reader

constexpr size_t kSlowBytes = 64u << 20;
constexpr size_t kSlowRead = 64u << 10;

struct SlowPair {
    int reader = -1;
    int writer = -1;            // the floor's writing end
    zzSocket* runner = nullptr; // the runner's writing end
    std::vector<uint8_t> bytes;
};

// A loopback listener of the system's own and its address; -1 when it could not be made. What it accepts is a
// slow reader's end: its small receive buffer holds the sender back, so that the bytes wait on the sender's side.
int LoopbackListener(sockaddr_in* address)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int receiveBuffer = int(kSlowRead);
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    *address = {};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof *address;
    if (bind(listener, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(address), &length) != 0) {
        close(listener);
        return -1;
    }
    return listener;
}

bool OpenSlowFloor(SlowPair& side)
{
    sockaddr_in address;
    const int listener = LoopbackListener(&address);
    if (listener < 0)
        return false;
    side.writer = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(side.writer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        side.reader = accept(listener, nullptr, nullptr);
    close(listener);
    return side.reader >= 0;
}

bool OpenSlowRunner(SlowPair& side)
{
    sockaddr_in address;
    const int listener = LoopbackListener(&address);
    if (listener < 0)
        return false;
    const int32_t id = Network_AllocSlot();
    side.runner = new zzSocket(eSocketType_tcp, kSocketMaxMessageScript);
    side.runner->m_id = id;
    Network_Slot(id)->socket = side.runner;
    if (side.runner->ConnectWrap("127.0.0.1", ntohs(address.sin_port), false) == 0)
        side.reader = accept(listener, nullptr, nullptr);
    close(listener);
    return side.reader >= 0;
}

std::vector<uint8_t> SlowBytes()
{
    std::vector<uint8_t> bytes(kSlowBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 131 + (i >> 12));
    return bytes;
}

// Reads the whole stream 64 KB a read, a frame after each when the runner sends; the digest of what was read.
uint32_t ReadSlowly(int reader, bool runnerFrames)
{
    std::vector<uint8_t> piece(kSlowRead);
    uint32_t digest = 0;
    size_t got = 0;
    while (got < kSlowBytes) {
        const ssize_t n = recv(reader, piece.data(), std::min(kSlowRead, kSlowBytes - got), 0);
        if (n <= 0)
            break;
        digest = CRC32_Continue(digest, piece.data(), size_t(n));
        got += size_t(n);
        if (runnerFrames)
            Pump();
    }
    return digest;
}

uint32_t RunSlowRunner(SlowPair& side)
{
    if (side.runner->Send(side.bytes.data(), side.bytes.size()) != int64_t(side.bytes.size()))
        return 0;
    return ReadSlowly(side.reader, true);
}

uint32_t RunSlowFloor(SlowPair& side)
{
    std::thread writer([&side] {
        size_t sent = 0;
        while (sent < side.bytes.size()) {
            const ssize_t n = send(side.writer, side.bytes.data() + sent, side.bytes.size() - sent, 0);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    });
    const uint32_t digest = ReadSlowly(side.reader, false);
    writer.join();
    return digest;
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    static RunnerSide runner;
    static FloorSide floor;
    if (!OpenRunnerSide(runner) || !OpenFloor(floor)) {
        std::fprintf(stderr, "the loopback connections could not be made\n");
        return 1;
    }
    Pump();

    g_digesting = true;
    g_digest = 0;
    RunRunner(runner);
    const uint32_t ours = g_digest;
    for (const bool sendPerMessage : {false, true}) {
        g_digest = 0;
        const int32_t floorMessages = RunFloor(floor, true, sendPerMessage);
        if (ours != g_digest || floorMessages != kMessages) {
            std::fprintf(stderr, "the runner and the floor disagree on the messages (%08x / %08x, %d)\n", ours,
                         g_digest, floorMessages);
            return 1;
        }
    }
    static ReceiveSide receiver;
    if (!OpenReceiveSide(receiver, floor.stream)) {
        std::fprintf(stderr, "the writer could not log in to the runner server\n");
        return 1;
    }
    g_digest = 0;
    RunReceive(receiver);
    if (g_digest != ours) {
        std::fprintf(stderr, "the runner server received other messages (%08x / %08x)\n", g_digest, ours);
        return 1;
    }
    g_digesting = false;

    static SlowPair slowRunner;
    static SlowPair slowFloor;
    if (!OpenSlowRunner(slowRunner) || !OpenSlowFloor(slowFloor)) {
        std::fprintf(stderr, "the slow readers' connections could not be made\n");
        return 1;
    }
    slowRunner.bytes = SlowBytes();
    slowFloor.bytes = slowRunner.bytes;
    const uint32_t sentDigest = CRC32_Continue(0, slowRunner.bytes.data(), slowRunner.bytes.size());
    const uint32_t runnerDigest = RunSlowRunner(slowRunner);
    const uint32_t floorDigest = RunSlowFloor(slowFloor);
    if (runnerDigest != sentDigest || floorDigest != sentDigest) {
        std::fprintf(stderr, "the slow readers did not read what was sent (%08x / %08x, sent %08x)\n", runnerDigest,
                     floorDigest, sentDigest);
        return 1;
    }

    benchmark::RegisterBenchmark("messages/runner sockets", [](benchmark::State& s) {
        for (auto _ : s)
            RunRunner(runner);
        s.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
    })->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("messages/runner server receiving", [](benchmark::State& s) {
        for (auto _ : s)
            RunReceive(receiver);
        s.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
    })->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("messages/blocking socket pair", [](benchmark::State& s) {
        for (auto _ : s)
            RunFloor(floor, false, false);
        s.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
    })->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("messages/blocking socket pair, a send a message", [](benchmark::State& s) {
        for (auto _ : s)
            RunFloor(floor, false, true);
        s.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
    })->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark("slow reader/runner socket", [](benchmark::State& s) {
        for (auto _ : s)
            RunSlowRunner(slowRunner);
        s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(kSlowBytes));
    })->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("slow reader/system socket pair", [](benchmark::State& s) {
        for (auto _ : s)
            RunSlowFloor(slowFloor);
        s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(kSlowBytes));
    })->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

    Bench_RunAndCompare({{"100 000 framed 64-byte messages / blocking socket pair",
                          "messages/runner sockets/process_time/real_time",
                          "messages/blocking socket pair/process_time/real_time"},
                         {"100 000 framed 64-byte messages / the pair, a send a message",
                          "messages/runner sockets/process_time/real_time",
                          "messages/blocking socket pair, a send a message/process_time/real_time"},
                         {"100 000 framed 64-byte messages received / blocking socket pair",
                          "messages/runner server receiving/process_time/real_time",
                          "messages/blocking socket pair/process_time/real_time"},
                         {"64 MB to a reader of 64 KB a frame / system socket pair",
                          "slow reader/runner socket/process_time/real_time",
                          "slow reader/system socket pair/process_time/real_time"}});
    Network_FreeAllSockets();
    close(floor.writer);
    close(receiver.writer);
    close(floor.reader);
    close(slowRunner.reader);
    close(slowFloor.reader);
    close(slowFloor.writer);
    return 0;
}
