/*
 * Formats a message on the stack and hands it straight to an installed callback, for which the
 * text lasts only until it returns.
 */
#include "core/Debug_MessageQueueHook.h"

#include "core/GameHeader.h"

#include <cstdarg>
#include <cstdio>

namespace {

DebugMessageQueue g_queue = nullptr;

} // namespace

void Debug_SetMessageQueue(DebugMessageQueue queue)
{
    g_queue = queue;
}

void Debug_QueueMessage(int32_t kind, const char* format, ...)
{
    if (!g_queue || !format || GameHeader_Get().debuggerMessagesOff != 0)
        return;
    char text[kDebugMessageBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The formatting can leave 511 characters; this cuts the last one.
    text[kDebugMessageChars] = '\0';
    g_queue(kind, text);
}
