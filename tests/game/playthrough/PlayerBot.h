// The player bot: works through a route's steps frame by frame, reading the game's state between frames and making
// its keyboard and mouse input as window messages, so that the input layer (and "-record") sees it as a person's.
// It also keeps what a playthrough is judged by: the rooms entered, in order.
#pragma once

#include "Game_Link.h"
#include "Game_Names.h"
#include "Route.h"
#include "Tsl.h"
#include "objects/CInstance.h"
#include "objects/Instance_Lists.h"
#include "platform/window/WindowMessages.h"
#include "shell/Window_Main.h"
#include "support/EngineHarness.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

constexpr int32_t kObjPlayer = 36;

// The rooms a run went through, each with the frame it was first seen in.
class RoomTrail {
public:
    struct Entry {
        int32_t room, frame;
        bool operator==(const Entry&) const = default;
    };
    void Observe(int32_t frame)
    {
        const int32_t room = CurrentRoom();
        if (m_entries.empty() || m_entries.back().room != room)
            m_entries.push_back({room, frame});
    }
    const std::vector<Entry>& Entries() const { return m_entries; }
    std::vector<int32_t> Rooms() const
    {
        std::vector<int32_t> rooms;
        for (const Entry& entry : m_entries)
            rooms.push_back(entry.room);
        return rooms;
    }
    std::string Text() const
    {
        std::string text;
        for (const Entry& entry : m_entries)
            text += (text.empty() ? "" : " ") + std::to_string(entry.room);
        return text;
    }
    // One line per room: its number and the frame it was entered in.
    std::string Lines() const
    {
        std::string text;
        for (const Entry& entry : m_entries)
            text += std::to_string(entry.room) + " " + std::to_string(entry.frame) + "\n";
        return text;
    }
    static RoomTrail FromLines(const std::string& text)
    {
        RoomTrail trail;
        std::istringstream lines(text);
        Entry entry{};
        while (lines >> entry.room >> entry.frame)
            trail.m_entries.push_back(entry);
        return trail;
    }
    static int32_t CurrentRoom() { return int32_t(Tsl_GetRunner(nullptr, vars::room).Real()); }

private:
    std::vector<Entry> m_entries;
};

class PlayerBot {
public:
    // Frames a step may take before the route counts as stuck.
    static constexpr int32_t kStepFrameLimit = 1800;
    // How near a walk brings the player, in room pixels.
    static constexpr double kArrival = 4;
    // How near a target must be for the bot to shoot at it.
    static constexpr double kFireRange = 170;
    // A fire step ends when no target is left this near: further ones have not seen the player.
    static constexpr double kClearRadius = 300;

    explicit PlayerBot(std::vector<RouteStep> steps) : m_steps(std::move(steps)) {}

    // Runs the route to its end or its first stuck step; false then, with Failure() saying which and where.
    bool Run()
    {
        m_trail.Observe(m_frame);
        for (const RouteStep& step : m_steps) {
            if (!RunStep(step)) {
                m_failure = "route line " + std::to_string(step.line) + " stuck at frame " +
                            std::to_string(m_frame) + " in room " + std::to_string(RoomTrail::CurrentRoom()) +
                            Where();
                return false;
            }
        }
        ReleaseAll();
        return true;
    }
    const RoomTrail& Trail() const { return m_trail; }
    const std::string& Failure() const { return m_failure; }
    int32_t Frames() const { return m_frame; }

private:
    bool RunStep(const RouteStep& step)
    {
        switch (step.action) {
        case RouteAction::Room:
            return StepUntil([&] { return RoomTrail::CurrentRoom() == int32_t(step.a); });
        case RouteAction::Wait:
            for (int32_t i = 0; i < int32_t(step.a); ++i)
                Frame();
            return true;
        case RouteAction::Point:
            m_pointerX = int32_t(step.a * WindowScale());
            m_pointerY = int32_t(step.b * WindowScale());
            Window_WndProc({WM_MOUSEMOVE, 0, Message_PackPoint(m_pointerX, m_pointerY), true});
            Frame();
            return true;
        case RouteAction::Click:
            Window_WndProc({WM_LBUTTONDOWN, 1, Message_PackPoint(m_pointerX, m_pointerY), true});
            Frame();
            Window_WndProc({WM_LBUTTONUP, 0, Message_PackPoint(m_pointerX, m_pointerY), true});
            Frame();
            return true;
        case RouteAction::Walk:
            return Walk(step.a, step.b);
        case RouteAction::Press:
            KeyDown(int32_t(step.a));
            Frame();
            KeyUp(int32_t(step.a));
            Frame();
            return true;
        case RouteAction::UntilGone:
            return StepUntil([&] { return Gone(int32_t(step.a)); });
        case RouteAction::Aim:
            m_aim = int32_t(step.a);
            return true;
        case RouteAction::Right:
            Button(WM_RBUTTONDOWN, WM_RBUTTONUP, step.a != 0);
            return Frame();
        case RouteAction::Fire:
            return Fire(int32_t(step.a));
        case RouteAction::Light:
            return Light(step.a != 0);
        }
        return false;
    }

    template <typename Condition>
    bool StepUntil(Condition done)
    {
        for (int32_t i = 0; i < kStepFrameLimit; ++i) {
            if (done())
                return true;
            if (!Frame())
                return false;
        }
        return done();
    }

    // Holds the keys that move the player towards the point, one axis at a time within reach of it.
    bool Walk(double x, double y)
    {
        bool arrived = StepUntil([&] {
            ZZObjectBase* player = FirstOf(kObjPlayer);
            if (!player)
                return false;
            const double dx = x - Tsl_GetSelf(player, vars::x).Real();
            const double dy = y - Tsl_GetSelf(player, vars::y).Real();
            Hold('D', dx > kArrival);
            Hold('A', dx < -kArrival);
            Hold('S', dy > kArrival);
            Hold('W', dy < -kArrival);
            return std::fabs(dx) <= kArrival && std::fabs(dy) <= kArrival;
        });
        ReleaseAll();
        Frame();
        return arrived;
    }

    static bool Gone(int32_t object) { return FirstOf(object) == nullptr; }
    // The first instance of an object, or null (asking the engine for one that is not there is an error).
    static ZZObjectBase* FirstOf(int32_t object)
    {
        static TslDirect find{"instance_find"};
        const TslValue id = Tsl_CallDirect(nullptr, nullptr, find, Tsl_Asset(TSL_OBJECT, object), Tsl_Number(0));
        return Instance_FindById(RValue_ToInt32(&id.v));
    }

    // Holds the trigger while the nearest target is within range, until none is left near: a shot from further off
    // is a bullet lost, and targets that see the player come to it.
    bool Fire(int32_t object)
    {
        const int32_t aim = m_aim;
        m_aim = object;
        bool held = false;
        const bool done = StepUntil([&] {
            ZZObjectBase* player = FirstOf(kObjPlayer);
            ZZObjectBase* target = player ? Nearest(player, object) : nullptr;
            const bool inRange = target && Distance(player, target) <= kFireRange;
            if (inRange != held)
                Button(WM_LBUTTONDOWN, WM_LBUTTONUP, held = inRange);
            if (player && ClipEmpty(player) && !m_held.count('R'))
                KeyDown('R');
            else if (m_held.count('R'))
                KeyUp('R');
            return target == nullptr || Distance(player, target) > kClearRadius;
        });
        if (held)
            Button(WM_LBUTTONDOWN, WM_LBUTTONUP, false);
        ReleaseAll();
        m_aim = aim;
        return done && Frame();
    }
    static ZZObjectBase* Nearest(ZZObjectBase* player, int32_t object)
    {
        static TslDirect nearest{"instance_nearest"};
        const TslValue id = Tsl_CallDirect(nullptr, nullptr, nearest, Tsl_GetSelf(player, vars::x),
                                           Tsl_GetSelf(player, vars::y), Tsl_Asset(TSL_OBJECT, object));
        return Instance_FindById(RValue_ToInt32(&id.v));
    }
    static double Distance(ZZObjectBase* a, ZZObjectBase* b)
    {
        return std::hypot(Tsl_GetSelf(a, vars::x).Real() - Tsl_GetSelf(b, vars::x).Real(),
                          Tsl_GetSelf(a, vars::y).Real() - Tsl_GetSelf(b, vars::y).Real());
    }

    // The clip of the weapon in hand is empty (pistol 1, shotgun 2).
    static bool ClipEmpty(ZZObjectBase* player)
    {
        const double weapon = RValue_ToReal(&Tsl_Var(player, vars::weapon_current));
        if (weapon != 1 && weapon != 2)
            return false;
        return Tsl_Element(Tsl_Var(player, weapon == 1 ? vars::ammo_pistol : vars::ammo_shotgun), 0).Real() <= 0;
    }

    bool Light(bool on)
    {
        ZZObjectBase* player = FirstOf(kObjPlayer);
        if (!player)
            return false;
        if (RValue_ToBool(&Tsl_Var(player, vars::flashlight_on)) != on)
            RunStep({RouteAction::Press, 'F'});
        return RValue_ToBool(&Tsl_Var(player, vars::flashlight_on)) == on;
    }

    void Button(uint32_t down, uint32_t up, bool held)
    {
        Window_WndProc({held ? down : up, held ? 1u : 0u, Message_PackPoint(m_pointerX, m_pointerY), true});
    }

    // The pointer on the aimed-at instance nearest the player. The view's place in the room is read back from the
    // pointer's room position of the frame before, so the aim lags the camera by a frame.
    void FollowAim()
    {
        ZZObjectBase* player = FirstOf(kObjPlayer);
        if (m_aim < 0 || !player)
            return;
        ZZObjectBase* target = Nearest(player, m_aim);
        if (!target)
            return;
        const double scale = WindowScale();
        const double viewX = Tsl_GetRunner(nullptr, vars::mouse_x).Real() - m_pointerX / scale;
        const double viewY = Tsl_GetRunner(nullptr, vars::mouse_y).Real() - m_pointerY / scale;
        m_pointerX = int32_t((Tsl_GetSelf(target, vars::x).Real() - viewX) * scale);
        m_pointerY = int32_t((Tsl_GetSelf(target, vars::y).Real() - viewY) * scale);
        Window_WndProc({WM_MOUSEMOVE, 0, Message_PackPoint(m_pointerX, m_pointerY), true});
    }

    void Hold(int32_t key, bool down)
    {
        if (down == (m_held.count(key) != 0))
            return;
        down ? KeyDown(key) : KeyUp(key);
    }
    void KeyDown(int32_t key)
    {
        m_held.insert(key);
        Window_WndProc({WM_KEYDOWN, uint64_t(key), 1, true});
    }
    void KeyUp(int32_t key)
    {
        m_held.erase(key);
        Window_WndProc({WM_KEYUP, uint64_t(key), int64_t(0xC0000001), true});
    }
    void ReleaseAll()
    {
        for (int32_t key : std::set<int32_t>(m_held))
            KeyUp(key);
    }

    bool Frame()
    {
        FollowAim();
        if (EngineHarness::StepFrames(1) != 1)
            return false;
        ++m_frame;
        m_trail.Observe(m_frame);
        return true;
    }

    static double WindowScale() { return Tsl_Call(nullptr, nullptr, fns::window_get_width).Real() / 540; }

    static std::string Where()
    {
        ZZObjectBase* player = FirstOf(kObjPlayer);
        if (!player)
            return "";
        return ", player at " + std::to_string(int32_t(Tsl_GetSelf(player, vars::x).Real())) + ", " +
               std::to_string(int32_t(Tsl_GetSelf(player, vars::y).Real())) + " with hp " +
               std::to_string(RValue_ToReal(&Tsl_Var(player, vars::hp)));
    }

    std::vector<RouteStep> m_steps;
    RoomTrail m_trail;
    std::set<int32_t> m_held;
    int32_t m_pointerX = 0, m_pointerY = 0;
    int32_t m_frame = 0;
    int32_t m_aim = -1;
    std::string m_failure;
};
