/*
 * Walks the loaded game's tables and writes them into one reply, section after section. BeginReply
 * leaves a placeholder for the length, which EndReply patches once the size is known. Counts go
 * out ahead of their items, so a walk that skips items counts or collects them first. Where an
 * item carries no index of its own, its position is its index, and unused slots are written too.
 * The sections share one GameDataWriter, whose running number pairs the rooms' instance codes with
 * the debug file's texts.
 */
#include "debug/DebugInfo_GameData.h"

#include "core/Code_Variable.h"
#include "core/Console.h"
#include "debug/DebugInfo.h"
#include "debug/Debug_Packets.h"
#include "debug/Debug_Views.h"
#include "objects/CObject.h"
#include "objects/CTimeLine.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Assets.h"
#include "core/GameData_Chunk.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Debug_Tokens.h"
#include "script/Event_Numbers.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"
#include "script/VM_Buffer.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kCommandGameData = 2;
// Written where a code index would stand when there is no code. What follows differs: a script
// goes on with its name, a room with its count of instance codes, a timeline moment with a u64 0.
constexpr uint32_t kNone = 0xFFFFFFFF;
// Byte offsets of the instance's id and creation code within a room's instance record.
constexpr uint32_t kRecordId = 0x0C;
constexpr uint32_t kRecordCreationCode = 0x10;
constexpr const char* kNullName = "<null>";

enum GameDataTag : uint32_t {
    TAG_VERSION = 0x5645525F,   // VER_
    TAG_CODE = 0x434F4445,      // CODE
    TAG_OBJECTS = 0x4F424A5F,   // OBJ_
    TAG_SCRIPTS = 0x53435254,   // SCRT
    TAG_FUNCTIONS = 0x46554E43, // FUNC
    TAG_CREATION = 0x43434F44,  // CCOD
    TAG_UI_CREATION = 0x55494343, // UICC
    TAG_TIMELINES = 0x544D4C4E, // TMLN
};

struct GameDataWriter {
    DebugWriter& reply;
    uint32_t nextInstanceText = 0; // the "INST" display texts are handed out in order
};

const char* NameOr(const char* name, const char* missing = kNullName)
{
    return name ? name : missing;
}

uint32_t CodeIndex(const CCode* code)
{
    // The constructor flag shares the word with the index; it is masked off so that a block has
    // the same number in every section.
    return uint32_t(code->m_codeIndex) & ~CODE_FLAG_CONSTRUCTOR;
}

void WriteCode(GameDataWriter& w, const CCode* code)
{
    w.reply.U32(CodeIndex(code));
    w.reply.U64(Debug_TokenForCode(code));
}

void Version(GameDataWriter& w)
{
    w.reply.U32(TAG_VERSION);
    w.reply.U32(kGameDataVersion);
    w.reply.U32(0); // Windows
}

void CodeBlocks(GameDataWriter& w)
{
    w.reply.U32(TAG_CODE);
    uint32_t count = 0;
    // Both loops must visit the same blocks, or the count would not match what follows it.
    for (const CCode* code = Code_FirstBlock(); code; code = code->m_pNext)
        ++count;
    w.reply.U32(count);
    for (const CCode* code = Code_FirstBlock(); code; code = code->m_pNext) {
        w.reply.U32(CodeIndex(code));
        w.reply.Text(NameOr(code->m_pName));
    }
    g_DebugConsole.Output("%d code buffers added (%d)\n", int32_t(count), int32_t(w.reply.Size()));
}

void ObjectEvents(GameDataWriter& w, CObject& object)
{
    // Events are grouped by type and sorted by subtype, so the reply does not depend on the order
    // of m_events. Each type's count is written even when it is 0, because the type itself is not
    // sent: an object with only subtypes 2 and 0 of type 1 writes 0, then 2 and the events 0 and
    // 2, then a 0 for each further type.
    std::vector<std::pair<int32_t, CEvent*>> byType[kEventTypeCount];
    for (auto item : object.m_events) {
        int32_t type = EventKey_Type(item.key);
        // The range check also guards the index into byType; events without code are left out.
        if (type >= 0 && type < kEventTypeCount && item.value && item.value->m_pCode)
            byType[type].emplace_back(EventKey_Subtype(item.key), item.value);
    }
    for (auto& events : byType) {
        std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        w.reply.U32(uint32_t(events.size()));
        for (const auto& [subtype, event] : events) {
            w.reply.U32(uint32_t(subtype));
            WriteCode(w, event->m_pCode);
            w.reply.Text(NameOr(event->m_pCode->m_pName));
        }
    }
}

void Objects(GameDataWriter& w)
{
    w.reply.U32(TAG_OBJECTS);
    // Indices may have holes, so the objects found are collected for the count, and each sends its
    // own m_index.
    std::vector<CObject*> objects;
    for (int32_t i = 0; i < Object_Count(); ++i) {
        if (CObject* object = Object_FindByIndex(i))
            objects.push_back(object);
    }
    w.reply.U32(uint32_t(objects.size()));
    for (CObject* object : objects) {
        // The order of these six words is the layout on the wire.
        for (int32_t word : {object->m_index, int32_t(object->m_flags), object->m_spriteIndex, object->m_maskIndex,
                             object->m_depth, object->m_parentIndex})
            w.reply.U32(uint32_t(word));
        w.reply.Text(NameOr(object->m_pName));
        ObjectEvents(w, *object);
    }
}

void Scripts(GameDataWriter& w)
{
    w.reply.U32(TAG_SCRIPTS);
    w.reply.U32(uint32_t(Script_Count()));
    for (int32_t i = 0; i < Script_Count(); ++i) {
        const CScript* script = Script_GetByIndex(i);
        const CCode* code = script ? script->m_pCode : nullptr;
        // A slot without code still takes its place, but sends no tokens.
        if (!code) {
            w.reply.U32(kNone);
            w.reply.Text(script ? NameOr(script->m_pName) : "<unused>");
            continue;
        }
        uint64_t token = Debug_TokenForCode(code);
        w.reply.U32(CodeIndex(code));
        w.reply.U64(token);
        // The second token is the script's entry point inside its block: token 0x1000 with entry
        // offset 0x20 gives 0x1020. A token of 0 stays 0 instead of turning into the bare offset.
        w.reply.U64(token ? token + uint64_t(code->m_pBytecode ? code->m_pBytecode->m_entryOffset : 0) : 0);
        w.reply.Text(NameOr(script->m_pName));
    }
}

void Functions(GameDataWriter& w)
{
    w.reply.U32(TAG_FUNCTIONS);
    w.reply.U32(uint32_t(Function_Count()));
    for (int32_t i = 0; i < Function_Count(); ++i) {
        // A missing row is sent as "<null>", so that the later functions keep their numbers.
        const BuiltinFunction* row = Function_GetRow(i);
        w.reply.Text(NameOr(row ? row->name : nullptr));
    }
    // Slots without a name are skipped, hence the count beforehand and the explicit id: slot 7 is
    // sent as 100007.
    int32_t named = 0;
    for (int32_t n = 0; n < Variable_SlotCount(); ++n)
        named += Variable_SlotName(n) ? 1 : 0;
    w.reply.S32(named);
    for (int32_t n = 0; n < Variable_SlotCount(); ++n) {
        if (const char* name = Variable_SlotName(n)) {
            w.reply.S32(VARIABLE_ID_SLOT + n);
            w.reply.Text(name);
        }
    }
    // The views send the variables named here by id from now on, the others by name.
    Debug_SetNamedVariableLimit(VARIABLE_ID_SLOT + Variable_SlotCount());
}

void RoomCreationCodes(GameDataWriter& w, const CRoom& room)
{
    w.reply.Text(NameOr(room.m_pName));
    if (room.m_pCreationCode)
        WriteCode(w, room.m_pCreationCode);
    else
        w.reply.U32(kNone);
    // Only instances whose creation code resolves to a block are kept; their number must be known
    // before the first is written.
    std::vector<std::pair<const CCode*, int32_t>> placed;
    for (const uint8_t* record : room.m_instanceRecords) {
        if (const CCode* code = Code_GetBlock(int32_t(GameData_U32(record + kRecordCreationCode))))
            placed.emplace_back(code, int32_t(GameData_U32(record + kRecordId)));
    }
    w.reply.U32(uint32_t(placed.size()));
    for (const auto& [code, id] : placed) {
        WriteCode(w, code);
        // The number runs on across rooms: if the first room places 2 codes, the next room's first
        // one takes text 2. Skipping an instance here, or visiting the rooms in another order,
        // would shift the texts of those after it.
        w.reply.Text(NameOr(DebugInfo_InstanceText(w.nextInstanceText++)));
        w.reply.U32(uint32_t(id));
    }
}

void CreationCodes(GameDataWriter& w)
{
    w.reply.U32(TAG_CREATION);
    w.reply.U32(uint32_t(Room_GetAssetCount()));
    for (int32_t i = 0; i < Room_GetAssetCount(); ++i) {
        if (const CRoom* room = Room_GetAsset(i)) {
            RoomCreationCodes(w, *room);
            continue;
        }
        // An empty room slot has the fields of a room without codes: name, no creation code, no
        // instances.
        w.reply.Text("");
        w.reply.U32(kNone);
        w.reply.U32(0);
    }
}

// The data file's UI layers are not read yet: no instance element has creation code.
void UICreationCodes(GameDataWriter& w)
{
    w.reply.U32(TAG_UI_CREATION);
    w.reply.U32(0);
}

void Timelines(GameDataWriter& w)
{
    w.reply.U32(TAG_TIMELINES);
    w.reply.U32(uint32_t(TimeLine_Count()));
    for (int32_t i = 0; i < TimeLine_Count(); ++i) {
        const CTimeLine* timeline = TimeLine_Exists(i) ? TimeLine_Get(i) : nullptr;
        if (!timeline) {
            // The slot is kept with no moments, so the timelines after it keep their indices.
            w.reply.Text("Unused");
            w.reply.U32(0);
            continue;
        }
        w.reply.Text(TimeLine_GetName(i));
        w.reply.U32(uint32_t(timeline->GetMomentCount()));
        for (int32_t m = 0; m < timeline->GetMomentCount(); ++m) {
            w.reply.U32(uint32_t(timeline->GetMomentTime(m)));
            const CEvent* event = timeline->GetMomentEvent(m);
            if (event && event->m_pCode) {
                WriteCode(w, event->m_pCode);
            } else {
                // As wide as what WriteCode sends, a u32 and a u64, so the moments are all of one
                // size.
                w.reply.U32(kNone);
                w.reply.U64(0);
            }
        }
    }
}

// {magic, length placeholder}; where the reply starts.
size_t BeginReply(DebugWriter& reply)
{
    // The reply may already hold data, so the start is remembered instead of taken as 0.
    size_t start = reply.Size();
    reply.U32(kDebugMagic);
    reply.U32(0);
    return start;
}

// The length patched once the reply is whole.
uint32_t EndReply(DebugWriter& reply, size_t start)
{
    // The length counts from the magic, so it includes the 8 bytes of magic and length.
    auto length = uint32_t(reply.Size() - start);
    reply.PatchU32(start + 4, length);
    return length;
}

} // namespace

void Debug_SendGameData(DebugWriter& reply)
{
    // Made anew for each reply, so the instance texts start again from 0.
    GameDataWriter w{reply};
    size_t start = BeginReply(reply);
    reply.U32(kCommandGameData);
    Version(w);
    CodeBlocks(w);
    Objects(w);
    Scripts(w);
    Functions(w);
    CreationCodes(w);
    UICreationCodes(w);
    Timelines(w);
    EndReply(reply, start);
}

void Debug_SendZZDebug(DebugWriter& reply)
{
    size_t start = BeginReply(reply);
    // Without a file the reply is 12 bytes: magic, the length 12 and a 0.
    if (DebugInfo_IsLoaded())
        reply.Raw(DebugInfo_Image(), DebugInfo_Size());
    else
        reply.U32(0);
    g_DebugConsole.Output("Debug_SendZZDebug: packet size %d\n", int32_t(EndReply(reply, start)));
}
