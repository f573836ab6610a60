// A room's physics world: the kit world (kit/Kit.h) with the scale between room pixels and metres (metres per pixel),
// the kit steps per second, the solver iterations, a pause switch, the 32 collision categories, the contacts recorded
// during the frame, the particle groups made by scripts, the contact listener and the debug renderer.
//
// Units: the kit works in metres, seconds and radians; callers convert (position × scale, angle −image_angle × π/180).
// Once per frame the step's motion pass calls Update in place of the ordinary motion, and the ordinary collision
// pass does not run while the room has a world. A world belongs to one room (CRoom::m_pPhysicsWorld). Main thread only.
#pragma once

#include "kit/Kit.h"
#include "kit/Kit_Particles.h"
#include "physics/Physics_Contacts.h"

#include <cstdint>
#include <memory>
#include <vector>

class CInstance;
class CPhysicsDebugRender;
class CPhysicsFixture;
class CPhysicsJoint;
class CPhysicsObject;
class CRunnerContactListener;

constexpr int32_t PHYSICS_CATEGORY_SLOTS = 32;
constexpr float PHYSICS_PI = 3.1415927f;

struct PhysicsCategorySlot {
    int32_t owner = -1; // object index; -1 free
    uint32_t category = 0;
    uint32_t mask = 0;
};

class CPhysicsWorld {
public:
    // Gravity (0, 10), 10 iterations, not paused, every category free.
    CPhysicsWorld(float scale, int32_t updateSpeed);
    // A world with another's update speed, iterations, scale and current gravity; nothing else is copied.
    static CPhysicsWorld* CopyConstruct(const CPhysicsWorld& other);
    // Free: the particle groups, every body's physics object (its instance's link cleared), the joints, the kit world.
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // Metres per second squared; unless both are exactly 0 every dynamic body wakes.
    void SetGravity(float x, float y);
    // The category slot of an object's fixtures (0..31), or -1: none when the object has no collision partner, and
    // after "Unable to assign a collision category..." when all 32 slots are owned by others.
    int32_t AssignCollisionCategories(int32_t objectIndex);
    // The frame's step: paths, sub-steps, write-back, Collision events. Nothing for a frame rate of 0 or less.
    void Update(int32_t framesPerSecond, bool anyOnPath);

    // --- bodies (CPhysicsObject.cpp)
    // The fixture on the instance's body (made first when needed): the per-instance fixture id, -1 after an error.
    int32_t BindFixture(CPhysicsFixture* definition, CInstance* instance, float offsetX, float offsetY, bool moveBody);
    void DestroyBody(CPhysicsObject* object);

    // --- contacts (Physics_Contacts.cpp)
    void PushContact(b2Contact* contact);
    // The last record, off the count but left where it lies: nothing records contacts while its events run.
    PhysicsContactRecord* PopContact();
    // Every record naming the fixture loses it (null) before the fixture goes.
    void ClearContactFixture(const KitFixture* fixture);
    int32_t GetCollisionPointCount(CInstance* instance) const;
    bool GetCollisionPoint(CInstance* instance, int32_t index, float* x, float* y) const;
    bool GetCollisionNormal(CInstance* instance, int32_t index, float* x, float* y) const;

    // --- joints (CPhysicsJoint.cpp)
    CPhysicsJoint* AddJoint(const b2JointDef& definition, const KitJointInfo& info);
    // False when no joint has the id.
    bool DeleteJoint(int32_t id);

    // --- particles (Physics_Particles.cpp); positions and velocities in pixels, angles in degrees
    int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, uint32_t colour, float alpha,
                           int32_t category);
    void DeleteParticle(int32_t index);
    int32_t DeleteParticlesInCircle(float x, float y, float radius);
    int32_t DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    int32_t DeleteParticlesInPolygon(const float* xy, int32_t count);
    void SetParticleFlags(int32_t index, uint32_t flags);
    void SetParticleCategoryFlags(int32_t category, uint32_t flags);
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                            float angularVelocity, uint32_t colour, float alpha, float strength, int32_t category);
    void SetGroupCircle(float radius);
    void SetGroupBox(float halfWidth, float halfHeight);
    void SetGroupPolygon();
    void AddGroupPoint(float x, float y);
    // The slot of the new group; -1 when no shape was ever set.
    int32_t EndParticleGroup();
    void DeleteParticleGroup(int32_t slot);
    void JoinParticleGroups(int32_t a, int32_t b);
    uint32_t GetGroupFlags(int32_t slot) const;
    void SetGroupFlags(int32_t slot, uint32_t flags);
    // The group queries; 0 for an empty or invalid slot.
    enum GroupQuery { GROUP_COUNT, GROUP_X, GROUP_Y, GROUP_ANGLE, GROUP_CENTRE_X, GROUP_CENTRE_Y, GROUP_VEL_X,
                      GROUP_VEL_Y, GROUP_ANG_VEL, GROUP_MASS, GROUP_INERTIA };
    double QueryGroup(int32_t slot, GroupQuery query) const;
    KitParticleGroup* Group(int32_t slot) const;
    // The selected fields of particles first .. end − 1 written from the buffer's position, which is then restored.
    void WriteParticleData(int32_t buffer, uint32_t fields, int32_t first, int32_t end);
    void DrawParticles(uint32_t flagsMask, int32_t category, int32_t sprite, int32_t subimage);
    void DrawParticlesExt(uint32_t flagsMask, int32_t category, int32_t sprite, int32_t subimage, float xScale,
                          float yScale, float angle, uint32_t colour, float alpha);

    // --- debug drawing (CPhysicsDebugRender.cpp): script flags 1 shapes, 2 joints, 4 centres, 8 boxes, 64 pairs
    void DrawDebug(uint32_t flags);

    b2World* World() const { return m_world.get(); }
    KitParticleSystem& Particles() { return m_particles; }
    const PhysicsCategorySlot& Category(int32_t slot) const { return m_categories[slot]; }
    const PhysicsContactRecord* CurrentContact() const { return m_currentContact; }

    // Written directly by the built-ins.
    int32_t m_updateSpeed;
    int32_t m_iterations = 10;
    float m_scale;
    bool m_paused = false;

private:
    void MovePathBodies();
    void PrepareBodies();
    void WriteBack();
    void RaiseCollisionEvents();
    void RefreshFilters();
    // The slot of the index holding the record of a fixture pair in either order, else the empty slot where the
    // pair's record goes.
    size_t ContactSlot(const KitFixture* a, const KitFixture* b) const;
    // A new record of the contact's pair, indexed at the slot ContactSlot gave it.
    PhysicsContactRecord& AddContact(const b2Contact& contact, KitFixture* a, KitFixture* b, size_t slot);
    // The newest record into the index, which grows (and is rebuilt from the records) past half full.
    void IndexContact(int32_t index, size_t slot);
    void PlaceContactSlot(int32_t index);
    int32_t FreeGroupSlot();

    // The frame's records are the first m_contactCount. The array keeps its length from frame to frame, so that a
    // new record costs only what it holds, and a popped record stays in place while its Collision events run.
    std::vector<PhysicsContactRecord> m_contacts;
    size_t m_contactCount = 0;
    // Open addressing over m_contacts by fixture pair, so that a frame's thousands of contacts each find their record
    // in a step or two: slots hold a record's index or -1. A slot whose index no longer names its pair (the record
    // was popped, or its place taken by another) only lengthens the probe; the table starts anew when the records do.
    std::vector<int32_t> m_contactSlots;
    size_t m_contactSlotsUsed = 0;
    PhysicsContactRecord* m_currentContact = nullptr; // popped; the record whose Collision events run
    std::unique_ptr<b2World> m_world;
    KitContactFilter m_filter;
    std::unique_ptr<CRunnerContactListener> m_listener;
    std::unique_ptr<CPhysicsDebugRender> m_debugRender;
    KitParticleSystem m_particles;
    KitParticleGroupDef m_pendingGroup;
    std::vector<KitParticleGroup*> m_groups;
    PhysicsCategorySlot m_categories[PHYSICS_CATEGORY_SLOTS];
};
