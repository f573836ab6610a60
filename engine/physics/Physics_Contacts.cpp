/*
 * Gathers the contacts a kit step reports into one record per fixture pair, then answers a
 * Collision event's questions about them. CRunnerContactListener passes contacts to PushContact,
 * which finds the pair through a hash table of indexes into m_contacts or adds a record, and
 * copies the manifold. PopContact hands records back newest first. The point and normal getters
 * read m_currentContact only, and work out world coordinates at that moment. The slot table is
 * wiped when a push finds no records left, so indexes of popped records can linger in it until
 * then.
 */
#include "physics/Physics_Contacts.h"

#include "core/Console.h"
#include "objects/CInstance.h"
#include "physics/CPhysicsObject.h"
#include "physics/CPhysicsWorld.h"

#include <algorithm>

namespace {

constexpr size_t kFirstContactSlots = 64;

bool Names(const PhysicsContactRecord& r, const KitFixture* a, const KitFixture* b)
{
    return (r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a);
}

// The first slot of a fixture pair, the same for either order; `mask` is the table's size less one.
size_t SlotOf(const KitFixture* a, const KitFixture* b, size_t mask)
{
    const uint64_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    // Multiplying the smaller address and mixing in the larger gives (a, b) and (b, a) the same
    // hash.
    const uint64_t h = ((x < y ? x : y) * 0x9E3779B97F4A7C15ull) ^ (x < y ? y : x);
    return size_t((h * 0xC2B2AE3D27D4EB4Full) >> 32) & mask;
}

// Copies by value, because the kit rewrites a contact's manifold in later steps and may destroy
// the contact. The caller must have checked that a manifold slot is free.
void CopyManifold(PhysicsContactRecord& r, const b2Contact& contact)
{
    const b2Fixture* a = contact.GetFixtureA();
    const b2Fixture* b = contact.GetFixtureB();
    PhysicsContactManifold& m = r.manifolds[r.manifoldCount++];
    m.manifold = *contact.GetManifold();
    m.transformA = a->GetBody()->GetTransform();
    m.transformB = b->GetBody()->GetTransform();
    m.radiusA = a->GetShape()->m_radius;
    m.radiusB = b->GetShape()->m_radius;
}

b2WorldManifold WorldManifoldOf(const PhysicsContactManifold& m)
{
    b2WorldManifold world;
    world.Initialize(&m.manifold, m.transformA, m.radiusA, m.transformB, m.radiusB);
    return world;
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
    // With manifolds of 2 and 1 points, i = 2 fails 2 < 0 + 2, before becomes 2, and 2 < 2 + 1
    // gives m = 1, k = 0.
    int32_t before = 0;
    for (int32_t n = 0; n < r->manifoldCount; ++n) {
        const int32_t points = r->manifolds[n].manifold.pointCount;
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
    // Sensor contacts are never solved, so PostSolve does not see them. Solid ones are left to
    // PostSolve, or their first step would use up two manifolds of the record. Box2D gives a
    // sensor contact no manifold points, so its record has a point count of 0.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor())
        m_world->PushContact(contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*)
{
    m_world->PushContact(contact);
}

void CPhysicsWorld::PushContact(b2Contact* contact)
{
    KitFixture* a = Kit_FixtureOf(contact->GetFixtureA());
    KitFixture* b = Kit_FixtureOf(contact->GetFixtureB());
    if (m_contactCount == 0) {
        // Drops the indexes left by popped records but keeps a size the table has grown to. The
        // masks need a power of two: 64 is one, and IndexContact only doubles.
        m_contactSlots.assign(std::max(m_contactSlots.size(), kFirstContactSlots), -1);
        m_contactSlotsUsed = 0;
    }
    const size_t slot = ContactSlot(a, b);
    const int32_t index = m_contactSlots[slot];
    PhysicsContactRecord& r = index >= 0 ? m_contacts[size_t(index)] : AddContact(*contact, a, b, slot);
    if (r.manifoldCount >= PHYSICS_CONTACT_MANIFOLDS) {
        g_DebugConsole.Output("WARNING: Too many manifolds in collision\n");
        return;
    }
    CopyManifold(r, *contact);
}

// Returns the slot holding the pair, or the empty slot where it belongs. An index at or past
// m_contactCount belongs to a popped record; the probe steps over it instead of stopping, since
// the wanted pair may lie further on. The loop ends because IndexContact keeps half the slots
// empty.
size_t CPhysicsWorld::ContactSlot(const KitFixture* a, const KitFixture* b) const
{
    const size_t mask = m_contactSlots.size() - 1;
    for (size_t slot = SlotOf(a, b, mask);; slot = (slot + 1) & mask) {
        const int32_t index = m_contactSlots[slot];
        if (index < 0 || (size_t(index) < m_contactCount && Names(m_contacts[size_t(index)], a, b)))
            return slot;
    }
}

PhysicsContactRecord& CPhysicsWorld::AddContact(const b2Contact& contact, KitFixture* a, KitFixture* b, size_t slot)
{
    // Doubled when full: a pile of bodies makes thousands of records in its first frames.
    if (m_contactCount == m_contacts.size())
        m_contacts.resize(2 * m_contacts.size());
    // Growing m_contacts moves the records, so references and pointers taken before this call may
    // no longer hold.
    const int32_t index = int32_t(m_contactCount++);
    PhysicsContactRecord& r = m_contacts[size_t(index)];
    r.manifoldCount = 0;
    r.fixtureA = a;
    r.fixtureB = b;
    r.instanceA = Physics_InstanceOf(contact.GetFixtureA()->GetBody());
    r.instanceB = Physics_InstanceOf(contact.GetFixtureB()->GetBody());
    IndexContact(index, slot);
    return r;
}

void CPhysicsWorld::IndexContact(int32_t index, size_t slot)
{
    // At most half full, so that every probe meets an empty slot soon.
    if (2 * (m_contactSlotsUsed + 1) <= m_contactSlots.size()) {
        m_contactSlots[slot] = index;
        ++m_contactSlotsUsed;
        return;
    }
    size_t slots = m_contactSlots.size();
    // Rebuilding leaves the table at most a quarter full and sheds stale indexes. The 33rd entry
    // in 64 slots fails 66 <= 64; with 33 records, 132 > 64 and 132 > 128 take it to 256 slots.
    while (4 * m_contactCount > slots)
        slots *= 2;
    m_contactSlots.assign(slots, -1);
    m_contactSlotsUsed = 0;
    for (int32_t i = 0; i <= index; ++i)
        PlaceContactSlot(i);
}

// Needs no comparison of pairs, as the records being placed are distinct; the first empty slot
// will do.
void CPhysicsWorld::PlaceContactSlot(int32_t index)
{
    const PhysicsContactRecord& r = m_contacts[size_t(index)];
    const size_t mask = m_contactSlots.size() - 1;
    size_t slot = SlotOf(r.fixtureA, r.fixtureB, mask);
    while (m_contactSlots[slot] >= 0)
        slot = (slot + 1) & mask;
    m_contactSlots[slot] = index;
    ++m_contactSlotsUsed;
}

// The record stays in place in m_contacts, so the pointer is good only until the next AddContact,
// which may overwrite or move it.
PhysicsContactRecord* CPhysicsWorld::PopContact()
{
    return m_contactCount == 0 ? nullptr : &m_contacts[--m_contactCount];
}

void CPhysicsWorld::ClearContactFixture(const KitFixture* fixture)
{
    auto clear = [fixture](PhysicsContactRecord& r) {
        if (r.fixtureA == fixture)
            r.fixtureA = nullptr;
        if (r.fixtureB == fixture)
            r.fixtureB = nullptr;
    };
    for (size_t i = 0; i < m_contactCount; ++i)
        clear(m_contacts[i]);
    // A popped record lies past m_contactCount, where the loop above does not reach, so the
    // current one is cleared by itself.
    if (m_currentContact)
        clear(*m_currentContact);
}

int32_t CPhysicsWorld::GetCollisionPointCount(CInstance* instance) const
{
    if (!Involves(m_currentContact, instance))
        return 0;
    int32_t count = 0;
    for (int32_t m = 0; m < m_currentContact->manifoldCount; ++m)
        count += m_currentContact->manifolds[m].manifold.pointCount;
    return count;
}

bool CPhysicsWorld::GetCollisionPoint(CInstance* instance, int32_t index, float* x, float* y) const
{
    int32_t m = 0, k = 0;
    if (!Involves(m_currentContact, instance) || !Locate(m_currentContact, index, &m, &k))
        return false;
    // The kit works in metres: at a scale of 0.1, a point at 2.5 becomes 25 pixels.
    const b2Vec2 p = WorldManifoldOf(m_currentContact->manifolds[m]).points[k];
    *x = p.x / m_scale;
    *y = p.y / m_scale;
    return true;
}

bool CPhysicsWorld::GetCollisionNormal(CInstance* instance, int32_t index, float* x, float* y) const
{
    int32_t m = 0, k = 0;
    if (!Involves(m_currentContact, instance) || !Locate(m_currentContact, index, &m, &k))
        return false;
    // The points of one manifold share its normal, so the index only chooses the manifold. The
    // normal is a direction of unit length and is not divided by the scale.
    b2Vec2 n = WorldManifoldOf(m_currentContact->manifolds[m]).normal;
    // The normal runs from fixture A to fixture B; it always points away from the asking instance.
    if (instance->m_pPhysics && instance->m_pPhysics->HasFixture(m_currentContact->fixtureB))
        n = -n;
    *x = n.x;
    *y = n.y;
    return true;
}
