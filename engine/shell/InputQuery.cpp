/*
 * Puts up the modal dialogs for messages, questions, typed answers, file names and script errors.
 * Each dialog goes through the DialogBackend that Backend() picks, after Dialog_Available() has
 * been asked; without a display the text goes to the console and a fixed answer comes back, so an
 * unattended run does not wait. Message, question and text built-ins keep the debugger thread
 * running while their dialog is open, and the dialog built-ins call IO_Clear once it has closed,
 * so that input from that time does not reach the game.
 */
#include "shell/InputQuery.h"

#include "core/Console.h"
#include "core/Debug_MessageQueueHook.h"
#include "core/RValue.h"
#include "data/LoadSave.h"
#include "debug/Debug_Link.h"
#include "input/IO_Startup.h"
#include "platform/os/Clock.h"
#include "platform/window/OSDisplay.h"
#include "script/Builtin_Args.h"
#include "script/Script_Error.h"
#include "shell/CommandLine.h"
#include "shell/Window_Geometry.h"
#include "shell/Window_Main.h"

#include <cstdlib>
#include <iterator>

namespace {

bool Question_ShowModal(const char* caption, const char* text);
std::string Dialog_GetSaveFileName(const char* filter, const char* name, const char* folder, const char* title);

// File names hold at most this many characters.
constexpr size_t kPathCharacters = 259;
// A tenth of a second; Dialog_ShowError waits this long twice before the dialog appears.
constexpr int64_t kErrorDialogPauseMicros = 100000;

// Null selects the system's dialogs. Only the pointer is kept, so a backend that is set must
// outlive its use.
const DialogBackend* g_backend = nullptr;

const DialogBackend& Backend()
{
    return g_backend ? *g_backend : Dialog_SystemBackend();
}

// An empty result stands for no display, a cancelled dialog or an empty choice alike, and in these
// cases the allow lists are left alone.
std::string ChooseFile(bool save, const char* filter, const char* name, const char* folder, const char* title)
{
    const std::string offered = Dialog_CutText(name, kPathCharacters);
    if (!Dialog_Available()) {
        g_ReleaseConsole.Output("%s\n", title && *title ? title : (save ? "Save file" : "Open file"));
        return std::string();
    }
    std::string path;
    if (!Backend().file({save, filter, offered.c_str(), folder ? folder : "", title ? title : ""}, &path) ||
        path.empty())
        return std::string();
    // Only a save gets an extension added, and only the part after the last slash is searched for
    // a dot: with the filter "Text|*.txt", "/a.b/save" becomes "/a.b/save.txt" although the folder
    // has a dot.
    const std::string extension = save ? Dialog_DefaultExtension(filter) : std::string();
    const size_t slash = path.find_last_of('/');
    const std::string leaf = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!extension.empty() && leaf.find('.') == std::string::npos)
        path += "." + extension;
    // Added after the extension, so that the list holds the same path the game gets back and will
    // open.
    FileAllowList_Add(save ? &g_FileWriteAllowList : &g_FileReadAllowList, path.c_str(), false);
    return path;
}

// A connected debugger keeps being served while a modal dialog holds the main thread.
class DebuggerThreadScope {
public:
    DebuggerThreadScope() { Debug_StartThread(); }
    ~DebuggerThreadScope() { Debug_StopThread(); }
    DebuggerThreadScope(const DebuggerThreadScope&) = delete;
    DebuggerThreadScope& operator=(const DebuggerThreadScope&) = delete;
};

// show_message and show_question tell a connected debugger that the game is about to wait in a dialog.
void TellDebuggerOfModalDialog()
{
    if (Debug_IsConnected())
        Debug_QueueMessage(1, "Show modal dialog");
}

// --- built-ins

void F_GetInteger(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    std::string answer;
    bool ok = false;
    {
        DebuggerThreadScope served;
        ok = InputQuery_ShowModal(Window_GetCaption(), ZZGS(args, 0), ZZGS(args, 1), &answer);
    }
    IO_Clear();
    // After a cancel the result is left as the caller set it up. strtod takes the leading number:
    // "12abc" gives 12, and text without one gives 0.
    if (ok)
        RValue_InitReal(&result, std::strtod(answer.c_str(), nullptr));
}

void F_GetString(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    std::string answer;
    {
        DebuggerThreadScope served;
        // The return value is not needed: a cancelled dialog leaves answer empty, and the script
        // gets an empty string.
        InputQuery_ShowModal(Window_GetCaption(), ZZGS(args, 0), ZZGS(args, 1), &answer);
    }
    IO_Clear();
    RValue_SetString(&result, answer.c_str());
}

void F_ShowMessage(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    TellDebuggerOfModalDialog();
    {
        DebuggerThreadScope served;
        Window_MessageBox(ZZGS(args, 0));
    }
    IO_Clear();
}

void F_ShowQuestion(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    bool yes = false;
    TellDebuggerOfModalDialog();
    {
        DebuggerThreadScope served;
        yes = Question_ShowModal(Window_GetCaption(), ZZGS(args, 0));
    }
    IO_Clear();
    RValue_InitReal(&result, yes ? 1 : 0);
}

void F_ShowError(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const std::string text = ZZGS(args, 0);
    ZZGB(args, 1);
    // The error is raised as a script exception: the debugger hears of it once it has been reported, on the way out.
    struct TellDebugger {
        ~TellDebugger() { Debug_QueueMessage(1, "Show error"); }
    } tell;
    // The text is passed as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    Runtime_Error("%s", text.c_str());
}

void F_ShowInfo(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    g_ReleaseConsole.Output("show_info(str) not supported\n");
    IO_Clear();
}

// Save picks the dialog and Ext says whether arguments 2 and 3 exist. The short forms are
// registered with two arguments, so they must not touch the others.
template <bool Save, bool Ext>
void F_FileName(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const std::string filter = ZZGS(args, 0);
    const std::string name = ZZGS(args, 1);
    const std::string folder = Ext ? ZZGS(args, 2) : "";
    const std::string title = Ext ? ZZGS(args, 3) : "";
    const std::string path = Save ? Dialog_GetSaveFileName(filter.c_str(), name.c_str(), folder.c_str(), title.c_str())
                                  : Dialog_GetOpenFileName(filter.c_str(), name.c_str(), folder.c_str(), title.c_str());
    IO_Clear();
    RValue_SetString(&result, path.c_str());
}

const BuiltinFunction kRows[] = {
    {"show_message", F_ShowMessage, 1},
    {"show_question", F_ShowQuestion, 1},
    {"show_error", F_ShowError, 2},
    {"show_info", F_ShowInfo, 0},
    {"get_integer", F_GetInteger, 2},
    {"get_string", F_GetString, 2},
    {"get_open_filename", F_FileName<false, false>, 2},
    {"get_save_filename", F_FileName<true, false>, 2},
    {"get_open_filename_ext", F_FileName<false, true>, 4},
    {"get_save_filename_ext", F_FileName<true, true>, 4},
};

} // namespace

void Dialog_SetBackend(const DialogBackend* backend)
{
    g_backend = backend;
}

const DialogBackend& Dialog_Backend()
{
    return Backend();
}

std::string Dialog_CutText(const char* text, size_t max)
{
    std::string cut = text ? text : "";
    if (cut.size() <= max)
        return cut;
    // max counts bytes. cut[end] is the first byte to be dropped; if it is a UTF-8 continuation
    // byte, the cut would split a character, so end moves back to that character's first byte.
    // "aé" is 61 C3 A9: with max 2, end goes from 2 to 1 and "a" remains.
    size_t end = max;
    while (end > 0 && (uint8_t(cut[end]) & 0xC0) == 0x80)
        --end;
    cut.resize(end);
    return cut;
}

// A backend that has been set needs no window, but headless and noErrors switch dialogs off even
// then.
bool Dialog_Available()
{
    return !g_RunOptions.headless && !g_RunOptions.noErrors && (g_backend || Window_OnDisplay());
}

int32_t Dialog_Message(const char* caption, const char* text)
{
    static const char* const kOk[] = {"OK"};
    // A negative answer from the backend is treated like no display: the text is printed, so the
    // message is not lost, and 0 is returned.
    if (!Dialog_Available() || Backend().buttons(caption, text, kOk, 1, false) < 0) {
        g_ReleaseConsole.Output("%s\n", text);
        return 0;
    }
    return 1;
}

bool InputQuery_ShowModal(const char* caption, const char* prompt, const char* initial, std::string* answer)
{
    // Cleared first so that every false return leaves an empty answer, not the caller's old text.
    // answer must not be null.
    answer->clear();
    if (!Dialog_Available()) {
        g_ReleaseConsole.Output("%s\n", prompt);
        return false;
    }
    const std::string initialText = Dialog_CutText(initial, kDialogTextBytes);
    std::string typed;
    // The typed text goes into a separate string first, so whatever a cancelled dialog leaves
    // there does not reach the caller. The same byte limit applies to the offered and the returned
    // text.
    if (!Backend().text(caption, prompt, initialText.c_str(), &typed))
        return false;
    *answer = Dialog_CutText(typed.c_str(), kDialogTextBytes);
    return true;
}

namespace {

// A modal yes/no question; true for yes ("Finished dialog - IDOK\n"), false for no ("Finished dialog - IDCANCEL\n").
bool Question_ShowModal(const char* caption, const char* text)
{
    static const char* const kYesNo[] = {"Yes", "No"};
    if (!Dialog_Available()) {
        g_ReleaseConsole.Output("%s\n", text);
        return false;
    }
    // Only button 0 is yes; a negative result from the backend counts as no.
    const bool yes = Backend().buttons(caption, text, kYesNo, 2, false) == 0;
    g_ReleaseConsole.Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

} // namespace

std::string Dialog_GetOpenFileName(const char* filter, const char* name, const char* folder, const char* title)
{
    return ChooseFile(false, filter, name, folder, title);
}

namespace {

std::string Dialog_GetSaveFileName(const char* filter, const char* name, const char* folder, const char* title)
{
    return ChooseFile(true, filter, name, folder, title);
}

} // namespace

// Takes what follows the first dot after the first bar, up to the next bar or semicolon:
// "Text|*.txt;*.md" gives "txt". A filter without a bar, or without a dot after it, gives an empty
// string, and ChooseFile then adds nothing.
std::string Dialog_DefaultExtension(const char* filter)
{
    const std::string text = filter ? filter : "";
    const size_t bar = text.find('|');
    const size_t dot = bar == std::string::npos ? std::string::npos : text.find('.', bar + 1);
    if (dot == std::string::npos)
        return std::string();
    const size_t end = text.find_first_of("|;", dot + 1);
    return text.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
}

// Returns 1 to abort and 0 to ignore. Without a display the answer is 1, even when the error could
// be ignored.
int32_t Dialog_ShowError(const char* text, bool canIgnore)
{
    if (!Dialog_Available()) {
        g_ReleaseConsole.Output("%s\n", text);
        return 1;
    }
    for (int pass = 0; pass < 2; ++pass) {
        OS_SleepMicros(kErrorDialogPauseMicros);
        Window_ProcessMessages();
    }
    enum Button { kAbort, kIgnore, kCopy, kClear };
    // The position of a pressed button depends on the list shown: position 1 is Ignore in the long
    // list and Copy in the short one. The result is therefore translated through buttons before it
    // is compared. kLabels is indexed by the enum and must keep its order, and count must match
    // the chosen list.
    const Button withIgnore[] = {kAbort, kIgnore, kCopy, kClear};
    const Button withoutIgnore[] = {kAbort, kCopy, kClear};
    static const char* const kLabels[] = {"Abort", "Ignore", "Copy", "Clear"};
    const Button* buttons = canIgnore ? withIgnore : withoutIgnore;
    const int32_t count = canIgnore ? 4 : 3;
    const char* labels[4];
    for (int32_t i = 0; i < count; ++i)
        labels[i] = kLabels[buttons[i]];
    std::string shown = text ? text : "";
    // Copy and Clear bring the dialog up again; only Abort, Ignore or a result outside the list
    // ends the loop. Copy takes the text as shown, so after Clear it copies a single space.
    for (;;) {
        const int32_t pressed = Backend().buttons("Code Error", shown.c_str(), labels, count, true);
        if (pressed < 0 || pressed >= count || buttons[pressed] == kAbort)
            return 1;
        if (buttons[pressed] == kIgnore)
            return 0;
        if (buttons[pressed] == kCopy)
            OSClipboard_SetText(shown.c_str());
        else
            shown = " ";
    }
}

// The answer is dropped, so Abort and Ignore make no difference to whoever calls the hook.
void Dialog_ShowErrorHook(const char* text)
{
    Dialog_ShowError(text, true);
}

const BuiltinFunction* Dialog_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
