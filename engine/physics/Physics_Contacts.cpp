#include "physics/Physics_Contacts.h"

#include "core/Console.h"
#include "objects/CInstance.h"
#include "physics/CPhysicsObject.h"
#include "physics/CPhysicsWorld.h"

namespace {

bool Names(const PhysicsContactRecord& r, const KitFixture* a, const KitFixture* b)
{
    return (r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a);
}

void CopyManifold(PhysicsContactRecord& r, const b2Manifold& manifold, const b2WorldManifold& world)
{
    const int32_t m = r.manifoldCount++;
    r.manifolds[m] = manifold;
    r.worldManifolds[m].normal = world.normal;
    r.worldManifolds[m].points[0] = world.points[0];
    r.worldManifolds[m].points[1] = world.points[1];
}

// The instance owns the body of either fixture of the record.
bool Involves(const PhysicsContactRecord* r, const CInstance* instance)
{
    return r && r->fixtureA && r->fixtureB &&
           (Physics_InstanceOf(r->fixtureA->body) == instance || Physics_InstanceOf(r->fixtureB->body) == instance);
}

// Manifold m and point number k of point index i counted across the manifolds; false past the last.
bool Locate(const PhysicsContactRecord* r, int32_t i, int32_t* m, int32_t* k)
{
    int32_t before = 0;
    for (int32_t n = 0; n < r->manifoldCount; ++n) {
        const int32_t points = r->manifolds[n].pointCount;
        if (i < before + points) {
            *m = n;
            *k = i - before;
            return true;
        }
        before += points;
    }
    return false;
}

} // namespace

void CRunnerContactListener::BeginContact(b2Contact* contact)
{
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor())
        m_world->PushContact(contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*)
{
    m_world->PushContact(contact);
}

void CPhysicsWorld::PushContact(b2Contact* contact)
{
    b2WorldManifold world;
    const b2Fixture* pa = contact->GetFixtureA();
    const b2Fixture* pb = contact->GetFixtureB();
    contact->GetWorldManifold(&world);
    KitFixture* a = Kit_FixtureOf(pa);
    KitFixture* b = Kit_FixtureOf(pb);
    for (PhysicsContactRecord& r : m_contacts) {
        if (!Names(r, a, b))
            continue;
        if (r.manifoldCount >= PHYSICS_CONTACT_MANIFOLDS) {
            g_DebugConsole.Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        CopyManifold(r, *contact->GetManifold(), world);
        return;
    }
    // Grown ten at a time, as the records are plain blocks copied by value.
    if (m_contacts.size() == m_contacts.capacity())
        m_contacts.reserve(m_contacts.capacity() + 10);
    PhysicsContactRecord& r = m_contacts.emplace_back();
    r.fixtureA = a;
    r.fixtureB = b;
    CopyManifold(r, *contact->GetManifold(), world);
}

PhysicsContactRecord* CPhysicsWorld::PopContact()
{
    if (m_contacts.empty())
        return nullptr;
    m_reported = m_contacts.back();
    m_contacts.pop_back();
    return &m_reported;
}

void CPhysicsWorld::ClearContactFixture(const KitFixture* fixture)
{
    auto clear = [fixture](PhysicsContactRecord& r) {
        if (r.fixtureA == fixture)
            r.fixtureA = nullptr;
        if (r.fixtureB == fixture)
            r.fixtureB = nullptr;
    };
    for (PhysicsContactRecord& r : m_contacts)
        clear(r);
    clear(m_reported);
}

int32_t CPhysicsWorld::GetCollisionPointCount(CInstance* instance) const
{
    if (!Involves(m_currentContact, instance))
        return 0;
    int32_t count = 0;
    for (int32_t m = 0; m < m_currentContact->manifoldCount; ++m)
        count += m_currentContact->manifolds[m].pointCount;
    return count;
}

bool CPhysicsWorld::GetCollisionPoint(CInstance* instance, int32_t index, float* x, float* y) const
{
    int32_t m = 0, k = 0;
    if (!Involves(m_currentContact, instance) || !Locate(m_currentContact, index, &m, &k))
        return false;
    const b2Vec2 p = m_currentContact->worldManifolds[m].points[k];
    *x = p.x / m_scale;
    *y = p.y / m_scale;
    return true;
}

bool CPhysicsWorld::GetCollisionNormal(CInstance* instance, int32_t index, float* x, float* y) const
{
    int32_t m = 0, k = 0;
    if (!Involves(m_currentContact, instance) || !Locate(m_currentContact, index, &m, &k))
        return false;
    b2Vec2 n = m_currentContact->worldManifolds[m].normal;
    // The normal runs from fixture A to fixture B; it always points away from the asking instance.
    if (instance->m_pPhysics && instance->m_pPhysics->HasFixture(m_currentContact->fixtureB))
        n = -n;
    *x = n.x;
    *y = n.y;
    return true;
}
