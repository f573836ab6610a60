// obj_title: the name of a newly entered room fades in at the bottom right, stays 180 steps and fades out.
#include "Game_Functions.h"
#include "Game_Strings.h"
#include "Show.h"
#include "core/GC.h"

#include <iterator>
#include <utility>

namespace {

constexpr int32_t kCardFont = 0;
constexpr double kFadeStep = 0.05;

// Room and the string constant of its name, in the table's order.
constexpr struct {
    int32_t room, text;
} kRoomTexts[] = {{5, 156}, {1, 157}, {2, 158}, {6, 159}, {7, 160}, {8, 161}, {0, 162}};

TslDirect g_arrayLength{"array_length"};

// States are compared by their text, not by the constant's number. 165 is the resting state, in
// which a new card may start, and 166 to 168 are the states handed to Show_FadeStep.
bool StateIs(ZZObjectBase* self, int32_t text)
{
    return Tsl_Equal(Tsl_Var(self, vars::state), Game_String(text));
}

void SetState(ZZObjectBase* self, int32_t text)
{
    Tsl_SetVar(self, vars::state, Game_String(text));
}

// A card starts when the room differs from the last card's and none runs: the first matching entry's text.
void StartCard(ZZObjectBase* self, ZZObjectBase* other)
{
    TslValue room = Tsl_GetRunner(self, vars::room);
    // While a card is running a new room is not looked at; it is picked up once the state is back
    // to 165, if the player is still there.
    if (Tsl_Equal(room.v, Tsl_Var(self, vars::last_room)) || !StateIs(self, 165))
        return;
    TslValue texts = Tsl_Copy(Tsl_Var(self, vars::room_texts));
    for (int32_t i = 0; i < Tsl_CallDirect(self, other, g_arrayLength, texts).Int(); ++i) {
        TslValue entry = Tsl_Element(texts.v, i);
        if (!Tsl_Equal(Tsl_Element(entry.v, 0).v, room.v))
            continue;
        Tsl_SetVar(self, vars::text, Tsl_Element(entry.v, 1).v);
        SetState(self, 166);
        // Set only on a match. A room without an entry leaves the old value, so going from room 5
        // to room 3 and back to 5 shows no second card.
        Tsl_SetVar(self, vars::last_room, room.v);
        return;
    }
}

} // namespace

void tsl_Object_obj_title_Create_0(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_title_Create_0");
    GCRootScope root(self);
    frame.SetLine(2);
    for (int32_t i = 0; i < int32_t(std::size(kRoomTexts)); ++i) {
        // Element 0 is the room and element 1 its name; StartCard reads the pairs by these
        // positions.
        TslValue pair = Tsl_Array(self, Tsl_Asset(TSL_ROOM, kRoomTexts[i].room), Game_String(kRoomTexts[i].text));
        Tsl_SetElement(self, Tsl_OwnVar(self, vars::room_texts), i, pair.v);
    }
    frame.SetLine(12);
    Show_SetVar(self, vars::alpha, 0);
    // The first card can start only if string 163 holds the same text as 165, which StartCard asks
    // for.
    Tsl_SetVar(self, vars::state, Game_String(163));
    Show_SetVar(self, vars::timer, 0);
    Tsl_SetVar(self, vars::text, Game_String(164));
    Show_SetVar(self, vars::show_time, 180);
    Show_SetVar(self, vars::pad, 20);
    // No room has the number -1, so the very first room already counts as new.
    Show_SetVar(self, vars::last_room, -1);
}

void tsl_Object_obj_title_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_title_Step_0");
    GCRootScope root(self);
    frame.SetLine(2);
    // A pause freezes the card where it is: neither the fade nor the search goes on, while Draw
    // still shows it at its present alpha.
    if (RValue_ToBool(&Tsl_Global(vars::pause)))
        return;
    frame.SetLine(4);
    // Runs before the fade, so a card started here gets its first fade step at once. When the fade
    // reports its end, the state returns to rest and the next step may start another card.
    StartCard(self, other);
    frame.SetLine(15);
    if (Show_FadeStep(self, kFadeStep, {166, 167, 168}))
        SetState(self, 165);
}

void tsl_Object_obj_title_Draw_75(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_title_Draw_75");
    frame.SetLine(2);
    const double alpha = Show_Var(self, vars::alpha);
    if (!Tsl_Greater(Show_N(alpha).v, Show_N(0).v))
        return;
    ShowDraw draw{self, other};
    frame.SetLine(4);
    const double w = draw.GuiWidth(), h = draw.GuiHeight();
    const double pad = Show_Var(self, vars::pad);
    TslValue text = Tsl_Copy(Tsl_Var(self, vars::text));
    frame.SetLine(7);
    // With right and bottom alignment the given point is the text's lower right corner, so a name
    // of any length ends pad units from both edges.
    draw.Align(2, 2);
    draw.Font(kCardFont);
    draw.Alpha(alpha);
    draw.Colour(kColourBlack);
    frame.SetLine(12);
    // Four black copies, shifted by one unit along the diagonals, form an outline. The white text
    // has to follow them to lie on top.
    for (const auto& [dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}})
        draw.Text(w - pad + dx, h - pad + dy, text.v);
    frame.SetLine(16);
    draw.Colour(kColourWhite);
    draw.Text(w - pad, h - pad, text.v);
    frame.SetLine(18);
    // Alpha and alignment are shared draw state and would otherwise carry over into later drawing.
    draw.Alpha(1);
    draw.Align(0, 0);
}
