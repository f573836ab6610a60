// A game instance: a garbage-collected object of kind 1 with an id, under the shared "[[Instance]]" prototype.
// It has so far the state that with-statements, variable targets and error texts need: its object and the
// flags that say whether it takes part in the game. Position, sprite, motion and alarms join it as the objects
// subsystem grows. Main thread only.
#pragma once

#include "core/ZZObjectBase.h"

#include <cstdint>

class CObject;

enum InstanceFlag : uint32_t {
    INSTANCE_DESTROYED = 0x1,
    INSTANCE_DEACTIVATED = 0x2,
    INSTANCE_CREATE_DONE = 0x4,
    INSTANCE_BBOX_DIRTY = 0x8,
    INSTANCE_VISIBLE = 0x10,
    INSTANCE_SOLID = 0x20,
    INSTANCE_PERSISTENT = 0x40,
    INSTANCE_ON_LAYER = 0x400,
    INSTANCE_TIMELINE_RUNNING = 0x800,
    INSTANCE_TIMELINE_LOOP = 0x1000,
    INSTANCE_IN_COLLISION_TREE = 0x8000,
    INSTANCE_IN_SEQUENCE = 0x20000,
    INSTANCE_OBJECT_CHANGED = 0x40000,
    INSTANCE_INACTIVE = 0x100000, // a further inactive state
    INSTANCE_MANAGED = 0x200000,  // part of the rollback layer's managed state
    INSTANCE_DRAWN_BY_SEQUENCE = 0x1000000,
    INSTANCE_UI_ROOM_SPACE = 0x2000000, // on a UI layer in room space
    INSTANCE_UI_GUI_SPACE = 0x4000000,  // on a UI layer in GUI space
};

constexpr int32_t INSTANCE_ALARM_COUNT = 12;

// Path and timeline state, made on first use.
struct CInstancePathBlock {
    int32_t pathIndex = -1;
    float pathPosition = 0;
    float pathPositionPrevious = 0;
    float pathSpeed = 0;
    float pathScale = 0;
    float pathOrientation = 0;
    int32_t pathEndAction = 0;
    int32_t timelineIndex = -1;
    float timelinePosition = 0;
    float timelineSpeed = 1;
};

class CInstance : public ZZObjectBase {
public:
    // Registered with the collector; countHint: the variables it is made for. No object, no flags.
    CInstance(int32_t id, int32_t countHint);
    ~CInstance() override;

    // Leaves every instance list, then frees as an object does.
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    // Leaves the old object's lists and joins the lists of the object with that index (none when it names no
    // object; -1 is stored as 0).
    void SetObject(int32_t objectIndex);
    // The instance_change of a step: the object index and object change now; the instance is noted in the
    // changed-object list and keeps its place in the old object's lists until the deferred changes run.
    void ChangeObject(int32_t objectIndex);
    // Sets or clears the deactivated flag; a change is noted in the activation-change set.
    void SetDeactivated(bool deactivated);
    // Create done, and neither destroyed, deactivated nor otherwise inactive.
    bool IsActive() const;

    // --- position and motion (the collision trees join with the collision subsystem: a change marks the
    // bounding box dirty)
    void SetPosition(float x, float y);
    // Direction (degrees, 0 to 360) and speed from the two components, each snapped to an integer within 1e-4.
    void SetHSpeed(float hspeed);
    void SetVSpeed(float vspeed);
    // Value modulo 360 (plus 360 when negative); then the components from direction and speed.
    void SetDirection(float direction);
    void SetSpeed(float speed);
    // Alarm i for 0..11, -1 otherwise; the setter ignores other indices.
    int32_t GetAlarm(int32_t i) const;
    void SetAlarm(int32_t i, int32_t value);
    // Stores; a change marks the bounding box dirty and clears the pending frame advance.
    void SetSpriteIndex(int32_t index);
    void SetMaskIndex(int32_t index);
    // The path and timeline block, made on first use.
    CInstancePathBlock* EnsurePathBlock();
    // Clamped to 0..1; makes the block.
    void SetPathPosition(float position);
    void SetPathPositionPrevious(float position);

    int32_t m_id;
    int32_t m_objectIndex = -1;
    CObject* m_pObject = nullptr;
    // The object whose lists hold the instance: its object, or its old one after ChangeObject.
    CObject* m_pListedIn = nullptr;
    uint32_t m_instanceFlags = 0;
    float m_x = 0, m_y = 0;
    float m_xstart = 0, m_ystart = 0;
    float m_xprevious = 0, m_yprevious = 0;
    float m_direction = 0, m_speed = 0;
    float m_friction = 0;
    float m_gravityDirection = 270, m_gravity = 0;
    float m_hspeed = 0, m_vspeed = 0;
    float m_bboxLeft = 0, m_bboxTop = 0, m_bboxRight = 0, m_bboxBottom = 0;
    int32_t m_alarms[INSTANCE_ALARM_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_spriteIndex = -1;
    int32_t m_maskIndex = -1;
    float m_imageIndex = 0;
    float m_pendingFrameAdvance = 0;
    float m_imageSpeed = 1;
    float m_imageXScale = 1, m_imageYScale = 1;
    float m_imageAngle = 0;
    float m_imageAlpha = 1;
    uint32_t m_imageBlend = 0xFFFFFF;
    float m_depth = 0;
    int32_t m_layerId = -1;
    CInstancePathBlock* m_pPathBlock = nullptr; // owned
    ZZObjectBase* m_pSequenceInstance = nullptr; // the sequence instance that drives the instance
};
