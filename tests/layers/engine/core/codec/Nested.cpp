// A library of its own inside core's folder that includes core: core may, the library may not.
#include "codec/Nested.h"

#include "core/Planted.h"
