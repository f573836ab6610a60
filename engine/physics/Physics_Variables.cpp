/*
 * Turns script reads and writes of an instance's physics variables into calls on its Box2D body,
 * converting metres to room units, radians to degrees and seconds to frames on the way. A read
 * first splits off the contact variables, which ask the current room's world, and sends the rest
 * through the body checks to Read. A write passes the room and body checks, then goes to
 * CPhysicsObject for movement and straight to the b2Body for damping and flags. The split relies
 * on the numeric order of the PhysicsVariable values.
 */
#include "physics/Physics_Variables.h"

#include "core/Property.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "physics/CPhysicsObject.h"
#include "physics/CPhysicsWorld.h"
#include "rooms/CRoom.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <cmath>

namespace {

constexpr float kDegrees = 180.0f / PHYSICS_PI;

// Null both when no room is current and when the current room has no physics world;
// PhysicsVariable_Set tells the two apart itself.
CPhysicsWorld* RoomWorld()
{
    CRoom* room = Room_GetCurrent();
    return room ? room->m_pPhysicsWorld : nullptr;
}

// Box2D velocities are per second and the PHY_SPEED variables per frame, so reads divide by this
// and writes multiply.
double Fps()
{
    return Instance_GameSpeed();
}

// Variables in room units need the room's world; the others only the body.
bool InRoomUnits(PhysicsVariable v)
{
    // Must name the same variables that Read divides by the scale. One left out would skip the
    // world check and, without a room world, be converted with the scale of the body's own world.
    switch (v) {
    case PHY_POSITION_X:
    case PHY_POSITION_Y:
    case PHY_LINEAR_VELOCITY_X:
    case PHY_LINEAR_VELOCITY_Y:
    case PHY_SPEED_X:
    case PHY_SPEED_Y:
    case PHY_COM_X:
    case PHY_COM_Y:
    case PHY_SPEED:
    case PHY_POSITION_XPREVIOUS:
    case PHY_POSITION_YPREVIOUS:
        return true;
    default:
        return false;
    }
}

// Indexed by the distance from PHY_COLLISION_X, so the order must match the enum's.
const char* const kContactNames[] = {"phy_collision_x", "phy_collision_y", "phy_col_normal_x", "phy_col_normal_y"};

// Point i of the current contact (no index given reads point 0); a query that answers false leaves the result.
bool ContactQuery(PhysicsVariable v, CInstance* self, int32_t index, CPhysicsWorld* world, RValue* result)
{
    // 0 and 1 are the point's x and y, 2 and 3 the normal's, so which < 2 picks the query and an
    // even number picks x. A value beyond these four would read past kContactNames on a negative
    // index.
    const int32_t which = v - PHY_COLLISION_X;
    const int32_t i = index == INDEX_WHOLE_VALUE ? 0 : index;
    if (i < 0) {
        Runtime_Error("Invalid index passed to %s %d", kContactNames[which], i);
        return false;
    }
    if (!world) {
        BuiltinResult_Undefined(result);
        return true;
    }
    float x = 0, y = 0;
    const bool point = which < 2;
    if (point ? world->GetCollisionPoint(self, i, &x, &y) : world->GetCollisionNormal(self, i, &x, &y))
        BuiltinResult_Number(result, which % 2 == 0 ? x : y);
    return true;
}

// The body must exist, and the scale is metres per room unit: with 0.1, a body at 5 m reads as 50.
// At 50 frames per second a velocity of 5 m/s reads as 50 for the linear velocity and as 1 for the
// speed.
double Read(PhysicsVariable v, const CPhysicsObject& o, float scale)
{
    const b2Body* b = o.m_body;
    const double fps = Fps();
    switch (v) {
    case PHY_ROTATION: return b->GetAngle() * kDegrees;
    case PHY_POSITION_X: return b->GetPosition().x / scale;
    case PHY_POSITION_Y: return b->GetPosition().y / scale;
    case PHY_ANGULAR_VELOCITY: return b->GetAngularVelocity() * kDegrees;
    case PHY_LINEAR_VELOCITY_X: return b->GetLinearVelocity().x / scale;
    case PHY_LINEAR_VELOCITY_Y: return b->GetLinearVelocity().y / scale;
    case PHY_SPEED_X: return b->GetLinearVelocity().x / scale / fps;
    case PHY_SPEED_Y: return b->GetLinearVelocity().y / scale / fps;
    case PHY_ANGULAR_DAMPING: return b->GetAngularDamping();
    case PHY_LINEAR_DAMPING: return b->GetLinearDamping();
    case PHY_BULLET: return b->IsBullet();
    case PHY_FIXED_ROTATION: return b->IsFixedRotation();
    case PHY_ACTIVE: return b->IsEnabled();
    case PHY_MASS: return b->GetMass();
    case PHY_INERTIA: return b->GetInertia();
    case PHY_COM_X: return b->GetWorldCenter().x / scale;
    case PHY_COM_Y: return b->GetWorldCenter().y / scale;
    // (3, 4) m/s at scale 0.1 is (30, 40) units, length 50; at 50 frames per second the result is
    // 1.
    case PHY_SPEED: {
        const b2Vec2 v2 = b->GetLinearVelocity();
        return std::sqrt(double(v2.x / scale) * (v2.x / scale) + double(v2.y / scale) * (v2.y / scale)) / fps;
    }
    case PHY_DYNAMIC: return b->GetType() == b2_dynamicBody;
    case PHY_KINEMATIC: return b->GetType() == b2_kinematicBody;
    case PHY_SLEEPING: return !b->IsAwake();
    case PHY_POSITION_XPREVIOUS: return o.m_previous.x / scale;
    case PHY_POSITION_YPREVIOUS: return o.m_previous.y / scale;
    default: return 0;
    }
}

} // namespace

bool PhysicsVariable_Get(PhysicsVariable v, CInstance* self, int32_t index, RValue* result)
{
    CPhysicsWorld* world = RoomWorld();
    if (v == PHY_COLLISION_POINTS) {
        if (world)
            BuiltinResult_Number(result, world->GetCollisionPointCount(self));
        else
            BuiltinResult_Undefined(result);
        return true;
    }
    if (v >= PHY_COLLISION_X)
        return ContactQuery(v, self, index, world, result);
    const CPhysicsObject* o = self->m_pPhysics;
    if (!o || !o->m_body || (InRoomUnits(v) && !world)) {
        BuiltinResult_Undefined(result);
        return true;
    }
    BuiltinResult_Number(result, Read(v, *o, world ? world->m_scale : o->m_world->m_scale));
    return true;
}

bool PhysicsVariable_Set(PhysicsVariable v, CInstance* self, int32_t, RValue* value)
{
    CPhysicsWorld* world = RoomWorld();
    if (InRoomUnits(v)) {
        if (!Room_GetCurrent())
            return true;
        if (!world) {
            Runtime_Error("Can not set any physics properties as physics has not been in this room.");
            return false;
        }
    }
    CPhysicsObject* o = self->m_pPhysics;
    if (!o || !o->m_body) {
        Runtime_Error("Can not set the physics property for object \"%s\", as physics have not been enabled for this "
                      "object.",
                      Object_GetName(self->i_objectindex));
        return false;
    }
    const double d = RValue_ToReal(value);
    const float f = float(d);
    b2Body* b = o->m_body;
    const float scale = world ? world->m_scale : o->m_world->m_scale;
    const float fps = float(Fps());
    switch (v) {
    case PHY_ROTATION: o->SetRotation(f); break;
    // The other axis is written back in metres as the body has it, so it takes no scale.
    case PHY_POSITION_X: o->SetPosition(f * scale, b->GetPosition().y); break;
    case PHY_POSITION_Y: o->SetPosition(b->GetPosition().x, f * scale); break;
    case PHY_ANGULAR_VELOCITY: o->SetAngularVelocity(f); break;
    case PHY_LINEAR_VELOCITY_X: o->SetLinearVelocity(f * scale, b->GetLinearVelocity().y); break;
    case PHY_LINEAR_VELOCITY_Y: o->SetLinearVelocity(b->GetLinearVelocity().x, f * scale); break;
    case PHY_SPEED_X: o->SetLinearVelocity(f * scale * fps, b->GetLinearVelocity().y); break;
    case PHY_SPEED_Y: o->SetLinearVelocity(b->GetLinearVelocity().x, f * scale * fps); break;
    case PHY_ANGULAR_DAMPING: b->SetAngularDamping(f); break;
    case PHY_LINEAR_DAMPING: b->SetLinearDamping(f); break;
    case PHY_BULLET: b->SetBullet(d > 0.5); break;
    case PHY_FIXED_ROTATION: b->SetFixedRotation(d > 0.5); break;
    case PHY_ACTIVE: b->SetEnabled(d > 0.5); break;
    // Variables that can only be read, such as the mass or the centre of mass, are accepted and
    // dropped once the checks have passed.
    default: break;
    }
    return true;
}
