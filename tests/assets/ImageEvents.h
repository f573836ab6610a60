// The image-loaded events (subtype 60) the asynchronous queue delivers while a test listens: each with the
// "filename", "id", "http_status" and "status" of its map. Other events (the progress of downloads) are passed by.
#pragma once

#include "core/RValue_Local.h"
#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct ImageEvent {
    int32_t subtype;
    std::string filename;
    double id, httpStatus, status;
};

inline std::vector<ImageEvent> g_imageEvents;

inline double ImageEventNumber(const CDS_Map* map, const char* key)
{
    RValueLocal name;
    RValue_InitString(&name.v, key);
    const CDS_Map::Node* node = map->Find(&name.v);
    return node ? node->value.val : -999;
}

inline void RecordImageEvent(int32_t subtype)
{
    if (subtype != ASYNC_IMAGE_LOADED)
        return;
    const CDS_Map* map = DsMap_Get(Async_GetLoadMap());
    ASSERT_NE(map, nullptr);
    RValueLocal key;
    RValue_InitString(&key.v, "filename");
    const CDS_Map::Node* name = map->Find(&key.v);
    g_imageEvents.push_back({subtype, name ? Text(name->value) : "", ImageEventNumber(map, "id"),
                             ImageEventNumber(map, "http_status"), ImageEventNumber(map, "status")});
}

// Listens for the events of the queue; HTTP requests are reaped as the runner reaps them.
inline void ListenForImageEvents(void (*reapHttp)() = nullptr)
{
    g_imageEvents.clear();
    AsyncHooks hooks{};
    hooks.reapHttp = reapHttp;
    hooks.instanceEvent = RecordImageEvent;
    Async_SetHooks(hooks);
}
