// A compiled game that brings only its script table, for tests and benchmarks that bind events to functions of their
// own: everything else comes from the data file.
#pragma once

#include "script/Code_Main.h"

#include <cstddef>
#include <cstdint>

template <size_t N>
CompiledGameDescriptor ScriptTableGame(const TSLScriptTableEntry (&scripts)[N])
{
    CompiledGameDescriptor game{};
    game.scriptCount = int32_t(N);
    game.scripts = scripts;
    return game;
}
