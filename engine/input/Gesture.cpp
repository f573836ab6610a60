/*
 * Turns the held input devices into gesture events and passes them to instances with gesture
 * handlers. Each update samples every held device into a tracker, then advances the live gestures,
 * which queue events with a data map attached. The queue is raised next, finished gestures are
 * dropped, and only then are new gestures begun for unclaimed touches and for tracker pairs that
 * pinch or rotate. A press begins as an undecided gesture that replaces itself with a tap or a
 * drag. All of it shares g_gestures; times are in microseconds and distances in inches.
 */
#include "input/Gesture.h"

#include "core/Timing.h"
#include "data/DS_Ids.h"
#include "data/CDS_Map.h"
#include "input/IO_EventPasses.h"
#include "input/IO_Frame.h"
#include "input/IO_Hooks.h"
#include "input/IO_WindowToRoom.h"
#include "objects/Event_Pass.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Event_Numbers.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Declared ahead because RaiseEvents calls it; the definition stands in a later block of the same
// unnamed namespace.
int32_t Gesture_EventSubtype(int32_t kind);

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = 57.295776f;
constexpr float kOppositionAngle = 45;
constexpr int32_t kRingSlots = 64;

enum Type : int32_t { UNKNOWN, TAP_GESTURE, DOUBLE_TAP_GESTURE, DRAG, PINCH, ROTATE };
constexpr int32_t kFinished = -1;

// --- the device side

bool DeviceDown(int32_t device)
{
    return IO_Button_Down(1, device) != 0;
}

// Falls back to 96 when there is no hook or the hook gives zero or less, so the divisions by the
// DPI never meet a zero.
float DpiX()
{
    const auto dpi = IO_GetHooks().dpiX;
    const float value = dpi ? dpi() : 96;
    return value > 0 ? value : 96;
}

float DpiY()
{
    const auto dpi = IO_GetHooks().dpiY;
    const float value = dpi ? dpi() : 96;
    return value > 0 ? value : 96;
}

// Each axis is divided by its own DPI before the length is taken, so uneven pixels do not distort
// it: at 200 by 100 DPI a move of 200 by 100 pixels is hypot(1, 1), about 1.41 inches.
float DistanceInches(float dx, float dy)
{
    return std::hypot(dx / DpiX(), dy / DpiY());
}

// The angle of a vector in inches: from straight down, up to 2 pi going round by the left.
float AngleOf(float dx, float dy)
{
    // The caller has to pass a vector with a length. With y growing downwards, down gives 0, right
    // pi / 2, up pi and left 3 pi / 2, so a growing angle is a counter-clockwise turn on the
    // screen.
    const float length = std::hypot(dx, dy);
    const float angle = std::acos(std::clamp(dy / length, -1.0f, 1.0f));
    return dx < 0 ? 2 * kPi - angle : angle;
}

float Wrapped(float change)
{
    return change > kPi ? change - 2 * kPi : change;
}

// --- trackers: the samples of one held device

struct TouchSample {
    int64_t time;
    int32_t x, y;
    float xInches, yInches;
    float vx, vy;
};

// Gestures refer to a tracker by its id, not by its device: a device that is released and pressed
// again gets a new tracker with a new id, so an old gesture cannot pick up the new touch.
struct TouchTracker {
    int32_t device;
    int32_t id;
    // A copy of the first sample, kept apart because a long hold overwrites the oldest ring slots;
    // IsPinch measures the whole movement from it.
    TouchSample first;
    TouchSample ring[kRingSlots];
    int32_t count = 0, newest = -1;
    bool ended = false;
    int64_t endTime = 0;

    // Back = 0 is the newest sample.
    const TouchSample& Sample(int32_t back) const { return ring[(newest - back + kRingSlots) % kRingSlots]; }

    // The speeds are in inches per second against the sample before; they stay 0 for the first
    // sample and when no time has passed.
    void AddSample(int64_t now, int32_t x, int32_t y)
    {
        TouchSample s{now, x, y, float(x) / DpiX(), float(y) / DpiY(), 0, 0};
        if (count > 0) {
            const TouchSample& last = Sample(0);
            const float seconds = float(now - last.time) / 1e6f;
            if (seconds > 0) {
                s.vx = (s.xInches - last.xInches) / seconds;
                s.vy = (s.yInches - last.yInches) / seconds;
            }
        }
        newest = (newest + 1) % kRingSlots;
        ring[newest] = s;
        // The count stops at 63, one below the slots. Sample(back) holds real data only for back
        // below count, which is what the loops and checks on count rely on.
        count = std::min(count + 1, kRingSlots - 1);
    }
};

// --- gestures

class CGesture {
public:
    CGesture(Type type, int64_t now);
    virtual ~CGesture() = default;
    // Called once per Gesture_Update. An implementation may append other gestures while it runs,
    // and ends itself with Finish; the object is removed later, by Gesture_Update.
    virtual void Update(int64_t now) = 0;
    virtual bool UsesTouch(int32_t device) const = 0;
    virtual bool UsesTracker(int32_t) const { return false; }
    virtual int32_t TouchCount() const { return 1; }

    int32_t id;
    Type type;
    // Ids instead of pointers, since an instance may be destroyed between the capture and the
    // event.
    std::vector<int32_t> instances;
    int32_t state = 0;
    // Gesture_Update writes lastUpdateTime after Update returns, so inside Update it still holds
    // the time of the previous pass. The flick speed depends on that order.
    int64_t startTime, lastUpdateTime;

protected:
    void Capture(int32_t kind, float x, float y, bool fresh);
    void Queue(int32_t kind, int32_t map);
    void Finish() { state = kFinished; }
};

// The event owns its map until FreeQueue destroys it, and holds its own copy of the instance ids,
// so later captures by the gesture do not change an event already queued.
struct GestureEvent {
    int32_t kind;
    int32_t map;
    std::vector<int32_t> instances;
};

struct GestureModule {
    GestureSettings settings;
    // Held by pointer so that a gesture stays at its address when the vector grows in the middle
    // of its own Update.
    std::vector<std::unique_ptr<CGesture>> gestures;
    std::vector<std::unique_ptr<TouchTracker>> trackers;
    std::vector<GestureEvent> queue;
    int32_t nextGestureId = 0, nextTrackerId = 0;
    bool counted = false;
    int32_t objectsWithEvents = 0;
    // The map of the event being raised, -1 at other times.
    int32_t eventData = -1;
};

GestureModule g_gestures;

CGesture::CGesture(Type t, int64_t now) : id(g_gestures.nextGestureId++), type(t), startTime(now), lastUpdateTime(now)
{
}

// The instances with the event whose shape holds the window point, by id (fresh: in place of the ones held).
void CGesture::Capture(int32_t kind, float x, float y, bool fresh)
{
    if (fresh)
        instances.clear();
    const int32_t wx = int32_t(x), wy = int32_t(y);
    int32_t rx = 0, ry = 0;
    IO_Window_To_Room(wx, wy, &rx, &ry, true);
    Event_VisitListed(EVENT_GESTURE, kind, Event_PassStamp(), [&](CInstance* instance, CObject*) {
        float px = 0, py = 0;
        IO_MousePointFor(instance, wx, wy, float(rx), float(ry), &px, &py);
        if (!IO_InstanceContainsPoint(instance, px, py))
            return;
        // A gesture captures for several event kinds in a row, and an instance that handles more
        // than one of them is visited each time. It must be held once, or its event would run
        // twice.
        if (std::find(instances.begin(), instances.end(), instance->m_id) == instances.end())
            instances.push_back(instance->m_id);
    });
}

void CGesture::Queue(int32_t kind, int32_t map)
{
    g_gestures.queue.push_back({kind, map, instances});
}

// Room position of a window point, through the gesture's view when it has one.
void RoomOf(int32_t view, float x, float y, float* rx, float* ry)
{
    int32_t ox = 0, oy = 0;
    if (view < 0 || !IO_Window_To_View(view, int32_t(x), int32_t(y), &ox, &oy, true))
        IO_Window_To_Room(int32_t(x), int32_t(y), &ox, &oy, true);
    *rx = float(ox);
    *ry = float(oy);
}

void AddNumber(int32_t map, const char* key, double value)
{
    DsMap_AddRealChecked(map, key, value);
}

// The base of the gestures that follow one device. Positions are window pixels: start is where the
// touch began, and current and previous are the last two samples taken while the device was held.
class CSingleFingerGesture : public CGesture {
public:
    CSingleFingerGesture(Type t, int64_t now, int32_t d, int32_t x, int32_t y) : CGesture(t, now), device(d)
    {
        currentX = previousX = startX = x;
        currentY = previousY = startY = y;
    }
    bool UsesTouch(int32_t d) const override { return d == device; }

    int32_t device;
    int32_t view = -1;
    int32_t currentX, currentY, previousX, previousY, startX, startY;
    int32_t deltaX = 0, deltaY = 0;

protected:
    void TrackTouch()
    {
        // On release nothing is touched, so the position and the delta remain those of the last
        // held update. The closing events and the flick speed are made from them.
        if (!DeviceDown(device))
            return;
        previousX = currentX;
        previousY = currentY;
        currentX = g_IODevices.x[device];
        currentY = g_IODevices.y[device];
        deltaX = currentX - previousX;
        deltaY = currentY - previousY;
        // The view is looked up until one is found and then stays, so a drag that leaves its view
        // is still measured in that view's room coordinates.
        if (view == -1)
            view = IO_ViewIndex_At_Point(currentX, currentY);
    }

    // Both limits must hold: the time since startTime, and the movement of the last held update
    // (not the distance from the start). A long hold without movement therefore also stops being
    // still.
    bool Still(int64_t now) const
    {
        return now - startTime <= g_gestures.settings.dragTime &&
               DistanceInches(float(deltaX), float(deltaY)) <= g_gestures.settings.dragDistance;
    }

    // Gives each position in three spaces: the room (through the view), raw window pixels and the
    // GUI. The diff values are current minus previous in the same space. The caller must hand the
    // map to Queue, as FreeQueue is what destroys it.
    int32_t MakeEventMap(int32_t x, int32_t y, int32_t px, int32_t py)
    {
        float rx, ry, rpx, rpy, sx, sy, gx, gy, gpx, gpy, gsx, gsy;
        RoomOf(view, float(x), float(y), &rx, &ry);
        RoomOf(view, float(px), float(py), &rpx, &rpy);
        RoomOf(view, float(startX), float(startY), &sx, &sy);
        IO_WindowToGUI(float(x), float(y), &gx, &gy);
        IO_WindowToGUI(float(px), float(py), &gpx, &gpy);
        IO_WindowToGUI(float(startX), float(startY), &gsx, &gsy);
        const int32_t map = DsMap_CreateFromPairs(0);
        const std::pair<const char*, double> values[] = {
            {"gesture", id},          {"touch", device},        {"posX", rx},           {"posY", ry},
            {"rawposX", x},           {"rawposY", y},           {"guiposX", gx},        {"guiposY", gy},
            {"diffX", rx - rpx},      {"diffY", ry - rpy},      {"rawdiffX", x - px},   {"rawdiffY", y - py},
            {"guidiffX", gx - gpx},   {"guidiffY", gy - gpy},   {"rawstartposX", startX}, {"rawstartposY", startY},
            {"guistartposX", gsx},    {"guistartposY", gsy},    {"viewstartposX", sx},  {"viewstartposY", sy},
        };
        for (const auto& [key, value] : values)
            AddNumber(map, key, value);
        return map;
    }
};

void Append(std::unique_ptr<CGesture> gesture)
{
    // Safe to call from a gesture's Update: the vector may move its pointers, but not the gestures
    // themselves. A gesture appended there gets its first Update in the same pass.
    g_gestures.gestures.push_back(std::move(gesture));
}

// The first update queues the start, later ones queue a dragging event for each move, and the
// release queues the end with an optional flick.
class CGestureDrag final : public CSingleFingerGesture {
public:
    CGestureDrag(int64_t now, int32_t d, int32_t x, int32_t y) : CSingleFingerGesture(DRAG, now, d, x, y) {}

    void Update(int64_t now) override
    {
        TrackTouch();
        if (state == 0) {
            // The instances for all four drag kinds are chosen at the point where the touch began.
            // They keep receiving the drag after the touch has left them.
            Capture(GESTURE_DRAG_START, float(startX), float(startY), true);
            for (int32_t kind : {GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK})
                Capture(kind, float(startX), float(startY), false);
            Queue(GESTURE_DRAG_START, MakeEventMap(startX, startY, startX, startY));
            state = 1;
            return;
        }
        if (DeviceDown(device)) {
            if (currentX != previousX || currentY != previousY)
                Queue(GESTURE_DRAGGING, MakeEventMap(currentX, currentY, previousX, previousY));
            return;
        }
        // The last held movement over the time since the previous pass: 48 pixels at 96 DPI are
        // 0.5 inches, and in 20000 microseconds that makes 25 inches per second. Without elapsed
        // time the speed is 0 and no flick follows.
        const float seconds = float(now - lastUpdateTime) / 1e6f;
        const float speed = seconds > 0 ? DistanceInches(float(deltaX), float(deltaY)) / seconds : 0;
        const bool flick = speed > g_gestures.settings.flickSpeed;
        const int32_t map = MakeEventMap(currentX, currentY, previousX, previousY);
        AddNumber(map, "isflick", flick ? 1 : 0);
        Queue(GESTURE_DRAG_END, map);
        if (flick) {
            // Adds the instances under the release point to those held since the start. The drag
            // end is already queued with its own list, so the added ones receive only the flick.
            Capture(GESTURE_FLICK, float(currentX), float(currentY), false);
            Queue(GESTURE_FLICK, MakeEventMap(currentX, currentY, previousX, previousY));
        }
        Finish();
    }
};

// Begins when a short touch is released. The tapCount setting picks one of two ways: report every
// tap at once with a running count, or hold the tap back until a double tap is ruled out.
class CGestureTap : public CSingleFingerGesture {
public:
    CGestureTap(int64_t now, int32_t d, int32_t x, int32_t y, int32_t sx, int32_t sy, Type t = TAP_GESTURE)
        : CSingleFingerGesture(t, now, d, x, y)
    {
        // The base set the start to the release point; the place of the original press replaces
        // it, since NearStart and a later drag are measured from there.
        startX = sx;
        startY = sy;
    }

    void Update(int64_t now) override
    {
        TrackTouch();
        if (g_gestures.settings.tapCount)
            UpdateCounting(now);
        else
            UpdateSingle(now);
    }

protected:
    void QueueTap(int32_t x, int32_t y, int32_t px, int32_t py, int32_t count)
    {
        Capture(GESTURE_TAP, float(x), float(y), true);
        const int32_t map = MakeEventMap(x, y, px, py);
        AddNumber(map, "tapcount", count);
        Queue(GESTURE_TAP, map);
    }

    bool NearStart() const
    {
        return DistanceInches(float(currentX - startX), float(currentY - startY)) <
               g_gestures.settings.doubleTapDistance;
    }

    void AppendDoubleTap(int64_t now);

    int32_t tapCount = 0;

private:
    // State 0 reports the first tap, state 1 waits for another press, state 2 follows that press.
    // Two quick taps give tapcount 1 and then 2, and the gesture ends once state 1 lasts longer
    // than doubleTapTime.
    void UpdateCounting(int64_t now)
    {
        const bool down = DeviceDown(device);
        if (state == 0) {
            tapCount = 1;
            QueueTap(currentX, currentY, previousX, previousY, tapCount);
            startTime = now;
            state = 1;
        } else if (state == 1) {
            if (now - startTime > g_gestures.settings.doubleTapTime) {
                Finish();
            } else if (down && NearStart()) {
                state = 2;
                startTime = now;
                // Only the second press can make a double tap, so a third or fourth one adds to
                // the count alone.
                if (tapCount == 1)
                    AppendDoubleTap(now);
            } else if (down) {
                // A press too far away is not part of this series. Finishing frees the device, and
                // Gesture_Update gives the held touch a new undecided gesture in the same pass.
                Finish();
            }
        } else if (down) {
            if (!Still(now)) {
                Append(std::make_unique<CGestureDrag>(now, device, startX, startY));
                Finish();
            }
        } else {
            ++tapCount;
            QueueTap(currentX, currentY, previousX, previousY, tapCount);
            startTime = now;
            state = 1;
        }
    }

    // The tap is reported only after doubleTapTime has passed without a press. The time is checked
    // first, so a press that comes too late starts a gesture of its own.
    void UpdateSingle(int64_t now)
    {
        if (now - startTime > g_gestures.settings.doubleTapTime) {
            QueueTap(currentX, currentY, previousX, previousY, 1);
            Finish();
        } else if (DeviceDown(device)) {
            // No tap is queued here: the double tap takes over and reports either itself or, if
            // the second press becomes a drag, the tap held back.
            if (NearStart())
                AppendDoubleTap(now);
            else
                QueueTap(currentX, currentY, previousX, previousY, 1);
            Finish();
        }
    }
};

// Follows the second press: released while still, it is a double tap; held too long or moved, it
// is not.
class CGestureDoubleTap final : public CGestureTap {
public:
    CGestureDoubleTap(int64_t now, int32_t d, int32_t x, int32_t y) : CGestureTap(now, d, x, y, x, y, DOUBLE_TAP_GESTURE)
    {
    }

    void Update(int64_t now) override
    {
        TrackTouch();
        if (DeviceDown(device)) {
            if (Still(now))
                return;
            // When taps are counted, the CGestureTap that follows the same press has already
            // reported the first tap and appends the drag itself. Doing it here too would give two
            // drags for one touch.
            if (!g_gestures.settings.tapCount) {
                Append(std::make_unique<CGestureDrag>(now, device, startX, startY));
                QueueTap(startX, startY, previousX, previousY, 1);
            }
            Finish();
            return;
        }
        Capture(GESTURE_DOUBLE_TAP, float(currentX), float(currentY), true);
        Queue(GESTURE_DOUBLE_TAP, MakeEventMap(currentX, currentY, previousX, previousY));
        Finish();
    }
};

// Defined after CGestureDoubleTap because make_unique needs the complete type, which derives from
// this class.
void CGestureTap::AppendDoubleTap(int64_t now)
{
    Append(std::make_unique<CGestureDoubleTap>(now, device, currentX, currentY));
}

// The first stage of a press. It raises no event: holding or moving beyond the limits of Still
// makes it a drag from the press point, and a release before that makes it a tap.
class CGestureUnknown final : public CSingleFingerGesture {
public:
    using CSingleFingerGesture::CSingleFingerGesture;

    void Update(int64_t now) override
    {
        TrackTouch();
        if (DeviceDown(device)) {
            if (Still(now))
                return;
            Append(std::make_unique<CGestureDrag>(now, device, startX, startY));
        } else {
            Append(std::make_unique<CGestureTap>(now, device, currentX, currentY, startX, startY));
        }
        Finish();
    }
};

// --- two fingers

TouchTracker* FindTracker(int32_t id)
{
    for (auto& tracker : g_gestures.trackers) {
        if (tracker->id == id)
            return tracker.get();
    }
    return nullptr;
}

// Holds tracker ids and looks them up at each use, because UpdateTrackers destroys trackers. A
// tracker that ends is kept until the next update, which leaves this gesture one pass to report
// its end with the last positions.
class CTwoFingerGesture : public CGesture {
public:
    CTwoFingerGesture(Type t, int64_t now, int32_t a, int32_t b) : CGesture(t, now), tracker1(a), tracker2(b) {}
    bool UsesTouch(int32_t d) const override
    {
        const TouchTracker* a = FindTracker(tracker1);
        const TouchTracker* b = FindTracker(tracker2);
        return (a && a->device == d) || (b && b->device == d);
    }
    bool UsesTracker(int32_t t) const override { return t == tracker1 || t == tracker2; }
    int32_t TouchCount() const override { return 2; }

    int32_t tracker1, tracker2;
    float midX = 0, midY = 0;
    int32_t view = -1;

protected:
    // Both trackers, or null when either ended or is gone.
    bool Live(TouchTracker** a, TouchTracker** b) const
    {
        *a = FindTracker(tracker1);
        *b = FindTracker(tracker2);
        return *a && *b && !(*a)->ended && !(*b)->ended && (*a)->count > 0 && (*b)->count > 0;
    }

    // Compares the two newest samples, so a tracker with a single sample counts as not moved.
    bool Moved(const TouchTracker& a, const TouchTracker& b) const
    {
        auto moved = [](const TouchTracker& t) {
            return t.count > 1 && (t.Sample(0).x != t.Sample(1).x || t.Sample(0).y != t.Sample(1).y);
        };
        return moved(a) || moved(b);
    }

    // The closing event, with the map made while both trackers still stand, then the end.
    template <typename MakeMap>
    void End(int32_t kind, MakeMap map)
    {
        const TouchTracker* a = FindTracker(tracker1);
        const TouchTracker* b = FindTracker(tracker2);
        if (a && b)
            Queue(kind, map(*a, *b));
        Finish();
    }

    void CaptureAtMid(std::initializer_list<int32_t> kinds)
    {
        // Only the first kind clears the list; the rest add to it, so an instance that handles
        // just one of the kinds is held for the whole gesture.
        bool fresh = true;
        for (int32_t kind : kinds) {
            Capture(kind, midX, midY, fresh);
            fresh = false;
        }
    }

    // The map of both touches and the fixed centre, with two closing values.
    int32_t MakeEventMap(const TouchTracker& a, const TouchTracker& b, const char* centre,
                         std::pair<const char*, double> v1, std::pair<const char*, double> v2)
    {
        const int32_t map = DsMap_CreateFromPairs(0);
        AddNumber(map, "gesture", id);
        AddNumber(map, "touch1", a.device);
        AddNumber(map, "touch2", b.device);
        const TouchTracker* touches[2] = {&a, &b};
        for (int32_t i = 0; i < 2; ++i) {
            const TouchSample& s = touches[i]->Sample(0);
            float rx, ry, gx, gy;
            RoomOf(view, float(s.x), float(s.y), &rx, &ry);
            IO_WindowToGUI(float(s.x), float(s.y), &gx, &gy);
            // The touches number their keys from 1, as in "posX1" and "rawposY2". The centre's
            // name is built into its keys the same way: "midpoint" gives "midpointX",
            // "rawmidpointX" and "guimidpointX".
            const std::string n = std::to_string(i + 1);
            AddNumber(map, ("posX" + n).c_str(), rx);
            AddNumber(map, ("posY" + n).c_str(), ry);
            AddNumber(map, ("rawposX" + n).c_str(), s.x);
            AddNumber(map, ("rawposY" + n).c_str(), s.y);
            AddNumber(map, ("guiposX" + n).c_str(), gx);
            AddNumber(map, ("guiposY" + n).c_str(), gy);
        }
        float rx, ry, gx, gy;
        RoomOf(view, midX, midY, &rx, &ry);
        IO_WindowToGUI(midX, midY, &gx, &gy);
        const std::string c = centre;
        AddNumber(map, (c + "X").c_str(), rx);
        AddNumber(map, (c + "Y").c_str(), ry);
        AddNumber(map, ("raw" + c + "X").c_str(), midX);
        AddNumber(map, ("raw" + c + "Y").c_str(), midY);
        AddNumber(map, ("gui" + c + "X").c_str(), gx);
        AddNumber(map, ("gui" + c + "Y").c_str(), gy);
        AddNumber(map, v1.first, v1.second);
        AddNumber(map, v2.first, v2.second);
        return map;
    }

    // Fixes the centre and the view for the life of the gesture. The events report this point even
    // after the fingers have moved away from it.
    void Start(const TouchTracker& a, const TouchTracker& b)
    {
        midX = float(a.Sample(0).x + b.Sample(0).x) / 2;
        midY = float(a.Sample(0).y + b.Sample(0).y) / 2;
        view = IO_ViewIndex_At_Point(int32_t(midX), int32_t(midY));
    }
};

float InchesBetween(const TouchTracker& a, const TouchTracker& b)
{
    const TouchSample &p = a.Sample(0), &q = b.Sample(0);
    return std::hypot(q.xInches - p.xInches, q.yInches - p.yInches);
}

class CGesturePinch final : public CTwoFingerGesture {
public:
    using CTwoFingerGesture::CTwoFingerGesture;

    void Update(int64_t) override
    {
        TouchTracker *a = nullptr, *b = nullptr;
        const bool live = Live(&a, &b);
        if (state == 0) {
            if (!live)
                return Finish();
            Start(*a, *b);
            CaptureAtMid({GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END});
            startDistance = lastDistance = InchesBetween(*a, *b);
            Queue(GESTURE_PINCH_START, Map(*a, *b, 1, 1));
            state = 1;
            return;
        }
        if (!live)
            return End(GESTURE_PINCH_END,
                       [this](const TouchTracker& p, const TouchTracker& q) { return Map(p, q, 1, 1); });
        if (!Moved(*a, *b) || !(lastDistance > 0))
            return;
        const float d = InchesBetween(*a, *b);
        // The relative scale is against the last reported distance, the absolute one against the
        // start. Fingers 2, then 3, then 3.6 inches apart give relative 1.5 and 1.2, and absolute
        // 1.5 and 1.8.
        const float relative = d / lastDistance;
        const float absolute = startDistance != 0 ? d / startDistance : 1;
        lastDistance = d;
        if (relative != 1)
            Queue(relative > 1 ? GESTURE_PINCH_OUT : GESTURE_PINCH_IN, Map(*a, *b, relative, absolute));
    }

private:
    int32_t Map(const TouchTracker& a, const TouchTracker& b, float relative, float absolute)
    {
        return MakeEventMap(a, b, "midpoint", {"relativescale", relative}, {"absolutescale", absolute});
    }

    float startDistance = 0, lastDistance = 0;
};

float TrackerAngle(const TouchSample& p, const TouchSample& q)
{
    return AngleOf(q.xInches - p.xInches, q.yInches - p.yInches);
}

class CGestureRotate final : public CTwoFingerGesture {
public:
    using CTwoFingerGesture::CTwoFingerGesture;

    void Update(int64_t) override
    {
        TouchTracker *a = nullptr, *b = nullptr;
        const bool live = Live(&a, &b);
        if (state == 0) {
            if (!live)
                return Finish();
            Start(*a, *b);
            CaptureAtMid({GESTURE_ROTATING, GESTURE_ROTATE_START, GESTURE_ROTATE_END});
            lastAngle = TrackerAngle(a->Sample(0), b->Sample(0));
            total = 0;
            Queue(GESTURE_ROTATE_START, Map(*a, *b, 0, 0));
            state = 1;
            return;
        }
        if (!live)
            return End(GESTURE_ROTATE_END, [this](const TouchTracker& p, const TouchTracker& q) {
                return Map(p, q, 0, total * kDegrees);
            });
        // Two touches at one point have no direction, so the last angle is kept until they part.
        if (InchesBetween(*a, *b) == 0)
            return;
        const float angle = TrackerAngle(a->Sample(0), b->Sample(0));
        if (angle == lastAngle)
            return;
        const float change = Wrapped(angle - lastAngle);
        // The total is the sum of the steps, not the difference from the first angle: after steps
        // of 10 and 5 degrees the event carries a relative angle of 5 and an absolute one of 15.
        total += change;
        lastAngle = angle;
        Queue(GESTURE_ROTATING, Map(*a, *b, change * kDegrees, total * kDegrees));
    }

private:
    int32_t Map(const TouchTracker& a, const TouchTracker& b, float relative, float absolute)
    {
        return MakeEventMap(a, b, "pivot", {"relativeangle", relative}, {"absoluteangle", absolute});
    }

    float lastAngle = 0, total = 0;
};

// --- the update's steps

bool LiveGestureUses(Type type, int32_t t1, int32_t t2)
{
    for (const auto& g : g_gestures.gestures) {
        if (g->state == kFinished)
            continue;
        // A pair may carry one pinch and one rotation together, but a finger already in a pair
        // cannot form another with a third one. With a pinch on trackers 5 and 6, a rotation on 5
        // and 6 is allowed and any pair of 5 and 7 is refused.
        const bool both = g->UsesTracker(t1) && g->UsesTracker(t2);
        const bool one = g->UsesTracker(t1) != g->UsesTracker(t2);
        if ((both && g->type == type) || (one && g->TouchCount() == 2))
            return true;
    }
    return false;
}

void UpdateTrackers(int64_t now)
{
    auto& trackers = g_gestures.trackers;
    // Removes the trackers that ended in the update before, after the two-finger gestures had a
    // pass to read them.
    trackers.erase(std::remove_if(trackers.begin(), trackers.end(), [](const auto& t) { return t->ended; }),
                   trackers.end());
    for (auto& t : trackers) {
        if (DeviceDown(t->device)) {
            t->AddSample(now, g_IODevices.x[t->device], g_IODevices.y[t->device]);
        } else {
            t->ended = true;
            t->endTime = now;
        }
    }
    for (int32_t d = 0; d < kIO_DeviceCount; ++d) {
        if (!DeviceDown(d))
            continue;
        const bool tracked = std::any_of(trackers.begin(), trackers.end(), [d](const auto& t) { return t->device == d; });
        if (tracked)
            continue;
        auto tracker = std::make_unique<TouchTracker>();
        tracker->device = d;
        tracker->id = g_gestures.nextTrackerId++;
        tracker->AddSample(now, g_IODevices.x[d], g_IODevices.y[d]);
        tracker->first = tracker->Sample(0);
        trackers.push_back(std::move(tracker));
    }
}

// The movement since the tracker's first sample, in inches.
void Moved(const TouchTracker& t, float* dx, float* dy)
{
    *dx = t.Sample(0).xInches - t.first.xInches;
    *dy = t.Sample(0).yInches - t.first.yInches;
}

// Compares each finger's movement since its first sample with the line between the fingers. At
// least one must have moved more than pinchDistance.
bool IsPinch(const TouchTracker& q, const TouchTracker& s)
{
    const GestureSettings& g = g_gestures.settings;
    const float ct = std::cos(g.pinchAngleTowards * kPi / 180), ca = std::cos(g.pinchAngleAway * kPi / 180);
    const float co = std::cos(kOppositionAngle * kPi / 180);
    float dqx, dqy, dsx, dsy;
    Moved(q, &dqx, &dqy);
    Moved(s, &dsx, &dsy);
    const float lq = std::hypot(dqx, dqy), ls = std::hypot(dsx, dsy);
    if (!(lq > g.pinchDistance || ls > g.pinchDistance))
        return false;
    float ux = s.Sample(0).xInches - q.Sample(0).xInches, uy = s.Sample(0).yInches - q.Sample(0).yInches;
    const float lu = std::hypot(ux, uy);
    ux = lu > 0 ? ux / lu : 0;
    uy = lu > 0 ? uy / lu : 0;
    // The cosine between a finger's movement and the direction to the other finger: 1 is straight
    // towards it, -1 straight away. With q on the left moving right and s moving left, both kq and
    // ks are 1.
    const float kq = lq > 0 ? (dqx * ux + dqy * uy) / lq : 0;
    const float ks = ls > 0 ? -(dsx * ux + dsy * uy) / ls : 0;
    auto towardsOrAway = [ct, ca](float k) { return k > ct || k < -ca; };
    // A finger that has hardly moved has no usable direction, so the other one decides alone.
    if (lq < 0.001f)
        return towardsOrAway(ks);
    if (ls < 0.001f)
        return towardsOrAway(kq);
    // When both moved, their movements must be more than 135 degrees apart, which keeps two
    // fingers sliding the same way from counting as a pinch.
    const float opposed = (dqx * dsx + dqy * dsy) / (lq * ls);
    return opposed < -co && (towardsOrAway(ks) || towardsOrAway(kq));
}

// Walks both histories back from the newest samples, summing the turn of the vector between them while it keeps
// its sign.
bool IsRotate(const TouchTracker& q, const TouchTracker& s, int64_t now)
{
    const GestureSettings& g = g_gestures.settings;
    const int64_t since = now - g.rotateTime;
    int32_t iq = 0, is = 0;
    float sum = 0, previous = 0;
    bool started = false;
    int64_t oldest = now;
    while (iq < q.count && is < s.count) {
        const TouchSample &a = q.Sample(iq), &b = s.Sample(is);
        oldest = std::min(a.time, b.time);
        if (a.time < since && b.time < since)
            break;
        if (std::hypot(b.xInches - a.xInches, b.yInches - a.yInches) > 0) {
            const float angle = AngleOf(b.xInches - a.xInches, b.yInches - a.yInches);
            if (started) {
                const float next = sum + Wrapped(angle - previous);
                // A turn the other way ends the walk before it is added, so the sum holds only the
                // latest turn in one direction.
                if (sum != 0 && (next > 0) != (sum > 0))
                    break;
                sum = next;
            }
            started = true;
            previous = angle;
        }
        // The newer sample steps back, and both do when the times are equal. Trackers sampled in
        // the same update share one time, so the walk compares positions of the same moment.
        if (a.time >= b.time)
            ++iq;
        if (b.time >= a.time)
            ++is;
    }
    // The steady turn has to cover all of rotateTime. With now at 1000000 and a rotateTime of
    // 160000 the walk must get back to 840000; a reversal found at 900000 fails however large the
    // sum is.
    return oldest <= since && std::fabs(sum) > g.rotateAngle * kPi / 180;
}

template <typename Gesture>
void DetectPairs(Type type, int64_t now, bool (*found)(const TouchTracker&, const TouchTracker&, int64_t))
{
    auto& trackers = g_gestures.trackers;
    for (size_t i = 0; i < trackers.size(); ++i) {
        for (size_t j = i + 1; j < trackers.size(); ++j) {
            const TouchTracker &q = *trackers[i], &s = *trackers[j];
            if (q.ended || s.ended || LiveGestureUses(type, q.id, s.id) || !found(q, s, now))
                continue;
            // Appended after this pass's updates and events, so the start event is queued in the
            // next Gesture_Update, or not at all if a finger has lifted by then.
            Append(std::make_unique<Gesture>(type, now, q.id, s.id));
        }
    }
}

// Runs once and is repeated only after Gesture_FreeAll. Both the instance and the global form
// count, since either one needs the gestures tracked.
void CountGestureObjects()
{
    g_gestures.counted = true;
    int32_t total = 0;
    for (int32_t kind = 0; kind < kGestureKinds; ++kind)
        total += ObjectLists_Get(EVENT_GESTURE, kind).count +
                 ObjectLists_Get(EVENT_GESTURE, kind + kGestureGlobalOffset).count;
    g_gestures.objectsWithEvents = total;
}

void FreeQueue()
{
    for (const GestureEvent& e : g_gestures.queue)
        DsMap_Destroy(e.map);
    g_gestures.queue.clear();
}

// Runs script code. For each event the captured instances come first, in the order they were
// captured, then the global form, which is not limited to the captured ones.
void RaiseEvents()
{
    for (const GestureEvent& e : g_gestures.queue) {
        const int32_t subtype = Gesture_EventSubtype(e.kind);
        if (subtype < 0)
            continue;
        const int64_t pass = Event_AdvancePassStamp();
        g_gestures.eventData = e.map;
        for (int32_t id : e.instances) {
            // Everything is checked again at this point: an earlier handler may have destroyed the
            // instance, and the list covers all kinds of the gesture, so this instance may lack a
            // handler for this one.
            CInstance* instance = Instance_FindById(id);
            if (instance && instance->IsAlive() && instance->m_creationStamp <= pass &&
                Object_HasEvent(instance->m_pObject, EVENT_GESTURE, subtype))
                PerformEventOwn(instance, instance, EVENT_GESTURE, subtype);
        }
        Event_RunPass(EVENT_GESTURE, subtype + kGestureGlobalOffset, [subtype](CInstance* instance, CObject*) {
            PerformEventOwn(instance, instance, EVENT_GESTURE, subtype + kGestureGlobalOffset);
        });
        g_gestures.eventData = -1;
    }
}

} // namespace

GestureSettings& Gesture_Settings()
{
    return g_gestures.settings;
}

namespace {

// The instance-form subtype of a kind (the kind itself for 0..12), -1 for other kinds.
int32_t Gesture_EventSubtype(int32_t kind)
{
    return kind >= 0 && kind < kGestureKinds ? kind : -1;
}

} // namespace

// The order of the steps matters: trackers before gestures, so that a release is seen in the same
// pass, and removal before new gestures, so that a finished one no longer claims its device.
void Gesture_Update()
{
    if (!g_gestures.counted)
        CountGestureObjects();
    if (g_gestures.objectsWithEvents == 0)
        return;
    // The maps of the last update are destroyed only now, so they outlive their events until the
    // next update that gets this far.
    FreeQueue();
    const int64_t now = Timing_GetTimeMicros();
    UpdateTrackers(now);
    auto& gestures = g_gestures.gestures;
    // By index, with the size read again each time, because Update may append. The new gesture is
    // then updated in this pass too, so a drag's start event is raised without a frame's delay.
    for (size_t i = 0; i < gestures.size(); ++i) {
        gestures[i]->Update(now);
        gestures[i]->lastUpdateTime = now;
    }
    RaiseEvents();
    gestures.erase(std::remove_if(gestures.begin(), gestures.end(), [](const auto& g) { return g->state == kFinished; }),
                   gestures.end());
    for (int32_t d = 0; d < kIO_DeviceCount; ++d) {
        if (!DeviceDown(d))
            continue;
        // A touch held by a two-finger gesture also counts as used, so it does not begin a tap or
        // drag of its own.
        const bool used = std::any_of(gestures.begin(), gestures.end(), [d](const auto& g) { return g->UsesTouch(d); });
        if (!used)
            Append(std::make_unique<CGestureUnknown>(UNKNOWN, now, d, g_IODevices.x[d], g_IODevices.y[d]));
    }
    DetectPairs<CGesturePinch>(PINCH, now, [](const TouchTracker& q, const TouchTracker& s, int64_t) {
        return IsPinch(q, s);
    });
    DetectPairs<CGestureRotate>(ROTATE, now, IsRotate);
}

void Gesture_FreeAll()
{
    // Must come before the reset, which would drop the queue without destroying its maps. The
    // reset also returns the settings to their defaults and makes the next update count the
    // objects again.
    FreeQueue();
    g_gestures = GestureModule{};
}

int32_t Gesture_EventData()
{
    return g_gestures.eventData;
}

int32_t Gesture_LiveCount()
{
    return int32_t(g_gestures.gestures.size());
}

// Includes trackers whose device was released in the last update, as they stay until the next one.
int32_t Gesture_TrackerCount()
{
    return int32_t(g_gestures.trackers.size());
}

// --- the built-ins

namespace {

void Number(RValue& result, double value)
{
    RValue_InitReal(&result, value);
}

// Scripts give seconds and the setting keeps whole microseconds: 0.25 is stored as 250000, and
// F_GetTime divides it back. The field is a template argument, so each setting gets a plain
// function that fits the table.
template <int64_t GestureSettings::*Field>
void F_SetTime(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    g_gestures.settings.*Field = int64_t(ZZGR(args, 0) * 1000000);
}

template <int64_t GestureSettings::*Field>
void F_GetTime(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, double(g_gestures.settings.*Field) / 1000000);
}

template <float GestureSettings::*Field>
void F_SetValue(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    g_gestures.settings.*Field = ZZGF(args, 0);
}

template <float GestureSettings::*Field>
void F_GetValue(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, g_gestures.settings.*Field);
}

void F_SetTapCount(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    g_gestures.settings.tapCount = ZZGB(args, 0);
}

void F_GetTapCount(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, g_gestures.settings.tapCount ? 1 : 0);
}

using S = GestureSettings;
// Each row is the script name, its handler and the number of arguments. A setting needs a row for
// its setter and one for its getter, both naming the same field.
const BuiltinFunction kRows[] = {
    {"gesture_drag_time", F_SetTime<&S::dragTime>, 1},
    {"gesture_drag_distance", F_SetValue<&S::dragDistance>, 1},
    {"gesture_flick_speed", F_SetValue<&S::flickSpeed>, 1},
    {"gesture_double_tap_time", F_SetTime<&S::doubleTapTime>, 1},
    {"gesture_double_tap_distance", F_SetValue<&S::doubleTapDistance>, 1},
    {"gesture_pinch_distance", F_SetValue<&S::pinchDistance>, 1},
    {"gesture_pinch_angle_towards", F_SetValue<&S::pinchAngleTowards>, 1},
    {"gesture_pinch_angle_away", F_SetValue<&S::pinchAngleAway>, 1},
    {"gesture_rotate_time", F_SetTime<&S::rotateTime>, 1},
    {"gesture_rotate_angle", F_SetValue<&S::rotateAngle>, 1},
    {"gesture_tap_count", F_SetTapCount, 1},
    {"gesture_get_drag_time", F_GetTime<&S::dragTime>, 0},
    {"gesture_get_drag_distance", F_GetValue<&S::dragDistance>, 0},
    {"gesture_get_flick_speed", F_GetValue<&S::flickSpeed>, 0},
    {"gesture_get_double_tap_time", F_GetTime<&S::doubleTapTime>, 0},
    {"gesture_get_double_tap_distance", F_GetValue<&S::doubleTapDistance>, 0},
    {"gesture_get_pinch_distance", F_GetValue<&S::pinchDistance>, 0},
    {"gesture_get_pinch_angle_towards", F_GetValue<&S::pinchAngleTowards>, 0},
    {"gesture_get_pinch_angle_away", F_GetValue<&S::pinchAngleAway>, 0},
    {"gesture_get_rotate_time", F_GetTime<&S::rotateTime>, 0},
    {"gesture_get_rotate_angle", F_GetValue<&S::rotateAngle>, 0},
    {"gesture_get_tap_count", F_GetTapCount, 0},
};

} // namespace

void Gesture_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
