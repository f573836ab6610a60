#include "rooms/Room_Draw.h"

#include "objects/CInstance.h"
#include "objects/Event_Dispatch.h"
#include "rooms/CRoom.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kTypeDraw = 8;

bool InSpaces(const CInstance* instance, int32_t spaces)
{
    bool gui = instance->m_Instflags & INSTANCE_UI_GUI_SPACE;
    return (spaces & (gui ? ROOM_DRAW_GUI_SPACE : ROOM_DRAW_ROOM_SPACES)) != 0;
}

} // namespace

void Room_DrawLayers(int32_t subtype, int32_t spaces)
{
    CRoom* room = Room_GetCurrent();
    if (!room)
        return;
    std::vector<CInstance*> drawn;
    for (CInstance* instance = room->m_Active.m_pFirst; instance; instance = instance->m_pNext) {
        if (instance->IsAlive() && (instance->m_Instflags & INSTANCE_VISIBLE) && InSpaces(instance, spaces))
            drawn.push_back(instance);
    }
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const CInstance* a, const CInstance* b) { return a->i_depth > b->i_depth; });
    for (CInstance* instance : drawn) {
        // An earlier draw may have destroyed or deactivated it.
        if (instance->IsAlive())
            PerformEventOwn(instance, instance, kTypeDraw, subtype);
    }
}
