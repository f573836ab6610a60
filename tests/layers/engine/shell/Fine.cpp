// A shell file that includes core, below it: allowed.
#include "core/Planted.h"
#include <vector>
