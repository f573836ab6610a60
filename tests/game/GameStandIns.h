// The presentation scripts the actors call through their globals, room_transition and sequence_play_overlay,
// rebound so that each call's arguments are recorded before the real script runs.
#pragma once

#include "GameWorld.h"
#include "Game_Functions.h"

#include <array>
#include <vector>

struct StandInCalls {
    std::vector<std::array<double, 3>> transitions;
    std::vector<std::array<double, 3>> cutScenes;
};

inline StandInCalls g_standIns;

inline std::array<double, 3> StandIn_Arguments(int argc, RValue** args)
{
    std::array<double, 3> values{};
    for (int i = 0; i < argc && i < 3; ++i)
        values[size_t(i)] = RValue_ToReal(args[i]);
    return values;
}

inline RValue* StandIn_RoomTransition(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    g_standIns.transitions.push_back(StandIn_Arguments(argc, args));
    return tsl_Script_room_transition(self, other, result, argc, args);
}

inline RValue* StandIn_SequencePlayOverlay(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc,
                                           RValue** args)
{
    g_standIns.cutScenes.push_back(StandIn_Arguments(argc, args));
    return tsl_Script_sequence_play_overlay(self, other, result, argc, args);
}

// Binds both recorders afresh, with no calls recorded.
inline void StandIns_Bind()
{
    g_standIns = StandInCalls{};
    Tsl_SetGlobal(vars::room_transition, Tsl_Method(StandIn_RoomTransition, nullptr).v);
    Tsl_SetGlobal(vars::sequence_play_overlay, Tsl_Method(StandIn_SequencePlayOverlay, nullptr).v);
}
