// A core header that climbs to script past the include roots: the layer check must refuse it.
#pragma once

#include "../script/Code_Main.h"
