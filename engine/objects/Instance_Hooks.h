// What instances reach above their own subsystem: the shell's run state (a pending room change, the end of the game,
// a rollback session), the graphic assets (sprites), the sequences that some sprites play by, skeletal animation,
// physics, and the renderer's shapes that paths and motion-planning grids draw. Each table is installed whole, once,
// by what provides it (the shell calls the installers at start-up); an entry left unset answers as if the facility
// were absent: no room change pending, no rollback session, no sprite, no skeleton, no physics body, nothing drawn.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsObject;
class CSkeletonInstance;
struct RValue;
class ZZObjectBase;

struct InstanceRunHooks {
    bool (*roomChangePending)();      // a next room (or the end, a restart, a game change) is requested
    void (*requestGameEnd)();         // the next room becomes "end the game"
    int32_t (*nextRoom)();            // the requested next room (-1 none)
    void (*setNextRoom)(int32_t room);
    double (*gameSpeed)();            // the frame timer's frames per second
};
void Instance_SetRunHooks(const InstanceRunHooks& hooks);

bool Instance_RoomChangePending();
void Instance_RequestGameEnd();
// -1 without the hook; setting does nothing without it.
int32_t Instance_NextRoomRequest();
void Instance_SetNextRoomRequest(int32_t room);
// 0 without the hook.
double Instance_GameSpeed();

// What the rollback layer tells of its session, installed by it.
struct InstanceRollbackHooks {
    bool (*active)();                // a rollback session runs
    int64_t (*currentFrame)();       // its current frame
    int64_t (*confirmedFrame)();     // the frame its backend confirmed
};
void Instance_SetRollbackHooks(const InstanceRollbackHooks& hooks);
// False and 0 without the hooks.
bool Instance_RollbackActive();
int64_t Instance_RollbackFrame();
int64_t Instance_RollbackBackendFrame();

// What instances ask of the sprites, of skeletal animation and of physics: one table for each, installed whole by
// the subsystem that provides it, so that no installer touches another's rows and the order of start-up does not
// matter.
struct InstanceSpriteHooks {
    // The sprite's frame count; -1 when no sprite has that index.
    int32_t (*frameCount)(int32_t sprite);
    // A sprite that carries a sequence: the start of its frames track's first key; false without such a key.
    bool (*sequenceStart)(int32_t sprite, float* start);
    // The sprite's playback speed and its kind (1 frames per game frame, else frames per second); false when no
    // sprite has that index. Unset: every sprite plays one frame per game frame.
    bool (*playback)(int32_t sprite, float* speed, int32_t* speedType);
};
void Instance_SetSpriteHooks(const InstanceSpriteHooks& hooks);
const InstanceSpriteHooks& Instance_SpriteHooks();

// A skeleton sprite's state for the instance (null for any other sprite); its animation's frame count (-1 once it no
// longer belongs to the sprite); its frame set; a copy; freeing it.
struct InstanceSkeletonHooks {
    CSkeletonInstance* (*make)(CInstance* instance, int32_t sprite);
    int32_t (*frameCount)(CSkeletonInstance* skeleton, int32_t sprite);
    void (*setFrame)(CSkeletonInstance* skeleton, float frame);
    CSkeletonInstance* (*copy)(CSkeletonInstance* skeleton);
    void (*free)(CSkeletonInstance* skeleton);
};
void Instance_SetSkeletonHooks(const InstanceSkeletonHooks& hooks);
const InstanceSkeletonHooks& Instance_SkeletonHooks();

// A physics body in the current room's world for an instance whose object uses physics (null: none); freeing it.
struct InstancePhysicsHooks {
    CPhysicsObject* (*createBody)(CInstance* instance);
    void (*freeBody)(CPhysicsObject* body);
};
void Instance_SetPhysicsHooks(const InstancePhysicsHooks& hooks);
const InstancePhysicsHooks& Instance_PhysicsHooks();

// What an instance whose sprite plays by a sequence of its own asks of the sequences, which install these at
// start-up. Unset: no sprite plays by a sequence, and every instance animates by its sprite's frame count.
struct InstanceSequenceHooks {
    // The sprite's own sequence when its first track is a sprite-frames track with keys; null otherwise.
    ZZObjectBase* (*framesSequence)(int32_t sprite);
    // Its playback speed and kind (1 frames per game frame, else frames per second).
    void (*playback)(ZZObjectBase* sequence, float* speed, int32_t* speedType);
    // The fractional frame its frames track shows at a position; -1 where no key does.
    float (*imageAt)(ZZObjectBase* sequence, float position);
    // Where an image index lies: the start of key trunc(index) (clamped to the keys) plus the index's fraction of
    // that key's length.
    float (*positionOfImage)(ZZObjectBase* sequence, float image);
    // The play mode applied to a moved head (a ping-pong turns the direction); true when it wrapped.
    bool (*wrapHead)(ZZObjectBase* sequence, float* head, float* direction);
    // The message keys passed from previous to position, queued for the sprite-event broadcast of the instance.
    void (*queueMessages)(CInstance* instance, ZZObjectBase* sequence, float direction, float previous,
                          float position);
};
void Instance_SetSequenceHooks(const InstanceSequenceHooks& hooks);
const InstanceSequenceHooks& Instance_SequenceHooks();

// The renderer's shapes, at the current draw depth: a line strip of count points (x, y pairs) in the current draw
// colour and alpha; a filled rectangle in a colour (0xBBGGRR) with the draw alpha.
struct InstanceDrawHooks {
    void (*lineStrip)(const float* xy, int32_t count);
    void (*rectangle)(float x1, float y1, float x2, float y2, uint32_t colour);
};
void Instance_SetDrawHooks(const InstanceDrawHooks& hooks);
const InstanceDrawHooks& Instance_DrawHooks();

// The phy_* instance variables, which the physics subsystem answers: one getter and one setter over the variable's
// number. Unset, every instance is without body and every room without world.
enum PhysicsVariable : int32_t {
    PHY_ROTATION,
    PHY_POSITION_X,
    PHY_POSITION_Y,
    PHY_ANGULAR_VELOCITY,
    PHY_LINEAR_VELOCITY_X,
    PHY_LINEAR_VELOCITY_Y,
    PHY_SPEED_X,
    PHY_SPEED_Y,
    PHY_ANGULAR_DAMPING,
    PHY_LINEAR_DAMPING,
    PHY_BULLET,
    PHY_FIXED_ROTATION,
    PHY_ACTIVE,
    PHY_MASS,
    PHY_INERTIA,
    PHY_COM_X,
    PHY_COM_Y,
    PHY_SPEED,
    PHY_DYNAMIC,
    PHY_KINEMATIC,
    PHY_SLEEPING,
    PHY_POSITION_XPREVIOUS,
    PHY_POSITION_YPREVIOUS,
    PHY_COLLISION_POINTS,
    PHY_COLLISION_X,
    PHY_COLLISION_Y,
    PHY_COL_NORMAL_X,
    PHY_COL_NORMAL_Y,
};
struct PhysicsVariableHooks {
    // As the built-in variable getters and setters (Variable_BuiltIn.h), with the variable's number first.
    bool (*get)(PhysicsVariable variable, CInstance* self, int32_t index, RValue* result);
    bool (*set)(PhysicsVariable variable, CInstance* self, int32_t index, RValue* value);
};
void Instance_SetPhysicsVariableHooks(const PhysicsVariableHooks& hooks);
const PhysicsVariableHooks& Instance_PhysicsVariableHooks();

// The options chunk's "deprecated functions allowed" (bit 34), handed over when the options change.
void Instance_SetDeprecatedAllowed(bool allowed);
bool Instance_DeprecatedAllowed();
