/*
 * Gives the start-up call an empty body to link against.
 */
#include "shell/JobManager.h"

void JobManager_Start() {}
