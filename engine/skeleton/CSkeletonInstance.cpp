/*
 * Drives a skeletal animation from a game instance's image index. Update compares the wanted pose
 * with the last one, turns the index change into a time step through Advance, applies the
 * animation state to the skeleton and refreshes the bounds. Changes to tracks mark the instance
 * dirty where the next Update must pose even at an unchanged index. Kit events raised meanwhile go
 * through one process-wide event state to the current owner, so the owner has to be set before the
 * pose runs, as SyncToInstance does.
 */
#include "skeleton/CSkeletonInstance.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/Console.h"
#include "core/Math_Util.h"
#include "core/RValue_Compare.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Hooks.h"
#include "script/Event_Numbers.h"
#include "skeleton/CSkeletonSprite.h"

#include <cmath>
#include <cstring>

namespace {

struct EventState {
    CInstance* owner = nullptr;
    // Set by Update when the same image is posed again, so that its events do not reach the owner
    // twice.
    bool suppress = false;
    int32_t eventData = -1;
};

EventState g_events;

// The game speed as a whole number of frames per second.
float WholeGameSpeed()
{
    return std::trunc(float(Instance_GameSpeed()));
}

// Frames per second of a sprite's animation: its playback speed, unless it counts per game frame.
float FramesPerSecond(const CSprite* sprite)
{
    // Type 1 counts per game frame, so there the game speed alone gives the rate, as it does
    // without a sprite.
    if (sprite && sprite->playbackSpeedType != 1)
        return sprite->playbackSpeed;
    return float(Instance_GameSpeed());
}

void WarnNoAnimation(const char* name)
{
    g_DebugConsole.Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
}

// The entries this one mixes from are rewound with it, deepest first.
void Skeleton_RewindMixingFrom(spTrackEntry* entry, float delta)
{
    spTrackEntry* from = entry->mixingFrom;
    if (!from)
        return;
    Skeleton_RewindMixingFrom(from, delta);
    // An entry being mixed out stops at its start instead of wrapping, and trackLast follows so
    // that no stretch is left over for events.
    from->trackTime = std::max(0.0f, from->trackTime + delta * from->timeScale);
    from->trackLast = from->trackTime;
    // The mix itself still moves forwards: a delta of -0.1 adds 0.1 to the mix time, so a
    // crossfade completes even while the animation plays backwards.
    entry->mixTime += std::fabs(delta);
}

void RewindTracks(spAnimationState* state, float delta)
{
    for (spTrackEntry* entry : state->tracks) {
        if (!entry)
            continue;
        entry->trackTime += delta;
        Skeleton_RewindMixingFrom(entry, delta);
        if (entry->trackTime < 0) {
            const float duration = entry->animation ? entry->animation->duration : 0;
            // A looping entry re-enters from its end: a time of -0.25 in a 1 second animation
            // becomes 0.75. One that does not loop, or has no length, stays at 0.
            entry->trackTime = entry->loop && duration > 0 ? duration - std::fmod(-entry->trackTime, duration) : 0;
        }
        // A rewound track fires none of the events it passes again.
        entry->trackLast = entry->trackTime;
    }
}

// Sets and restores the event owner around a call.
class OwnerScope {
public:
    // Keeping the previous owner lets scopes nest: a pose made inside another instance's event
    // handler gives the outer owner back when it ends.
    explicit OwnerScope(CInstance* owner) : m_previous(g_events.owner) { g_events.owner = owner; }
    ~OwnerScope() { g_events.owner = m_previous; }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    CInstance* m_previous;
};

} // namespace

// --- events

void Skeleton_SetEventOwner(CInstance* owner)
{
    g_events.owner = owner;
}

CInstance* Skeleton_EventOwner()
{
    return g_events.owner;
}

int32_t Skeleton_EventData()
{
    return g_events.eventData;
}

namespace {

// The kit's listener: an event keyed while an owner is posed reaches it as Other 59.
void Skeleton_EventListener(spAnimationState*, spEventType type, spTrackEntry* entry, spEvent* event)
{
    if (type != SP_ANIMATION_EVENT || !event || !event->data || !g_events.owner || g_events.suppress)
        return;
    const spEventData* data = event->data;
    // The string keyed on the event wins; when that is empty the event data's own string is used.
    const char* text = !event->stringValue.empty() ? event->stringValue.c_str() : data->stringValue.c_str();
    // The map exists only while the handler runs: its id is published before the event, then the
    // map is destroyed and the id goes back to -1. A script that wants the values later has to
    // copy them.
    g_events.eventData = DsMap_CreateFromPairs(5, "name", 0.0, data->name.c_str(), "track",
                                               double(entry ? entry->trackIndex : 0), nullptr, "integer",
                                               double(event->intValue), nullptr, "float", double(event->floatValue),
                                               nullptr, "string", 0.0, text);
    CInstance* owner = g_events.owner;
    PerformEventOwn(owner, owner, EVENT_OTHER, OTHER_ANIMATION_EVENT);
    if (g_events.eventData >= 0)
        DsMap_Destroy(g_events.eventData);
    g_events.eventData = -1;
}

} // namespace

// --- lifetime

CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* sprite)
{
    if (sprite && sprite->data)
        Init(sprite->data);
}

CSkeletonInstance::~CSkeletonInstance()
{
    // The skeleton lets go of its skin before anything is disposed, and the state goes before the
    // mix data it was created over. Custom attachments are freed last because slots of the
    // skeleton may still show them.
    DropSkinObject();
    if (m_skeleton)
        spSkeleton_setSkin(m_skeleton, nullptr);
    spAnimationState_dispose(m_state);
    spAnimationStateData_dispose(m_stateData);
    if (m_skeleton) {
        spSkeletonBounds_dispose(m_rotatedBounds);
        spSkeletonBounds_dispose(m_bounds);
        spSkeleton_dispose(m_skeleton);
    }
    FreeCustomAttachments();
}

void CSkeletonInstance::Init(spSkeletonData* data)
{
    m_data = data;
    m_skeleton = spSkeleton_create(data);
    // Each failed creation ends the set-up here and leaves the later pointers null, which is why
    // other methods test m_skeleton, m_state and m_stateData before use.
    if (!m_skeleton)
        return;
    m_stateData = spAnimationStateData_create(data);
    if (!m_stateData)
        return;
    m_state = spAnimationState_create(m_stateData);
    if (!m_state)
        return;
    m_state->rendererObject = this;
    m_state->listener = Skeleton_EventListener;
    // No name means the first animation in the data; skeleton data without animations leaves track
    // 0 empty.
    if (!data->animations.empty())
        SetAnimation(nullptr, true, nullptr);
    SetSkin(nullptr);
    m_bounds = spSkeletonBounds_create();
    m_rotatedBounds = spSkeletonBounds_create();
}

CSkeletonInstance* CSkeletonInstance::CopyFrom(const CSkeletonInstance* source)
{
    if (!source || !source->m_data)
        return this;
    Init(source->m_data);
    if (!m_state || !source->m_state)
        return this;
    const auto& tracks = source->m_state->tracks;
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i] && tracks[i]->animation && FindAnimation(tracks[i]->animation->name.c_str()))
            SetTrackAnimation(tracks[i]->animation->name.c_str(), int32_t(i), true, nullptr);
    }
    // The order matters: slot attachments are looked up by name in the skin and among the custom
    // attachments, so both have to be in place before CopyAttachments runs.
    CopySkin(source);
    CopyCustomAttachments(source);
    CopyAttachments(source);
    // The animation pointers can be reused as they are, since both instances were initialised over
    // the same skeleton data.
    for (const spAnimationStateData::Pair& mix : source->m_stateData->mixes)
        spAnimationStateData_setMix(m_stateData, mix.from, mix.to, mix.duration);
    m_drawCollision = source->m_drawCollision;
    const spSkeleton* posed = source->m_skeleton;
    // Posed without an owner, so the copy raises no Other 58.
    Update(source->m_lastFrame, posed->scaleX, posed->scaleY, source->m_lastAngle, nullptr, nullptr);
    // The jump from 0 to the source's frame is no real playback; a direction left from it could
    // make the copy's next step read as a wrap.
    m_direction = 0;
    m_dirty = false;
    return this;
}

// Every slot that shows an attachment in the source shows the one of that name here: from this skin, else the first
// other skin of the data that has it, else the first custom attachment of that name.
void CSkeletonInstance::CopyAttachments(const CSkeletonInstance* source)
{
    for (const spSlotData* slotData : m_data->slots) {
        const spSlot* from = source->m_skeleton->slots[size_t(slotData->index)];
        if (from->attachment)
            SetSlotAttachment(slotData->name.c_str(), from->attachment->name.c_str(), false);
    }
}

// --- the clock

bool CSkeletonInstance::Update(float image, float xScale, float yScale, float angle, CInstance* owner,
                               const CSprite* sprite)
{
    if (!m_skeleton)
        return false;
    const bool changed = std::fabs(m_lastFrame - image) > float(g_MathEpsilon);
    bool posed = false;
    const bool still = !m_dirty && !changed && m_skeleton->scaleX == xScale && m_skeleton->scaleY == yScale &&
                       m_lastAngle == angle;
    // With an owner the call goes on even when nothing changed, because the owner still gets its
    // Other 58 and fresh bounds.
    if (still && !owner)
        return false;
    if (!still) {
        if (!sprite && owner)
            sprite = Sprite_Data(owner->i_spriteindex);
        const float fps = FramesPerSecond(sprite);
        const spTrackEntry* first = m_state ? Entry(0) : nullptr;
        const float frames = first && first->animation ? first->animation->duration * fps : 0;
        if (g_events.owner) {
            // A second pose at the same image, for example after only the scale changed, stays
            // silent; a dirty instance is let through because its animation or track time was
            // changed.
            g_events.suppress = !m_dirty && m_lastEventFrame == image;
            if (!g_events.suppress)
                m_lastEventFrame = image;
        }
        if (m_state) {
            // Three cases: a dirty instance whose track 0 has no length takes a fixed step of 1, a
            // changed image advances by the difference, and a dirty instance at the same image
            // takes a zero step so that the state is processed without time passing.
            if (m_dirty && frames == 0)
                spAnimationState_update(m_state, 1);
            else if (changed && image != m_lastFrame)
                Advance(image, frames, fps);
            else if (m_dirty && image == m_lastFrame)
                spAnimationState_update(m_state, 0);
            spAnimationState_apply(m_state, m_skeleton);
        }
        m_skeleton->x = m_skeleton->y = 0;
        m_skeleton->scaleX = xScale;
        m_skeleton->scaleY = yScale;
        m_dirty = false;
        m_lastAngle = angle;
        posed = true;
    }
    if (owner && owner->m_kind == OBJECT_KIND_INSTANCE)
        PerformEventOwn(owner, owner, EVENT_OTHER, OTHER_ANIMATION_UPDATE);
    // Runs after the event, so bone changes made in the handler are part of the world transforms
    // and the bounds.
    UpdateBounds();
    return posed;
}

void CSkeletonInstance::Advance(float image, float frames, float fps)
{
    const float step = image - m_lastFrame;
    int32_t direction = step > 0 ? 1 : step < 0 ? -1 : 0;
    // A jump of half the animation or more could have gone either way round, so it leaves no
    // direction and the following step is taken literally.
    if (std::fabs(step) >= frames / 2)
        direction = 0;
    float target = image, start = m_lastFrame;
    // With 10 frames, a last frame of 9, a forward direction and image 0, the target becomes 10
    // and the step is 1 frame, or 0.1 seconds at 10 frames per second. Going backwards from 1 to
    // 9, the start becomes 11 and the step is -2.
    if (m_direction > 0 && start > image)
        target = image + frames;
    if (m_direction < 0 && image > start)
        start += frames;
    float delta = fps > 0 ? (target - start) / fps : 0;
    // The tracks are moved back by hand, and the zero step that follows only lets the state
    // process them.
    if (delta < 0) {
        RewindTracks(m_state, delta);
        delta = 0;
    }
    spAnimationState_update(m_state, delta);
    m_lastFrame = Math_PositiveFmod(image, frames);
    m_direction = direction;
}

void CSkeletonInstance::SyncToInstance(CInstance* instance)
{
    // Adding the wrapped frames undoes the wrap: index 0.5 with 10 frames wrapped off is posed as
    // 10.5, a plain step of 1 from 9.5. Advance then stores it as 0.5 again.
    const float image = instance->GetImageIndex() + instance->m_wrappedFrames;
    instance->m_wrappedFrames = 0;
    OwnerScope owner(instance);
    // The owner argument stays null, so no Other 58 is raised here; the scope above alone routes
    // the kit's events to the instance.
    Update(image, instance->i_imagescalex, instance->i_imagescaley, instance->i_imageangle, nullptr,
           Sprite_Data(instance->i_spriteindex));
}

// --- animations and tracks

spTrackEntry* CSkeletonInstance::Entry(int32_t track) const
{
    return m_state ? spAnimationState_getCurrent(m_state, track) : nullptr;
}

spAnimation* CSkeletonInstance::FindAnimation(const char* name) const
{
    if (!m_data)
        return nullptr;
    if (!name)
        return m_data->animations.empty() ? nullptr : m_data->animations.front();
    return spSkeletonData_findAnimation(m_data, name);
}

bool CSkeletonInstance::SetTrackAnimation(const char* name, int32_t track, bool loop, CInstance* instance)
{
    if (!m_data || !m_state || track < 0)
        return false;
    // Only track 0 falls back to the first animation; on a higher track a missing name is a
    // failure.
    spAnimation* animation = name || track == 0 ? FindAnimation(name) : nullptr;
    if (!animation)
        return false;
    const spTrackEntry* current = Entry(track);
    // Two animations with no mix time between them do not blend, so the track is emptied before
    // the new one is set.
    if (current && current->animation && spAnimationStateData_getMix(m_stateData, current->animation, animation) == 0) {
        spAnimationState_setEmptyAnimation(m_state, track, 0);
        // The change shows even while the instance does not animate.
        if (instance && instance->i_imagespeed == 0)
            spAnimationState_update(m_state, 0.001f);
    }
    const spTrackEntry* entry = spAnimationState_setAnimation(m_state, track, animation, loop);
    if (track != 0 || !entry)
        return false;
    m_currentAnimation = animation;
    // A change without a mix restarts the clock at frame 0, and the dirty flag makes the next
    // Update pose even if the image is already 0. With a mix, the last frame is kept and the
    // result is true.
    if (entry->mixDuration == 0) {
        m_lastFrame = 0;
        m_dirty = true;
        return false;
    }
    return true;
}

bool CSkeletonInstance::SetAnimation(const char* name, bool loop, CInstance* instance)
{
    return SetTrackAnimation(name, 0, loop, instance);
}

bool CSkeletonInstance::SetAnimationExt(const char* name, int32_t track, bool loop, CInstance* instance)
{
    return SetTrackAnimation(name, track, loop, instance);
}

void CSkeletonInstance::SetTrackFrame(int32_t track, float frame)
{
    spTrackEntry* entry = Entry(track);
    const float fps = WholeGameSpeed();
    // A game speed below 1 has been cut to 0 by now, and the division further down relies on this
    // check.
    if (!entry || !entry->animation || fps <= 0)
        return;
    // Frames past the end wrap: frame 70 of a 1 second animation at 60 frames per second becomes
    // frame 10, about 0.167 seconds.
    entry->trackTime = Math_PositiveFmod(frame, fps * entry->animation->duration) / fps;
    m_dirty = true;
}

float CSkeletonInstance::GetTrackPosition(int32_t track) const
{
    const spTrackEntry* entry = Entry(track);
    const float fps = WholeGameSpeed();
    if (!entry || !entry->animation || fps <= 0)
        return 0;
    // The track time may exceed the duration, so it is wrapped: 2.5 seconds into a 1 second
    // animation at 60 frames per second reads as frame 30.
    return Math_PositiveFmod(fps * entry->trackTime, fps * entry->animation->duration);
}

float CSkeletonInstance::GetTrackFrame(const CSprite* sprite, int32_t track) const
{
    const spTrackEntry* entry = Entry(track);
    return entry && entry->animation ? entry->animation->duration * FramesPerSecond(sprite) : 0;
}

const char* CSkeletonInstance::GetTrackAnimationName(int32_t track) const
{
    const spTrackEntry* entry = Entry(track);
    return entry && entry->animation ? entry->animation->name.c_str() : "";
}

bool CSkeletonInstance::IsTrackFinished(int32_t track) const
{
    const spTrackEntry* entry = Entry(track);
    // A looping track never counts as finished, however long it has run.
    return entry && entry->animation && !entry->loop && entry->trackTime >= entry->animation->duration;
}

bool CSkeletonInstance::IsTrackLooping(int32_t track) const
{
    const spTrackEntry* entry = Entry(track);
    return entry && entry->loop;
}

void CSkeletonInstance::ClearTrack(int32_t track, bool reset, float mixDuration)
{
    if (!m_state || track < 0 || size_t(track) >= m_state->tracks.size())
        return;
    // With reset the track mixes out to an empty animation over mixDuration; without it the track
    // is cleared at once and mixDuration is ignored.
    if (reset)
        spAnimationState_setEmptyAnimation(m_state, track, mixDuration);
    else
        spAnimationState_clearTrack(m_state, track);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration)
{
    if (m_stateData)
        spAnimationStateData_setMixByName(m_stateData, from, to, duration);
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    // The lookup bypasses FindAnimation, so its fallback to the first animation does not apply
    // here.
    const spAnimation* animation = m_data ? spSkeletonData_findAnimation(m_data, name) : nullptr;
    if (!animation) {
        WarnNoAnimation(name);
        return 0;
    }
    return animation->duration;
}

int32_t CSkeletonInstance::GetAnimationFrames(const char* name) const
{
    const spAnimation* animation = m_data ? spSkeletonData_findAnimation(m_data, name) : nullptr;
    if (!animation) {
        WarnNoAnimation(name);
        return 0;
    }
    // Adding a half before cutting rounds to the nearest frame: 0.995 seconds at 60 is 59.7 and
    // gives 60, while 0.99 seconds is 59.4 and gives 59.
    return int32_t(std::trunc(WholeGameSpeed() * animation->duration + 0.5f));
}

std::vector<float> CSkeletonInstance::GetEventFrames(const char* animationName, const char* eventName) const
{
    std::vector<float> frames;
    const spAnimation* animation = m_data ? spSkeletonData_findAnimation(m_data, animationName) : nullptr;
    if (!animation) {
        WarnNoAnimation(animationName);
        return frames;
    }
    if (animation->timelines.empty()) {
        g_DebugConsole.Output("WARNING: Animation \"%s\" has no timelines\n", animationName);
        return frames;
    }
    const spTimeline* events = nullptr;
    for (const spTimeline* timeline : animation->timelines) {
        // The search stops at the first event timeline, so the frames come from that one alone.
        if (timeline->type == SP_TIMELINE_EVENT) {
            events = timeline;
            break;
        }
    }
    if (!events) {
        g_DebugConsole.Output("WARNING: Could not find any events in animation \"%s\"\n", animationName);
        return frames;
    }
    const float speed = float(Instance_GameSpeed());
    for (const spEvent* event : events->events) {
        // An event keyed several times adds one frame for each key, in timeline order; one at 0.5
        // seconds at game speed 60 gives frame 30. The values are not rounded.
        if (event->data && event->data->name == eventName)
            frames.push_back(event->time * speed);
    }
    if (frames.empty())
        g_DebugConsole.Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n", eventName,
                              animationName);
    return frames;
}
