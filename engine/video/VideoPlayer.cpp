/*
 * Plays one video file at a time through a platform reader and keeps its sound and picture in
 * step. Opening checks the path, opens the reader and sets the state to playing; reading a frame
 * pulls samples, sends sound into a ring of audio buffers and copies the due picture to the
 * caller. The tick advances the clock that decides when the next picture is due. Closing has two
 * steps: reading marks the state as close requested, and a later tick frees the reader and sound.
 * The functions share one module record, whose player object is reused from one video to the next.
 */
#include "video/VideoPlayer.h"

#include "assets/Image_Formats.h"
#include "audio/Audio_Interface.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/Async_Requests.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "data/IBuffer.h"
#include "data/LoadSave.h"
#include "platform/video/VideoReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

enum LibraryState : int32_t { kLibraryNotTried = 0, kLibraryUnavailable = 1, kLibraryAvailable = 2 };

constexpr int64_t kCanSeek = 0x2;
constexpr int32_t kPathLimit = 1024;

struct VideoModule {
    VideoPlayer* player = nullptr;
    // Remembers the outcome of the one load attempt, so later opens neither load again nor repeat
    // the message.
    int32_t library = kLibraryNotTried;
    const char* const* libraryNames = nullptr; // null: the reader's own
    int32_t libraryCount = 0;
};

VideoModule g_video;

// The messages of the open's steps, by OSVideoOpenStep.
const char* const kOpenStepMessages[] = {
    "Failed to get file video source.",
    "Error retrieving current media type from first video stream.",
    "Unable to retrieve frame size from video",
    "Failed to set output media type on source reader.",
    "Failed to set output media type on source reader.",
};

// The state is the cache: only the first call after start or after new names were set reaches the
// loader, and later calls answer from the stored result.
bool LibrariesAvailable()
{
    if (g_video.library != kLibraryNotTried)
        return g_video.library == kLibraryAvailable;
    g_video.library = kLibraryUnavailable;
    int32_t count = g_video.libraryCount;
    // Without names set by the game, the reader supplies both its list and, through the pointer,
    // the count that replaces the stored one.
    const char* const* names = g_video.libraryNames ? g_video.libraryNames : OS_VideoLibraryNames(&count);
    std::string failed;
    if (OS_VideoLoadLibraries(names, count, &failed))
        g_video.library = kLibraryAvailable;
    else
        g_ReleaseConsole.Output("Unable to load %s, disabling video playback\n", failed.c_str());
    return g_video.library == kLibraryAvailable;
}

// A name that could lead out of the game's folders or off the machine: a scheme or drive (any ':'), an absolute
// path or a ".." part.
bool PathRefused(const char* path)
{
    const std::string_view name(path);
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos)
        return true;
    // Walks the parts between slashes of either kind. For "a/../b" the parts are "a" and then
    // "..", which refuses the path; "a..b" is one part and passes. At the last part end equals the
    // length, so start goes one past it and the loop stops.
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// The bundle's file of the name, else the save area's; false when neither holds it.
bool ResolvePath(const char* path, char* resolved)
{
    // The bundle is asked first, so a bundled file hides a saved one of the same name. A result
    // counts only when the call returns 0 and left a non-empty path.
    if (LoadSave_FileExists(path))
        return LoadSave_BundlePath(resolved, kPathLimit, path) == 0 && resolved[0];
    if (LoadSave_SaveFileExists(path))
        return LoadSave_SavePath(resolved, kPathLimit, path) == 0 && resolved[0];
    return false;
}

// Tells the game through an asynchronous social event whose map holds one entry, "type", with the
// given name.
void PostVideoEvent(const char* type)
{
    Async_PostMapEvent(DsMap_CreateFromPairs(1, "type", 0.0, type), ASYNC_SOCIAL);
}

// --- sound

VideoAudio* MakeAudio()
{
    // Only the ring's buffers are made here; the queue and voice come later in FeedRing, once
    // there is sound to play.
    auto* audio = new VideoAudio;
    for (int32_t& buffer : audio->buffers)
        buffer = Buffer_Create(kVideoAudioBufferBytes, BUFFER_FAST, 2);
    return audio;
}

// Takes things down in order of use: the voice plays the queue and the queue refers to the
// buffers, so the voice stops first and the buffers go last.
void FreeAudio(VideoAudio* audio)
{
    if (audio->voice >= 0)
        Audio_SoundStop(audio->voice);
    if (audio->queue >= 0)
        Audio_QueueFree(audio->queue);
    for (int32_t buffer : audio->buffers)
        Buffer_Delete(buffer);
    MemoryManager::Free(audio->pending);
    delete audio;
}

// Keeps the decoded bytes until a ring buffer takes them; past the limit they are dropped.
void KeepSound(VideoAudio* audio, const uint8_t* data, int32_t size)
{
    // The remaining room caps the copy. With the store full the room is 0 and nothing is taken; an
    // empty sample ends here too, before the store is allocated.
    const int32_t taken = std::min(size, kVideoAudioPendingLimit - audio->pendingBytes);
    if (taken <= 0)
        return;
    if (!audio->pending)
        audio->pending = static_cast<uint8_t*>(MemoryManager::Alloc(kVideoAudioPendingLimit, __FILE__, __LINE__, false));
    if (!audio->pending)
        return;
    std::memcpy(audio->pending + audio->pendingBytes, data, size_t(taken));
    audio->pendingBytes += taken;
}

// Whole 4096-byte pieces (and at the end of the file the last, shorter one) go into the ring while fewer than 16
// are queued; the queue is made on first use and played whenever no voice plays it.
void FeedRing(VideoPlayer* player, bool endOfFile)
{
    VideoAudio* audio = player->audio;
    // With 10000 bytes pending, two pieces of 4096 go out and 1808 stay until more sound arrives
    // or the file ends.
    while (audio->pendingBytes >= kVideoAudioBufferBytes || (endOfFile && audio->pendingBytes > 0)) {
        if (audio->queue < 0) {
            audio->queue = Audio_QueueCreate(BUFFER_S16, player->samplesPerSecond, player->channels == 1 ? 0 : 1);
            if (audio->queue < 0)
                return;
        }
        // A full queue leaves the bytes pending for a later call. This limit also protects the
        // ring: the buffer at the ring index may be overwritten only because fewer than all of
        // them are queued.
        if (Audio_QueueGetNumBuffers(audio->queue) >= kVideoAudioBuffers)
            return;
        IBuffer* buffer = Buffer_Get(audio->buffers[audio->ring]);
        if (!buffer)
            return;
        const int32_t piece = std::min(audio->pendingBytes, kVideoAudioBufferBytes);
        std::memcpy(buffer->m_data, audio->pending, size_t(piece));
        buffer->m_usedSize = piece;
        audio->pendingBytes -= piece;
        // The rest moves to the front, so the next piece starts at offset 0 and KeepSound can
        // append at pendingBytes. The ranges may overlap, hence memmove.
        std::memmove(audio->pending, audio->pending + piece, size_t(audio->pendingBytes));
        Audio_QueueBuffer(audio->queue, audio->buffers[audio->ring], 0, piece);
        audio->ring = (audio->ring + 1) % kVideoAudioBuffers;
        // A voice that ran out of queued sound no longer plays, so a new one is started on the
        // same queue, with the volume last handed over.
        if (audio->voice < 0 || !Audio_SoundIsPlaying(audio->voice)) {
            AudioPlayParams params;
            params.sound = audio->queue;
            params.priority = 100.0;
            params.gain = audio->volume;
            audio->voice = Audio_SoundPlay(params);
        }
    }
}

// --- opening and closing

void OpenFile(VideoPlayer* player, const char* path)
{
    // A failed open changes nothing in the player; the step picks the message to print.
    OSVideoInfo info;
    int32_t step = 0, error = 0;
    OSVideoReader* reader = OS_VideoOpen(path, kImagePixelBudget, &info, &step, &error);
    if (!reader) {
        g_DebugConsole.Output("%s Error: %.2X.\n", kOpenStepMessages[step], uint32_t(error));
        return;
    }
    player->reader = reader;
    player->hasFrame = false;
    player->width = info.width;
    player->height = info.height;
    player->channels = info.audioChannels;
    player->samplesPerSecond = info.audioRate;
    player->state.exchange(kVideoPrepared);
    player->duration = info.duration;
    player->characteristics = info.canSeek ? kCanSeek : 0;
    player->stride = 0;
    player->videoStream = info.videoStream;
    player->audioStream = info.audioStream;
    // A negative stream index means the file has no sound; the player then has no audio object,
    // and the other functions test for that.
    if (player->audioStream >= 0 && !player->audio)
        player->audio = MakeAudio();
    PostVideoEvent("video_start");
    // Clock and position both start at 0, so the first read is due at once. The clock stays at 0
    // until started is set by the first sample, which keeps the opening time out of the playback
    // time.
    player->clock = 0;
    player->position = 0;
    player->started = false;
    player->state.exchange(kVideoPlaying);
}

// The sound, the reader and the kept frame go; the event only for a close the game asked for or reached.
void ClosePlayer(VideoPlayer* player, bool announce)
{
    player->state.exchange(kVideoClosed);
    if (player->audio) {
        FreeAudio(player->audio);
        player->audio = nullptr;
    }
    OS_VideoClose(player->reader);
    player->reader = nullptr;
    player->hasFrame = false;
    if (announce)
        PostVideoEvent("video_end");
}

// Runs from each tick. The volume is stored for voices started later and also applied to the one
// playing now. A volume equal to the sentinel counts as not set and leaves the sound alone.
void HandVolumeToAudio(VideoPlayer* player)
{
    VideoAudio* audio = player->audio;
    if (!audio || player->volume == player->volumeSentinel)
        return;
    audio->volume = player->volume;
    if (audio->voice >= 0 && Audio_SoundIsPlaying(audio->voice))
        Audio_SoundSetGain(audio->voice, float(audio->volume), 0);
}

// A frame of another size than the track's ends the video: the surface keeps the track's size, and the file is no
// longer what its header said.
void EndOnRefusedFrame(VideoPlayer* player)
{
    int32_t width = 0, height = 0;
    if (!OS_VideoFrameRefused(player->reader, &width, &height))
        return;
    if (width > 0 && height > 0)
        g_DebugConsole.Output("Video frame of %d x %d pixels refused: the track's frames are %d x %d\n", width,
                              height, player->width, player->height);
    else
        g_DebugConsole.Output("Video frame refused: its size is not the track's %d x %d\n", player->width,
                              player->height);
    player->hasFrame = false;
    // Only asks for the close; the next tick carries it out and posts the end event.
    player->state.exchange(kVideoCloseRequested);
}

// Writes the kept frame as RGBA with alpha 255; false when it holds too little.
bool CopyFrame(VideoPlayer* player, uint8_t* pixels, int32_t width, int32_t height)
{
    int32_t stride = 0, size = 0;
    const uint8_t* source = OS_VideoFramePixels(player->reader, &stride, &size);
    // The caller's size must fit the frame held. For 640 x 480 the stride must be at least 2560
    // bytes and, at that stride, the frame at least 1,228,800 bytes. The product is taken in 64
    // bits so that it can't overflow.
    if (!source || width * 4 > stride || int64_t(size) < int64_t(height) * stride)
        return false;
    player->stride = stride;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = source + int64_t(y) * stride;
        uint8_t* out = pixels + int64_t(y) * width * 4;
        for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
            // The source stores blue first, so red and blue change places. Source rows step by the
            // stride, which may include padding, while output rows are packed at width * 4 bytes.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
    }
    return true;
}

} // namespace

void VideoPlayer_Open(const char* path)
{
    if (!path || !LibrariesAvailable())
        return;
    VideoPlayer* player = g_video.player;
    // A close that is merely requested still counts as open: a new video can start only after the
    // tick has closed the old one.
    if (player && player->state.load() != kVideoClosed) {
        g_ReleaseConsole.Output("Please close video player before attempting to play a new one\n");
        return;
    }
    char resolved[kPathLimit] = {};
    // The order matters: the length is checked first, leaving room for the terminator, and refused
    // paths never reach the file lookup.
    if (std::strlen(path) >= size_t(kPathLimit) || PathRefused(path) || !ResolvePath(path, resolved)) {
        g_ReleaseConsole.Output("Unable to find file in bundle or save area, not opening video (%s)\n", path);
        return;
    }
    if (!player)
        player = g_video.player = new VideoPlayer;
    player->volumeSentinel = -1.0;
    player->volume = 1.0;
    OpenFile(player, resolved);
}

// Returns 1 when pixels were written, 2 when there is nothing new to show (paused, or the current
// picture is still due), and 0 when there is no open reader, the read failed or no picture could
// be copied.
int32_t VideoPlayer_ReadFrame(uint8_t* pixels, int32_t width, int32_t height)
{
    VideoPlayer* player = g_video.player;
    if (!player || !player->reader)
        return 0;
    if (player->state.load() == kVideoPaused)
        return 2;
    // Pending sound is moved on before the timing test, so the ring keeps filling on calls that
    // need no new picture.
    if (player->audio)
        FeedRing(player, false);
    if (player->clock < player->position)
        return 2;
    bool rewound = false; // a file that ends again at once after a rewind holds no sample: it is not read round
    for (;;) {
        OSVideoSample sample;
        if (OS_VideoReadSample(player->reader, &sample) < 0) {
            EndOnRefusedFrame(player);
            return 0;
        }
        if (sample.flags & kVideoSampleEndOfStream) {
            // Flushes the last piece, which is shorter than a buffer and would otherwise wait for
            // more bytes.
            if (player->audio)
                FeedRing(player, true);
            if (!player->loop || rewound) {
                player->state.exchange(kVideoCloseRequested);
                break;
            }
            if (const int32_t error = OS_VideoSeek(player->reader, 0); error < 0)
                g_DebugConsole.Output("Failed to reset source reader position. Error: %.2X.\n", uint32_t(error));
            // Both go back to 0 together, since sample times start over; a clock left at its old
            // value would make the new pictures count as late.
            player->position = 0;
            player->clock = 0;
            rewound = true;
            continue;
        }
        rewound = false;
        player->started = true;
        if (sample.video) {
            player->position = sample.time + sample.duration;
            player->hasFrame = true;
            // A picture whose end has already passed is skipped and reading goes on, which lets
            // the video catch up with the clock after a slow frame.
            if (player->clock < player->position)
                break;
        } else if (sample.stream == player->audioStream && player->audio) {
            KeepSound(player->audio, sample.data, sample.size);
            FeedRing(player, false);
        }
    }
    if (!player->hasFrame || !CopyFrame(player, pixels, width, height))
        return 0;
    return 1;
}

int32_t VideoPlayer_ClosedCode()
{
    return !g_video.player || g_video.player->state.load() == kVideoClosed ? -1 : 0;
}

void Video_Tick(int64_t frameMicroseconds)
{
    VideoPlayer* player = g_video.player;
    if (!player)
        return;
    HandVolumeToAudio(player);
    const int32_t state = player->state.load();
    // The clock counts in units of 100 nanoseconds, like the sample times. At 60 ticks a second a
    // tick of 16,667 microseconds adds 166,670, so a picture lasting 333,333 is replaced after two
    // ticks. A paused video adds nothing.
    if (state == kVideoPlaying && player->started)
        player->clock += frameMicroseconds * 10;
    if (state == kVideoCloseRequested)
        ClosePlayer(player, true);
}

VideoPlayer* VideoPlayer_Get()
{
    return g_video.player;
}

// Ends playback at once, whatever the state, and posts no end event. A later open makes a new
// player.
void VideoPlayer_Free()
{
    if (!g_video.player)
        return;
    ClosePlayer(g_video.player, false);
    delete g_video.player;
    g_video.player = nullptr;
}

void VideoPlayer_SetLibraryNames(const char* const* names, int32_t count)
{
    // Keeps the pointer, not a copy, so the names must stay valid until the libraries are loaded
    // at the next open. Null goes back to the reader's own list.
    g_video.libraryNames = names;
    g_video.libraryCount = count;
    g_video.library = kLibraryNotTried;
}
