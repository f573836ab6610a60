// The Variable_* family: the instance variables of the built-in variable table (x, y, ..., drawn_by_sequence), the
// first rows of the table; the variable access calls them only with an instance as self. Main thread only.
#pragma once

#include "core/Variable_BuiltIn.h"

extern const BuiltinVariableRows g_InstanceVariableRows;
