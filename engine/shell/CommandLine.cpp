/*
 * Turns a command line into process-wide run options and an argument list.
 * CommandLine_FromArguments joins the process arguments into one text, and CommandLine_Parse cuts
 * such a text back into tokens by matching quote rules. The parse copies tokens into g_arguments
 * as it reads them and looks each one up in kSwitches, unless a switch before it took it as a
 * value. A matching entry's apply function then writes to g_RunOptions, the debug overlay flags or
 * the console. These are globals that outlive a parse, so the order of switches and of repeated
 * parses affects the result.
 */
#include "shell/CommandLine.h"

#include "core/Console.h"
#include "core/MemoryManager.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

constexpr uint32_t kOverlayAudio = 0x40000010;

// Value-initialisation zeroes all fields first, so only defaults other than zero, false or null
// need a line here. Being constexpr, it lets g_RunOptions hold its defaults before any dynamic
// initialiser runs.
constexpr RunOptions DefaultRunOptions()
{
    RunOptions options{};
    options.sleepMargin = 10;
    options.monitorMode = kMonitorMain;
    options.monitorNumber = -1;
    options.priorityBoost = true;
    options.debugServerPort = -1;
    return options;
}

// Entries below g_argumentCount are owned copies; ClearArguments frees them.
char* g_arguments[kCommandLineMaxArguments];
int g_argumentCount;

// Frees the old text before copying, so value must not point into the text that slot holds.
void ReplaceText(char*& slot, const char* value)
{
    MemoryManager::Free(slot);
    slot = MemoryManager::StrDup(value);
}

// The leading decimal digits (a sign is no digit); 0 without any; saturates at INT_MAX.
int32_t ReadInteger(const char* text)
{
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + (*text - '0');
        // Checked after each digit, so value never grows past about ten times INT_MAX and the long
        // long cannot overflow. "12ab" gives 12, "-5" gives 0.
        if (value > INT_MAX)
            return INT_MAX;
    }
    return int32_t(value);
}

void ClearArguments()
{
    for (int i = 0; i < g_argumentCount; ++i) {
        MemoryManager::Free(g_arguments[i]);
        g_arguments[i] = nullptr;
    }
    g_argumentCount = 0;
}

// Uses the same 0x20 limit at which CommandLine_ReadToken splits. An empty argument needs quotes
// too, or it would vanish between two spaces and shift the ones after it.
bool NeedsQuotes(const char* argument)
{
    if (*argument == '\0')
        return true;
    for (const char* p = argument; *p; ++p) {
        if (static_cast<unsigned char>(*p) <= 0x20)
            return true;
    }
    return false;
}

RunOptions& O()
{
    return g_RunOptions;
}

// Every switch that turns crash handling on chooses the dump kind: the last one given wins.
void CrashHandling(bool fullDumps)
{
    O().crashHandling = true;
    O().fullDumps = fullDumps;
}

// CommandLine_Parse has buffers for two values, so a switch with a larger valueCount needs both of
// its arrays enlarged. The texts passed to apply sit in buffers that later switches overwrite.
struct Switch {
    const char* name;
    int valueCount; // tokens that follow as its values
    void (*apply)(const char* const* values);
};

// Tested in this order; an exact match of the whole token.
const Switch kSwitches[] = {
    {"-debug", 0, [](const char* const*) {
         // A data file chosen before this switch ("data.win" beside the program, or "-game") keeps it closed.
         if (!O().gameFileName || !O().gameFileName[0]) {
             g_DebugOverlayFlags = kDebugOverlayOpen;
             g_DebugOverlayCollapsed = kDebugOverlayOpen;
         }
     }},
    {"-trace", 0, [](const char* const*) { O().trace = true; }},
    {"-vmtrace", 0, [](const char* const*) { O().vmTrace = true; }},
    {"-ext", 0, [](const char* const*) { O().extensionCallsOff = true; }},
    {"-noerrors", 0, [](const char* const*) { O().noErrors = true; }},
    {"-oldexec", 0, [](const char* const*) { O().codeExecutionOff = true; }},
    {"-noaudio", 0, [](const char* const*) { O().audioOff = true; }},
    {"-inawindow", 0, [](const char* const*) { O().inAWindow = true; }},
    {"-minidump", 0, [](const char* const*) { CrashHandling(false); }},
    {"-fullminidump", 0, [](const char* const*) { CrashHandling(true); }},
    {"-outputdebugstring", 0, [](const char* const*) { Console_SetDebuggerOutput(true); }},
    {"-minidumpdir", 1, [](const char* const* v) { ReplaceText(O().minidumpDir, v[0]); }},
    {"-game", 1, [](const char* const* v) { ReplaceText(O().gameFileName, v[0]); }},
    {"-exit", 1, [](const char* const* v) { ReplaceText(O().exitGame, v[0]); }},
    {"-dir", 1, [](const char* const* v) { ReplaceText(O().dir, v[0]); }},
    {"-zzdebugpath", 1, [](const char* const* v) { ReplaceText(O().zzdebugPath, v[0]); }},
    {"-debugserver", 1, [](const char* const* v) {
         int32_t port = ReadInteger(v[0]);
         // "8080" gives 8080 and "70000" gives -1, which means no server. A text without leading
         // digits gives 0, which asks for any free port.
         O().debugServerPort = port <= 65535 ? port : -1;
     }},
    {"-debugwait", 0, [](const char* const*) { O().debugWait = true; }},
    {"-record", 1, [](const char* const* v) {
         O().recordInput = true;
         ReplaceText(O().inputFileName, v[0]);
     }},
    {"-steam", 0, [](const char* const*) { O().noExternalCalls = true; }},
    {"-software", 0, [](const char* const*) { O().software = true; }},
    {"-intel", 0, [](const char* const*) { O().intel[0] = O().intel[1] = true; }},
    {"-audiodebug", 0, [](const char* const*) { g_DebugOverlayFlags = kOverlayAudio; }},
    {"-networkdebug", 0, [](const char* const*) { O().networkDebug = true; }},
    {"-vanillaGFX", 0, [](const char* const*) { O().vanillaGFX = true; }},
    {"-playback", 1, [](const char* const* v) {
         O().playbackInput = true;
         ReplaceText(O().inputFileName, v[0]);
     }},
    {"-output", 1, [](const char* const* v) { Console_SetOutputLog(v[0]); }},
    {"-debugoutput", 1, [](const char* const* v) { Console_SetDebugOutputLog(v[0]); }},
    {"-headless", 0, [](const char* const*) {
         O().headless = true;
         // Also selects the small dump kind: "-fullminidump -headless" ends with fullDumps false,
         // the reverse order with true.
         CrashHandling(false);
     }},
    {"-profiledump", 2, [](const char* const* v) {
         ReplaceText(O().profileDumpFile, v[0]);
         O().profileDumpSeconds = ReadInteger(v[1]);
     }},
    {"-sleepmargin", 1, [](const char* const* v) {
         O().sleepMargin = ReadInteger(v[0]);
         // Lets a margin given as 10 be told apart from the default 10.
         O().sleepMarginGiven = true;
     }},
    {"-multivb", 0, [](const char* const*) {
         O().vertexBufferMethod = 1;
         O().vertexBufferMethodGiven = true;
     }},
    {"-novb", 0, [](const char* const*) {
         O().vertexBufferMethod = 2;
         O().vertexBufferMethodGiven = true;
     }},
    {"-compresstextures", 0, [](const char* const*) { O().compressTextures = true; }},
    {"-manualvsync", 0, [](const char* const*) { O().manualVSync = true; }},
    {"-nodirectinput", 0, [](const char* const*) { O().noDirectInput = true; }},
    {"-runTest", 0, [](const char* const*) { O().runTest = true; }},
    {"-nosteamrestart", 0, [](const char* const*) { O().noSteamRestart = true; }},
    {"-wallpaper", 0, [](const char* const*) { O().wallpaper = true; }},
    {"-monitor", 1, [](const char* const* v) {
         if (std::strcmp(v[0], "span") == 0) {
             O().monitorMode = kMonitorSpan;
         } else if (std::strcmp(v[0], "main") == 0) {
             O().monitorMode = kMonitorMain;
         } else {
             // Any text other than "span" and "main" lands here: "2" selects monitor 2, a text
             // without leading digits monitor 0. A later "-monitor main" leaves monitorNumber as
             // it was, so the number counts only in this mode.
             O().monitorMode = kMonitorNumber;
             O().monitorNumber = ReadInteger(v[0]);
         }
     }},
    {"-normalprocesspriority", 0, [](const char* const*) { O().priorityBoost = false; }},
};

// The comparison is case-sensitive and covers the whole token, so "-debugwait" never matches
// "-debug".
const Switch* FindSwitch(const char* token)
{
    for (const Switch& s : kSwitches) {
        if (std::strcmp(s.name, token) == 0)
            return &s;
    }
    return nullptr;
}

} // namespace

RunOptions g_RunOptions = DefaultRunOptions();

char* CommandLine_FromArguments(int argc, char** argv)
{
    size_t bytes = 1;
    // Three extra bytes per argument cover two quotes and a separating space, and the initial 1
    // covers the terminator. For "a" and "b c" that is 1 + 4 + 6 = 11 bytes, of which 8 are used.
    for (int i = 0; i < argc; ++i)
        bytes += std::strlen(argv[i]) + 3;
    char* text = static_cast<char*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
    char* out = text;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            *out++ = ' ';
        bool quoted = NeedsQuotes(argv[i]);
        if (quoted)
            *out++ = '"';
        size_t length = std::strlen(argv[i]);
        std::memcpy(out, argv[i], length);
        out += length;
        if (quoted)
            *out++ = '"';
    }
    *out = '\0';
    return text;
}

const char* CommandLine_ReadToken(const char* position, char* token)
{
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, don't compare as negative and
    // count as separators.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(position);
    while (*p && *p <= 0x20)
        ++p;
    if (!*p)
        return nullptr;
    int length = 0;
    bool quoted = false;
    // Quotes may open in mid-token: a"b c"d gives "ab cd". An unclosed quote runs to the end of
    // the text. Bytes beyond the buffer are still consumed, so the next token starts at the right
    // place.
    for (; *p && (quoted || *p > 0x20); ++p) {
        if (*p == '"')
            quoted = !quoted;
        else if (length < kCommandLineTokenBytes - 1)
            token[length++] = char(*p);
    }
    token[length] = '\0';
    return reinterpret_cast<const char*>(p);
}

namespace {

// Reads the next token from position into token (kCommandLineTokenBytes): skips bytes up to 0x20, then
// copies up to the next such byte outside double quotes; a double quote toggles quoting and is not
// copied. The token is added to the argument list. Returns the position after the token, or null when
// no token is left (nothing added).
const char* CommandLine_NextToken(const char* position, char* token)
{
    const char* next = CommandLine_ReadToken(position, token);
    // Switch names and their values are stored alike, so scripts see both.
    if (next && g_argumentCount < kCommandLineMaxArguments)
        g_arguments[g_argumentCount++] = MemoryManager::StrDup(token);
    return next;
}

} // namespace

void CommandLine_Parse(const char* commandLine)
{
    g_ReleaseConsole.Output("\n***************************************\n *     Tovrick v%d.%d.%d.%d    *\n"
                            "***************************************\n",
                            kRunnerVersion[0], kRunnerVersion[1], kRunnerVersion[2], kRunnerVersion[3]);
    RunOptions& o = g_RunOptions;
    o.codeExecutionOff = false;
    g_DebugOverlayFlags = 0;
    o.extensionCallsOff = false;
    o.recordInput = false;
    o.playbackInput = false;
    o.audioOff = false;
    o.inAWindow = false;
    if (!commandLine || !commandLine[0])
        return;

    // Comes after the return for an empty text, which therefore leaves the previous argument list
    // in place.
    ClearArguments();
    static char token[kCommandLineTokenBytes];
    static char values[2][kCommandLineTokenBytes];
    const char* position = commandLine;
    while ((position = CommandLine_NextToken(position, token))) {
        const Switch* s = FindSwitch(token);
        if (!s)
            continue;
        const char* valueTexts[2] = {"", ""};
        for (int i = 0; i < s->valueCount; ++i) {
            // The next token is taken whatever it looks like: in "-game -debug", "-debug" becomes
            // the file name and is not applied as a switch.
            const char* next = position ? CommandLine_NextToken(position, values[i]) : nullptr;
            valueTexts[i] = next ? values[i] : "";
            position = next;
        }
        s->apply(valueTexts);
        // The text ended while values were being read; CommandLine_NextToken must not be given a
        // null position.
        if (!position)
            break;
    }
}

int CommandLine_ArgumentCount()
{
    return g_argumentCount;
}

char* CommandLine_Argument(int n)
{
    if (n < 0 || n >= g_argumentCount)
        return nullptr;
    // The caller's own copy stays valid when a later parse clears the list.
    return MemoryManager::StrDup(g_arguments[n]);
}

void RunOptions_SetGameFileName(const char* fileName)
{
    ReplaceText(g_RunOptions.gameFileName, fileName);
}
