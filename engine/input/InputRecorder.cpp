/*
 * Captures the frame's input state into a byte buffer and later writes it back over the live
 * state, all through one file-wide recorder. Recording writes a header, then one record per frame;
 * saving fills in the frame count and compresses the lot. Loading inflates a file and checks its
 * header, after which each frame call reads one whole record and applies it only if it is sound.
 * The values carry no tags, so PutDevice and PutKeyboard must match ReadDevice and ReadKeyboard in
 * order and number, and the flags must select the same records on both sides.
 */
#include "input/InputRecorder.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "data/IBuffer.h"
#include "data/LoadSave.h"
#include "input/IO_Frame.h"
#include "input/IO_Startup.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A playback ends once fewer than this many bytes are left unread.
constexpr size_t kEndMargin = 16;
// Stands for a header without text. PlayReader::Text turns it back into an empty string, so a real
// text of just this character would read back as empty too.
constexpr const char* kNoText = "\x04";

// State of both directions. The record buffer lives from the start of a recording until it has
// been compressed and handed to the file writer, or until a reset; the play data stays after a
// playback stops.
struct Recorder {
    // Only loading a playback sets this, so a recording started afterwards writes the loaded text
    // into its own header.
    std::string headerText;
    std::unique_ptr<IBuffer> record;
    std::vector<uint8_t> play;
    size_t playPosition = 0;
    int32_t frameCount = 0;
    // Byte offset of the header's frame count: (1 + 2 + 16 + 1) * 4 = 80 with 16 random words. An
    // offset stays right if the growing buffer moves its data; a pointer would not.
    int32_t frameCountAt = 0;
    int32_t flags = 0;
    // Counts recorded frames as well as played ones. Starting a recording or loading a playback
    // sets it to zero; starting a playback does not.
    int32_t framesPlayed = 0;
    int32_t keyboardLength = 0;
    bool playing = false;
    bool recording = false;
};

Recorder g_recorder;

int32_t KeyboardLength()
{
    return g_IOEvents.keyboardLength;
}

// --- writing

void Put(int32_t value)
{
    // Each value put here takes four bytes, even a single flag, which is the step PlayReader::Next
    // advances by.
    g_recorder.record->WriteBytes(&value, 1, 4);
}

// Writes 4 + 3 * kIO_ButtonCount + 2 values; a change here needs the same change in ReadDevice and
// a new recording version.
void PutDevice(int32_t d)
{
    const IO_FrameState& f = g_IOFrame;
    for (int32_t v : {g_IODevices.x[d], g_IODevices.y[d], f.lastButton[d], f.currentButton[d]})
        Put(v);
    for (int32_t b = 0; b < kIO_ButtonCount; ++b) {
        Put(f.buttonDown[d][b]);
        Put(f.buttonReleased[d][b]);
        Put(f.buttonPressed[d][b]);
    }
    Put(f.wheelUp[d]);
    Put(f.wheelDown[d]);
}

void PutKeyboard()
{
    const IO_FrameState& f = g_IOFrame;
    const int32_t length = KeyboardLength();
    // Only the change in length since the last recorded frame is stored. Going from 5 to 8
    // characters gives 3 and writes those at 5, 6 and 7; going from 8 to 6 gives -2 and writes
    // none.
    const int32_t added = length - g_recorder.keyboardLength;
    Put(f.lastKey);
    Put(f.currentKey);
    Put(f.lastChar);
    Put(added);
    for (int32_t i = length - added; added > 0 && i < length; ++i)
        Put(int32_t(g_IOEvents.keyboardString[i]));
    for (int32_t k = 0; k < kIO_KeyCount; ++k) {
        Put(f.keyDown[k]);
        Put(f.keyReleased[k]);
        Put(f.keyPressed[k]);
    }
    Put(f.anyKeyPressed);
    Put(f.anyKeyReleased);
    Put(f.anyKeyDown);
    g_recorder.keyboardLength = length;
}

int32_t DeviceRecords(int32_t flags)
{
    // The all-devices bit is tested first, so flags holding both mouse bits (1 + 2 = 3) give
    // kIO_DeviceCount records, not one more.
    return (flags & kRecordAllDevices) ? kIO_DeviceCount : (flags & kRecordMouse) ? 1 : 0;
}

void RecordFrame()
{
    if (!g_recorder.record) {
        g_DebugConsole.Output("Unable to find RecordBuffer, can't record frame\n");
        return;
    }
    // This count goes into the header when the recording is saved.
    ++g_recorder.frameCount;
    ++g_recorder.framesPlayed;
    for (int32_t d = 0; d < DeviceRecords(g_recorder.flags); ++d)
        PutDevice(d);
    if (g_recorder.flags & kRecordKeyboard)
        PutKeyboard();
}

// --- reading: a cursor over the play data that never reads past it

struct PlayReader {
    const std::vector<uint8_t>& data;
    size_t position;
    // Once false it stays false and later reads give 0, so a caller can read a run of values and
    // test it once at the end.
    bool ok = true;

    int32_t Next()
    {
        // The position is compared before the subtraction because the sizes are unsigned and the
        // difference would wrap to a huge number. With 3 bytes left the read fails and the
        // position stays.
        if (!ok || position > data.size() || data.size() - position < 4) {
            ok = false;
            return 0;
        }
        int32_t value;
        // Positions need not be multiples of four: a header without text ends at 22 * 4 + 2 = 90.
        // Hence the copy instead of a read through a cast pointer.
        std::memcpy(&value, data.data() + position, 4);
        position += 4;
        return value;
    }

    // Any nonzero value becomes 1, so the state arrays get 0 or 1 whatever number the file holds.
    bool Flag() { return Next() != 0; }

    std::string Text()
    {
        // The terminator is searched for within the data first, so that building the string below
        // cannot run past the end.
        const void* end = ok && position < data.size()
                              ? std::memchr(data.data() + position, 0, data.size() - position)
                              : nullptr;
        if (!end) {
            ok = false;
            return {};
        }
        const auto* start = reinterpret_cast<const char*>(data.data() + position);
        std::string text(start);
        position += text.size() + 1;
        return text == kNoText ? std::string() : text;
    }
};

// One frame as the recording holds it, read whole before any of it is applied.
struct DeviceRecord {
    int32_t x, y, lastButton, currentButton;
    uint8_t down[kIO_ButtonCount], released[kIO_ButtonCount], pressed[kIO_ButtonCount];
    uint8_t wheelUp, wheelDown;
};

struct FrameRecord {
    DeviceRecord devices[kIO_DeviceCount];
    int32_t lastKey, currentKey, lastChar, added;
    std::vector<uint32_t> characters;
    uint8_t down[kIO_KeyCount], released[kIO_KeyCount], pressed[kIO_KeyCount];
    uint8_t anyPressed, anyReleased, anyDown;
};

void ReadDevice(PlayReader& r, DeviceRecord& d)
{
    d.x = r.Next();
    d.y = r.Next();
    d.lastButton = r.Next();
    d.currentButton = r.Next();
    for (int32_t b = 0; b < kIO_ButtonCount; ++b) {
        d.down[b] = r.Flag();
        d.released[b] = r.Flag();
        d.pressed[b] = r.Flag();
    }
    d.wheelUp = r.Flag();
    d.wheelDown = r.Flag();
}

// False with the cause when the record is cut short or names a character no code point has.
bool ReadKeyboard(PlayReader& r, FrameRecord& f, const char** cause)
{
    // Running out of data does not make this return false: the reads give 0 and r.ok turns false,
    // which the caller must test as well.
    f.lastKey = r.Next();
    f.currentKey = r.Next();
    f.lastChar = r.Next();
    f.added = r.Next();
    // Checked before the loop so that a huge count cannot grow the character list: 40 bytes left
    // allow at most 10 characters. A negative count means removed characters and passes.
    if (r.ok && f.added > 0 && size_t(f.added) > (r.data.size() - r.position) / 4)
        r.ok = false;
    for (int32_t i = 0; r.ok && i < f.added; ++i) {
        const uint32_t c = uint32_t(r.Next());
        if (c > kIO_LastCodePoint) {
            *cause = "a character past U+10FFFF";
            return false;
        }
        f.characters.push_back(c);
    }
    for (int32_t k = 0; k < kIO_KeyCount; ++k) {
        f.down[k] = r.Flag();
        f.released[k] = r.Flag();
        f.pressed[k] = r.Flag();
    }
    f.anyPressed = r.Flag();
    f.anyReleased = r.Flag();
    f.anyDown = r.Flag();
    // The cast turns a negative value into a huge one, so it is refused too.
    if (uint32_t(f.lastChar) > kIO_LastCodePoint) {
        *cause = "a character past U+10FFFF";
        return false;
    }
    return true;
}

void ApplyDevice(int32_t d, const DeviceRecord& r)
{
    IO_FrameState& f = g_IOFrame;
    g_IODevices.x[d] = r.x;
    g_IODevices.y[d] = r.y;
    f.lastButton[d] = r.lastButton;
    f.currentButton[d] = r.currentButton;
    // The sizes come from the record, so the frame state's arrays must be byte arrays of at least
    // the same length.
    std::memcpy(f.buttonDown[d], r.down, sizeof r.down);
    std::memcpy(f.buttonReleased[d], r.released, sizeof r.released);
    std::memcpy(f.buttonPressed[d], r.pressed, sizeof r.pressed);
    f.wheelUp[d] = r.wheelUp;
    f.wheelDown[d] = r.wheelDown;
}

// The typed characters go to the event side, where the next snapshot takes them; the string keeps its bound.
void ApplyKeyboard(const FrameRecord& r)
{
    IO_FrameState& f = g_IOFrame;
    f.lastKey = r.lastKey;
    f.currentKey = r.currentKey;
    f.lastChar = r.lastChar;
    std::memcpy(f.keyDown, r.down, sizeof r.down);
    std::memcpy(f.keyReleased, r.released, sizeof r.released);
    std::memcpy(f.keyPressed, r.pressed, sizeof r.pressed);
    f.anyKeyPressed = r.anyPressed;
    f.anyKeyReleased = r.anyReleased;
    f.anyKeyDown = r.anyDown;
    IO_EventState& e = g_IOEvents;
    int32_t length = e.keyboardLength;
    for (uint32_t c : r.characters) {
        // Characters beyond the limit are dropped, while the rest of the frame still applies.
        if (length < kIO_KeyboardStringLength)
            e.keyboardString[length++] = c;
    }
    // Removal stops at an empty string: length 3 with -5 gives 0, not -2.
    if (r.added < 0)
        length = std::max(0, length + r.added);
    e.keyboardLength = length;
    // At the full length this writes index kIO_KeyboardStringLength, so the array needs one
    // element more than the limit.
    e.keyboardString[length] = 0;
}

void StopPlayback(const char* why)
{
    // Passed as an argument, not as the format, so that a percent sign in the message is printed
    // as it is.
    g_DebugConsole.Output("%s", why);
    g_recorder.playing = false;
    Async_PostMapEvent(DsMap_CreateFromPairs(1, "event_type", 0.0, "debug_input_playback_stopped"), ASYNC_SYSTEM_EVENT);
}

void PlaybackFrame()
{
    if (g_recorder.play.empty()) {
        g_DebugConsole.Output("Unable to find PlayBuffer, can't playback frame\n");
        return;
    }
    // With 1000 bytes of play data the playback ends from position 984 on. A device record has at
    // least 6 values (24 bytes) and a keyboard record 7 (28 bytes), so neither could fit in the 16
    // bytes left.
    if (g_recorder.playPosition + kEndMargin >= g_recorder.play.size()) {
        char line[96];
        std::snprintf(line, sizeof line, "Ending playback as we have reached the end of the buffer %d\n",
                      int32_t(g_recorder.play.size()));
        StopPlayback(line);
        return;
    }
    PlayReader reader{g_recorder.play, g_recorder.playPosition};
    // The parentheses of make_unique zero the whole record, and the heap keeps its arrays for all
    // devices and keys off the stack.
    auto frame = std::make_unique<FrameRecord>();
    const int32_t devices = DeviceRecords(g_recorder.flags);
    for (int32_t d = 0; d < devices; ++d)
        ReadDevice(reader, frame->devices[d]);
    // Stays the reported cause unless ReadKeyboard finds a bad character and replaces it.
    const char* cause = "the data ends inside it";
    const bool keyboard = (g_recorder.flags & kRecordKeyboard) != 0;
    // Tested before anything is applied or advanced, so a bad frame leaves the input state, the
    // position and the frame count as the last good frame left them.
    if ((keyboard && !ReadKeyboard(reader, *frame, &cause)) || !reader.ok) {
        char line[160];
        std::snprintf(line, sizeof line, "Ending playback: frame %d of the recording is bad at byte %d (%s)\n",
                      g_recorder.framesPlayed + 1, int32_t(g_recorder.playPosition), cause);
        StopPlayback(line);
        return;
    }
    ++g_recorder.framesPlayed;
    g_recorder.playPosition = reader.position;
    for (int32_t d = 0; d < devices; ++d)
        ApplyDevice(d, frame->devices[d]);
    if (keyboard)
        ApplyKeyboard(*frame);
}

// The file's bytes inflated; empty when the file or its stream cannot be used.
std::vector<uint8_t> Inflate(const char* fileName)
{
    uint32_t size = 0;
    // The bundle is tried first, so a file there hides one of the same name in the save area.
    uint8_t* bytes = LoadSave_ReadBundleFile(fileName, &size);
    if (!bytes)
        bytes = LoadSave_ReadSaveFile(fileName, &size);
    if (!bytes) {
        g_DebugConsole.Output("Unable to load file unable to playback input %s\n", fileName);
        return {};
    }
    Buffer_Standard compressed(bytes, int32_t(size), BUFFER_FIXED, 1, true);
    compressed.m_usedSize = int32_t(size);
    int32_t length = 0;
    uint8_t* inflated = compressed.Decompress(&length);
    // The vector takes a copy, which lets the inflated block be freed at once; a null result gives
    // an empty range.
    std::vector<uint8_t> out(inflated, inflated + (inflated ? length : 0));
    MemoryManager::Free(inflated);
    if (out.empty())
        g_DebugConsole.Output("Unable to decompress input playback %s\n", fileName);
    return out;
}

} // namespace

void InputRecorder_StartRecording(int32_t flags)
{
    if (g_recorder.playing) {
        g_DebugConsole.Output("Input already playing back, can't record\n");
        return;
    }
    if (g_recorder.recording) {
        g_DebugConsole.Output("Input already recording, can't record\n");
        return;
    }
    if (g_recorder.record) {
        g_DebugConsole.Output("Record buffer already set, can't record\n");
        return;
    }
    g_recorder.record = std::make_unique<Buffer_Standard>(1024, BUFFER_GROW, 1);
    g_recorder.recording = true;
    g_recorder.flags = flags;
    RandomState random;
    Random_GetState(&random);
    // The order from here to the header text is the order InputRecorder_LoadPlayback reads. The
    // generator's state is taken at the start, before the first frame is recorded.
    Put(kInputRecordingVersion);
    Put(int32_t(random.seed));
    Put(int32_t(random.index));
    for (uint32_t word : random.words)
        Put(int32_t(word));
    Put(0);
    g_recorder.frameCountAt = g_recorder.record->m_position;
    // A placeholder: the number of frames is known only when the recording is saved.
    Put(0);
    Put(flags);
    g_recorder.record->WriteString(g_recorder.headerText.empty() ? nullptr : g_recorder.headerText.c_str());
    g_recorder.frameCount = 0;
    g_recorder.framesPlayed = 0;
    // Text typed before the start is not recorded; the first frame stores only the change from
    // this length.
    g_recorder.keyboardLength = KeyboardLength();
}

void InputRecorder_SaveRecording(const char* fileName)
{
    g_recorder.recording = false;
    IBuffer* record = g_recorder.record.get();
    if (!record) {
        g_DebugConsole.Output("Unable to find RecordBuffer, can't save recording\n");
        return;
    }
    // Must come before compressing, or the saved header would keep the placeholder 0.
    std::memcpy(record->m_data + g_recorder.frameCountAt, &g_recorder.frameCount, 4);
    int32_t size = 0;
    uint8_t* compressed = record->Compress(0, -1, &size);
    // The buffer is kept here, so the save can be tried again; until then a new recording is
    // refused.
    if (!compressed) {
        g_DebugConsole.Output("Unable to Compress buffer\n");
        return;
    }
    LoadSave_WriteSaveFile(fileName, compressed, uint32_t(size));
    MemoryManager::Free(compressed);
    g_recorder.record.reset();
}

bool InputRecorder_LoadPlayback(const char* fileName)
{
    std::vector<uint8_t> data = Inflate(fileName);
    if (data.empty())
        return false;
    // The header is read into locals and taken over only after the check of reader.ok, so a
    // refused file changes neither the generator nor the recorder.
    PlayReader reader{data, 0};
    const int32_t version = reader.Next();
    if (reader.ok && version != kInputRecordingVersion) {
        g_DebugConsole.Output("Version mismatch in input playback %d to %d \n", version, kInputRecordingVersion);
        return false;
    }
    RandomState random{};
    random.seed = uint32_t(reader.Next());
    random.index = uint32_t(reader.Next());
    for (uint32_t& word : random.words)
        word = uint32_t(reader.Next());
    reader.Next();
    const int32_t frames = reader.Next();
    const int32_t flags = reader.Next();
    std::string text = reader.Text();
    if (!reader.ok) {
        g_DebugConsole.Output("Input playback %s is cut short in its header\n", fileName);
        return false;
    }
    Random_SetState(&random);
    g_recorder.play = std::move(data);
    // The reader still refers to the vector just moved from; only its position may be used from
    // here on. It points at the first frame record.
    g_recorder.playPosition = reader.position;
    g_recorder.frameCount = frames;
    g_recorder.flags = flags;
    g_recorder.headerText = std::move(text);
    g_recorder.framesPlayed = 0;
    g_DebugConsole.Output("Found input playback of %d frames \n", frames);
    return true;
}

// Continues from the current play position; rewinding takes another load.
void InputRecorder_StartPlayback()
{
    if (g_recorder.playing) {
        g_DebugConsole.Output("Input already playing back\n");
        return;
    }
    if (g_recorder.recording) {
        g_DebugConsole.Output("Input already recording, can't playback\n");
        return;
    }
    g_recorder.playing = true;
}

void InputRecorder_Frame()
{
    if (g_recorder.recording)
        RecordFrame();
    else if (g_recorder.playing)
        PlaybackFrame();
}

bool InputRecorder_Recording()
{
    return g_recorder.recording;
}

bool InputRecorder_Playing()
{
    return g_recorder.playing;
}

int32_t InputRecorder_FramesPlayed()
{
    return g_recorder.framesPlayed;
}

void InputRecorder_Reset()
{
    // Replacing the whole struct frees both buffers and also drops an unsaved recording and the
    // header text.
    g_recorder = Recorder{};
}

// --- the built-ins' entry points

void IO_Recorder_Record(int32_t flags)
{
    InputRecorder_StartRecording(flags);
}

void IO_Recorder_Save(const char* fileName)
{
    InputRecorder_SaveRecording(fileName);
}

void IO_Recorder_Playback(const char* fileName)
{
    if (InputRecorder_LoadPlayback(fileName))
        InputRecorder_StartPlayback();
}
