// Touch gestures: the held pointer devices (fingers, and the mouse's left button on its device) turned into Gesture
// events (type 13): taps and multi-taps, double taps, drags and flicks for one finger, pinches and rotations for
// two. Gesture_Update runs once per step at the start of the mouse pass. Every event carries a map of positions
// (room, window, GUI), differences, counts, scales and angles that scripts read as event_data while it runs; the
// maps live until the next update. Distances and speeds are in inches through the screen's pixels per inch, times
// in microseconds on the runner's clock (Timing_GetTimeMicros).
//
// Kinds and subtypes: 0 tap, 1 double tap, 2 drag start, 3 dragging, 4 drag end, 5 flick, 6 pinch start, 7 pinch
// in, 8 pinch out, 9 pinch end, 10 rotate start, 11 rotating, 12 rotate end; the instance form takes the kind, the
// global form kind + 64. While no object has any gesture event nothing is ever made. Main thread only.
#pragma once

#include <cstdint>

struct GestureSettings {
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45;
    float pinchAngleAway = 45;
    int64_t rotateTime = 160000;
    float rotateAngle = 5;
    bool tapCount = true;
};

GestureSettings& Gesture_Settings();

// Once per step (Run_MouseEvents).
void Gesture_Update();
// Every gesture, tracker and queued event (with its map) destroyed; the settings back to their defaults and the
// count of objects with gesture events forgotten (game shutdown).
void Gesture_FreeAll();
// The map of the gesture event being raised, -1 otherwise (event_data).
int32_t Gesture_EventData();
// The live gestures and trackers (what an update left).
int32_t Gesture_LiveCount();
int32_t Gesture_TrackerCount();

// The 22 gesture_* built-ins (the end of the interaction group).
void Gesture_RegisterBuiltins();
