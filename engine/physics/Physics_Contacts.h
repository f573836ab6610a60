// Contacts: the listener that records touching fixture pairs while the kit steps a world, and the record of one pair.
//
// A solid contact is recorded in every kit step in which it is solved (PostSolve: awake, not a sensor); a sensor
// contact once, when the overlap begins (BeginContact). One record gathers a pair's manifolds of every step of the
// frame, at most 8 (the ninth is dropped with "WARNING: Too many manifolds in collision\n"). Pairs are those of
// KitFixtures, so the pieces of one polygon fixture make one record per partner. Main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CInstance;
class CPhysicsWorld;
struct KitFixture;

constexpr int32_t PHYSICS_CONTACT_MANIFOLDS = 8;

// A kit manifold with what its world form (points and normal in metres) follows from: the two bodies' transforms and
// the two shapes' radii at the time of the contact. The form itself is worked out only when a Collision event asks.
struct PhysicsContactManifold {
    b2Manifold manifold;
    b2Transform transformA;
    b2Transform transformB;
    float radiusA;
    float radiusB;
};

struct PhysicsContactRecord {
    int32_t manifoldCount = 0;
    KitFixture* fixtureA = nullptr; // cleared to null when the fixture goes
    KitFixture* fixtureB = nullptr;
    // The user data of the fixtures' bodies (set once, when a body is made), taken while the kit has the bodies at
    // hand: the events then reach the instances without a walk through fixture and body.
    CInstance* instanceA = nullptr;
    CInstance* instanceB = nullptr;
    PhysicsContactManifold manifolds[PHYSICS_CONTACT_MANIFOLDS];
};

class CRunnerContactListener : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* world) : m_world(world) {}
    void BeginContact(b2Contact* contact) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    CPhysicsWorld* m_world;
};
