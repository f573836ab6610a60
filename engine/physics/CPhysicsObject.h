// An instance's physics link: its kit body (whose user data is the instance), the offset of the body origin from the
// instance origin (pixels; only bodies made from an object's circle), the body position before the frame's step
// (metres), the object's category slot, and its fixtures by per-instance id (0, 1, 2, ... in binding order).
// CInstance::m_pPhysics owns it. Main thread only.
#pragma once

#include "kit/Kit.h"

#include <cstdint>
#include <map>

class CInstance;
class CPhysicsWorld;

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, float offsetX, float offsetY, int32_t categorySlot);

    // Destroys the joints on the body and the body (its fixtures' contact records cleared first); the caller deletes
    // the record and clears the instance's link.
    void Free();
    // The next id; the fixture is entered when it belongs to the body.
    int32_t AddFixture(KitFixture* fixture);
    bool HasFixture(const KitFixture* fixture) const;
    KitFixture* FindFixture(int32_t id) const;
    // False for an unknown id.
    bool RemoveFixture(int32_t id);
    float GetFixtureDensity(int32_t id) const;
    float GetFixtureFriction(int32_t id) const;
    float GetFixtureRestitution(int32_t id) const;
    void SetFixtureDensity(int32_t id, float value);
    void SetFixtureFriction(int32_t id, float value);
    void SetFixtureRestitution(int32_t id, float value);
    // The four setters below ignore values that are not finite (a failed kit check).
    // Metres; keeps the angle; wakes the body.
    void SetPosition(float x, float y);
    // Degrees; keeps the position; wakes the body.
    void SetRotation(float degrees);
    // Metres per second: a static body given a non-zero velocity becomes kinematic.
    void SetLinearVelocity(float x, float y);
    // Degrees per second; static bodies keep none.
    void SetAngularVelocity(float degrees);
    // The nearest hit of the segment (pixels) on the body's fixtures within the maximum fraction.
    bool RayCast(float x1, float y1, float x2, float y2, float maxFraction, float* nx, float* ny, float* fraction) const;
    // The fixture outlines and joints in the current draw colour.
    void DrawDebug(float pixelsPerMetre) const;

    CPhysicsWorld* m_world;
    b2Body* m_body;
    float m_offsetX;
    float m_offsetY;
    b2Vec2 m_previous;
    int32_t m_categorySlot;
    int32_t m_nextFixtureId = 0;
    std::map<int32_t, KitFixture*> m_fixtures;
};

CInstance* Physics_InstanceOf(const b2Body* body);
