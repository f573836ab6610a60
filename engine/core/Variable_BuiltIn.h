// The Variable_* family: the built-in variable registry - the engine variables scripts read and write by name (x, alarm, room, score...).
//
// Each variable is one row of a fixed table of 500: a name, a getter and, when the variable is writable, a
// setter. The row index is the variable's id (a VariableId below 10000), fixed for one run by the order of
// registration: Variable_BuiltIn_Init registers the instance variables first and the global ones after them, so
// ids below the first global id need an instance as self. The rows themselves belong to the subsystems whose
// state they read (instance rows to objects, the current room's to rooms, the rest to script execution); the
// shell hands their runs over in the table's order. Compiled code holds ids resolved by name at load and
// reads through Variable_BuiltIn_Get; writes go through the variable access (Variable_Access.h), which enforces
// the read-only rule. Getters and setters read an array index as unsigned: INDEX_WHOLE_VALUE (0x80000000) means
// that none was given, and an array-like variable uses element 0 for an index outside its range.
// Main thread only: the table is filled at early initialisation and then only read.
#pragma once

#include <cstdint>
#include <initializer_list>

class ZZObjectBase;
struct RValue;

constexpr int32_t BUILTIN_VARIABLE_CAPACITY = 500;
// Variable ids from here up name script variables, not built-in ones.
constexpr int32_t VARIABLE_ID_BUILTIN_LIMIT = 10000;

// A getter writes the result and returns true. A setter converts and stores the value and returns true, or
// reports through Runtime_Error and returns false. self is the object the code runs for: getters and setters of
// instance variables are only called with an instance; global ones ignore it unless their row says otherwise.
using BuiltinGetter = bool (*)(ZZObjectBase* self, int32_t index, RValue* result);
using BuiltinSetter = bool (*)(ZZObjectBase* self, int32_t index, RValue* value);

struct BuiltinVariable {
    char* name; // the registry's own copy
    BuiltinGetter getter;
    BuiltinSetter setter; // null for a read-only variable
    uint8_t writable;     // 1 when the setter is present
};

// A row as a subsystem offers it, and a run of rows in their registration order.
struct BuiltinVariableRow {
    const char* name;
    BuiltinGetter getter;
    BuiltinSetter setter;
};
struct BuiltinVariableRows {
    const BuiltinVariableRow* rows;
    int32_t count;
};

// Empties the table and the name index, then registers the instance rows and after them the global ones, run by
// run; the first global id is the count in between. Called once per game start, before the data file's variable
// and code chunks are read.
void Variable_BuiltIn_Init(std::initializer_list<BuiltinVariableRows> instanceRows,
                           std::initializer_list<BuiltinVariableRows> globalRows);
// Appends a row; its id is the previous count. A 501st row is dropped after the message box "INTERNAL ERROR: Adding
// too many variables". A name registered again maps to the later row; both rows stay.
void Variable_BuiltIn_Add(const char* name, BuiltinGetter getter, BuiltinSetter setter);
// The message box the shell installs (its dialog path; the console when headless). Without one the text goes to the
// release console.
using BuiltinMessageBox = int32_t (*)(const char* text);
void Variable_BuiltIn_SetMessageBox(BuiltinMessageBox messageBox);
// Frees every row's name and empties the table and the name index.
void Variable_BuiltIn_Free();

// The row index of a name, or -1.
int32_t Variable_BuiltIn_Find(const char* name);
// "<unknown built-in variable>" for an id that is negative or not below the count.
const char* Variable_BuiltIn_GetName(int32_t id);
int32_t Variable_BuiltIn_Count();
// Ids from here to 9999 are global variables: read inline, since every member read of an instance asks.
extern int32_t g_VariableFirstGlobalId;
inline int32_t Variable_BuiltIn_FirstGlobalId()
{
    return g_VariableFirstGlobalId;
}
// Null for an id that names no row.
const BuiltinVariable* Variable_BuiltIn_Row(int32_t id);

// Compiled code's read by id: the result is marked unset first; false for an id that names no row, else the
// getter's answer.
bool Variable_BuiltIn_Get(ZZObjectBase* self, int32_t id, int32_t index, RValue* result);
// The setter's answer; false for an id that names no row or a read-only one.
bool Variable_BuiltIn_Set(ZZObjectBase* self, int32_t id, int32_t index, RValue* value);

// --- what other subsystems answer for the variables: each installs its entries when it starts. An entry left
// null gives the variable's value for a missing facility (the frame rate 30, counts and times 0, ids -1, no
// directory, no bus); setters with nothing behind them only check their value.
struct BuiltinVariableSources {
    double (*frameRate)();                 // room_speed: the frame timer's frames per second
    void (*setFrameRate)(double rate);     // its target rate
    int32_t (*framesLastSecond)();         // fps
    float (*frameWorkRate)();              // fps_real
    int64_t (*frameDelta)();               // delta_time, microseconds
    int32_t (*asyncLoad)();                // the map of the asynchronous event being raised
    int32_t (*eventData)();                // the event-data map
    int32_t (*applicationSurface)();
    int32_t (*displayAA)();                // the supported multisample counts as bits
    int32_t (*fontTexturePageSize)();
    void (*setFontTexturePageSize)(int32_t size);
    const char* (*saveDirectory)();        // game_save_id: the save area's folder ("" while unknown)
    const char* (*tempDirectory)();        // null when it cannot be made
    const char* (*cacheDirectory)();       // null when it cannot be made
    const char* (*programPath)();          // program_directory: the program's own path
    ZZObjectBase* (*mainAudioBus)();
    void (*requestRoom)(int32_t room, int32_t transitionKind); // the room-change request
    void (*raiseEventAll)(int32_t type, int32_t subtype);      // an event on every active instance
    // Input of device 0: the mouse in room coordinates (in GUI coordinates for an instance on a GUI-space UI
    // layer, the reading self), buttons, keys, the last character and the keyboard string. The setters apply the
    // input module's own rules.
    float (*mouseX)(ZZObjectBase* self);
    float (*mouseY)(ZZObjectBase* self);
    int32_t (*mouseButton)();
    void (*setMouseButton)(int32_t button);
    int32_t (*mouseLastButton)();
    void (*setMouseLastButton)(int32_t button);
    int32_t (*currentKey)();
    void (*setCurrentKey)(int32_t key);
    int32_t (*lastKey)();
    void (*setLastKey)(int32_t key);
    int32_t (*lastChar)();           // a code point
    void (*setLastChar)(int32_t c);
    const char* (*keyboardString)();
    void (*setKeyboardString)(const char* text);
};
void Variable_BuiltIn_SetSources(const BuiltinVariableSources& sources);
const BuiltinVariableSources& Variable_Sources();
