// The presentation scripts the actors call through their globals, room_transition and sequence_play_overlay,
// rebound so that each call's arguments are recorded before the real script runs.
#pragma once

#include "GameWorld.h"
#include "Game_Functions.h"

#include <array>
#include <vector>

struct PresentationCalls {
    std::vector<std::array<double, 3>> transitions;
    std::vector<std::array<double, 3>> cutScenes;
};

inline PresentationCalls g_presentationCalls;

inline std::array<double, 3> Recorded_Arguments(int argc, RValue** args)
{
    std::array<double, 3> values{};
    for (int i = 0; i < argc && i < 3; ++i)
        values[size_t(i)] = RValue_ToReal(args[i]);
    return values;
}

inline RValue* Recorded_RoomTransition(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    g_presentationCalls.transitions.push_back(Recorded_Arguments(argc, args));
    return tsl_Script_room_transition(self, other, result, argc, args);
}

inline RValue* Recorded_SequencePlayOverlay(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc,
                                           RValue** args)
{
    g_presentationCalls.cutScenes.push_back(Recorded_Arguments(argc, args));
    return tsl_Script_sequence_play_overlay(self, other, result, argc, args);
}

// Binds both recorders afresh, with no calls recorded.
inline void PresentationCalls_Bind()
{
    g_presentationCalls = PresentationCalls{};
    Tsl_SetGlobal(vars::room_transition, Tsl_Method(Recorded_RoomTransition, nullptr).v);
    Tsl_SetGlobal(vars::sequence_play_overlay, Tsl_Method(Recorded_SequencePlayOverlay, nullptr).v);
}
