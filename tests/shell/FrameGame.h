// A game for the frame's tests, run whole by the harness: its compiled script table is a row of events that log
// "<tag>@<instance id>" and then do what the test asks of them, and its data file holds the test's objects (their
// events name those rows), rooms (their creation code and placed instances' code name rows too) and game-end code.
// A test takes rows with Row(tag, action) and builds the file with Build.
#pragma once

#include "ShellFixtures.h"

#include "datafile/Chunk_BGND.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_OPTN.h"
#include "datafile/Chunk_PATH.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_TMLN.h"
#include "datafile/Chunk_TQEN.h"
#include "datafile/Writer.h"
#include "objects/CInstance.h"
#include "render/FramePacing.h"
#include "script/Code_Main.h"
#include "script/Code_StackTrace.h"
#include "support/MaskSprites.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace framegame {

constexpr int32_t kRows = 48;
using Action = std::function<void(ZZObjectBase* self)>;

struct Rows {
    std::string tags[kRows];
    Action actions[kRows];
    int32_t used = 0;
};
inline Rows g_rows;
inline std::vector<std::string> g_log;
inline ScriptStackFrame* g_stackHead = nullptr;

inline int32_t IdOf(ZZObjectBase* self)
{
    return self && self->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(self)->m_id : -1;
}

template <int32_t R>
void Event(ZZObjectBase* self, ZZObjectBase*)
{
    g_log.push_back(g_rows.tags[R] + "@" + std::to_string(IdOf(self)));
    if (g_rows.actions[R])
        g_rows.actions[R](self);
}

inline const std::array<std::string, kRows> kNames = [] {
    std::array<std::string, kRows> names;
    for (int32_t i = 0; i < kRows; ++i)
        names[size_t(i)] = "tsl_Object_frame_" + std::to_string(i);
    return names;
}();

template <size_t... R>
std::array<TSLScriptTableEntry, kRows> MakeTable(std::index_sequence<R...>)
{
    return {TSLScriptTableEntry{kNames[R].c_str(), reinterpret_cast<TSLEntryFunction>(&Event<int32_t(R)>), nullptr}...};
}
inline const std::array<TSLScriptTableEntry, kRows> kTable = MakeTable(std::make_index_sequence<kRows>());

inline void Link(CompiledGameDescriptor* record)
{
    *record = CompiledGameDescriptor{};
    record->scriptCount = kRows;
    record->scripts = kTable.data();
    record->stackTraceHead = &g_stackHead;
}

// The next free row, logging the tag and then doing the action.
inline int32_t Row(const std::string& tag, Action action = nullptr)
{
    int32_t row = g_rows.used++;
    g_rows.tags[row] = tag;
    g_rows.actions[row] = std::move(action);
    return row;
}

inline void Reset()
{
    g_rows = Rows{};
    g_log.clear();
}

// The entries of the log that carry a tag, in order.
inline std::vector<std::string> Only(const std::vector<std::string>& tags)
{
    std::vector<std::string> kept;
    for (const std::string& entry : g_log) {
        for (const std::string& tag : tags) {
            if (entry.rfind(tag + "@", 0) == 0)
                kept.push_back(entry);
        }
    }
    return kept;
}

inline datafile::ObjectRecord Object(const std::string& name, std::vector<datafile::ObjectEvent> events,
                                     bool persistent = false)
{
    datafile::ObjectRecord record;
    record.name = name;
    record.events = std::move(events);
    record.persistent = persistent;
    return record;
}

inline datafile::RoomInstance Placed(int32_t object, int32_t id, int32_t creationCode = -1)
{
    datafile::RoomInstance placed;
    placed.object = object;
    placed.id = id;
    placed.creationCode = creationCode;
    return placed;
}

// Placed at (x, y).
inline datafile::RoomInstance At(int32_t object, int32_t id, int32_t x, int32_t y)
{
    datafile::RoomInstance placed = Placed(object, id);
    placed.x = x;
    placed.y = y;
    return placed;
}

inline datafile::RoomRecord Room(const std::string& name, std::vector<datafile::RoomInstance> instances,
                                 int32_t creationCode = -1)
{
    datafile::RoomRecord room;
    room.name = name;
    room.version = 2; // creation in the records' order
    room.instances = std::move(instances);
    room.creationCode = creationCode;
    return room;
}

// A sprite of the masks' size (rows of '#' and '.'), its box the whole image, of the collision kind, with `frames`
// frames without page entries and the masks (one per frame, or one for all), playing one frame per game frame.
inline datafile::SpriteEntry MaskedSprite(const std::string& name, int32_t kind,
                                          const std::vector<std::vector<std::string>>& masks, int32_t frames = 1)
{
    datafile::SpriteEntry s;
    s.name = name;
    s.width = int32_t(masks.front().front().size());
    s.height = int32_t(masks.front().size());
    s.bboxLeft = s.bboxTop = 0;
    s.bboxRight = s.width - 1;
    s.bboxBottom = s.height - 1;
    s.collisionKind = kind;
    s.form = datafile::SpriteEntry::Form::Extended;
    s.playbackSpeed = 1;
    s.playbackSpeedType = 1;
    s.frames.assign(size_t(frames), 0);
    s.maskCount = uint32_t(masks.size());
    for (const auto& rows : masks) {
        const std::vector<uint8_t> bytes = MaskFromRows(rows);
        s.masks.insert(s.masks.end(), bytes.begin(), bytes.end());
    }
    return s;
}

struct Game {
    std::optional<uint64_t> optionFlags; // an options chunk with these flags; none: the options' defaults
    std::vector<std::optional<datafile::SpriteEntry>> sprites;
    std::vector<std::optional<datafile::BackgroundRecord>> backgrounds; // the tile sets
    std::vector<std::optional<datafile::PathRecord>> paths;
    std::vector<std::optional<datafile::TimelineRecord>> timelines; // moments name rows as their code
    std::vector<std::optional<datafile::ObjectRecord>> objects;
    std::vector<std::optional<datafile::RoomRecord>> rooms;
    std::vector<int32_t> gameEnd;
    float speed = 60;
    int32_t windowWidth = 800, windowHeight = 480;
    std::string projectName; // names the save area (none when empty)
};

// The room order is the rooms in their order.
inline std::vector<uint8_t> Build(const Game& game)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.gameSpeed = game.speed;
    header.windowWidth = game.windowWidth;
    header.windowHeight = game.windowHeight;
    header.lastInstanceId = 200000; // instances made while the game runs take 200001 on
    if (!game.projectName.empty())
        header.projectName = game.projectName;
    for (size_t i = 0; i < game.rooms.size(); ++i)
        header.roomOrder.push_back(uint32_t(i));
    datafile::WriteGEN8(w, header);
    if (game.optionFlags) {
        datafile::Options options;
        options.flags = *game.optionFlags;
        datafile::WriteOPTN(w, options);
    }
    if (!game.sprites.empty())
        datafile::WriteSPRT(w, game.sprites);
    if (!game.backgrounds.empty())
        datafile::WriteBGND(w, game.backgrounds);
    if (!game.paths.empty())
        datafile::WritePATH(w, game.paths);
    if (!game.timelines.empty())
        datafile::WriteTMLN(w, game.timelines);
    datafile::WriteOBJT(w, header.version, game.objects);
    datafile::WriteROOM(w, game.rooms);
    if (!game.gameEnd.empty())
        datafile::WriteTQEN(w, game.gameEnd);
    datafile::WriteSTRG(w);
    return w.Finish();
}

} // namespace framegame

// Timing method 0 (the tick sleeps to each frame's deadline) while a test runs, as it was afterwards.
class SleepTiming {
public:
    SleepTiming() { g_FramePacing.timingMethod = 0; }
    ~SleepTiming() { FramePacing_Reset(); }
    SleepTiming(const SleepTiming&) = delete;
    SleepTiming& operator=(const SleepTiming&) = delete;
};
