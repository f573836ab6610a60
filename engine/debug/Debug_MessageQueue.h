// The remote debugger's message queue and console capture: what engine code reports (core/Debug_MessageQueueHook.h)
// and what the console prints while capture is on, kept between two status requests, which hand them over and
// empty them.
//
// The queue holds at most 4096 messages {kind, text of at most 510 characters}; a message beyond that is dropped and
// marks the queue overflowed until it is handed over. It fills whether or not a debugger is connected. The capture
// holds at most 32766 bytes of console lines, one after another; a line that does not fit is dropped whole.
// Main thread (and the debugger's thread while it serves a modal dialog); no lock.
#pragma once

#include <cstdint>

class DebugWriter;

constexpr int32_t kDebugQueueLimit = 4096;
constexpr uint32_t kDebugCaptureBytes = 32768;

// Installs the queue as the message hook (Debug_SetMessageQueue).
void Debug_InstallMessageQueue();
// Appends one formatted message (the hook itself).
void Debug_AppendMessage(int32_t kind, const char* text);

int32_t Debug_MessageCount();
bool Debug_MessagesOverflowed();
// The message's kind and text; null text for an index outside the queue.
const char* Debug_MessageText(int32_t index, int32_t* kind);
// u16 count, then per message u16 kind and its text field; the queue is emptied and the overflow mark cleared.
void Debug_WriteMessages(DebugWriter& reply);
// Forgets every message and the capture (a game's end: the link to the debugger ends with it).
void Debug_FreeMessages();

// Capture of the console's lines: while on, every line the main thread prints is captured.
void Debug_SetConsoleCapture(bool on);
void Debug_CaptureConsole(const char* text);
// The captured text as a text field (u32 total + 1, the text, NUL), then the capture is empty; the empty text
// when nothing was ever captured.
void Debug_WriteCapture(DebugWriter& reply);

// The error the debugger is told of next (null: none), and its hand-over: the text field (empty when none), then
// it is cleared.
void Debug_SetPendingError(const char* text);
void Debug_WritePendingError(DebugWriter& reply);
