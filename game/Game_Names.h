// The game's name records: every variable and every function the compiled code names, bound to ids by the
// runner's loader (Game_Link.h). Code reads a record's id at every use: `vars::hp.id`, `fns::point_distance.id`.
// Main thread only.
#pragma once

#include "core/Code_Variable.h"

#include <cstdint>

namespace vars {
#define TSL_VARIABLE(n, name) extern TSLNameRecord name;
#include "link/VariableNames.inc"
#undef TSL_VARIABLE
} // namespace vars

namespace fns {
#define TSL_FUNCTION(n, text, ident) extern TSLNameRecord ident;
#include "link/FunctionNames.inc"
#undef TSL_FUNCTION
} // namespace fns

// The first 439 variable records are the game's own names, which the loader binds to ids 100000 and up in table
// order; the rest are built-in variables.
constexpr int32_t kGameVariableNameCount = 439;
constexpr int32_t kGameScriptCount = 277;

// The id a record holds now, as compiled code reads it.
inline int32_t Tsl_Id(const TSLNameRecord& record)
{
    return int32_t(record.id);
}
