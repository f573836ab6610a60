// The main thread owns all game state; code that must run on it checks the marker.
#pragma once

// Marks the calling thread as the main thread.
void Thread_SetMainThread();
bool Thread_IsMainThread();
// Off the main thread prints "THREAD SAFETY ERROR, ..." with the text and returns; the caller goes on.
void Thread_CheckMainThread(const char* text);
