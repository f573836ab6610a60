// The extension library of the extension tests: a function of every shape and export form the runner calls, the
// initialisation entry, and start and end functions. What the runner did to it is read back through ext_state.
#include "core/RValue.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_initCalls = 0, g_finalCalls = 0, g_interfaceCalls = 0, g_registerCalls = 0;
uint64_t g_interfaceSize = 0;
std::string g_text;
// The runner interface as the library keeps it: copied, since the runner's table lives for the call only.
void* g_interface[100];
void* g_callbacks[4];

// Where each loaded copy lies, so a test can tell which files were ever loaded.
__attribute__((constructor)) void NoteLoad()
{
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&NoteLoad), &info);
    std::string loaded = std::getenv("TOVRICK_EXT_LOADED") ? std::getenv("TOVRICK_EXT_LOADED") : "";
    loaded += std::string(info.dli_fname ? info.dli_fname : "?") + ";";
    setenv("TOVRICK_EXT_LOADED", loaded.c_str(), 1);
}

} // namespace

extern "C" {

double ext_add(double a, double b)
{
    return a + b;
}

const char* ext_concat(double number, const char* text)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s:%g", text ? text : "(null)", number);
    g_text = buffer;
    return g_text.c_str();
}

const char* ext_no_text(double)
{
    return nullptr;
}

double ext_text_is_null(const char* text)
{
    return text == nullptr ? 1.0 : 0.0;
}

double ext_sum6(double a, double b, double c, double d, double e, double f)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f;
}

// The handler form: the argument count as the result.
void ZZHandler_ext_count(RValue& result, void*, void*, int argc, RValue*)
{
    RValue_InitReal(&result, double(argc));
}

void ZZExtensionInitialise(const void* table, uint64_t size)
{
    ++g_interfaceCalls;
    g_interfaceSize = table ? size : 0;
    if (table && size == sizeof g_interface)
        std::memcpy(g_interface, table, sizeof g_interface);
}

void* const* ext_interface()
{
    return g_interface;
}

// Receives the runner's posting and map-building functions whenever it is resolved.
void ext_RegisterCallbacks(void* post, void* createMap, void* addReal, void* addText)
{
    ++g_registerCalls;
    void* given[4] = {post, createMap, addReal, addText};
    std::memcpy(g_callbacks, given, sizeof g_callbacks);
}

void* const* ext_callbacks(int* calls)
{
    *calls = g_registerCalls;
    return g_callbacks;
}

double ext_start()
{
    return double(++g_initCalls);
}

// A runner in a process of its own is seen to end the game by the file TOVRICK_EXT_END_MARK names.
double ext_end()
{
    if (const char* mark = std::getenv("TOVRICK_EXT_END_MARK")) {
        if (FILE* file = std::fopen(mark, "w"))
            std::fclose(file);
    }
    return double(++g_finalCalls);
}

// "init,final,interface calls,interface size"
const char* ext_state()
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%llu", g_initCalls, g_finalCalls, g_interfaceCalls,
                  (unsigned long long)g_interfaceSize);
    g_text = buffer;
    return g_text.c_str();
}

} // extern "C"
