// The smallest data file the debugger's whole-engine tests start: a header naming the project, with or without the
// debugger messages turned off, one empty room "rm_start", and whatever chunks the test adds before the strings.
#pragma once

#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"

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
