// The http_* built-ins against python's http.server on loopback (and over https with the test authority).
#include "NetTestSupport.h"
#include "PeerProcess.h"

#include "support/GameFolders.h"

#include <variant>

namespace {

class Http : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        HTTP_SetConnectTimeout(kHttpDefaultConnectTimeout);
        HTTP_SetLimits(HttpLimits{});
    }
    void TearDown() override
    {
        HttpRequest_FreeAll();
        Async_FreeAll();
        NetTest::TearDown();
    }

    std::unique_ptr<PeerProcess> StartPeer(bool secure)
    {
        const std::string certs = secure ? TestCertificates() : "-";
        EXPECT_FALSE(certs.empty());
        auto peer = std::make_unique<PeerProcess>(std::vector<std::string>{"/usr/bin/python3", PeerScript("http_peer.py"), certs});
        const std::string line = peer->ReadLine([] {});
        EXPECT_EQ(line.rfind("PORT ", 0), 0u) << line;
        m_base = std::string(secure ? "https://localhost:" : "http://127.0.0.1:") + line.substr(5);
        return peer;
    }

    // The result event of a request, waited for.
    NetEvent Result(double id, double seconds = 30)
    {
        NetEvent found;
        EXPECT_TRUE(NetWaitUntil(
            [&] {
                for (const NetEvent& event : g_netEvents) {
                    if (event.subtype == ASYNC_HTTP && event.Number("id") == id && event.numbers.count("status") &&
                        event.Number("status") != 1) {
                        found = event;
                        return true;
                    }
                }
                return false;
            },
            seconds))
            << "request " << id;
        return found;
    }

    std::string m_base;
};

int32_t HeaderMap(std::vector<std::pair<const char*, const char*>> entries)
{
    const int32_t map = DsMap_CreateFromPairs(0);
    for (auto& [key, value] : entries)
        DsMap_AddString(map, key, value);
    return map;
}

TEST_F(Http, GetPostAndRequestDeliverTheirResultMaps)
{
    auto peer = StartPeer(false);
    const double get = CallMixed("http_get", {m_base + "/text"});
    const double post = CallMixed("http_post_string", {m_base + "/echo", std::string("a=1&b=2")});
    const double put = CallMixed("http_request", {m_base + "/echo", std::string("PUT"),
                                                  double(HeaderMap({{"X-Custom", "custom value"}})),
                                                  std::string("the body")});
    const double redirected = CallMixed("http_get", {m_base + "/redirect"});
    ASSERT_GE(get, 0);
    EXPECT_EQ(post, get + 1);

    const NetEvent text = Result(get);
    EXPECT_EQ(text.Number("status"), 0);
    EXPECT_EQ(text.Number("http_status"), 200);
    EXPECT_EQ(text.Text("result"), "hello text");
    EXPECT_EQ(text.Text("url"), m_base + "/text");
    EXPECT_EQ(text.headers.at("X-Test"), "yes");

    const NetEvent form = Result(post);
    EXPECT_EQ(form.Text("result"), "a=1&b=2");
    EXPECT_EQ(form.headers.at("X-Method"), "POST");
    EXPECT_EQ(form.headers.at("X-Content-Type"), "application/x-www-form-urlencoded");

    const NetEvent custom = Result(put);
    EXPECT_EQ(custom.Text("result"), "the body");
    EXPECT_EQ(custom.headers.at("X-Method"), "PUT");
    EXPECT_EQ(custom.headers.at("X-Custom"), "custom value");

    const NetEvent followed = Result(redirected);
    EXPECT_EQ(followed.Number("http_status"), 200);
    EXPECT_EQ(followed.Text("result"), "hello text");
}

TEST_F(Http, RequestBuffersAreFilledWhenEmptyAndSentWhenNot)
{
    auto peer = StartPeer(false);
    const int32_t empty = Buffer_Create(4, BUFFER_GROW, 1);
    RValue bufferRef;
    RValue_InitUnset(&bufferRef);
    bufferRef.kind = VALUE_REF;
    bufferRef.v64 = int64_t(uint64_t(uint32_t(REFTYPE_BUFFER)) << 32 | uint32_t(empty));
    RValue args[4];
    RValue_InitString(&args[0], (m_base + "/big").c_str());
    RValue_InitString(&args[1], "GET");
    RValue_InitReal(&args[2], -1);
    args[3] = bufferRef;
    const double filled = m_caller.CallWith("http_request", args, 4);
    const NetEvent big = Result(filled);
    EXPECT_EQ(big.Number("result"), 204800);
    EXPECT_EQ(big.Number("sizeDownloaded"), 204800);
    EXPECT_EQ(Buffer_Get(empty)->m_usedSize, 204800);
    EXPECT_EQ(Buffer_Get(empty)->m_data[26], 'a');

    // Content-Length in any case limits the body to its number.
    const int32_t full = BufferOf("0123456789");
    bufferRef.v64 = int64_t(uint64_t(uint32_t(REFTYPE_BUFFER)) << 32 | uint32_t(full));
    RValue_Free(&args[0]);
    RValue_Free(&args[1]);
    RValue_InitString(&args[0], (m_base + "/echo").c_str());
    RValue_InitString(&args[1], "POST");
    RValue_InitReal(&args[2], HeaderMap({{"content-length", "4"}}));
    args[3] = bufferRef;
    const double sent = m_caller.CallWith("http_request", args, 4);
    EXPECT_EQ(Result(sent).Text("result"), "0123");
    RValue_Free(&args[0]);
    RValue_Free(&args[1]);
}

TEST_F(Http, TheNinthRequestWaitsForAThread)
{
    auto peer = StartPeer(false);
    std::vector<double> held;
    for (int i = 0; i < kHttpMaxThreads; ++i)
        held.push_back(CallMixed("http_get", {m_base + "/hold"}));
    const double ninth = CallMixed("http_get", {m_base + "/text"});
    // Every thread is taken by a request that the server holds; the ninth may not even reach the server.
    ASSERT_TRUE(NetWaitUntil([&] {
        TcpPeer ask(std::stoi(m_base.substr(m_base.rfind(':') + 1)));
        ask.Send("GET /held HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const std::string answer = ask.Read(200, 2);
        return answer.size() > 1 && answer.back() == '0' + kHttpMaxThreads;
    }));
    for (int frame = 0; frame < 50; ++frame)
        NetPump();
    for (const NetEvent& event : g_netEvents)
        EXPECT_FALSE(event.Number("id") == ninth && event.numbers.count("http_status") && event.Number("status") == 0);
    TcpPeer release(std::stoi(m_base.substr(m_base.rfind(':') + 1)));
    release.Send("GET /release HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(Result(ninth).Text("result"), "hello text");
    for (double id : held)
        EXPECT_EQ(Result(id).Text("result"), "held");
}

// A server that accepts and never answers holds only its own threads: a request to another server still starts and
// completes while every one of the silent server's threads is held.
TEST_F(Http, SilentServerHoldsOnlyItsOwnThreads_DepartsByCountingThreadsPerServer)
{
    auto peer = StartPeer(false);
    int32_t port = 0;
    const int silent = LoopbackSocket(SOCK_STREAM, &port, 64);
    for (int i = 0; i < kHttpMaxThreads; ++i)
        CallMixed("http_get", {"http://127.0.0.1:" + std::to_string(port) + "/"});
    const NetEvent good = Result(CallMixed("http_get", {m_base + "/text"}), 10);
    EXPECT_EQ(good.Number("status"), 0);
    EXPECT_EQ(good.Text("result"), "hello text");
    close(silent);
}

// A transfer that stalls (no answer at all) or trickles past its total time ends as a failed request: status -1,
// the HTTP status it had (200 when no response came), and an HttpError line that names the limit.
TEST_F(Http, StalledAndTricklingTransfersEndByTheirTimeOuts)
{
    auto peer = StartPeer(false);
    int32_t port = 0;
    const int silent = LoopbackSocket(SOCK_STREAM, &port, 64);
    Call("http_set_connect_timeout", {1000.0});
    // Each case leaves the other limit far off, so that only the one it names can end the transfer however slowly
    // a loaded machine runs it.
    struct Case {
        std::string url;
        int32_t lowSpeedSeconds;
        int32_t totalTimeoutMs;
        const char* line;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(port) + "/", 1, 60000, "HttpError:curl_easy_perform: Operation too slow"},
        {m_base + "/trickle", 60, 1000, "HttpError:curl_easy_perform: Operation timed out after"},
    };
    for (const Case& c : cases) {
        HttpLimits limits;
        limits.lowSpeedSeconds = c.lowSpeedSeconds;
        limits.totalTimeoutMs = c.totalTimeoutMs;
        HTTP_SetLimits(limits);
        const NetEvent failed = Result(CallMixed("http_get", {c.url}), 10);
        EXPECT_EQ(failed.Number("status"), -1) << c.url;
        EXPECT_EQ(failed.Number("http_status"), 200) << c.url;
        EXPECT_NE(m_console.Text().find(c.line), std::string::npos) << m_console.Text();
    }
    close(silent);
}

// All bodies not yet delivered share one budget: a body whose growth would pass it fails as a failed request with
// the reason, while one that fits beside the others completes.
TEST_F(Http, BodiesInFlightShareOneBudget)
{
    auto peer = StartPeer(false);
    HttpLimits limits;
    limits.bodiesInFlightBytes = 200000;
    HTTP_SetLimits(limits);
    // Held at 180000 of its 204800 bytes: its buffer has grown once, by 65536 bytes past its first one.
    const double part = CallMixed("http_get", {m_base + "/part"});
    ASSERT_TRUE(NetWaitUntil([&] {
        for (const NetEvent& event : g_netEvents) {
            if (event.Number("id") == part && event.Number("status") == 1 && event.Number("sizeDownloaded") >= 180000)
                return true;
        }
        return false;
    }));
    // 204800 more bytes grow a buffer by 163840 past its first one: more than the budget has left.
    const NetEvent refused = Result(CallMixed("http_get", {m_base + "/big"}));
    EXPECT_EQ(refused.Number("status"), -1);
    EXPECT_EQ(refused.Text("result"), "");
    EXPECT_NE(m_console.Text().find("HttpError:curl_easy_perform: the responses in flight would hold more than "
                                    "200000 bytes\n"),
              std::string::npos)
        << m_console.Text();
    // The refused body gave its share back: the held one grows on to its end.
    TcpPeer release(std::stoi(m_base.substr(m_base.rfind(':') + 1)));
    release.Send("GET /release HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const NetEvent whole = Result(part);
    EXPECT_EQ(whole.Number("status"), 0);
    EXPECT_EQ(whole.Text("result"), std::string(204800, 'p'));
}

TEST_F(Http, GetFileWritesOnlyAWholeBody_DepartsFromAnEmptyFileOnFailure)
{
    GameFolders folders("http_get_file");
    auto peer = StartPeer(false);
    ASSERT_TRUE(LoadSave_WriteSaveFile("kept.txt", "old", 3));
    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/text";
    const NetEvent failed = Result(CallMixed("http_get_file", {refused, std::string("kept.txt")}));
    EXPECT_EQ(failed.Number("status"), -1);
    EXPECT_EQ(GameFolders::Read(folders.SaveFile("kept.txt")), (std::vector<uint8_t>{'o', 'l', 'd'}));

    const NetEvent written = Result(CallMixed("http_get_file", {m_base + "/text", std::string("sub/got.txt")}));
    EXPECT_EQ(written.Number("status"), 0);
    EXPECT_EQ(written.Text("result"), folders.SaveFile("sub/got.txt"));
    const std::vector<uint8_t> body = GameFolders::Read(folders.SaveFile("sub/got.txt"));
    EXPECT_EQ(std::string(body.begin(), body.end()), "hello text");
}

TEST_F(Http, RefusedRequestsAndSettings_DepartsByRefusingHeaderLineBreaks)
{
    EXPECT_EQ(CallMixed("http_get", {std::string("ftp://127.0.0.1/")}), -1);
    EXPECT_EQ(CallMixed("http_get", {std::string("HTTP://127.0.0.1/")}), -1);
    const double before = Async_NextRequestId();
    EXPECT_EQ(CallMixed("http_request", {std::string("http://127.0.0.1:9/"), std::string("GET"),
                                         double(HeaderMap({{"X-Split", "a\r\nInjected: 1"}})), std::string("")}),
              -1);
    EXPECT_EQ(Async_NextRequestId(), before);

    struct Case {
        double set, got;
    };
    for (const Case& c : {Case{0, 1}, Case{10000000, 600000}, Case{2500, 2500}}) {
        Call("http_set_connect_timeout", {c.set});
        Call("http_get_connect_timeout", {});
        ASSERT_EQ(m_caller.LastResult().Kind(), VALUE_INT32);
        EXPECT_EQ(m_caller.LastResult().v32, c.got);
    }
    Call("http_get_request_crossorigin", {});
    EXPECT_EQ(Text(m_caller.LastResult()), "");
}

// The method goes into the request line as it is: one that is not a single word (a line break would add header
// lines of its own) is refused, and nothing reaches the server.
TEST_F(Http, MethodThatIsNotOneWord_DepartsByRefusingItBeforeAnythingIsSent)
{
    int32_t port = 0;
    const int listener = LoopbackSocket(SOCK_STREAM, &port, 4);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    for (const char* method : {"GET\r\nX-Evil: injected\r\nX-Pad:", "GET\nX-Evil: injected", "GET / HTTP/1.0", ""}) {
        EXPECT_EQ(CallMixed("http_request", {url, std::string(method), double(HeaderMap({})), std::string("")}), -1)
            << method;
    }
    pollfd entry{listener, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 300), 0) << "a request reached the server";
    close(listener);
}

TEST_F(Http, HttpsIsVerifiedAgainstTheTrustedAuthority)
{
    auto peer = StartPeer(true);
    const NetEvent secure = Result(CallMixed("http_get", {m_base + "/text"}));
    EXPECT_EQ(secure.Number("status"), 0);
    EXPECT_EQ(secure.Text("result"), "hello text");
}

} // namespace
