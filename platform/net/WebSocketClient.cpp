/*
 * Runs one WebSocket connection per client object on a thread of its own. That thread connects and
 * does TLS in Open, makes the HTTP upgrade in Upgrade, then loops in Exchange: queued messages go
 * out as masked frames, arriving bytes go to the frame cutter, and whole messages wait for the
 * owner. The outgoing queue and the stop flag are guarded by m_sendLock, the incoming queue by
 * m_receiveLock, and a pipe wakes the thread from its poll. The state only tells how opening went;
 * the end of an established connection shows in m_closed.
 */
#include "platform/net/WebSocketClient.h"

#include "platform/net/NetSocket.h"
#include "platform/net/WebSocketFrame.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxResponseHead = 65536;
constexpr size_t kMaxRefusalBody = 1 << 20;
constexpr size_t kReadPiece = 4096;
// Read from the connection in one pass before its frames are cut.
constexpr size_t kReadPerPass = 1 << 20;
// Whole messages waiting for their owner: past either figure the I/O thread stops reading until the owner takes
// some, and the server is held back by the connection itself.
constexpr size_t kMaxWaitingMessages = 4096;
// 8388608 bytes of payload. The figure is tested before a message is added, so the last one in may
// carry the sum past it.
constexpr size_t kMaxWaitingBytes = 8u << 20;

// Shared by all clients and read without a lock on their threads, so it is to be set before the
// first client is built.
WebSocketLog g_log = nullptr;

// The steady clock, because deadlines must not move when the system's time of day is changed.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ParsePort(const char* text, uint16_t* port)
{
    if (*text < '0' || *text > '9')
        return false;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + uint32_t(*text - '0');
        // Tested at each digit, so a long run of digits cannot overflow the sum: 65536 stops at
        // 6553 * 10 + 6.
        if (value > 65535)
            return false;
    }
    *port = uint16_t(value);
    return true;
}

// Makes the upgrade's key: 16 random bytes become 24 base64 characters. The encoder adds a zero
// byte, 25 in all, which the 32-byte buffer holds; the count it returns leaves the zero out.
std::string RandomKey()
{
    unsigned char nonce[16];
    RAND_bytes(nonce, sizeof nonce);
    unsigned char text[32];
    const int written = EVP_EncodeBlock(text, nonce, sizeof nonce);
    return std::string(reinterpret_cast<char*>(text), size_t(written));
}

// Built once, on first use, and shared by all clients; the language makes a static's
// initialisation thread-safe. If the context could not be made, null is kept and each secure
// connection fails in Open.
SSL_CTX* TlsContext()
{
    static SSL_CTX* context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        if (made) {
            SSL_CTX_set_default_verify_paths(made);
            SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
            SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
        }
        return made;
    }();
    return context;
}

// A header's value in a response head, names compared without case; "" when absent.
std::string HeaderValue(const std::string& head, const char* name)
{
    const size_t nameLength = std::strlen(name);
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        const size_t start = at + 2;
        // After the last line break nothing follows, so the size test fails before anything past
        // the end is compared. The colon keeps a longer header name with the same beginning from
        // matching.
        if (head.size() - start > nameLength && strncasecmp(head.c_str() + start, name, nameLength) == 0 &&
            head[start + nameLength] == ':') {
            size_t value = start + nameLength + 1;
            while (value < head.size() && head[value] == ' ')
                ++value;
            return head.substr(value, head.find("\r\n", value) - value);
        }
    }
    return "";
}

// Text that goes into the upgrade request as it is: no control character (a line break would start a header line
// of its own), and no blank either where it would end the request line.
bool FitsInRequest(const std::string& text, bool blanks)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || (byte == ' ' && !blanks))
            return false;
    }
    return true;
}

} // namespace

// The connection's bytes, plain or through TLS, on the I/O thread. Reads never block; writes wait for room.
class WebSocketClient::Stream {
public:
    ~Stream()
    {
        // TLS goes first, while the handle is still open for its closing alert. SSL_free does not
        // close the handle, as SSL_set_fd leaves that to the caller.
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        Net_Close(m_handle);
    }

    NetHandle m_handle = kNetInvalid;
    SSL* m_ssl = nullptr;

    // Bytes read, 0 when the peer closed, -EAGAIN when nothing waits, another negative on failure.
    int64_t Read(uint8_t* buffer, size_t length)
    {
        if (!m_ssl)
            return Net_Receive(m_handle, buffer, length);
        const int got = SSL_read(m_ssl, buffer, int(length));
        if (got > 0)
            return got;
        const int error = SSL_get_error(m_ssl, got);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return -EAGAIN;
        // Only a proper TLS close counts as the peer's end; a connection cut without one gives
        // -EIO.
        return error == SSL_ERROR_ZERO_RETURN ? 0 : -EIO;
    }

    // Decrypted bytes held inside the TLS object do not make the socket readable, so a poll alone
    // could sleep while they wait.
    bool Pending() { return m_ssl && SSL_pending(m_ssl) > 0; }

    // Everything, waiting for room up to the deadline.
    bool WriteAll(const uint8_t* bytes, size_t length, int64_t deadlineMs)
    {
        while (length) {
            int64_t sent;
            if (m_ssl) {
                // The pointer and length move only after a success, so a retry passes the same
                // buffer again, as SSL_write demands by default.
                const int n = SSL_write(m_ssl, bytes, int(length));
                const int error = n > 0 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, n);
                sent = n > 0 ? n : (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? -EAGAIN : -EIO);
            } else {
                sent = Net_Send(m_handle, bytes, length);
            }
            if (sent == -EAGAIN) {
                if (!WaitReady(true, deadlineMs))
                    return false;
                continue;
            }
            if (sent <= 0)
                return false;
            bytes += sent;
            length -= size_t(sent);
        }
        return true;
    }

    // Waits for the socket up to the deadline, in slices, so that the client's end is never held up for long.
    bool WaitReady(bool write, int64_t deadlineMs)
    {
        for (;;) {
            const int64_t left = deadlineMs - NowMs();
            if (left <= 0 || (m_stopped && m_stopped()))
                return false;
            NetPollEntry entry{m_handle, !write, write, false, false, false};
            // Slices of at most 100 ms: with 250 ms left the waits are 100, 100 and 50, and the
            // stop flag is looked at before each.
            const int ready = Net_Poll(&entry, 1, int(std::min<int64_t>(left, 100)));
            if (ready != 0)
                return ready > 0;
        }
    }

    std::function<bool()> m_stopped;
};

bool WebSocketURL::Parse(const char* url, bool secureByDefault, WebSocketURL* out, std::string* error)
{
    const std::string text = url ? url : "";
    *error = "Invalid WebSocket URL '" + text + "'";
    // Host and path go into the request as they are: a blank or a line break would reshape it.
    if (!FitsInRequest(text, false))
        return false;
    WebSocketURL parsed;
    parsed.secure = secureByDefault ? 1 : 0;
    size_t at = 0;
    const size_t scheme = text.size() >= 3 ? text.find("://") : std::string::npos;
    if (scheme != std::string::npos) {
        const std::string name = text.substr(0, scheme);
        if (name != "ws" && name != "wss")
            return false;
        parsed.secure = name == "wss" ? 1 : 0;
        at = scheme + 3;
        while (at < text.size() && text[at] == '/')
            ++at;
    }
    size_t hostEnd;
    if (at < text.size() && text[at] == '[' && text.find(']', at) != std::string::npos) {
        hostEnd = text.find(']', at);
        // Stored without the brackets, the form that the resolver and the certificate check take;
        // Upgrade puts them back for the Host header.
        parsed.host = text.substr(at + 1, hostEnd - at - 1);
        parsed.ipv6Literal = true;
        ++hostEnd;
    } else {
        hostEnd = text.find_first_of(":/", at);
        if (hostEnd == std::string::npos)
            hostEnd = text.size();
        parsed.host = text.substr(at, hostEnd - at);
    }
    if (parsed.host.empty())
        return false;
    parsed.port = parsed.secure ? 443 : 80;
    at = hostEnd;
    if (at < text.size() && text[at] == ':') {
        if (!ParsePort(text.c_str() + at + 1, &parsed.port))
            return false;
        // ParsePort does not say how far it read, so the digits are stepped over here; only a
        // slash or the end may follow.
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
    }
    if (at < text.size()) {
        if (text[at] != '/')
            return false;
        parsed.path = text.substr(at);
    }
    *out = parsed;
    error->clear();
    return true;
}

void WebSocketClient_SetLog(WebSocketLog log)
{
    g_log = log;
}

WebSocketClient::WebSocketClient(int32_t socketId, const WebSocketURL& url, const char* protocol,
                                 int32_t connectTimeoutMs, uint64_t maxMessageBytes)
    : m_socketId(socketId), m_url(url), m_protocol(protocol ? protocol : ""), m_timeoutMs(connectTimeoutMs),
      m_cutter(maxMessageBytes)
{
    // Both ends are non-blocking: a wake does not hold up its sender, and the loop that drains the
    // pipe ends once it is empty.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log("Socket(%d): Error opening WebSocket connection (error code %u)\n", m_socketId, unsigned(errno));
        m_state = WS_STATE_FAILED;
        return;
    }
    m_thread = std::thread([this] { Run(); });
}

// The flag is set before the wake byte is written, so a thread woken by the byte finds it set. The
// connect, handshake and write waits do not watch the pipe; they look at the flag at least every
// 100 ms. The pipe is closed after the join, since the thread may poll it until then.
WebSocketClient::~WebSocketClient()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_sendLock);
        m_stop = true;
    }
    if (m_wake[1] >= 0) {
        const char byte = 0;
        (void)!write(m_wake[1], &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int end : m_wake) {
        if (end >= 0)
            close(end);
    }
}

int32_t WebSocketClient::GetState()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_state;
}

// A negative time waits without limit and 0 only looks. WS_STATE_PENDING comes back when the time
// ran out first.
int32_t WebSocketClient::WaitConnected(int32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_stateLock);
    auto settled = [this] { return m_state != WS_STATE_PENDING; };
    if (milliseconds < 0)
        m_stateChanged.wait(lock, settled);
    else
        m_stateChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), settled);
    return m_state;
}

// True means queued, not sent: the bytes are copied and the I/O thread writes them later, in the
// order queued. The state stays connected after the connection ends, so IsClosed is asked as well.
bool WebSocketClient::Send(const uint8_t* bytes, size_t length, bool text)
{
    if (GetState() != WS_STATE_CONNECTED)
        return false;
    if (IsClosed()) {
        Log("Attempted to send packet on closed WebSocket\n");
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_sendLock);
        m_queue.push_back({std::vector<uint8_t>(bytes, bytes + length), text});
    }
    // Written after the message is queued. The thread empties the pipe before it looks at the
    // queue again, so it either finds the message or is woken by this byte. A full pipe makes the
    // write fail without harm, as the bytes already in it wake the thread.
    const char byte = 1;
    (void)!write(m_wake[1], &byte, 1);
    return true;
}

// The pointer handed out stays valid until the next Receive that returns true, since m_handedOut
// holds the message until then. Messages already queued can still be taken after the connection
// has ended.
bool WebSocketClient::Receive(const uint8_t** bytes, size_t* length, bool* text)
{
    std::lock_guard<std::recursive_mutex> lock(m_receiveLock);
    if (m_received.empty())
        return false;
    m_handedOut = std::move(m_received.front());
    m_received.pop_front();
    m_receivedBytes -= m_handedOut.bytes.size();
    *bytes = m_handedOut.bytes.data();
    *length = m_handedOut.bytes.size();
    *text = m_handedOut.text;
    // Exchange sets m_readPaused under this same lock, so either Exchange sees the room or the
    // flag is seen here, and the wake cannot be missed. Clearing the flag keeps later calls from
    // writing a byte each.
    if (m_readPaused && HasRoom()) {
        m_readPaused = false;
        const char byte = 2;
        (void)!write(m_wake[1], &byte, 1);
    }
    return true;
}

// May be called with m_receiveLock already held, as the mutex is recursive; Receive and Exchange
// do so.
bool WebSocketClient::HasRoom()
{
    std::lock_guard<std::recursive_mutex> lock(m_receiveLock);
    return m_received.size() < kMaxWaitingMessages && m_receivedBytes < kMaxWaitingBytes;
}

bool WebSocketClient::IsClosed()
{
    std::lock_guard<std::recursive_mutex> lock(m_receiveLock);
    return m_closed;
}

void WebSocketClient::SetState(int32_t state)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_state = state;
    m_stateChanged.notify_all();
}

// Text longer than 1023 characters is cut. Runs on the owner's thread and on the I/O thread, so
// the log function must bear both.
void WebSocketClient::Log(const char* format, ...)
{
    if (!g_log)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_log(text);
}

void WebSocketClient::Run()
{
    // TLS writes reach the socket through write(), which raises SIGPIPE on a connection the peer has reset: blocked
    // on this thread, the write fails with EPIPE instead and the connection ends as lost.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
    Stream stream;
    stream.m_stopped = [this] {
        std::lock_guard<std::recursive_mutex> lock(m_sendLock);
        return m_stop;
    };
    if (!Open(stream) || !Upgrade(stream)) {
        SetState(WS_STATE_FAILED);
        return;
    }
    Exchange(stream);
    // Declared after the stream, so the lock is released before the stream's destructor shuts TLS
    // down and closes the handle.
    std::lock_guard<std::recursive_mutex> lock(m_receiveLock);
    m_closed = true;
}

bool WebSocketClient::Open(Stream& stream)
{
    // Set before the lookup, so the time the lookup takes is deducted from what connect and
    // handshake have left. Upgrade starts a deadline of its own: with 5000 ms, each of the two
    // methods counts its own 5 s.
    const int64_t deadline = NowMs() + m_timeoutMs;
    NetAddress address;
    if (!Net_Resolve(m_url.host.c_str(), &address)) {
        Log("Socket(%d): Error opening WinHTTP connection (error code %u)\n", m_socketId, unsigned(EHOSTUNREACH));
        return false;
    }
    address.SetPort(m_url.port);
    stream.m_handle = Net_Open(true);
    if (stream.m_handle == kNetInvalid) {
        Log("Socket(%d): Error opening WinHTTP connection (error code %u)\n", m_socketId, unsigned(errno));
        return false;
    }
    // A system may default new IPv6 sockets to IPv6 alone, and a mapped IPv4 address would then
    // fail to connect; the option has to be off before the connect.
    Net_SetV6Only(stream.m_handle, false);
    Net_SetNoDelay(stream.m_handle);
    int state = Net_Connect(stream.m_handle, address);
    while (state == 1) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_sendLock);
            if (m_stop)
                return false;
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            state = -ETIMEDOUT;
            break;
        }
        const int waited = Net_WaitConnect(stream.m_handle, int(std::min<int64_t>(left, 100)));
        // Net_WaitConnect says 1 for connected and 0 for pending, while state follows Net_Connect,
        // where 0 is connected and 1 under way. Errors stay negative.
        state = waited == 1 ? 0 : waited == 0 ? 1 : waited;
    }
    if (state < 0) {
        Log("Socket(%d): WebSocket connection failed (error code %u)\n", m_socketId, unsigned(-state));
        return false;
    }
    if (!m_url.secure)
        return true;
    SSL_CTX* context = TlsContext();
    stream.m_ssl = context ? SSL_new(context) : nullptr;
    if (!stream.m_ssl) {
        Log("Socket(%d): Error opening WinHTTP request (error code %u)\n", m_socketId, unsigned(ERR_get_error()));
        return false;
    }
    SSL_set_fd(stream.m_ssl, stream.m_handle);
    // An address is checked against the certificate's addresses, a name against its names (and sent as SNI).
    unsigned char numeric[16];
    const bool literal = inet_pton(AF_INET, m_url.host.c_str(), numeric) == 1 ||
                         inet_pton(AF_INET6, m_url.host.c_str(), numeric) == 1;
    if (literal) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(stream.m_ssl), m_url.host.c_str());
    } else {
        SSL_set_tlsext_host_name(stream.m_ssl, m_url.host.c_str());
        SSL_set1_host(stream.m_ssl, m_url.host.c_str());
    }
    for (;;) {
        const int done = SSL_connect(stream.m_ssl);
        if (done == 1)
            return true;
        const int error = SSL_get_error(stream.m_ssl, done);
        if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) ||
            !stream.WaitReady(error == SSL_ERROR_WANT_WRITE, deadline)) {
            // A refused certificate has a code of its own, which says more than the TLS error
            // queue, so it is logged when there is one.
            Log("Socket(%d): WebSocket connection failed (error code %u)\n", m_socketId,
                unsigned(SSL_get_verify_result(stream.m_ssl) != X509_V_OK ? SSL_get_verify_result(stream.m_ssl)
                                                                            : ERR_get_error()));
            return false;
        }
    }
}

bool WebSocketClient::Upgrade(Stream& stream)
{
    const int64_t deadline = NowMs() + m_timeoutMs;
    // Blanks are allowed here because several protocols are given as one list, such as "a, b".
    if (!FitsInRequest(m_protocol, true)) {
        Log("Socket(%d): Error add request headers (error code %u)\n", m_socketId, unsigned(EINVAL));
        return false;
    }
    const std::string key = RandomKey();
    const std::string host = m_url.ipv6Literal ? "[" + m_url.host + "]" : m_url.host;
    std::string request = "GET " + m_url.path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(m_url.port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: Tovrick\r\n";
    if (!m_protocol.empty())
        request += "Sec-WebSocket-Protocol: " + m_protocol.substr(0, 512) + "\r\n";
    request += "\r\n";
    if (!stream.WriteAll(reinterpret_cast<const uint8_t*>(request.data()), request.size(), deadline)) {
        Log("Socket(%d): Error opening WebSocket connection (error code %u)\n", m_socketId, unsigned(EIO));
        return false;
    }
    std::string head;
    uint8_t piece[kReadPiece];
    size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        const int64_t got = stream.Read(piece, sizeof piece);
        if (got == -EAGAIN && !stream.Pending()) {
            if (!stream.WaitReady(false, deadline)) {
                Log("Socket(%d): Bad response (error code %u)\n", m_socketId, unsigned(ETIMEDOUT));
                return false;
            }
            continue;
        }
        if (got <= 0 || head.size() + size_t(got) > kMaxResponseHead) {
            Log("Socket(%d): Bad response (error code %u)\n", m_socketId, unsigned(got < 0 ? -got : EPROTO));
            return false;
        }
        head.append(reinterpret_cast<char*>(piece), size_t(got));
    }
    // The server may send its first frames right behind the head, in the same piece. They go to
    // the cutter now, as the connection will not deliver them again. After a refusal the same
    // bytes are the start of the body.
    const std::string after = head.substr(end + 4);
    m_cutter.Append(reinterpret_cast<const uint8_t*>(after.data()), after.size());
    // Drops the blank line but keeps the last header's line break, so each header line in the head
    // still ends in one.
    head.resize(end + 2);
    unsigned status = 0;
    // The version numbers are skipped and not counted, so "HTTP/1.1 101" gives 1 with status 101.
    if (std::sscanf(head.c_str(), "HTTP/%*d.%*d %u", &status) != 1) {
        Log("Socket(%d): Error getting response status code (error code %u)\n", m_socketId, unsigned(EPROTO));
        return false;
    }
    if (status != 101) {
        Log("Socket(%d): Bad HTTP response code from server (%u)\n", m_socketId, status);
        std::string body = after;
        const std::string lengthText = HeaderValue(head, "Content-Length");
        // The server's figure, whatever it holds, only ever lowers the cap.
        const size_t wanted = lengthText.empty() ? kMaxRefusalBody
                                                 : std::min<size_t>(std::strtoull(lengthText.c_str(), nullptr, 10),
                                                                    kMaxRefusalBody);
        // Ends at the wanted length, the server's close, a failure or the deadline. The client
        // stays pending meanwhile, as Run sets the failed state only when this method returns.
        while (body.size() < wanted) {
            const int64_t got = stream.Read(piece, sizeof piece);
            if (got == -EAGAIN && !stream.Pending()) {
                if (!stream.WaitReady(false, deadline))
                    break;
                continue;
            }
            if (got <= 0)
                break;
            body.append(reinterpret_cast<char*>(piece), size_t(got));
        }
        for (size_t at = 0; at < body.size();) {
            size_t lineEnd = body.find('\n', at);
            if (lineEnd == std::string::npos)
                lineEnd = body.size();
            std::string line = body.substr(at, lineEnd - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            Log("Socket(%d): %s\n", m_socketId, line.c_str());
            at = lineEnd + 1;
        }
        return false;
    }
    // The answer must be derived from this request's key, which tells a reply to this handshake
    // from a stored one or from a server that does not speak WebSocket.
    if (HeaderValue(head, "Sec-WebSocket-Accept") != WebSocket_AcceptKey(key)) {
        Log("Socket(%d): WebSocket upgrade failed (error code %u)\n", m_socketId, unsigned(EPROTO));
        return false;
    }
    Log("Socket(%d): WebSocket connection established\n", m_socketId);
    SetState(WS_STATE_CONNECTED);
    return true;
}

// Each pass writes what is queued, reads and cuts frames if there is room, then sleeps until the
// pipe or the connection has something. Everything written to the connection is written on this
// thread, so frames do not mix.
void WebSocketClient::Exchange(Stream& stream)
{
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_sendLock);
            if (m_stop)
                return;
        }
        if (!WriteQueued(stream))
            return;
        // With no room for more messages the connection is left unread, and whole frames wait in the cutter, until
        // the owner's Receive makes room and wakes the thread. Room made while the frames were cut is seen here.
        bool framesWait = true;
        if (HasRoom() && !ReadFrames(stream, &framesWait))
            return;
        bool room;
        {
            // Room is measured and the pause noted under one hold of the lock, so a Receive cannot
            // make room unseen between the two.
            std::lock_guard<std::recursive_mutex> lock(m_receiveLock);
            room = HasRoom();
            m_readPaused = !room;
        }
        // poll knows nothing of frames left in the cutter or bytes held by TLS, so with either the
        // next pass starts without sleeping.
        if (room && (framesWait || stream.Pending()))
            continue;
        NetPollEntry entries[2] = {{m_wake[0], true, false, false, false, false},
                                   {stream.m_handle, true, false, false, false, false}};
        // Without room the connection is left out; its unread bytes would otherwise end the poll
        // at once and the loop would spin.
        if (Net_Poll(entries, room ? 2 : 1, -1) < 0)
            return;
        // The bytes' values are not looked at: the next pass checks the stop flag, the queue and
        // the room for itself.
        if (entries[0].readable) {
            char drain[64];
            while (read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
    }
}

bool WebSocketClient::WriteQueued(Stream& stream)
{
    for (;;) {
        Outgoing message;
        {
            // The lock is let go before the write, so a Send on another thread does not wait for
            // the network.
            std::lock_guard<std::recursive_mutex> lock(m_sendLock);
            if (m_queue.empty())
                return true;
            message = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Client frames are always masked.
        uint8_t mask[4];
        RAND_bytes(mask, sizeof mask);
        size_t size = WebSocket_HeaderSize(message.bytes.size(), true) + message.bytes.size();
        std::vector<uint8_t> frame(size);
        WebSocket_WriteFrame(frame.data(), &size, message.bytes.data(), message.bytes.size(),
                             message.text ? WS_OP_TEXT : WS_OP_BINARY, mask);
        // The limit is at least one second, even when the connect timeout is shorter: 200 gives
        // 1000 ms, 5000 stays 5000.
        if (!stream.WriteAll(frame.data(), size, NowMs() + std::max(m_timeoutMs, 1000)))
            return false;
    }
}

bool WebSocketClient::ReadFrames(Stream& stream, bool* framesWait)
{
    *framesWait = false;
    uint8_t piece[kReadPiece];
    // Stops after about 1 MiB even if more is waiting, so that a steady sender cannot keep queued
    // messages from going out.
    for (size_t read = 0; read < kReadPerPass;) {
        const int64_t got = stream.Read(piece, sizeof piece);
        if (got == -EAGAIN)
            break;
        if (got <= 0) {
            Log("Socket(%d) - Lost connection to %s\n", m_socketId, m_url.host.c_str());
            return false;
        }
        m_cutter.Append(piece, size_t(got));
        read += size_t(got);
    }
    std::vector<uint8_t> payload;
    bool text = false;
    // The breaks below leave only the switch, so cutting goes on until the cutter wants more
    // bytes, the connection ends or the owner's queue is full.
    while (HasRoom()) {
        switch (m_cutter.Next(&payload, &text)) {
        case WebSocketFrameCutter::CUT_MORE:
            return true;
        case WebSocketFrameCutter::CUT_MESSAGE: {
            std::lock_guard<std::recursive_mutex> lock(m_receiveLock);
            // Counted before the move, which takes the payload's bytes away.
            m_receivedBytes += payload.size();
            m_received.push_back({std::move(payload), text});
            payload = {};
            break;
        }
        case WebSocketFrameCutter::CUT_PING: {
            uint8_t mask[4];
            RAND_bytes(mask, sizeof mask);
            size_t size = WebSocket_HeaderSize(payload.size(), true) + payload.size();
            // The ping's payload goes back in the pong, as the protocol demands. The pong is
            // written at once, ahead of messages still queued.
            std::vector<uint8_t> pong(size);
            WebSocket_WriteFrame(pong.data(), &size, payload.data(), payload.size(), WS_OP_PONG, mask);
            if (!stream.WriteAll(pong.data(), size, NowMs() + std::max(m_timeoutMs, 1000)))
                return false;
            break;
        }
        case WebSocketFrameCutter::CUT_CLOSE:
        case WebSocketFrameCutter::CUT_TOO_LARGE:
            Log("Socket(%d) - Lost connection to %s\n", m_socketId, m_url.host.c_str());
            return false;
        case WebSocketFrameCutter::CUT_FAULT: {
            Log("Socket(%d): WebSocket %s, connection closed\n", m_socketId, m_cutter.Fault());
            uint8_t mask[4];
            RAND_bytes(mask, sizeof mask);
            const std::vector<uint8_t> close = WebSocket_ProtocolErrorClose(mask);
            // The result is not looked at, as the connection ends either way.
            stream.WriteAll(close.data(), close.size(), NowMs() + std::max(m_timeoutMs, 1000));
            return false;
        }
        }
    }
    *framesWait = true;
    // Reached when room ran out: the cutter may still hold whole frames, which Exchange has to
    // come back for without waiting for new bytes.
    return true;
}
