// Rooms: the least of the current room that with-statements, error texts and the built-in variables need - its
// name, its active instances in room order, its size, caption, persistence and views. Layers, room changes and
// the reading of rooms from the data file join it with the rooms subsystem.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CInstance;

// One of a room's eight views.
struct CView {
    uint8_t visible = 0;
    float xview = 0, yview = 0, wview = 0, hview = 0; // in the room
    int32_t xport = 0, yport = 0, wport = 0, hport = 0;
    float angle = 0;
    int32_t hborder = 0, vborder = 0;
    int32_t hspeed = 0, vspeed = 0;
    int32_t object = -1; // the followed object
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

constexpr int32_t ROOM_VIEW_COUNT = 8;

class CRoom {
public:
    // The name is not copied: it lives in the data file (or is a constant).
    explicit CRoom(const char* name);

    // The room keeps its instances alive while they are in it.
    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);

    const char* m_pName;
    std::vector<CInstance*> m_activeInstances;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::string m_caption;
    uint8_t m_persistent = 0;
    uint8_t m_viewsEnabled = 0;
    CView m_views[ROOM_VIEW_COUNT];
};

// The room the game is in; null between rooms.
CRoom* Room_GetCurrent();
void Room_SetCurrent(CRoom* room);
