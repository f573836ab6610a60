// obj_menu_controller: the title menu in GUI space. Play and exit react to the pointer (a sound on entering a box,
// a click starts the transition to room 5 or ends the game); the slider under the volume label sets the master
// gain while dragged; the system cursor gives way to sprite 56.
#include "Game_Functions.h"
#include "Game_Strings.h"
#include "Show.h"
#include "core/GC.h"
#include "core/Property.h"

#include <algorithm>
#include <utility>

namespace {

// The same sound number serves for entering a box and for clicking it, since PlaySound is the one
// place that uses it.
constexpr int32_t kMenuSound = 11;
constexpr int32_t kMenuFont = 0;
constexpr int32_t kCursorSprite = 56;
constexpr int32_t kPlayRoom = 5;
// Colours are packed with red in the lowest byte, then green, then blue. So 0x000080 is a dark
// red, and 0x00FFFF is full red plus full green, which gives yellow.
constexpr double kPlayColour = 128;       // 0x000080
constexpr double kQuitColour = 65535;     // 0x00FFFF
constexpr double kTrackColour = 12632256; // 0xC0C0C0

bool Flag(ZZObjectBase* self, const TSLNameRecord& name)
{
    return RValue_ToBool(&Tsl_Var(self, name));
}

void SetFlag(ZZObjectBase* self, const TSLNameRecord& name, bool value)
{
    Tsl_SetVar(self, name, Tsl_Bool(value).v);
}

bool InBox(ZZObjectBase* self, ZZObjectBase* other, double mx, double my, double x1, double y1, double x2,
           double y2)
{
    return Tsl_Call(self, other, fns::point_in_rectangle, Show_N(mx), Show_N(my), Show_N(x1), Show_N(y1),
                    Show_N(x2), Show_N(y2))
        .Truth();
}

// Started with priority 1 and without looping, so a call gives one short sound and keeps no handle
// to stop it with.
void PlaySound(ZZObjectBase* self, ZZObjectBase* other)
{
    Tsl_Call(self, other, fns::audio_play_sound, Tsl_Asset(TSL_SOUND, kMenuSound), Show_N(1), Tsl_Bool(false));
}

} // namespace

void tsl_Object_obj_menu_controller_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_menu_controller_Create_0");
    GCRootScope root(self);
    frame.SetLine(2);
    // The label function divides this size by 12 to get its scale, so 8 draws the text at about
    // 0.67 of the font's own size.
    Show_SetVar(self, vars::btn_font_size, 8);
    Show_SetVar(self, vars::btn_outline, 2);
    Show_SetVar(self, vars::btn_color, kColourWhite);
    Show_SetVar(self, vars::btn_outline_color, kColourBlack);
    frame.SetLine(7);
    Show_SetVar(self, vars::cx, 240);
    Show_SetVar(self, vars::cy, 180);
    // The layout is worked out once from the centre (240, 180): play lands at y 160, volume at 190
    // and quit at 240. Step and Draw read the stored results, so changing cx or cy later would not
    // move the rows or the slider.
    const double cx = Show_Var(self, vars::cx), cy = Show_Var(self, vars::cy);
    Show_SetVar(self, vars::btn_play_y, cy - 20);
    Show_SetVar(self, vars::btn_volume_y, cy + 10);
    Show_SetVar(self, vars::btn_quit_y, cy + 60);
    frame.SetLine(13);
    // This is only the stored value that Draw shows. The mixer's gain is not touched here; Step
    // sets it while the slider is dragged.
    Show_SetVar(self, vars::master_volume, 1);
    Show_SetVar(self, vars::slider_w, 120);
    Show_SetVar(self, vars::slider_h, 6);
    // With a width of 120 the track starts at 240 - 60 = 180, and its top is at 190 + 22 = 212. It
    // thus covers x 180 to 300 and y 212 to 218. The width and btn_volume_y have to be set before
    // these two lines read them.
    Show_SetVar(self, vars::slider_x, cx - Show_Var(self, vars::slider_w) / 2);
    Show_SetVar(self, vars::slider_y, Show_Var(self, vars::btn_volume_y) + 22);
    frame.SetLine(19);
    // Step copies the hover flags into the prev flags before it computes new ones, so the hover
    // flags need a value before the first Step.
    for (const TSLNameRecord* name :
         {&vars::dragging, &vars::hover_play, &vars::hover_quit, &vars::prev_hover_play, &vars::prev_hover_quit})
        SetFlag(self, *name, false);
    frame.SetLine(25);
    Tsl_Call(self, other, fns::window_set_cursor, Show_N(-1));
    // cursor_sprite belongs to the runner rather than to the instance, so it is set through the
    // runner's setter, as a whole value and not as an array element.
    Show_SetRunner(self, vars::cursor_sprite, INDEX_WHOLE_VALUE, Tsl_Asset(TSL_SPRITE, kCursorSprite).v);
}

void tsl_Object_obj_menu_controller_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_menu_controller_Step_0");
    GCRootScope root(self);
    frame.SetLine(2);
    // The pointer is asked for in GUI coordinates because the buttons and the slider are laid out
    // and drawn in that space. Room coordinates would shift with the view.
    const double mx = Tsl_Call(self, other, fns::device_mouse_x_to_gui, Show_N(0)).Real();
    const double my = Tsl_Call(self, other, fns::device_mouse_y_to_gui, Show_N(0)).Real();
    frame.SetLine(5);
    // The old hover state must be saved before the tests below overwrite it. Saved afterwards,
    // both flags would be equal and the entry sound would not be heard.
    Tsl_SetVar(self, vars::prev_hover_play, Tsl_Var(self, vars::hover_play));
    Tsl_SetVar(self, vars::prev_hover_quit, Tsl_Var(self, vars::hover_quit));
    const double cx = Show_Var(self, vars::cx);
    const double playY = Show_Var(self, vars::btn_play_y), quitY = Show_Var(self, vars::btn_quit_y);
    // The boxes are 120 wide and 28 high around each label's centre. With the values from Create,
    // play covers x 180 to 300 and y 146 to 174, and quit covers the same x and y 226 to 254.
    SetFlag(self, vars::hover_play, InBox(self, other, mx, my, cx - 60, playY - 14, cx + 60, playY + 14));
    SetFlag(self, vars::hover_quit, InBox(self, other, mx, my, cx - 60, quitY - 14, cx + 60, quitY + 14));
    frame.SetLine(10);
    // Only the change from outside to inside plays the sound. Resting on a button stays silent,
    // and leaving and coming back plays it again.
    if (Flag(self, vars::hover_play) && !Flag(self, vars::prev_hover_play))
        PlaySound(self, other);
    if (Flag(self, vars::hover_quit) && !Flag(self, vars::prev_hover_quit))
        PlaySound(self, other);

    frame.SetLine(15);
    // Button 1 is the left one. The query stands on the right of && for the two buttons, so it is
    // made only while the pointer is over one.
    auto pressed = [&] { return Tsl_Call(self, other, fns::mouse_check_button_pressed, Show_N(1)).Truth(); };
    if (Flag(self, vars::hover_play) && pressed()) {
        PlaySound(self, other);
        // The arguments are the target room, transition kind 2 and a length of 60 steps. The call
        // only creates the transition instance, so this Step runs on to its end. The room changes
        // at the transition's step 30, half of its length.
        Tsl_CallScript(tsl_Script_room_transition, self, other, Tsl_Asset(TSL_ROOM, kPlayRoom), Show_N(2),
                       Show_N(60));
    }
    frame.SetLine(20);
    if (Flag(self, vars::hover_quit) && pressed()) {
        PlaySound(self, other);
        Show_GameEnd(self, other);
    }
    frame.SetLine(25);
    const double sx = Show_Var(self, vars::slider_x), sy = Show_Var(self, vars::slider_y);
    const double sw = Show_Var(self, vars::slider_w), sh = Show_Var(self, vars::slider_h);
    // The area that takes the press is larger than the 120 by 6 track: 6 more at each end and 8
    // more above and below, so x 174 to 306 and y 204 to 226. Only the press has to fall inside;
    // after that the drag goes on wherever the pointer moves.
    if (pressed() && InBox(self, other, mx, my, sx - 6, sy - 8, sx + sw + 6, sy + sh + 8))
        SetFlag(self, vars::dragging, true);
    // Tested after the press, so a press and release within one step leave dragging off. The
    // pointer's position plays no part, so a release outside the slider ends the drag too.
    if (Tsl_Call(self, other, fns::mouse_check_button_released, Show_N(1)).Truth())
        SetFlag(self, vars::dragging, false);
    frame.SetLine(30);
    if (Flag(self, vars::dragging)) {
        // The pointer's place along the track becomes the volume: at mx 270 it is (270 - 180) /
        // 120 = 0.75. The clamp holds it at 0 or 1 when the pointer is dragged past an end.
        // slider_w must not be 0.
        Show_SetVar(self, vars::master_volume, std::clamp((mx - sx) / sw, 0.0, 1.0));
        Tsl_Call(self, other, fns::audio_master_gain, Tsl_Var(self, vars::master_volume));
    }
}

void tsl_Object_obj_menu_controller_Draw_64(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_menu_controller_Draw_64");
    GCRootScope root(self);
    ShowDraw draw{self, other};
    frame.SetLine(2);
    // The label function is bound to this instance anew in each draw and called below for the
    // three labels.
    TslValue outlined = Tsl_Method(tsl_Script_anon_40_20_40_tsl_Object_obj_menu_controller_Draw_64, self);
    frame.SetLine(19);
    const double playColour = Flag(self, vars::hover_play) ? kPlayColour : Show_Var(self, vars::btn_color);
    const double quitColour = Flag(self, vars::hover_quit) ? kQuitColour : Show_Var(self, vars::btn_color);
    draw.Font(kMenuFont);
    frame.SetLine(22);
    // Each row gives the variable that holds its y, the number of its string and its colour. The
    // volume label has no hover state and so keeps btn_color.
    const std::pair<const TSLNameRecord*, std::pair<int32_t, double>> labels[] = {
        {&vars::btn_play_y, {130, playColour}},
        {&vars::btn_volume_y, {131, Show_Var(self, vars::btn_color)}},
        {&vars::btn_quit_y, {132, quitColour}}};
    // The order of the arguments is the contract with the label function, which reads them by
    // index: x, y, text, font size, text colour, outline colour, outline thickness.
    for (const auto& [y, label] : labels)
        Tsl_CallMethod(self, other, outlined.v, Tsl_Var(self, vars::cx), Tsl_Var(self, *y), Game_String(label.first),
                       Tsl_Var(self, vars::btn_font_size), Show_N(label.second), Tsl_Var(self, vars::btn_outline_color),
                       Tsl_Var(self, vars::btn_outline));

    frame.SetLine(27);
    const double sx = Show_Var(self, vars::slider_x), sy = Show_Var(self, vars::slider_y);
    const double sw = Show_Var(self, vars::slider_w), sh = Show_Var(self, vars::slider_h);
    // Track and fill share the left edge, top and height, and only the right edge differs. The
    // final false asks for a filled shape.
    auto roundrect = [&](double x2) {
        Tsl_Call(self, other, fns::draw_roundrect, Show_N(sx), Show_N(sy), Show_N(x2), Show_N(sy + sh),
                 Tsl_Bool(false));
    };
    draw.Colour(kTrackColour);
    roundrect(sx + sw);
    frame.SetLine(30);
    draw.Colour(kColourBlack);
    // At volume 0.75 the fill is 90 wide and ends at x 270, under the pointer that set it. At
    // volume 0 no bar is drawn, but the knob still is, at the left end.
    const double fill = sw * Show_Var(self, vars::master_volume);
    if (fill > 0)
        roundrect(sx + fill);
    frame.SetLine(34);
    auto knob = [&](bool outline) {
        Tsl_Call(self, other, fns::draw_circle, Show_N(sx + fill), Show_N(sy + sh / 2), Show_N(5), Tsl_Bool(outline));
    };
    // The white disc comes first and the black ring second; the other way round the disc would
    // cover part of the ring.
    draw.Colour(kColourWhite);
    knob(false);
    draw.Colour(kColourBlack);
    knob(true);
    frame.SetLine(38);
    // The label function leaves the alignment centred. It is shared draw state, so it goes back to
    // left and top here for whatever draws text next.
    draw.Align(0, 0);
}

// The outlined label: eight copies in the outline colour around the centre, then the text, centred and scaled.
RValue* tsl_Script_anon_40_20_40_tsl_Object_obj_menu_controller_Draw_64(ZZObjectBase* self, ZZObjectBase* other,
                                                                        RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_anon@20@tsl_Object_obj_menu_controller_Draw_64");
    Tsl_ResultUndefined(result);
    ShowDraw draw{self, other};
    auto arg = [&](int i) { return Tsl_Copy(Tsl_Arg(argc, args, i)); };
    TslValue x = arg(0), y = arg(1), text = arg(2);
    frame.SetLine(3);
    draw.Align(1, 1);
    // 12 is the size at which the text is drawn unscaled. The result is used for both axes, so the
    // letters keep their proportions.
    TslValue scale(arg(3).v / 12.0);
    frame.SetLine(6);
    draw.Colour(arg(5).Real());
    const double t = arg(6).Real();
    frame.SetLine(8);
    // A thickness of 0 would never advance the loops: no outline then.
    if (t > 0)
        for (double ox = -t; Show_Le(ox, t); ox += t)
            for (double oy = -t; Show_Le(oy, t); oy += t) {
                // With a thickness of 2 each offset runs through -2, 0 and 2, which gives nine
                // positions. The middle one is skipped because the real text goes there
                // afterwards, in its own colour.
                if (Show_Eq(ox, 0) && Show_Eq(oy, 0))
                    continue;
                Tsl_Call(self, other, fns::draw_text_transformed, Show_N(x.Real() + ox), Show_N(y.Real() + oy), text,
                         scale, scale, Show_N(0));
            }
    frame.SetLine(15);
    draw.Colour(arg(4).Real());
    // Drawn last so that it lies over the outline copies. Lines are 50 apart and wrap at a width
    // of 300, both before scaling.
    Tsl_Call(self, other, fns::draw_text_ext_transformed, x, y, text, Show_N(50), Show_N(300), scale, scale,
             Show_N(0));
    return result;
}
