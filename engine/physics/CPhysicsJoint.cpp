/*
 * Makes, finds, changes and deletes joints, each a Box2D joint paired with a record that scripts
 * know by id. The creators fill in a Box2D definition and pass it through Make to AddJoint, which
 * creates the joint, stores the record in one table shared by all worlds and applies the spring
 * settings. Values are read and written by number: a table says which joint kinds a code applies
 * to and how to read it, and SetValue uses the same table to reject codes before it casts. The
 * record's kind decides each cast, so it must match the Box2D type.
 */
#include "physics/CPhysicsJoint.h"

#include "physics/CPhysicsWorld.h"

#include <cmath>
#include <map>
#include <memory>

namespace {

// Owns the records, not the Box2D joints, which belong to their world. Ids start at 1, so neither
// 0 nor the -1 of a refused gear is ever a joint.
struct JointTable {
    std::map<int32_t, std::unique_ptr<CPhysicsJoint>> byId;
    int32_t nextId = 1;
};

JointTable g_joints;

// Box2D doesn't simulate sleeping bodies, so a new joint or a motor change would show no effect on
// them until something else woke them.
void WakeBoth(b2Body* a, b2Body* b)
{
    a->SetAwake(true);
    b->SetAwake(true);
}

// Kinds without a spring leave frequency and damping at 0.
int32_t Make(CPhysicsWorld* world, const b2JointDef& def, int32_t kind, float frequency = 0, float dampingRatio = 0)
{
    KitJointInfo info{kind, frequency, dampingRatio};
    return world->AddJoint(def, info)->m_id;
}

// Degrees per radian: multiply to read an angle, divide to store one.
constexpr float kDegrees = 180.0f / PHYSICS_PI;

} // namespace

// Must not be called during a world step, because Box2D creates no joint while the world is locked
// and the result is used at once.
CPhysicsJoint* CPhysicsWorld::AddJoint(const b2JointDef& definition, const KitJointInfo& info)
{
    auto record = std::make_unique<CPhysicsJoint>();
    record->m_world = this;
    record->m_joint = m_world->CreateJoint(&definition);
    record->m_id = g_joints.nextId++;
    record->m_info = info;
    // The joint points back at its record. The record lives on the heap, so its address stays the
    // same when the unique_ptr moves into the map.
    record->m_joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(record.get());
    // Needs the finished joint, so it comes after CreateJoint.
    Kit_ApplySpring(record->m_joint, info);
    CPhysicsJoint* made = record.get();
    g_joints.byId[made->m_id] = std::move(record);
    return made;
}

bool CPhysicsWorld::DeleteJoint(int32_t id)
{
    auto found = g_joints.byId.find(id);
    // An id from another world counts as unknown; this world couldn't destroy that joint.
    if (found == g_joints.byId.end() || found->second->m_world != this)
        return false;
    // Kept apart from the record, which is erased before the joint is destroyed.
    b2Joint* joint = found->second->m_joint;
    // A gear joint reads the two joints it couples: it goes before either of them.
    for (auto it = g_joints.byId.begin(); it != g_joints.byId.end();) {
        b2Joint* other = it->second->m_joint;
        // The type is tested first, as the cast holds only for gears. One pass is enough:
        // CreateGear couples only revolute and prismatic joints, so no gear depends on another
        // gear.
        const bool couples = other->GetType() == e_gearJoint &&
                             (static_cast<b2GearJoint*>(other)->GetJoint1() == joint ||
                              static_cast<b2GearJoint*>(other)->GetJoint2() == joint);
        if (couples) {
            m_world->DestroyJoint(other);
            // Erasing returns the next entry, which keeps the loop valid. If gear 5 couples joint
            // 3, deleting 3 removes 5 and then 3, and id 5 is unknown afterwards too.
            it = g_joints.byId.erase(it);
        } else {
            ++it;
        }
    }
    g_joints.byId.erase(id);
    m_world->DestroyJoint(joint);
    return true;
}

CPhysicsJoint* PhysicsJoint_Find(int32_t id)
{
    auto found = g_joints.byId.find(id);
    return found == g_joints.byId.end() ? nullptr : found->second.get();
}

// A linear search through the joints of all worlds; null when no record holds this joint.
CPhysicsJoint* PhysicsJoint_FindByKitJoint(const b2Joint* joint)
{
    for (const auto& [id, record] : g_joints.byId) {
        if (record->m_joint == joint)
            return record.get();
    }
    return nullptr;
}

// Drops the records without calling DestroyJoint, so pointers to them end here while the world
// still has its Box2D joints to free.
void PhysicsJoint_ForgetWorld(CPhysicsWorld* world)
{
    std::erase_if(g_joints.byId, [world](const auto& entry) { return entry.second->m_world == world; });
}

// --- creators

int32_t PhysicsJoint_CreateDistance(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchorA, b2Vec2 anchorB,
                                    bool collide)
{
    WakeBoth(a, b);
    b2DistanceJointDef def;
    // Takes world points, and makes their present distance the joint's length: anchors at (0, 0)
    // and (3, 4) give 5 metres.
    def.Initialize(a, b, anchorA, anchorB);
    def.collideConnected = collide;
    return Make(world, def, KIT_JOINT_DISTANCE);
}

int32_t PhysicsJoint_CreateRope(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchorA, b2Vec2 anchorB,
                                float maxLength, bool collide)
{
    WakeBoth(a, b);
    b2DistanceJointDef def;
    def.bodyA = a;
    def.bodyB = b;
    // Set by hand, because Initialize would take the present distance as the length and not the
    // one given. The kind marks this distance joint as a rope, which is read and set through code
    // 22 where a plain one uses 15.
    def.localAnchorA = a->GetLocalPoint(anchorA);
    def.localAnchorB = b->GetLocalPoint(anchorB);
    def.length = maxLength;
    def.collideConnected = collide;
    return Make(world, def, KIT_JOINT_ROPE);
}

int32_t PhysicsJoint_CreateRevolute(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchor, float lower,
                                    float upper, bool limit, float maxTorque, float speed, bool motor, bool collide)
{
    WakeBoth(a, b);
    b2RevoluteJointDef def;
    // Also records the present angle between the bodies as the zero point, so the limits count
    // from the pose at creation. They are in radians here, unlike value codes 19 and 20.
    def.Initialize(a, b, anchor);
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableLimit = limit;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Make(world, def, KIT_JOINT_REVOLUTE);
}

int32_t PhysicsJoint_CreatePrismatic(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchor, b2Vec2 axis,
                                     float lower, float upper, bool limit, float maxForce, float speed, bool motor,
                                     bool collide)
{
    WakeBoth(a, b);
    b2PrismaticJointDef def;
    // Box2D normalises the axis; a zero axis would give no direction at all.
    if (!Kit_Check(axis.LengthSquared() > 0, L"axis length > 0"))
        axis.Set(1, 0);
    // The translation is 0 in the pose at creation, and the limits are metres along the axis from
    // there.
    def.Initialize(a, b, anchor, axis);
    def.lowerTranslation = lower;
    def.upperTranslation = upper;
    def.enableLimit = limit;
    def.maxMotorForce = maxForce;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Make(world, def, KIT_JOINT_PRISMATIC);
}

int32_t PhysicsJoint_CreatePulley(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 groundA, b2Vec2 groundB,
                                  b2Vec2 localA, b2Vec2 localB, float ratio, bool collide)
{
    WakeBoth(a, b);
    // A pulley keeps length A + ratio × length B constant: at ratio 2, side A gets 2 metres longer
    // when side B gets 1 metre shorter. Box2D asserts on a ratio near zero or below, so 1 takes
    // its place.
    if (!Kit_Check(ratio > b2_epsilon, L"ratio > b2_epsilon"))
        ratio = 1;
    b2PulleyJointDef def;
    // The anchors arrive in body coordinates but Initialize wants world points. It measures both
    // starting lengths from the ground anchors.
    def.Initialize(a, b, groundA, groundB, a->GetWorldPoint(localA), b->GetWorldPoint(localB), ratio);
    def.collideConnected = collide;
    return Make(world, def, KIT_JOINT_PULLEY);
}

int32_t PhysicsJoint_CreateGear(CPhysicsWorld* world, b2Body* a, b2Body* b, CPhysicsJoint* j1, CPhysicsJoint* j2,
                                float ratio)
{
    // Box2D builds gears only from these two kinds. Both records must exist, since their kind is
    // read without a null check.
    auto couplable = [](const CPhysicsJoint* j) {
        return j->m_info.kind == KIT_JOINT_REVOLUTE || j->m_info.kind == KIT_JOINT_PRISMATIC;
    };
    if (!couplable(j1) || !couplable(j2))
        return -1;
    WakeBoth(a, b);
    b2GearJointDef def;
    def.bodyA = a;
    def.bodyB = b;
    // The gear keeps pointers to both joints, which is why DeleteJoint removes gears before the
    // joints they couple.
    def.joint1 = j1->m_joint;
    def.joint2 = j2->m_joint;
    def.ratio = ratio;
    return Make(world, def, KIT_JOINT_GEAR);
}

int32_t PhysicsJoint_CreateWeld(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchor, float referenceAngle,
                                float frequency, float dampingRatio, bool collide)
{
    WakeBoth(a, b);
    b2WeldJointDef def;
    def.Initialize(a, b, anchor);
    // Must follow Initialize, which sets the reference angle from the bodies' present pose and
    // would overwrite this one.
    def.referenceAngle = referenceAngle;
    def.collideConnected = collide;
    return Make(world, def, KIT_JOINT_WELD, frequency, dampingRatio);
}

int32_t PhysicsJoint_CreateWheel(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchor, b2Vec2 axis, bool motor,
                                 float maxTorque, float speed, float frequency, float dampingRatio, bool collide)
{
    WakeBoth(a, b);
    b2WheelJointDef def;
    // Same fallback as for prismatic joints: a zero axis becomes the x axis.
    if (!Kit_Check(axis.LengthSquared() > 0, L"axis length > 0"))
        axis.Set(1, 0);
    def.Initialize(a, b, anchor, axis);
    def.enableMotor = motor;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.collideConnected = collide;
    // The spring values travel in the record's info and reach the joint through Kit_ApplySpring,
    // not through the definition.
    return Make(world, def, KIT_JOINT_WHEEL, frequency, dampingRatio);
}

int32_t PhysicsJoint_CreateFriction(CPhysicsWorld* world, b2Body* a, b2Body* b, b2Vec2 anchor, float maxForce,
                                    float maxTorque, bool collide)
{
    WakeBoth(a, b);
    b2FrictionJointDef def;
    // One world point serves both bodies; the force and torque set below are upper bounds on the
    // friction.
    def.Initialize(a, b, anchor);
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return Make(world, def, KIT_JOINT_FRICTION);
}

// --- motor and values

void CPhysicsJoint::EnableMotor(bool on)
{
    b2Body* a = m_joint->GetBodyA();
    b2Body* b = m_joint->GetBodyB();
    // Other kinds have no motor switch here, and their bodies aren't even woken.
    switch (m_info.kind) {
    case KIT_JOINT_REVOLUTE:
        WakeBoth(a, b);
        static_cast<b2RevoluteJoint*>(m_joint)->EnableMotor(on);
        break;
    case KIT_JOINT_PRISMATIC:
        WakeBoth(a, b);
        static_cast<b2PrismaticJoint*>(m_joint)->EnableMotor(on);
        break;
    case KIT_JOINT_WHEEL:
        WakeBoth(a, b);
        static_cast<b2WheelJoint*>(m_joint)->EnableMotor(on);
        break;
    default:
        break;
    }
}

namespace {

// What one value code reads for a joint: the kinds it applies to as bits (1 << kind), and the reading.
struct ValueRow {
    uint32_t kinds;
    // The scale is metres per pixel and turns lengths into pixels; invDt goes to the Box2D calls
    // that turn impulses into forces and torques. A row ignores what it doesn't need.
    double (*read)(const CPhysicsJoint& j, float scale, float invDt);
};

// Evaluates to a mask such as (1 << a) | (1 << b). Kinds must stay below 32 to fit.
constexpr uint32_t Kinds(std::initializer_list<int32_t> kinds)
{
    uint32_t bits = 0;
    for (int32_t k : kinds)
        bits |= 1u << k;
    return bits;
}

constexpr uint32_t kAll = 0xFFFFFFFFu;

// An unchecked cast: it holds only because GetValue tests the row's mask before it calls the
// reading.
template <typename T>
const T* As(const CPhysicsJoint& j)
{
    return static_cast<const T*>(j.m_joint);
}

// The position in this table is the value code, so a row put in the middle would shift the codes
// after it and part them from the case labels in SetValue. Rows 0 to 3 are the anchors in pixels:
// an anchor at x = 2 metres with scale 0.1 reads as 20.
const ValueRow kValues[] = {
    {kAll, [](const CPhysicsJoint& j, float s, float) { return double(j.m_joint->GetAnchorA().x / s); }},
    {kAll, [](const CPhysicsJoint& j, float s, float) { return double(j.m_joint->GetAnchorA().y / s); }},
    {kAll, [](const CPhysicsJoint& j, float s, float) { return double(j.m_joint->GetAnchorB().x / s); }},
    {kAll, [](const CPhysicsJoint& j, float s, float) { return double(j.m_joint->GetAnchorB().y / s); }},
    {kAll, [](const CPhysicsJoint& j, float, float i) { return double(j.m_joint->GetReactionForce(i).x); }},
    {kAll, [](const CPhysicsJoint& j, float, float i) { return double(j.m_joint->GetReactionForce(i).y); }},
    {kAll, [](const CPhysicsJoint& j, float, float i) { return double(j.m_joint->GetReactionTorque(i)); }},
    // 7 motor speed
    {Kinds({KIT_JOINT_REVOLUTE, KIT_JOINT_PRISMATIC, KIT_JOINT_WHEEL}),
     [](const CPhysicsJoint& j, float, float) {
         switch (j.m_info.kind) {
         case KIT_JOINT_REVOLUTE: return double(As<b2RevoluteJoint>(j)->GetMotorSpeed());
         case KIT_JOINT_PRISMATIC: return double(As<b2PrismaticJoint>(j)->GetMotorSpeed());
         // The mask lets only three kinds in, so what remains is a wheel. The two-way choices in
         // the rows below work the same way.
         default: return double(As<b2WheelJoint>(j)->GetMotorSpeed());
         }
     }},
    // 8 angle
    {Kinds({KIT_JOINT_REVOLUTE, KIT_JOINT_WELD}),
     [](const CPhysicsJoint& j, float, float) {
         // Both angles are returned in radians, as Box2D holds them. A weld gives its fixed
         // reference angle, not the present one.
         return j.m_info.kind == KIT_JOINT_REVOLUTE ? double(As<b2RevoluteJoint>(j)->GetJointAngle())
                                                    : double(As<b2WeldJoint>(j)->GetReferenceAngle());
     }},
    // 9 motor torque
    {Kinds({KIT_JOINT_REVOLUTE, KIT_JOINT_WHEEL}),
     [](const CPhysicsJoint& j, float, float i) {
         return j.m_info.kind == KIT_JOINT_REVOLUTE ? double(As<b2RevoluteJoint>(j)->GetMotorTorque(i))
                                                    : double(As<b2WheelJoint>(j)->GetMotorTorque(i));
     }},
    // 10 maximum motor torque
    {Kinds({KIT_JOINT_REVOLUTE, KIT_JOINT_WHEEL}),
     [](const CPhysicsJoint& j, float, float) {
         return j.m_info.kind == KIT_JOINT_REVOLUTE ? double(As<b2RevoluteJoint>(j)->GetMaxMotorTorque())
                                                    : double(As<b2WheelJoint>(j)->GetMaxMotorTorque());
     }},
    // 11 translation
    {Kinds({KIT_JOINT_PRISMATIC, KIT_JOINT_WHEEL}),
     [](const CPhysicsJoint& j, float s, float) {
         return j.m_info.kind == KIT_JOINT_PRISMATIC ? double(As<b2PrismaticJoint>(j)->GetJointTranslation() / s)
                                                     : double(As<b2WheelJoint>(j)->GetJointTranslation() / s);
     }},
    // 12 joint speed
    {Kinds({KIT_JOINT_PRISMATIC, KIT_JOINT_WHEEL}),
     [](const CPhysicsJoint& j, float, float) {
         return j.m_info.kind == KIT_JOINT_PRISMATIC ? double(As<b2PrismaticJoint>(j)->GetJointSpeed())
                                                     : double(As<b2WheelJoint>(j)->GetJointLinearSpeed());
     }},
    // 13 motor force, 14 maximum motor force
    {Kinds({KIT_JOINT_PRISMATIC}),
     [](const CPhysicsJoint& j, float, float i) { return double(As<b2PrismaticJoint>(j)->GetMotorForce(i)); }},
    {Kinds({KIT_JOINT_PRISMATIC}),
     [](const CPhysicsJoint& j, float, float) { return double(As<b2PrismaticJoint>(j)->GetMaxMotorForce()); }},
    // 15 length, 16 length of side B
    {Kinds({KIT_JOINT_DISTANCE, KIT_JOINT_PULLEY}),
     [](const CPhysicsJoint& j, float s, float) {
         // For a pulley this is side A; the next row has side B. A rope isn't in the mask and
         // reads as 0 here.
         return j.m_info.kind == KIT_JOINT_DISTANCE ? double(As<b2DistanceJoint>(j)->GetLength() / s)
                                                    : double(As<b2PulleyJoint>(j)->GetLengthA() / s);
     }},
    {Kinds({KIT_JOINT_PULLEY}),
     [](const CPhysicsJoint& j, float s, float) { return double(As<b2PulleyJoint>(j)->GetLengthB() / s); }},
    // 17 damping ratio, 18 frequency
    {Kinds({KIT_JOINT_DISTANCE, KIT_JOINT_WHEEL, KIT_JOINT_WELD}),
     [](const CPhysicsJoint& j, float, float) { return double(j.m_info.dampingRatio); }},
    {Kinds({KIT_JOINT_DISTANCE, KIT_JOINT_WHEEL, KIT_JOINT_WELD}),
     [](const CPhysicsJoint& j, float, float) { return double(j.m_info.frequency); }},
    // 19, 20 limits in degrees, 21 limit on
    {Kinds({KIT_JOINT_REVOLUTE}),
     [](const CPhysicsJoint& j, float, float) { return double(As<b2RevoluteJoint>(j)->GetLowerLimit() * kDegrees); }},
    {Kinds({KIT_JOINT_REVOLUTE}),
     [](const CPhysicsJoint& j, float, float) { return double(As<b2RevoluteJoint>(j)->GetUpperLimit() * kDegrees); }},
    {Kinds({KIT_JOINT_REVOLUTE}),
     [](const CPhysicsJoint& j, float, float) { return As<b2RevoluteJoint>(j)->IsLimitEnabled() ? 1.0 : 0.0; }},
    // 22 maximum length
    {Kinds({KIT_JOINT_ROPE}),
     [](const CPhysicsJoint& j, float s, float) { return double(As<b2DistanceJoint>(j)->GetMaxLength() / s); }},
    // 23 maximum torque, 24 maximum force
    {Kinds({KIT_JOINT_FRICTION}),
     [](const CPhysicsJoint& j, float, float) { return double(As<b2FrictionJoint>(j)->GetMaxTorque()); }},
    {Kinds({KIT_JOINT_FRICTION}),
     [](const CPhysicsJoint& j, float, float) { return double(As<b2FrictionJoint>(j)->GetMaxForce()); }},
};

// 25 rows, so codes run from 0 to 24.
constexpr int32_t kValueCount = int32_t(sizeof(kValues) / sizeof(kValues[0]));

} // namespace

// A code out of range, or one that doesn't apply to this kind, gives 0, which a caller can't tell
// from a real reading of 0.
double CPhysicsJoint::GetValue(int32_t code) const
{
    // The range test comes first, as the mask test indexes the table.
    if (code < 0 || code >= kValueCount || !(kValues[code].kinds & (1u << m_info.kind)))
        return 0;
    const float invDt = m_world->m_updateSpeed != 0 ? 1.0f / float(m_world->m_updateSpeed) : 0;
    return kValues[code].read(*this, m_world->m_scale, invDt);
}

void CPhysicsJoint::SetValue(int32_t code, double value)
{
    // The same test as in GetValue. It also guards the casts below: a case needs to tell apart
    // only the kinds its row lets in.
    if (code < 0 || code >= kValueCount || !(kValues[code].kinds & (1u << m_info.kind)))
        return;
    const float v = float(value);
    b2Joint* j = m_joint;
    // Codes 0 to 6, 8, 9, 11 to 13 and 16 have no case and so can only be read.
    switch (code) {
    case 7:
        WakeBoth(j->GetBodyA(), j->GetBodyB());
        if (m_info.kind == KIT_JOINT_REVOLUTE)
            static_cast<b2RevoluteJoint*>(j)->SetMotorSpeed(v);
        else if (m_info.kind == KIT_JOINT_PRISMATIC)
            static_cast<b2PrismaticJoint*>(j)->SetMotorSpeed(v);
        else
            static_cast<b2WheelJoint*>(j)->SetMotorSpeed(v);
        break;
    case 10:
        if (m_info.kind == KIT_JOINT_REVOLUTE)
            static_cast<b2RevoluteJoint*>(j)->SetMaxMotorTorque(v);
        else
            static_cast<b2WheelJoint*>(j)->SetMaxMotorTorque(v);
        break;
    case 14:
        static_cast<b2PrismaticJoint*>(j)->SetMaxMotorForce(v);
        break;
    case 15:
        // A pulley passes the mask because its length can be read, but setting it does nothing;
        // the cast would be wrong for it.
        if (m_info.kind == KIT_JOINT_DISTANCE)
            Kit_SetDistanceLength(static_cast<b2DistanceJoint*>(j), m_info, v);
        break;
    case 17:
        // Stored first, as Kit_ApplySpring works from the record's info. The frequency is applied
        // again with it, so changing one keeps the other, and GetValue reads both back from the
        // record.
        m_info.dampingRatio = v;
        Kit_ApplySpring(j, m_info);
        break;
    case 18:
        m_info.frequency = v;
        Kit_ApplySpring(j, m_info);
        break;
    case 19: {
        auto* r = static_cast<b2RevoluteJoint*>(j);
        // SetLimits takes both ends, so the other one is passed back unchanged; 90 degrees is
        // stored as about 1.5708. Box2D asserts that lower doesn't exceed upper: to go from 0..90
        // to 100..120, set the upper limit first.
        r->SetLimits(v / kDegrees, r->GetUpperLimit());
        break;
    }
    case 20: {
        auto* r = static_cast<b2RevoluteJoint*>(j);
        r->SetLimits(r->GetLowerLimit(), v / kDegrees);
        break;
    }
    case 21:
        // Any number above 0.5 switches the limit on; 0.5 itself switches it off.
        static_cast<b2RevoluteJoint*>(j)->EnableLimit(value > 0.5);
        break;
    case 22:
        Kit_SetDistanceLength(static_cast<b2DistanceJoint*>(j), m_info, v);
        break;
    case 23:
        // Box2D asserts on such values. A negative, infinite or NaN torque leaves the old maximum
        // in place, and case 24 treats the force alike.
        if (Kit_Check(std::isfinite(v) && v >= 0, L"b2IsValid(torque) && torque >= 0.0f"))
            static_cast<b2FrictionJoint*>(j)->SetMaxTorque(v);
        break;
    case 24:
        if (Kit_Check(std::isfinite(v) && v >= 0, L"b2IsValid(force) && force >= 0.0f"))
            static_cast<b2FrictionJoint*>(j)->SetMaxForce(v);
        break;
    default:
        break;
    }
}
