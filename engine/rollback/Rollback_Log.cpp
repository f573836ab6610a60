/*
 * Writes the diagnostic log and ends the process on a failed assertion. The first Rollback_Log
 * call reads the switches and starts the clock; later calls reuse that state, and each picks its
 * output through Sink.
 */
#include "rollback/Rollback_Log.h"

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

constexpr size_t kEnvTextBytes = 1024;
constexpr size_t kLogNameBytes = 128;
constexpr size_t kAssertTextBytes = 1024;

struct LogState {
    std::once_flag once;
    bool on = false;
    bool toFile = false;
    FILE* file = nullptr;
    std::chrono::steady_clock::time_point start;
};

LogState& Log()
{
    // Built on first use, so a log call made during another file's static initialisation still
    // finds a valid state.
    static LogState state;
    return state;
}

bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b)))
            return false;
    }
    // Equal only when both texts ended together: "tru" against "true" stops with a terminator
    // against 'e' and fails.
    return *a == *b;
}

// The file is opened on the first line that wants it; a failed open falls back to standard output for that line
// and is tried again on the next.
FILE* Sink(LogState& log)
{
    if (!log.toFile)
        return stdout;
    if (!log.file) {
        char name[kLogNameBytes];
        std::snprintf(name, sizeof name, "log-%d.log", int(getpid()));
        log.file = std::fopen(name, "w");
    }
    return log.file ? log.file : stdout;
}

} // namespace

bool Rollback_EnvFlag(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return false;
    char text[kEnvTextBytes];
    std::snprintf(text, sizeof text, "%s", value);
    // "2x" is on because atoi reads 2; "yes" is off because atoi gives 0 and the text is not
    // "true".
    return std::atoi(text) != 0 || EqualsIgnoringCase(text, "true");
}

void Rollback_Log(const char* format, ...)
{
    LogState& log = Log();
    std::call_once(log.once, [&log] {
        log.on = Rollback_EnvFlag("ggpo_log");
        if (!log.on)
            return;
        log.toFile = Rollback_EnvFlag("ggpo_log_file");
        log.start = std::chrono::steady_clock::now();
    });
    if (!log.on)
        return;
    FILE* out = Sink(log);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - log.start);
    long long ms = elapsed.count();
    // 12345 ms prints as "12.345 : "; the padding keeps 12005 ms as "12.005".
    std::fprintf(out, "%lld.%03lld : ", ms / 1000, ms % 1000);
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fflush(out);
}

void Rollback_AssertFailed(const char* expression, const char* file, int line)
{
    char text[kAssertTextBytes];
    std::snprintf(text, sizeof text, "Assertion: %s @ %s:%d (pid:%d)", expression, file, line, int(getpid()));
    // The text goes through "%s" because an asserted expression may itself hold a percent sign, as
    // in "a % b == 0".
    Rollback_Log("%s\n\n\n\n", text);
    std::fprintf(stderr, "GGPO Assertion Failed: %s\n", text);
    std::fflush(stderr);
    std::fflush(stdout);
    // _Exit runs no exit handlers or static destructors and need not flush streams, hence the
    // explicit flushes before it.
    std::_Exit(1);
}
