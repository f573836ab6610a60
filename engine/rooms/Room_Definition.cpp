// CRoom's settings: the defaults, the record of the data file, the running copy of a definition and emptying a room.
#include "rooms/CRoom.h"

#include "core/GameData_Chunk.h"
#include "objects/CInstance.h"
#include "objects/Collision_Trees.h"
#include "objects/Event_Dispatch.h"
#include "rooms/CCameraManager.h"
#include "rooms/Layer_Build.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Assets.h"
#include "script/Code_Main.h"
#include "script/Event_Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Reserved by PushCreationOrder when its caller gives no positive count.
constexpr int32_t kFirstCreationOrderCapacity = 256;
// A code word of a placed-instance record that names no code-table slot.
constexpr int32_t kNoCode = -1;
// A definition made by scripts: the room record's words up to the sequence list, all 0 but the speed.
constexpr size_t kEmptyDefinitionBytes = 0x64;
constexpr uint32_t kViewRecordBytes = 14 * 4;
// The record's end by its version: the fixed words, then the layer list (2) and the sequence list (3).
constexpr uint32_t kRecordBytesV1 = 0x5C;
constexpr uint16_t kFlagViews = 0x1;
constexpr uint16_t kFlagClearViewBackground = 0x2;
// When set the display is not cleared, so LoadFromDefinition stores the opposite in
// m_clearDisplayBuffer.
constexpr uint16_t kFlagKeepDisplay = 0x4;
constexpr uint8_t kPhysicsDataVersion = 6;

// The defaults a view takes at a reset (its surface stays).
void ResetView(CView& view)
{
    int32_t surface = view.surfaceId;
    view = CView{};
    view.wview = 640;
    view.hview = 480;
    view.wport = 640;
    view.hport = 480;
    view.hborder = 32;
    view.vborder = 32;
    view.hspeed = -1;
    view.vspeed = -1;
    view.surfaceId = surface;
}

void FreeList(CRoom& room, CInstanceList& list)
{
    // The head is read anew on each pass, so no pointer to a deleted instance is followed. The
    // loop relies on DeleteInstance taking the instance off its list.
    while (CInstance* instance = list.m_pFirst)
        room.DeleteInstance(instance, true);
}

// A float of the file as a whole number: 0 for what is no finite number, clamped to 32 bits.
int32_t WholeNumber(float value)
{
    if (!std::isfinite(value))
        return 0;
    // Clamped as a double, which holds both limits exactly; a float would round 2147483647 up to
    // 2147483648, and converting that is undefined. So 9.8 gives 9, -9.8 gives -9 and 1e20 gives
    // 2147483647.
    return int32_t(std::clamp(double(std::trunc(value)), double(INT32_MIN), double(INT32_MAX)));
}

// What a failed record check names: "room 3's view list" and the like.
struct Named {
    char text[96];
    template <typename... Args>
    explicit Named(const char* format, Args... args)
    {
        // Longer texts are cut to 95 characters and a final zero. A temporary Named lives until
        // the end of the full expression, long enough for the check that gets its text.
        std::snprintf(text, sizeof text, format, args...);
    }
};

// A list {u32 count, count u32 positions} named by the reference at refAt (0: empty): its count and where its
// positions begin.
bool ReadList(const GameDataReader& r, uint32_t refAt, const char* what, uint32_t* count, uint32_t* itemsAt)
{
    *count = 0;
    *itemsAt = 0;
    if (r.U32(refAt) == 0)
        return true;
    uint32_t listAt = 0;
    if (!r.Refers(refAt, 4, what, &listAt))
        return false;
    *count = r.U32(listAt);
    *itemsAt = listAt + 4;
    // Both outputs are already set when this check fails, so callers may use them only after a
    // true result.
    return r.Holds(*itemsAt, 4 * uint64_t(*count), what);
}

bool RequireEmpty(const GameDataReader& r, uint32_t refAt, const char* what, const char* found)
{
    uint32_t count = 0, itemsAt = 0;
    if (!ReadList(r, refAt, what, &count, &itemsAt))
        return false;
    // A list that is present but holds no entries passes just like a reference of 0.
    if (count == 0)
        return true;
    GameData_LoadError(r.chunk, uint64_t(r.chunk.offset) + refAt, "no %s (\"%s\"), found %u", what, found, count);
    return false;
}

bool ReadViews(const GameDataReader& r, uint32_t at, CRoom* room)
{
    uint32_t count = 0, itemsAt = 0;
    if (!ReadList(r, at + 0x2C, "the view list", &count, &itemsAt))
        return false;
    // Must come before the loop, which indexes m_views with i. The error points at the count word,
    // 4 bytes before the first position.
    if (count > uint32_t(ROOM_VIEW_COUNT)) {
        GameData_LoadError(r.chunk, uint64_t(r.chunk.offset) + itemsAt - 4, "at most %d views, found %u",
                           ROOM_VIEW_COUNT, count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        if (!r.Refers(itemsAt + 4 * i, kViewRecordBytes, Named("view %u's record", i).text, &v))
            return false;
        // Views past the count keep the defaults that Reset gave them.
        CView& view = room->m_views[i];
        view.visible = r.U32(v) != 0;
        view.xview = float(r.I32(v + 4));
        view.yview = float(r.I32(v + 8));
        view.wview = float(r.I32(v + 12));
        view.hview = float(r.I32(v + 16));
        view.xport = r.I32(v + 20);
        view.yport = r.I32(v + 24);
        view.wport = r.I32(v + 28);
        view.hport = r.I32(v + 32);
        view.hborder = r.I32(v + 36);
        view.vborder = r.I32(v + 40);
        view.hspeed = r.I32(v + 44);
        view.vspeed = r.I32(v + 48);
        view.object = r.I32(v + 52);
        view.angle = 0;
        // The camera is made from the raw record rather than from the view filled above. CopyFrom
        // later clones it by this id for each copy of the room.
        view.cameraId = g_CameraManager.CreateFromView(r.chunk.body + v)->id;
    }
    return true;
}

// Record versions 2 and up: the layers of the list the record names (none for position 0).
bool ReadLayers(const GameDataReader& r, uint32_t at, CRoom* room)
{
    if (r.U32(at + 0x5C) == 0)
        return true;
    uint32_t listAt = 0;
    return r.Refers(at + 0x5C, 4, "the layer list", &listAt) && Layer_LoadRoomLayers(room, r.chunk, listAt);
}

// Record versions 3 and up: the sequence indices the record lists, handed to the sequences, which place each on a
// layer of its own.
bool ReadSequences(const GameDataReader& r, uint32_t at, CRoom* room)
{
    uint32_t count = 0, itemsAt = 0;
    if (!ReadList(r, at + 0x60, "the sequence list", &count, &itemsAt))
        return false;
    const LayerSequenceHooks& hooks = Layer_SequenceHooks();
    // Without an installed hook the sequences are skipped and the load still succeeds.
    if (count == 0 || !hooks.addRoomSequences)
        return true;
    std::vector<int32_t> indices(count);
    for (uint32_t i = 0; i < count; ++i)
        indices[i] = r.I32(itemsAt + 4 * i);
    // The pointer is good only during the call, because the vector ends with this function.
    hooks.addRoomSequences(room, indices.data(), int32_t(count));
    return true;
}

// Each record stays in the data file; its two code words become code-table slots.
bool ReadPlacedInstances(const GameDataReader& r, uint32_t at, CRoom* room)
{
    uint32_t count = 0, itemsAt = 0;
    if (!ReadList(r, at + 0x30, "the placed-instance list", &count, &itemsAt))
        return false;
    room->m_instanceRecords.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        if (!r.Refers(itemsAt + 4 * i, ROOM_INSTANCE_RECORD_BYTES, Named("placed instance %u's record", i).text,
                      &record))
            return false;
        uint8_t* bytes = r.chunk.body + record;
        // These are the two words MakePlacedInstance reads as creation and pre-create code. The
        // slot overwrites the code index in the chunk itself, so a record may be converted only
        // once: a second pass would take the slot for a code index.
        for (uint32_t codeAt : {0x10u, 0x2Cu}) {
            int32_t slot = Code_CreateBlock(int32_t(GameData_U32(bytes + codeAt)));
            // Written lowest byte first, as GameData_U32 reads it back: slot 0x0102 becomes 02 01
            // 00 00.
            for (int b = 0; b < 4; ++b)
                bytes[codeAt + b] = uint8_t(uint32_t(slot) >> (8 * b));
        }
        // A pointer into the chunk and not a copy, so the chunk's body must outlive the rooms read
        // from it.
        room->m_instanceRecords.push_back(bytes);
    }
    return true;
}

bool ReadCreationOrder(const GameDataReader& r, uint32_t at, CRoom* room)
{
    uint32_t count = 0, itemsAt = 0;
    if (!ReadList(r, at + 0x38, "the creation-order list", &count, &itemsAt))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        room->PushCreationOrder(r.I32(itemsAt + 4 * i), int32_t(count));
    return true;
}

// A placed record's instance, on the active list and in the id table.
CInstance* MakePlacedInstance(CRoom* room, const uint8_t* record)
{
    auto i32 = [record](uint32_t at) { return int32_t(GameData_U32(record + at)); };
    auto f32 = [record](uint32_t at) { return GameData_F32(record + at); };
    // The record has the object at 0x08 and the id at 0x0C, while the constructor takes the id
    // first, hence the swapped offsets.
    auto* instance = new CInstance(float(i32(0x00)), float(i32(0x04)), i32(0x0C), i32(0x08), true);
    // Both words hold code-table slots by now, or -1 in a record made by AddInstanceRecord.
    instance->m_pCreationCode = Code_GetBlock(i32(0x10));
    instance->m_pPreCreateCode = Code_GetBlock(i32(0x2C));
    instance->SetImageXScale(f32(0x14));
    instance->SetImageYScale(f32(0x18));
    instance->i_imagespeed = f32(0x1C);
    instance->i_imageindex = float(i32(0x20));
    // The low 24 bits are the tint and the top byte is the alpha: 0x80FFFFFF gives tint 0xFFFFFF
    // and alpha 128 / 255, about 0.5.
    uint32_t colour = GameData_U32(record + 0x24);
    instance->SetImageBlend(colour & 0xFFFFFF);
    instance->SetImageAlpha(float(colour >> 24) / 255.0f);
    instance->SetImageAngle(f32(0x28));
    // Comes after the scale and angle setters, so the record's values are in place when the body
    // is rebuilt.
    instance->RebuildPhysicsBody();
    // Looked up by instance id among the room's layers, which is why CopyFrom copies the layers
    // before it makes instances.
    instance->m_layerId = Layer_GetInstanceLayerId(room, instance->m_id);
    room->AddInstance(instance);
    return instance;
}

void WriteU32(uint8_t* at, uint32_t value)
{
    for (int b = 0; b < 4; ++b)
        at[b] = uint8_t(value >> (8 * b));
}

void WriteF32(uint8_t* at, float value)
{
    uint32_t word;
    // Copies the bit pattern without a pointer cast, which would break the aliasing rules; 1.0f is
    // stored as 00 00 80 3F.
    std::memcpy(&word, &value, 4);
    WriteU32(at, word);
}

bool Carried(const std::vector<CInstance*>& carried, int32_t id)
{
    return std::any_of(carried.begin(), carried.end(), [id](const CInstance* i) { return i->m_id == id; });
}

void CleanUpUnless(CInstanceList& list, uint32_t skipped)
{
    // Nothing is deleted here: the instances stay on the list until Reset frees them, after the
    // events of both lists.
    for (CInstance* instance = list.m_pFirst; instance; instance = instance->m_pNext) {
        if (instance->m_Instflags & skipped)
            continue;
        // Set before the event, so code the event runs already sees the instance as being
        // destroyed.
        instance->m_Instflags |= INSTANCE_DESTROYING;
        PerformEventOwn(instance, instance, EVENT_CLEAN_UP, 0);
    }
}

} // namespace

void CRoom::Reset()
{
    m_width = 640;
    m_height = 480;
    m_speed = 30;
    m_persistent = 0;
    m_viewsEnabled = 0;
    m_clearViewportBackground = 0;
    m_clearDisplayBuffer = 0;
    m_caption.clear();
    m_pCreationCode = nullptr;
    m_pDefinition = nullptr;
    // Only the pointers go. The bytes in m_ownRecords, the name and m_ownsDefinition are left
    // alone by a reset.
    m_instanceRecords.clear();
    m_physicsWorld = 0;
    for (CView& view : m_views)
        ResetView(view);
    // Instances go before the physics world that holds their bodies and before the layers they
    // refer to.
    FreeList(*this, m_Active);
    FreeList(*this, m_Deactive);
    FreePhysicsWorld();
    m_creationOrder.clear();
    FreeLayers();
    m_sequenceElementIds.clear();
}

bool CRoom::LoadFromDefinition(const GameDataChunk& chunk, uint32_t at, uint8_t dataVersion)
{
    Reset();
    const GameDataReader r{chunk};
    // The version word at 0x26 has to be readable before it can tell the full length, so the
    // shortest record is checked first.
    if (!r.Holds(at, kRecordBytesV1, "a room record"))
        return false;
    uint16_t flags = r.U16(at + 0x24);
    int16_t version = int16_t(r.U16(at + 0x26));
    // Gives 0x5C bytes for version 1, 0x60 for version 2 and 0x64 from version 3 on. Version 4
    // adds no length, as its creation-order reference lies at 0x38.
    uint32_t bytes = kRecordBytesV1 + (version >= 2 ? 4 : 0) + (version >= 3 ? 4 : 0);
    const char* name = nullptr;
    const char* caption = nullptr;
    if (!r.Holds(at, bytes, Named("a room record of version %d", version).text) ||
        !GameData_ReadString(chunk, at + 0x00, &name) || !GameData_ReadString(chunk, at + 0x04, &caption))
        return false;
    // Up to here only defaults are in place, so a record that fails the checks above leaves a
    // reset room. A failure in one of the lists below leaves the settings filled in.
    m_pDefinition = chunk.body + at;
    m_pName = name;
    m_caption = caption ? caption : "";
    m_width = r.I32(at + 0x08);
    m_height = r.I32(at + 0x0C);
    m_speed = r.I32(at + 0x10);
    m_persistent = r.U32(at + 0x14) != 0;
    int32_t code = r.I32(at + 0x20);
    m_pCreationCode = code == -1 ? nullptr : Code_GetBlock(Code_CreateBlock(code));
    m_viewsEnabled = (flags & kFlagViews) != 0;
    m_clearViewportBackground = (flags & kFlagClearViewBackground) != 0;
    m_clearDisplayBuffer = (flags & kFlagKeepDisplay) == 0;
    // For older data files the physics world stays off, as Reset left it.
    if (dataVersion >= kPhysicsDataVersion) {
        m_physicsWorld = r.U32(at + 0x3C) != 0;
        m_physicsGravityX = WholeNumber(r.F32(at + 0x50));
        m_physicsGravityY = WholeNumber(r.F32(at + 0x54));
        m_physicsPixToMeters = r.F32(at + 0x58);
    }
    // The chain stops at the first failure. The version tests keep the references at 0x5C and 0x60
    // unread in records too short to have them, and the sequences come last because they add to
    // the layers.
    return RequireEmpty(r, at + 0x28, "old-style backgrounds", "Background found") && ReadViews(r, at, this) &&
           ReadPlacedInstances(r, at, this) && RequireEmpty(r, at + 0x34, "old-style tiles", "Room tiles found") &&
           (version < 4 || ReadCreationOrder(r, at, this)) && (version < 2 || ReadLayers(r, at, this)) &&
           (version < 3 || ReadSequences(r, at, this));
}

// Copies the settings first, then makes the physics world, the views, the layers and the records,
// and the instances last, since they need all of these. Every copy gets its own cameras; the
// records are shared with the source unless this room owns its definition.
void CRoom::CopyFrom(const CRoom* source, bool reset, bool createInstances, const std::vector<CInstance*>& carried)
{
    // Runs before the null test, so a null source with reset set gives an emptied room.
    if (reset)
        Reset();
    if (!source)
        return;
    m_pName = source->m_pName;
    m_caption = source->m_caption;
    m_width = source->m_width;
    m_height = source->m_height;
    m_speed = source->m_speed;
    m_persistent = source->m_persistent;
    m_pCreationCode = source->m_pCreationCode;
    m_physicsWorld = source->m_physicsWorld;
    m_physicsGravityX = source->m_physicsGravityX;
    m_physicsGravityY = source->m_physicsGravityY;
    m_physicsPixToMeters = source->m_physicsPixToMeters;
    // The world comes before the instances, which take their bodies in it.
    FreePhysicsWorld();
    m_pPhysicsWorld = Room_PhysicsHooks().create ? Room_PhysicsHooks().create(source) : nullptr;
    m_viewsEnabled = source->m_viewsEnabled;
    m_clearViewportBackground = source->m_clearViewportBackground;
    m_clearDisplayBuffer = source->m_clearDisplayBuffer;
    for (int32_t v = 0; v < ROOM_VIEW_COUNT; ++v) {
        // The surface id belongs to this room's view, so it is saved while the rest of the view is
        // overwritten.
        int32_t surface = m_views[v].surfaceId;
        m_views[v] = source->m_views[v];
        m_views[v].surfaceId = surface;
        // With a camera of its own a running room can move its view without moving the
        // definition's; -1 marks a view whose camera could not be cloned.
        CCamera* clone = g_CameraManager.CloneCamera(source->m_views[v].cameraId);
        m_views[v].cameraId = clone ? clone->id : -1;
    }
    CopyLayersFrom(source);
    if (m_ownsDefinition)
        CopyRecords(source);
    else {
        // Both lead to memory the source uses, either the chunk or the source's m_ownRecords,
        // which has to last as long as this room reads them.
        m_pDefinition = source->m_pDefinition;
        m_instanceRecords = source->m_instanceRecords;
    }
    // The file's own creation order serves the first entry of the game's first room; every other entry creates in
    // the records' order (also a first room whose file gives no order).
    bool firstEntry = !Room_FirstRoomBuilt() && Room_IsFirstRoomDefinition(source);
    bool fileOrder = firstEntry && !source->m_creationOrder.empty();
    if (fileOrder) {
        for (int32_t id : source->m_creationOrder)
            PushCreationOrder(id, int32_t(source->m_creationOrder.size()));
    }
    if (createInstances && source->m_pDefinition) {
        for (const uint8_t* record : m_instanceRecords) {
            int32_t objectIndex = int32_t(GameData_U32(record + 0x08));
            int32_t id = int32_t(GameData_U32(record + 0x0C));
            // A negative object index makes no instance. An id among the carried instances already
            // has its instance, and making it again would give two instances one id.
            if (objectIndex < 0 || Carried(carried, id))
                continue;
            MakePlacedInstance(this, record);
            // With the file's order the ids were pushed above, those of skipped records included;
            // otherwise the list is built here from the instances really made.
            if (!fileOrder)
                PushCreationOrder(id, int32_t(m_instanceRecords.size()));
        }
    }
    // Comes after firstEntry is worked out, so the first entry still finds the flag unset. A room
    // that owns its definition has another record and does not set it.
    if (Room_IsFirstRoomDefinition(this))
        Room_SetFirstRoomBuilt(true);
}

void CRoom::FreePhysicsWorld()
{
    if (m_pPhysicsWorld && Room_PhysicsHooks().free)
        Room_PhysicsHooks().free(m_pPhysicsWorld);
    m_pPhysicsWorld = nullptr;
}

void CRoom::Clear()
{
    CRoom* previous = Room_GetCurrent();
    // The events run with this room as the current one, even when another room is on show.
    Room_SetCurrent(this);
    CleanUpUnless(m_Active, INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT | INSTANCE_UI_ROOM_SPACE);
    // This mask leaves out INSTANCE_DEACTIVATED, so deactivated instances get their Clean Up event
    // as well.
    CleanUpUnless(m_Deactive, INSTANCE_DESTROYED | INSTANCE_PERSISTENT | INSTANCE_UI_ROOM_SPACE);
    Reset();
    // Freed after Reset, which has dropped the pointers into these records.
    m_ownRecords.clear();
    // Putting this room itself back would leave the current-room pointer on a room that Release
    // deletes next, so null takes its place.
    Room_SetCurrent(previous == this ? nullptr : previous);
    // The trees follow the room that is current now; a query for all has to ask again.
    Collision_RebuildTrees(true);
    Collision_SetAllInstancesMode(false);
}

void CRoom::MakeEmptyDefinition()
{
    auto record = std::make_unique<uint8_t[]>(kEmptyDefinitionBytes);
    std::fill(record.get(), record.get() + kEmptyDefinitionBytes, 0);
    WriteU32(record.get() + 0x10, uint32_t(m_speed));
    m_pDefinition = record.get();
    m_ownRecords.push_back(std::move(record));
    m_ownsDefinition = true;
}

void CRoom::CopyRecords(const CRoom* source)
{
    MakeEmptyDefinition();
    // back() is the room record just pushed, so this has to come before OwnRecord adds others
    // behind it.
    WriteU32(m_ownRecords.back().get() + 0x10, uint32_t(source->m_speed));
    m_instanceRecords.clear();
    for (const uint8_t* record : source->m_instanceRecords)
        m_instanceRecords.push_back(OwnRecord(record));
}

uint8_t* CRoom::OwnRecord(const uint8_t* bytes)
{
    auto record = std::make_unique<uint8_t[]>(ROOM_INSTANCE_RECORD_BYTES);
    std::copy(bytes, bytes + ROOM_INSTANCE_RECORD_BYTES, record.get());
    m_ownRecords.push_back(std::move(record));
    // Stays valid when m_ownRecords grows: the vector moves its unique_ptrs, not the arrays they
    // own.
    return m_ownRecords.back().get();
}

int32_t CRoom::AddInstanceRecord(float x, float y, int32_t objectIndex)
{
    // Zeroed first, so the words not written below, the image index at 0x20 and the angle at 0x28,
    // are 0.
    uint8_t record[ROOM_INSTANCE_RECORD_BYTES] = {};
    int32_t id = Instance_TakeNextId();
    // These five land at 0x00 to 0x10 in the layout MakePlacedInstance reads.
    const int32_t words[] = {int32_t(x), int32_t(y), objectIndex, id, kNoCode};
    for (size_t i = 0; i < std::size(words); ++i)
        WriteU32(record + 4 * i, uint32_t(words[i]));
    WriteF32(record + 0x14, 1.0f);
    WriteF32(record + 0x18, 1.0f);
    WriteF32(record + 0x1C, 1.0f);
    // Tint 0xFFFFFF with alpha 255 / 255, so an added instance starts untinted and opaque.
    WriteU32(record + 0x24, 0xFFFFFFFF);
    WriteU32(record + 0x2C, uint32_t(kNoCode));
    m_instanceRecords.push_back(OwnRecord(record));
    // The first entry may still take its creation order from this definition, and CopyFrom then
    // adds no ids of its own, so the new id has to be listed here.
    if (!Room_FirstRoomBuilt() && Room_IsFirstRoomDefinition(this))
        PushCreationOrder(id, -1);
    return id;
}

void CRoom::ClearInstanceRecords()
{
    m_instanceRecords.clear();
    // A definition made by scripts also keeps its room record in this vector; it is spared because
    // m_pDefinition still points to it. For a definition from the file that pointer leads into the
    // chunk, so all own records go.
    m_ownRecords.erase(std::remove_if(m_ownRecords.begin(), m_ownRecords.end(),
                                      [this](const std::unique_ptr<uint8_t[]>& r) { return r.get() != m_pDefinition; }),
                       m_ownRecords.end());
}

void CRoom::PushCreationOrder(int32_t id, int32_t capacityHint)
{
    // The hint counts only while nothing has been reserved: a first push with 40 reserves 40, one
    // with -1 reserves 256, and later hints are ignored.
    if (m_creationOrder.capacity() == 0)
        m_creationOrder.reserve(size_t(capacityHint > 0 ? capacityHint : kFirstCreationOrderCapacity));
    m_creationOrder.push_back(id);
}

void CRoom::ApplyDepthChanges()
{
    // Each instance once, in the order of the changes; a move may list nothing new.
    std::vector<CInstance*> changed = LayerChangeList_Items();
    // The loop works on a copy and the list is emptied before it, so a change recorded while
    // instances are being moved is kept for the next call.
    LayerChangeList_Clear();
    for (CInstance* instance : changed)
        Layer_OnInstanceDepthChange(this, instance);
}
