// One posable copy of a skeletal sprite's skeleton: the kit's skeleton, animation state and mix table over the
// skeleton data of a CSkeletonSprite, and the clock that turns a game instance's image index into kit time.
//
// The clock: an image index i is a frame of the track-0 animation, whose length in frames is its duration times the
// sprite's speed in frames per second (the game speed when the sprite counts per game frame, or without a sprite).
// A pose at i advances the kit by the frames between the last pose and i. A step of less than half the animation
// sets the direction; a backward index after a forward step is read as a wrap forwards (9 -> 0 of 10 frames is one
// frame), a forward index after a backward step as a wrap backwards; a backward move rewinds every track (the kit
// only moves forward), a looping one wrapping into its end. The last frame is kept in [0, frames).
//
// The skeleton is posed at the origin with the instance's scales; position and rotation belong to the draw and to
// the bounds. Events the kit raises while a pose runs for an event owner reach that instance as Other 59 with
// "event_data" the map {"name", "track", "integer", "float", "string"}; a pose made for an owner instance raises its
// Other 58 afterwards. Main thread only; the event owner is process-wide and every path that sets it restores the
// previous one.
#pragma once

#include "kit/SkeletonKit.h"

#include <cstdint>
#include <string>
#include <vector>

class CDS_List;
class CInstance;
class CSkeletonSkin;
class CSkeletonSprite;
class CSprite;

// A custom region attachment as made: its one-page atlas's page (name, texture page id) and region (size, texture
// coordinates), and the attachment's place on its bone, scale, rotation (degrees) and colour.
struct SkeletonCustomRegion {
    const char* name = "";
    const char* pageName = "";
    int32_t page = -1;
    float width = 0, height = 0;
    float u = 0, v = 0, u2 = 0, v2 = 0;
    float x = 0, y = 0, xScale = 1, yScale = 1, rotation = 0;
    spColor colour;
};

class CSkeletonInstance {
public:
    // All fields empty; initialised from the sprite's skeleton data when it has some.
    explicit CSkeletonInstance(const CSkeletonSprite* sprite);
    ~CSkeletonInstance();
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    // The skeleton, its state and mixes over the data: the first animation looping on track 0, the default skin.
    void Init(spSkeletonData* data);
    // This becomes a copy of the source's animations, skin, slot attachments and mixes, posed at its last frame.
    CSkeletonInstance* CopyFrom(const CSkeletonInstance* source);

    // Poses the skeleton at image index i (owner: the instance whose Other 58 follows the pose; sprite: whose speed
    // counts, the owner's sprite when none). True when the skeleton was posed.
    bool Update(float image, float xScale, float yScale, float angle, CInstance* owner, const CSprite* sprite);
    // Poses for the instance: its image index plus the frames its animation step wrapped off (then 0), its scales and
    // angle, with the instance as event owner for the call.
    void SyncToInstance(CInstance* instance);

    // The named animation (none: the first) on track 0, or on the given track; false when none is found, and also
    // when the change took effect without a mix (the caller restarts its clock) or was made on another track.
    bool SetAnimation(const char* name, bool loop, CInstance* instance);
    bool SetAnimationExt(const char* name, int32_t track, bool loop, CInstance* instance);
    void SetTrackFrame(int32_t track, float frame);
    // Frames at the game speed; 0 without an entry or a game speed below 1.
    float GetTrackPosition(int32_t track) const;
    // The length in frames of the track's animation at the sprite's speed; 0 for an empty or missing track.
    float GetTrackFrame(const CSprite* sprite, int32_t track) const;
    const char* GetTrackAnimationName(int32_t track) const;
    bool IsTrackFinished(int32_t track) const;
    bool IsTrackLooping(int32_t track) const;
    void ClearTrack(int32_t track, bool reset, float mixDuration);
    void SetMix(const char* from, const char* to, float duration);
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrames(const char* name) const;
    std::vector<float> GetEventFrames(const char* animation, const char* event) const;
    // --- bounds and hit tests (CSkeletonInstance_Bounds.cpp). Every test poses the skeleton first (no owner, no
    // sprite); coordinates are room ones, the instance at (x, y). The bounds are skeleton space, turned by the
    // pose's angle. A skeleton without bounding boxes never collides.
    // World transforms, the bounding boxes of the pose, and their copy turned by the last angle.
    void UpdateBounds();
    // The turned box moved to (x, y): left, top, right, bottom; false without polygons.
    bool GetBoundingBox(float box[4], float image, float x, float y, float xScale, float yScale, float angle);
    // The last pose's turned box, its polygon count and one polygon (name, vertex count, x y pairs).
    bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
    int32_t GetNumBounds();
    bool GetBounds(int32_t index, std::string* name, int32_t* count, std::vector<float>* vertices);
    bool CollisionPoint(float image, float x, float y, float xScale, float yScale, float angle, float px, float py);
    bool CollisionLine(float image, float x, float y, float xScale, float yScale, float angle, float x1, float y1,
                       float x2, float y2);
    // Only polygon edges that cross the rectangle's edges or its diagonal count.
    bool CollisionRectangle(float image, float x, float y, float xScale, float yScale, float angle, float x1,
                            float y1, float x2, float y2);
    bool CollisionEllipse(float image, float x, float y, float xScale, float yScale, float angle,
                          const float rect[4]);
    // Only crossing edges count: a polygon wholly inside another does not collide.
    bool CollisionSkeleton(float image, float x, float y, float xScale, float yScale, float angle,
                           CSkeletonInstance* other, float otherImage, float otherX, float otherY, float otherXScale,
                           float otherYScale, float otherAngle);
    // The other instance's sprite mask (its box: left, top, right, bottom) over the overlap of the two boxes.
    bool CollisionSprite(float image, float x, float y, float xScale, float yScale, float angle,
                         const CSprite* other, const float otherBox[4], int32_t otherFrame, float otherX,
                         float otherY, float otherXScale, float otherYScale, float otherAngle);
    const spSkeletonBounds* RotatedBounds() const { return m_rotatedBounds; }

    // --- skins (CSkeletonSkin.cpp)
    // A new skin object holding the union of the data's skins of those names, in order (a missing one is reported on
    // the debug console and skipped).
    CSkeletonSkin* CreateSkin(const char* name, const std::vector<std::string>& skinNames) const;
    // The data's skin of that name (none: the default skin), the slots back to the setup pose; the worn skin object is
    // let go first. Nothing more when the skeleton already wears a skin of that name.
    void SetSkin(const char* name);
    // Nothing for a skin made from another skeleton's data.
    void SetSkinObject(CSkeletonSkin* skin);
    const char* GetSkinName() const;
    CSkeletonSkin* SkinObject() const { return m_skinObject; }

    // --- attachments and slots (CSkeletonInstance_Attachments.cpp)
    // A custom region attachment cut from a texture page through a one-page atlas that borrows the page. A name already
    // used raises "Custom attachment with name '%s' already exists" unless replacing, when the slots that show the old
    // one show the new one at once. False when nothing was made.
    bool CreateRegionAttachment(const SkeletonCustomRegion& region, bool replace);
    // The region of the sprite's frame (frame index modulo the frame count) placed with its centre at the origin less
    // the frame's crop offset, tinted by the colour word (0xBBGGRR) and alpha.
    bool CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame, float xOrigin,
                                    float yOrigin, float xScale, float yScale, float rotation, uint32_t colour,
                                    float alpha, bool replace);
    // The slots that show it show nothing; false when no custom attachment has the name.
    bool DestroyAttachment(const char* name);
    // The name when a skin of the data holds it for the slot (unless customOnly) or a custom attachment has it.
    const char* FindAttachment(const char* slot, const char* name, bool customOnly) const;
    void ReplaceSlotAttachments(const spAttachment* previous, spAttachment* replacement);
    // The slot shows the attachment of that name: the worn skin's, another skin's of the data, else a custom one
    // (only custom ones with customOnly); none empties the slot. An unknown slot or name changes nothing.
    void SetSlotAttachment(const char* slot, const char* name, bool customOnly);
    const char* GetSlotAttachmentName(const char* slot) const;
    // Colour words are 0xBBGGRR; values are clamped to [0, 1]. An unknown slot changes nothing and reads as white
    // (0xFFFFFFFF) and alpha 1.
    void SetSlotColour(const char* slot, uint32_t colour);
    void SetSlotAlpha(const char* slot, float alpha);
    uint32_t GetSlotColour(const char* slot) const;
    float GetSlotAlpha(const char* slot) const;
    // Per slot the id of a new map {"name", "bone", "attachment" shown now or "(none)"}.
    void ListSlots(CDS_List* list) const;
    int32_t CustomAttachmentCount() const { return int32_t(m_customAttachments.size()); }

    // --- bones (CSkeletonInstance_Bones.cpp): maps of script data structures, read and written under "DsMutex";
    // false for an unknown bone or map. Values are those of the last pose; writes show at the next world transform.
    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    // Local values, and world ones in room coordinates of the instance (its position and image_angle).
    bool GetBoneState(const CInstance* instance, const char* bone, int32_t map) const;
    bool SetBoneState(const CInstance* instance, const char* bone, int32_t map);

    spSkeletonData* SkeletonData() const { return m_data; }
    spSkeleton* Skeleton() const { return m_skeleton; }
    spAnimationState* State() const { return m_state; }
    spAnimation* CurrentAnimation() const { return m_currentAnimation; }

    float m_lastFrame = 0;
    int32_t m_direction = 0;
    float m_lastEventFrame = 0;
    bool m_drawCollision = false;
    bool m_dirty = false;
    float m_lastAngle = 0;

private:
    spTrackEntry* Entry(int32_t track) const;
    bool SetTrackAnimation(const char* name, int32_t track, bool loop, CInstance* instance);
    spAnimation* FindAnimation(const char* name) const;
    void Advance(float image, float frames, float framesPerSecond);
    void CopyAttachments(const CSkeletonInstance* source);
    bool Pose(float image, float xScale, float yScale, float angle);
    void CopySkin(const CSkeletonInstance* source);
    void CopyCustomAttachments(const CSkeletonInstance* source);
    // The worn skin object is let go: the skeleton wears no skin until another is set.
    void DropSkinObject();
    void FreeCustomAttachments();
    int32_t CustomIndex(const char* name) const;

    spSkeleton* m_skeleton = nullptr;
    spSkeletonBounds* m_bounds = nullptr;
    spSkeletonBounds* m_rotatedBounds = nullptr;
    spAnimation* m_currentAnimation = nullptr;
    spAnimationState* m_state = nullptr;
    spAnimationStateData* m_stateData = nullptr;
    spSkeletonData* m_data = nullptr; // the sprite's
    // Custom region attachments in creation order, each with its one-page atlas at the same index (both owned).
    std::vector<spRegionAttachment*> m_customAttachments;
    std::vector<spAtlas*> m_customAtlases;
    // The worn skin object and its collector slot, which tells whether it still lives when the game ends and the
    // collector may free it before this skeleton.
    CSkeletonSkin* m_skinObject = nullptr;
    int32_t m_skinSlot = -1;
};

// The event owner (null: none) and the map of the event being raised (-1 otherwise: "event_data").
void Skeleton_SetEventOwner(CInstance* owner);
CInstance* Skeleton_EventOwner();
int32_t Skeleton_EventData();
