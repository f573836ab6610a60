// obj_music_manager: each room's music started, kept running or stopped at Room Start, and the pause that Escape
// toggles outside the menu room, shown as a dimmed GUI with "ПАУЗА".
#include "Game_Functions.h"
#include "Game_Strings.h"
#include "Show.h"
#include "core/GC.h"

namespace {

constexpr int32_t kMenuRoom = 3;
constexpr int32_t kPauseFont = 0;

// Room and its music, in the order of insertion.
constexpr struct {
    // Several rooms may share a sound. Going from one such room to another lets the music run on,
    // as Room Start compares the sounds and not the rooms.
    int32_t room, sound;
} kMusic[] = {{3, 37}, {5, 38}, {1, 38}, {2, 38}, {6, 39}, {7, 39}, {8, 39}, {0, 39}, {4, 39}};

TslDirect g_mapAdd{"ds_map_add"};

bool Playing(ZZObjectBase* self, ZZObjectBase* other, const RValue& voice)
{
    return Tsl_Call(self, other, fns::audio_is_playing, voice).Truth();
}

} // namespace

void tsl_Object_obj_music_manager_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_music_manager_Create_0");
    GCRootScope root(self);
    frame.SetLine(2);
    // music_inst holds the voice that was started, not the sound asset. No one means that there is
    // nothing to stop.
    Tsl_SetVar(self, vars::music_inst, Tsl_NoOne().v);
    Tsl_SetVar(self, vars::music_map, Tsl_Call(self, other, fns::ds_map_create).v);
    frame.SetLine(4);
    TslValue map = Tsl_Copy(Tsl_Var(self, vars::music_map));
    for (const auto& row : kMusic)
        Tsl_CallDirect(self, other, g_mapAdd, map, Tsl_Asset(TSL_ROOM, row.room), Tsl_Asset(TSL_SOUND, row.sound));
}

void tsl_Object_obj_music_manager_Other_4(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_music_manager_Other_4");
    GCRootScope root(self);
    frame.SetLine(2);
    // A room without an entry in the map gives undefined, which the branch below takes to mean
    // silence.
    TslValue music =
        Tsl_Call(self, other, fns::ds_map_find_value, Tsl_Var(self, vars::music_map), Tsl_GetRunner(self, vars::room));
    TslValue voice = Tsl_Copy(Tsl_Var(self, vars::music_inst));
    frame.SetLine(4);
    if (Tsl_Call(self, other, fns::is_undefined, music).Truth()) {
        if (Playing(self, other, voice.v))
            Tsl_Call(self, other, fns::audio_stop_sound, voice);
        Tsl_SetVar(self, vars::music_inst, Tsl_NoOne().v);
        return;
    }
    frame.SetLine(10);
    // The voice is a playing instance and music is an asset, so the two are compared by asset
    // name. Going from room 5 to room 1 finds sound 38 both times and returns, leaving the track
    // where it is. Going from 2 to 6 changes 38 to 39 and falls through to the restart.
    if (Playing(self, other, voice.v) &&
        Tsl_Equal(Tsl_Call(self, other, fns::audio_get_name, voice).v,
                  Tsl_Call(self, other, fns::audio_get_name, music).v))
        return;
    frame.SetLine(13);
    // Stop the old voice before its handle is overwritten. Only one handle is kept, so a looping
    // track left running could no longer be stopped from here.
    if (Playing(self, other, voice.v))
        Tsl_Call(self, other, fns::audio_stop_sound, voice);
    // Played with priority 5 and looping. The returned voice is stored for the next Room Start to
    // check or stop.
    Tsl_SetVar(self, vars::music_inst,
               Tsl_Call(self, other, fns::audio_play_sound, music, Show_N(5), Tsl_Bool(true)).v);
}

void tsl_Object_obj_music_manager_Draw_64(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_music_manager_Draw_64");
    ShowDraw draw{self, other};
    frame.SetLine(2);
    const double w = draw.GuiWidth(), h = draw.GuiHeight();
    frame.SetLine(5);
    // The flag is global: the title card and the sequence manager read the same one to hold still.
    if (!RValue_ToBool(&Tsl_Global(vars::pause)))
        return;
    draw.Alpha(0.5);
    draw.Colour(kColourBlack);
    draw.Rect(0, 0, w, h);
    frame.SetLine(9);
    draw.Font(kPauseFont);
    // Alpha goes back to 1 after the dimming. Otherwise the text, and GUI drawing after it, would
    // come out half transparent.
    draw.Alpha(1);
    draw.Align(1, 1);
    draw.Colour(kColourWhite);
    frame.SetLine(14);
    draw.Text(w / 2, h / 2, Game_String(135));
}

void tsl_Object_obj_music_manager_KeyPress_27(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_music_manager_KeyPress_27");
    frame.SetLine(2);
    if (Show_InRoom(self, kMenuRoom))
        return;
    frame.SetLine(3);
    // This only flips the flag. Whatever should stand still during the pause has to test it for
    // itself.
    Tsl_SetGlobal(vars::pause, Tsl_Bool(!RValue_ToBool(&Tsl_Global(vars::pause))).v);
}
