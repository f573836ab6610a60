/*
 * Holds the one record of the running event, which starts with object index -1.
 */
#include "script/Code_Event.h"

CurrentEvent g_CurrentEvent = {EVENT_CREATE, 0, -1, 0};
