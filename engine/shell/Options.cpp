#include "shell/Options.h"

void Option_Reset() {}
