// The sound built-ins: thin readers of their arguments over the bridge (audio/Audio_Interface.h), whose guard,
// checks and defaults they keep.
#include "audio/Function_Sound.h"

#include "audio/Audio_BusStruct.h"
#include "audio/Audio_Interface.h"
#include "audio/Audio_SoundChunks.h"
#include "core/Console.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <cfloat>
#include <cmath>
#include <iterator>
#include <vector>

namespace {

// The type half of a sound reference: Ref puts it into the upper 32 bits of a result, and SoundArg
// demands it of an argument.
constexpr int32_t kSoundRef = 0x1000002;
// The same for a map, used for the result of audio_get_recorder_info.
constexpr int32_t kMapRef = 0x2000002;

using Args = RValue*;

// Numbers reach the script as doubles. An int32_t handle survives this exactly, while a float
// keeps its rounding: a gain stored as 0.1f comes back as about 0.1000000015.
void Real(RValue& result, double value)
{
    RValue_InitReal(&result, value);
}

void Int(RValue& result, int32_t value)
{
    RValue_InitFromInt(&result, value);
}

// Gives a true boolean value. Some yes-or-no rows of the table, audio_is_playing and audio_exists
// among them, answer 1.0 or 0.0 through Real instead, so the kind of value a script receives
// depends on the row.
void Bool(RValue& result, bool value)
{
    RValue_InitBool(&result, value ? 1 : 0);
}

void Ref(RValue& result, int32_t type, int32_t index)
{
    result.kind = VALUE_REF;
    // Both halves go through uint32_t so that a negative index cannot spread its sign into the
    // type. Ref(result, kSoundRef, 5) gives 0x0100000200000005; an index of -1 gives 0xFFFFFFFF in
    // the lower half and leaves the upper half intact.
    result.v64 = int64_t(uint64_t(uint32_t(type)) << 32 | uint32_t(index));
}

void Object(RValue& result, ZZObjectBase* object)
{
    // With null the result is left as the caller of the built-in prepared it, which is how a
    // failed creation shows in the script.
    if (object)
        RValue_InitObject(&result, object);
}

// Builds a script array with one element per id, in the same order; no ids give an empty array,
// not an undefined result. asNumbers selects the kind of the elements: audio_group_get_assets asks
// for integers, audio_bus_get_emitters for reals.
void IntArray(RValue& result, const std::vector<int32_t>& ids, bool asNumbers)
{
    result.kind = VALUE_ARRAY;
    result.arr = Array_Create();
    for (int32_t id : ids) {
        RValue item;
        if (asNumbers)
            RValue_InitReal(&item, id);
        else
            RValue_InitFromInt(&item, id);
        result.arr->Append(&item);
    }
}

int32_t SoundArg(Args args, int n)
{
    // The audio_exists row makes this call itself because it passes true as the last argument
    // where this passes false.
    return Arg_GetRefChecked(args, n, kSoundRef, nullptr, true, false);
}

bool Present(int argc, Args args, int n)
{
    // The count is tested first, since args[n] may be read only when the script passed that many
    // arguments. An explicit undefined counts as not given.
    return argc > n && args[n].Kind() != VALUE_UNDEFINED;
}

// The optional time of the gain setters: 0 when absent or undefined.
uint32_t OptionalMs(int argc, Args args, int n)
{
    // The gain rows are registered with two arguments and take the time as an optional third,
    // which is why the handler's argc is handed through to here.
    return Present(argc, args, n) ? uint32_t(ZZGI32(args, n)) : 0;
}

// The object of a bus argument: a bus struct, else a script error.
AudioBusStruct* BusArg(Args args, int n)
{
    const RValue& value = args[n];
    // The kind is checked before the cast because the cast itself checks nothing; any other object
    // would be used as a bus.
    if (value.Kind() == VALUE_OBJECT && value.obj && value.obj->m_kind == OBJECT_KIND_AUDIO_BUS)
        return static_cast<AudioBusStruct*>(value.obj);
    // n counts from 0 and the message from 1, so args[1] is reported as argument 2.
    Runtime_Error("%s argument %d incorrect type (%s) expecting a Struct.AudioBus",
                  Function_GetName(Function_CurrentRow()), n + 1, RValue_KindName(&value));
    // Callers test for this null and skip the bridge call, so a wrong argument ends with the error
    // alone.
    return nullptr;
}

// For handlers whose row is registered with -1 or 0 arguments and therefore sets no useful lower
// limit itself. It must run before the first read of args; on false the handler returns at once
// with its result untouched.
bool CountAtLeast(int argc, int needed)
{
    if (argc >= needed)
        return true;
    Runtime_Error("%s requires at least %d argument%s", Function_GetName(Function_CurrentRow()), needed,
                  needed == 1 ? "" : "s");
    return false;
}

// --- the play functions

double PlayGain(double value)
{
    // Negative values become 0, and so does a NaN, because every comparison with it is false.
    return value > 0.0 ? value : 0.0;
}

double PlayOffset(double value)
{
    // Exactly -1 passes through as a value of its own, apart from the real offsets: -1 stays -1,
    // -1.5 becomes 0 and 2.5 stays 2.5.
    if (value == -1.0)
        return value;
    return value > 0.0 ? value : 0.0;
}

double PlayPitch(double value)
{
    // Keeps the pitch strictly positive: 0, a negative value and a NaN all end as DBL_MIN, about
    // 2.2e-308.
    return value > DBL_MIN ? value : DBL_MIN;
}

// The optional gain, offset, pitch and mask from position first on, applied only by the exact count: first + 1
// arguments apply the gain, first + 4 all four, any other count none.
void ApplyOptional(AudioPlayParams& params, int argc, Args args, int first)
{
    // The number of optional arguments passed. For audio_play_sound, where first is 3, an argc of
    // 5 gives 2: gain and offset are read, pitch and mask keep what params already holds. An argc
    // of 8 gives 5, and nothing is applied.
    int given = argc - first;
    if (given < 1 || given > 4)
        return;
    // An undefined leaves its own field alone and does not stop the later ones, so a script can
    // set the pitch and pass undefined for gain and offset.
    if (given >= 1 && args[first].Kind() != VALUE_UNDEFINED)
        params.gain = PlayGain(ZZGR(args, first));
    if (given >= 2 && args[first + 1].Kind() != VALUE_UNDEFINED)
        params.offset = PlayOffset(ZZGR(args, first + 1));
    if (given >= 3 && args[first + 2].Kind() != VALUE_UNDEFINED)
        params.pitch = PlayPitch(ZZGR(args, first + 2));
    // The mask is taken as it is, without limits, and replaces one already in params, such as the
    // emitter's in F_PlaySoundOn.
    if (given >= 4 && args[first + 3].Kind() != VALUE_UNDEFINED)
        params.listenerMask = ZZGU32(args, first + 3);
}

void F_PlaySound(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, Args args)
{
    // The row is registered with -1, so this is the only check that the three required arguments
    // exist.
    if (!CountAtLeast(argc, 3))
        return;
    // Starts from the defaults of AudioPlayParams; whatever the script leaves out keeps them.
    AudioPlayParams params;
    params.sound = SoundArg(args, 0);
    params.priority = ZZGR(args, 1);
    params.loop = ZZGB(args, 2);
    ApplyOptional(params, argc, args, 3);
    // The result is the voice handle as a real, or -1 when nothing was started.
    Real(result, Audio_SoundPlay(params));
}

void F_PlaySoundAt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, Args args)
{
    if (!CountAtLeast(argc, 9))
        return;
    AudioPlayParams params;
    // Kind 1 is a play at a fixed position, which x, y, z and the three falloff values describe.
    params.kind = 1;
    params.sound = SoundArg(args, 0);
    // The script's doubles are narrowed to float here, so large coordinates lose their fine
    // digits.
    params.x = float(ZZGR(args, 1));
    params.y = float(ZZGR(args, 2));
    params.z = float(ZZGR(args, 3));
    params.falloffRef = float(ZZGR(args, 4));
    params.falloffMax = float(ZZGR(args, 5));
    params.falloffFactor = float(ZZGR(args, 6));
    // Loop comes before priority here and in audio_play_sound_on, but after it in
    // audio_play_sound; the positions must not be carried over from one handler to another.
    params.loop = ZZGB(args, 7);
    params.priority = ZZGR(args, 8);
    // Nine required arguments put the optional ones at positions 9 to 12.
    ApplyOptional(params, argc, args, 9);
    Real(result, Audio_SoundPlay(params));
}

void F_PlaySoundOn(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, Args args)
{
    if (!CountAtLeast(argc, 4))
        return;
    AudioPlayParams params;
    // Kind 2 is a play on an emitter, which comes first in the arguments and moves the sound to
    // position 1.
    params.kind = 2;
    params.emitter = ZZGI32(args, 0);
    params.sound = SoundArg(args, 1);
    params.loop = ZZGB(args, 2);
    params.priority = ZZGR(args, 3);
    // The emitter's mask must be set before ApplyOptional so that a mask given as args[7] still
    // wins over it. An emitter that does not exist is not asked, as the getter's fallback of 1
    // would otherwise replace the default in params.
    if (Audio_EmitterExists(params.emitter))
        params.listenerMask = Audio_EmitterGetListenerMask(params.emitter);
    ApplyOptional(params, argc, args, 4);
    Real(result, Audio_SoundPlay(params));
}

void F_PlaySoundExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, Args args)
{
    const RValue& value = args[0];
    // The order of the tests matters: the count before the value is read, and the null test before
    // m_kind is.
    if (argc < 1 || value.Kind() != VALUE_OBJECT || !value.obj || value.obj->m_kind != OBJECT_KIND_STRUCT) {
        Runtime_Error("Error: audio_play_sound_ext -> argument must be a struct");
        return;
    }
    AudioPlayParams params;
    // On false the script error has already been raised, so nothing is played and the result stays
    // untouched.
    if (AudioPlayParams_FromStruct(value.obj, &params))
        Real(result, Audio_SoundPlay(params));
}

void F_EffectCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, Args args)
{
    if (!CountAtLeast(argc, 1))
        return;
    int32_t type = ZZGI32(args, 0);
    ZZObjectBase* parameters = nullptr;
    // The parameter struct may be left out, but once a second argument is passed it has to be a
    // plain struct; even undefined is refused.
    if (argc >= 2) {
        const RValue& value = args[1];
        if (value.Kind() != VALUE_OBJECT || !value.obj || value.obj->m_kind != OBJECT_KIND_STRUCT) {
            Runtime_Error("%s argument 2 incorrect type (%s) expecting a Struct", "audio_effect_create",
                          RValue_KindName(&value));
            return;
        }
        parameters = value.obj;
    }
    // When no effect is created, Object leaves the result as it was.
    Object(result, Audio_EffectStructCreate(type, parameters));
}

// --- recording, refused in live-wallpaper mode

bool RecordingAllowed(const char* name)
{
    // The handlers ask this before touching the recorder. When it refuses, the script error is all
    // that happens and the handler's result stays unset.
    if (!Audio_IsWallpaper())
        return true;
    Runtime_Error("Error :: %s invalid in a Live Wallpaper\n", name);
    return false;
}

void F_StartRecording(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args args)
{
    if (RecordingAllowed("audio_start_recording"))
        Int(result, Audio_InputStart(ZZGI32(args, 0)));
}

void F_StopRecording(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args args)
{
    if (RecordingAllowed("audio_stop_recording"))
        Int(result, Audio_InputStop(ZZGI32(args, 0)));
}

void F_GetRecorderInfo(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args args)
{
    // The information comes as a map the bridge creates. If the library call fails, the id is -1
    // and is still wrapped as a map reference, so a script has to check the map itself.
    if (RecordingAllowed("audio_get_recorder_info"))
        Ref(result, kMapRef, Audio_InputGetInfo(ZZGI32(args, 0)));
}

void F_GetRecorderCount(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args)
{
    // Unlike the other recording functions this raises no error in a wallpaper: it answers 0, so a
    // loop over the devices simply does not run.
    Int(result, Audio_IsWallpaper() ? 0 : Audio_InputGetCount());
}

// --- deprecated music functions: a line and nothing else

template <const char* Line>
void Deprecated(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args)
{
    // The text goes through "%s" so that it is never taken for a format string. Every line makes
    // its own instance of the template, with the signature of a handler, and can stand directly in
    // the table.
    g_DebugConsole.Output("%s", Line);
}

// Named arrays are needed because a string literal cannot be a template argument, while an object
// with static storage can.
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";
constexpr char kMusicIsPlaying[] = "audio_music_is_playing :: deprecated function\n";

void F_MusicIsPlaying(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, Args args)
{
    // The only deprecated function here that returns something: it prints its line like the
    // others, then answers false.
    Deprecated<kMusicIsPlaying>(result, self, other, argc, args);
    Bool(result, false);
}

// The bridge returns all three coordinates at once and the script functions one each, so the
// getter is passed in and axis picks the element: 0 for x, 1 for y, 2 for z. The position and
// velocity rows share this.
float EmitterCoordinate(Args args, void (*get)(int32_t, float*), int axis)
{
    float xyz[3];
    get(ZZGI32(args, 0), xyz);
    return xyz[axis];
}

// Shortens the head of the lambdas in the table, whose bodies use its names r, argc and a. The
// lambdas capture nothing, which is what lets them convert to plain function pointers. Rows with a
// fixed argument count read their arguments without checking argc; those that accept fewer call
// CountAtLeast first, and the gain rows go through OptionalMs for their third. The macro is
// undefined right after the table, so the short name does not leak further.
#define H [](RValue & r, ZZObjectBase*, ZZObjectBase*, int argc, Args a)

// In registration order: the row index, and so the function id, follows it.
const BuiltinFunction kRows[] = {
    {"audio_listener_position", H { Audio_ListenerSetPosition(0, ZZGR(a, 0), ZZGR(a, 1), ZZGR(a, 2)); }, 3},
    {"audio_listener_velocity", H { Audio_ListenerSetVelocity(0, ZZGR(a, 0), ZZGR(a, 1), ZZGR(a, 2)); }, 3},
    {"audio_listener_orientation",
     H {
         Audio_ListenerSetOrientation(0, ZZGR(a, 0), ZZGR(a, 1), ZZGR(a, 2), ZZGR(a, 3), ZZGR(a, 4), ZZGR(a, 5));
     },
     6},
    {"audio_emitter_create", H { Int(r, Audio_EmitterCreate()); }, 0},
    {"audio_emitter_free", H { Audio_EmitterFree(ZZGI32(a, 0)); }, 1},
    {"audio_emitter_exists", H { Bool(r, Audio_EmitterExists(ZZGI32(a, 0))); }, 1},
    {"audio_emitter_get_x", H { Real(r, EmitterCoordinate(a, Audio_EmitterGetPosition, 0)); }, 1},
    {"audio_emitter_get_y", H { Real(r, EmitterCoordinate(a, Audio_EmitterGetPosition, 1)); }, 1},
    {"audio_emitter_get_z", H { Real(r, EmitterCoordinate(a, Audio_EmitterGetPosition, 2)); }, 1},
    {"audio_emitter_position", H { Audio_EmitterSetPosition(ZZGI32(a, 0), ZZGR(a, 1), ZZGR(a, 2), ZZGR(a, 3)); }, 4},
    {"audio_emitter_get_vx", H { Real(r, EmitterCoordinate(a, Audio_EmitterGetVelocity, 0)); }, 1},
    {"audio_emitter_get_vy", H { Real(r, EmitterCoordinate(a, Audio_EmitterGetVelocity, 1)); }, 1},
    {"audio_emitter_get_vz", H { Real(r, EmitterCoordinate(a, Audio_EmitterGetVelocity, 2)); }, 1},
    {"audio_emitter_velocity", H { Audio_EmitterSetVelocity(ZZGI32(a, 0), ZZGR(a, 1), ZZGR(a, 2), ZZGR(a, 3)); }, 4},
    {"audio_emitter_falloff", H { Audio_EmitterSetFalloff(ZZGI32(a, 0), ZZGR(a, 1), ZZGR(a, 2), ZZGR(a, 3)); }, 4},
    {"audio_emitter_get_gain", H { Real(r, Audio_EmitterGetGain(ZZGI32(a, 0))); }, 1},
    {"audio_emitter_gain", H { Audio_EmitterSetGain(ZZGI32(a, 0), ZZGR(a, 1), OptionalMs(argc, a, 2)); }, 2},
    {"audio_emitter_get_pitch", H { Real(r, Audio_EmitterGetPitch(ZZGI32(a, 0))); }, 1},
    {"audio_emitter_pitch", H { Audio_EmitterSetPitch(ZZGI32(a, 0), ZZGR(a, 1)); }, 2},
    {"audio_emitter_get_listener_mask", H { Int(r, int32_t(Audio_EmitterGetListenerMask(ZZGI32(a, 0)))); }, 1},
    {"audio_emitter_set_listener_mask", H { Audio_EmitterSetListenerMask(ZZGI32(a, 0), ZZGU32(a, 1)); }, 2},
    {"audio_emitter_get_bus", H { Object(r, Audio_EmitterGetBus(ZZGI32(a, 0))); }, 1},
    {"audio_emitter_bus",
     H {
         if (AudioBusStruct* bus = BusArg(a, 1))
             Audio_EmitterSetBus(ZZGI32(a, 0), bus);
     },
     2},
    {"audio_system", H { Int(r, 1); }, 0},
    {"audio_play_sound", F_PlaySound, -1},
    {"audio_play_sound_on", F_PlaySoundOn, -1},
    {"audio_play_sound_at", F_PlaySoundAt, -1},
    {"audio_play_sound_ext", F_PlaySoundExt, 1},
    {"audio_falloff_set_model", H { Audio_EngineSetFalloffModel(ZZGI32(a, 0)); }, 1},
    {"audio_stop_sound", H { Audio_SoundStop(ZZGI32(a, 0)); }, 1},
    {"audio_pause_sound", H { Audio_SoundPause(ZZGI32(a, 0)); }, 1},
    {"audio_resume_sound", H { Audio_SoundResume(ZZGI32(a, 0)); }, 1},
    {"audio_pause_all", H { Audio_SoundPauseAll(); }, 0},
    {"audio_resume_all", H { Audio_SoundResumeAll(); }, 0},
    {"audio_is_playing", H { Real(r, Audio_SoundIsPlaying(ZZGI32(a, 0)) ? 1.0 : 0.0); }, 1},
    {"audio_is_paused", H { Real(r, Audio_SoundIsPaused(ZZGI32(a, 0)) ? 1.0 : 0.0); }, 1},
    {"audio_exists",
     H { Real(r, Audio_SoundExists(Arg_GetRefChecked(a, 0, kSoundRef, nullptr, true, true)) ? 1.0 : 0.0); }, 1},
    {"audio_system_is_available", H { Bool(r, Audio_EngineIsAvailable()); }, 0},
    {"audio_system_is_initialised", H { Bool(r, true); }, 0},
    {"audio_sound_is_playable", H { Real(r, Audio_SoundExists(ZZGI32(a, 0)) ? 1.0 : 0.0); }, 1},
    {"audio_master_gain", H { Audio_ListenerSetGain(0, float(ZZGR(a, 0))); }, 1},
    {"audio_get_type", H { Real(r, Audio_SoundGetType(ZZGI32(a, 0))); }, 1},
    {"audio_channel_num", H { Audio_EngineSetNumVoices(ZZGI32(a, 0)); }, 1},
    {"audio_play_music", Deprecated<kPlayMusic>, 2},
    {"audio_stop_music", Deprecated<kStopMusic>, 0},
    {"audio_pause_music", Deprecated<kPauseMusic>, 0},
    {"audio_resume_music", Deprecated<kResumeMusic>, 0},
    {"audio_music_is_playing", F_MusicIsPlaying, 0},
    {"audio_music_gain", Deprecated<kMusicGain>, 2},
    {"audio_sound_gain", H { Audio_SoundSetGain(ZZGI32(a, 0), ZZGF(a, 1), OptionalMs(argc, a, 2)); }, 2},
    {"audio_sound_pitch", H { Audio_SoundSetPitch(ZZGI32(a, 0), ZZGF(a, 1)); }, 2},
    {"audio_stop_all", H { Audio_SoundStopAll(false); }, 0},
    {"audio_sound_length", H { Real(r, Audio_SoundGetDuration(ZZGI32(a, 0))); }, 1},
    {"audio_listener_set_position",
     H { Audio_ListenerSetPosition(ZZGI32(a, 0), ZZGR(a, 1), ZZGR(a, 2), ZZGR(a, 3)); }, 4},
    {"audio_listener_set_velocity",
     H { Audio_ListenerSetVelocity(ZZGI32(a, 0), ZZGR(a, 1), ZZGR(a, 2), ZZGR(a, 3)); }, 4},
    {"audio_listener_set_orientation",
     H {
         Audio_ListenerSetOrientation(ZZGI32(a, 0), ZZGR(a, 1), ZZGR(a, 2), ZZGR(a, 3), ZZGR(a, 4), ZZGR(a, 5),
                                      ZZGR(a, 6));
     },
     7},
    {"audio_listener_get_data", H { Int(r, Audio_ListenerGetData(ZZGI32(a, 0))); }, 1},
    {"audio_set_master_gain", H { Audio_ListenerSetGain(ZZGI32(a, 0), float(ZZGR(a, 1))); }, 2},
    {"audio_get_master_gain", H { Real(r, Audio_ListenerGetGain(ZZGI32(a, 0))); }, 1},
    {"audio_sound_get_gain", H { Real(r, Audio_SoundGetGain(ZZGI32(a, 0))); }, 1},
    {"audio_sound_get_pitch", H { Real(r, Audio_SoundGetPitch(ZZGI32(a, 0))); }, 1},
    {"audio_get_name", H { RValue_InitString(&r, Audio_SoundGetName(ZZGI32(a, 0))); }, 1},
    {"audio_sound_get_asset",
     H {
         int32_t sound = Audio_SoundGetIdFromVoice(ZZGI32(a, 0));
         if (sound != -1)
             Ref(r, kSoundRef, sound);
     },
     1},
    {"audio_sound_set_track_position", H { Audio_SoundSetPlaybackPosition(ZZGI32(a, 0), ZZGF(a, 1)); }, 2},
    {"audio_sound_get_track_position", H { Real(r, Audio_SoundGetPlaybackPosition(ZZGI32(a, 0))); }, 1},
    {"audio_sound_loop", H { Audio_LoopSetState(ZZGI32(a, 0), ZZGB(a, 1)); }, 2},
    {"audio_sound_get_loop", H { Bool(r, Audio_LoopGetState(ZZGI32(a, 0))); }, 1},
    {"audio_sound_loop_start", H { Audio_LoopSetStart(ZZGI32(a, 0), ZZGR(a, 1)); }, 2},
    {"audio_sound_get_loop_start", H { Real(r, Audio_LoopGetStart(ZZGI32(a, 0))); }, 1},
    {"audio_sound_loop_end", H { Audio_LoopSetEnd(ZZGI32(a, 0), ZZGR(a, 1)); }, 2},
    {"audio_sound_get_loop_end", H { Real(r, Audio_LoopGetEnd(ZZGI32(a, 0))); }, 1},
    {"audio_group_load", H { Bool(r, Audio_GroupLoad(ZZGI32(a, 0))); }, 1},
    {"audio_group_unload", H { Bool(r, Audio_GroupUnload(ZZGI32(a, 0))); }, 1},
    {"audio_group_is_loaded", H { Bool(r, Audio_GroupIsLoaded(ZZGI32(a, 0))); }, 1},
    {"audio_group_load_progress", H { Real(r, Audio_GroupGetLoadProgress(ZZGI32(a, 0))); }, 1},
    {"audio_group_name", H { RValue_InitString(&r, Audio_GroupGetName(ZZGI32(a, 0))); }, 1},
    {"audio_group_stop_all", H { Audio_GroupStopAll(ZZGI32(a, 0)); }, 1},
    {"audio_group_set_gain", H { Audio_GroupSetGain(ZZGI32(a, 0), ZZGF(a, 1), OptionalMs(argc, a, 2)); }, 2},
    {"audio_group_get_gain", H { Real(r, Audio_GroupGetGain(ZZGI32(a, 0))); }, 1},
    {"audio_group_get_assets", H { IntArray(r, Audio_GroupGetAssetIds(ZZGI32(a, 0)), false); }, 1},
    {"audio_sound_get_audio_group", H { Int(r, Audio_SoundGetGroupId(ZZGI32(a, 0))); }, 1},
    {"audio_create_buffer_sound",
     H {
         Ref(r, kSoundRef,
             Audio_BufferSoundCreate(ZZGI32(a, 0), ZZGI32(a, 1), ZZGI32(a, 2), ZZGI32(a, 3), ZZGI32(a, 4),
                                     ZZGI32(a, 5)));
     },
     6},
    {"audio_free_buffer_sound", H { Bool(r, Audio_BufferSoundFree(ZZGI32(a, 0))); }, 1},
    {"audio_create_play_queue", H { Int(r, Audio_QueueCreate(ZZGI32(a, 0), ZZGI32(a, 1), ZZGI32(a, 2))); }, 3},
    {"audio_free_play_queue",
     H {
         if (CountAtLeast(argc, 1))
             Bool(r, Audio_QueueFree(ZZGI32(a, 0)));
     },
     0},
    {"audio_queue_sound",
     H { Int(r, Audio_QueueBuffer(ZZGI32(a, 0), ZZGI32(a, 1), ZZGI32(a, 2), ZZGI32(a, 3))); }, 4},
    {"audio_start_recording", F_StartRecording, 1},
    {"audio_stop_recording", F_StopRecording, 1},
    {"audio_get_recorder_count", F_GetRecorderCount, 0},
    {"audio_get_recorder_info", F_GetRecorderInfo, 1},
    {"audio_sound_get_listener_mask", H { Int(r, Audio_SoundGetListenerMask(ZZGI32(a, 0))); }, 1},
    {"audio_sound_set_listener_mask", H { Audio_SoundSetListenerMask(ZZGI32(a, 0), ZZGU32(a, 1)); }, 2},
    {"audio_get_listener_mask", H { Int(r, Audio_ListenerGetGlobalMask()); }, 0},
    {"audio_set_listener_mask", H { Audio_ListenerSetGlobalMask(ZZGU32(a, 0)); }, 1},
    {"audio_get_listener_info",
     H {
         if (CountAtLeast(argc, 1))
             Real(r, Audio_ListenerGetInfo(ZZGI32(a, 0)));
     },
     0},
    {"audio_get_listener_count", H { Real(r, Audio_ListenerGetCount()); }, 0},
    {"audio_create_sync_group", H { Int(r, Audio_SyncGroupCreate(ZZGI32(a, 0) > 0)); }, 1},
    {"audio_destroy_sync_group", H { Audio_SyncGroupFree(ZZGI32(a, 0)); }, 1},
    {"audio_play_in_sync_group", H { Int(r, Audio_SyncGroupAddSound(ZZGI32(a, 0), SoundArg(a, 1))); }, 4},
    {"audio_start_sync_group", H { Audio_SyncGroupPlay(ZZGI32(a, 0)); }, 1},
    {"audio_pause_sync_group", H { Audio_SyncGroupPause(ZZGI32(a, 0)); }, 1},
    {"audio_resume_sync_group", H { Audio_SyncGroupResume(ZZGI32(a, 0)); }, 1},
    {"audio_stop_sync_group", H { Audio_SyncGroupStop(ZZGI32(a, 0)); }, 1},
    {"audio_sync_group_get_track_pos", H { Real(r, Audio_SyncGroupGetPlaybackPosition(ZZGI32(a, 0))); }, 1},
    {"audio_sync_group_debug", H {}, 1},
    {"audio_sync_group_is_playing", H { Bool(r, Audio_SyncGroupIsPlaying(ZZGI32(a, 0))); }, 1},
    {"audio_sync_group_is_paused", H { Bool(r, Audio_SyncGroupIsPaused(ZZGI32(a, 0))); }, 1},
    {"audio_create_stream", H { Ref(r, kSoundRef, Audio_StreamCreate(ZZGS(a, 0))); }, 1},
    {"audio_destroy_stream", H { Real(r, Audio_StreamFree(ZZGI32(a, 0))); }, 1},
    {"audio_bus_create", H { Object(r, Audio_BusCreate()); }, 0},
    {"audio_effect_create", F_EffectCreate, -1},
    {"audio_bus_get_emitters",
     H {
         if (AudioBusStruct* bus = BusArg(a, 0))
             IntArray(r, Audio_BusGetEmitterIds(bus), true);
     },
     1},
    {"audio_bus_clear_emitters",
     H {
         if (AudioBusStruct* bus = BusArg(a, 0))
             Audio_BusClearEmitters(bus);
     },
     1},
    {"audio_debug", H { Audio_EngineSetDebugMode(ZZGB(a, 0)); }, 1},
    {"audio_throw_on_error", H { Audio_SetThrowOnError(ZZGB(a, 0)); }, 1},
    {"lin_to_db", H { Real(r, Audio_LinToDb(ZZGR(a, 0))); }, 1},
    {"db_to_lin", H { Real(r, Audio_DbToLin(ZZGR(a, 0))); }, 1},
};

#undef H

} // namespace

void Audio_RegisterBuiltins()
{
    // Adds the rows from top to bottom. As the ids follow this order, a row inserted in the middle
    // shifts the id of every row after it.
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

ZZObjectBase* Audio_MainBusObject()
{
    // Returned as the base type, so a caller can hand the main bus to a script without knowing
    // AudioBusStruct.
    return AudioBusStruct::GetMain();
}
