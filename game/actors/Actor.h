// What the enemies, doors, pickups and triggers share: the object and asset indices their code names, and a view
// of self with the few operations every event repeats (own variables, built-in variables, keys, sounds).
#pragma once

#include "Game_Functions.h"
#include "Game_Strings.h"
#include "Obj_Player.h"
#include "Tsl.h"

#include <initializer_list>

constexpr int32_t kObjBossBullet = 2;
constexpr int32_t kObjBossSpawner = 3;
constexpr int32_t kObjBoss = 4;
constexpr int32_t kObjBulletPool = 5;
constexpr int32_t kObjDoorCor1 = 10;
constexpr int32_t kObjDoorCor2 = 11;
constexpr int32_t kObjDoor = 12;
constexpr int32_t kObjLightPar = 22;
constexpr int32_t kObjLightingSystemRmStart = 23;
constexpr int32_t kObjManager = 26;
constexpr int32_t kObjMinion = 28;
constexpr int32_t kObjMovingLight = 29;
constexpr int32_t kObjRoomTransition = 37;
constexpr int32_t kObjTrigComBalkon = 41;
constexpr int32_t kObjTrigComExit = 42;

// Asset types of the references the code names beside those of Tsl.h.
constexpr uint32_t kAssetSequence = 9;
constexpr uint32_t kAssetParticleSystem = 11;

constexpr int32_t kKeyE = 69;

struct Actor {
    ZZObjectBase* self;
    ZZObjectBase* other;

    double Get(const TSLNameRecord& name) const { return RValue_ToReal(&Tsl_Var(self, name)); }
    bool Is(const TSLNameRecord& name) const { return RValue_ToBool(&Tsl_Var(self, name)); }
    const RValue& Value(const TSLNameRecord& name) const { return Tsl_Var(self, name); }
    void Set(const TSLNameRecord& name, double value) const { Tsl_SetVar(self, name, Tsl_Number(value).v); }
    void SetBool(const TSLNameRecord& name, bool value) const { Tsl_SetVar(self, name, Tsl_Bool(value).v); }
    void SetValue(const TSLNameRecord& name, const RValue& value) const { Tsl_SetVar(self, name, value); }
    // Built-in variables of the instance (x, image_angle, depth ...).
    double Builtin(const TSLNameRecord& name) const { return Tsl_GetSelf(self, name).Real(); }
    void SetBuiltin(const TSLNameRecord& name, double value) const { Tsl_SetSelf(self, name, Tsl_Number(value).v); }
    template <typename... Args>
    TslValue Call(const TSLNameRecord& function, const Args&... args) const
    {
        return Tsl_Call(self, other, function, args...);
    }
    bool Pressed(int32_t key) const { return Call(fns::keyboard_check_pressed, Tsl_Number(key)).Truth(); }
    void Play(const RValue& sound, double priority) const
    {
        Call(fns::audio_play_sound, sound, Tsl_Number(priority), Tsl_Bool(false));
    }
    void PlaySound(int32_t sound, double priority) const { Play(Tsl_Asset(TSL_SOUND, sound).v, priority); }
    // point_distance from self's position.
    double DistanceTo(const RValue& x, const RValue& y) const;
    double DistanceTo(double x, double y) const { return DistanceTo(Tsl_Number(x).v, Tsl_Number(y).v); }
    // point_distance to the first obj_player instance.
    double DistanceToPlayer() const;
    // A new particle system at the depth, kept in the variable.
    void NewParticleSystem(const TSLNameRecord& name, const RValue& depth) const;
    void DestroySelf() const;
};

// Numbers set on self in order, each on its own source line from the first.
struct TslNumber {
    const TSLNameRecord& name;
    double value;
};
void Game_SetNumbers(ZZObjectBase* self, ScriptFrameScope& frame, int32_t firstLine,
                     std::initializer_list<TslNumber> rows);

inline TslValue Game_Object(int32_t object)
{
    return Tsl_Asset(TSL_OBJECT, object);
}
// A variable read through an object index: the first instance of the object or of a descendant.
inline TslValue Game_Of(int32_t object, const TSLNameRecord& name)
{
    return Tsl_Get(Game_Object(object).v, name);
}
inline bool Game_Flag(const TSLNameRecord& name)
{
    return RValue_ToBool(&Tsl_Global(name));
}
// choose over sound assets (at most eight: the game's longest list).
TslValue Game_ChooseSound(std::initializer_list<int32_t> sounds);
// Calls a game script through the global variable its file binds it to.
template <typename... Args>
TslValue Game_CallGlobal(ZZObjectBase* self, ZZObjectBase* other, const TSLNameRecord& name, const Args&... args)
{
    TslValue function = Tsl_Copy(Tsl_Global(name));
    return Tsl_CallMethod(self, other, function.v, args...);
}
