// The compiled game's side of the link: it fills the runner's link record with its script table, its variable
// and function name records and its stack-trace head.
#pragma once

struct CompiledGameDescriptor;

// The game's scripts are not compiled in yet: the record stays empty (no code, the data file beside the
// program) until the game's issues fill it.
void LinkCompiledGame(CompiledGameDescriptor* record);
