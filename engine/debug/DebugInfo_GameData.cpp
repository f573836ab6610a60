#include "debug/DebugInfo_GameData.h"

#include "core/Code_Variable.h"
#include "core/Console.h"
#include "data/IBuffer.h"
#include "debug/DebugInfo.h"
#include "debug/DebugInfo_Reply.h"
#include "objects/CObject.h"
#include "objects/CTimeLine.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Assets.h"
#include "core/GameData_Chunk.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"
#include "script/VM_Buffer.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kCommandGameData = 2;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr int32_t kEventTypes = 15;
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
    IBuffer* reply;
    DebugCodeToken token;
    uint32_t nextInstanceText = 0; // the "INST" display texts are handed out in order
};

int32_t g_variableLimit = VARIABLE_ID_SLOT;

const char* NameOr(const char* name, const char* missing = kNullName)
{
    return name ? name : missing;
}

uint32_t CodeIndex(const CCode* code)
{
    return uint32_t(code->m_codeIndex) & ~CODE_FLAG_CONSTRUCTOR;
}

void WriteCode(GameDataWriter& w, const CCode* code)
{
    DebugReply_U32(w.reply, CodeIndex(code));
    DebugReply_U64(w.reply, w.token(code));
}

void Version(GameDataWriter& w)
{
    DebugReply_U32(w.reply, TAG_VERSION);
    DebugReply_U32(w.reply, kGameDataVersion);
    DebugReply_U32(w.reply, 0); // Windows
}

void CodeBlocks(GameDataWriter& w)
{
    DebugReply_U32(w.reply, TAG_CODE);
    uint32_t count = 0;
    for (const CCode* code = Code_FirstBlock(); code; code = code->m_pNext)
        ++count;
    DebugReply_U32(w.reply, count);
    for (const CCode* code = Code_FirstBlock(); code; code = code->m_pNext) {
        DebugReply_U32(w.reply, CodeIndex(code));
        DebugReply_Text(w.reply, NameOr(code->m_pName));
    }
    g_DebugConsole.Output("%d code buffers added (%d)\n", int32_t(count), w.reply->m_usedSize);
}

void ObjectEvents(GameDataWriter& w, CObject& object)
{
    std::vector<std::pair<int32_t, CEvent*>> byType[kEventTypes];
    for (auto item : object.m_events) {
        int32_t type = EventKey_Type(item.key);
        if (type >= 0 && type < kEventTypes && item.value && item.value->m_pCode)
            byType[type].emplace_back(EventKey_Subtype(item.key), item.value);
    }
    for (auto& events : byType) {
        std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        DebugReply_U32(w.reply, uint32_t(events.size()));
        for (const auto& [subtype, event] : events) {
            DebugReply_U32(w.reply, uint32_t(subtype));
            WriteCode(w, event->m_pCode);
            DebugReply_Text(w.reply, NameOr(event->m_pCode->m_pName));
        }
    }
}

void Objects(GameDataWriter& w)
{
    DebugReply_U32(w.reply, TAG_OBJECTS);
    std::vector<CObject*> objects;
    for (int32_t i = 0; i < Object_Count(); ++i) {
        if (CObject* object = Object_FindByIndex(i))
            objects.push_back(object);
    }
    DebugReply_U32(w.reply, uint32_t(objects.size()));
    for (CObject* object : objects) {
        for (int32_t word : {object->m_index, int32_t(object->m_flags), object->m_spriteIndex, object->m_maskIndex,
                             object->m_depth, object->m_parentIndex})
            DebugReply_U32(w.reply, uint32_t(word));
        DebugReply_Text(w.reply, NameOr(object->m_pName));
        ObjectEvents(w, *object);
    }
}

void Scripts(GameDataWriter& w)
{
    DebugReply_U32(w.reply, TAG_SCRIPTS);
    DebugReply_U32(w.reply, uint32_t(Script_Count()));
    for (int32_t i = 0; i < Script_Count(); ++i) {
        const CScript* script = Script_GetByIndex(i);
        const CCode* code = script ? script->m_pCode : nullptr;
        if (!code) {
            DebugReply_U32(w.reply, kNone);
            DebugReply_Text(w.reply, script ? NameOr(script->m_pName) : "<unused>");
            continue;
        }
        uint64_t token = w.token(code);
        DebugReply_U32(w.reply, CodeIndex(code));
        DebugReply_U64(w.reply, token);
        DebugReply_U64(w.reply, token ? token + uint64_t(code->m_pBytecode ? code->m_pBytecode->m_entryOffset : 0) : 0);
        DebugReply_Text(w.reply, NameOr(script->m_pName));
    }
}

void Functions(GameDataWriter& w)
{
    DebugReply_U32(w.reply, TAG_FUNCTIONS);
    DebugReply_U32(w.reply, uint32_t(Function_Count()));
    for (int32_t i = 0; i < Function_Count(); ++i) {
        const BuiltinFunction* row = Function_GetRow(i);
        DebugReply_Text(w.reply, NameOr(row ? row->name : nullptr));
    }
    int32_t named = 0;
    for (int32_t n = 0; n < Variable_SlotCount(); ++n)
        named += Variable_SlotName(n) ? 1 : 0;
    DebugReply_S32(w.reply, named);
    for (int32_t n = 0; n < Variable_SlotCount(); ++n) {
        if (const char* name = Variable_SlotName(n)) {
            DebugReply_S32(w.reply, VARIABLE_ID_SLOT + n);
            DebugReply_Text(w.reply, name);
        }
    }
    g_variableLimit = VARIABLE_ID_SLOT + Variable_SlotCount();
}

void RoomCreationCodes(GameDataWriter& w, const CRoom& room)
{
    DebugReply_Text(w.reply, NameOr(room.m_pName));
    if (room.m_pCreationCode)
        WriteCode(w, room.m_pCreationCode);
    else
        DebugReply_U32(w.reply, kNone);
    std::vector<std::pair<const CCode*, int32_t>> placed;
    for (const uint8_t* record : room.m_instanceRecords) {
        if (const CCode* code = Code_GetBlock(int32_t(GameData_U32(record + kRecordCreationCode))))
            placed.emplace_back(code, int32_t(GameData_U32(record + kRecordId)));
    }
    DebugReply_U32(w.reply, uint32_t(placed.size()));
    for (const auto& [code, id] : placed) {
        WriteCode(w, code);
        DebugReply_Text(w.reply, NameOr(DebugInfo_InstanceText(w.nextInstanceText++)));
        DebugReply_U32(w.reply, uint32_t(id));
    }
}

void CreationCodes(GameDataWriter& w)
{
    DebugReply_U32(w.reply, TAG_CREATION);
    DebugReply_U32(w.reply, uint32_t(Room_GetAssetCount()));
    for (int32_t i = 0; i < Room_GetAssetCount(); ++i) {
        if (const CRoom* room = Room_GetAsset(i)) {
            RoomCreationCodes(w, *room);
            continue;
        }
        DebugReply_Text(w.reply, "");
        DebugReply_U32(w.reply, kNone);
        DebugReply_U32(w.reply, 0);
    }
}

// The data file's UI layers are not read yet: no instance element has creation code.
void UICreationCodes(GameDataWriter& w)
{
    DebugReply_U32(w.reply, TAG_UI_CREATION);
    DebugReply_U32(w.reply, 0);
}

void Timelines(GameDataWriter& w)
{
    DebugReply_U32(w.reply, TAG_TIMELINES);
    DebugReply_U32(w.reply, uint32_t(TimeLine_Count()));
    for (int32_t i = 0; i < TimeLine_Count(); ++i) {
        const CTimeLine* timeline = TimeLine_Exists(i) ? TimeLine_Get(i) : nullptr;
        if (!timeline) {
            DebugReply_Text(w.reply, "Unused");
            DebugReply_U32(w.reply, 0);
            continue;
        }
        DebugReply_Text(w.reply, TimeLine_GetName(i));
        DebugReply_U32(w.reply, uint32_t(timeline->GetMomentCount()));
        for (int32_t m = 0; m < timeline->GetMomentCount(); ++m) {
            DebugReply_U32(w.reply, uint32_t(timeline->GetMomentTime(m)));
            const CEvent* event = timeline->GetMomentEvent(m);
            if (event && event->m_pCode) {
                WriteCode(w, event->m_pCode);
            } else {
                DebugReply_U32(w.reply, kNone);
                DebugReply_U64(w.reply, 0);
            }
        }
    }
}

// {magic, length placeholder}; the offset of the placeholder.
int32_t BeginReply(IBuffer* reply)
{
    DebugReply_U32(reply, kDebugReplyMagic);
    int32_t lengthAt = reply->m_position;
    DebugReply_U32(reply, 0);
    return lengthAt;
}

uint32_t EndReply(IBuffer* reply, int32_t lengthAt)
{
    auto length = uint32_t(reply->m_position - (lengthAt - 4));
    DebugReply_PatchU32(reply, lengthAt, length);
    return length;
}

} // namespace

void Debug_SendGameData(IBuffer* reply, DebugCodeToken token)
{
    GameDataWriter w{reply, token};
    int32_t lengthAt = BeginReply(reply);
    DebugReply_U32(reply, kCommandGameData);
    Version(w);
    CodeBlocks(w);
    Objects(w);
    Scripts(w);
    Functions(w);
    CreationCodes(w);
    UICreationCodes(w);
    Timelines(w);
    EndReply(reply, lengthAt);
}

int32_t Debug_GameDataVariableLimit()
{
    return g_variableLimit;
}

void Debug_SendZZDebug(IBuffer* reply)
{
    int32_t lengthAt = BeginReply(reply);
    if (DebugInfo_IsLoaded())
        DebugReply_Bytes(reply, DebugInfo_Image(), DebugInfo_Size());
    else
        DebugReply_U32(reply, 0);
    g_DebugConsole.Output("Debug_SendZZDebug: packet size %d\n", int32_t(EndReply(reply, lengthAt)));
}
