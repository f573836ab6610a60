/*
 * Gives rooms a start-up step that does nothing when called.
 */
#include "rooms/Room_Startup.h"

void Room_Prepare() {}
