// Rooms: the least of the current room that with-statements and error texts need - its name and its active
// instances in room order. Layers, views, persistence and room changes join it with the rooms subsystem.
// Main thread only.
#pragma once

#include <vector>

class CInstance;

class CRoom {
public:
    // The name is not copied: it lives in the data file (or is a constant).
    explicit CRoom(const char* name);

    // The room keeps its instances alive while they are in it.
    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);

    const char* m_pName;
    std::vector<CInstance*> m_activeInstances;
};

// The room the game is in; null between rooms.
CRoom* Room_GetCurrent();
void Room_SetCurrent(CRoom* room);
