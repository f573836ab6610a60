// Runner sockets against the floor of the same bytes on loopback: 100 000 framed messages of 64 bytes from a runner
// client socket to a runner server, each cut out of the stream and raised as a networking event with its own
// buffer and map, as a game receives them; beside it, the same byte stream through a blocking TCP socket pair of
// the system's own, written in large pieces by a thread and read and cut at the same headers by the main thread.
// A second floor writes the stream a message to a send, as the runner's sender must (each network_send_packet is a
// send of its own, without delay): what of the first ratio the sends alone cost. Before any timing every side's
// payloads are checked equal (a digest of every message, in order); messages per second follow for each, and the
// ratios (runner / floor, real time, medians) close the run.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/CRC32.h"
#include "data/Async_Requests.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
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

void OnEvent(int32_t subtype)
{
    if (subtype != ASYNC_NETWORKING)
        return;
    const CDS_Map* map = DsMap_Get(Async_GetLoadMap());
    RValue key;
    RValue_InitString(&key, "type");
    const CDS_Map::Node* type = map->Find(&key);
    RValue_Free(&key);
    if (!type || type->value.val != 3)
        return;
    ++g_received;
    if (!g_digesting)
        return;
    RValue_InitString(&key, "buffer");
    const CDS_Map::Node* buffer = map->Find(&key);
    RValue_Free(&key);
    const IBuffer* bytes = Buffer_Get(int32_t(uint32_t(buffer->value.v64)));
    g_digest = CRC32_Continue(g_digest, bytes->m_data, size_t(bytes->m_usedSize));
}

void Pump()
{
    Network_Process();
    Async_ProcessRequests();
}

bool OpenRunnerSide(RunnerSide& side)
{
    AsyncHooks hooks{};
    hooks.instanceEvent = OnEvent;
    Async_SetHooks(hooks);
    const int32_t serverId = Network_AllocSlot();
    side.server = new zzServer(false);
    Network_Slot(serverId)->server = side.server;
    if (side.server->Open(eSocketType_tcp, 0, 4, false) != 0)
        return false;
    side.server->SetId(serverId);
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
    g_digesting = false;

    benchmark::RegisterBenchmark("messages/runner sockets", [](benchmark::State& s) {
        for (auto _ : s)
            RunRunner(runner);
        s.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
    })->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("messages/blocking socket pair", [](benchmark::State& s) {
        for (auto _ : s)
            RunFloor(floor, false, false);
        s.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
    })->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("messages/blocking socket pair, a send a message", [](benchmark::State& s) {
        for (auto _ : s)
            RunFloor(floor, false, true);
        s.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
    })->UseRealTime()->Unit(benchmark::kMillisecond);

    Bench_RunAndCompare({{"100 000 framed 64-byte messages / blocking socket pair", "messages/runner sockets/real_time",
                          "messages/blocking socket pair/real_time"},
                         {"100 000 framed 64-byte messages / the pair, a send a message",
                          "messages/runner sockets/real_time",
                          "messages/blocking socket pair, a send a message/real_time"}});
    Network_FreeAllSockets();
    close(floor.writer);
    close(floor.reader);
    return 0;
}
