// The rollback_* built-ins (the first registrar of the "Multiplayer.." group) and the six read-only rollback
// variables. A rollback game runs on the local machine only: a single-player session or a sync test of one to four
// players; a multiplayer game is refused. Main thread only.
#pragma once

#include "core/Variable_BuiltIn.h"

void Rollback_RegisterBuiltins();
extern const BuiltinVariableRows g_RollbackVariableRows;
