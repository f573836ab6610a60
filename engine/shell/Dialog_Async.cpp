/*
 * Runs script-requested dialogs one after another without blocking the game. Ask links a new
 * context into the pending list and, if the list was empty, ShowOldest opens it through the
 * backend. PollShown then waits for the answer, Complete stores it in the context, and
 * DialogProcess turns it into a result map, unlinks the context and opens the next dialog. The
 * pending list and the shown pointer in g_dialogs are shared by all these steps.
 */
#include "shell/Dialog_Async.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "data/CDS_Map.h"
#include "input/IO_Startup.h"
#include "script/Builtin_Args.h"
#include "shell/Window_Geometry.h"
#include "shell/Window_Main.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Declared early because the built-in table below takes their addresses as template arguments; the
// definitions follow the context's constructor.
int32_t Question_ShowAsync(const char* caption, const char* text);
int32_t Message_ShowAsync(const char* caption, const char* text);
int32_t InputQuery_ShowAsync(const char* caption, const char* prompt, const char* initial);

constexpr const char* kLoginCaption = "Login";

// The pending dialogs, newest first; the oldest is the one shown. Main thread only.
struct PendingDialogs {
    DIALOG_REQ_CONTEXT* newest = nullptr;
    // Stays set after the answer has arrived, until DialogProcess or the destructor clears it, so
    // no second dialog opens before the first is delivered.
    DIALOG_REQ_CONTEXT* shown = nullptr;
};

PendingDialogs g_dialogs;

// Walks the links themselves, so removing the head needs no special case. A context not in the
// list is left alone, which lets both DialogProcess and the destructor call this.
void Leave(DIALOG_REQ_CONTEXT* context)
{
    DIALOG_REQ_CONTEXT** link = &g_dialogs.newest;
    while (*link && *link != context)
        link = &(*link)->m_pNextDialog;
    if (*link)
        *link = context->m_pNextDialog;
    context->m_pNextDialog = nullptr;
}

DIALOG_REQ_CONTEXT* Oldest()
{
    DIALOG_REQ_CONTEXT* oldest = g_dialogs.newest;
    while (oldest && oldest->m_pNextDialog)
        oldest = oldest->m_pNextDialog;
    return oldest;
}

// Undoes the login's use of the caption for the user name and the prompt for the password. The
// request only borrows the context's strings, so it must not outlive the context.
AsyncDialogRequest RequestOf(const DIALOG_REQ_CONTEXT* context)
{
    const DialogKind kind = DialogKind(context->m_kind);
    if (kind == kDialogLogin)
        return {kind, kLoginCaption, "", context->m_pCaption, context->m_pPrompt};
    return {kind, context->m_pCaption, context->m_pPrompt, context->m_pDefault, nullptr};
}

// --- the answer

struct Reply {
    int32_t status;
    std::string bytes; // the answer text; a login's user name and password joined by one NUL byte
};

Reply ReplyOf(DialogKind kind, const DialogAnswer& answer)
{
    if (!answer.ok)
        return {0, std::string()};
    switch (kind) {
    case kDialogInput:
        return {1, Dialog_CutText(answer.text.c_str(), kDialogTextBytes)};
    case kDialogQuestion:
        return {1, "1"};
    case kDialogMessage:
        return {1, "OK"};
    case kDialogLogin:
        break;
    }
    // User "bob" with password "x" gives the five bytes "bob", NUL, "x" and status 4. Cutting from
    // c_str() means the user name holds no NUL, so the first one is always the separator.
    const std::string user = Dialog_CutText(answer.text.c_str(), kDialogTextBytes);
    std::string bytes = user;
    bytes += '\0';
    bytes += Dialog_CutText(answer.password.c_str(), kDialogTextBytes);
    return {user.empty() ? 0 : int32_t(user.size()) + 1, bytes};
}

// The request is finished with the answer: the next poll delivers it.
void Complete(DIALOG_REQ_CONTEXT* context, const DialogAnswer& answer)
{
    const Reply reply = ReplyOf(DialogKind(context->m_kind), answer);
    HttpMutexScope lock;
    MemoryManager::Free(context->m_pData);
    context->m_pData = static_cast<uint8_t*>(MemoryManager::Alloc(reply.bytes.size() + 1, __FILE__, __LINE__, true));
    std::memcpy(context->m_pData, reply.bytes.data(), reply.bytes.size());
    context->m_bufferSize = context->m_dataLength = int32_t(reply.bytes.size());
    context->m_httpStatus = reply.status;
    context->m_poll = nullptr;
    context->m_status = ASYNC_STATUS_FINISHED;
}

void PollShown(HTTP_REQ_CONTEXT* base)
{
    auto* context = static_cast<DIALOG_REQ_CONTEXT*>(base);
    DialogAnswer answer{};
    // While the user has not answered, poll returns false and the context is left unchanged for
    // the next call.
    if (context == g_dialogs.shown && Dialog_Backend().poll(&answer))
        Complete(context, answer);
}

// Shows the oldest pending dialog; one that cannot be shown is answered as cancelled at once.
void ShowOldest()
{
    DIALOG_REQ_CONTEXT* oldest = Oldest();
    g_dialogs.shown = oldest;
    if (!oldest)
        return;
    const AsyncDialogRequest request = RequestOf(oldest);
    if (!Dialog_Available()) {
        // For a login only the fixed caption is printed, which keeps the user name and password
        // off the console.
        g_ReleaseConsole.Output("%s\n", request.kind == kDialogLogin ? request.caption : request.text);
        Complete(oldest, DialogAnswer{});
        return;
    }
    // The question is shown the way the modal one is: after the window's pending messages.
    if (request.kind == kDialogQuestion)
        Window_ProcessMessages();
    if (!Dialog_Backend().open(request)) {
        Complete(oldest, DialogAnswer{});
        return;
    }
    oldest->m_poll = PollShown;
}

// Uses the stored length, since a login's answer has a NUL in the middle.
std::string AnswerText(const DIALOG_REQ_CONTEXT* context)
{
    const char* data = reinterpret_cast<const char*>(context->m_pData);
    return data ? std::string(data, size_t(context->m_dataLength)) : std::string();
}

// Each entry is a key, a number and a text; a null text makes it a number. The leading figure must
// equal the number of entries.
int32_t ResultMap(const DIALOG_REQ_CONTEXT* context)
{
    const double id = context->m_id;
    const double status = context->m_httpStatus;
    const std::string answer = AnswerText(context);
    switch (DialogKind(context->m_kind)) {
    case kDialogMessage:
        return DsMap_CreateFromPairs(2, "id", id, nullptr, "status", status, nullptr);
    case kDialogLogin: {
        // A cancelled login has no separator, so both texts come out empty.
        const size_t separator = answer.find('\0');
        const std::string user = answer.substr(0, separator);
        const std::string password = separator == std::string::npos ? std::string() : answer.substr(separator + 1);
        return DsMap_CreateFromPairs(4, "id", id, nullptr, "username", 0.0, user.c_str(), "password", 0.0,
                                     password.c_str(), "status", status, nullptr);
    }
    case kDialogInput:
    case kDialogQuestion:
        break;
    }
    // strtod reads the leading number: "12abc" gives 12 and "abc" gives 0.
    return DsMap_CreateFromPairs(4, "id", id, nullptr, "result", 0.0, answer.c_str(), "value",
                                 std::strtod(answer.c_str(), nullptr), nullptr, "status", status, nullptr);
}

// The delivery: the result map; the dialog leaves the pending list and the next one is shown.
int32_t DialogProcess(HTTP_REQ_CONTEXT* base, void*, int32_t* mapId)
{
    auto* context = static_cast<DIALOG_REQ_CONTEXT*>(base);
    *mapId = ResultMap(context);
    // Must come before ShowOldest, which would otherwise find this same context as the oldest and
    // open it again.
    Leave(context);
    if (g_dialogs.shown == context)
        g_dialogs.shown = nullptr;
    if (!g_dialogs.shown)
        ShowOldest();
    return ASYNC_DIALOG;
}

int32_t Ask(DialogKind kind, const char* caption, const char* prompt, const char* initial)
{
    DIALOG_REQ_CONTEXT* context = nullptr;
    bool nonePending = false;
    {
        HttpMutexScope lock;
        context = new DIALOG_REQ_CONTEXT(kind, caption, prompt, initial);
        // Read before the new context is linked, as the list is never empty afterwards. If others
        // are pending, DialogProcess opens this one when its turn comes.
        nonePending = g_dialogs.newest == nullptr;
        context->m_pNextDialog = g_dialogs.newest;
        g_dialogs.newest = context;
    }
    const int32_t id = context->m_id;
    // Called after the lock is released; Complete, which it may reach, takes the lock itself.
    if (nonePending)
        ShowOldest();
    return id;
}

// --- built-ins

template <DialogKind Kind>
void F_AskText(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const std::string prompt = ZZGS(args, 0);
    const std::string initial = ZZGS(args, 1);
    const int32_t id = Kind == kDialogLogin ? Login_ShowAsync(prompt.c_str(), initial.c_str())
                                            : InputQuery_ShowAsync(Window_GetCaption(), prompt.c_str(), initial.c_str());
    RValue_InitReal(&result, id);
}

template <int32_t (*Show)(const char*, const char*)>
void F_Show(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const std::string text = ZZGS(args, 0);
    const int32_t id = Show(Window_GetCaption(), text.c_str());
    IO_Clear();
    RValue_InitReal(&result, id);
}

// The integer and string requests run the same code; the number is found under "value" in the
// result map.
const BuiltinFunction kRows[] = {
    {"show_message_async", F_Show<Message_ShowAsync>, 1},
    {"show_question_async", F_Show<Question_ShowAsync>, 1},
    {"get_integer_async", F_AskText<kDialogInput>, 2},
    {"get_string_async", F_AskText<kDialogInput>, 2},
    {"get_login_async", F_AskText<kDialogLogin>, 2},
};

// Null becomes an empty string, so a constructed context has no null texts. The copies are
// released with MemoryManager::Free in the destructor.
char* Copy(const char* text)
{
    return MemoryManager::StrDup(text ? text : "");
}

} // namespace

DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(DialogKind kind, const char* caption, const char* prompt, const char* initial)
    : HTTP_REQ_CONTEXT(nullptr, 0, DialogProcess, nullptr, nullptr, false)
{
    m_pCaption = Copy(caption);
    m_pPrompt = Copy(prompt);
    m_pDefault = Copy(initial);
    m_kind = kind;
}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT()
{
    Leave(this);
    // After a normal delivery shown no longer points here, so the backend is closed only when a
    // context is destroyed while its dialog is still up.
    if (g_dialogs.shown == this) {
        g_dialogs.shown = nullptr;
        Dialog_Backend().close();
    }
    MemoryManager::Free(m_pCaption);
    MemoryManager::Free(m_pPrompt);
    MemoryManager::Free(m_pDefault);
}

namespace {

int32_t InputQuery_ShowAsync(const char* caption, const char* prompt, const char* initial)
{
    // The cut text is a temporary that lives until Ask returns, by which time the constructor has
    // copied it.
    return Ask(kDialogInput, caption, prompt, Dialog_CutText(initial, kDialogTextBytes).c_str());
}

int32_t Question_ShowAsync(const char* caption, const char* text)
{
    return Ask(kDialogQuestion, caption, text, "");
}

int32_t Message_ShowAsync(const char* caption, const char* text)
{
    return Ask(kDialogMessage, caption, text, "");
}

} // namespace

// The user name travels as the caption and the password as the prompt; RequestOf sorts them out
// again.
int32_t Login_ShowAsync(const char* userName, const char* password)
{
    return Ask(kDialogLogin, Dialog_CutText(userName, kDialogTextBytes).c_str(),
               Dialog_CutText(password, kDialogTextBytes).c_str(), "");
}

const BuiltinFunction* DialogAsync_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
