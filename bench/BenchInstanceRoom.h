// A game of one room holding many instances of one object, for the benchmarks that time work over a room's
// instances: instance i has the id 100001 + i and stands at (i mod 640, i / 640).
#pragma once

#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kBenchFirstInstanceId = 100001;

// The project name names the save area (none when empty); managed makes the object's instances rollback-managed.
inline std::vector<uint8_t> Bench_InstanceRoomGame(int32_t instances, const std::string& projectName, bool managed)
{
    datafile::Writer w;
    datafile::Gen8 header;
    if (!projectName.empty())
        header.projectName = projectName;
    header.roomOrder = {0};
    header.lastInstanceId = kBenchFirstInstanceId + instances;
    datafile::WriteGEN8(w, header);
    datafile::ObjectRecord thing;
    thing.name = "obj_thing";
    thing.managed = managed;
    datafile::WriteOBJT(w, header.version, {thing});
    datafile::RoomRecord room;
    room.name = "rm_large";
    for (int32_t i = 0; i < instances; ++i) {
        datafile::RoomInstance placed;
        placed.id = kBenchFirstInstanceId + i;
        placed.x = i % 640;
        placed.y = i / 640;
        room.instances.push_back(placed);
    }
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}
