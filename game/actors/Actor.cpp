#include "Actor.h"

#include "objects/Instance_Create.h"
#include "script/Function_Math.h"

double Actor::DistanceTo(const RValue& x, const RValue& y) const
{
    return Call(fns::point_distance, Tsl_GetSelf(self, vars::x), Tsl_GetSelf(self, vars::y), x, y).Real();
}

void Actor::DestroySelf() const
{
    Compiled_InstanceDestroy(self, other, 0, nullptr);
}

TslValue Game_ChooseSound(std::initializer_list<int32_t> sounds)
{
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
