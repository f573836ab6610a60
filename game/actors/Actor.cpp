/*
 * Runs the shared event helpers through the script runtime with the actor's own self and other, so
 * their results land in the same instance variables the events read.
 */
#include "Actor.h"

#include "objects/Instance_Create.h"
#include "script/Function_Math.h"

double Actor::DistanceTo(const RValue& x, const RValue& y) const
{
    return Call(fns::point_distance, Tsl_GetSelf(self, vars::x), Tsl_GetSelf(self, vars::y), x, y).Real();
}

double Actor::DistanceToPlayer() const
{
    return DistanceTo(Game_Of(kObjPlayer, vars::x).v, Game_Of(kObjPlayer, vars::y).v);
}

void Actor::NewParticleSystem(const TSLNameRecord& name, const RValue& depth) const
{
    SetValue(name, Call(fns::part_system_create).v);
    Call(fns::part_system_depth, Value(name), depth);
}

void Game_SetNumbers(ZZObjectBase* self, ScriptFrameScope& frame, int32_t firstLine,
                     std::initializer_list<TslNumber> rows)
{
    int32_t line = firstLine;
    for (const TslNumber& row : rows) {
        frame.SetLine(line++);
        Tsl_SetVar(self, row.name, Tsl_Number(row.value).v);
    }
}

void Actor::DestroySelf() const
{
    Compiled_InstanceDestroy(self, other, 0, nullptr);
}

TslValue Game_ChooseSound(std::initializer_list<int32_t> sounds)
{
    // list only points into values, so both must stay in scope through the Math_Choose call; a
    // longer sound list needs both arrays enlarged.
    TslValue values[8];
    RValue* list[8];
    int n = 0;
    for (int32_t sound : sounds) {
        values[n] = Tsl_Asset(TSL_SOUND, sound);
        list[n] = &values[n].v;
        ++n;
    }
    TslValue chosen;
    Math_Choose(&chosen.v, n, list);
    return chosen;
}
