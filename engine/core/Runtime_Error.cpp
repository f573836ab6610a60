/*
 * Turns a script error into a call of the installed raise, a console line, or just a flag while
 * errors are suppressed. The raising functions all end in Runtime_ErrorV, which reads the one
 * g_raise record that the setters below change. The pending flag stays set until
 * Error_ClearPending, even after suppression ends.
 */
#include "core/Runtime_Error.h"

#include "core/Console.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kErrorTextBytes = 1024;

struct RaiseState {
    bool suppressed = false;
    bool pending = false;
    bool namesLoaded = false;
    ErrorRaise raise = nullptr;
};

RaiseState g_raise;

void RaiseOnConsole(const char* text)
{
    g_ReleaseConsole.Output("ERROR!!! :: %s\n", text);
}

} // namespace

void Runtime_Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Runtime_ErrorV(format, args);
    va_end(args);
}

void Runtime_ErrorV(const char* format, va_list args)
{
    if (g_raise.suppressed) {
        g_raise.pending = true;
        return;
    }
    char text[kErrorTextBytes];
    std::vsnprintf(text, sizeof text, format, args);
    (g_raise.raise ? g_raise.raise : RaiseOnConsole)(text);
}

void Runtime_ErrorText(const char* text)
{
    Runtime_Error("%s", text);
}

bool Error_SetSuppressed(bool suppressed)
{
    // The previous setting goes back to the caller so that nested suppressions can each restore
    // what they found.
    bool previous = g_raise.suppressed;
    g_raise.suppressed = suppressed;
    return previous;
}

bool Error_IsSuppressed()
{
    return g_raise.suppressed;
}

bool Error_IsPending()
{
    return g_raise.pending;
}

void Error_SetPending()
{
    g_raise.pending = true;
}

void Error_ClearPending()
{
    g_raise.pending = false;
}

void Error_SetVariableNamesLoaded(bool loaded)
{
    g_raise.namesLoaded = loaded;
}

bool Error_VariableNamesLoaded()
{
    return g_raise.namesLoaded;
}

void Error_SetRaise(ErrorRaise raise)
{
    g_raise.raise = raise;
}
