/*
 * Builds an instance's Box2D body from a fixture definition, changes it on request and takes it
 * down again. Physics_CreateBody turns an object's vertices and settings into a definition and
 * hands it to CPhysicsWorld::BindFixture, which makes the body on an instance's first binding and
 * adds to that body on later ones. Vertices, offsets and ray ends are in pixels and become metres
 * through the world's scale. Teardown runs from Physics_FreeBody through Free to
 * CPhysicsWorld::DestroyBody: joints go first, then contact records and fixtures, then the body
 * itself.
 */
#include "physics/CPhysicsObject.h"

#include "assets/Sprite_Table.h"
#include "core/Console.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "physics/CPhysicsFixture.h"
#include "physics/CPhysicsJoint.h"
#include "physics/CPhysicsWorld.h"
#include "rooms/CRoom.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr int32_t kShapeCircle = 0;

// An angle of -90 degrees turns (1, 0) into (0, -1); a zero angle returns the input exactly,
// without rounding from the trigonometry.
b2Vec2 Rotated(float x, float y, float angle)
{
    if (angle == 0)
        return b2Vec2(x, y);
    const float c = std::cos(angle), s = std::sin(angle);
    return b2Vec2(x * c - y * s, x * s + y * c);
}

void Wake(b2Body* body)
{
    // SetAwake also restarts Box2D's sleep timer, so a body about to fall asleep stays in the
    // simulation.
    body->SetAwake(true);
}

// Box2D takes a position, angle or velocity that is not a number as it is and loses the body in its tree.
bool Finite(float a, float b = 0)
{
    return Kit_Check(std::isfinite(a) && std::isfinite(b), L"b2IsValid(value)");
}

// Density outranks the kinematic flag: density 0.5 with the flag set still gives a dynamic body.
// The flag only decides at density 0 or below.
b2BodyType TypeFor(const CPhysicsFixture& definition)
{
    if (definition.m_def.density > 0)
        return b2_dynamicBody;
    return definition.m_kinematic ? b2_kinematicBody : b2_staticBody;
}

} // namespace

// The body must exist already: its present position becomes m_previous, so the record holds a
// valid earlier position before the first step.
CPhysicsObject::CPhysicsObject(CPhysicsWorld* world, b2Body* body, float offsetX, float offsetY, int32_t categorySlot)
    : m_world(world), m_body(body), m_offsetX(offsetX), m_offsetY(offsetY), m_previous(body->GetPosition()),
      m_categorySlot(categorySlot)
{
}

void CPhysicsObject::Free()
{
    // Box2D would destroy the joints with the body by itself, but their records would then point
    // at dead joints. The head of the list is taken afresh on each pass because the edge dies with
    // its joint; a joint without a record, or one DeleteJoint refuses, is destroyed directly.
    while (b2JointEdge* edge = m_body->GetJointList()) {
        CPhysicsJoint* record = PhysicsJoint_FindByKitJoint(edge->joint);
        if (!record || !m_world->DeleteJoint(record->m_id))
            m_world->World()->DestroyJoint(edge->joint);
    }
    m_world->DestroyBody(this);
    m_fixtures.clear();
}

int32_t CPhysicsObject::AddFixture(KitFixture* fixture)
{
    // The id is used up even when the fixture is not entered, and removal never gives one back:
    // after 0 and 1 are bound and 1 is removed, the next is 2.
    const int32_t id = m_nextFixtureId++;
    if (fixture->body == m_body)
        m_fixtures[id] = fixture;
    return id;
}

bool CPhysicsObject::HasFixture(const KitFixture* fixture) const
{
    // Ownership is read from the fixture itself, not from the id map.
    return fixture && fixture->body == m_body;
}

KitFixture* CPhysicsObject::FindFixture(int32_t id) const
{
    auto found = m_fixtures.find(id);
    return found == m_fixtures.end() ? nullptr : found->second;
}

bool CPhysicsObject::RemoveFixture(int32_t id)
{
    KitFixture* fixture = FindFixture(id);
    if (!fixture)
        return false;
    // Contact records naming the fixture must be cleared while it still exists;
    // RaiseCollisionEvents then skips them.
    m_world->ClearContactFixture(fixture);
    Kit_DestroyFixture(fixture);
    m_fixtures.erase(id);
    return true;
}

float CPhysicsObject::GetFixtureDensity(int32_t id) const
{
    const KitFixture* f = FindFixture(id);
    // The first piece speaks for the whole fixture; an unknown id reads as 0.
    return f ? f->pieces.front()->GetDensity() : 0;
}

float CPhysicsObject::GetFixtureFriction(int32_t id) const
{
    const KitFixture* f = FindFixture(id);
    return f ? f->pieces.front()->GetFriction() : 0;
}

float CPhysicsObject::GetFixtureRestitution(int32_t id) const
{
    const KitFixture* f = FindFixture(id);
    return f ? f->pieces.front()->GetRestitution() : 0;
}

void CPhysicsObject::SetFixtureDensity(int32_t id, float value)
{
    if (KitFixture* f = FindFixture(id)) {
        Kit_SetDensity(f, value);
        // Box2D keeps the old mass after a density change until the mass data is computed again.
        m_body->ResetMassData();
    }
}

void CPhysicsObject::SetFixtureFriction(int32_t id, float value)
{
    // Box2D mixes two frictions by the square root of their product, so a negative value could
    // yield a result that is not a number.
    if (KitFixture* f = FindFixture(id))
        Kit_SetFriction(f, value < 0 ? 0 : value);
}

void CPhysicsObject::SetFixtureRestitution(int32_t id, float value)
{
    if (KitFixture* f = FindFixture(id))
        Kit_SetRestitution(f, value);
}

void CPhysicsObject::SetPosition(float x, float y)
{
    if (!Finite(x, y))
        return;
    m_body->SetTransform(b2Vec2(x, y), m_body->GetAngle());
    Wake(m_body);
}

void CPhysicsObject::SetRotation(float degrees)
{
    if (!Finite(degrees))
        return;
    // The sign is kept, unlike in BindFixture, which negates the image angle: 90 here gives a body
    // angle of about +1.571 radians.
    m_body->SetTransform(m_body->GetPosition(), degrees * PHYSICS_PI / 180.0f);
    Wake(m_body);
}

void CPhysicsObject::SetLinearVelocity(float x, float y)
{
    if (!Finite(x, y))
        return;
    const bool moving = x * x + y * y > 0;
    // The type must change first, since Box2D ignores a velocity set on a static body. A zero
    // velocity leaves a static body static.
    if (moving && m_body->GetType() == b2_staticBody)
        m_body->SetType(b2_kinematicBody);
    if (m_body->GetType() != b2_staticBody)
        m_body->SetLinearVelocity(b2Vec2(x, y));
    Wake(m_body);
}

void CPhysicsObject::SetAngularVelocity(float degrees)
{
    if (!Finite(degrees))
        return;
    if (m_body->GetType() != b2_staticBody)
        m_body->SetAngularVelocity(degrees * PHYSICS_PI / 180.0f);
    Wake(m_body);
}

// Tests every child of every piece and keeps the smallest fraction: hits at 0.6 and then 0.4 leave
// 0.4 with its normal. On a miss the three outputs stay untouched, so the caller must look at the
// result first.
bool CPhysicsObject::RayCast(float x1, float y1, float x2, float y2, float maxFraction, float* nx, float* ny,
                             float* fraction) const
{
    const float scale = m_world->m_scale;
    const b2RayCastInput input{b2Vec2(x1 * scale, y1 * scale), b2Vec2(x2 * scale, y2 * scale), maxFraction};
    bool hit = false;
    float best = maxFraction;
    for (const auto& [id, fixture] : m_fixtures) {
        for (const b2Fixture* piece : fixture->pieces) {
            const b2Shape* shape = piece->GetShape();
            for (int32_t child = 0; child < shape->GetChildCount(); ++child) {
                b2RayCastOutput out;
                // The first hit is accepted whatever its fraction, so one lying exactly at
                // maxFraction still counts.
                if (!shape->RayCast(&out, input, m_body->GetTransform(), child) || (hit && out.fraction >= best))
                    continue;
                hit = true;
                best = out.fraction;
                *nx = out.normal.x;
                *ny = out.normal.y;
            }
        }
    }
    if (hit)
        *fraction = best;
    return hit;
}

// --- bodies in the world

void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    // Contact records never outlive the fixtures they name, whichever way the body goes.
    for (KitFixture* fixture : Kit_FixturesOf(object->m_body)) {
        // Fixtures are taken from the body, not from the id map, so any that were never entered
        // there are covered too.
        ClearContactFixture(fixture);
        Kit_DestroyFixture(fixture);
    }
    m_world->DestroyBody(object->m_body);
    // The null marks the body as gone; Physics_FreeBody then only deletes the record.
    object->m_body = nullptr;
}

// Returns the fixture's per-instance id, or -1 on failure. With moveBody the body origin is
// shifted and the fixture sits on it; otherwise the body stays at the instance origin and the
// fixture is shifted. An instance that already has a body ignores moveBody.
int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* definition, CInstance* instance, float offsetX, float offsetY,
                                   bool moveBody)
{
    if (!definition->ApplyPoints(instance))
        return -1;
    if (definition->m_def.type == b2Shape::e_typeCount) {
        Runtime_Error("No fixture shape data present for %s\n", Object_GetName(instance->i_objectindex));
        return -1;
    }
    const int32_t slot = AssignCollisionCategories(instance->i_objectindex);
    KitFixtureDef def = definition->m_def;
    // Without a slot both masks are 0, so the fixture shares no category bit with another.
    def.category = slot >= 0 ? m_categories[slot].category : 0;
    def.mask = slot >= 0 ? m_categories[slot].mask : 0;
    // Image angles and body angles run in opposite directions; WriteBack negates again on the way
    // back.
    const float angle = -instance->i_imageangle * PHYSICS_PI / 180.0f;
    const b2Vec2 offset = Rotated(offsetX * m_scale, offsetY * m_scale, angle);
    const b2BodyType type = TypeFor(*definition);
    int32_t id = -1;
    if (CPhysicsObject* object = instance->m_pPhysics) {
        // Only a body left without fixtures takes its type from the new definition; otherwise the
        // type it has stands.
        if (!object->m_body->GetFixtureList())
            object->m_body->SetType(type);
        KitFixture* fixture = Kit_CreateFixture(object->m_body, def, offset);
        if (!fixture)
            return -1;
        id = object->AddFixture(fixture);
    } else {
        b2BodyDef bd;
        bd.type = type;
        bd.angle = angle;
        bd.linearDamping = definition->m_linearDamping;
        bd.angularDamping = definition->m_angularDamping;
        bd.awake = definition->m_awake;
        bd.userData.pointer = reinterpret_cast<uintptr_t>(instance);
        const b2Vec2 shift = moveBody ? offset : b2Vec2(0, 0);
        // With scale 0.1, an instance at x 100 and an unrotated offset of -16 pixels, the body
        // lands at 10 + 1.6 = 11.6 metres, which is pixel 116.
        bd.position.Set(instance->i_x * m_scale - shift.x, instance->i_y * m_scale - shift.y);
        b2Body* body = m_world->CreateBody(&bd);
        KitFixture* fixture = Kit_CreateFixture(body, def, moveBody ? b2Vec2(0, 0) : offset);
        if (!fixture) {
            // Nothing links to this body yet, so it can be dropped without clearing records.
            m_world->DestroyBody(body);
            return -1;
        }
        // The offset is stored unrotated and in pixels, because WriteBack turns it by the body's
        // current angle.
        auto* made = new CPhysicsObject(this, body, moveBody ? offsetX : 0, moveBody ? offsetY : 0, slot);
        instance->m_pPhysics = made;
        id = made->AddFixture(fixture);
    }
    // Assigning the slot may have widened the masks of partners bound earlier, so all linked
    // fixtures are updated. The instance's link must be set by now, as the refresh finds fixtures
    // through it.
    RefreshFilters();
    return id;
}

// --- an object's own physics settings

namespace {

void FillFromObject(CPhysicsFixture* definition, const CObject* o)
{
    definition->m_linearDamping = o->m_linearDamping;
    definition->m_angularDamping = o->m_angularDamping;
    definition->m_awake = o->m_awake;
    definition->m_def.sensor = o->m_sensor;
    definition->m_def.group = int16_t(o->m_group);
    definition->m_def.density = o->m_density;
    definition->m_def.restitution = o->m_restitution;
    definition->m_def.friction = o->m_friction;
    // The flag is only ever raised; without it the definition's own default stands.
    if (o->m_kinematic)
        definition->m_kinematic = true;
}

} // namespace

// Returns null when the object has no usable physics, sprite, world or shape. The caller must
// store the returned record in the instance, since the link is cleared before returning.
CPhysicsObject* Physics_CreateBody(CInstance* instance)
{
    CRoom* room = Room_GetCurrent();
    const CObject* o = instance->m_pObject;
    if (!o || !o->m_usesPhysics || !Sprite_Exists(instance->i_spriteindex) || !room || !room->m_pPhysicsWorld)
        return nullptr;
    CPhysicsWorld* world = room->m_pPhysicsWorld;
    const std::vector<PhysicsVertex>& points = o->m_physicsVertices;
    if (points.empty()) {
        g_DebugConsole.Output("Physics data with no vertices found, ignoring\n");
        return nullptr;
    }
    CPhysicsFixture definition;
    const float scale = world->m_scale;
    const float xs = instance->i_imagescalex, ys = instance->i_imagescaley;
    float offsetX = 0, offsetY = 0;
    if (o->m_shape == kShapeCircle) {
        if (points.size() < 2) {
            Runtime_Error("Corrupt shape data for %s\n", Object_GetName(o->m_index));
            return nullptr;
        }
        // A circle has one radius and cannot stretch into an ellipse: scales 2 and 2 pass, 2 and 1
        // are refused.
        if (std::fabs(xs - ys) >= 0.0001f) {
            Runtime_Error("Image scale for physics object using circle collision should not vary across axes: %s\n",
                          Object_GetName(o->m_index));
            return nullptr;
        }
        definition.SetCircleShape(scale * points[1].x * xs);
        // The body origin goes to the circle's centre, points[0]. A centre at (16, 16) and scale 1
        // give the offset (-16, -16), which leads from the body back to the instance origin.
        offsetX = -points[0].x * xs;
        offsetY = -points[0].y * xs;
    } else {
        definition.SetPolygonShape();
        // Mirroring on one axis reverses the winding, so the points are read backwards to restore
        // it: of three, index 2 comes first. Mirroring on both axes is a half turn and keeps the
        // order.
        const bool mirrored = xs * ys < 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const PhysicsVertex& p = points[mirrored ? points.size() - 1 - i : i];
            definition.AddPoint(p.x * scale * xs, p.y * scale * ys);
        }
    }
    FillFromObject(&definition, o);
    world->BindFixture(&definition, instance, offsetX, offsetY, true);
    CPhysicsObject* object = instance->m_pPhysics;
    // The binding hands the link over itself; the hook's caller stores what is returned.
    instance->m_pPhysics = nullptr;
    return object;
}

// The record must not be null and is invalid afterwards; clearing the instance's link is up to the
// caller.
void Physics_FreeBody(CPhysicsObject* object)
{
    if (object->m_body)
        object->Free();
    delete object;
}
