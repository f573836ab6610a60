// The numbers of events, one table for the whole runner: every event type, and each subtype that the runner raises,
// tests or names by number. Objects' event tables in the data file, the compiled game and scripts (event_type,
// event_number, event_perform) use the same numbers, so none of them may move: the asserts at the end hold each to
// the number a game expects.
//
// It lives in the script layer, below the objects that dispatch events, because layers that do not stand on the
// objects need the numbers too: the script layer names the event whose code runs, and the data, audio and network
// layers post asynchronous events by their subtype. Every layer that raises an event stands on the script layer.
#pragma once

#include <cstdint>

// --- the types: an event is (type, subtype); the three types below 0 and above 14 run code outside any event
enum EventType : int32_t {
    EVENT_ROOM_CREATION_CODE = -2,
    EVENT_SHADER_COMPILATION = -1,
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,     // subtype: the alarm, 0 to 11
    EVENT_STEP = 3,      // StepEventSubtype
    EVENT_COLLISION = 4, // subtype: the other object's index
    EVENT_KEYBOARD = 5,  // subtype: the virtual key, or KeyEventSubtype
    EVENT_MOUSE = 6,     // MouseEventSubtype
    EVENT_OTHER = 7,     // OtherEventSubtype and AsyncEventType
    EVENT_DRAW = 8,      // DrawEventSubtype
    EVENT_KEY_PRESS = 9,
    EVENT_KEY_RELEASE = 10,
    EVENT_CLEAN_UP = 12,
    EVENT_GESTURE = 13, // GestureEventSubtype
    EVENT_PRE_CREATE = 14,
    EVENT_TIMELINE_MOMENT = 100000, // the subtype is the moment, the object the timeline
};
// The object event types are 0 to 14.
constexpr int32_t kEventTypeCount = 15;

// The keyboard, key press and key release events of no key and of any key; the other subtypes are virtual keys.
enum KeyEventSubtype : int32_t {
    KEYBOARD_NO_KEY = 0,
    KEYBOARD_ANY_KEY = 1,
};

enum StepEventSubtype : int32_t {
    STEP_NORMAL = 0,
    STEP_BEGIN = 1,
    STEP_END = 2,
};

// Held buttons are 0 to 2 (left, right, middle), then the same three pressed and released; the global events repeat
// the nine from 50. Each legacy joystick has four directions and eight buttons.
enum MouseEventSubtype : int32_t {
    MOUSE_LEFT_BUTTON = 0,
    MOUSE_NO_BUTTON = 3,
    MOUSE_LEFT_PRESSED = 4,
    MOUSE_LEFT_RELEASED = 7,
    MOUSE_ENTER = 10,
    MOUSE_LEAVE = 11,
    MOUSE_JOYSTICK1_LEFT = 16,
    MOUSE_JOYSTICK1_RIGHT = 17,
    MOUSE_JOYSTICK1_UP = 18,
    MOUSE_JOYSTICK1_DOWN = 19,
    MOUSE_JOYSTICK1_BUTTON1 = 21,
    MOUSE_JOYSTICK2_LEFT = 31,
    MOUSE_JOYSTICK2_RIGHT = 32,
    MOUSE_JOYSTICK2_UP = 33,
    MOUSE_JOYSTICK2_DOWN = 34,
    MOUSE_JOYSTICK2_BUTTON1 = 36,
    MOUSE_GLOBAL_LEFT_BUTTON = 50,
    MOUSE_GLOBAL_LEFT_PRESSED = 53,
    MOUSE_GLOBAL_LEFT_RELEASED = 56,
    MOUSE_WHEEL_UP = 60,
    MOUSE_WHEEL_DOWN = 61,
};
constexpr int32_t kMouseJoystickButtons = 8;

// The subtypes of the Other event below the asynchronous ones (AsyncEventType), and those raised directly.
enum OtherEventSubtype : int32_t {
    OTHER_OUTSIDE_ROOM = 0,
    OTHER_INTERSECT_BOUNDARY = 1,
    OTHER_GAME_START = 2,
    OTHER_GAME_END = 3,
    OTHER_ROOM_START = 4,
    OTHER_ROOM_END = 5,
    OTHER_NO_MORE_LIVES = 6,
    OTHER_ANIMATION_END = 7,
    OTHER_END_OF_PATH = 8,
    OTHER_NO_MORE_HEALTH = 9,
    OTHER_USER0 = 10, // user events 0 to 15
    OTHER_CLOSE_BUTTON = 30,
    OTHER_OUTSIDE_VIEW0 = 40,   // views 0 to 7
    OTHER_BOUNDARY_VIEW0 = 50,  // views 0 to 7
    OTHER_ANIMATION_UPDATE = 58,
    OTHER_ANIMATION_EVENT = 59,
    OTHER_BROADCAST_MESSAGE = 76, // a sequence's message
    OTHER_ROLLBACK_START = 77,
    OTHER_ROLLBACK_SESSION = 78,
    OTHER_WALLPAPER_CONFIG = 79,
    OTHER_WALLPAPER_SUBSCRIPTION = 81,
};
constexpr int32_t kOtherUserEvents = 16; // from OTHER_USER0
constexpr int32_t kOtherViewEvents = 8;  // from OTHER_OUTSIDE_VIEW0, and from OTHER_BOUNDARY_VIEW0

// The subtypes of the Other event that the asynchronous request queue delivers, 60 to 80.
enum AsyncEventType : int32_t {
    ASYNC_IMAGE_LOADED = 60,
    ASYNC_SOUND_LOADED = 61,
    ASYNC_HTTP = 62,
    ASYNC_DIALOG = 63,
    ASYNC_CLOUD = 67,
    ASYNC_NETWORKING = 68,
    ASYNC_STEAM = 69,
    ASYNC_SOCIAL = 70,
    ASYNC_PUSH = 71,
    ASYNC_SAVE_LOAD = 72,
    ASYNC_AUDIO_RECORDING = 73,
    ASYNC_AUDIO_PLAYBACK = 74,
    ASYNC_SYSTEM_EVENT = 75,
    ASYNC_AUDIO_PLAYBACK_ENDED = 80,
};

enum DrawEventSubtype : int32_t {
    DRAW_NORMAL = 0,
    DRAW_GUI = 64,
    DRAW_BEGIN = 72,
    DRAW_END = 73,
    DRAW_GUI_BEGIN = 74,
    DRAW_GUI_END = 75,
    DRAW_PRE = 76,
    DRAW_POST = 77,
};

// The gestures an instance gets for its own touches; the global ones, for touches anywhere, repeat them from 64.
enum GestureEventSubtype : int32_t {
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP = 1,
    GESTURE_DRAG_START = 2,
    GESTURE_DRAGGING = 3,
    GESTURE_DRAG_END = 4,
    GESTURE_FLICK = 5,
    GESTURE_PINCH_START = 6,
    GESTURE_PINCH_IN = 7,
    GESTURE_PINCH_OUT = 8,
    GESTURE_PINCH_END = 9,
    GESTURE_ROTATE_START = 10,
    GESTURE_ROTATING = 11,
    GESTURE_ROTATE_END = 12,
};
constexpr int32_t kGestureKinds = 13;
constexpr int32_t kGestureGlobalOffset = 64;

// --- the numbers games are built with
static_assert(EVENT_ROOM_CREATION_CODE == -2 && EVENT_SHADER_COMPILATION == -1 && EVENT_TIMELINE_MOMENT == 100000);
static_assert(EVENT_CREATE == 0 && EVENT_DESTROY == 1 && EVENT_ALARM == 2 && EVENT_STEP == 3 && EVENT_COLLISION == 4 &&
              EVENT_KEYBOARD == 5 && EVENT_MOUSE == 6 && EVENT_OTHER == 7 && EVENT_DRAW == 8 && EVENT_KEY_PRESS == 9 &&
              EVENT_KEY_RELEASE == 10 && EVENT_CLEAN_UP == 12 && EVENT_GESTURE == 13 && EVENT_PRE_CREATE == 14);
static_assert(KEYBOARD_NO_KEY == 0 && KEYBOARD_ANY_KEY == 1);
static_assert(STEP_NORMAL == 0 && STEP_BEGIN == 1 && STEP_END == 2);
static_assert(MOUSE_LEFT_BUTTON == 0 && MOUSE_NO_BUTTON == 3 && MOUSE_LEFT_PRESSED == 4 && MOUSE_LEFT_RELEASED == 7 &&
              MOUSE_ENTER == 10 && MOUSE_LEAVE == 11 && MOUSE_GLOBAL_LEFT_BUTTON == 50 &&
              MOUSE_GLOBAL_LEFT_PRESSED == 53 && MOUSE_GLOBAL_LEFT_RELEASED == 56 && MOUSE_WHEEL_UP == 60 &&
              MOUSE_WHEEL_DOWN == 61);
static_assert(MOUSE_JOYSTICK1_LEFT == 16 && MOUSE_JOYSTICK1_RIGHT == 17 && MOUSE_JOYSTICK1_UP == 18 &&
              MOUSE_JOYSTICK1_DOWN == 19 && MOUSE_JOYSTICK1_BUTTON1 == 21 && MOUSE_JOYSTICK2_LEFT == 31 &&
              MOUSE_JOYSTICK2_RIGHT == 32 && MOUSE_JOYSTICK2_UP == 33 && MOUSE_JOYSTICK2_DOWN == 34 &&
              MOUSE_JOYSTICK2_BUTTON1 == 36 && kMouseJoystickButtons == 8);
static_assert(OTHER_OUTSIDE_ROOM == 0 && OTHER_INTERSECT_BOUNDARY == 1 && OTHER_GAME_START == 2 &&
              OTHER_GAME_END == 3 && OTHER_ROOM_START == 4 && OTHER_ROOM_END == 5 && OTHER_NO_MORE_LIVES == 6 &&
              OTHER_ANIMATION_END == 7 && OTHER_END_OF_PATH == 8 && OTHER_NO_MORE_HEALTH == 9 && OTHER_USER0 == 10 &&
              OTHER_CLOSE_BUTTON == 30 && OTHER_OUTSIDE_VIEW0 == 40 && OTHER_BOUNDARY_VIEW0 == 50 &&
              OTHER_ANIMATION_UPDATE == 58 && OTHER_ANIMATION_EVENT == 59 && kOtherUserEvents == 16 &&
              kOtherViewEvents == 8);
static_assert(OTHER_BROADCAST_MESSAGE == 76 && OTHER_ROLLBACK_START == 77 && OTHER_ROLLBACK_SESSION == 78 &&
              OTHER_WALLPAPER_CONFIG == 79 && OTHER_WALLPAPER_SUBSCRIPTION == 81);
static_assert(ASYNC_IMAGE_LOADED == 60 && ASYNC_SOUND_LOADED == 61 && ASYNC_HTTP == 62 && ASYNC_DIALOG == 63 &&
              ASYNC_CLOUD == 67 && ASYNC_NETWORKING == 68 && ASYNC_STEAM == 69 && ASYNC_SOCIAL == 70 &&
              ASYNC_PUSH == 71 && ASYNC_SAVE_LOAD == 72 && ASYNC_AUDIO_RECORDING == 73 && ASYNC_AUDIO_PLAYBACK == 74 &&
              ASYNC_SYSTEM_EVENT == 75 && ASYNC_AUDIO_PLAYBACK_ENDED == 80);
static_assert(DRAW_NORMAL == 0 && DRAW_GUI == 64 && DRAW_BEGIN == 72 && DRAW_END == 73 && DRAW_GUI_BEGIN == 74 &&
              DRAW_GUI_END == 75 && DRAW_PRE == 76 && DRAW_POST == 77);
static_assert(GESTURE_TAP == 0 && GESTURE_DOUBLE_TAP == 1 && GESTURE_DRAG_START == 2 && GESTURE_DRAGGING == 3 &&
              GESTURE_DRAG_END == 4 && GESTURE_FLICK == 5 && GESTURE_PINCH_START == 6 && GESTURE_PINCH_IN == 7 &&
              GESTURE_PINCH_OUT == 8 && GESTURE_PINCH_END == 9 && GESTURE_ROTATE_START == 10 &&
              GESTURE_ROTATING == 11 && GESTURE_ROTATE_END == 12 && kGestureKinds == 13 && kGestureGlobalOffset == 64);
