// obj_boss_spawner (object 3): the boss's entrance. A burst at the boss's place, then 120 unpaused steps later the
// boss there, switched on; the spawner's own position plays no part.
#include "Actor.h"
#include "core/GC.h"

namespace {

constexpr double kBossX = 670;
constexpr double kBossY = 313;
constexpr int32_t kBurstEntrance = 0;

} // namespace

void tsl_Object_obj_boss_spawner_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_boss_spawner_Create_0");
    GCRootScope root(self);
    Actor a{self, other};
    frame.SetLine(1);
    a.Set(vars::timer, 120);
    frame.SetLine(2);
    a.NewParticleSystem(vars::psim, Tsl_GetSelf(self, vars::depth).v);
    frame.SetLine(4);
    a.Call(fns::part_particles_burst, a.Value(vars::psim), Tsl_Number(kBossX), Tsl_Number(kBossY),
           Tsl_Asset(kAssetParticleSystem, kBurstEntrance));
}

void tsl_Object_obj_boss_spawner_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_boss_spawner_Step_0");
    Actor a{self, other};
    frame.SetLine(1);
    if (Game_Flag(vars::pause))
        return;
    frame.SetLine(3);
    a.Set(vars::timer, a.Get(vars::timer) - 1);
    frame.SetLine(5);
    if (a.Get(vars::timer) > 0)
        return;
    TslValue boss = a.Call(fns::instance_create_layer, Tsl_Number(kBossX), Tsl_Number(kBossY), Game_String(45),
                           Game_Object(kObjBoss));
    frame.SetLine(6);
    Tsl_Set(boss.v, vars::is_active, Tsl_Bool(true).v);
    frame.SetLine(7);
    a.DestroySelf();
}
