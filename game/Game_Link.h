// The compiled game's side of the link: it fills the runner's link record with its script table, its variable
// and function name records and its stack-trace head.
#pragma once

struct CompiledGameDescriptor;
struct ScriptStackFrame;
struct TSLNameRecord;

// Stores the nine fields of the record and nothing else: no data inside the program, 439 game names for the
// global and instance counts, the 277 rows of the script table, the two name tables and the game's stack-trace
// head. Allocates nothing and reads nothing of the runner.
void LinkCompiledGame(CompiledGameDescriptor* record);

// The symbol of a row of the script table (row in 0 .. 276).
const char* Game_RowSymbol(int row);
// The name record of a row (its id is the script's once bound, else 100000 plus the row).
const TSLNameRecord& Game_RowRecord(int row);
