// The data files the debugger's whole-engine tests start. The smallest: a header naming the project, with or without
// the debugger messages turned off, one empty room "rm_start", and whatever chunks the test adds before the strings.
#pragma once

#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "support/PhysicsObjects.h"

#include <functional>
#include <vector>

inline std::vector<uint8_t> DebugTestGame(const char* project, bool quiet,
                                          const std::function<void(datafile::Writer&)>& more = nullptr)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = project;
    header.debuggerMessagesOff = quiet ? 1 : 0;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    datafile::RoomRecord start;
    start.name = "rm_start";
    datafile::WriteROOM(w, {start});
    if (more)
        more(w);
    datafile::WriteSTRG(w);
    return w.Finish();
}

// A room with a physics world: a 16 x 16 sprite, a box (id 100001) falling onto a ground (100002), both with physics
// bodies and drawn plainly, and a marker (100003) drawn at twice its size, without a body.
inline std::vector<uint8_t> DebugPhysicsGame(const char* project)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = project;
    header.gameSpeed = 60;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    datafile::SpriteEntry sprite;
    sprite.name = "spr_block";
    sprite.width = sprite.height = 16;
    datafile::WriteSPRT(w, {sprite});
    datafile::ObjectRecord marker;
    marker.name = "obj_marker";
    marker.sprite = 0;
    datafile::WriteOBJT(w, 17,
                        {PhysicsBoxObject("obj_box", 8, 8, 0.5f), PhysicsBoxObject("obj_ground", 100, 8, 0), marker});
    datafile::RoomRecord room;
    room.name = "rm_physics";
    room.width = 320;
    room.height = 240;
    room.speed = 60;
    room.physicsWorld = true;
    room.instances = {datafile::RoomInstance{.x = 100, .y = 50, .object = 0, .id = 100001},
                      datafile::RoomInstance{.x = 100, .y = 200, .object = 1, .id = 100002},
                      datafile::RoomInstance{.x = 20, .y = 20, .object = 2, .id = 100003, .xscale = 2, .yscale = 2}};
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}
