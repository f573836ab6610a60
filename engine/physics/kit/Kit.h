// The physics kit: Box2D 2.4.1 with what the physics subsystem expects of its kit and Box2D lacks.
//
//   - 32-bit category and mask words: each fixture's filter lives in its KitFixture and one b2ContactFilter decides
//     (the group rule first, as Box2D's own filter has it); Box2D's 16-bit b2Filter of every piece stays at its
//     default and plays no part.
//   - Polygons of up to 32 vertices: a convex outline of more than 8 vertices becomes a fan of Box2D polygons of at
//     most 8 (vertex 0 with runs of consecutive vertices), all on one body. The fan is one KitFixture: one filter,
//     one id to scripts, one outline, and its mass is the sum of the pieces' (the fan covers the outline exactly).
//   - Chains open at both ends get ghost vertices continuing their end segments.
//   - Spring joints keep their frequency and damping ratio; Box2D's stiffness and damping follow from them and the
//     bodies' masses (b2LinearStiffness, b2AngularStiffness). The rope joint is a distance joint with a maximum
//     length only.
//   - Box2D's own checks are compiled out, so the kit checks what it hands over; a failed check goes to the report
//     hook that physics_debug switches (null: ignored).
// Every b2Fixture made here carries its KitFixture as user data. Main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

constexpr int32_t KIT_MAX_POLYGON_VERTICES = 32;

// Joint kinds by the numbers scripts and the value codes use (Box2D's own enum has no rope joint).
enum KitJointKind : int32_t {
    KIT_JOINT_REVOLUTE = 1,
    KIT_JOINT_PRISMATIC = 2,
    KIT_JOINT_DISTANCE = 3,
    KIT_JOINT_PULLEY = 4,
    KIT_JOINT_GEAR = 6,
    KIT_JOINT_WHEEL = 7,
    KIT_JOINT_WELD = 8,
    KIT_JOINT_FRICTION = 9,
    KIT_JOINT_ROPE = 10,
};

// --- failed checks
using KitReport = void (*)(const wchar_t* text);
void Kit_SetReport(KitReport report);
// False (after the report, when one is installed) when the condition does not hold.
bool Kit_Check(bool condition, const wchar_t* text);

// --- fixtures
// A fixture definition's shape and material, in metres, before it is placed on a body.
struct KitFixtureDef {
    b2Shape::Type type = b2Shape::e_typeCount; // e_typeCount: no shape yet
    float radius = 0;                          // circle
    b2Vec2 centre{0, 0};                       // circle
    std::vector<b2Vec2> points;                // edge (2), polygon (3..32), chain
    bool closed = false;                       // chain
    float friction = 0.2f;
    float restitution = 0;
    float density = 0;
    bool sensor = false;
    uint32_t category = 1;
    uint32_t mask = 0xFFFF;
    int16_t group = 0;
};

struct KitFixture {
    b2Body* body = nullptr;
    std::vector<b2Fixture*> pieces;
    b2Shape::Type type = b2Shape::e_circle;
    std::vector<b2Vec2> outline; // a polygon's vertices in body space, for drawing it as one
    uint32_t category = 1;
    uint32_t mask = 0xFFFF;
    int16_t group = 0;
};

// The fixture on the body, its shape moved by the offset (body space); null (after a report) when the shape cannot
// be made (no shape, a polygon of fewer than 3 or more than 32 points, or one without area).
KitFixture* Kit_CreateFixture(b2Body* body, const KitFixtureDef& def, b2Vec2 offset);
// Destroys the pieces and the record.
void Kit_DestroyFixture(KitFixture* fixture);
// Inline: the contact listener asks it of both pieces of every contact the kit reports.
inline KitFixture* Kit_FixtureOf(const b2Fixture* piece)
{
    return reinterpret_cast<KitFixture*>(const_cast<b2Fixture*>(piece)->GetUserData().pointer);
}
// The fixtures of a body, each once, in the body's fixture order.
std::vector<KitFixture*> Kit_FixturesOf(b2Body* body);
// New filter words; the body's contacts are filtered again.
void Kit_SetFilter(KitFixture* fixture, uint32_t category, uint32_t mask);
void Kit_SetDensity(KitFixture* fixture, float density);
void Kit_SetFriction(KitFixture* fixture, float friction);
void Kit_SetRestitution(KitFixture* fixture, float restitution);

// The contact filter every kit world uses.
class KitContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

// --- joints
// A joint's kind as scripts number it and the spring settings Box2D does not keep.
struct KitJointInfo {
    int32_t kind = 0;
    float frequency = 0;
    float dampingRatio = 0;
};
// Applies the frequency and damping ratio to a distance, weld or wheel joint (from the bodies' current masses), and
// a distance or rope joint's limits.
void Kit_ApplySpring(b2Joint* joint, const KitJointInfo& info);
// A distance joint's length: rigid joints keep both limits at it, springs have none, ropes only the maximum.
void Kit_SetDistanceLength(b2DistanceJoint* joint, const KitJointInfo& info, float length);
