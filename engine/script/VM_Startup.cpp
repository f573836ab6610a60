/*
 * Satisfies the start-up order's call with an empty body.
 */
#include "script/VM_Startup.h"

void VM_Init() {}
