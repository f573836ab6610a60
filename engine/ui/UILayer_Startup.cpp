/*
 * Gives the reset call an empty body, so callers link and no state changes.
 */
#include "ui/UILayer_Startup.h"

void UILayer_Reset() {}
