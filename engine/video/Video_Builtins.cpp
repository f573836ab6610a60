/*
 * Turns the script calls for video into operations on the one player and passes its frames to the
 * game as a surface. Open and close go through the player module, while pause, resume, loop, seek
 * and volume write the player's fields directly. Drawing is the longest path: a decoded frame is
 * written into a pixel buffer, copied from there to the surface, and returned as an array holding
 * a status and the surface reference. The surface and buffer live in g_draw between draws and are
 * replaced together, so their sizes agree.
 */
#include "video/Video_Builtins.h"

#include "audio/Audio_Interface.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "data/Buffer_Manager.h"
#include "data/IBuffer.h"
#include "platform/video/VideoReader.h"
#include "render/GR_Surface.h"
#include "script/Builtin_Args.h"
#include "video/VideoPlayer.h"

#include <iterator>

namespace {

int32_t Video_GetStatus();
void Video_Draw(int32_t* status, int32_t* surface);

constexpr uint32_t kVideoSurfaceFormat = 6;

// What video_draw hands out: the surface, the buffer its pixels pass through, and their size (-1 when none).
struct VideoDrawState {
    int32_t surface = -1;
    int32_t buffer = -1;
    int32_t width = -1, height = -1;
};

VideoDrawState g_draw;

void FreeSurface()
{
    // The id has been handed to the game, which may have freed the surface itself, so its
    // existence is checked first. The reset to -1 afterwards makes the next draw create both
    // again.
    if (g_draw.surface >= 0 && GR_Surface_Exists(g_draw.surface))
        GR_Surface_Free(g_draw.surface, true);
    Buffer_Delete(g_draw.buffer);
    g_draw = VideoDrawState{};
}

void MakeSurface(int32_t width, int32_t height)
{
    // The depth setting is shared by the whole runner, so it is switched off for this one surface
    // and then put back as it was.
    const bool depth = GR_Surface_DepthEnabled();
    GR_Surface_SetDepthEnabled(false);
    g_draw.surface = GR_Surface_Create(width, height, -1, kVideoSurfaceFormat);
    GR_Surface_SetDepthEnabled(depth);
    // Four bytes for each RGBA pixel: a 1280 x 720 video needs 3,686,400 bytes.
    g_draw.buffer = Buffer_Create(width * height * 4, BUFFER_FIXED, 1);
    g_draw.width = width;
    g_draw.height = height;
}

void Number(RValue& result, double value)
{
    RValue_InitReal(&result, value);
}

void SurfaceRef(RValue* value, int32_t id)
{
    RValue_InitUnset(value);
    value->kind = VALUE_REF;
    // The kind of reference sits in the upper 32 bits and the id in the lower. The unsigned cast
    // matters for -1: it gives 0xFFFFFFFF in the lower half, where a sign-extended value would
    // overwrite the kind.
    value->v64 = (int64_t(kRefSurface) << 32) | uint32_t(id);
}

void F_VideoOpen(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    VideoPlayer_Open(ZZGS(args, 0));
}

void F_VideoClose(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, 0);
    // Only a request: the player stays until the next Video_Tick finishes it. A player already
    // closed is left alone, so it is not closed twice.
    if (VideoPlayer* player = VideoPlayer_Get(); player && player->state.load() != kVideoClosed)
        player->state.exchange(kVideoCloseRequested);
}

void F_VideoDraw(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    int32_t status = -1, surface = -1;
    Video_Draw(&status, &surface);
    // The array is made with three reals, then items 1 and 2 are overwritten with references. A
    // real owns nothing, so the old values need no release.
    Array_FromReals(&result, 3, double(status), 0.0, 0.0);
    SurfaceRef(&result.arr->items[1], surface);
    SurfaceRef(&result.arr->items[2], -1);
}

void F_VideoPause(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, 0);
    // The exchange succeeds only from the playing state. Pausing a prepared player does nothing,
    // and a pending close request is not overwritten.
    int32_t playing = kVideoPlaying;
    if (VideoPlayer* player = VideoPlayer_Get())
        player->state.compare_exchange_strong(playing, kVideoPaused);
}

void F_VideoResume(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, 0);
    int32_t paused = kVideoPaused;
    if (VideoPlayer* player = VideoPlayer_Get())
        player->state.compare_exchange_strong(paused, kVideoPlaying);
}

void F_VideoEnableLoop(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (VideoPlayer* player = VideoPlayer_Get())
        player->loop = ZZGR(args, 0) > 0.5;
}

void F_VideoIsLooping(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    const VideoPlayer* player = VideoPlayer_Get();
    Number(result, player && player->loop ? 1 : 0);
}

// The reader moves to the time and the clock and position with it, so that the next draw shows the frame there.
void F_VideoSeekTo(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    VideoPlayer* player = VideoPlayer_Get();
    if (!player)
        return;
    if (!(player->characteristics & 0x2)) {
        g_ReleaseConsole.Output("Error seeking video (No capability)\n");
        return;
    }
    if (!player->reader)
        return;
    const double milliseconds = ZZGR(args, 0);
    // Milliseconds become 100-nanosecond units: 1500 gives 15,000,000. Negative times and NaN fail
    // the comparison and seek to the start.
    const int64_t time = milliseconds > 0 ? int64_t(milliseconds * 10000.0) : 0;
    if (const int32_t error = OS_VideoSeek(player->reader, time); error < 0) {
        g_ReleaseConsole.Output("Error seeking video Error: %.2X.\n", uint32_t(error));
        return;
    }
    // Reached only after a successful seek, so a failed one leaves the clock and position as they
    // were.
    player->clock = time;
    player->position = time;
}

void F_VideoGetDuration(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    const VideoPlayer* player = VideoPlayer_Get();
    // Integer division drops the part below a millisecond: 15,009,999 units give 1500.
    Number(result, player ? double(player->duration / 10000) : 0.0);
}

void F_VideoGetPosition(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    const VideoPlayer* player = VideoPlayer_Get();
    Number(result, player ? double(player->position / 10000) : 0.0);
}

void F_VideoGetStatus(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, Video_GetStatus());
}

void F_VideoGetFormat(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, 0);
}

void F_VideoGetVolume(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    const VideoPlayer* player = VideoPlayer_Get();
    const VideoAudio* audio = player ? player->audio : nullptr;
    // Without sound the answer is the full volume; with sound whose voice is not playing it is 0,
    // whatever volume was set.
    if (!audio) {
        Number(result, 1.0);
        return;
    }
    Number(result, audio->voice >= 0 && Audio_SoundIsPlaying(audio->voice) ? audio->volume : 0.0);
}

void F_VideoSetVolume(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    VideoPlayer* player = VideoPlayer_Get();
    const double volume = ZZGR(args, 0);
    if (!player || volume == player->volumeSentinel)
        return;
    // Kept in the player even when it has no sound yet; an existing sound takes the value too, and
    // its voice changes at once if it is playing.
    player->volume = volume;
    if (VideoAudio* audio = player->audio) {
        audio->volume = volume;
        if (audio->voice >= 0 && Audio_SoundIsPlaying(audio->voice))
            Audio_SoundSetGain(audio->voice, float(volume), 0);
    }
}

// The number is the argument count: 1 for the functions that read argument 0, 0 for the others.
const BuiltinFunction kRows[] = {
    {"video_open", F_VideoOpen, 1},
    {"video_close", F_VideoClose, 0},
    {"video_draw", F_VideoDraw, 0},
    {"video_set_volume", F_VideoSetVolume, 1},
    {"video_pause", F_VideoPause, 0},
    {"video_resume", F_VideoResume, 0},
    {"video_enable_loop", F_VideoEnableLoop, 1},
    {"video_seek_to", F_VideoSeekTo, 1},
    {"video_get_duration", F_VideoGetDuration, 0},
    {"video_get_position", F_VideoGetPosition, 0},
    {"video_get_status", F_VideoGetStatus, 0},
    {"video_get_format", F_VideoGetFormat, 0},
    {"video_is_looping", F_VideoIsLooping, 0},
    {"video_get_volume", F_VideoGetVolume, 0},
};

// video_get_status: 1 prepared, 2 playing, 3 paused, otherwise (also without a player) 0.
int32_t Video_GetStatus()
{
    const VideoPlayer* player = VideoPlayer_Get();
    switch (player ? player->state.load() : -1) {
    case kVideoPrepared:
        return 1;
    case kVideoPlaying:
        return 2;
    case kVideoPaused:
        return 3;
    default:
        return 0;
    }
}

// The result of video_draw: [0, the surface, -1] while a frame shows, [-1, -1, -1] otherwise (surface ids, and -1
// for the second plane of formats this runner never gives). status 0 or -1 in the first, the surface id in the
// second.
void Video_Draw(int32_t* status, int32_t* surface)
{
    *status = -1;
    *surface = -1;
    // Checked before anything is read, so a paused video keeps showing its last surface and no
    // frame is taken from the file.
    if (Video_GetStatus() == 3) {
        *status = 0;
        *surface = g_draw.surface;
        return;
    }
    if (VideoPlayer_ClosedCode() == -1) {
        FreeSurface();
        return;
    }
    if (g_draw.surface < 0)
        MakeSurface(1, 1);
    const VideoPlayer* player = VideoPlayer_Get();
    // A size with a zero in it is ignored and the present surface stays in use.
    if (player->width != 0 && player->height != 0 &&
        (player->width != g_draw.width || player->height != g_draw.height)) {
        FreeSurface();
        MakeSurface(player->width, player->height);
    }
    // Looked up only now, because the remake above gives the buffer a new id.
    IBuffer* buffer = Buffer_Get(g_draw.buffer);
    if (!buffer)
        return;
    const int32_t read = VideoPlayer_ReadFrame(buffer->m_data, g_draw.width, g_draw.height);
    if (read == 1) {
        // The frame was written straight into the memory, past the buffer's own writing functions,
        // so the used size is set by hand to cover all of it before the copy to the surface.
        buffer->m_usedSize = buffer->m_size;
        buffer->SetSurface(g_draw.surface, 0);
    }
    // With 2 the surface still holds the previous frame, which is shown again. With 0 both results
    // stay -1, but the surface is kept for later draws.
    if (read == 1 || read == 2) {
        *status = 0;
        *surface = g_draw.surface;
    }
}

} // namespace

void Video_Shutdown()
{
    VideoPlayer_Free();
    FreeSurface();
}

const BuiltinFunction* Video_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
