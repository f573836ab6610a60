// Stand-ins for the presentation scripts the actors call through their globals, room_transition and
// sequence_play_overlay: each records its calls; the transition makes an obj_room_transition (as every call of
// the real one does) and may go to the room at once; the cut-scene may end at once, raising the caller's alarm.
#pragma once

#include "GameWorld.h"
#include "core/Property.h"
#include "objects/Variable_Target.h"

#include <array>
#include <vector>

struct StandInCalls {
    std::vector<std::array<double, 3>> transitions;
    std::vector<std::array<double, 3>> cutScenes;
    bool goToRoom = false;
    bool endCutScene = true;
};

inline StandInCalls g_standIns;

inline std::array<double, 3> StandIn_Arguments(int argc, RValue** args)
{
    std::array<double, 3> values{};
    for (int i = 0; i < argc && i < 3; ++i)
        values[size_t(i)] = RValue_ToReal(args[i]);
    return values;
}

inline RValue* StandIn_RoomTransition(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    Tsl_ResultUndefined(result);
    g_standIns.transitions.push_back(StandIn_Arguments(argc, args));
    Tsl_Call(nullptr, nullptr, fns::instance_create_depth, Tsl_Number(0), Tsl_Number(0), Tsl_Number(0),
             Tsl_Asset(TSL_OBJECT, 37));
    if (g_standIns.goToRoom && argc > 0)
        Tsl_Call(nullptr, nullptr, fns::room_goto, *args[0]);
    return result;
}

inline RValue* StandIn_SequencePlayOverlay(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    Tsl_ResultUndefined(result);
    g_standIns.cutScenes.push_back(StandIn_Arguments(argc, args));
    if (g_standIns.endCutScene && argc > 2) {
        TslValue one = Tsl_Number(1);
        Variable_SetViaValue(args[1], Tsl_Id(vars::alarm), RValue_ToInt32(args[2]), &one.v);
    }
    return result;
}

// Binds both stand-ins afresh, with no calls recorded.
inline void StandIns_Bind()
{
    g_standIns = StandInCalls{};
    Tsl_SetGlobal(vars::room_transition, Tsl_Method(StandIn_RoomTransition, nullptr).v);
    Tsl_SetGlobal(vars::sequence_play_overlay, Tsl_Method(StandIn_SequencePlayOverlay, nullptr).v);
}
