// Fixture definitions: templates of shape and material that scripts build (physics_fixture_*) and bind to instances,
// and the temporary one an object's physics settings make. Binding copies a definition into the kit; changing or
// deleting it later leaves fixtures already made alone. Definitions live in one table by id (from 1, never reused),
// outside any room or world, until deleted. Lengths are in metres here. Main thread only.
#pragma once

#include "kit/Kit.h"

#include <cstdint>

class CInstance;

constexpr int32_t PHYSICS_POLYGON_POINTS = 32;

class CPhysicsFixture {
public:
    static CPhysicsFixture* Create();
    static CPhysicsFixture* Find(int32_t id);
    // False when no definition has the id.
    static bool Delete(int32_t id);
    // Every definition gone (the end of a game).
    static void DeleteAll();

    // Each drops the previous shape and its points first.
    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetPolygonShape();
    void SetChainShape(bool closed);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    // True when the point was taken: "physics_fixture_add_point called without shape having been set" without a
    // shape; a polygon refuses a 33rd point, and from the third point on reports an outline that is concave or runs
    // anticlockwise on screen ("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise"),
    // keeping the point; a chain grows; other shapes refuse.
    bool AddPoint(float x, float y);
    // A polygon of fewer than 3 points: "Too few vertices in polygon shape fixture for %s"; false then.
    bool ApplyPoints(CInstance* instance);

    int32_t m_id = 0;
    float m_linearDamping = 0;
    float m_angularDamping = 0;
    bool m_awake = true;
    bool m_kinematic = false;
    KitFixtureDef m_def;
};
