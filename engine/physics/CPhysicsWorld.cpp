/*
 * Runs a room's physics: it owns the Box2D world, the collision categories and the particle
 * groups, and moves state between instances and bodies. Update is the frame's path: instances on
 * paths move first, old positions are saved, the world and particles are stepped, results are
 * written to the instances, and only then do collision events run. Contacts wait in a queue until
 * that point because Box2D locks its world during a step, while event scripts may create or
 * destroy bodies. Category slots are shared by all bodies of the world, so a new binding can
 * change the filters of older ones.
 */
#include "physics/CPhysicsWorld.h"

#include "core/Profiler_Scope.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Motion.h"
#include "physics/CPhysicsDebugRender.h"
#include "physics/CPhysicsJoint.h"
#include "physics/CPhysicsObject.h"
#include "rooms/CRoom.h"
#include "script/Event_Numbers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// An instance with either flag takes no further part in collision events.
constexpr uint32_t kNoEvents = INSTANCE_DESTROYED | INSTANCE_DESTROY_PENDING;

// The partners of an object: the other index of every collision pair that holds it (the object itself for a pair
// with itself).
std::vector<int32_t> g_partnersOf;
int32_t g_partnerQuery = -1;

// The lambda captures nothing, so the query and the result pass through file variables. The result
// is returned as a copy, which lets OwnerOf run more queries without disturbing a list its caller
// holds.
std::vector<int32_t> PartnersOf(int32_t object)
{
    g_partnersOf.clear();
    g_partnerQuery = object;
    CollisionPairSet_ForEach([](int32_t a, int32_t b) {
        if (a == g_partnerQuery && b >= 0)
            g_partnersOf.push_back(b);
        else if (b == g_partnerQuery && a >= 0)
            g_partnersOf.push_back(a);
    });
    return g_partnersOf;
}

// Children whose events all come from their parent share its category: the owner climbs while the parent has as many
// partners as the object.
int32_t OwnerOf(int32_t object, size_t partners)
{
    // If object 7 and its parent 3 have two partners each and 3's parent has none, the climb stops
    // at 3 and both objects share its slot.
    int32_t owner = object;
    for (;;) {
        CObject* o = Object_FindByIndex(owner);
        if (!o || o->m_parentIndex < 0 || !Object_FindByIndex(o->m_parentIndex))
            return owner;
        if (PartnersOf(o->m_parentIndex).size() != partners)
            return owner;
        owner = o->m_parentIndex;
    }
}

} // namespace

CInstance* Physics_InstanceOf(const b2Body* body)
{
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

// The particle system is built from m_world, so m_world must stay declared before m_particles.
// Gravity starts at 10 along positive y, which is down on screen.
CPhysicsWorld::CPhysicsWorld(float scale, int32_t updateSpeed)
    : m_updateSpeed(updateSpeed), m_scale(scale), m_world(std::make_unique<b2World>(b2Vec2(0, 10))),
      m_listener(std::make_unique<CRunnerContactListener>(this)),
      m_debugRender(std::make_unique<CPhysicsDebugRender>(this)), m_particles(m_world.get())
{
    m_contacts.resize(10);
    // Forces stay on the bodies across the sub-steps of a frame; Update clears them once at its end.
    m_world->SetAutoClearForces(false);
    m_world->SetContactListener(m_listener.get());
    m_world->SetContactFilter(&m_filter);
    m_world->SetDebugDraw(m_debugRender.get());
    // A group the particle system removes of its own accord leaves its slot free, never dangling.
    m_particles.groupRemoved = [this](KitParticleGroup* group) {
        std::replace(m_groups.begin(), m_groups.end(), group, static_cast<KitParticleGroup*>(nullptr));
    };
}

// Only scale, speed, iterations and gravity carry over; bodies, joints and particle groups do not.
CPhysicsWorld* CPhysicsWorld::CopyConstruct(const CPhysicsWorld& other)
{
    auto* world = new CPhysicsWorld(other.m_scale, other.m_updateSpeed);
    world->m_iterations = other.m_iterations;
    world->m_world->SetGravity(other.m_world->GetGravity());
    return world;
}

// The order matters: groups go while their hook can still clear slots, then linked bodies with
// their joints, then leftover joints and finally bodies without a linked instance.
CPhysicsWorld::~CPhysicsWorld()
{
    // The hook may null entries of m_groups during this loop, but it never resizes the container,
    // so the reference stays valid.
    for (KitParticleGroup*& group : m_groups) {
        if (group)
            m_particles.DestroyGroupParticles(group);
        group = nullptr;
    }
    m_particles.groupRemoved = nullptr;
    // Destroying bodies ends their contacts, and Box2D would report each of those to the listener.
    m_world->SetContactListener(nullptr);
    for (b2Body* body = m_world->GetBodyList(); body;) {
        // The successor is read first because Free destroys the body and its list node.
        b2Body* next = body->GetNext();
        CInstance* instance = Physics_InstanceOf(body);
        if (instance && instance->m_pPhysics && instance->m_pPhysics->m_body == body) {
            CPhysicsObject* object = instance->m_pPhysics;
            // The link is cleared before the record is freed, so the instance never points at a
            // deleted one.
            instance->m_pPhysics = nullptr;
            object->Free();
            delete object;
        }
        body = next;
    }
    while (b2Joint* joint = m_world->GetJointList()) {
        CPhysicsJoint* record = PhysicsJoint_FindByKitJoint(joint);
        if (!record || !DeleteJoint(record->m_id))
            m_world->DestroyJoint(joint);
    }
    PhysicsJoint_ForgetWorld(this);
    for (b2Body* body = m_world->GetBodyList(); body;) {
        b2Body* next = body->GetNext();
        for (KitFixture* fixture : Kit_FixturesOf(body))
            Kit_DestroyFixture(fixture);
        m_world->DestroyBody(body);
        body = next;
    }
    m_world->SetDebugDraw(nullptr);
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    m_world->SetGravity(b2Vec2(x, y));
    if (x == 0 && y == 0)
        return;
    // Box2D applies no gravity to sleeping bodies, so they must be woken to feel the new pull.
    // Zero gravity pulls on nothing and lets sleepers rest.
    for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext()) {
        if (body->GetType() == b2_dynamicBody)
            body->SetAwake(true);
    }
}

// Returns the slot for the object's owner, taking a free one if needed, or -1 when the object has
// no collision partners or the slots have run out. The masks only grow; nothing here removes a
// bit.
int32_t CPhysicsWorld::AssignCollisionCategories(int32_t objectIndex)
{
    const std::vector<int32_t> partners = PartnersOf(objectIndex);
    if (partners.empty())
        return -1;
    const int32_t owner = OwnerOf(objectIndex, partners.size());
    int32_t slot = -1;
    for (int32_t s = 0; s < PHYSICS_CATEGORY_SLOTS && slot < 0; ++s) {
        if (m_categories[s].owner == owner)
            slot = s;
    }
    // The slot < 0 condition skips this search when the owner already has a slot. A new slot 3
    // gets category 1 << 3 = 8 and an empty mask.
    for (int32_t s = 0; s < PHYSICS_CATEGORY_SLOTS && slot < 0; ++s) {
        if (m_categories[s].owner == -1) {
            slot = s;
            m_categories[s] = PhysicsCategorySlot{owner, 1u << s, 0};
        }
    }
    if (slot < 0) {
        Runtime_Error("Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                      "collision overheads where possible.",
                      Object_GetName(owner));
        return -1;
    }
    for (int32_t partner : partners) {
        for (PhysicsCategorySlot& other : m_categories) {
            if (other.owner != partner)
                continue;
            // Both sides are updated, since the partner's bodies may already be in the world;
            // RefreshFilters then carries the masks to their fixtures.
            m_categories[slot].mask |= other.category;
            other.mask |= m_categories[slot].category;
        }
    }
    return slot;
}

void CPhysicsWorld::RefreshFilters()
{
    for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = Physics_InstanceOf(body);
        const CPhysicsObject* object = instance ? instance->m_pPhysics : nullptr;
        if (!object || object->m_categorySlot < 0)
            continue;
        const PhysicsCategorySlot& slot = m_categories[object->m_categorySlot];
        for (const auto& [id, fixture] : object->m_fixtures)
            Kit_SetFilter(fixture, slot.category, slot.mask);
    }
}

// --- the frame's step

void CPhysicsWorld::MovePathBodies()
{
    CRoom* room = Room_GetCurrent();
    if (!room)
        return;
    CInstance* next = nullptr;
    for (CInstance* instance = room->m_Active.m_pFirst; instance; instance = next) {
        // The end-of-path event may run a script that takes the instance out of the list, so the
        // successor is read beforehand.
        next = instance->m_pNext;
        if (!instance->pPath)
            continue;
        if (Motion_AdvancePath(instance))
            PerformEventOwn(instance, instance, EVENT_OTHER, OTHER_END_OF_PATH);
        // The link is read after the event, which may have changed it. Dynamic bodies are not
        // moved here; WriteBack later sets their instances to where the simulation has them.
        CPhysicsObject* object = instance->m_pPhysics;
        if (object && object->m_body->GetType() != b2_dynamicBody)
            object->SetPosition(instance->i_x * m_scale, instance->i_y * m_scale);
    }
}

void CPhysicsWorld::PrepareBodies()
{
    for (b2Body* body = m_world->GetBodyList(); body;) {
        b2Body* next = body->GetNext();
        CInstance* instance = Physics_InstanceOf(body);
        CPhysicsObject* object = instance ? instance->m_pPhysics : nullptr;
        // Bodies of destroyed instances leave before the step, so they cannot collide once more.
        if (object && (instance->m_Instflags & INSTANCE_DESTROYED)) {
            instance->m_pPhysics = nullptr;
            object->Free();
            delete object;
        } else if (object) {
            // Saved before the first sub-step, so it covers the movement of the whole frame.
            object->m_previous = body->GetPosition();
        }
        body = next;
    }
}

// Copies position and angle from bodies to instances, undoing the conversions of BindFixture. With
// scale 0.1 and offset -16, a body at 11.6 metres gives 116 - 16 = 100 pixels; after a half turn
// the offset is +16 and the instance lands at 132.
void CPhysicsWorld::WriteBack()
{
    for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = Physics_InstanceOf(body);
        const CPhysicsObject* object = instance ? instance->m_pPhysics : nullptr;
        if (!object)
            continue;
        const float a = body->GetAngle();
        float ox = object->m_offsetX, oy = object->m_offsetY;
        if (ox != 0 || oy != 0) {
            const float c = std::cos(a), s = std::sin(a);
            // The new x is held apart because the next line still needs the old one.
            const float rx = ox * c - oy * s;
            oy = ox * s + oy * c;
            ox = rx;
        }
        instance->i_x = body->GetPosition().x / m_scale + ox;
        instance->i_y = body->GetPosition().y / m_scale + oy;
        // A body angle of a quarter turn, about 1.571 radians, becomes an image angle of -90
        // degrees.
        const float angle = -a * 180.0f / PHYSICS_PI;
        // A changed angle queues the instance's box itself; an unchanged one leaves the moved box to be queued here.
        if (angle != instance->i_imageangle) {
            instance->SetImageAngle(angle);
            continue;
        }
        instance->m_Instflags |= INSTANCE_BBOX_DIRTY;
        instance->QueueTreeUpdate();
    }
}

void CPhysicsWorld::RaiseCollisionEvents()
{
    // Events run after WriteBack, so scripts see the positions of this frame.
    while (PhysicsContactRecord* popped = PopContact()) {
        PhysicsContactRecord& record = *popped;
        // A record whose fixture has been removed since the contact was queued raises no event.
        if (!record.fixtureA || !record.fixtureB)
            continue;
        CInstance* a = record.instanceA;
        CInstance* b = record.instanceB;
        // Set only while the pair's events run, so it is null again between contacts.
        m_currentContact = &record;
        if (a && b && !(a->m_Instflags & kNoEvents) && !(b->m_Instflags & kNoEvents)) {
            PerformEventOwn(a, b, EVENT_COLLISION, b->i_objectindex);
            // The first event may have removed a fixture of the pair or destroyed either instance.
            if (record.fixtureA && record.fixtureB && !(b->m_Instflags & kNoEvents) && !(a->m_Instflags & kNoEvents))
                PerformEventOwn(b, a, EVENT_COLLISION, a->i_objectindex);
        }
        m_currentContact = nullptr;
    }
}

// Paths advance even while the world is paused. The rate must be positive because it divides the
// update speed below.
void CPhysicsWorld::Update(int32_t framesPerSecond, bool anyOnPath)
{
    if (framesPerSecond <= 0)
        return;
    ProfilerScope section(PROFILE_SECTION, RS_PhysicsWorldUpdate);
    if (anyOnPath)
        MovePathBodies();
    if (m_paused)
        return;
    PrepareBodies();
    const float step = 1.0f / float(m_updateSpeed);
    // Spreads the frame's time over fixed steps and one shorter remainder: speed 60 at 40 frames
    // per second gives s = 1.5, so one step of 1/60 and one of 1/120 second, together 1/40.
    for (float s = float(m_updateSpeed) / float(framesPerSecond); s > 0 && m_updateSpeed > 0; s -= 1) {
        const float dt = s > 1 ? step : s * step;
        m_world->Step(dt, m_iterations, m_iterations);
        m_particles.Step(dt);
    }
    // Automatic clearing is off, so without this call forces would carry over into the next frame.
    m_world->ClearForces();
    WriteBack();
    RaiseCollisionEvents();
}
