/*
 * Draws one view as a fixed series of passes that all take the same cull rectangle and the same
 * space mask, kRoomSpaces. The order matters: each later pass works on the layers as the previous
 * deferred changes left them.
 */
#include "rooms/Room_Draw.h"

#include "core/Profiler_Scope.h"
#include "render/GR_D3D.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Draw.h"
#include "rooms/Layer_UIHooks.h"
#include "rooms/Room_Hooks.h"
#include "script/Event_Numbers.h"

namespace {

constexpr int32_t kRoomSpaces = LAYER_SPACE_ROOM | LAYER_SPACE_VIEW;

} // namespace

void DrawTheRoom(const GR_CullRectangle& view, float viewWidth, float viewHeight)
{
    ProfilerScope section(PROFILE_SECTION, RS_DrawTheRoom);
    GR_SetCullRectangle(view);
    // May be null: only the clear depends on it, and the passes below still run.
    CRoom* room = Room_GetCurrent();
    if (room && room->m_clearDisplayBuffer)
        GR_Clear(0, 1.0f, 0, kClearDepth | kClearStencil);
    if (Layer_UIHooks().layoutView)
        Layer_UIHooks().layoutView(viewWidth, viewHeight);
    Layer_RunDrawEvent(view, EVENT_DRAW, DRAW_BEGIN, kRoomSpaces);
    Room_ApplyDeferredChanges();
    Layer_DrawAll(view, kRoomSpaces);
    Room_ApplyDeferredChanges();
    Layer_RunDrawEvent(view, EVENT_DRAW, DRAW_END, kRoomSpaces);
    Room_ApplyDeferredChanges();
}
