// A game for the whole-engine sequence tests: its compiled script table holds four scripts that log their name with
// the playing sequence they ran on (the sequences' event members name them), and its data file holds the test's
// sequences, sprites and one room that places them.
#pragma once

#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_SCPT.h"
#include "datafile/Chunk_SEQN.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "script/Code_Main.h"
#include "script/Code_StackTrace.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "sequences/Sequence_Class.h"
#include "sequences/Sequence_Events.h"

#include <optional>
#include <string>
#include <vector>

namespace seqgame {

// What a script saw: its name, the playing sequence it ran on (-1 for any other self), and the message of the
// broadcast being raised ("" for none).
struct Ran {
    std::string name;
    int32_t instance;
    float head;
    std::string message = "";
};

inline std::string BroadcastMessage()
{
    const CDS_Map* map = DsMap_Get(Sequence_EventData());
    RValue key;
    RValue_InitString(&key, "message");
    const CDS_Map::Node* node = map ? map->Find(&key) : nullptr;
    RValue_Free(&key);
    return node && node->value.Kind() == VALUE_STRING && node->value.str && node->value.str->text
               ? node->value.str->text
               : "";
}
inline std::vector<Ran> g_ran;
inline ScriptStackFrame* g_stackHead = nullptr;

template <int Row>
RValue* Script(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int, RValue**)
{
    static const char* const kNames[] = {"seq_step", "seq_create", "seq_destroy", "seq_clean_up"};
    const bool playing = self && self->m_kind == OBJECT_KIND_SEQUENCE_INSTANCE && other == self;
    const auto* instance = playing ? static_cast<const CSequenceInstance*>(self) : nullptr;
    g_ran.push_back(
        {kNames[Row], instance ? instance->m_id : -1, instance ? instance->m_headPosition : -1, BroadcastMessage()});
    RValue_InitUndefined(result);
    return result;
}

inline const TSLScriptTableEntry kTable[] = {
    {"tsl_Script_seq_step", reinterpret_cast<TSLEntryFunction>(&Script<0>), nullptr},
    {"tsl_Script_seq_create", reinterpret_cast<TSLEntryFunction>(&Script<1>), nullptr},
    {"tsl_Script_seq_destroy", reinterpret_cast<TSLEntryFunction>(&Script<2>), nullptr},
    {"tsl_Script_seq_clean_up", reinterpret_cast<TSLEntryFunction>(&Script<3>), nullptr},
};

inline void Link(CompiledGameDescriptor* record)
{
    *record = CompiledGameDescriptor{};
    record->scriptCount = int32_t(std::size(kTable));
    record->scripts = kTable;
    record->stackTraceHead = &g_stackHead;
}

// The runs of one script, in order.
inline std::vector<Ran> RunsOf(const std::string& name)
{
    std::vector<Ran> runs;
    for (const Ran& ran : g_ran) {
        if (ran.name == name)
            runs.push_back(ran);
    }
    return runs;
}

// A sequence whose event members name the four scripts.
inline datafile::SequenceRecord WithEvents(datafile::SequenceRecord s)
{
    s.functions = {{3, "seq_step"}, {0, "seq_create"}, {1, "seq_destroy"}, {2, "seq_clean_up"}};
    return s;
}

struct Game {
    std::vector<std::optional<datafile::SequenceRecord>> sequences;
    std::vector<std::optional<datafile::SpriteEntry>> sprites;
    datafile::RoomRecord room;
};

// Game speed 60; the scripts before the sequences, which name them.
inline std::vector<uint8_t> Build(const Game& game)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "SequenceGame";
    header.gameSpeed = 60;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    if (!game.sprites.empty())
        datafile::WriteSPRT(w, game.sprites);
    std::vector<std::optional<datafile::ScriptEntry>> scripts;
    for (uint32_t row = 0; row < std::size(kTable); ++row)
        scripts.push_back(datafile::ScriptEntry{std::string(kTable[row].name).substr(11), row});
    datafile::WriteSCPT(w, scripts);
    datafile::WriteSEQN(w, game.sequences);
    datafile::WriteROOM(w, {game.room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

} // namespace seqgame
