// Video files read as a synchronous pull on the calling thread: each read gives the next decoded sample of either
// stream with its time and duration (100-nanosecond units from the start of the file), or the end of the file.
// Decoding runs on FFmpeg's libraries (libavformat, libavcodec, libswscale, libswresample and libavutil), loaded at
// run time by their sonames: a machine without them still runs everything else.
//
// Only local files open: the demuxer is limited to the "file" protocol and to plain container formats, so neither
// a name nor a file's contents (a playlist, a concatenation script, an external reference) can make the reader
// reach the network or another file. The caller decides which paths are acceptable.
//
// Video frames come out as 32-bit pixels with the bytes blue, green, red and an unused fourth byte, rows top to
// bottom; sound as interleaved signed 16-bit samples, mono for a mono track and stereo otherwise, at the track's
// rate brought into 8000 to 48000 Hz. Errors are FFmpeg's negative codes. One reader per thread at a time.
//
// Every frame has the video track's size (the one its container says; the first frame's where it says none), which
// the open holds to the caller's pixel budget: a frame of another size is refused before the decoder gives it pixel
// memory (or, where a decoder makes its own, before it is converted), and the reading ends there
// (OS_VideoFrameRefused). The frames the open decodes to learn the streams' parameters are held to that size too.
#pragma once

#include <cstdint>
#include <string>

// The libraries in load order, under the names FFmpeg's headers were built with ("libavutil.so.57", ...).
const char* const* OS_VideoLibraryNames(int32_t* count);
// Loads the libraries of the names and binds their functions; false with the first name that failed to load or
// lacks a function. Loading again after a success only checks that the names load.
bool OS_VideoLoadLibraries(const char* const* names, int32_t count, std::string* failed);

// The step of an open that failed.
enum OSVideoOpenStep : int32_t {
    kVideoStepSource = 0,    // the file could not be opened as a container, or its streams not read
    kVideoStepVideoType,     // no video stream
    kVideoStepFrameSize,     // the video stream gives no frame size, or one past 16384 on a side or the budget
    kVideoStepVideoOutput,   // no decoder or converter for the video stream
    kVideoStepAudioOutput,   // no decoder for the audio stream
};

struct OSVideoInfo {
    int32_t width = 0, height = 0;
    int64_t duration = 0; // 0 when the file does not say
    bool canSeek = false;
    int32_t videoStream = -1, audioStream = -1;
    int32_t audioRate = 0, audioChannels = 0; // of the sound as read
};

struct OSVideoReader;

// Null when the libraries are not loaded or the open failed; then failedStep and error say where and why. No frame
// of more than pixelBudget pixels is decoded.
OSVideoReader* OS_VideoOpen(const char* path, int64_t pixelBudget, OSVideoInfo* info, int32_t* failedStep,
                            int32_t* error);
void OS_VideoClose(OSVideoReader* reader);

enum OSVideoSampleFlags : uint32_t {
    kVideoSampleEndOfStream = 1,
};

// A video sample is kept by the reader as its current frame (OS_VideoFramePixels); a sound sample's bytes stay
// valid until the next read.
struct OSVideoSample {
    int32_t stream = -1;
    uint32_t flags = 0;
    bool video = false;
    int64_t time = 0, duration = 0;
    const uint8_t* data = nullptr; // sound only
    int32_t size = 0;
};
// 0 with the next sample, or the end-of-stream flag; a negative error when the file cannot be read further.
int32_t OS_VideoReadSample(OSVideoReader* reader, OSVideoSample* sample);
// The current frame converted at the reader's frame size; null before any video sample.
const uint8_t* OS_VideoFramePixels(OSVideoReader* reader, int32_t* stride, int32_t* size);
// Whether the reading ended on a frame of another size than the track's; its size, 0 x 0 when the decoder could not
// tell it.
bool OS_VideoFrameRefused(const OSVideoReader* reader, int32_t* width, int32_t* height);
// Moves the reading to the key frame at or before the time; the decoders start afresh. 0 or an error.
int32_t OS_VideoSeek(OSVideoReader* reader, int64_t time);
