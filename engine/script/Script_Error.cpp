/*
 * Raises script errors as C++ exceptions and reports those that nothing caught. Error_Show builds
 * its text from the running event and bytecode, wraps it in an exception struct and throws it, or
 * passes the text to Error_ShowUnhandled when no struct can be made. Error_ShowUnhandled records
 * the error and asks the shell to end the game, while Exception_HandleUnhandled runs the script's
 * handler or the default report and ends the process. The shell hooks and context names are
 * optional, so each pointer is tested before its call.
 */
#include "script/Script_Error.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/JS_Convert.h"
#include "core/MainThread.h"
#include "core/RValue_Local.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/StringBuilder.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "script/Code_Event.h"
#include "script/Code_Method.h"
#include "script/Code_StackTrace.h"
#include "script/DebugInfo_Lines.h"
#include "script/VM_Exec.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Declared ahead because Error_Show needs it before its definition further down.
void Exception_Create(RValue* result, const char* message, const char* longMessage, const char* script, int32_t line,
                      const char* const* stackTrace, int32_t count);

// The buffer size for FormatV, with the closing zero: at most 1023 characters survive.
constexpr int kErrorTextBytes = 1024;
// Limits the composed part only; Error_Show adds the code location afterwards, so a long message
// can end up slightly larger.
constexpr size_t kLongMessageLimit = 32767;
constexpr size_t kFrameUnderscores = 43;
constexpr size_t kReportLine = 92;
constexpr uint32_t kMemberAttributes = ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE;
// IsExceptionStruct recognises exceptions by comparing class names with this text, so a struct
// made under another name would be treated as an ordinary value.
const char kExceptionClass[] = "DEDUDEvoruvuvu";

bool g_shown = false;
// While this is set Error_ShowUnhandled returns at once, so only the first error is shown until
// Error_ClearAborting.
bool g_aborting = false;
bool g_errorOnWarning = false;
// Errors raised on other threads are shown too: the text is replaced under its own lock.
std::mutex g_lastErrorLock;
std::string g_lastError;
ErrorShellHooks g_hooks{};
ErrorContextNames g_names{};

RValue Undefined()
{
    RValue v;
    RValue_InitUndefined(&v);
    return v;
}

// Undefined means that no script handler is installed.
RValue g_handler = Undefined();

// The handler dies with its game.
void ForgetHandler(void*)
{
    RValue_InitUndefined(&g_handler);
}

// The target (already released) takes the source's content and reference; the source is left undefined.
void TakeValue(RValue* target, RValue* source)
{
    // The bytes move without touching any reference count. A target that still owned something
    // would leak it, and a source left as it was would release the same reference a second time.
    std::memcpy(static_cast<void*>(target), source, sizeof(RValue));
    RValue_InitUndefined(source);
}

std::string FormatV(const char* format, va_list args)
{
    char text[kErrorTextBytes];
    // Longer text is cut, and vsnprintf still writes the closing zero.
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures. It works on a copy because a va_list that vsnprintf has used
    // cannot be read again for the second pass.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size_t(n > 0 ? n : 0), '\0');
    // The extra byte is the closing zero, for which std::string already keeps room. A failed
    // measurement gives size 0 and so an empty text.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

const char* OrUndefined(const char* name)
{
    return name ? name : "<undefined>";
}

std::string ShaderPart(const char* text)
{
    bool fragment = false;
    // The hook also sets fragment. Without a hook the text speaks of a vertex shader named
    // "<undefined>".
    const char* shader = g_names.compilingShader ? g_names.compilingShader(&fragment) : nullptr;
    const char* prefix = fragment ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                  : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
    return Format("%s%s\n\n\n%s\n", prefix, OrUndefined(shader), text);
}

// The first part of the long message, by the kind of code that runs.
std::string Compose(const char* text, int32_t action)
{
    const CurrentEvent& event = g_CurrentEvent;
    switch (event.type) {
    case EVENT_ROOM_CREATION_CODE:
        return Format("%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "",
                      OrUndefined(g_names.room ? g_names.room() : nullptr), text);
    case EVENT_SHADER_COMPILATION:
        return ShaderPart(text);
    case EVENT_TIMELINE_MOMENT: {
        const char* timeline = g_names.timeline ? g_names.timeline(event.objectIndex) : nullptr;
        return Format("%sERROR in action number %d\nat time step%d of time line %s:\n%s", "", action, event.subtype,
                      OrUndefined(timeline), text);
    }
    // Every event type without its own case is described by the event and object names.
    default: {
        std::string description = g_names.event ? g_names.event(event.type, event.subtype) : "<undefined>";
        return Format("%sERROR in action number %d\nof %s for object %s:\n%s", "", action, description.c_str(),
                      OrUndefined(g_names.object ? g_names.object(event.objectIndex) : nullptr), text);
    }
    }
}

bool IsExceptionStruct(const RValue& value)
{
    const ZZObjectBase* object = value.Kind() == VALUE_OBJECT ? value.obj : nullptr;
    return object && object->m_pClassName && std::strcmp(object->m_pClassName, kExceptionClass) == 0;
}

std::string TextOf(const RValue* value)
{
    StringBuilder text;
    text.AppendValue(value);
    return text.Text();
}

RValue* MemberOf(const RValue& value, const char* name)
{
    ZZObjectBase* object = value.Kind() == VALUE_OBJECT ? value.obj : nullptr;
    return object ? object->FindVarSlotByName(name) : nullptr;
}

ZZObjectBase* NewExceptionPrototype()
{
    ZZObjectBase* prototype = ZZObjectBase_Alloc(1, VALUE_UNSET, OBJECT_KIND_BUILTIN_PROTOTYPE);
    prototype->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    prototype->m_pClassName = "[[DEDUDEvoruvuvu]]";
    // The function is left out of ATTR_ENUMERABLE, unlike the exception's data members, so it does
    // not count as one of them in an enumeration.
    prototype->AddObject("toString", JS_NewFunctionObject(Struct_ToString, 0), ATTR_CONFIGURABLE | ATTR_WRITABLE);
    return prototype;
}

void AddStackTrace(ZZObjectBase* exception, const char* const* stackTrace, int32_t count)
{
    RValue array;
    RValue_InitUnset(&array);
    array.kind = VALUE_ARRAY;
    array.arr = Array_Create();
    // If no array was created the loop does not run, and the member is still added.
    for (int32_t i = 0; array.arr && i < count; ++i) {
        RValue text;
        RValue_InitString(&text, stackTrace[i]);
        array.arr->Append(&text);
        RValue_Free(&text);
    }
    exception->AddValue("stacktrace", &array, kMemberAttributes);
    RValue_Free(&array);
}

// The text of an unhandled exception as the runner reports it: the long message between lines of '#', then the
// stack trace; any other value by its text.
std::string UnhandledReport(const RValue& exception)
{
    TErrStreamConsole report;
    if (!IsExceptionStruct(exception)) {
        report.Output("%s\n", TextOf(&exception).c_str());
        return report.GetText();
    }
    std::string line(kReportLine, '#');
    RValue* longMessage = MemberOf(exception, "longMessage");
    report.Output("%s\n", line.c_str());
    // No line end is added here, since the long message from Error_Show already finishes with one.
    report.Output("%s", longMessage ? TextOf(longMessage).c_str() : "");
    report.Output("%s\n", line.c_str());
    RValue* trace = MemberOf(exception, "stacktrace");
    // The conditions are tested in order, so a missing trace, or a member that a script replaced
    // with something other than an array, prints no lines.
    for (int32_t i = 0; trace && trace->Kind() == VALUE_ARRAY && trace->arr && i < trace->arr->length; ++i)
        report.Output("%s\n", TextOf(&trace->arr->items[i]).c_str());
    return report.GetText();
}

int32_t ShowUnhandledReport(const RValue& exception)
{
    Error_ShowUnhandled(UnhandledReport(exception).c_str());
    // The exit code when no handler decides it.
    return 1;
}

// The handler's answer as the exit code. A handler that raises in turn leaves the runner's own report.
int32_t CallHandler(const RValue& exception)
{
    RValue result;
    // Starting at 1 makes the exit code 1 if the call leaves the result untouched.
    RValue_InitReal(&result, 1.0);
    RValue argument;
    RValue_Copy(&argument, &exception);
    RValue* arguments[] = {&argument};
    int32_t exitCode = 1;
    try {
        ZZObjectBase* global = GC_GetGlobalObject();
        Method_CallValue(global, global, &result, 1, &g_handler, arguments);
        // Set once the handler has answered, so that later errors no longer write the "ERROR!!!"
        // line to the console.
        Error_SetSuppressed(true);
        exitCode = RValue_ToInt32(&result);
    } catch (const DEDUDEvoruvuvu&) {
        // The handler's own exception is dropped; the report is about the one it was called for.
        exitCode = ShowUnhandledReport(exception);
    }
    RValue_Free(&argument);
    RValue_Free(&result);
    return exitCode;
}

// The handler as a method value, or undefined to clear it; false after a report.
bool HandlerFrom(const RValue& function, RValue* handler)
{
    switch (function.Kind()) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF: {
        // A reference carries the id in its 32-bit field, while the numeric kinds are converted.
        int32_t id = function.Kind() == VALUE_REF ? function.v32 : RValue_ToInt32(&function);
        if (!Function_IsValidId(id)) {
            Runtime_Error("attempting to call invalid function with script index %d", id);
            // Runtime_Error can come back without throwing, so false tells the caller to leave the
            // installed handler alone.
            return false;
        }
        Method_FromFunctionId(handler, id);
        return true;
    }
    case VALUE_UNDEFINED:
        // The caller passes handler in as undefined, so nothing needs writing to clear it.
        return true;
    default:
        if (!RValue_IsCallable(&function)) {
            Runtime_Error("argument needs to be callable");
            return false;
        }
        RValue_Copy(handler, &function);
        return true;
    }
}

} // namespace

// --- raising

void Runtime_Warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    // With the flag on, the warning takes the error path and no "Warning!" line is written.
    if (g_errorOnWarning) {
        Runtime_ErrorText(text.c_str());
        return;
    }
    const ScriptStackFrame* frame = ScriptStackFrame_Head();
    // Frame lines count from 0 and are printed from 1: a stored 41 prints as 42. Without a frame
    // the line prints as 0.
    g_ReleaseConsole.Output("Warning! - %s(%d) : %s\n", frame && frame->name ? frame->name : "<unknown>",
                            frame ? frame->line + 1 : 0, text.c_str());
}

namespace {

// Where the running bytecode stands: its block's name, and its source line with the line's text when the debug
// information has them (line 0 otherwise).
struct BytecodePlace {
    const char* name = nullptr;
    int32_t line = 0;
    const char* lineText = nullptr;
};

BytecodePlace RunningBytecode()
{
    BytecodePlace place;
    const VMContext* c = VM_CurrentContext();
    // A null name tells Error_Show that no bytecode is running, so it adds no location.
    if (!c)
        return place;
    place.name = c->name ? c->name : "<unknown>";
    const int32_t* pair = DebugInfo_FindLine(c->debugWords, c->current);
    if (pair && c->source) {
        int32_t line = DebugInfo_GetSourceLine(pair, c->source, nullptr);
        if (line >= 0) {
            place.line = line;
            place.lineText = DebugInfo_GetLineText(pair, c->source);
        }
    }
    return place;
}

} // namespace

void Error_Show(const char* text)
{
    // The stored action counts from 0, so the first one is reported as number 1.
    int32_t action = g_CurrentEvent.action + 1;
    std::string composed = Compose(text, action);
    // Cut before the location is added, so that even a huge message keeps its "at ..." line.
    if (composed.size() > kLongMessageLimit)
        composed.resize(kLongMessageLimit);
    std::string longMessage = composed + "\n";
    BytecodePlace bytecode = RunningBytecode();
    if (bytecode.lineText)
        longMessage += Format(" at %s (line %d) - %s\n", bytecode.name, bytecode.line, bytecode.lineText);
    else if (bytecode.name)
        longMessage += Format("at %s\n", bytecode.name);
    // In these two cases no exception struct is built and the function returns instead of
    // throwing. Code that raises an error must therefore be ready to continue after the call.
    if (!Error_VariableNamesLoaded() || !Thread_IsMainThread()) {
        Error_ShowUnhandled(longMessage.c_str());
        return;
    }
    std::vector<std::string> trace = ScriptStackFrame_Texts();
    // These pointers refer into the strings of trace, which must stay alive and unchanged until
    // Exception_Create has used them.
    std::vector<const char*> traceTexts;
    for (const std::string& t : trace)
        traceTexts.push_back(t.c_str());
    const ScriptStackFrame* head = ScriptStackFrame_Head();
    // The top stack frame names the script if it can, then the running bytecode block, then
    // "unknown".
    const char* script = head && head->name ? head->name : bytecode.name ? bytecode.name : "unknown";
    RValue exception;
    Exception_Create(&exception, text, longMessage.c_str(), script, bytecode.line, traceTexts.data(),
                     int32_t(traceTexts.size()));
    // The thrown object holds its own copy of the value. The local one is released before the
    // throw, because nothing after the throw would run to do it.
    DEDUDEvoruvuvu thrown(exception);
    RValue_Free(&exception);
    throw thrown;
}

void Error_ShowUnhandled(const char* text)
{
    if (g_aborting)
        return;
    Error_ShowFramedMessage(text);
    {
        // The inner block frees the lock before the console and the hook run. The mutex is not
        // recursive, so a hook that asked for Error_LastText under the lock would hang.
        std::lock_guard<std::mutex> guard(g_lastErrorLock);
        g_lastError = text;
    }
    if (!Error_IsSuppressed())
        g_ReleaseConsole.Output("ERROR!!! :: %s\n", text);
    Console_Flush();
    g_shown = true;
    // Set before the hook is called, so that an error raised while the game ends returns at the
    // top instead of starting the whole sequence again.
    g_aborting = true;
    if (g_hooks.endGame)
        g_hooks.endGame();
}

// Rewrites the text for the dialog: a rule of underscores first, tabs widened to spaces, and each
// line end made "\r\n". Without a dialog hook nothing is built.
void Error_ShowFramedMessage(const char* text)
{
    if (!g_hooks.showDialog)
        return;
    std::string framed = "\r\n" + std::string(kFrameUnderscores, '_') + "\r\n";
    std::string line;
    for (const char* p = text; *p; ++p) {
        if (*p == '\t') {
            line += "       ";
        } else if (*p == '\r' || *p == '\n') {
            framed += line + "\r\n";
            line.clear();
            // Two different line-end characters in a row are one break, two equal ones are two:
            // "a\r\nb" keeps one break, while "a\n\nb" keeps its empty line. At the last character
            // p[1] is the closing zero.
            if ((p[1] == '\r' || p[1] == '\n') && p[1] != *p)
                ++p;
        } else {
            line += *p;
        }
    }
    // Text after the last line end is added without a break of its own.
    framed += line;
    g_hooks.showDialog(framed.c_str());
}

// --- flags

bool Error_Occurred()
{
    return g_shown;
}

std::string Error_LastText()
{
    std::lock_guard<std::mutex> guard(g_lastErrorLock);
    // The copy is made while the lock is held, so the caller's text stays as it is when another
    // thread raises an error.
    return g_lastError;
}

void Error_SetOccurred(bool occurred)
{
    g_shown = occurred;
}

void Error_SetLastText(const char* text)
{
    std::lock_guard<std::mutex> guard(g_lastErrorLock);
    // Null clears the text, as a std::string cannot be assigned from a null pointer.
    g_lastError = text ? text : "";
}

void Error_SetErrorOnWarning(bool on)
{
    g_errorOnWarning = on;
}

bool Error_IsAborting()
{
    return g_aborting;
}

void Error_ClearAborting()
{
    g_aborting = false;
}

void Error_SetShellHooks(const ErrorShellHooks& hooks)
{
    g_hooks = hooks;
}

void Error_SetContextNames(const ErrorContextNames& names)
{
    g_names = names;
}

// --- the script exception

DEDUDEvoruvuvu::DEDUDEvoruvuvu(const RValue& value)
{
    RValue_Copy(&m_value, &value);
}

DEDUDEvoruvuvu::DEDUDEvoruvuvu(const DEDUDEvoruvuvu& other)
{
    // C++ may copy an exception object while throwing or catching it. Each copy takes its own
    // value here, which matches the release in each destructor.
    RValue_Copy(&m_value, &other.m_value);
}

DEDUDEvoruvuvu::~DEDUDEvoruvuvu()
{
    RValue_Free(&m_value);
}

std::string DEDUDEvoruvuvu::Member(const char* name) const
{
    const RValue* member = MemberOf(m_value, name);
    // Only string members give text: "message" works, while "line" is a number and yields an empty
    // string, as does a missing member.
    return member && member->Kind() == VALUE_STRING && member->str && member->str->text ? member->str->text : "";
}

namespace {

// The result becomes a new exception struct: class "DEDUDEvoruvuvu" under a new "[[DEDUDEvoruvuvu]]" prototype
// whose "toString" gives the struct's text, with the members message, longMessage, script, line and stacktrace
// (an array of the given texts).
void Exception_Create(RValue* result, const char* message, const char* longMessage, const char* script, int32_t line,
                      const char* const* stackTrace, int32_t count)
{
    ZZObjectBase* exception = ZZObjectBase_Alloc(8);
    Struct_InitObject(exception);
    exception->m_pClassName = kExceptionClass;
    exception->m_pPrototype = NewExceptionPrototype();
    // The prototype is stored by plain assignment, so the collector has to be told of the new link
    // by hand.
    GC_WriteBarrier(exception, exception->m_pPrototype);
    // The result is overwritten without a release, so it must not own anything when it comes in.
    RValue_InitObject(result, exception);
    // The struct stays rooted while its members are made, as building the strings and the trace
    // array allocates. The push and the pop below must stay paired.
    GC_PushRoot(exception);
    exception->AddString("message", message, kMemberAttributes);
    exception->AddString("longMessage", longMessage, kMemberAttributes);
    exception->AddString("script", script, kMemberAttributes);
    exception->AddReal("line", line, kMemberAttributes);
    AddStackTrace(exception, stackTrace, count);
    GC_PopRoots(1);
}

} // namespace

void Exception_Throw(const RValue& value)
{
    // An exception struct is thrown on unchanged, so it keeps the message and stack trace of the
    // place where it was first made. Other values are turned into text and raised as a new error.
    if (IsExceptionStruct(value))
        throw DEDUDEvoruvuvu(value);
    RValueLocal converted;
    // If the value cannot be converted, the function returns without raising anything itself.
    if (JS_ToString(&converted.v, &value) != CONVERT_OK)
        return;
    std::string text = TextOf(&converted.v);
    RValue* callstack = value.Kind() == VALUE_OBJECT ? MemberOf(value, "callstack") : nullptr;
    if (callstack)
        Runtime_Error("Unable to find a handler for exception %s\n%s\n", text.c_str(), TextOf(callstack).c_str());
    else
        Runtime_Error("Unable to find a handler for exception %s\n", text.c_str());
}

// Does not return. The exit code comes from the script's handler if one is installed, otherwise it
// is 1, and it goes to the release hook as well as to the system.
void Exception_HandleUnhandled(const RValue& exception)
{
    int32_t exitCode = RValue_IsCallable(&g_handler) ? CallHandler(exception) : ShowUnhandledReport(exception);
    if (g_hooks.releaseAll)
        g_hooks.releaseAll(exitCode);
    GC_StopThread();
    Console_Flush();
    // _Exit runs no destructors or exit handlers and need not write out buffered output, so both
    // flushes have to come before it.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

// Installs a new handler and returns the previous one, or undefined if there was none. The
// argument is checked first, so a bad one leaves the old handler and the result as they were.
void F_ExceptionUnhandledHandler(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    RValue handler = Undefined();
    RValue none = Undefined();
    if (!HandlerFrom(argc > 0 ? args[0] : none, &handler))
        return;
    if (g_handler.Kind() == VALUE_OBJECT && g_handler.obj)
        ObjectContainer_Remove(g_handler.obj);
    if (handler.Kind() == VALUE_OBJECT && handler.obj) {
        GC_KeepAlive(handler.obj);
        GC_RegisterCache(ForgetHandler, nullptr);
    }
    RValue_Free(&result);
    // The order matters: the old handler moves to the released result, which leaves g_handler
    // undefined and ready to take the new one. Swapped, the old handler would be overwritten and
    // lost.
    TakeValue(&result, &g_handler);
    TakeValue(&g_handler, &handler);
}

void Script_Error_RegisterBuiltins()
{
    Function_Add("exception_unhandled_handler", F_ExceptionUnhandledHandler, 1, 0);
}

void VM_Error(VMContext* context, const char* format, ...)
{
    // Marked even when errors are suppressed and nothing is shown.
    Error_SetPending();
    if (!Error_IsSuppressed()) {
        va_list args;
        va_start(args, format);
        // If this throws, the context below is not touched, and the exception itself takes control
        // out of the failed instruction.
        Runtime_ErrorV(format, args);
        va_end(args);
    }
    // Suppressed, or shown without a throw (the game is ending then): the context stops at its next loop test
    // rather than running on past a failed instruction.
    if (context) {
        context->pc = context->size;
        context->aborted = true;
    }
}
