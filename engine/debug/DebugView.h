// Debug views, sections and controls that scripts build: each view is a window of the overlay made of collapsible
// sections, each holding controls that read and write game values through debug references every frame they are
// drawn. Button presses never run script code inside the overlay: they queue the call, and the next game step's
// asynchronous pass runs it (DebugOverlay_RunQueuedCalls, under "HttpMutex").
//
// Every new control, section or view, and every one made through a maker, shows the overlay with its DebugView
// window. Views live in one list, sections in their view's, controls in their section's; each list is doubly
// linked in making order. Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class JsonWriter;
struct json_object;
class DBGSection;
class DBGView;

class DBGControl {
public:
    explicit DBGControl(uint32_t singleColumn);
    virtual ~DBGControl() = default;
    DBGControl(const DBGControl&) = delete;
    DBGControl& operator=(const DBGControl&) = delete;

    virtual void Draw() {}
    // Adds the control's value under its reference's name when the reference reads (copy and paste).
    virtual void SaveValue(JsonWriter&) {}
    // Writes the JSON value through the reference when the key is the reference's name.
    virtual void LoadValue(const char*, json_object*) {}

    DBGControl* next = nullptr;
    DBGControl* previous = nullptr;
    uint32_t singleColumn; // 1: the control takes the whole row; 0: label left, widget right
    uint32_t id;
};

class DBGView final : public DBGControl {
public:
    DBGView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height);
    ~DBGView() override;
    void Draw() override;

    char* name;
    bool visible;
    bool collapsed = false;
    int32_t x, y, width, height;
    DBGSection* first = nullptr;
    DBGSection* last = nullptr;
    DBGSection* current = nullptr;
    bool placed = false; // position and size asked for once
};

class DBGSection final : public DBGControl {
public:
    DBGSection(const char* name, bool open, DBGView* view);
    ~DBGSection() override;
    void Draw() override;

    char* name;
    DBGControl* first = nullptr;
    DBGControl* last = nullptr;
    DBGView* view;
    bool openAtFirst;
};

// --- control kinds (DebugControl_New*)
enum DebugControlKind : int32_t {
    kControlButton, kControlCheckBox, kControlColour, kControlDropDown, kControlSameLine, kControlSlider,
    kControlSliderInt, kControlSprite, kControlSpriteButton, kControlText, kControlTextInput, kControlTextSeparator,
    kControlWatch,
};

// What a maker needs beyond the label and the references; each kind reads its own fields.
struct DebugControlSettings {
    int32_t width = 0, height = 0;
    double minimum = 0, maximum = 0, step = -1;
    int32_t textKind = 1;   // text input: 1 string, 2 integer, 3 real
    float alignment = 0;    // separator: 0, 0.5 or 1
    int32_t xOffset = 0, yOffset = 0, partWidth = 0, partHeight = 0;
    uint32_t background = 0xff000000, tint = 0xffffffff;
    // Drop-downs: a specification text ("a,b:5,c"), or values with their names.
    const char* specification = nullptr;
    const RValue* values = nullptr;
    const char* const* names = nullptr;
    int32_t entryCount = 0;
};

DBGView* DebugControl_NewView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height);
DBGSection* DebugControl_NewSection(const char* name, bool open);
// Null, with nothing made, when a required reference index (ref, second) lies outside the table; -1 means none
// for texts and separators. label null: the reference's name.
DBGControl* DebugControl_New(DebugControlKind kind, const char* label, int32_t ref, int32_t second, int32_t third,
                             const DebugControlSettings& settings);

bool DebugView_SetCurrent(DBGView* view);
bool DebugSection_SetCurrent(DBGSection* section);
bool DebugView_Delete(DBGView* view);
bool DebugSection_Delete(DBGSection* section);
bool DebugControl_Delete(DBGControl* control);
bool DebugView_Exists(const void* view);
bool DebugSection_Exists(const void* section);
bool DebugControl_Exists(const void* control);
DBGView* DebugView_Current();
DBGView* DebugView_First();

// The "Views" menu: one check item per view, bound to its visible flag.
void DebugView_MenuItems();

// The deferred calls: a copy of the callable with an undefined argument; the pass runs each in order with the
// global object as self and other, discards the result and empties the queue.
void DebugOverlay_QueueCall(const RValue* callable);
void DebugOverlay_RunQueuedCalls();
int32_t DebugOverlay_QueuedCallCount();
