// Joints: the runner record of every kit joint a script made, with its id (from 1, never reused), in one table that
// outlives rooms. Joints go with either body (CPhysicsObject::Free) and with their world. Value codes 0 to 24 read and
// write a joint's anchors, forces, motor, limits and lengths (GetValue, SetValue); a code that does not apply to the
// kind reads 0 and writes nothing. Main thread only.
#pragma once

#include "kit/Kit.h"

#include <cstdint>

class CPhysicsWorld;

class CPhysicsJoint {
public:
    CPhysicsWorld* m_world;
    b2Joint* m_joint;
    int32_t m_id;
    KitJointInfo m_info;

    // Both bodies woken, the motor of a revolute, prismatic or wheel joint switched; other kinds do nothing.
    void EnableMotor(bool on);
    double GetValue(int32_t code) const;
    void SetValue(int32_t code, double value);
};

CPhysicsJoint* PhysicsJoint_Find(int32_t id);
CPhysicsJoint* PhysicsJoint_FindByKitJoint(const b2Joint* joint);
// Every record of the world (its joints are being destroyed with it) dropped from the table.
void PhysicsJoint_ForgetWorld(CPhysicsWorld* world);

// The creators: both bodies woken, the definition filled in kit units, the joint made; the new id. Positions and
// lengths are metres, angles radians.
int32_t PhysicsJoint_CreateDistance(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchorA, b2Vec2 anchorB,
                                    bool collide);
int32_t PhysicsJoint_CreateRope(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchorA, b2Vec2 anchorB,
                                float maxLength, bool collide);
int32_t PhysicsJoint_CreateRevolute(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchor, float lower,
                                    float upper, bool limit, float maxTorque, float speed, bool motor, bool collide);
int32_t PhysicsJoint_CreatePrismatic(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchor, b2Vec2 axis,
                                     float lower, float upper, bool limit, float maxForce, float speed, bool motor,
                                     bool collide);
int32_t PhysicsJoint_CreatePulley(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 groundA, b2Vec2 groundB,
                                  b2Vec2 localA, b2Vec2 localB, float ratio, bool collide);
// -1 unless both joints are revolute or prismatic.
int32_t PhysicsJoint_CreateGear(CPhysicsWorld* world, b2Body* a, b2Body* b, CPhysicsJoint* j1, CPhysicsJoint* j2,
                                float ratio);
int32_t PhysicsJoint_CreateWeld(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchor, float referenceAngle,
                                float frequency, float dampingRatio, bool collide);
int32_t PhysicsJoint_CreateWheel(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchor, b2Vec2 axis, bool motor,
                                 float maxTorque, float speed, float frequency, float dampingRatio, bool collide);
int32_t PhysicsJoint_CreateFriction(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchor, float maxForce,
                                    float maxTorque, bool collide);
