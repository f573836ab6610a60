// Video playback: one video at a time, decoded on the main thread (platform/video) as the frames ask for it. Each
// video_draw reads the file up to the frame due on the playback clock and hands it over as a surface; the sound
// goes, cut into 4096-byte pieces, into an audio play queue that the audio library's threads consume. The frame
// step advances the clock by the frame's measured length (Video_Tick). The start and the end of a video are the
// asynchronous event 70 with "type" "video_start" or "video_end".
//
// Player states (one word, exchanged atomically): 0 opened but not started, 1 prepared, 2 playing, 5 paused,
// 8 close requested (finished by the next Video_Tick), 9 closed; a closed player is reused by the next open.
// Times are in 100-nanosecond units.
//
// A video track of more pixels than the images' budget does not open; a frame whose size is not the track's ends the
// video with a line on the debug console, before it is decoded or converted.
//
// Only files of the bundle or the save area open: a name with a scheme ("http:", "file:"), an absolute path or a
// ".." part is refused before anything is made, and so is a name found in neither place.
//
// The decoder's libraries load at the first open; when one is missing, "Unable to load %s, disabling video
// playback\n" is printed once and the built-ins do nothing for the rest of the run. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>

struct OSVideoReader;

enum VideoState : int32_t {
    kVideoOpened = 0,
    kVideoPrepared = 1,
    kVideoPlaying = 2,
    kVideoPaused = 5,
    kVideoCloseRequested = 8,
    kVideoClosed = 9,
};

constexpr int32_t kVideoAudioBuffers = 16;
constexpr int32_t kVideoAudioBufferBytes = 4096;

// The sound of a video: a ring of 16 buffers queued in turn on one play queue, and the decoded bytes waiting for a
// free buffer (up to kVideoAudioPendingLimit; what comes beyond is dropped).
struct VideoAudio {
    int32_t queue = -1;
    int32_t voice = -1;
    double volume = 1.0;
    int32_t buffers[kVideoAudioBuffers];
    int32_t ring = 0;
    uint8_t* pending = nullptr; // MemoryManager block
    int32_t pendingBytes = 0;
};
constexpr int32_t kVideoAudioPendingLimit = 1 << 20;

struct VideoPlayer {
    std::atomic<int32_t> state{kVideoOpened};
    int64_t duration = 0;
    bool loop = false;
    double volumeSentinel = -1.0, volume = 1.0;
    int32_t height = 720, width = 1280;
    int32_t stride = 0;
    uint32_t characteristics = 0; // 0x2: can seek
    int32_t audioStream = -1, videoStream = -1;
    bool started = false;
    int64_t position = 0; // end time of the last video sample read
    int64_t clock = 0;
    OSVideoReader* reader = nullptr;
    bool hasFrame = false; // a video sample is kept
    int32_t channels = 0, samplesPerSecond = 0;
    VideoAudio* audio = nullptr;
};

// --- the player's operations
void VideoPlayer_Open(const char* path);
// 1 a frame was written (width x height RGBA pixels), 2 no new frame yet, 0 nothing (no reader, end, too little data).
int32_t VideoPlayer_ReadFrame(uint8_t* pixels, int32_t width, int32_t height);
// -1 without a player or with a closed one, else 0.
int32_t VideoPlayer_ClosedCode();
// The frame step: the clock advances by the frame's measured length (microseconds); a requested close finishes.
void Video_Tick(int64_t frameMicroseconds);
// The player, or null.
VideoPlayer* VideoPlayer_Get();
// Frees the player with its sound and reader at once, without an event (the end of the game's run).
void VideoPlayer_Free();
// The names the decoder's libraries load under; the library state starts again from "not tried" (tests).
void VideoPlayer_SetLibraryNames(const char* const* names, int32_t count);
