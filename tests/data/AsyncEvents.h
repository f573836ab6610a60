// Asynchronous events in tests: the result maps as text, and a recorder of the events the queue raises on the
// instances, each with the text of its `async_load` map.
#pragma once

#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// A map's entries as text ("key=value", numbers with %g), in key order.
inline std::string MapText(int32_t id)
{
    DsMutexScope lock;
    CDS_Map* map = DsMap_Get(id);
    if (!map)
        return "<no map>";
    std::map<std::string, std::string> entries;
    for (CDS_Map::Node* node = map->FindFirst(); node; node = map->Next(node)) {
        char number[32];
        const RValue* value = map->Value(node);
        std::snprintf(number, sizeof number, "%g", value->val);
        bool text = value->Kind() == VALUE_STRING;
        entries[CDS_Map::KeyHold(node)->str->text] = text ? value->str->text : number;
    }
    std::string out;
    for (const auto& [key, value] : entries)
        out += (out.empty() ? "" : ",") + key + "=" + value;
    return out;
}

// While it lives, every event the queue raises on the instances is kept as "subtype:map text".
class AsyncEventRecorder {
public:
    AsyncEventRecorder()
    {
        s_events.clear();
        AsyncHooks hooks{};
        hooks.instanceEvent = [](int32_t subtype) {
            const int32_t map = Async_GetLoadMap();
            s_events.push_back(std::to_string(subtype) + ":" + (map >= 0 ? MapText(map) : ""));
        };
        Async_SetHooks(hooks);
    }
    ~AsyncEventRecorder()
    {
        Async_FreeAll();
        Async_SetHooks(AsyncHooks{});
    }
    AsyncEventRecorder(const AsyncEventRecorder&) = delete;
    AsyncEventRecorder& operator=(const AsyncEventRecorder&) = delete;

    // The events raised so far, emptied.
    std::vector<std::string> Take()
    {
        std::vector<std::string> events;
        events.swap(s_events);
        return events;
    }

private:
    static inline std::vector<std::string> s_events;
};
