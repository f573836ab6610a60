// obj_debug's Step and Draw GUI: X and Z darken and lighten the room at any time; F3 shows the panel, whose keys
// pick a light (Tab), a parameter (Up, Down) and change it (Left, Right), held keys repeating after a cooldown;
// the panel draws the lighting's statistics and every parameter's value.
#include "Lighting.h"

#include "assets/Text_Builtins.h"
#include "script/Function_Math.h"

#include <cmath>
#include <vector>

namespace {

// Key codes as keyboard_check and keyboard_check_pressed take them. The letters' codes equal their
// capital ASCII values, 88 for X and 90 for Z.
enum Key : int32_t {
    kTab = 9,
    kLeft = 37,
    kUp = 38,
    kRight = 39,
    kDown = 40,
    kX = 88,
    kZ = 90,
    kF3 = 114,
};
// Stored as the target when a search meets no light. instance_exists is false for it, so Step
// searches again on its next run with the panel open.
constexpr double kNoInstance = -4;
constexpr double kSelectCooldown = 8;
constexpr double kAdjustCooldown = 3;

// True only in the step the key goes down, which suits toggles and Tab: holding the key does not
// repeat them.
bool Pressed(ZZObjectBase* self, ZZObjectBase* other, int32_t key)
{
    return Tsl_Call(self, other, fns::keyboard_check_pressed, Lit_N(key)).Truth();
}

// True in every step the key is down. Keys and Adjust pair it with the cooldown, without which a
// held key would act each step.
bool Held(ZZObjectBase* self, ZZObjectBase* other, int32_t key)
{
    return Tsl_CallDirect(self, other, lit::keyboard_check, Lit_N(key)).Truth();
}

double Length(ZZObjectBase* self, ZZObjectBase* other, const TSLNameRecord& array)
{
    return Tsl_CallDirect(self, other, lit::array_length, Tsl_Var(self, array)).Real();
}

// Asked before each use of the target, since a light can be destroyed while its id is still stored
// here.
bool TargetExists(ZZObjectBase* self, ZZObjectBase* other)
{
    return Tsl_Call(self, other, fns::instance_exists, Tsl_Var(self, vars::debug_target_light)).Truth();
}

// The light numbered last becomes the target; lights met for the first time are numbered in visiting order.
void FindTarget(ZZObjectBase* self, ZZObjectBase* other)
{
    TslValue best = Lit_N(kNoInstance);
    // Below the first order a counter starting at 0 gives out, so even a lone light numbered 0
    // wins.
    TslValue bestOrder = Lit_N(-1);
    // The body runs once per light, with the light as its self and the panel as its other. Orders
    // are therefore written to the light, while the counter stays on the panel.
    Lit_With(self, other, Lit_Object(kObjLightPar).v, [&](ZZObjectBase* light, ZZObjectBase* panel) {
        TslValue id = Tsl_GetSelf(light, vars::id);
        // A light is numbered once and keeps its order through later searches. With the counter at
        // 3, two new lights get 3 and 4, the counter ends at 5, and the light numbered 4 becomes
        // the target.
        if (!Tsl_Call(light, panel, fns::variable_instance_exists, id, Game_String(70)).Truth()) {
            Tsl_SetVar(light, vars::debug_creation_order, Tsl_Var(panel, vars::debug_light_creation_order));
            Lit_SetReal(panel, vars::debug_light_creation_order, Lit_Real(panel, vars::debug_light_creation_order) + 1);
        }
        if (Tsl_Greater(Tsl_Var(light, vars::debug_creation_order), bestOrder.v)) {
            bestOrder = Tsl_Copy(Tsl_Var(light, vars::debug_creation_order));
            best = std::move(id);
        }
    });
    // Written even when no light was met, which replaces a dead id with kNoInstance.
    Tsl_SetVar(self, vars::debug_target_light, best.v);
}

// Tab: the light after the target in visiting order, the first after the last or when the target is not met.
void NextTarget(ZZObjectBase* self, ZZObjectBase* other)
{
    std::vector<TslValue> ids;
    Lit_With(self, other, Lit_Object(kObjLightPar).v,
             [&](ZZObjectBase* light, ZZObjectBase*) { ids.push_back(Tsl_GetSelf(light, vars::id)); });
    // With no lights, size() - 1 would wrap round and the remainder below would divide by zero.
    if (ids.empty())
        return;
    // Starting from the last position makes an unmet target lead to the first light: with 3
    // lights, (2 + 1) % 3 is 0. A lone light leads back to itself.
    size_t position = ids.size() - 1;
    for (size_t i = 0; i < ids.size(); ++i)
        if (Tsl_Equal(ids[i].v, Tsl_Var(self, vars::debug_target_light))) {
            position = i;
            break;
        }
    Tsl_SetVar(self, vars::debug_target_light, ids[(position + 1) % ids.size()].v);
}

// Left and Right on the selected record: the value read once, stepped, held within the record's limits.
void Adjust(ZZObjectBase* self, ZZObjectBase* other, const RValue& record, const RValue* light)
{
    TslValue getter = Tsl_Get(record, vars::getter);
    TslValue setter = Tsl_Get(record, vars::setter);
    TslValue value = light ? Tsl_CallMethod(self, other, getter.v, *light) : Tsl_CallMethod(self, other, getter.v);
    double step = Tsl_Get(record, vars::step).Real();
    double min = Tsl_Get(record, vars::min).Real(), max = Tsl_Get(record, vars::max).Real();
    // Both keys step from the value read above, not from each other's result. With both held at
    // 0.5 and a step of 0.1, Left writes 0.4, then Right writes 0.6, which stays.
    for (const auto& [key, sign] : {std::pair{kLeft, -1.0}, std::pair{kRight, 1.0}}) {
        if (!Held(self, other, key))
            continue;
        // A step past a limit lands on it: 0.95 plus 0.1 with a max of 1 gives 1. The setter is
        // called even if the value did not change.
        TslValue changed = Lit_N(Math_Clamp(value.Real() + sign * step, min, max));
        if (light)
            Tsl_CallMethod(self, other, setter.v, *light, changed);
        else
            Tsl_CallMethod(self, other, setter.v, changed);
        Lit_SetReal(self, vars::debug_input_cooldown, kAdjustCooldown);
    }
}

// Runs only when the cooldown is 0. The selected index counts the light records first, then the
// system records, so debug_total_params must be the sum of both lists' lengths and above 0 for the
// index to stay in range. Selection comes before adjustment, so a change made in the same step
// goes to the newly selected row.
void Keys(ZZObjectBase* self, ZZObjectBase* other)
{
    double total = Lit_Real(self, vars::debug_total_params);
    if (Held(self, other, kUp)) {
        // fmod keeps the sign of its first argument, so total is added before it. With 12
        // parameters, Up from 0 gives 11 rather than -1.
        Lit_SetReal(self, vars::debug_selected_index,
                    std::fmod(Lit_Real(self, vars::debug_selected_index) - 1 + total, total));
        Lit_SetReal(self, vars::debug_input_cooldown, kSelectCooldown);
    }
    // Down from the last row wraps to 0. With Up held as well the two moves cancel, but the
    // cooldown is still set.
    if (Held(self, other, kDown)) {
        Lit_SetReal(self, vars::debug_selected_index, std::fmod(Lit_Real(self, vars::debug_selected_index) + 1, total));
        Lit_SetReal(self, vars::debug_input_cooldown, kSelectCooldown);
    }
    double index = Lit_Real(self, vars::debug_selected_index);
    double lights = Length(self, other, vars::debug_light_params);
    // With 9 light records, index 4 is light record 4 and index 11 is system record 2. Light
    // records need a living target, while system records can be changed without one.
    if (index < lights) {
        if (!TargetExists(self, other))
            return;
        TslValue record = Tsl_Element(Tsl_Var(self, vars::debug_light_params), int32_t(index));
        TslValue target = Tsl_Copy(Tsl_Var(self, vars::debug_target_light));
        Adjust(self, other, record.v, &target.v);
        return;
    }
    TslValue record = Tsl_Element(Tsl_Var(self, vars::debug_system_params), int32_t(index - lights));
    Adjust(self, other, record.v, nullptr);
}

// Recounts from zero on each call, so walls created, destroyed or switched between static and
// dynamic need no bookkeeping elsewhere. Draw GUI only reads the two totals.
void CountWalls(ZZObjectBase* self, ZZObjectBase* other)
{
    Lit_SetReal(self, vars::debug_static_walls, 0);
    Lit_SetReal(self, vars::debug_dynamic_walls, 0);
    Lit_With(self, other, Lit_Object(kObjWallFamily).v, [&](ZZObjectBase* wall, ZZObjectBase* panel) {
        // Picks the name of the panel's counter rather than its value, so one increment serves
        // both kinds.
        const TSLNameRecord& count =
            RValue_ToBool(&Tsl_Var(wall, vars::is_static)) ? vars::debug_static_walls : vars::debug_dynamic_walls;
        Lit_SetReal(panel, count, Lit_Real(panel, count) + 1);
    });
}

// --- drawing
constexpr double kLeftEdge = 10, kTopEdge = 40, kWidth = 320, kLine = 20;

// The low byte is red, then green, then blue, the reverse of web notation: 0x40A0FF is red 255,
// green 160, blue 64.
enum Colour : int32_t {
    kBlack = 0x000000,
    kYellow = 0x00FFFF,
    kCyan = 0xFFFF00,
    kWhite = 0xFFFFFF,
    kGreen = 0x00FF00,
    kGrey = 0x808080,
    kRed = 0x0000FF,
    kOrange = 0x40A0FF,
};

// Carries the event's instances and the y of the next line. The drawing colour is global state, so
// a colour set here holds for the lines after it until another is set.
struct Panel {
    ZZObjectBase* self;
    ZZObjectBase* other;
    double cursor;

    void Colour(int32_t colour) const { Tsl_CallDirect(self, other, lit::draw_set_colour, Lit_N(colour)); }
    // A line at the cursor, which moves down a line.
    void Line(const RValue& text)
    {
        Tsl_Call(self, other, fns::draw_text, Lit_N(kLeftEdge + 10), Lit_N(cursor), text);
        cursor += kLine;
    }
    TslValue String(const RValue& value) const { return Tsl_Call(self, other, fns::string, value); }
    // A record's line: the bar when selected, then its name and value.
    void Parameter(const RValue& record, bool selected, const RValue& value, bool formatAlways)
    {
        // The bar must come before the text, which would otherwise be covered. It spans cursor - 2
        // to cursor + 18, exactly one line's height, and black text replaces white to stay
        // readable on yellow.
        if (selected) {
            Colour(kYellow);
            Tsl_CallDirect(self, other, lit::draw_rectangle, Lit_N(kLeftEdge + 5), Lit_N(cursor - 2),
                           Lit_N(kLeftEdge + kWidth - 5), Lit_N(cursor + kLine - 2), Tsl_Bool(false));
        }
        Colour(selected ? kBlack : kWhite);
        // Values that are not real numbers go through string instead of string_format.
        // formatAlways skips the test, so it is only for records known to hold numbers.
        bool real = formatAlways || Tsl_Call(self, other, fns::is_real, value).Truth();
        // At least one digit before the point and two after it: 1.5 shows as 1.50.
        TslValue text = real ? Tsl_Call(self, other, fns::string_format, value, Lit_N(1), Lit_N(2)) : String(value);
        TslValue label(Tsl_Get(record, vars::name).v + Game_String(83));
        Line(TslValue(label.v + text.v).v);
    }
};

} // namespace

void tsl_Object_obj_debug_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_debug_Step_0");
    GCRootScope root(self);
    frame.SetLine(1);
    if (Pressed(self, other, kX))
        Lit_CallMember(self, Tsl_Get(Lit_System().v, vars::ambient).v, vars::AdjustAlpha, Lit_N(0.1));
    frame.SetLine(2);
    if (Pressed(self, other, kZ))
        Lit_CallMember(self, Tsl_Get(Lit_System().v, vars::ambient).v, vars::AdjustAlpha, Lit_N(-0.1));
    frame.SetLine(3);
    if (Pressed(self, other, kF3))
        Tsl_SetVar(self, vars::debug_ui_enabled, Tsl_Bool(!RValue_ToBool(&Tsl_Var(self, vars::debug_ui_enabled))).v);
    frame.SetLine(5);
    // While the panel is closed the cooldown, target and wall counts stand still. F3 is read above
    // this test, as it must also open the panel.
    if (!RValue_ToBool(&Tsl_Var(self, vars::debug_ui_enabled)))
        return;
    frame.SetLine(7);
    // Counted down before Keys is tried, so that keys answer in the very step the count reaches 0.
    if (Lit_Real(self, vars::debug_input_cooldown) > 0)
        Lit_SetReal(self, vars::debug_input_cooldown, Lit_Real(self, vars::debug_input_cooldown) - 1);
    frame.SetLine(9);
    // Comes before Tab and Keys so that both start from a living target if there is one. Tab in
    // the same step then moves on from the light just found.
    if (!TargetExists(self, other))
        FindTarget(self, other);
    frame.SetLine(20);
    if (Pressed(self, other, kTab))
        NextTarget(self, other);
    frame.SetLine(30);
    if (Tsl_Equal(Tsl_Var(self, vars::debug_input_cooldown), Lit_N(0).v))
        Keys(self, other);
    frame.SetLine(50);
    CountWalls(self, other);
}

void tsl_Object_obj_debug_Draw_64(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_debug_Draw_64");
    GCRootScope root(self);
    frame.SetLine(1);
    if (!RValue_ToBool(&Tsl_Var(self, vars::debug_ui_enabled)))
        return;
    Panel p{self, other, 0};
    // Grows with the number of parameters: 12 give (12 + 8) * 20 + 20 = 420, and the backdrop ends
    // at 40 + 420 + 100 = 560.
    double height = (Lit_Real(self, vars::debug_total_params) + 8) * kLine + 20;
    frame.SetLine(4);
    // Only the backdrop is translucent; alpha returns to 1 before any text is drawn.
    Tsl_CallDirect(self, other, lit::draw_set_alpha, Lit_N(0.8));
    p.Colour(kBlack);
    Tsl_CallDirect(self, other, lit::draw_rectangle, Lit_N(kLeftEdge), Lit_N(kTopEdge),
                   Lit_N(kLeftEdge + kWidth + 50), Lit_N(kTopEdge + height + 100), Tsl_Bool(false));
    frame.SetLine(7);
    Tsl_CallDirect(self, other, lit::draw_set_alpha, Lit_N(1));
    p.Colour(kYellow);
    // The game sets its text state through the runner's native entries: -1 is the built-in font.
    GR_Text_SetFont_Script(-1);
    // Left and top alignment, on which the layout relies: the x and y of each draw_text are then
    // the text's top left corner.
    GR_Text_SetHAlign_Script(0);
    GR_Text_SetVAlign_Script(0);
    Tsl_Call(self, other, fns::draw_text, Lit_N(kLeftEdge + 10), Lit_N(kTopEdge + 5), Game_String(71));

    frame.SetLine(13);
    p.cursor = kTopEdge + 30;
    p.Colour(kCyan);
    p.Line(Game_String(72));
    p.Colour(kWhite);
    TslValue system = Lit_System();
    TslValue fps(Game_String(73) + p.String(Tsl_GetRunner(self, vars::fps).v).v);
    p.Line(TslValue(TslValue(fps.v + Game_String(74)).v + p.String(Tsl_GetRunner(self, vars::fps_real).v).v).v);
    TslValue lights(Game_String(75) + p.String(Tsl_Get(system.v, vars::lights_processed).v).v);
    TslValue culled(TslValue(lights.v + Game_String(76)).v + p.String(Tsl_Get(system.v, vars::lights_culled).v).v);
    p.Line(TslValue(culled.v + Game_String(77)).v);
    p.Line(TslValue(Game_String(78) + p.String(Tsl_Var(self, vars::debug_static_walls)).v).v);
    p.Line(TslValue(Game_String(79) + p.String(Tsl_Var(self, vars::debug_dynamic_walls)).v).v);

    frame.SetLine(22);
    p.cursor += 10;
    p.Colour(kGreen);
    TslValue count = Tsl_CallDirect(self, other, lit::instance_number, Lit_Object(kObjLightPar));
    p.Line(TslValue(TslValue(Game_String(80) + p.String(count.v).v).v + Game_String(81)).v);
    double lightRecords = Length(self, other, vars::debug_light_params);
    double selected = Lit_Real(self, vars::debug_selected_index);
    frame.SetLine(26);
    // Tested again here because the target can be destroyed between Step and this event, and the
    // getters below need a living light.
    if (TargetExists(self, other)) {
        TslValue target = Tsl_Copy(Tsl_Var(self, vars::debug_target_light));
        p.Colour(kGrey);
        p.Line(TslValue(Game_String(82) + p.String(target.v).v).v);
        for (int32_t i = 0; i < int32_t(lightRecords); ++i) {
            TslValue record = Tsl_Element(Tsl_Var(self, vars::debug_light_params), i);
            TslValue value = Tsl_CallMethod(self, other, Tsl_Get(record.v, vars::getter).v, target);
            p.Parameter(record.v, selected == i, value.v, false);
        }
    } else {
        p.Colour(kRed);
        p.Line(Game_String(84));
        // Leaves the light rows' space blank, so the system section keeps its place: 9 records
        // skip 180 pixels, as much as their lines would take.
        p.cursor += kLine * lightRecords;
    }
    frame.SetLine(44);
    p.cursor += 10;
    p.Colour(kOrange);
    p.Line(Game_String(85));
    double systemRecords = Length(self, other, vars::debug_system_params);
    for (int32_t i = 0; i < int32_t(systemRecords); ++i) {
        TslValue record = Tsl_Element(Tsl_Var(self, vars::debug_system_params), i);
        TslValue value = Tsl_CallMethod(self, other, Tsl_Get(record.v, vars::getter).v);
        // The same numbering as in Keys: system rows follow the light rows, so the highlighted row
        // is the one Left and Right change.
        p.Parameter(record.v, selected == lightRecords + i, value.v, true);
    }
    frame.SetLine(55);
    p.cursor += 10;
    p.Colour(kGrey);
    p.Line(Game_String(86));
    p.Line(Game_String(87));
    frame.SetLine(59);
    GR_Text_SetHAlign_Script(0);
    GR_Text_SetVAlign_Script(0);
    // White and full alpha are left behind for whatever draws next, as draw state outlives the
    // event.
    p.Colour(kWhite);
    Tsl_CallDirect(self, other, lit::draw_set_alpha, Lit_N(1));
}
