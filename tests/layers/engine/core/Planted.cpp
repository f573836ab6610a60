// A core file that includes the shell: the layer check must refuse it.
#include "core/Planted.h"

#include "shell/Console.h"
