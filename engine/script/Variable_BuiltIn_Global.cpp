// The global variables: self is ignored unless a row says otherwise.
#include "script/Variable_BuiltIn_Rows.h"

#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "core/GameHeader.h"
#include "core/Property.h"
#include "core/RefArray.h"
#include "core/Timing.h"
#include "core/UTF8.h"
#include "script/Builtin_Args.h"
#include "script/Code_Arguments.h"
#include "script/Code_Event.h"
#include "script/Function_Date.h"
#include "script/Script_Error.h"
#include "script/Variable_RunState.h"

#include <cmath>
#include <iterator>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

namespace {

const char kArgumentNotProvided[] = "illegal access of argument, argument is not provided to script";
constexpr uint32_t kArgumentSlots = 16;

VariableRunState& Run()
{
    return g_VariableRunState;
}

// The callbacks in this struct may be null. The code below tests them before a call and otherwise
// gives a neutral result, such as 0, -1, an empty text or undefined, or skips the write.
const BuiltinVariableSources& Sources()
{
    return Variable_Sources();
}

// --- the arguments of the running call

bool GV_ArgumentRelative(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, g_CurrentEvent.relativeArgument ? 1 : 0);
    return true;
}

// The argument slot to write; null, after the report, when the call has no such argument.
RValue* ArgumentSlot(uint32_t n)
{
    // With 2 arguments, n = 1 gives a slot, while n = 2 raises the error and gives null.
    if (n < uint32_t(Code_ArgumentCount()))
        return &Code_Arguments()[n];
    Runtime_Error(kArgumentNotProvided);
    return nullptr;
}

bool GV_Argument(ZZObjectBase*, int32_t index, RValue* result)
{
    // One unsigned comparison rejects negative indexes too, since -1 becomes 4294967295. Reads are
    // not clamped as the writes in SV_Argument are.
    if (uint32_t(index) >= uint32_t(Code_ArgumentCount())) {
        Runtime_Error(kArgumentNotProvided);
        return false;
    }
    *result = Code_Arguments()[index];
    return true;
}

bool SV_Argument(ZZObjectBase* self, int32_t index, RValue* value)
{
    // The index is clamped to the 16 slots first and checked against the real count afterwards.
    // With 3 arguments, index 20 becomes 0 and writes the first argument, while index 5 stays 5
    // and is reported as missing.
    RValue* slot = ArgumentSlot(Builtin_ClampIndex(index, kArgumentSlots));
    // The index has already been spent on choosing the argument, so the write addresses the slot's
    // whole value.
    return slot && RValue_SetToSlot(slot, value, self, INDEX_WHOLE_VALUE);
}

// The result becomes undefined first and stays so when the call has N or fewer arguments, so a
// script can test an optional argument without raising an error.
template <uint32_t N>
bool GV_ArgumentN(ZZObjectBase* self, int32_t index, RValue* result)
{
    BuiltinResult_Undefined(result);
    if (N < uint32_t(Code_ArgumentCount()))
        RValue_GetFromSlot(result, &Code_Arguments()[N], self, index, false, false);
    return true;
}

// Stricter than the getter: a missing argument is reported by ArgumentSlot, and the null slot
// makes the write return false.
template <uint32_t N>
bool SV_ArgumentN(ZZObjectBase* self, int32_t index, RValue* value)
{
    RValue* slot = ArgumentSlot(N);
    return slot && RValue_SetToSlot(slot, value, self, index);
}

bool GV_ArgumentCount(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Code_ArgumentCount());
    return true;
}

// --- constants

bool GV_DebugMode(ZZObjectBase*, int32_t, RValue* result)
{
    // Bit 0 is inverted: the variable reads 0 when it is set and 1 when it is clear. The other
    // bits do not matter.
    BuiltinResult_Number(result, (GameHeader_Get().debuggerMessagesOff & 1) ? 0 : 1);
    return true;
}

// The address is a template parameter so that each constant gets its own function with the plain
// getter signature. An address of -1 sets all 64 bits of v64.
template <int64_t Address>
bool GV_Pointer(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_Free(result);
    RValue_InitUnset(result);
    result->v64 = Address;
    result->kind = VALUE_PTR;
    return true;
}

bool GV_Undefined(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Undefined(result);
    return true;
}

bool GV_NaN(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, std::numeric_limits<double>::quiet_NaN());
    return true;
}

bool GV_Infinity(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, std::numeric_limits<double>::infinity());
    return true;
}

// --- rooms and the run state

bool GV_Room(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Ref(result, "room", Run().currentRoom);
    return true;
}

// Only asks for the change: currentRoom is not touched here, so GV_Room goes on giving the old
// room until something else updates it. Without a requestRoom callback the write succeeds and does
// nothing.
bool SV_Room(ZZObjectBase*, int32_t, RValue* value)
{
    int32_t room = ZZGI32(value, 0);
    if (Sources().requestRoom)
        Sources().requestRoom(room, Run().transitionKind);
    return true;
}

// The first or last entry of the header's room order.
template <bool Last>
bool GV_RoomOrderEnd(ZZObjectBase*, int32_t, RValue* result)
{
    const GameHeader& header = GameHeader_Get();
    // Kept when the header has no room order, so the result is then a room reference to -1.
    int32_t room = -1;
    // Entries are 4 bytes each: with 5 rooms the first is read at byte 0 and the last at byte 16.
    // The count test also keeps roomOrderCount - 1 from going below 0.
    if (header.roomOrder && header.roomOrderCount > 0)
        room = int32_t(GameData_U32(header.roomOrder + 4 * (Last ? header.roomOrderCount - 1 : 0)));
    BuiltinResult_Ref(result, "room", room);
    return true;
}

// The field is fixed at compile time, so each instantiation is an ordinary function whose address
// fits the getter column of the tables.
template <int32_t VariableRunState::*Field>
bool GetRunInt(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Run().*Field);
    return true;
}

// Halves go to the even neighbour and large values saturate: 2.5 stores 2, 3.5 stores 4 and 1e12
// stores INT32_MAX.
template <int32_t VariableRunState::*Field>
bool StoreRunRounded(ZZObjectBase*, int32_t, RValue* value)
{
    Run().*Field = Builtin_Rounded(value);
    return true;
}

template <uint8_t VariableRunState::*Field>
bool GetRunFlag(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Run().*Field);
    return true;
}

// Stores exactly 0 or 1: 0.6 rounds to 1 and gives 1, while 0.5 rounds to 0 and gives 0, as does
// -1.
template <uint8_t VariableRunState::*Field>
bool StoreRunBool(ZZObjectBase*, int32_t, RValue* value)
{
    Run().*Field = Builtin_AsBool(value) ? 1 : 0;
    return true;
}

// Whatever is written, the field holds 0 on return, so a later SV_Room passes transition kind 0.
bool SV_TransitionKind(ZZObjectBase*, int32_t, RValue* value)
{
    Run().transitionKind = Builtin_Rounded(value);
    g_ReleaseConsole.Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    Run().transitionKind = 0;
    return true;
}

bool GV_TransitionSteps(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, 0);
    return true;
}

// Accepts the value and drops it. A null setter would have the write refused instead, so scripts
// that assign this variable carry on.
bool SV_TransitionSteps(ZZObjectBase*, int32_t, RValue*)
{
    return true;
}

void RaiseEventAll(int32_t type, int32_t subtype)
{
    if (Sources().raiseEventAll)
        Sources().raiseEventAll(type, subtype);
}

// The event marks the step from above 0 to below 1: 1 to 0 raises it, but 0 to -1 does not. The
// new count is stored first, so a handler that reads lives sees it.
bool SV_Lives(ZZObjectBase*, int32_t, RValue* value)
{
    int32_t old = Run().lives;
    Run().lives = Builtin_Rounded(value);
    if (old > 0 && Run().lives < 1)
        RaiseEventAll(EVENT_OTHER, OTHER_NO_MORE_LIVES);
    return true;
}

bool GV_Health(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Run().health);
    return true;
}

// Health is kept as a double without rounding, so 0.4 does not yet raise the event. Going from 100
// to -5 raises it once; a further write of -10 does not, because the old value is then already
// below 0.
bool SV_Health(ZZObjectBase*, int32_t, RValue* value)
{
    double old = Run().health;
    Run().health = RValue_ToReal(value);
    if (old > 0 && Run().health <= 0)
        RaiseEventAll(EVENT_OTHER, OTHER_NO_MORE_HEALTH);
    return true;
}

bool SV_ShowScore(ZZObjectBase*, int32_t, RValue* value)
{
    Run().showScore = Builtin_AsBool(value) ? 1 : 0;
    // Records that the value was set explicitly, which the StoreRunBool setters of show_lives and
    // show_health do not do.
    Run().showScoreWasSet = 1;
    return true;
}

template <std::string VariableRunState::*Field>
bool GetCaption(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_String(result, (Run().*Field).c_str());
    return true;
}

template <std::string VariableRunState::*Field>
bool StoreCaption(ZZObjectBase*, int32_t, RValue* value)
{
    // The kind is tested before str is read, then both pointers before the text is used. A value
    // that fails a test stores an empty caption; the old one is not kept.
    bool text = value->Kind() == VALUE_STRING && value->str && value->str->text;
    Run().*Field = text ? value->str->text : "";
    return true;
}

// --- the game and its folders

bool GV_GameId(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, GameHeader_Get().gameId);
    return true;
}

bool GV_GameDisplayName(ZZObjectBase*, int32_t, RValue* result)
{
    const char* name = GameHeader_Get().displayName;
    BuiltinResult_String(result, name ? name : "Made with Tovrick");
    return true;
}

bool GV_GameProjectName(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_String(result, GameHeader_Get().projectName);
    return true;
}

std::string g_workingDirectory;
// Tells whether a capture has happened. The text cannot show that, because a captured folder may
// be empty.
bool g_workingDirectoryCaptured = false;

// Folders handed to scripts end with a separator ("/" on this system).
void SetDirectory(RValue* result, const std::string& folder)
{
    // Either separator counts as an ending, so /home/game/ is left alone while /home/game gains a
    // slash. empty() must be tested first, as back() is undefined on an empty string. An empty
    // folder comes out as "/".
    bool ends = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    BuiltinResult_String(result, (ends ? folder : folder + "/").c_str());
}

bool GV_GameSaveId(ZZObjectBase*, int32_t, RValue* result)
{
    SetDirectory(result, Sources().saveDirectory ? Sources().saveDirectory() : "");
    return true;
}

bool GV_WorkingDirectory(ZZObjectBase*, int32_t, RValue* result)
{
    SetDirectory(result, g_workingDirectory);
    return true;
}

bool GV_TempDirectory(ZZObjectBase*, int32_t, RValue* result)
{
    // The folder is handed out as the callback gives it, with no separator added. Without a
    // callback or a folder the variable is undefined, not an empty text.
    const char* folder = Sources().tempDirectory ? Sources().tempDirectory() : nullptr;
    if (folder)
        BuiltinResult_String(result, folder);
    else
        BuiltinResult_Undefined(result);
    return true;
}

bool GV_CacheDirectory(ZZObjectBase*, int32_t, RValue* result)
{
    const char* folder = Sources().cacheDirectory ? Sources().cacheDirectory() : nullptr;
    if (folder)
        BuiltinResult_String(result, folder);
    else
        BuiltinResult_Undefined(result);
    return true;
}

bool GV_ProgramDirectory(ZZObjectBase*, int32_t, RValue* result)
{
    std::string path = Sources().programPath ? Sources().programPath() : "";
    // Finds the last separator of either kind. The folder keeps it, so SetDirectory adds no second
    // one: /opt/game/run gives /opt/game/.
    size_t separator = path.find_last_of("/\\");
    SetDirectory(result, separator == std::string::npos ? std::string() : path.substr(0, separator + 1));
    return true;
}

// --- input (device 0)

template <float (*BuiltinVariableSources::*Source)(ZZObjectBase*)>
bool GV_Mouse(ZZObjectBase* self, int32_t, RValue* result)
{
    // The template's member pointer selects the callback, which is the only difference between
    // mouse_x and mouse_y. Unlike the other input callbacks, these receive self.
    auto source = Sources().*Source;
    BuiltinResult_Number(result, source ? source(self) : 0);
    return true;
}

template <int32_t (*BuiltinVariableSources::*Getter)()>
bool GV_InputInt(ZZObjectBase*, int32_t, RValue* result)
{
    auto source = Sources().*Getter;
    BuiltinResult_Number(result, source ? source() : 0);
    return true;
}

template <void (*BuiltinVariableSources::*Setter)(int32_t)>
bool SV_InputRounded(ZZObjectBase*, int32_t, RValue* value)
{
    int32_t rounded = Builtin_Rounded(value);
    if (auto setter = Sources().*Setter)
        setter(rounded);
    return true;
}

// Buttons 1 to 5 are taken; other values are ignored.
template <void (*BuiltinVariableSources::*Setter)(int32_t)>
bool SV_MouseButtonRounded(ZZObjectBase*, int32_t, RValue* value)
{
    int32_t button = Builtin_Rounded(value);
    auto setter = Sources().*Setter;
    // Rounding comes before the range test, so 0.6 counts as button 1, while 5.5 rounds to 6 and
    // is ignored.
    if (setter && button >= 1 && button <= 5)
        setter(button);
    return true;
}

bool GV_KeyboardLastchar(ZZObjectBase*, int32_t, RValue* result)
{
    // Holds the longest UTF-8 sequence, 4 bytes, and a terminator. The array starts zeroed, so a
    // character code of 0 or less gives an empty string.
    char text[5] = {};
    const int32_t c = Sources().lastChar ? Sources().lastChar() : 0;
    if (c > 0)
        UTF8_EncodeChar(text, uint32_t(c));
    BuiltinResult_String(result, text);
    return true;
}

bool SV_KeyboardLastchar(ZZObjectBase*, int32_t, RValue* value)
{
    // Only the character decoded at the start of the string is used. A value that is not a string
    // leaves the last character as it was, whereas SV_KeyboardString passes on an empty text.
    bool text = value->Kind() == VALUE_STRING && value->str && value->str->text;
    if (text && Sources().setLastChar)
        Sources().setLastChar(int32_t(UTF8_DecodeAt(value->str->text)));
    return true;
}

bool GV_KeyboardString(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_String(result, Sources().keyboardString ? Sources().keyboardString() : "");
    return true;
}

bool SV_KeyboardString(ZZObjectBase*, int32_t, RValue* value)
{
    bool text = value->Kind() == VALUE_STRING && value->str && value->str->text;
    if (Sources().setKeyboardString)
        Sources().setKeyboardString(text ? value->str->text : "");
    return true;
}

// --- frame and time

bool GV_Fps(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Sources().framesLastSecond ? Sources().framesLastSecond() : 0);
    return true;
}

bool GV_FpsReal(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Sources().frameWorkRate ? Sources().frameWorkRate() : 0);
    return true;
}

bool GV_CurrentTime(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, double(Timing_GetTimeMicros() / 1000));
    return true;
}

// In the zone the date built-ins chose.
template <int std::tm::*Field, int Offset>
bool GV_Calendar(ZZObjectBase*, int32_t, RValue* result)
{
    std::tm now = Date_CurrentTm();
    // tm_year counts from 1900 and tm_mon from 0, so the table passes offsets of 1900 and 1: a
    // tm_year of 124 reads as 2024 and a tm_mon of 11 as 12. The weekday has offset 0, so Sunday
    // reads as 0.
    BuiltinResult_Number(result, now.*Field + Offset);
    return true;
}

bool GV_EventType(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, g_CurrentEvent.type);
    return true;
}

bool GV_EventNumber(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, g_CurrentEvent.subtype);
    return true;
}

bool GV_EventObject(ZZObjectBase*, int32_t, RValue* result)
{
    // The index is wrapped as an object reference, while the event's type, number and action are
    // plain numbers.
    BuiltinResult_Ref(result, "object", g_CurrentEvent.objectIndex);
    return true;
}

bool GV_EventAction(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, g_CurrentEvent.action);
    return true;
}

// --- errors, surfaces, fonts and audio

bool GV_ErrorOccurred(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Error_Occurred() ? 1 : 0);
    return true;
}

bool SV_ErrorOccurred(ZZObjectBase*, int32_t, RValue* value)
{
    // Compares without rounding, so 0.5 counts as true here, although Builtin_AsBool would round
    // it to 0 and give false.
    Error_SetOccurred(RValue_ToReal(value) >= 0.5);
    return true;
}

bool GV_ErrorLast(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_String(result, Error_LastText().c_str());
    return true;
}

bool SV_ErrorLast(ZZObjectBase*, int32_t, RValue* value)
{
    bool text = value->Kind() == VALUE_STRING && value->str && value->str->text;
    Error_SetLastText(text ? value->str->text : "");
    return true;
}

bool GV_ApplicationSurface(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Ref(result, "surface", Sources().applicationSurface ? Sources().applicationSurface() : -1);
    return true;
}

bool GV_FontTexturePageSize(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_Free(result);
    // Gives an int64, where the other numeric getters here give doubles.
    RValue_InitInt64(result, Sources().fontTexturePageSize ? Sources().fontTexturePageSize() : 0);
    return true;
}

bool SV_FontTexturePageSize(ZZObjectBase*, int32_t, RValue* value)
{
    int32_t size = ZZGI32(value, 0);
    if (Sources().setFontTexturePageSize)
        Sources().setFontTexturePageSize(size);
    return true;
}

bool GV_AudioBusMain(ZZObjectBase*, int32_t, RValue* result)
{
    ZZObjectBase* bus = Sources().mainAudioBus ? Sources().mainAudioBus() : nullptr;
    // Without a bus the variable is undefined, so a script never gets an object value built around
    // null.
    if (bus) {
        RValue_Free(result);
        RValue_InitObject(result, bus);
    } else {
        BuiltinResult_Undefined(result);
    }
    return true;
}

} // namespace

void Variable_InitProgramDirectory(const char* dataFilePath)
{
    if (g_workingDirectoryCaptured)
        return;
    // Set before the path is examined, so a path without a folder also uses up the capture: the
    // directory then stays empty and nothing is logged until Variable_ForgetProgramDirectory
    // clears the flag.
    g_workingDirectoryCaptured = true;
    std::string path = dataFilePath ? dataFilePath : "";
    size_t separator = path.find_last_of('/');
    // A backslash counts only when the path has no slash at all: a/b\c.dat gives a/, where the
    // search in GV_ProgramDirectory would give a/b\.
    if (separator == std::string::npos)
        separator = path.find_last_of('\\');
    if (separator == std::string::npos)
        return;
    g_workingDirectory = path.substr(0, separator + 1);
    std::string line(73, '#');
    g_DebugConsole.Output("%s\n", line.c_str());
    g_DebugConsole.Output("####!!!!$$$$$$ pwd - %s\n", g_workingDirectory.c_str());
    g_DebugConsole.Output("%s\n", line.c_str());
}

void Variable_ForgetProgramDirectory()
{
    g_workingDirectoryCaptured = false;
    // Swapping with an empty temporary lets go of the old buffer, which clear() would usually
    // keep.
    std::string().swap(g_workingDirectory);
}

using VRS = VariableRunState;

namespace {

// The order is part of the contract: these rows are registered as listed, and the current room's
// run follows the last one. A row inserted here moves those behind it.
const BuiltinVariableRow kRowsBeforeRoom[] = {
    {"argument_relative", GV_ArgumentRelative, nullptr},
    {"argument", GV_Argument, SV_Argument},
    {"argument0", GV_ArgumentN<0>, SV_ArgumentN<0>},
    {"argument1", GV_ArgumentN<1>, SV_ArgumentN<1>},
    {"argument2", GV_ArgumentN<2>, SV_ArgumentN<2>},
    {"argument3", GV_ArgumentN<3>, SV_ArgumentN<3>},
    {"argument4", GV_ArgumentN<4>, SV_ArgumentN<4>},
    {"argument5", GV_ArgumentN<5>, SV_ArgumentN<5>},
    {"argument6", GV_ArgumentN<6>, SV_ArgumentN<6>},
    {"argument7", GV_ArgumentN<7>, SV_ArgumentN<7>},
    {"argument8", GV_ArgumentN<8>, SV_ArgumentN<8>},
    {"argument9", GV_ArgumentN<9>, SV_ArgumentN<9>},
    {"argument10", GV_ArgumentN<10>, SV_ArgumentN<10>},
    {"argument11", GV_ArgumentN<11>, SV_ArgumentN<11>},
    {"argument12", GV_ArgumentN<12>, SV_ArgumentN<12>},
    {"argument13", GV_ArgumentN<13>, SV_ArgumentN<13>},
    {"argument14", GV_ArgumentN<14>, SV_ArgumentN<14>},
    {"argument15", GV_ArgumentN<15>, SV_ArgumentN<15>},
    {"argument_count", GV_ArgumentCount, nullptr},
    {"debug_mode", GV_DebugMode, nullptr},
    {"pointer_invalid", GV_Pointer<-1>, nullptr},
    {"pointer_null", GV_Pointer<0>, nullptr},
    {"undefined", GV_Undefined, nullptr},
    {"NaN", GV_NaN, nullptr},
    {"infinity", GV_Infinity, nullptr},
    {"room", GV_Room, SV_Room},
    {"room_first", GV_RoomOrderEnd<false>, nullptr},
    {"room_last", GV_RoomOrderEnd<true>, nullptr},
    {"transition_kind", GetRunInt<&VRS::transitionKind>, SV_TransitionKind},
    {"transition_steps", GV_TransitionSteps, SV_TransitionSteps},
    {"score", GetRunInt<&VRS::score>, StoreRunRounded<&VRS::score>},
    {"lives", GetRunInt<&VRS::lives>, SV_Lives},
    {"health", GV_Health, SV_Health},
    {"game_id", GV_GameId, nullptr},
    {"game_display_name", GV_GameDisplayName, nullptr},
    {"game_project_name", GV_GameProjectName, nullptr},
    {"game_save_id", GV_GameSaveId, nullptr},
    {"working_directory", GV_WorkingDirectory, nullptr},
    {"temp_directory", GV_TempDirectory, nullptr},
    {"cache_directory", GV_CacheDirectory, nullptr},
    {"program_directory", GV_ProgramDirectory, nullptr},
};

// Rows built on the same template differ only in the member or offset they name, so another
// variable of that shape needs a row and no new function.
const BuiltinVariableRow kRowsAfterRoom[] = {
    {"mouse_x", GV_Mouse<&BuiltinVariableSources::mouseX>, nullptr},
    {"mouse_y", GV_Mouse<&BuiltinVariableSources::mouseY>, nullptr},
    {"mouse_button", GV_InputInt<&BuiltinVariableSources::mouseButton>,
     SV_MouseButtonRounded<&BuiltinVariableSources::setMouseButton>},
    {"mouse_lastbutton", GV_InputInt<&BuiltinVariableSources::mouseLastButton>,
     SV_MouseButtonRounded<&BuiltinVariableSources::setMouseLastButton>},
    {"keyboard_key", GV_InputInt<&BuiltinVariableSources::currentKey>,
     SV_InputRounded<&BuiltinVariableSources::setCurrentKey>},
    {"keyboard_lastkey", GV_InputInt<&BuiltinVariableSources::lastKey>,
     SV_InputRounded<&BuiltinVariableSources::setLastKey>},
    {"keyboard_lastchar", GV_KeyboardLastchar, SV_KeyboardLastchar},
    {"keyboard_string", GV_KeyboardString, SV_KeyboardString},
    {"cursor_sprite", GetRunInt<&VRS::cursorSprite>, StoreRunRounded<&VRS::cursorSprite>},
    {"show_score", GetRunFlag<&VRS::showScore>, SV_ShowScore},
    {"show_lives", GetRunFlag<&VRS::showLives>, StoreRunBool<&VRS::showLives>},
    {"show_health", GetRunFlag<&VRS::showHealth>, StoreRunBool<&VRS::showHealth>},
    {"caption_score", GetCaption<&VRS::captionScore>, StoreCaption<&VRS::captionScore>},
    {"caption_lives", GetCaption<&VRS::captionLives>, StoreCaption<&VRS::captionLives>},
    {"caption_health", GetCaption<&VRS::captionHealth>, StoreCaption<&VRS::captionHealth>},
    {"fps", GV_Fps, nullptr},
    {"fps_real", GV_FpsReal, nullptr},
    {"current_time", GV_CurrentTime, nullptr},
    {"current_year", GV_Calendar<&std::tm::tm_year, 1900>, nullptr},
    {"current_month", GV_Calendar<&std::tm::tm_mon, 1>, nullptr},
    {"current_day", GV_Calendar<&std::tm::tm_mday, 0>, nullptr},
    {"current_weekday", GV_Calendar<&std::tm::tm_wday, 0>, nullptr},
    {"current_hour", GV_Calendar<&std::tm::tm_hour, 0>, nullptr},
    {"current_minute", GV_Calendar<&std::tm::tm_min, 0>, nullptr},
    {"current_second", GV_Calendar<&std::tm::tm_sec, 0>, nullptr},
    {"event_type", GV_EventType, nullptr},
    {"event_number", GV_EventNumber, nullptr},
    {"event_object", GV_EventObject, nullptr},
    {"event_action", GV_EventAction, nullptr},
    {"error_occurred", GV_ErrorOccurred, SV_ErrorOccurred},
    {"error_last", GV_ErrorLast, SV_ErrorLast},
    {"application_surface", GV_ApplicationSurface, nullptr},
    {"font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize},
    {"audio_bus_main", GV_AudioBusMain, nullptr},
};

} // namespace

// A const object at namespace scope is private to its source file by default; the extern
// declarations in the included header are what make these two visible elsewhere. std::size keeps
// the counts in step with the tables.
const BuiltinVariableRows g_GlobalVariableRowsBeforeRoom{kRowsBeforeRoom, int32_t(std::size(kRowsBeforeRoom))};
const BuiltinVariableRows g_GlobalVariableRowsAfterRoom{kRowsAfterRoom, int32_t(std::size(kRowsAfterRoom))};
