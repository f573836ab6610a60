// Messages for the remote debugger, queued from any layer: the queue itself (debug/Debug_MessageQueue.h) stands
// above the code that reports, so it is installed here. Kinds: 1 scripts and dialogs, 2 game flow, 4 surfaces and
// textures. Nothing is queued while the data file's header turns debugger messages off. Main thread only.
#pragma once

#include <cstdint>

// Bytes a message is formatted into; the text keeps at most kDebugMessageChars of them.
constexpr int kDebugMessageBytes = 512;
constexpr int kDebugMessageChars = 510;

// The queue receives the formatted text; null (at start) drops the messages.
using DebugMessageQueue = void (*)(int32_t kind, const char* text);
void Debug_SetMessageQueue(DebugMessageQueue queue);
// Formats the message (printf rules) and hands it to the queue.
void Debug_QueueMessage(int32_t kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
