// The player bot: works through a route's steps frame by frame, reading the game's state between frames and making
// its keyboard and mouse input as window messages, so that the input layer (and "-record") sees it as a person's.
// It also keeps what a playthrough is judged by: the rooms entered, in order.
#pragma once

#include "Game_Link.h"
#include "FrameImage.h"
#include "Game_Names.h"
#include "Route.h"
#include "Tsl.h"
#include "objects/CInstance.h"
#include "objects/Instance_Lists.h"
#include "platform/window/WindowMessages.h"
#include "shell/RunState.h"
#include "shell/Window_Main.h"
#include "support/EngineHarness.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

constexpr int32_t kObjPlayer = 36;
constexpr int32_t kObjBossBullet = 2;
constexpr int32_t kObjZombieKind = 49;
constexpr int32_t kObjPickupHealth = 33;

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
    struct Picture {
        int32_t frame;
        std::string name;
        FrameImage image;
    };
    const std::vector<Picture>& Pictures() const { return m_pictures; }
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
        case RouteAction::Fight:
            return Fight(int32_t(step.a), step.b, int32_t(step.c));
        case RouteAction::Picture:
            m_pictures.push_back({m_frame, step.name, FrameImage::Capture()});
            return !m_pictures.back().image.Empty();
        case RouteAction::End:
            for (int32_t i = 0; i < kStepFrameLimit; ++i)
                if (!Frame())
                    return !g_RunState.running;
            return false;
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

    struct Point {
        double x, y;
    };
    static Point At(ZZObjectBase* instance)
    {
        return {Tsl_GetSelf(instance, vars::x).Real(), Tsl_GetSelf(instance, vars::y).Real()};
    }
    static std::vector<ZZObjectBase*> All(int32_t object)
    {
        static TslDirect find{"instance_find"}, number{"instance_number"};
        const int32_t count =
            int32_t(Tsl_CallDirect(nullptr, nullptr, number, Tsl_Asset(TSL_OBJECT, object)).Real());
        std::vector<ZZObjectBase*> found;
        for (int32_t i = 0; i < count; ++i) {
            const TslValue id =
                Tsl_CallDirect(nullptr, nullptr, find, Tsl_Asset(TSL_OBJECT, object), Tsl_Number(i));
            if (ZZObjectBase* instance = Instance_FindById(RValue_ToInt32(&id.v)))
                found.push_back(instance);
        }
        return found;
    }

    // Frames a fight may last, a room restart after a death included.
    static constexpr int32_t kFightFrameLimit = 20000;
    // Below this health the bot goes for the nearest health pickup.
    static constexpr double kLowHealth = 50;

    bool Fight(int32_t boss, double radius, int32_t frames)
    {
        const int32_t limit = frames > 0 ? frames : kFightFrameLimit;
        if (!StepUntil([&] { return FirstOf(boss) != nullptr; }))
            return false;
        const int32_t aim = m_aim;
        m_aim = kObjZombieKind;
        bool held = false;
        bool done = false;
        int32_t i = 0;
        for (; i < limit && !done; ++i) {
            ZZObjectBase* player = FirstOf(kObjPlayer);
            ZZObjectBase* target = FirstOf(boss);
            done = target == nullptr;
            if (player && target) {
                Steer(player, target, radius);
                ZZObjectBase* nearest = Nearest(player, kObjZombieKind);
                const bool inRange = nearest && Distance(player, nearest) <= kFightRange;
                if (inRange != held)
                    Button(WM_LBUTTONDOWN, WM_LBUTTONUP, held = inRange);
                Arm(player);
            }
            if (!done && !Frame())
                return false;
        }
        if (held)
            Button(WM_LBUTTONDOWN, WM_LBUTTONUP, false);
        ReleaseAll();
        m_aim = aim;
        return frames > 0 ? i == limit : done && Frame();
    }
    // How near the nearest zombie-kind must be for the trigger in a fight: the shotgun's pellets still all land on
    // the boss from there.
    static constexpr double kFightRange = 220;

    // Reloads an empty clip, and takes the pistol when the shotgun has nothing left.
    void Arm(ZZObjectBase* player)
    {
        const double weapon = RValue_ToReal(&Tsl_Var(player, vars::weapon_current));
        const auto rounds = [&](const TSLNameRecord& ammo) {
            return Tsl_Element(Tsl_Var(player, ammo), 0).Real() + Tsl_Element(Tsl_Var(player, ammo), 1).Real();
        };
        const int32_t wanted = rounds(vars::ammo_shotgun) > 0 ? '3' : '2';
        const bool reload = ClipEmpty(player);
        for (const int32_t key : {int32_t('2'), int32_t('3'), int32_t('R')})
            Hold(key, false);
        if ((wanted == '3') != (weapon == 2))
            Hold(wanted, true);
        else if (reload)
            Hold('R', true);
    }

    struct Shot {
        Point at, step;
    };
    // The boss's bullets in flight, each with its place and its move per frame.
    static std::vector<Shot> FlyingShots()
    {
        std::vector<Shot> shots;
        for (ZZObjectBase* bullet : All(kObjBossBullet)) {
            if (!RValue_ToBool(&Tsl_Var(bullet, vars::active)))
                continue;
            const double heading = Tsl_GetSelf(bullet, vars::direction).Real() * M_PI / 180;
            const double speed = RValue_ToReal(&Tsl_Var(bullet, vars::speed_val));
            shots.push_back({At(bullet), {std::cos(heading) * speed, -std::sin(heading) * speed}});
        }
        return shots;
    }

    // What a move costs: each bullet it runs into within the next frames (the sooner, the dearer), each zombie it
    // comes near, and how far it leads from the goal - the health pickup when there is one, else the ring about
    // the centre, where circling beats standing (aimed volleys then miss behind).
    struct Goal {
        Point centre;
        double radius;
        const Point* health;
    };
    static double MoveCost(Point me, Point v, const std::vector<Shot>& shots, const std::vector<Point>& biters,
                           const Goal& goal)
    {
        constexpr int32_t kHorizon = 30;
        constexpr double kHit = 15, kBiteReach = 70;
        double cost = 0;
        for (int32_t t = 1; t <= kHorizon; ++t) {
            const Point p{me.x + v.x * t, me.y + v.y * t};
            for (const Shot& shot : shots)
                if (Distance(p, {shot.at.x + shot.step.x * t, shot.at.y + shot.step.y * t}) < kHit)
                    cost += 1000.0 * (kHorizon + 1 - t);
        }
        const Point end{me.x + v.x * 8, me.y + v.y * 8};
        for (const Point& biter : biters)
            cost += std::max(0.0, kBiteReach - Distance(end, biter)) * 40;
        if (goal.health)
            return cost + Distance(end, *goal.health) * 20;
        const double angle = std::atan2(me.y - goal.centre.y, me.x - goal.centre.x);
        return cost + std::fabs(Distance(end, goal.centre) - goal.radius) * 20 -
               (-std::sin(angle) * v.x + std::cos(angle) * v.y) * 30;
    }

    // One frame of movement in a fight: the cheapest of the eight directions and standing still. E is pressed on
    // reaching the health pickup.
    void Steer(ZZObjectBase* player, ZZObjectBase* boss, double radius)
    {
        std::vector<Point> biters;
        for (ZZObjectBase* zombie : All(kObjZombieKind))
            if (zombie != boss)
                biters.push_back(At(zombie));
        const Point me = At(player);
        const bool low = RValue_ToReal(&Tsl_Var(player, vars::hp)) < kLowHealth;
        ZZObjectBase* pickup = low ? NearestOf(me, kObjPickupHealth) : nullptr;
        const Point health = pickup ? At(pickup) : Point{};
        Hold('E', pickup && Distance(me, health) < 30 && !m_held.count('E'));

        const std::vector<Shot> shots = FlyingShots();
        const Goal goal{At(boss), radius, pickup ? &health : nullptr};
        constexpr double kSpeed = 2;
        double best = 1e18;
        int32_t bestX = 0, bestY = 0;
        for (int32_t dx = -1; dx <= 1; ++dx)
            for (int32_t dy = -1; dy <= 1; ++dy) {
                const double scale = dx && dy ? kSpeed * 0.7071 : kSpeed;
                const double cost = MoveCost(me, {dx * scale, dy * scale}, shots, biters, goal);
                if (cost < best) {
                    best = cost;
                    bestX = dx;
                    bestY = dy;
                }
            }
        Hold('D', bestX > 0);
        Hold('A', bestX < 0);
        Hold('S', bestY > 0);
        Hold('W', bestY < 0);
    }
    static double Distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
    static ZZObjectBase* NearestOf(Point from, int32_t object)
    {
        ZZObjectBase* nearest = nullptr;
        for (ZZObjectBase* instance : All(object))
            if (!nearest || Distance(from, At(instance)) < Distance(from, At(nearest)))
                nearest = instance;
        return nearest;
    }

    bool Light(bool on)
    {
        ZZObjectBase* player = FirstOf(kObjPlayer);
        if (!player)
            return false;
        if (RValue_ToBool(&Tsl_Var(player, vars::flashlight_on)) != on)
            RunStep({RouteAction::Press, 'F', 0, 0, 0, {}});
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
    std::vector<Picture> m_pictures;
};
