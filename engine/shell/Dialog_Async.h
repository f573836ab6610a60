// The asynchronous dialogs: a number or text, a yes/no question, a message and a login, answered later by a Dialog
// event (subtype 63) of the asynchronous request queue (data/Async_Requests.h).
//
// Each request is a DIALOG_REQ_CONTEXT with its own texts and its own answer, so no dialog, modal or not, overwrites
// another's. Only one is shown at a time, the oldest: the next is shown once the previous one's answer has been
// taken by the poll, so the events arrive one at a time in the order the dialogs were asked for. The dialog is shown
// through the backend of shell/InputQuery.h without blocking the game; where no dialog can be shown (headless,
// "-noerrors", no display) the text goes to the release console and the dialog is answered as cancelled at once.
//
// Answers (status word, and the answer text the event's map carries):
//   input:    OK 1 with the typed text, Cancel 0 with "";   map "id", "result", "value" (the text as a number), "status"
//   question: Yes 1 with "1", No 0 with "";                 map "id", "result", "value", "status"
//   message:  OK 1 with "OK"; not shown 0;                  map "id", "status"
//   login:    the user name's length in bytes plus 1, or 0 when cancelled or the name is empty;
//             map "id", "username", "password", "status" (cancelled: both texts "")
// A password is never printed: not on the console, not on a command line.
//
// Main thread only; answers are written into their contexts under "HttpMutex".
#pragma once

#include "data/Async_Requests.h"
#include "script/Code_Function.h"
#include "shell/InputQuery.h"

#include <cstddef>
#include <cstdint>

struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    // Queued at the head, pending; the texts are copied. For a login the caption holds the user name and the prompt
    // the password.
    DIALOG_REQ_CONTEXT(DialogKind kind, const char* caption, const char* prompt, const char* initial);
    // Frees the texts; a context still pending leaves the pending list (its dialog, if shown, is taken away).
    ~DIALOG_REQ_CONTEXT() override;

    DIALOG_REQ_CONTEXT* m_pNextDialog = nullptr; // towards the older pending dialogs
    char* m_pCaption = nullptr;
    char* m_pPrompt = nullptr;
    char* m_pDefault = nullptr;
    int32_t m_kind = kDialogInput;
};

// Each returns the request id; the first dialog asked for while none is pending is shown at once.
int32_t Login_ShowAsync(const char* userName, const char* password);

// The asynchronous dialog built-ins, handed to the interaction group's registrar.
const BuiltinFunction* DialogAsync_BuiltinRows(size_t* count);
