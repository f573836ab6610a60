#include "script/Script_Error.h"

#include "shell/Console.h"

#include <cstdarg>
#include <cstdio>

void Runtime_Error(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_ReleaseConsole.Output("ERROR!!! :: %s\n", text);
}
