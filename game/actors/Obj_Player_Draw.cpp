// obj_player's Draw (legs under a body that turns toward the mouse) and Draw GUI (stamina and health bars, the
// slots of the flashlight and the weapons, the hit overlay); the GUI pass also ends a life.
#include "Game_Functions.h"
#include "Game_Strings.h"
#include "Obj_Player.h"
#include "Tsl.h"
#include "assets/Text_Builtins.h"
#include "render/GR_DrawState.h"

namespace {

// Draws the player from the variables that Step maintains, writing none of them itself. The world
// pass lays the body sprite over the legs; the GUI pass stacks two bars up from the bottom left
// corner and centres a row of slots along the bottom edge. Hud wraps the drawing calls with the
// instance pair they need. Colour, font and alignment are global drawing state that stays set
// between calls, so the order of setting and drawing matters.
constexpr double kMargin = 10;
constexpr double kBarWidth = 100;
constexpr double kBarHeight = 7;
constexpr double kBarGap = 5;
constexpr double kSlot = 24;
constexpr double kSlotGap = 15;
constexpr double kSubBar = 4;

constexpr double kWhite = 16777215;
constexpr double kGrey = 8421504;
constexpr double kSilver = 12632256;

TslDirect g_drawSpriteExt{"draw_sprite_ext"};

TslValue N(double number)
{
    return Tsl_Number(number);
}

struct Hud {
    ZZObjectBase* self;
    ZZObjectBase* other;

    // The amount is a percentage from 0 to 100, and the bar's colour blends from empty to full
    // with it. Direction 0 anchors the bar at the left.
    void Bar(double x1, double y1, double x2, double y2, double amount, double empty, double full) const
    {
        Tsl_Call(self, other, fns::draw_healthbar, N(x1), N(y1), N(x2), N(y2), N(amount), N(0), N(empty), N(full),
                 N(0), Tsl_Bool(true), Tsl_Bool(true));
    }
    // The maximum must not be zero; creation sets 100 or 200. A charge of 50 out of 200 gives 25.
    double Ratio(const TSLNameRecord& value, const TSLNameRecord& maximum) const
    {
        return RValue_ToReal(&Tsl_Var(self, value)) / RValue_ToReal(&Tsl_Var(self, maximum)) * 100;
    }
    void Icon(int32_t sprite, double x, double y, double w, double h) const
    {
        Tsl_Call(self, other, fns::draw_sprite_stretched, Tsl_Asset(TSL_SPRITE, sprite), N(0), N(x), N(y), N(w),
                 N(h));
    }
    // The slot's frame, white when active, and its label one third into the slot.
    void FrameAndLabel(double left, double top, bool active, int label) const
    {
        GR_Draw_SetColour(uint32_t(active ? kWhite : kGrey));
        Tsl_Call(self, other, fns::draw_roundrect, N(left), N(top), N(left + kSlot), N(top + kSlot), Tsl_Bool(true));
        GR_Text_SetHAlign_Script(1);
        GR_Text_SetVAlign_Script(1);
        GR_Draw_SetColour(uint32_t(kWhite));
        Tsl_Call(self, other, fns::draw_text_transformed, N(left + 8), N(top + 8), Game_String(label), N(0.5),
                 N(0.5), N(0));
    }
    void Ammo(const TSLNameRecord& ammo, double left, double top) const
    {
        GR_Text_SetHAlign_Script(1);
        GR_Draw_SetColour(uint32_t(kWhite));
        const RValue& array = Tsl_Var(self, ammo);
        // Loaded rounds come first, then the separator, then the reserve; the text is centred on
        // the slot, 12 being half its width.
        TslValue text(Tsl_Call(self, other, fns::string, Tsl_Element(array, 0)).v + Game_String(148));
        text.v += Tsl_Call(self, other, fns::string, Tsl_Element(array, 1)).v;
        Tsl_Call(self, other, fns::draw_text_transformed, N(left + 12), N(top - 10), text, N(0.3), N(0.3), N(0));
    }
};

bool Global(const TSLNameRecord& name)
{
    return RValue_ToBool(&Tsl_Global(name));
}

} // namespace

void tsl_Object_obj_player_Draw_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_player_Draw_0");
    TslValue x = Tsl_GetSelf(self, vars::x);
    TslValue y = Tsl_GetSelf(self, vars::y);
    frame.SetLine(2);
    // leg_frame advances by fractions, so 2.75 has to become frame 2.
    TslValue legFrame = Tsl_Call(self, other, fns::floor, Tsl_Var(self, vars::leg_frame));
    Tsl_CallDirect(self, other, g_drawSpriteExt, Tsl_Asset(TSL_SPRITE, kSpriteLegs), legFrame, x, y, N(1), N(1),
                   Tsl_Var(self, vars::leg_angle), N(kWhite), N(1));
    frame.SetLine(4);
    int32_t state = RValue_ToBool(&Tsl_Var(self, vars::flashlight_on)) ? 1 : 0;
    // With the pistol held and the light on this picks row 1, element 1, which is sprite 8 in the
    // table built at creation.
    TslValue row = Tsl_Element(Tsl_Var(self, vars::body_sprites), RValue_ToInt32(&Tsl_Var(self, vars::weapon_current)));
    TslValue body = Tsl_Element(row.v, state);
    frame.SetLine(5);
    Tsl_CallDirect(self, other, g_drawSpriteExt, body, N(0), x, y, N(1), N(1), Tsl_Var(self, vars::body_angle),
                   N(kWhite), N(1));
}

void tsl_Object_obj_player_Draw_64(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_player_Draw_64");
    Hud hud{self, other};
    double gw = Tsl_Call(self, other, fns::display_get_gui_width).Real();
    double gh = Tsl_Call(self, other, fns::display_get_gui_height).Real();
    frame.SetLine(4);
    GR_Text_SetFont_Script(1);
    GR_Draw_SetColour(uint32_t(kWhite));

    frame.SetLine(8);
    // Positions run upward from the bottom edge: with a GUI height of 360 the stamina bar spans
    // 343 to 350 and the health bar 331 to 338.
    double bottom = gh - kMargin;
    hud.Bar(kMargin, bottom - kBarHeight, kMargin + kBarWidth, bottom, hud.Ratio(vars::stamina, vars::stamina_max),
            4210752, 49612);
    frame.SetLine(10);
    double top = bottom - kBarHeight - kBarGap;
    hud.Bar(kMargin, top - kBarHeight, kMargin + kBarWidth, top, hud.Ratio(vars::hp, vars::hp_max), 128, 1920015);
    frame.SetLine(12);
    // Zero and anything below it restarts the room; the rest of this pass still runs after the
    // call.
    if (!Tsl_Greater(Tsl_Var(self, vars::hp), N(0).v))
        Tsl_Call(self, other, fns::room_restart);

    frame.SetLine(16);
    bool flashlight = Global(vars::unlock_flashlight);
    bool pistol = Global(vars::unlock_pistol);
    bool shotgun = Global(vars::unlock_shotgun);
    // The highest weapon unlocked decides the number of slots to centre, which fits unlocks that
    // come in the order flashlight, pistol, shotgun. Three slots take 102, so a GUI 640 wide
    // starts the row at 269.
    double count = shotgun ? 3 : pistol ? 2 : 1;
    double rowLeft = (gw - (count * kSlot + (count - 1) * kSlotGap)) / 2;
    double slotTop = gh - kMargin - kSlot;
    double slot = 0;
    // Each call uses up a slot, moving 39 to the right, so it must run once per slot drawn; a
    // locked item calls nothing and leaves no gap.
    auto nextLeft = [&] { return rowLeft + slot++ * (kSlot + kSlotGap); };

    frame.SetLine(25);
    if (flashlight) {
        double left = nextLeft();
        hud.Bar(left, slotTop - kBarHeight, left + kSlot, slotTop - kSubBar + 1,
                hud.Ratio(vars::flashlight_charge, vars::flashlight_charge_max), 128, 8388608);
        hud.Icon(36, left, slotTop, kSlot, kSlot);
        hud.FrameAndLabel(left, slotTop, RValue_ToBool(&Tsl_Var(self, vars::flashlight_on)), 147);
    }
    frame.SetLine(35);
    double weapon = RValue_ToReal(&Tsl_Var(self, vars::weapon_current));
    if (pistol) {
        double left = nextLeft();
        hud.Ammo(vars::ammo_pistol, left, slotTop);
        hud.Icon(49, left + 1, slotTop, kSlot, kSlot);
        hud.FrameAndLabel(left, slotTop, weapon == 1, 149);
    }
    frame.SetLine(45);
    if (shotgun) {
        double left = nextLeft();
        hud.Ammo(vars::ammo_shotgun, left, slotTop);
        hud.Icon(54, left + 1, slotTop + 10, kSlot, 12);
        hud.FrameAndLabel(left, slotTop, weapon == 2, 150);
    }
    frame.SetLine(55);
    // Alignment outlives this event, so it is put back to left and top for whatever draws text
    // next.
    GR_Text_SetHAlign_Script(0);
    GR_Text_SetVAlign_Script(0);
    frame.SetLine(57);
    TslValue alpha = Tsl_Copy(Tsl_Var(self, vars::hit_alpha));
    // Drawn last, the overlay covers the bars and slots; at alpha 0 it is skipped.
    if (alpha.Real() > 0)
        Tsl_CallDirect(self, other, g_drawSpriteExt, Tsl_Asset(TSL_SPRITE, 27), N(0), N(0), N(0), N(1), N(1), N(0),
                       N(kSilver), alpha);
}
