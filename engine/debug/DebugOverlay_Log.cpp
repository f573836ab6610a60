/*
 * Collects console text for the overlay's log and runs the commands typed there. A console hook
 * appends each text to a string under a lock, trims it by whole lines and passes the text on to
 * the hook before it. DebugOverlay_RunCommand splits a line into words, resolves the first to a
 * function, script or built-in variable, and prints the result to the release console. Completion
 * candidates and the command history are served from here too; unlike the log text, the history is
 * not locked.
 */
#include "debug/DebugOverlay_Log.h"

#include "assets/Function_Resource.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/StringBuilder.h"
#include "core/Variable_BuiltIn.h"
#include "core/ZZObjectBase.h"
#include "core/RefArray.h"
#include "debug/DebugOverlay.h"
#include "objects/CObject.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"

#include <algorithm>
#include <cstring>

namespace {

// Lets one id stand for either kind of callable: script 5 is passed to script_execute as 100005.
constexpr int32_t kScriptIdBase = 100000;

struct LogState {
    // Guards text only.
    Mutex lock{"g_ImGuiTextMutex"};
    std::string text;
    ConsoleHook previous = nullptr;
    bool installed = false;
    std::vector<std::string> history;
};
LogState& Log()
{
    // Built on first use, so it is ready however early the first call comes.
    static LogState state;
    return state;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<std::string> SplitWords(const char* line)
{
    std::vector<std::string> words;
    for (const char* p = line; *p;) {
        while (*p && IsSpace(*p))
            ++p;
        const char* start = p;
        while (*p && !IsSpace(*p))
            ++p;
        if (p > start)
            words.emplace_back(start, p);
    }
    return words;
}

void PrintValue(const RValue* value)
{
    StringBuilder text;
    text.AppendValue(value);
    g_ReleaseConsole.Output("%s\n", text.Text());
}

// A word as an argument value, by the first rule that fits.
void ArgumentFrom(const std::string& word, RValue* out)
{
    if (!word.empty() && word[0] == '"') {
        // The first and last characters are dropped, so the five characters of "abc" in quotes
        // give abc. A lone quote gives an empty string.
        const std::string inner = word.size() >= 2 ? word.substr(1, word.size() - 2) : std::string();
        RValue_InitString(out, inner.c_str());
        return;
    }
    if (word == "global") {
        RValue_InitObject(out, GC_GetGlobalObject());
        return;
    }
    // Asset names are tried before booleans and numbers, so an asset whose name reads like one of
    // those wins.
    RValue asset;
    RValue_InitUnset(&asset);
    Asset_GetRefByName(word.c_str(), &asset);
    if (asset.Kind() == VALUE_REF) {
        *out = asset;
        // The reference now belongs to out and is not freed here; a lookup that gave anything else
        // is freed before the next rule.
        return;
    }
    RValue_Free(&asset);
    if (word == "true" || word == "false") {
        RValue_InitBool(out, word == "true");
        return;
    }
    double number = 0;
    if (String_ParseReal(word.c_str(), &number)) {
        RValue_InitReal(out, number);
        return;
    }
    RValue_InitString(out, word.c_str());
}

void PrintException(const DEDUDEvoruvuvu& exception)
{
    const RValue& value = exception.Value();
    // Only a thrown object can carry a message and a stack trace; other values get the general
    // line.
    if (value.Kind() != VALUE_OBJECT || !value.obj) {
        g_ReleaseConsole.Output("%s\n", "ERROR : unhandled exception");
        return;
    }
    std::string text = "ERROR : " + exception.Message() + "\n";
    if (const RValue* trace = value.obj->FindVarSlotByName("stacktrace");
        trace && trace->Kind() == VALUE_ARRAY && trace->arr) {
        for (int32_t i = 0; i < trace->arr->length; ++i) {
            StringBuilder line;
            line.AppendValue(&trace->arr->items[i]);
            text += line.Text();
            text += "\n";
        }
    }
    g_ReleaseConsole.Output("%s\n", text.c_str());
}

bool PrintBuiltinVariable(const char* name)
{
    // The variable is read from the global object at array index 0. False means the name is not a
    // built-in variable, which lets the caller report it.
    const int32_t id = Variable_BuiltIn_Find(name);
    if (id < 0)
        return false;
    RValue value;
    RValue_InitUnset(&value);
    Variable_BuiltIn_Get(GC_GetGlobalObject(), id, 0, &value);
    PrintValue(&value);
    RValue_Free(&value);
    return true;
}

// Calls through script_execute, whose first argument is the id and the rest the typed words: a
// command with two words after it passes three arguments. The words must not be empty, as slot 0
// is written unconditionally.
void RunFunction(int32_t id, const std::vector<std::string>& words)
{
    int32_t executor = -1;
    if (!Function_Find("script_execute", &executor))
        return;
    std::vector<RValue> values(words.size());
    RValue_InitReal(&values[0], double(id));
    for (size_t i = 1; i < words.size(); ++i)
        ArgumentFrom(words[i], &values[i]);
    // These pointers refer into values, which must not be resized from here on.
    std::vector<RValue*> args(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        args[i] = &values[i];
    RValue result;
    RValue_InitUnset(&result);
    ZZObjectBase* global = GC_GetGlobalObject();
    // Script errors are caught and printed here so that they do not unwind into the overlay. The
    // frees below then run on both paths.
    try {
        Function_CallByIndex(global, global, &result, int(args.size()), executor, args.data());
        PrintValue(&result);
    } catch (const DEDUDEvoruvuvu& exception) {
        PrintException(exception);
    } catch (...) {
        g_ReleaseConsole.Output("%s\n", "ERROR : unhandled exception");
    }
    RValue_Free(&result);
    for (RValue& v : values)
        RValue_Free(&v);
}

void AddCandidate(std::vector<const char*>* out, const char* name, const char* word)
{
    // A case-sensitive match anywhere in the name; an empty word matches every name. The pointer
    // is borrowed, not copied.
    if (name && std::strstr(name, word))
        out->push_back(name);
}

bool IsSingleWord(const char* text)
{
    return !std::strpbrk(text, " \r\n@");
}

} // namespace

// Cuts from the front up to the first line end past the excess, so the log never starts in
// mid-line. With "ab\ncd\nef" and a limit of 4 the excess is 4; the break ending at 3 is too
// early, the one ending at 6 is taken, and "ef" remains. Without a break past that point the text
// stays whole.
void DebugOverlay_TrimLog(std::string* text, size_t limit)
{
    const size_t n = text->size();
    if (n <= limit)
        return;
    const size_t excess = n - limit;
    for (size_t i = 0; i < n; ++i) {
        const char c = (*text)[i];
        if (c != '\r' && c != '\n')
            continue;
        size_t end = i + 1;
        // Two different break characters in a row count as one line end, two equal ones as two.
        if (end < n && ((*text)[end] == '\r' || (*text)[end] == '\n') && (*text)[end] != c)
            ++end;
        if (end > excess) {
            text->erase(0, end);
            return;
        }
        i = end - 1;
    }
}

namespace {

// The console hook: the text appended to the log and the log trimmed; the hook installed before it still gets
// every text.
void DebugOverlay_LogSink(const char* text)
{
    LogState& log = Log();
    if (text) {
        log.lock.Lock();
        log.text += text;
        DebugOverlay_TrimLog(&log.text, kLogBufferCharacters);
        log.lock.Unlock();
    }
    // Called after the unlock, so the earlier hook can use the log itself. It receives null texts
    // too.
    if (log.previous)
        log.previous(text);
}

} // namespace

void DebugOverlay_InstallLogSink()
{
    LogState& log = Log();
    const ConsoleHook current = Console_GetHook();
    // Installing twice would make the sink its own predecessor and recurse without end.
    if (current == DebugOverlay_LogSink)
        return;
    log.previous = current;
    Console_SetHook(DebugOverlay_LogSink);
}

std::string DebugOverlay_LogText()
{
    LogState& log = Log();
    log.lock.Lock();
    // A copy, so the caller can read it at leisure while other threads keep logging.
    std::string copy = log.text;
    log.lock.Unlock();
    return copy;
}

void DebugOverlay_ClearLog()
{
    LogState& log = Log();
    log.lock.Lock();
    log.text.clear();
    log.lock.Unlock();
}

void DebugOverlay_RunCommand(const char* line)
{
    const std::vector<std::string> words = SplitWords(line);
    if (words.empty())
        return;
    const char* command = words[0].c_str();
    int32_t id = -1;
    // A function hides a script of the same name, and a built-in variable is tried only when
    // neither exists.
    if (!Function_Find(command, &id)) {
        const int32_t script = Script_FindByName(command);
        id = script >= 0 ? kScriptIdBase + script : -1;
    }
    if (id < 0) {
        if (!PrintBuiltinVariable(command))
            g_ReleaseConsole.Output("ERROR : unknown command \"%s\"\n", command);
        return;
    }
    RunFunction(id, words);
}

std::vector<const char*> DebugOverlay_Candidates(const char* word)
{
    std::vector<const char*> out;
    for (int32_t i = 0; i < Function_Count(); ++i) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t argc = 0;
        Function_Get(i, &name, &handler, &argc);
        // Names starting with two @ signs are kept out of the completion list.
        if (name && !(name[0] == '@' && name[1] == '@'))
            AddCandidate(&out, name, word);
    }
    for (int32_t i = 0; i < Variable_BuiltIn_Count(); ++i)
        AddCandidate(&out, Variable_BuiltIn_GetName(i), word);
    for (int32_t i = 0; i < Object_Count(); ++i)
        AddCandidate(&out, Object_GetName(i), word);
    const DebugOverlayHooks& hooks = DebugOverlay_GetHooks();
    const uint32_t strings = hooks.stringCount && hooks.string ? hooks.stringCount() : 0;
    for (uint32_t i = 0; i < strings; ++i) {
        const char* text = hooks.string(i);
        if (!text || !IsSingleWord(text) || !std::strstr(text, word))
            continue;
        // Only strings are checked for duplicates, against everything gathered so far.
        if (std::none_of(out.begin(), out.end(), [&](const char* c) { return std::strcmp(c, text) == 0; }))
            out.push_back(text);
    }
    const size_t wordLength = std::strlen(word);
    // Names that start with the word come first, then shorter ones, then alphabetical order. For
    // "draw", draw_self precedes draw_text, and redraw follows both although it is shorter.
    std::stable_sort(out.begin(), out.end(), [&](const char* a, const char* b) {
        const bool aStarts = std::strncmp(a, word, wordLength) == 0, bStarts = std::strncmp(b, word, wordLength) == 0;
        if (aStarts != bStarts)
            return aStarts;
        const size_t la = std::strlen(a), lb = std::strlen(b);
        if (la != lb)
            return la < lb;
        return std::strcmp(a, b) < 0;
    });
    return out;
}

void DebugOverlay_AddHistory(const char* line)
{
    std::vector<std::string>& history = Log().history;
    // At the limit the oldest line makes room for the new one.
    if (int32_t(history.size()) >= kMaxLogHistory)
        history.erase(history.begin());
    history.emplace_back(line);
}

const std::vector<std::string>& DebugOverlay_History()
{
    // This is the live list: DebugOverlay_AddHistory can shift or reallocate it, so references to
    // its entries do not survive that call.
    return Log().history;
}
