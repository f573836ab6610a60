/*
 * Holds the overlay's shared state; both words start at zero.
 */
#include "debug/DebugOverlay_State.h"

uint32_t g_DebugOverlayFlags;
uint32_t g_DebugOverlayCollapsed;
DebugOverlaySettings g_DebugOverlay;
