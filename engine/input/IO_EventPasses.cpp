/*
 * Turns one frame's input state into script events, first for the keyboard and then, in a separate
 * pass, for the mouse. Mouse events go either to the instances under the pointer or to all that
 * take the global form, and the pointer test first moves the mouse into the instance's own space.
 * Enter and leave need two stages: the over state is settled for the listed instances before
 * either event is raised. Handlers run in the middle of a pass, while the frame state is read
 * live.
 */
#include "input/IO_EventPasses.h"

#include "core/Profiler_Scope.h"
#include "input/Gesture.h"
#include "input/IO_Frame.h"
#include "input/IO_Hooks.h"
#include "input/IO_Startup.h"
#include "input/IO_ViewMapping.h"
#include "input/IO_WindowToRoom.h"
#include "objects/Event_Pass.h"
#include "script/Event_Numbers.h"

#include <unordered_set>

namespace {

// Subtypes 0 and 1 are the no-key and any-key forms, so the loop over real keys must start above
// them.
constexpr int32_t kFirstEventKey = 8;
// The mouse-over state: bits 0-1 now (1 over, 2 not over), bits 2-3 the change.
constexpr int16_t kOver = 1, kNotOver = 2;

void RaiseAll(int32_t type, int32_t subtype)
{
    Event_RunPass(type, subtype,
                  [type, subtype](CInstance* instance, CObject*) { PerformEventOwn(instance, instance, type, subtype); });
}

// Where the mouse is, read once per pass.
struct MousePlace {
    int32_t windowX, windowY;
    float roomX, roomY;
};

bool UnderMouse(CInstance* instance, const MousePlace& place)
{
    float x = 0, y = 0;
    IO_MousePointFor(instance, place.windowX, place.windowY, place.roomX, place.roomY, &x, &y);
    return IO_InstanceContainsPoint(instance, x, y);
}

// The shape test runs when the pass reaches the instance, so a handler that ran earlier can still
// change the outcome by moving it.
void RaiseUnderMouse(int32_t subtype, const MousePlace& place)
{
    Event_RunPass(EVENT_MOUSE, subtype, [subtype, &place](CInstance* instance, CObject*) {
        if (UnderMouse(instance, place))
            PerformEventOwn(instance, instance, EVENT_MOUSE, subtype);
    });
}

void EvaluateMouseOver(const MousePlace& place)
{
    const int64_t pass = Event_AdvancePassStamp();
    std::unordered_set<CInstance*> seen;
    for (int32_t subtype : {MOUSE_ENTER, MOUSE_LEAVE}) {
        Event_VisitListed(EVENT_MOUSE, subtype, pass, [&](CInstance* instance, CObject*) {
            // An instance with both events is visited twice; a second evaluation would compare the
            // new state with itself and wipe the change bits.
            if (!seen.insert(instance).second)
                return;
            const int16_t now = UnderMouse(instance, place) ? kOver : kNotOver;
            // From not over (2) to over (1): 2 ^ 1 = 3, shifted to 12, plus 1 gives 13. Without a
            // change the XOR is 0 and only the low bits stay.
            instance->m_nMouseOver = int16_t((((instance->m_nMouseOver & 3) ^ now) << 2) | now);
        });
    }
}

void RaiseMouseOverChange(int32_t subtype, int16_t mask)
{
    Event_RunPass(EVENT_MOUSE, subtype, [subtype, mask](CInstance* instance, CObject*) {
        // Both the change bit and the current state must match: 13 holds 4 | 1 and so enters, but
        // lacks the 2 that leave needs.
        if ((instance->m_nMouseOver & mask) == mask)
            PerformEventOwn(instance, instance, EVENT_MOUSE, subtype);
    });
}

} // namespace

void IO_MousePointFor(CInstance* instance, int32_t windowX, int32_t windowY, float roomX, float roomY, float* x,
                      float* y)
{
    const IO_Hooks& hooks = IO_GetHooks();
    *x = roomX;
    *y = roomY;
    if (hooks.instanceOnUILayer && hooks.instanceOnUILayer(instance)) {
        IO_WindowToGUI(float(windowX), float(windowY), x, y);
        return;
    }
    if (!hooks.instanceInViewSpace || !hooks.instanceInViewSpace(instance))
        return;
    int32_t vx = 0, vy = 0;
    const bool views = hooks.roomUsesViews && hooks.roomUsesViews();
    const int32_t view = views ? IO_View_At_Point(windowX, windowY, &vx, &vy, true) : -1;
    float left = 0, top = 0;
    // A room x of 500 with the view's left edge at 320 gives 180. Without a view or an origin, the
    // window conversion below decides.
    if (view >= 0 && hooks.cameraViewOrigin &&
        hooks.cameraViewOrigin(Input_GetViewMapping(view).camera, &left, &top)) {
        *x = roomX - left;
        *y = roomY - top;
        return;
    }
    IO_Window_To_Room(windowX, windowY, &vx, &vy, false);
    *x = float(vx);
    *y = float(vy);
}

bool IO_InstanceContainsPoint(CInstance* instance, float x, float y)
{
    const auto contains = IO_GetHooks().instanceContainsPoint;
    return contains && contains(instance, x, y);
}

void Run_KeyboardEvents()
{
    if (IO_OverlayWantsKeyboard())
        return;
    const IO_FrameState& f = g_IOFrame;
    bool anyHeld = f.anyKeyDown || f.anyKeyPressed, anyPressed = f.anyKeyPressed, anyReleased = f.anyKeyReleased;
    for (int32_t k = kFirstEventKey; k < kIO_KeyCount; ++k) {
        // A press counts as held, so a key tapped and let go within one step still gets its
        // Keyboard event.
        if (f.keyDown[k] || f.keyPressed[k]) {
            RaiseAll(EVENT_KEYBOARD, k);
            anyHeld = true;
            // Read again after the Keyboard event: a handler that cleared the key suppresses its
            // press.
            if (f.keyPressed[k]) {
                RaiseAll(EVENT_KEY_PRESS, k);
                anyPressed = true;
            }
        }
        if (f.keyReleased[k]) {
            RaiseAll(EVENT_KEY_RELEASE, k);
            anyReleased = true;
        }
    }
    RaiseAll(EVENT_KEYBOARD, anyHeld ? KEYBOARD_ANY_KEY : KEYBOARD_NO_KEY);
    RaiseAll(EVENT_KEY_PRESS, anyPressed ? KEYBOARD_ANY_KEY : KEYBOARD_NO_KEY);
    RaiseAll(EVENT_KEY_RELEASE, anyReleased ? KEYBOARD_ANY_KEY : KEYBOARD_NO_KEY);
}

void Run_MouseEvents()
{
    ProfilerScope section(PROFILE_SECTION, RS_HandleMouse);
    // Leaving here also skips gestures and keeps the mouse-over state as it was.
    if (!IO_WindowVisible() || IO_OverlayWantsMouse())
        return;
    Gesture_Update();
    const MousePlace place{g_IODevices.x[0], g_IODevices.y[0], float(IO_Device_Mouse_X(0)),
                           float(IO_Device_Mouse_Y(0))};
    const IO_FrameState& f = g_IOFrame;
    for (int32_t b = 0; b < 3; ++b) {
        if (f.buttonPressed[0][b]) {
            RaiseUnderMouse(MOUSE_LEFT_PRESSED + b, place);
            RaiseAll(EVENT_MOUSE, MOUSE_GLOBAL_LEFT_PRESSED + b);
        }
    }
    bool anyHeld = false;
    for (int32_t b = 0; b < 3; ++b) {
        if (f.buttonDown[0][b] || f.buttonPressed[0][b]) {
            RaiseUnderMouse(b, place);
            RaiseAll(EVENT_MOUSE, MOUSE_GLOBAL_LEFT_BUTTON + b);
            anyHeld = true;
        }
    }
    // Only the first three buttons count, so this is raised even while button 4 or 5 is held.
    if (!anyHeld)
        RaiseUnderMouse(MOUSE_NO_BUTTON, place);
    for (int32_t b = 0; b < 3; ++b) {
        if (f.buttonReleased[0][b]) {
            RaiseUnderMouse(MOUSE_LEFT_RELEASED + b, place);
            RaiseAll(EVENT_MOUSE, MOUSE_GLOBAL_LEFT_RELEASED + b);
        }
    }
    EvaluateMouseOver(place);
    RaiseMouseOverChange(MOUSE_ENTER, 4 | 1);
    RaiseMouseOverChange(MOUSE_LEAVE, 8 | 2);
    if (f.wheelUp[0])
        RaiseAll(EVENT_MOUSE, MOUSE_WHEEL_UP);
    if (f.wheelDown[0])
        RaiseAll(EVENT_MOUSE, MOUSE_WHEEL_DOWN);
}
