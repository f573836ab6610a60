/*
 * Holds one table of UI callbacks, copied whole when installed.
 */
#include "rooms/Layer_UIHooks.h"

namespace {

LayerUIHooks g_uiHooks;

} // namespace

void Layer_SetUIHooks(const LayerUIHooks& hooks)
{
    g_uiHooks = hooks;
}

const LayerUIHooks& Layer_UIHooks()
{
    return g_uiHooks;
}
