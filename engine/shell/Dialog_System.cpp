// The system's dialogs: SDL's message boxes, and the "zenity" program for text entry, login, file choice and the
// asynchronous dialogs (a child polled each frame, so the game goes on while it is shown). Every text reaches zenity
// as an argument of its own, never through a shell; a password never reaches it at all.
#include "shell/InputQuery.h"

#include "core/Console.h"
#include "platform/os/Spawn.h"
#include "platform/window/OSDisplay.h"

#include <memory>
#include <vector>

namespace {

// Texts shown by zenity are markup: the characters markup reads are escaped.
std::string Escaped(const char* text)
{
    std::string escaped;
    for (const char* c = text ? text : ""; *c; ++c) {
        switch (*c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += *c;
        }
    }
    return escaped;
}

// Starts zenity with the arguments; false (with a console line naming the dialog) when it is not installed or
// cannot start.
bool StartZenity(std::vector<std::string> arguments, const char* what, OSChildProcess* child)
{
    const std::string program = OS_FindProgram("zenity");
    if (program.empty()) {
        g_ReleaseConsole.Output("No dialog program (zenity) is installed: \"%s\" is cancelled\n", what);
        return false;
    }
    arguments.insert(arguments.begin(), program);
    if (child->Start(arguments) != 0) {
        g_ReleaseConsole.Output("The dialog program (zenity) could not be started: \"%s\" is cancelled\n", what);
        return false;
    }
    return true;
}

// zenity's output less the final line break; true when it answered OK.
bool Answered(std::string* output, int status)
{
    if (!output->empty() && output->back() == '\n')
        output->pop_back();
    return status == 0;
}

// Runs zenity to its end; true (with its output) when it answered OK.
bool AskZenity(std::vector<std::string> arguments, const char* what, std::string* answer)
{
    OSChildProcess child;
    if (!StartZenity(std::move(arguments), what, &child))
        return false;
    int status = -1;
    child.Wait(answer, &status);
    return Answered(answer, status);
}

int32_t SystemButtons(const char* caption, const char* text, const char* const* labels, int32_t count, bool error)
{
    return OSMessageBox_Show(caption, text, labels, count, error);
}

std::vector<std::string> EntryArguments(const char* caption, const char* prompt, const char* initial)
{
    return {"--entry", std::string("--title=") + caption, "--text=" + Escaped(prompt),
            std::string("--entry-text=") + initial};
}

bool SystemText(const char* caption, const char* prompt, const char* initial, std::string* answer)
{
    return AskZenity(EntryArguments(caption, prompt, initial), prompt, answer);
}

// The filter's pairs as zenity's filters: "Text files|*.txt;*.log" gives "--file-filter=Text files | *.txt *.log".
std::vector<std::string> FileFilters(const char* filter)
{
    std::vector<std::string> parts;
    std::string text = filter ? filter : "";
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::vector<std::string> filters;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        for (char& c : patterns) {
            if (c == ';')
                c = ' ';
        }
        filters.push_back("--file-filter=" + parts[i] + " | " + patterns);
    }
    return filters;
}

bool SystemFile(const FileDialogRequest& request, std::string* path)
{
    std::vector<std::string> arguments{"--file-selection"};
    if (request.save)
        arguments.insert(arguments.end(), {"--save", "--confirm-overwrite"});
    if (request.title && *request.title)
        arguments.push_back(std::string("--title=") + request.title);
    std::string start = request.folder && *request.folder ? std::string(request.folder) + "/" : std::string();
    start += request.name ? request.name : "";
    if (!start.empty())
        arguments.push_back("--filename=" + start);
    for (std::string& filter : FileFilters(request.filter))
        arguments.push_back(std::move(filter));
    return AskZenity(arguments, request.title && *request.title ? request.title : "file", path);
}

// --- the asynchronous dialog: one at a time

struct OpenDialog {
    std::unique_ptr<OSChildProcess> child; // zenity while it is shown
    DialogKind kind = kDialogInput;
    std::string defaultUser, defaultPassword;
    bool ready = false; // answered already (a message box, which blocks)
    DialogAnswer answer;
};

OpenDialog g_open;

// zenity's forms separate their fields by this; neither field can hold a line break.
constexpr const char* kFieldSeparator = "\n";

std::vector<std::string> AsyncArguments(const AsyncDialogRequest& request)
{
    const std::string title = std::string("--title=") + request.caption;
    switch (request.kind) {
    case kDialogInput:
        return EntryArguments(request.caption, request.text, request.initial);
    case kDialogQuestion:
        return {"--question", title, "--text=" + Escaped(request.text), "--ok-label=Yes", "--cancel-label=No"};
    case kDialogMessage:
        return {"--info", title, "--text=" + Escaped(request.text)};
    case kDialogLogin:
        return {"--forms", title, "--text=" + Escaped(request.caption), "--add-entry=Username",
                "--add-password=Password", std::string("--separator=") + kFieldSeparator};
    }
    return {};
}

// Without zenity a message or a question is a message box, which blocks until it is answered.
bool AskInABox(const AsyncDialogRequest& request)
{
    static const char* const kOk[] = {"OK"};
    static const char* const kYesNo[] = {"Yes", "No"};
    const bool question = request.kind == kDialogQuestion;
    const int32_t pressed =
        OSMessageBox_Show(request.caption, request.text, question ? kYesNo : kOk, question ? 2 : 1, false);
    if (pressed < 0)
        return false;
    g_open.ready = true;
    g_open.answer = DialogAnswer{pressed == 0, std::string(), std::string()};
    return true;
}

bool SystemOpen(const AsyncDialogRequest& request)
{
    g_open = OpenDialog{};
    g_open.kind = request.kind;
    const bool boxed = request.kind == kDialogQuestion || request.kind == kDialogMessage;
    if (boxed && OS_FindProgram("zenity").empty())
        return AskInABox(request);
    if (request.kind == kDialogLogin) {
        g_open.defaultUser = request.initial ? request.initial : "";
        g_open.defaultPassword = request.password ? request.password : "";
    }
    g_open.child = std::make_unique<OSChildProcess>();
    const char* what = request.kind == kDialogLogin ? request.caption : request.text;
    if (!StartZenity(AsyncArguments(request), what, g_open.child.get())) {
        g_open.child.reset();
        return false;
    }
    return true;
}

// zenity's forms cannot be filled in beforehand: a field left empty keeps what the game offered.
void ReadLogin(const std::string& output, DialogAnswer* answer)
{
    const size_t separator = output.find(kFieldSeparator);
    answer->text = output.substr(0, separator);
    answer->password = separator == std::string::npos ? std::string() : output.substr(separator + 1);
    if (answer->text.empty())
        answer->text = g_open.defaultUser;
    if (answer->password.empty())
        answer->password = g_open.defaultPassword;
}

bool SystemPoll(DialogAnswer* answer)
{
    if (g_open.ready) {
        *answer = g_open.answer;
        g_open = OpenDialog{};
        return true;
    }
    std::string output;
    int status = -1;
    if (!g_open.child || !g_open.child->Poll(&output, &status))
        return false;
    answer->ok = Answered(&output, status);
    if (g_open.kind == kDialogLogin && answer->ok)
        ReadLogin(output, answer);
    else if (answer->ok)
        answer->text = output;
    g_open = OpenDialog{};
    return true;
}

// The child, if it still runs, is ended with it.
void SystemClose()
{
    g_open = OpenDialog{};
}

const DialogBackend kSystemBackend{SystemButtons, SystemText, SystemFile, SystemOpen, SystemPoll, SystemClose};

} // namespace

const DialogBackend& Dialog_SystemBackend()
{
    return kSystemBackend;
}
