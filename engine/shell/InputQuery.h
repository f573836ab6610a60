// The dialogs: the modal ones of scripts (a number, a text, a yes/no answer, a message, a file to open or save),
// the backend the asynchronous ones (shell/Dialog_Async.h) are shown through, and the error dialog of unhandled
// script errors.
//
// A dialog is shown only when it can be answered: never with "-headless" or "-noerrors", and only on a display.
// Otherwise its text goes to the release console and it gives its cancel answer at once, so that no dialog ever
// blocks a run without a display. On a display, message boxes are SDL's and text entry, login and file choice go to
// "zenity" when it is installed (by an argument vector, never with a password on its command line; without it they
// are cancelled with a console line). Every dialog keeps its own text: one dialog's answer never overwrites
// another's. Every path a file dialog returns joins the sandbox's allow-list (open: read, save: write) as an exact
// entry. Main thread only: a modal dialog blocks the main loop until it closes.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct FileDialogRequest {
    bool save;
    const char* filter; // description and pattern pairs separated by "|"; patterns separated by ";"
    const char* name;   // the name offered
    const char* folder; // "" for the working folder
    const char* title;  // "" for the system's
};

// The asynchronous dialogs.
enum DialogKind : int32_t { kDialogInput = 0, kDialogQuestion = 1, kDialogMessage = 2, kDialogLogin = 3 };

struct AsyncDialogRequest {
    DialogKind kind;
    const char* caption;
    const char* text;     // the prompt, the question or the message ("" for a login)
    const char* initial;  // input: the default text; login: the user name
    const char* password; // login: the password offered; null otherwise
};

struct DialogAnswer {
    bool ok;              // OK or Yes
    std::string text;     // input: the typed text; login: the user name
    std::string password; // login
};

// How a dialog reaches the player: the system's unless a test installs its own.
struct DialogBackend {
    // Buttons under a text; the index pressed, or -1 when no box could be shown.
    int32_t (*buttons)(const char* caption, const char* text, const char* const* labels, int32_t count, bool error);
    // A line of text; false when cancelled or when it cannot be asked.
    bool (*text)(const char* caption, const char* prompt, const char* initial, std::string* answer);
    // A path; false when cancelled.
    bool (*file)(const FileDialogRequest& request, std::string* path);
    // Shows an asynchronous dialog without blocking the game; at most one is open. False when it cannot be shown
    // (the reason on the console).
    bool (*open)(const AsyncDialogRequest& request);
    // True once the player closed the open dialog, with the answer.
    bool (*poll)(DialogAnswer* answer);
    // Takes the open dialog away unanswered.
    void (*close)();
};
// Null: the system's.
void Dialog_SetBackend(const DialogBackend* backend);
// The system's (shell/Dialog_System.cpp): SDL's message boxes, and zenity for text entry, files and the
// asynchronous dialogs (without zenity an asynchronous message or question is a message box, which blocks; zenity's
// login form cannot be filled in beforehand, so a field left empty keeps what the game offered).
const DialogBackend& Dialog_SystemBackend();
// The one in effect.
const DialogBackend& Dialog_Backend();
// Whether a dialog can be shown now (else: the console and the cancel answer).
bool Dialog_Available();

// The dialogs' texts hold at most this many bytes (their buffers less the terminator).
constexpr size_t kDialogTextBytes = 8193;
// The text cut to at most max bytes, at a character boundary.
std::string Dialog_CutText(const char* text, size_t max);

// A message box with an OK button: 1 when it was pressed; 0 (the text on the console) without a dialog.
int32_t Dialog_Message(const char* caption, const char* text);
// A modal text entry; true with the answer (at most 8193 bytes), false when cancelled.
bool InputQuery_ShowModal(const char* caption, const char* prompt, const char* initial, std::string* answer);
// The chosen path ("" when cancelled); a save dialog adds the default extension of the filter's first pattern to
// a name typed without one.
std::string Dialog_GetOpenFileName(const char* filter, const char* name, const char* folder, const char* title);
// The default extension of a save dialog: the text after the first "." that follows the first "|", up to the next
// separator ("" when there is none).
std::string Dialog_DefaultExtension(const char* filter);
// The error dialog ("Code Error"): Abort (1), Ignore (0, offered when canIgnore), Copy (the text to the clipboard)
// and Clear (the text becomes " "); the last two show the dialog again. Without a dialog: 1.
int32_t Dialog_ShowError(const char* text, bool canIgnore);
// The error path's dialog (Script_Error's hook).
void Dialog_ShowErrorHook(const char* text);

// The dialog built-ins, handed to the interaction group's registrar.
const BuiltinFunction* Dialog_BuiltinRows(size_t* count);
