/*
 * Gathers engine messages and console lines between two of the debugger's requests and writes them
 * into a reply. Messages arrive through the installed hook and console lines through the capture
 * hook. Both land in one shared state, along with a single pending error text. Each write function
 * also empties what it wrote, so the debugger gets everything once.
 */
#include "debug/Debug_MessageQueue.h"

#include "core/Console.h"
#include "core/Debug_MessageQueueHook.h"
#include "core/MainThread.h"
#include "debug/Debug_Packets.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kInitialMessages = 64;
// The capture's text and its closing NUL fit in its buffer.
constexpr size_t kCaptureLimit = kDebugCaptureBytes - 2;

struct DebugMessage {
    int32_t kind;
    std::string text;
};

struct MessageQueueState {
    std::vector<DebugMessage> messages;
    bool overflowed = false;
    // The capture: the lines one after another, then a NUL; made on first use.
    std::vector<char> capture;
    size_t captureLength = 0;
    std::string pendingError;
};

MessageQueueState g_queue;

void CaptureLine(const char* text)
{
    // The capture buffer has no lock, so lines printed by other threads are left out.
    if (Thread_IsMainThread())
        Debug_CaptureConsole(text);
}

} // namespace

void Debug_InstallMessageQueue()
{
    Debug_SetMessageQueue(Debug_AppendMessage);
}

void Debug_AppendMessage(int32_t kind, const char* text)
{
    std::vector<DebugMessage>& messages = g_queue.messages;
    if (messages.size() >= size_t(kDebugQueueLimit)) {
        g_queue.overflowed = true;
        return;
    }
    // Room is doubled one message early: at capacity 64, the append that finds 63 messages
    // reserves 128.
    if (messages.capacity() == 0)
        messages.reserve(kInitialMessages);
    else if (messages.size() + 1 >= messages.capacity())
        messages.reserve(messages.capacity() * 2);
    // A null text is kept as an empty message, and a long one is cut at the limit.
    messages.push_back(DebugMessage{kind, std::string(text ? text : "", 0, size_t(kDebugMessageChars))});
}

int32_t Debug_MessageCount()
{
    return int32_t(g_queue.messages.size());
}

bool Debug_MessagesOverflowed()
{
    return g_queue.overflowed;
}

const char* Debug_MessageText(int32_t index, int32_t* kind)
{
    if (index < 0 || size_t(index) >= g_queue.messages.size())
        return nullptr;
    const DebugMessage& message = g_queue.messages[size_t(index)];
    if (kind)
        *kind = message.kind;
    return message.text.c_str();
}

void Debug_WriteMessages(DebugWriter& reply)
{
    reply.U16(uint16_t(g_queue.messages.size()));
    for (const DebugMessage& message : g_queue.messages) {
        reply.U16(uint16_t(message.kind));
        reply.Text(message.text.c_str());
    }
    g_queue.messages.clear();
    g_queue.overflowed = false;
}

void Debug_FreeMessages()
{
    // Swapping with an empty vector gives the memory back, which clear() would not do. The next
    // append then starts again from the initial reserve.
    std::vector<DebugMessage>().swap(g_queue.messages);
    g_queue.overflowed = false;
    std::vector<char>().swap(g_queue.capture);
    g_queue.captureLength = 0;
}

void Debug_SetConsoleCapture(bool on)
{
    Console_SetCaptureHook(on ? CaptureLine : nullptr);
}

void Debug_CaptureConsole(const char* text)
{
    if (!text)
        return;
    size_t length = std::strlen(text);
    // With 32760 bytes held, a line of 6 still fits and one of 7 is dropped.
    if (g_queue.captureLength + length > kCaptureLimit)
        return;
    if (g_queue.capture.empty())
        g_queue.capture.assign(kDebugCaptureBytes, '\0');
    std::memcpy(g_queue.capture.data() + g_queue.captureLength, text, length);
    g_queue.captureLength += length;
    g_queue.capture[g_queue.captureLength] = '\0';
}

void Debug_WriteCapture(DebugWriter& reply)
{
    if (g_queue.capture.empty()) {
        reply.Text("");
        return;
    }
    reply.U32(uint32_t(g_queue.captureLength + 1));
    reply.Raw(g_queue.capture.data(), g_queue.captureLength + 1);
    g_queue.captureLength = 0;
    // The buffer stays allocated, so a later empty capture goes out as length 1 and a NUL, the
    // same bytes as the empty text above.
    g_queue.capture[0] = '\0';
}

void Debug_SetPendingError(const char* text)
{
    g_queue.pendingError = text ? text : "";
}

void Debug_WritePendingError(DebugWriter& reply)
{
    reply.Text(g_queue.pendingError.c_str());
    g_queue.pendingError.clear();
}
