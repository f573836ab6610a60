// The three stations of the apartment, worked through in order: obj_trig_com_tv, obj_trig_com_balkon (object 41)
// and obj_trig_com_exit (object 42). An active station shows "[E]" while the player is within 48 pixels; E there
// uses it up and runs its action. The first two play a cut-scene whose end (or skip) raises the station's alarm
// 0, which wakes the next station; the third leaves for room 1.
#include "Actor.h"
#include "core/GC.h"
#include "core/Property.h"
#include "objects/Variable_Target.h"

namespace {

constexpr int32_t kFontLabel = 1;
constexpr int32_t kRoomCorridor = 1;

TslValue N(double number)
{
    return Tsl_Number(number);
}

// A negative sequence means the station has no cut-scene: seq_to_play and after_alarm are then
// left unset, so its action must not go through PlayCutScene. Sequence 0 is a real one, the
// balcony's, which is why the test is for less than zero.
void CreateStation(ZZObjectBase* self, ZZObjectBase* other, const char* symbol, bool active, int32_t sequence)
{
    ScriptFrameScope frame(symbol);
    GCRootScope root(self);
    Actor a{self, other};
    frame.SetLine(1);
    a.Set(vars::interact_radius, 48);
    a.SetBool(vars::active, active);
    a.SetBool(vars::label_visible, false);
    if (sequence < 0)
        return;
    frame.SetLine(4);
    a.SetValue(vars::seq_to_play, Tsl_Asset(kAssetSequence, sequence).v);
    a.Set(vars::after_alarm, 0);
}

// Hands over the instance's own id with the alarm number, 0 from CreateStation, so that the end of
// the cut-scene can be answered by this station's Alarm_0.
void PlayCutScene(const Actor& a)
{
    Game_CallGlobal(a.self, a.other, vars::sequence_play_overlay, Tsl_Copy(a.Value(vars::seq_to_play)),
                    Tsl_GetSelf(a.self, vars::id), Tsl_Copy(a.Value(vars::after_alarm)));
}

// The label is hidden by hand because the station is already inactive here: StepStation will not
// update label_visible again, and DrawLabel looks at nothing else.
void TvAction(const Actor& a)
{
    a.SetBool(vars::label_visible, false);
    a.PlaySound(36, 10);
    PlayCutScene(a);
}

void BalconyAction(const Actor& a)
{
    a.SetBool(vars::label_visible, false);
    PlayCutScene(a);
    a.PlaySound(34, 10);
}

// The exit's label is left as it is: the used station stops updating it, so it stays drawn.
void ExitAction(const Actor& a)
{
    Game_CallGlobal(a.self, a.other, vars::room_transition, Tsl_Asset(TSL_ROOM, kRoomCorridor), N(1), N(60));
}

void StepStation(ZZObjectBase* self, ZZObjectBase* other, const char* symbol, void (*action)(const Actor&))
{
    ScriptFrameScope frame(symbol);
    Actor a{self, other};
    frame.SetLine(1);
    // A pause leaves label_visible as it was, so a label on show stays drawn.
    if (Game_Flag(vars::pause))
        return;
    frame.SetLine(3);
    // The player's existence is checked before the distance is taken. An inactive station stops
    // here too, which keeps it deaf to E until Activate sets its flag.
    if (!a.Is(vars::active) || !a.Call(fns::instance_exists, Game_Object(kObjPlayer)).Truth())
        return;
    frame.SetLine(5);
    // The edge itself is outside: at 47.9 pixels the label shows, at exactly 48 it does not.
    a.SetBool(vars::label_visible, a.DistanceToPlayer() < a.Get(vars::interact_radius));
    frame.SetLine(7);
    // The flag just stored serves as the range test, so E counts only in a step that shows the
    // label.
    if (!a.Is(vars::label_visible) || !a.Pressed(kKeyE))
        return;
    frame.SetLine(8);
    // Cleared before the action runs, so pressing E again cannot start it a second time; the next
    // step already returns at the active test.
    a.SetBool(vars::active, false);
    frame.SetLine(9);
    action(a);
}

void DrawLabel(ZZObjectBase* self, ZZObjectBase* other, const char* symbol, int text)
{
    static TslDirect setFont{"draw_set_font"};
    static TslDirect setHAlign{"draw_set_halign"};
    static TslDirect setVAlign{"draw_set_valign"};
    ScriptFrameScope frame(symbol);
    Actor a{self, other};
    frame.SetLine(1);
    if (!a.Is(vars::label_visible))
        return;
    frame.SetLine(2);
    // Font and alignment are draw state shared with other drawing, so they are set before each
    // label instead of being taken for granted.
    Tsl_CallDirect(self, other, setFont, Tsl_Asset(TSL_FONT, kFontLabel));
    Tsl_CallDirect(self, other, setHAlign, N(1));
    Tsl_CallDirect(self, other, setVAlign, N(2));
    frame.SetLine(5);
    a.Call(fns::draw_text, Tsl_GetSelf(self, vars::x), Tsl_GetSelf(self, vars::y), Game_String(text));
}

// Wakes every instance of the next station; a room without one takes no notice.
void Activate(int32_t object, const TSLNameRecord& name)
{
    TslValue target = Game_Object(object);
    TslValue yes = Tsl_Bool(true);
    Variable_SetViaValueDirect(&target.v, Tsl_Id(name), INDEX_WHOLE_VALUE, &yes.v);
}

} // namespace

void tsl_Object_obj_trig_com_tv_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    // The only station of the three created active, so the chain starts here.
    CreateStation(self, other, "tsl_Object_obj_trig_com_tv_Create_0", true, 1);
}

void tsl_Object_obj_trig_com_tv_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepStation(self, other, "tsl_Object_obj_trig_com_tv_Step_0", TvAction);
}

void tsl_Object_obj_trig_com_tv_Draw_0(ZZObjectBase* self, ZZObjectBase* other)
{
    DrawLabel(self, other, "tsl_Object_obj_trig_com_tv_Draw_0", 171);
}

void tsl_Object_obj_trig_com_tv_Alarm_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_trig_com_tv_Alarm_0");
    frame.SetLine(1);
    // Until this write the balcony's step returns at its active test.
    Activate(kObjTrigComBalkon, vars::active);
    frame.SetLine(2);
    Actor{self, other}.PlaySound(33, 10);
}

void tsl_Object_obj_trig_com_balkon_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    CreateStation(self, other, "tsl_Object_obj_trig_com_balkon_Create_0", false, 0);
}

void tsl_Object_obj_trig_com_balkon_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepStation(self, other, "tsl_Object_obj_trig_com_balkon_Step_0", BalconyAction);
}

void tsl_Object_obj_trig_com_balkon_Draw_0(ZZObjectBase* self, ZZObjectBase* other)
{
    DrawLabel(self, other, "tsl_Object_obj_trig_com_balkon_Draw_0", 169);
}

void tsl_Object_obj_trig_com_balkon_Alarm_0(ZZObjectBase*, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_trig_com_balkon_Alarm_0");
    frame.SetLine(1);
    Activate(kObjTrigComExit, vars::active);
    frame.SetLine(2);
    // Activate sets whichever variable it is given: here the lighting object's triger, not a
    // station's active.
    Activate(kObjLightingSystemRmStart, vars::triger);
}

void tsl_Object_obj_trig_com_exit_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    CreateStation(self, other, "tsl_Object_obj_trig_com_exit_Create_0", false, -1);
}

void tsl_Object_obj_trig_com_exit_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepStation(self, other, "tsl_Object_obj_trig_com_exit_Step_0", ExitAction);
}

void tsl_Object_obj_trig_com_exit_Draw_0(ZZObjectBase* self, ZZObjectBase* other)
{
    DrawLabel(self, other, "tsl_Object_obj_trig_com_exit_Draw_0", 170);
}
