/*
 * Connects sequences to the layer, sprite and instance code, which reach them through tables of
 * function pointers that Sequence_InstallHooks fills from the local functions here. The layer
 * hooks exchange playing sequences as integer ids, while the sprite and instance hooks pass
 * sequences as plain ZZObjectBase pointers that are turned back into CSequence here. A sprite's
 * sequence is either loaded from game data or built from a definition, and its images are then
 * read from the keys of its first track. The remaining functions run room events, the update of
 * the room's playing sequences and the sprite events.
 */
#include "sequences/Sequence_Startup.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Sequence.h"
#include "assets/Sprite_Table.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "objects/CInstance.h"
#include "objects/Instance_Hooks.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Hooks.h"
#include "sequences/Sequence_Draw.h"
#include "sequences/Sequence_Events.h"
#include "sequences/Sequence_Load.h"
#include "sequences/Sequence_Keys.h"
#include "sequences/Sequence_Manager.h"
#include "sequences/Sequence_Tracks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// --- sequence elements

int32_t CreateElementInstance(int32_t sequenceIndex, float head, float speedScale)
{
    CSequenceInstance* instance = CSequenceManager::CreateInstance();
    if (!instance)
        return -1;
    // The index is stored before the lookup, so an index without a sequence still yields an
    // instance and a valid id; only the speed scale then stays as CreateInstance left it.
    instance->m_sequence = sequenceIndex;
    instance->m_headPosition = head;
    if (CSequence* sequence = CSequenceManager::GetSequenceFromID(sequenceIndex)) {
        // The instance names its sequence by index, so the collector is told of the new reference
        // explicitly.
        GC_WriteBarrier(instance, sequence);
        instance->m_speedScale = speedScale;
    }
    return instance->m_id;
}

void ElementInstanceEvent(int32_t instance, int32_t type)
{
    CSequenceManager::PerformInstanceEvent(CSequenceManager::GetInstanceFromID(instance), type, 0);
}

void DestroyElementInstance(int32_t instance)
{
    CSequenceManager::DestroyInstance(CSequenceManager::GetInstanceFromID(instance));
}

void AddRoomSequences(CRoom* room, const int32_t* indices, int32_t count)
{
    // Room sequences can arrive before the layer system runs, so it is started here on first need.
    if (!Layer_SystemStarted())
        Layer_InitSystem();
    CSequenceManager::AddRoomSequences(room, indices, count);
}

// --- sprites with a sequence of their own

CSequence* SequenceOf(ZZObjectBase* object)
{
    // The kind test must come before the cast, which checks nothing itself; null and objects of
    // other kinds both give null.
    return object && object->m_kind == OBJECT_KIND_SEQUENCE ? static_cast<CSequence*>(object) : nullptr;
}

ZZObjectBase* LoadSpriteSequence(const GameDataChunk& chunk, uint32_t block, float* xorigin, float* yorigin)
{
    auto* sequence = new CSequence();
    // Nothing refers to the new sequence yet, so it is registered before loading starts.
    GC_KeepAlive(sequence);
    // The sequence data starts four bytes into the block. On failure the registration is undone
    // and both origins keep the caller's values.
    if (!Sequence_Load(sequence, chunk, block + 4)) {
        ObjectContainer_Remove(sequence);
        return nullptr;
    }
    *xorigin = sequence->m_xorigin;
    *yorigin = sequence->m_yorigin;
    return sequence;
}

// A key map of one key on channel 0, handed to the store; the map is freed when the store refuses it.
void AddKeyframe(CKeyFrameStore* store, CTrackKeyBase* key, float frame, float length)
{
    auto channels = std::make_unique<KeyChannelMap>(1);
    key->m_channel = 0;
    channels->Insert(0, key);
    // Once the store accepts the map it owns it, so the pointer must be released or the map would
    // be freed twice.
    if (store->AddKeyframe(frame, length, false, false, channels.get()))
        channels.release();
}

ZZObjectBase* BuildSpriteSequence(const SpriteSequenceDef& def)
{
    auto* sequence = new CSequence();
    GC_KeepAlive(sequence);
    sequence->m_loopmode = SEQUENCE_LOOP;
    sequence->m_playbackSpeed = def.playbackSpeed;
    sequence->m_playbackSpeedType = def.playbackSpeedType;
    sequence->m_length = def.length;
    sequence->m_xorigin = def.xorigin;
    sequence->m_yorigin = def.yorigin;
    sequence->m_volume = 1;
    // Width and height are copied as raw bytes, without conversion, so a reader has to copy them
    // back out the same way.
    std::memcpy(&sequence->m_reserved[0], &def.width, sizeof def.width);
    std::memcpy(&sequence->m_reserved[1], &def.height, sizeof def.height);
    // Each run of neighbouring messages with the same frame becomes one key. Frames 0, 0, 5 give a
    // key with two texts at frame 0, then one at frame 5. Only neighbours are compared, so the
    // messages must be ordered by frame: 0, 5, 0 would offer the store two keys at frame 0.
    for (size_t first = 0; first < def.messages.size();) {
        size_t end = first + 1;
        while (end < def.messages.size() && def.messages[end].frame == def.messages[first].frame)
            ++end;
        auto* key = static_cast<CMessageEventKey*>(TrackKey_Create(KEY_MESSAGE));
        for (size_t i = first; i < end; ++i) {
            const char* text = def.messages[i].text;
            // The key gets its own copies, independent of the definition's strings; a null text
            // keeps its place as a null entry.
            key->messages.push_back(text ? MemoryManager::StrDup(text) : nullptr);
        }
        AddKeyframe(sequence->m_messageEventKeyframes, key, float(def.messages[first].frame), 0);
        first = end;
    }
    // This has to be the sequence's first track, as FramesStore looks at no other.
    CSequenceBaseTrack* track = SequenceTrack_Create(TRACK_SPRITE_FRAMES);
    for (const SpriteSequenceDef::FrameKey& frame : def.frames) {
        auto* key = static_cast<CIndexTrackKey*>(TrackKey_Create(KEY_SPRITE_FRAMES));
        key->index = frame.image;
        AddKeyframe(track->GetKeyframeStore(), key, float(frame.frame), float(frame.length));
    }
    sequence->AddTrack(track, true);
    return sequence;
}

void WrapSpriteHead(ZZObjectBase* object, float* head, float* direction)
{
    bool finished = false, wrapped = false;
    // Anything but a sequence leaves head and direction unchanged; whether the head finished or
    // wrapped is not reported.
    if (const CSequence* sequence = SequenceOf(object))
        sequence->WrapHeadPosition(head, direction, &finished, &wrapped);
}

// The store of the sequence's first track when it is a sprite-frames track.
CKeyFrameStore* FramesStore(ZZObjectBase* object)
{
    const CSequence* sequence = SequenceOf(object);
    CSequenceBaseTrack* first = sequence ? sequence->m_tracks.first : nullptr;
    return first && first->m_type == TRACK_SPRITE_FRAMES ? first->GetKeyframeStore() : nullptr;
}

bool SpriteFrameAt(ZZObjectBase* object, float head, float* frame)
{
    const CKeyFrameStore* store = FramesStore(object);
    // False means there is no sprite-frames track at all. A head position without a usable key
    // still returns true, with frame -1.
    if (!store)
        return false;
    const CKeyframe* keyframe = store->At(store->FindKeyframeAt(head, SequenceOf(object)->m_length));
    const CTrackKeyBase* key = keyframe ? keyframe->GetFirstChannel() : nullptr;
    *frame = key && key->m_keyType == KEY_SPRITE_FRAMES ? float(static_cast<const CIndexTrackKey*>(key)->index) : -1;
    return true;
}

int32_t SpriteFrameKeyCount(ZZObjectBase* object)
{
    const CKeyFrameStore* store = FramesStore(object);
    return store ? store->GetKeyframeCount() : 0;
}

bool SpriteFrameKey(ZZObjectBase* object, int32_t index, float* position, float* length)
{
    const CKeyFrameStore* store = FramesStore(object);
    const CKeyframe* keyframe = store ? store->At(index) : nullptr;
    if (!keyframe)
        return false;
    *position = keyframe->m_frame;
    *length = keyframe->m_length;
    return true;
}

// --- instances showing such sprites

// The sprite's sequence when its first track is a sprite-frames track with keys.
ZZObjectBase* InstanceFramesSequence(int32_t index)
{
    const CSprite* sprite = Sprite_Data(index);
    ZZObjectBase* sequence = sprite ? sprite->sequence : nullptr;
    const CKeyFrameStore* store = FramesStore(sequence);
    // InstancePlayback, InstanceImageAt and InstancePositionOfImage use their object without any
    // test, so they may only be given one that passes this check.
    return store && store->GetKeyframeCount() > 0 ? sequence : nullptr;
}

void InstancePlayback(ZZObjectBase* object, float* speed, int32_t* speedType)
{
    const CSequence* sequence = SequenceOf(object);
    *speed = sequence->m_playbackSpeed;
    *speedType = sequence->m_playbackSpeedType;
}

float InstanceImageAt(ZZObjectBase* object, float position)
{
    CSequenceBaseTrack* first = SequenceOf(object)->m_tracks.first;
    // The cast relies on the first track being a sprite-frames track, as InstanceFramesSequence
    // requires.
    return static_cast<CSequenceSpriteFramesTrack*>(first)->GetImageIndexAt(position);
}

// An image_index that is not finite (an infinity a script set) stands for the first key.
float InstancePositionOfImage(ZZObjectBase* object, float image)
{
    const CKeyFrameStore* store = FramesStore(object);
    const bool finite = std::isfinite(image);
    const float whole = finite ? std::trunc(image) : 0.0f;
    // Clamping happens in float, before the conversion, because a huge image_index would not fit
    // an int32_t. The store needs at least one key, or the upper bound would fall below the lower.
    const CKeyframe* key = store->At(int32_t(std::clamp(whole, 0.0f, float(store->GetKeyframeCount() - 1))));
    // The fraction of the image becomes the same fraction of the key's length: image 2.25, with
    // key 2 at frame 10 and length 4, gives 10 + 0.25 * 4 = 11.
    return key->m_frame + (finite ? image - whole : 0.0f) * key->m_length;
}

bool InstanceWrapHead(ZZObjectBase* object, float* head, float* direction)
{
    bool finished = false, wrapped = false;
    SequenceOf(object)->WrapHeadPosition(head, direction, &finished, &wrapped);
    return wrapped;
}

// The sprite events name the layer element of the instance (-1 off the layers).
void InstanceQueueMessages(CInstance* instance, ZZObjectBase* object, float direction, float previous, float position)
{
    const CLayerElement* element = Layer_GetInstanceElement(Room_GetCurrent(), instance->m_id);
    Sequence_QueueMessageEvents(object, element ? element->id : -1, Room_FramesPerSecond(),
                                SequenceOf(object)->m_playbackSpeed, direction, previous, position);
}

} // namespace

void Sequence_InstallHooks()
{
    LayerSequenceHooks elements;
    elements.createInstance = CreateElementInstance;
    elements.instanceEvent = ElementInstanceEvent;
    elements.destroyInstance = DestroyElementInstance;
    elements.addRoomSequences = AddRoomSequences;
    elements.drawElement = Layer_DrawSequenceElement;
    Layer_SetSequenceHooks(elements);
    SpriteSequenceHooks sprites;
    sprites.load = LoadSpriteSequence;
    sprites.wrapHead = WrapSpriteHead;
    sprites.frameAt = SpriteFrameAt;
    sprites.frameKeyCount = SpriteFrameKeyCount;
    sprites.frameKey = SpriteFrameKey;
    sprites.queueMessages = Sequence_QueueMessageEvents;
    sprites.build = BuildSpriteSequence;
    Sprite_SetSequenceHooks(sprites);
    // These are matched by position, not by name, so their order must follow the members of the
    // hook struct.
    Instance_SetSequenceHooks({InstanceFramesSequence, InstancePlayback, InstanceImageAt, InstancePositionOfImage,
                               InstanceWrapHead, InstanceQueueMessages});
}

void Sequence_PerformRoomEvent(int32_t type, int32_t subtype)
{
    CSequenceManager::PerformRoomEvent(Room_GetCurrent(), type, subtype);
}

void Sequence_UpdateRoomInstances()
{
    // Clearing comes first so that it cannot discard events from this update, and delivery last so
    // that it follows the update of the room's instances.
    Sequence_ClearMessageEvents();
    CSequenceManager::UpdateRoomInstances(Room_GetCurrent());
    Sequence_DeliverEvents();
}

void Sequence_RaiseMessageEvents()
{
    // Sprite events have a dispatch of their own, apart from the delivery that ends
    // Sequence_UpdateRoomInstances, so the caller decides when they are raised.
    Sequence_DispatchSpriteEvents();
}
