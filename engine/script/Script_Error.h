// Script errors and exceptions: every error a script can cause is reported here.
//
// Runtime_Error (core/Runtime_Error.h) formats the text (at most 1023 characters) and hands it to the raise that
// script execution installs, Error_Show, which composes the long message from the current event, object (or
// room creation code, timeline moment, shader compilation), script and line:
//     "ERROR in action number 1\nof Step Event0 for object obj_player:\n<text>\n"
// On the main thread, once the game's variable names are loaded, the error is then thrown as the script
// exception DEDUDEvoruvuvu, a struct with message, longMessage, script, line and stacktrace that scripts may
// catch. The runner's catch sites (the event wrapper, the frame tick, start-up and shutdown) hand an uncaught one
// to Exception_HandleUnhandled, which calls the game's handler or prints the long message and the stack trace
// between lines of 92 '#', and ends the process. An error that is not thrown (off the main thread, or before the
// names are loaded) is shown: "ERROR!!! :: <text>" on the release console, the error dialog when the shell installed
// one (not with "-noerrors" or "-headless"), and the game ends; while it ends no further error is shown.
// Flags and handler belong to the main thread; other threads only reach the show path.
// Bytecode's try/catch/finally (the try records of its call frames, Exception_HandlerExists, Exception_Raise,
// Exception_FindHandler) belongs to the bytecode interpreter (script/VM_Exec.h); compiled code catches the script
// exception natively.
#pragma once

#include "core/RValue.h"
#include "core/Runtime_Error.h"

#include <cstdint>
#include <string>

class ZZObjectBase;

// --- raising
// "Warning! - <innermost frame>(<its line + 1>) : <text>\n" on the release console ("<unknown>(0)" without a
// frame); with "ErrorOnWarning" set the text is raised as an error instead.
void Runtime_Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The interpreter's error path: sets the error-pending flag; while errors are suppressed the context ends at its
// next loop test; else the text (at most 1023 characters) is raised like Runtime_Error's, and when the raise
// returns (the error was shown) the process ends with exit code -1.
struct VMContext;
void VM_Error(VMContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The raise of script errors (Error_SetRaise): composes the long message, then throws or shows.
void Error_Show(const char* text);
// Shows a text and ends the game: the error dialog (when the shell installed one), the last-error text, the
// release console line (unless suppressed); then the game-end hook. Nothing while the game is already ending.
void Error_ShowUnhandled(const char* text);
// The error dialog with the text framed: a line of 43 underscores, tabs as seven spaces, each line end (CR, LF or
// a CR LF / LF CR pair) as "\r\n". Nothing without a dialog.
void Error_ShowFramedMessage(const char* text);

// --- flags (suppression and the loaded names are the raise's own: core/Runtime_Error.h)
// Set once any error has been shown (error_occurred); the text of the last one shown (error_last).
bool Error_Occurred();
std::string Error_LastText();
// error_occurred and error_last written by scripts.
void Error_SetOccurred(bool occurred);
void Error_SetLastText(const char* text);
// The "ErrorOnWarning" debug switch.
void Error_SetErrorOnWarning(bool on);
// Set while a shown error ends the game; the shell clears it when a game starts.
bool Error_IsAborting();
void Error_ClearAborting();

// --- what the shell does for this module (unset hooks do nothing). endGame and showDialog may run on any thread
// that raised an error.
struct ErrorShellHooks {
    // A shown error ends the game: input state cleared, next room -400, the quit message posted.
    void (*endGame)();
    // An unhandled exception ends the process with this exit code: the shell stores it and releases every
    // subsystem first.
    void (*releaseAll)(int32_t exitCode);
    // The modal error dialog with the framed text; the shell leaves it unset with "-noerrors" or "-headless".
    void (*showDialog)(const char* text);
};
void Error_SetShellHooks(const ErrorShellHooks& hooks);

// --- names the long message needs from subsystems outside script execution, installed by the shell at start-up
// (unset: "<undefined>")
struct ErrorContextNames {
    const char* (*timeline)(int32_t index);   // the timeline of a timeline moment
    const char* (*compilingShader)(bool* fragment); // the shader being compiled, and whether its fragment stage
    std::string (*event)(int32_t type, int32_t subtype); // the event's description ("Create Event", ...)
    const char* (*object)(int32_t index);     // the object type's name
    const char* (*room)();                    // the current room's name (room creation code)
};
void Error_SetContextNames(const ErrorContextNames& names);

// --- the script exception
// What native code throws and catches: the exception value (a struct of class "DEDUDEvoruvuvu", or any value a
// script threw), held with a reference.
class DEDUDEvoruvuvu {
public:
    explicit DEDUDEvoruvuvu(const RValue& value);
    DEDUDEvoruvuvu(const DEDUDEvoruvuvu& other);
    DEDUDEvoruvuvu& operator=(const DEDUDEvoruvuvu&) = delete;
    ~DEDUDEvoruvuvu();

    const RValue& Value() const { return m_value; }
    // The member's text ("" when the value has no such string member).
    std::string Member(const char* name) const;
    std::string Message() const { return Member("message"); }
    std::string LongMessage() const { return Member("longMessage"); }

private:
    RValue m_value;
};

// A value a script threw where no handler exists: an exception struct is thrown on as it is; any other value
// raises "Unable to find a handler for exception <text>\n" (followed by its "callstack" member and "\n" when it
// has one), and a value that gives no text (an object whose "toString" and "valueOf" give nothing) does nothing.
void Exception_Throw(const RValue& value);
// Never returns. With a handler set (exception_unhandled_handler), calls it with the exception value, the global
// object as self and other, and ends the process with its result read as an integer; without one, shows the long
// message and the stack trace between lines of 92 '#' and ends the process with exit code 1.
[[noreturn]] void Exception_HandleUnhandled(const RValue& exception);

// exception_unhandled_handler(function): sets the handler (a method, or a function id made into one; undefined
// clears it) and returns the previous one. A function id that names nothing raises "attempting to call invalid
// function with script index %d"; another value that cannot be called raises "argument needs to be callable".
void F_ExceptionUnhandledHandler(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// Registers exception_unhandled_handler (the "Zavok.." group, among the support built-ins of compiled code).
void Script_Error_RegisterBuiltins();
