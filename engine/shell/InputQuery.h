// The dialogs: the modal ones of scripts (a number, a text, a yes/no answer, a message, a file to open or save) and
// the error dialog of unhandled script errors.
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

// How a dialog reaches the player: the system's unless a test installs its own.
struct DialogBackend {
    // Buttons under a text; the index pressed, or -1 when no box could be shown.
    int32_t (*buttons)(const char* caption, const char* text, const char* const* labels, int32_t count, bool error);
    // A line of text; false when cancelled or when it cannot be asked.
    bool (*text)(const char* caption, const char* prompt, const char* initial, std::string* answer);
    // A path; false when cancelled.
    bool (*file)(const FileDialogRequest& request, std::string* path);
};
// Null: the system's.
void Dialog_SetBackend(const DialogBackend* backend);
// The system's: SDL's message boxes, and zenity for text entry and files.
const DialogBackend& Dialog_SystemBackend();
// Whether a dialog can be shown now (else: the console and the cancel answer).
bool Dialog_Available();

// A message box with an OK button: 1 when it was pressed; 0 (the text on the console) without a dialog.
int32_t Dialog_Message(const char* caption, const char* text);
// A modal text entry; true with the answer (at most 8193 bytes), false when cancelled.
bool InputQuery_ShowModal(const char* caption, const char* prompt, const char* initial, std::string* answer);
// A modal yes/no question; true for yes ("Finished dialog - IDOK\n"), false for no ("Finished dialog - IDCANCEL\n").
bool Question_ShowModal(const char* caption, const char* text);
// The chosen path ("" when cancelled); a save dialog adds the default extension of the filter's first pattern to
// a name typed without one.
std::string Dialog_GetOpenFileName(const char* filter, const char* name, const char* folder, const char* title);
std::string Dialog_GetSaveFileName(const char* filter, const char* name, const char* folder, const char* title);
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
