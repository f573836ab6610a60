#include "Game_Link.h"

#include "shell/Runner_Code.h"

void LinkCompiledGame(CompiledGameDescriptor*) {}
