/*
 * Defines the shared run state and resets it to its defaults.
 */
#include "script/Variable_RunState.h"

VariableRunState g_VariableRunState;

void Variable_RunState_Reset()
{
    g_VariableRunState = VariableRunState{};
}
