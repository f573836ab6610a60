// The raise of a script error: every layer reports what a script did wrong through Runtime_Error.
//
// Runtime_Error formats the text (at most 1023 characters) and hands it to the raise that script execution
// installs at start-up (Error_Show, script/Script_Error.h: the long message, then the script exception on the
// main thread or the shown error). Until one is installed the text goes to the release console as
// "ERROR!!! :: <text>" and the call returns. While errors are suppressed a raise only sets the pending flag.
// The flags belong to the main thread.
#pragma once

#include <cstdarg>

// --- raising
// While errors are suppressed only sets the error-pending flag and returns. Otherwise the installed raise: it
// throws the script exception on the main thread (once the names are loaded), else shows the error and returns.
void Runtime_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Runtime_Error of a list the caller started (printf-style entries of other code).
void Runtime_ErrorV(const char* format, va_list args);
// Runtime_Error with the text as it is (never read as a format).
void Runtime_ErrorText(const char* text);

// --- suppression: errors only set the pending flag (built-ins that try a conversion)
// Returns the previous setting.
bool Error_SetSuppressed(bool suppressed);
bool Error_IsSuppressed();
bool Error_IsPending();
// Sets the flag without a raise (the interpreter's error path).
void Error_SetPending();
void Error_ClearPending();

// --- whether a raise may throw: the variable name registry sets it once the game's names are loaded (and clears
// it when it empties them); from then on errors on the main thread are thrown.
void Error_SetVariableNamesLoaded(bool loaded);
bool Error_VariableNamesLoaded();

// --- the body of a raise, installed from above (null: back to the console line)
using ErrorRaise = void (*)(const char* text);
void Error_SetRaise(ErrorRaise raise);
