// In-game input recordings: a script records the frame side frame by frame into a buffer (with the random
// generator's state first, so that a replay draws the same numbers), saves it compressed into the save area, and
// plays a saved one back in place of live input; the end of a playback reaches the game as the system asynchronous
// event "debug_input_playback_stopped".
//
// The recording, before compression (little-endian 32-bit values): 20833, the generator's seed, index and 16 words,
// 0, the frame count, the flags (bit 0 device 0's mouse, bit 1 all ten devices' (wins), bit 2 the keyboard), the
// header text with its NUL (04 00 for none); then per frame the device records and the keyboard record the flags
// ask for (InputRecorder.cpp lays them out).
//
// A recording is checked as it is read: a stream that does not inflate, a header cut short or of another version is
// refused whole with a message (nothing changes); a frame record cut short or holding a character past U+10FFFF
// stops the playback with a message, without applying that frame. The typed string never passes its 1024
// characters. Recording and playback exclude each other. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kInputRecordingVersion = 20833;
constexpr int32_t kRecordMouse = 1, kRecordAllDevices = 2, kRecordKeyboard = 4;

// debug_input_record: refused (a message) while playing back, recording, or holding an unsaved recording.
void InputRecorder_StartRecording(int32_t flags);
// debug_input_save: recording stops; the recording goes compressed into the save-area file and is dropped.
void InputRecorder_SaveRecording(const char* fileName);
// Reads the file (program folder, else save area) into the play data and sets the random generator from its
// header; false with a message when it cannot be used.
bool InputRecorder_LoadPlayback(const char* fileName);
// Refused (a message) while playing back or recording.
void InputRecorder_StartPlayback();
// The frame's turn (IO_Update, after the virtual keys): record it, or play the next frame back over it.
void InputRecorder_Frame();
bool InputRecorder_Recording();
bool InputRecorder_Playing();
// The frames played.
int32_t InputRecorder_FramesPlayed();
// Back to the start state (no buffers, neither recording nor playing back).
void InputRecorder_Reset();
