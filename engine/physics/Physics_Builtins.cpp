/*
 * Registers the script functions for physics and turns each call's arguments into work on the
 * current room's world. Handlers share one shape: look up what the arguments name (fixture
 * definition, self's body, joint or world), raise a run-time error and return when it is not
 * there, convert pixels to metres and degrees to radians where the kit wants them, then make one
 * call on the world, body, joint or definition. Templates wrap the small setters, getters, joint
 * creators and particle functions so that those checks are written once. No state is kept here
 * between calls; scripts hold plain ids and slots that are looked up afresh each time. A world
 * must exist before the calls that need its scale, a definition needs its shape before it is
 * bound, and a gear joint needs two joints made earlier.
 */
#include "physics/Physics_Builtins.h"

#include "core/GC.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_List.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Hooks.h"
#include "objects/Instance_Iterator.h"
#include "physics/CPhysicsFixture.h"
#include "physics/CPhysicsJoint.h"
#include "physics/CPhysicsObject.h"
#include "physics/CPhysicsWorld.h"
#include "physics/Physics_Startup.h"
#include "rooms/CRoom.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <cmath>
#include <iterator>
#include <vector>

namespace {

using Args = RValue*;

// Degrees to radians: 90 becomes about 1.5708. The sign is not handled here; a caller that must
// turn a script angle round writes the minus itself, as Weld does.
constexpr float kRadians = PHYSICS_PI / 180.0f;
// One of these bits is enough to keep an instance out of ForEachTarget.
constexpr uint32_t kNotBindable = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_PENDING;
// The attributes given to each field of a ray hit struct, so that scripts can list, change and
// remove them like fields of their own.
constexpr uint32_t kKeyAttributes = ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE;
const char kNoWorld[] = "The current room does not have a physics world representation";
const char kNoBody[] = "The instance does not have an associated physics representation";
const char kNoFixture[] = "The physics fixture does not exist";
const char kNoJoint[] = "A joint does not exist";

// Handlers often call this twice: first with the value a script gets if a later check fails, then
// with the real answer. An early return therefore still leaves a number in the result.
void Number(RValue& result, double value)
{
    BuiltinResult_Number(&result, value);
}

// Looked up on every call, since the current room changes and its world may be made at any time.
// Null means either no current room or a room without a world; RoomWorld is the one that tells the
// two apart.
CPhysicsWorld* World()
{
    CRoom* room = Room_GetCurrent();
    return room ? room->m_pPhysicsWorld : nullptr;
}

// The world, or null after the error.
CPhysicsWorld* NeedWorld(const char* text = kNoWorld)
{
    CPhysicsWorld* world = World();
    if (!world)
        Runtime_Error("%s", text);
    return world;
}

// Self and other may be plain structs as well as instances, so the kind is checked before the
// cast. Null gives null, which lets callers pass on whatever they were given.
CInstance* AsInstance(ZZObjectBase* object)
{
    return object && object->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}

// Self's body, or null after "The instance does not have an associated physics representation".
CPhysicsObject* SelfBody(ZZObjectBase* self)
{
    // A struct as self, no self at all and an instance without a body end in the same error.
    CInstance* instance = AsInstance(self);
    CPhysicsObject* object = instance ? instance->m_pPhysics : nullptr;
    if (!object)
        Runtime_Error("%s", kNoBody);
    return object;
}

// The definition named by argument n, or null after the error. The caller must test for null,
// because the handler goes on running after Runtime_Error wherever it returns.
CPhysicsFixture* FixtureArg(Args a, int n)
{
    CPhysicsFixture* fixture = CPhysicsFixture::Find(ZZGI32(a, n));
    if (!fixture)
        Runtime_Error("%s", kNoFixture);
    return fixture;
}

// Reads two arguments, n and n + 1, as a room position. With a scale of 0.1, the arguments (320,
// 200) become (32, 20) metres. Directions and forces must not come through here, as the scale
// would change their size.
b2Vec2 Metres(CPhysicsWorld* world, Args a, int n)
{
    return b2Vec2(ZZGF(a, n) * world->m_scale, ZZGF(a, n + 1) * world->m_scale);
}

// Every instance of the target that can take part: not destroyed, deactivated or waiting for its destruction.
template <typename Visit>
void ForEachTarget(int32_t target, ZZObjectBase* self, ZZObjectBase* other, Visit visit)
{
    // The visitor returns true to go on and false to stop. Target is whatever InstanceIterator
    // accepts, so self and other are handed on for the targets that depend on them.
    InstanceIterator it;
    it.Init(target, self, other);
    for (ZZObjectBase* o = it.Current(); o; it.Next(), o = it.Current()) {
        CInstance* instance = AsInstance(o);
        // The order of the tests matters: visit runs only for an instance that passed the first
        // two, so one that is skipped never ends the loop.
        if (instance && !(instance->m_Instflags & kNotBindable) && !visit(instance))
            return;
    }
}

// --- world and debugging

void F_WorldCreate(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    CRoom* room = Room_GetCurrent();
    if (!room) {
        Runtime_Error("No room is available to create a physics world for");
        return;
    }
    const float scale = ZZGF(a, 0);
    const int32_t speed = int32_t(Instance_GameSpeed());
    // A second call in the same room keeps the world with its bodies, joints and particles and
    // replaces only the scale and the update speed. Sizes and positions already converted with the
    // earlier scale are not converted again.
    if (room->m_pPhysicsWorld) {
        room->m_pPhysicsWorld->m_scale = scale;
        room->m_pPhysicsWorld->m_updateSpeed = speed;
        return;
    }
    // The room's pointer is the only place the new world is stored, so from here on it is reached
    // through the room alone.
    room->m_pPhysicsWorld = new CPhysicsWorld(scale, speed);
}

// The room's world after the "No room" and "no world" errors.
CPhysicsWorld* RoomWorld()
{
    // Tests the room first so that a script running without one gets the room error; NeedWorld
    // alone would blame the world in both cases.
    if (!Room_GetCurrent()) {
        Runtime_Error("No room is available to create a physics world for");
        return nullptr;
    }
    return NeedWorld();
}

// Gravity is in metres per second squared, so the arguments are not multiplied by the scale.
void F_WorldGravity(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    if (CPhysicsWorld* world = RoomWorld())
        world->SetGravity(ZZGF(a, 0), ZZGF(a, 1));
}

// Replaces the game speed that physics_world_create put in this field. Calling
// physics_world_create again writes the game speed back over it.
void F_WorldUpdateSpeed(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    if (CPhysicsWorld* world = RoomWorld())
        world->m_updateSpeed = ZZGI32(a, 0);
}

// Unlike the update speed, this setting survives a second physics_world_create in the same room.
void F_WorldUpdateIterations(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    if (CPhysicsWorld* world = RoomWorld())
        world->m_iterations = ZZGI32(a, 0);
}

void F_WorldDrawDebug(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    if (CPhysicsWorld* world = NeedWorld())
        world->DrawDebug(ZZGU32(a, 0));
}

// Draws self's body alone. A room without a world is an error, but an instance without a body is
// passed over silently, so an object can call this whether or not it has been bound.
void F_DrawDebug(RValue&, ZZObjectBase* self, ZZObjectBase*, int, Args)
{
    CPhysicsWorld* world = NeedWorld();
    CInstance* instance = AsInstance(self);
    // The body gets the inverse of the scale, pixels per metre: a scale of 0.1 gives 10.
    if (world && instance && instance->m_pPhysics)
        instance->m_pPhysics->DrawDebug(1.0f / world->m_scale);
}

void F_PauseEnable(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    if (CPhysicsWorld* world = NeedWorld("physics_pause_enable() The current room does not have a physics world "
                                         "representation"))
        world->m_paused = ZZGB(a, 0);
}

// A switch outside any world: it needs neither a room nor a world and can be set before either
// exists.
void F_Debug(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    Physics_SetDebugReports(ZZGB(a, 0));
}

// --- fixture definitions

void F_FixtureCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args)
{
    // Scripts never hold the definition itself, only this id; FixtureArg turns it back into the
    // object in later calls.
    Number(result, CPhysicsFixture::Create()->m_id);
}

// Makes a handler out of a setter at compile time. The setter receives the whole argument array,
// so its own value is at index 1, after the fixture id at index 0, and it may count on a fixture
// that is not null.
template <void (*Set)(CPhysicsFixture*, Args)>
void FixtureSetter(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    if (CPhysicsFixture* fixture = FixtureArg(a, 0))
        Set(fixture, a);
}

// Takes no value and only switches on: none of the setters here turns the flag off again, so a
// script that wants a dynamic body needs another definition.
void SetKinematic(CPhysicsFixture* f, Args) { f->m_kinematic = true; }
void SetAwake(CPhysicsFixture* f, Args a) { f->m_awake = ZZGB(a, 1); }
void SetDensity(CPhysicsFixture* f, Args a) { f->m_def.density = ZZGF(a, 1); }
void SetRestitution(CPhysicsFixture* f, Args a) { f->m_def.restitution = ZZGF(a, 1); }
// Negative friction becomes 0, so -0.5 is stored as 0. The order of the arguments to std::max
// matters too: with 0.0f first, a NaN also ends as 0.
void SetFriction(CPhysicsFixture* f, Args a) { f->m_def.friction = std::max(0.0f, ZZGF(a, 1)); }
// The group is kept in 16 bits, so only -32768 to 32767 come through unchanged; 40000 would be
// stored as -25536, with its sign turned.
void SetGroup(CPhysicsFixture* f, Args a) { f->m_def.group = int16_t(ZZGI32(a, 1)); }
void SetSensor(CPhysicsFixture* f, Args a) { f->m_def.sensor = ZZGB(a, 1); }
void SetLinearDamping(CPhysicsFixture* f, Args a) { f->m_linearDamping = ZZGF(a, 1); }
void SetAngularDamping(CPhysicsFixture* f, Args a) { f->m_angularDamping = ZZGF(a, 1); }
// This and SetChain take no sizes, so they go through FixtureSetter and need no world. The
// vertices follow through physics_fixture_add_point, which does the conversion to metres.
void SetPolygon(CPhysicsFixture* f, Args) { f->SetPolygonShape(); }
void SetChain(CPhysicsFixture* f, Args a) { f->SetChainShape(ZZGB(a, 1)); }

// Shapes in pixels need the world for its scale.
template <void (*Set)(CPhysicsFixture*, CPhysicsWorld*, Args)>
void FixtureShape(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // The fixture is checked first and the world only when it was found, so a call that fails both
    // ways reports one error. The conversion happens now, with the scale of this moment, and the
    // definition keeps the result in metres.
    CPhysicsFixture* fixture = FixtureArg(a, 0);
    CPhysicsWorld* world = fixture ? NeedWorld() : nullptr;
    if (world)
        Set(fixture, world, a);
}

// A radius of 16 pixels at a scale of 0.1 is stored as 1.6 metres.
void SetCircle(CPhysicsFixture* f, CPhysicsWorld* w, Args a) { f->SetCircleShape(ZZGF(a, 1) * w->m_scale); }
void SetBox(CPhysicsFixture* f, CPhysicsWorld* w, Args a)
{
    f->SetBoxShape(ZZGF(a, 1) * w->m_scale, ZZGF(a, 2) * w->m_scale);
}
void SetEdge(CPhysicsFixture* f, CPhysicsWorld* w, Args a)
{
    // Arguments 1 and 2 are one end of the edge, 3 and 4 the other.
    const b2Vec2 p1 = Metres(w, a, 1), p2 = Metres(w, a, 3);
    f->SetEdgeShape(p1.x, p1.y, p2.x, p2.y);
}
void AddPoint(CPhysicsFixture* f, CPhysicsWorld* w, Args a)
{
    const b2Vec2 p = Metres(w, a, 1);
    // The definition decides whether it can take the point and answers false when it cannot. The
    // error prints the arguments as the script gave them, in pixels, since the converted values
    // would mean nothing to its author.
    if (!f->AddPoint(p.x, p.y))
        Runtime_Error("physics_fixture_add_point: the point (%g, %g) was not taken by fixture %d", double(ZZGF(a, 1)),
                      double(ZZGF(a, 2)), f->m_id);
}

// Binds one definition to every eligible instance of the target. The offsets are handed on as
// given, without scaling here, and the definition itself stays available for further binds.
void Bind(RValue& result, ZZObjectBase* self, ZZObjectBase* other, Args a, float ox, float oy)
{
    Number(result, -1);
    CPhysicsFixture* fixture = FixtureArg(a, 0);
    if (!fixture)
        return;
    CPhysicsWorld* world = NeedWorld("Cannot bind a fixture if no physics world exists for the current room");
    if (!world)
        return;
    // Still -1 after the loop when the target has no eligible instance.
    int32_t id = -1;
    ForEachTarget(ZZGI32(a, 1), self, other, [&](CInstance* instance) {
        // Each bind overwrites the id, so the script gets that of the last instance visited. With
        // three instances, a failure on the third returns -1 although the first two were bound.
        // Ids are per instance, so one id need not fit the others.
        id = world->BindFixture(fixture, instance, ox, oy, false);
        return true;
    });
    Number(result, id);
}

void F_FixtureBind(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, Args a)
{
    Bind(result, self, other, a, 0, 0);
}

void F_FixtureBindExt(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, Args a)
{
    Bind(result, self, other, a, ZZGF(a, 2), ZZGF(a, 3));
}

void F_FixtureDelete(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // The id is not looked up beforehand; Delete itself reports an unknown one by returning false.
    if (!CPhysicsFixture::Delete(ZZGI32(a, 0)))
        Runtime_Error("%s", kNoFixture);
}

// --- bodies

// Self's body and the room's world (in that order of errors), or false.
bool BodyAndWorld(ZZObjectBase* self, CPhysicsObject** object, CPhysicsWorld** world)
{
    *object = SelfBody(self);
    *world = *object ? NeedWorld() : nullptr;
    // The world is null when the body is not there either, so this one test covers both. The
    // caller may use the two pointers only after true.
    return *world != nullptr;
}

// Forces, impulses and torques are for dynamic bodies. On a static or kinematic one the built-ins
// that ask this do nothing and raise no error.
bool Dynamic(const b2Body* body)
{
    return body->GetType() == b2_dynamicBody;
}

// Arguments 0 and 1 are the point in room pixels, 2 and 3 the force, which is not scaled. A point
// away from the centre of mass also turns the body. The final true wakes a sleeping body, which
// would otherwise not react.
void F_ApplyForce(RValue&, ZZObjectBase* self, ZZObjectBase*, int, Args a)
{
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (BodyAndWorld(self, &o, &w) && Dynamic(o->m_body))
        o->m_body->ApplyForce(b2Vec2(ZZGF(a, 2), ZZGF(a, 3)), Metres(w, a, 0), true);
}

// Takes its arguments as F_ApplyForce does, but an impulse changes the velocity at once, whereas a
// force acts over the next kit step.
void F_ApplyImpulse(RValue&, ZZObjectBase* self, ZZObjectBase*, int, Args a)
{
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (BodyAndWorld(self, &o, &w) && Dynamic(o->m_body))
        o->m_body->ApplyLinearImpulse(b2Vec2(ZZGF(a, 2), ZZGF(a, 3)), Metres(w, a, 0), true);
}

void F_ApplyLocalForce(RValue&, ZZObjectBase* self, ZZObjectBase*, int, Args a)
{
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (!BodyAndWorld(self, &o, &w) || !Dynamic(o->m_body))
        return;
    b2Body* b = o->m_body;
    // Force and point are both given in the body's own frame. GetWorldVector only rotates, which
    // suits a direction; GetWorldPoint rotates and then adds the body's position. For a body
    // turned by π/2, a local force of (1, 0) acts along (0, 1) in the world. The point goes
    // through Metres first because the body's frame is in metres as well.
    b->ApplyForce(b->GetWorldVector(b2Vec2(ZZGF(a, 2), ZZGF(a, 3))), b->GetWorldPoint(Metres(w, a, 0)), true);
}

void F_ApplyLocalImpulse(RValue&, ZZObjectBase* self, ZZObjectBase*, int, Args a)
{
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (!BodyAndWorld(self, &o, &w) || !Dynamic(o->m_body))
        return;
    b2Body* b = o->m_body;
    // The same two conversions as for a local force: rotation alone for the impulse, rotation and
    // position for the point.
    b->ApplyLinearImpulse(b->GetWorldVector(b2Vec2(ZZGF(a, 2), ZZGF(a, 3))), b->GetWorldPoint(Metres(w, a, 0)), true);
}

// Nothing is scaled here; the world is asked for only so that a room without one raises the usual
// error.
void F_ApplyAngularImpulse(RValue&, ZZObjectBase* self, ZZObjectBase*, int, Args a)
{
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (BodyAndWorld(self, &o, &w) && Dynamic(o->m_body))
        o->m_body->ApplyAngularImpulse(ZZGF(a, 0), true);
}

// Uses self's body alone and never looks up the world, as the torque is passed on unscaled.
void F_ApplyTorque(RValue&, ZZObjectBase* self, ZZObjectBase*, int, Args a)
{
    CPhysicsObject* o = SelfBody(self);
    if (o && Dynamic(o->m_body))
        o->m_body->ApplyTorque(ZZGF(a, 0), true);
}

void F_MassProperties(RValue&, ZZObjectBase* self, ZZObjectBase*, int, Args a)
{
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (!BodyAndWorld(self, &o, &w))
        return;
    b2MassData data;
    data.mass = ZZGF(a, 0);
    // The centre of mass is in the body's frame but given in pixels, so arguments 1 and 2 are
    // scaled. The mass before it and the rotational inertia after it go in as given.
    data.center = Metres(w, a, 1);
    data.I = ZZGF(a, 3);
    o->m_body->SetMassData(&data);
}

// Makes a getter built-in from a CPhysicsObject method. Argument 0 is the fixture id that the bind
// call returned for this instance, not the id of the definition. Without a body the script gets -1
// after the error.
template <float (CPhysicsObject::*Get)(int32_t) const>
void FixtureGet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, Args a)
{
    Number(result, -1);
    if (CPhysicsObject* o = SelfBody(self))
        Number(result, (o->*Get)(ZZGI32(a, 0)));
}

// The counterpart for setters. It changes the fixture on self's body and leaves the definition
// alone, so other instances bound from it keep their values. The result is 0 in every case, after
// an error too.
template <void (CPhysicsObject::*Set)(int32_t, float)>
void FixturePut(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, Args a)
{
    Number(result, 0);
    if (CPhysicsObject* o = SelfBody(self))
        (o->*Set)(ZZGI32(a, 0), ZZGF(a, 1));
}

// The target comes first and the fixture id second. Without a world the handler returns before the
// result is set.
void F_RemoveFixture(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, Args a)
{
    if (!NeedWorld())
        return;
    Number(result, -1);
    const int32_t id = ZZGI32(a, 1);
    ForEachTarget(ZZGI32(a, 0), self, other, [&](CInstance* instance) {
        // The last body visited decides the result. If the first of two instances had the fixture
        // and the second did not, the script gets 0 although one was removed. Instances without a
        // body leave the result as it was, so -1 means that no body was met.
        if (instance->m_pPhysics)
            Number(result, instance->m_pPhysics->RemoveFixture(id) ? 1 : 0);
        return true;
    });
}

// --- ray cast and overlap

void AddRayHit(RValue& result, double x1, double y1, double x2, double y2, float nx, float ny, float fraction,
               int32_t instance)
{
    // One struct for each hit, made with room for the six fields added below.
    ZZObjectBase* hit = ZZObjectBase_Alloc(6);
    Struct_InitObject(hit);
    // Until it is stored in the result, the new struct is known only to this local variable. The
    // root keeps it alive should the garbage collector run during the calls that follow.
    GCRootScope root(hit);
    hit->AddReal("normalX", nx, kKeyAttributes);
    hit->AddReal("normalY", ny, kKeyAttributes);
    // Worked out from the end points rather than taken from the kit, so the hit is in room pixels
    // whatever the scale. With x1 = 100, x2 = 300 and a fraction of 0.25, x is 150. The casts keep
    // the arithmetic in double.
    hit->AddReal("hitpointX", x1 + (x2 - x1) * double(fraction), kKeyAttributes);
    hit->AddReal("hitpointY", y1 + (y2 - y1) * double(fraction), kKeyAttributes);
    hit->AddReal("fraction", fraction, kKeyAttributes);
    hit->AddReal("instance", instance, kKeyAttributes);
    // Appends: the first hit finds no array in the result and goes to slot 0, and after three hits
    // the length is 3, so the next goes to slot 3.
    const int32_t index = result.kind == VALUE_ARRAY && result.arr ? result.arr->length : 0;
    RValue value;
    RValue_InitObject(&value, hit);
    RValue_SetToSlot(&result, &value, nullptr, index);
}

void F_Raycast(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, Args a)
{
    CPhysicsWorld* world = World();
    if (!world) {
        Runtime_Error("physics_raycast() The current room does not have a physics world representation");
        return;
    }
    // The handler reads arguments 0 to 4 without further tests, so fewer than five end the call
    // here. Arguments 5 and 6 are optional and depend on argc.
    if (argc < 5) {
        Runtime_Error("physics_raycast() :: must have at least 5 parameters");
        return;
    }
    const double x1 = ZZGR(a, 0), y1 = ZZGR(a, 1), x2 = ZZGR(a, 2), y2 = ZZGR(a, 3);
    // Passing undefined counts as leaving the argument out, so a script can set the maximum
    // fraction and still keep the default of a single hit.
    const bool all = argc >= 6 && a[5].kind != VALUE_UNDEFINED && ZZGB(a, 5);
    // The default of 1 lets the ray reach (x2, y2).
    const float maxFraction = argc >= 7 && a[6].kind != VALUE_UNDEFINED ? ZZGF(a, 6) : 1.0f;
    std::vector<int32_t> targets;
    // An array lets one call test several objects or instances. An empty one gives no targets, so
    // the loops do nothing and the result is left untouched.
    if (a[4].kind == VALUE_ARRAY && a[4].arr) {
        for (int32_t i = 0; i < a[4].arr->length; ++i)
            targets.push_back(RValue_ToInt32(&a[4].arr->items[i]));
    } else {
        targets.push_back(ZZGI32(a, 4));
    }
    bool kept = false;
    float best = 0, bestNx = 0, bestNy = 0;
    int32_t bestId = 0;
    // Each target is walked on its own. An instance reached through two entries, for example its
    // object and its own id, is tested twice, and when all hits are wanted it appears twice.
    for (int32_t target : targets) {
        InstanceIterator it;
        it.Init(target, self, other);
        for (ZZObjectBase* o = it.Current(); o; it.Next(), o = it.Current()) {
            CInstance* instance = AsInstance(o);
            // This filter is not the one in ForEachTarget: an instance is passed over when it has
            // no body or when both destruction bits are set together. The deactivated bit is not
            // consulted.
            if (!instance || !instance->m_pPhysics ||
                (instance->m_Instflags & (INSTANCE_DESTROYED | INSTANCE_DESTROY_PENDING)) ==
                    (INSTANCE_DESTROYED | INSTANCE_DESTROY_PENDING))
                continue;
            float nx = 0, ny = 0, fraction = 0;
            // The end points are handed over in room pixels, narrowed to float; this handler
            // applies no scale.
            if (!instance->m_pPhysics->RayCast(float(x1), float(y1), float(x2), float(y2), maxFraction, &nx, &ny,
                                               &fraction))
                continue;
            // With all hits wanted, they are stored in the order the instances are visited, not by
            // distance. A script that needs the order along the ray sorts by fraction.
            if (all) {
                AddRayHit(result, x1, y1, x2, y2, nx, ny, fraction, instance->m_id);
            } else if (!kept || fraction < best) {
                // Keeps the nearest hit so far. The comparison is strict, so the first of two
                // equal fractions stays: 0.6, 0.3, 0.3 ends with the second instance.
                kept = true;
                best = fraction;
                bestNx = nx;
                bestNy = ny;
                bestId = instance->m_id;
            }
        }
    }
    // Only the nearest-hit mode sets kept, so this adds nothing to a list of all hits. The single
    // hit still comes back in an array of length one, and with no hit at all the result is never
    // written.
    if (kept)
        AddRayHit(result, x1, y1, x2, y2, bestNx, bestNy, best, bestId);
}

// Tests every piece of one body against every piece of the other and stops at the first overlap;
// two pieces against three take at most six tests. The first body is taken to be at the given
// transform, the second where it really is. A body without fixtures overlaps nothing.
bool Overlaps(const CPhysicsObject& mine, const b2Transform& placed, const CPhysicsObject& theirs)
{
    for (const auto& [i, f] : mine.m_fixtures) {
        for (const b2Fixture* p : f->pieces) {
            for (const auto& [j, g] : theirs.m_fixtures) {
                for (const b2Fixture* q : g->pieces) {
                    if (b2TestOverlap(p->GetShape(), 0, q->GetShape(), 0, placed, theirs.m_body->GetTransform()))
                        return true;
                }
            }
        }
    }
    return false;
}

void F_TestOverlap(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, Args a)
{
    CPhysicsObject* mine;
    CPhysicsWorld* world;
    // On an error the result is left unset; 0 is written only once the test can really run.
    if (!BodyAndWorld(self, &mine, &world))
        return;
    Number(result, 0);
    int32_t target = ZZGI32(a, 3);
    // Here -1 stands for self and is replaced by its id. The cast holds because BodyAndWorld
    // succeeds only when self is an instance. The body is then tested at the given place against
    // itself at its present place.
    if (target == -1)
        target = static_cast<CInstance*>(self)->m_id;
    // Self's shapes are tried at this position and angle without moving the body, so a script can
    // ask about a place before going there.
    const b2Transform placed(Metres(world, a, 0), b2Rot(ZZGF(a, 2) * kRadians));
    // Returning true goes on to the next instance and false ends the search, as one overlap
    // settles the answer.
    ForEachTarget(target, self, other, [&](CInstance* instance) {
        if (!instance->m_pPhysics || !Overlaps(*mine, placed, *instance->m_pPhysics))
            return true;
        Number(result, 1);
        return false;
    });
}

// --- joints

CInstance* FindInstance(int32_t n, ZZObjectBase* self, ZZObjectBase* other)
{
    // Unlike ForEachTarget, a joint needs exactly one instance for each end, so this resolves a
    // number to one: -1 is self and -2 is other, each null when it is a struct.
    if (n == -1)
        return AsInstance(self);
    if (n == -2)
        return AsInstance(other);
    // Numbers from 0 up to the first instance id are object indices. Such a number means the
    // instance at the head of that object's list, or null when the object does not exist or has no
    // instances.
    if (n >= 0 && n < INSTANCE_FIRST_ID) {
        CObject* object = Object_FindByIndex(n);
        return object && object->m_instances.m_pHead ? object->m_instances.m_pHead->m_pInstance : nullptr;
    }
    return Instance_FindById(n);
}

// The bodies of the two instance arguments and the world, or false after the error: the first argument naming no
// instance, the kind's own text for a missing body, the world's text without a world.
bool JointBodies(Args a, ZZObjectBase* self, ZZObjectBase* other, const char* noBody, b2Body** b1, b2Body** b2,
                 CPhysicsWorld** world)
{
    CInstance* i1 = FindInstance(ZZGI32(a, 0), self, other);
    CInstance* i2 = i1 ? FindInstance(ZZGI32(a, 1), self, other) : nullptr;
    if (!i1 || !i2) {
        // The second lookup is skipped when the first fails, so i1 tells which argument to print:
        // number 1 when i1 was found, otherwise number 0.
        Runtime_Error("Unable to find instance: %d", ZZGI32(a, i1 ? 1 : 0));
        return false;
    }
    *world = World();
    if (!*world) {
        Runtime_Error("%s", kNoWorld);
        return false;
    }
    // The text belongs to the kind of joint, so the script's author sees which call needed the
    // body. It does not say which of the two instances lacks one.
    if (!i1->m_pPhysics || !i2->m_pPhysics) {
        Runtime_Error("%s", noBody);
        return false;
    }
    *b1 = i1->m_pPhysics->m_body;
    *b2 = i2->m_pPhysics->m_body;
    return true;
}

// Makes a handler from a joint kind's error text and creator function. Arguments 0 and 1 are used
// up by JointBodies, so the creators read their own from index 2. The result stays -1 when the
// bodies or the world cannot be found.
template <const char* NoBody, int32_t (*Create)(CPhysicsWorld*, b2Body*, b2Body*, Args)>
void JointCreator(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, Args a)
{
    Number(result, -1);
    b2Body* b1;
    b2Body* b2;
    CPhysicsWorld* world;
    if (JointBodies(a, self, other, NoBody, &b1, &b2, &world))
        Number(result, Create(world, b1, b2, a));
}

// These are named arrays because C++ does not accept a string literal as a template argument, and
// JointCreator takes its text as one.
const char kDistanceText[] =
    "physics_joint_distance_create: An instance does not have an associated physics representation";
const char kRopeText[] = "physics_rope_distance_create: An instance does not have an associated physics representation";
const char kRevoluteText[] =
    "physics_joint_revolute_create: An instance does not have an associated physics representation";
const char kPrismaticText[] =
    "physics_joint_prismatic_create: An instance does not have an associated physics representation";
const char kPulleyText[] =
    "physics_joint_pulley_create: An instance does not have an associated physics representation";
const char kGearText[] = "physics_joint_gear_create: An instance does not have an associated physics representation";
const char kWeldText[] = "physics_joint_weld_create: An instance does not have an associated physics representation";
const char kWheelText[] = "physics_joint_wheel_create: An instance does not have an associated physics representation";
const char kFrictionText[] =
    "physics_joint_friction_create: An instance does not have an associated physics representation";

int32_t Distance(CPhysicsWorld* w, b2Body* b1, b2Body* b2, Args a)
{
    return PhysicsJoint_CreateDistance(w, b1, b2, Metres(w, a, 2), Metres(w, a, 4), ZZGB(a, 6));
}

int32_t Rope(CPhysicsWorld* w, b2Body* b1, b2Body* b2, Args a)
{
    // The two anchors and argument 6 are lengths in pixels and are scaled: 200 pixels at a scale
    // of 0.1 become 20 metres.
    return PhysicsJoint_CreateRope(w, b1, b2, Metres(w, a, 2), Metres(w, a, 4), ZZGF(a, 6) * w->m_scale, ZZGB(a, 7));
}

int32_t Revolute(CPhysicsWorld* w, b2Body* b1, b2Body* b2, Args a)
{
    // Arguments 4 and 5 are angles in degrees and go on in radians, with their sign kept.
    // Arguments 7 and 8 are passed as given.
    return PhysicsJoint_CreateRevolute(w, b1, b2, Metres(w, a, 2), ZZGF(a, 4) * kRadians, ZZGF(a, 5) * kRadians,
                                       ZZGB(a, 6), ZZGF(a, 7), ZZGF(a, 8), ZZGB(a, 9), ZZGB(a, 10));
}

int32_t Prismatic(CPhysicsWorld* w, b2Body* b1, b2Body* b2, Args a)
{
    // Arguments 4 and 5 form a direction, so they are not scaled, while 6 and 7 are distances
    // along it and are. At a scale of 0.1, distances of -50 and 100 pixels become -5 and 10
    // metres.
    return PhysicsJoint_CreatePrismatic(w, b1, b2, Metres(w, a, 2), b2Vec2(ZZGF(a, 4), ZZGF(a, 5)),
                                        ZZGF(a, 6) * w->m_scale, ZZGF(a, 7) * w->m_scale, ZZGB(a, 8), ZZGF(a, 9),
                                        ZZGF(a, 10), ZZGB(a, 11), ZZGB(a, 12));
}

int32_t Pulley(CPhysicsWorld* w, b2Body* b1, b2Body* b2, Args a)
{
    return PhysicsJoint_CreatePulley(w, b1, b2, Metres(w, a, 2), Metres(w, a, 4), b2Vec2(ZZGF(a, 6), ZZGF(a, 7)),
                                     b2Vec2(ZZGF(a, 8), ZZGF(a, 9)), ZZGF(a, 10), ZZGB(a, 11));
}

int32_t Weld(CPhysicsWorld* w, b2Body* b1, b2Body* b2, Args a)
{
    // The angle is negated because the kit's angles run opposite to script angles: 90 degrees goes
    // in as about -1.5708.
    return PhysicsJoint_CreateWeld(w, b1, b2, Metres(w, a, 2), -ZZGF(a, 4) * kRadians, ZZGF(a, 5), ZZGF(a, 6),
                                   ZZGB(a, 7));
}

int32_t Wheel(CPhysicsWorld* w, b2Body* b1, b2Body* b2, Args a)
{
    // Only the anchor is scaled. Arguments 4 and 5 are a direction, and the numbers after them go
    // on unchanged.
    return PhysicsJoint_CreateWheel(w, b1, b2, Metres(w, a, 2), b2Vec2(ZZGF(a, 4), ZZGF(a, 5)), ZZGB(a, 6),
                                    ZZGF(a, 7), ZZGF(a, 8), ZZGF(a, 9), ZZGF(a, 10), ZZGB(a, 11));
}

int32_t Friction(CPhysicsWorld* w, b2Body* b1, b2Body* b2, Args a)
{
    return PhysicsJoint_CreateFriction(w, b1, b2, Metres(w, a, 2), ZZGF(a, 4), ZZGF(a, 5), ZZGB(a, 6));
}

int32_t Gear(CPhysicsWorld* w, b2Body* b1, b2Body* b2, Args a)
{
    // A gear links two joints that already exist, so their ids are looked up before anything is
    // made. If either is unknown, the error is raised once and the script gets -1.
    CPhysicsJoint* j1 = PhysicsJoint_Find(ZZGI32(a, 2));
    CPhysicsJoint* j2 = PhysicsJoint_Find(ZZGI32(a, 3));
    if (!j1 || !j2) {
        Runtime_Error("%s", kNoJoint);
        return -1;
    }
    return PhysicsJoint_CreateGear(w, b1, b2, j1, j2, ZZGF(a, 4));
}

// Joints are found by id without asking for the room's world, so the built-ins that use this raise
// only the joint error.
CPhysicsJoint* JointArg(Args a)
{
    CPhysicsJoint* joint = PhysicsJoint_Find(ZZGI32(a, 0));
    if (!joint)
        Runtime_Error("%s", kNoJoint);
    return joint;
}

void F_JointEnableMotor(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    if (CPhysicsJoint* joint = JointArg(a))
        joint->EnableMotor(ZZGB(a, 1));
}

// Argument 1 selects which of the joint's values to read and is passed on as a plain number. With
// an unknown joint the result is not written.
void F_JointGetValue(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    if (CPhysicsJoint* joint = JointArg(a))
        Number(result, joint->GetValue(ZZGI32(a, 1)));
}

void F_JointSetValue(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    if (CPhysicsJoint* joint = JointArg(a))
        joint->SetValue(ZZGI32(a, 1), ZZGR(a, 2));
}

// Goes through the world rather than JointArg. DeleteJoint answers false for an unknown id and
// that answer is dropped, so deleting the same joint twice raises no error.
void F_JointDelete(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    if (CPhysicsWorld* world = NeedWorld())
        world->DeleteJoint(ZZGI32(a, 0));
}

// --- particles: every one needs the world and names itself in the error without one

template <const char* Name, void (*Run)(RValue&, CPhysicsWorld*, Args)>
void ParticleBuiltin(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // Uses World and not NeedWorld because the error text starts with the built-in's own name.
    // Past this check each Run function can rely on a world that is not null.
    CPhysicsWorld* world = World();
    if (!world) {
        Runtime_Error("%s() The current room does not have a physics world representation", Name);
        return;
    }
    Run(result, world, a);
}

// Position and velocity stay in pixels here; the world's particle methods take them in that unit
// and do the scaling.
void ParticleCreate(RValue& r, CPhysicsWorld* w, Args a)
{
    Number(r, -1);
    Number(r, w->CreateParticle(ZZGU32(a, 0), ZZGF(a, 1), ZZGF(a, 2), ZZGF(a, 3), ZZGF(a, 4), ZZGU32(a, 5),
                                ZZGF(a, 6), ZZGI32(a, 7)));
}
void ParticleDelete(RValue&, CPhysicsWorld* w, Args a) { w->DeleteParticle(ZZGI32(a, 0)); }
// The world's return value is dropped in this and the other two region deletes, so the script's
// result is left as it was.
void DeleteCircle(RValue&, CPhysicsWorld* w, Args a) { w->DeleteParticlesInCircle(ZZGF(a, 0), ZZGF(a, 1), ZZGF(a, 2)); }
void DeleteBox(RValue&, CPhysicsWorld* w, Args a)
{
    w->DeleteParticlesInBox(ZZGF(a, 0), ZZGF(a, 1), ZZGF(a, 2), ZZGF(a, 3));
}
void DeletePoly(RValue&, CPhysicsWorld* w, Args a)
{
    const CDS_List* list = DsList_Get(ZZGI32(a, 0));
    // Fewer than two values cannot hold a single point, and the call then does nothing without an
    // error.
    if (!list || list->Size() < 2)
        return;
    std::vector<float> xy;
    // The list holds x and y in turn. A last value without a partner is dropped, so 7 values give
    // 3 points, and points beyond the kit's vertex limit are ignored.
    const int32_t pairs = std::min(list->Size() / 2, KIT_MAX_POLYGON_VERTICES);
    for (int32_t i = 0; i < 2 * pairs; ++i) {
        RValue held;
        xy.push_back(float(RValue_ToReal(list->ValueAt(i, &held))));
    }
    w->DeleteParticlesInPolygon(xy.data(), pairs);
}
void SetFlags(RValue&, CPhysicsWorld* w, Args a) { w->SetParticleFlags(ZZGI32(a, 0), ZZGU32(a, 1)); }
void SetCategoryFlags(RValue&, CPhysicsWorld* w, Args a) { w->SetParticleCategoryFlags(ZZGI32(a, 0), ZZGU32(a, 1)); }
void Draw(RValue&, CPhysicsWorld* w, Args a) { w->DrawParticles(ZZGU32(a, 0), ZZGI32(a, 1), ZZGI32(a, 2), ZZGI32(a, 3)); }
void DrawExt(RValue&, CPhysicsWorld* w, Args a)
{
    w->DrawParticlesExt(ZZGU32(a, 0), ZZGI32(a, 1), ZZGI32(a, 2), ZZGI32(a, 3), ZZGF(a, 4), ZZGF(a, 5), ZZGF(a, 6),
                        ZZGU32(a, 7), ZZGF(a, 8));
}
void Count(RValue& r, CPhysicsWorld* w, Args) { Number(r, w->Particles().Count()); }

// The buffer argument names a buffer, else "Illegal Buffer Index" (false).
bool BufferArg(Args a, int n, int32_t* id)
{
    *id = ZZGI32(a, n);
    // The id is checked here so that WriteParticleData is only ever called with a buffer that
    // exists. The id is stored in either case, but callers use it only after true.
    if (Buffer_Get(*id))
        return true;
    Runtime_Error("Illegal Buffer Index");
    return false;
}
void GetData(RValue& r, CPhysicsWorld* w, Args a)
{
    // The result is -1 even when the data is written; what the script wants is in the buffer.
    Number(r, -1);
    int32_t buffer;
    if (BufferArg(a, 0, &buffer))
        w->WriteParticleData(buffer, ZZGU32(a, 1), 0, w->Particles().Count());
}
void GetDataParticle(RValue& r, CPhysicsWorld* w, Args a)
{
    Number(r, -1);
    int32_t buffer;
    const int32_t index = ZZGI32(a, 0);
    if (BufferArg(a, 1, &buffer))
        w->WriteParticleData(buffer, ZZGU32(a, 2), index, index + 1);
}
void GroupGetData(RValue& r, CPhysicsWorld* w, Args a)
{
    Number(r, -1);
    int32_t buffer;
    const KitParticleGroup* group = w->Group(ZZGI32(a, 0));
    // The buffer is tested first, so a bad buffer id raises its error even when the slot is empty.
    // An empty or invalid slot writes nothing and raises no error.
    if (BufferArg(a, 1, &buffer) && group)
        w->WriteParticleData(buffer, ZZGU32(a, 2), group->First(), group->End());
}
// Starts the definition that the following calls fill in. A script calls begin, then one of the
// shape functions, then the points when the shape is a polygon, and at last end, which makes the
// group and returns its slot.
void GroupBegin(RValue&, CPhysicsWorld* w, Args a)
{
    w->BeginParticleGroup(ZZGU32(a, 0), ZZGU32(a, 1), ZZGF(a, 2), ZZGF(a, 3), ZZGF(a, 4), ZZGF(a, 5), ZZGF(a, 6),
                          ZZGF(a, 7), ZZGU32(a, 8), ZZGF(a, 9), ZZGF(a, 10), ZZGI32(a, 11));
}
void GroupCircle(RValue&, CPhysicsWorld* w, Args a) { w->SetGroupCircle(ZZGF(a, 0)); }
void GroupBox(RValue&, CPhysicsWorld* w, Args a) { w->SetGroupBox(ZZGF(a, 0), ZZGF(a, 1)); }
// Takes no vertices; they follow one at a time through physics_particle_group_add_point.
void GroupPolygon(RValue&, CPhysicsWorld* w, Args) { w->SetGroupPolygon(); }
void GroupAddPoint(RValue&, CPhysicsWorld* w, Args a) { w->AddGroupPoint(ZZGF(a, 0), ZZGF(a, 1)); }
void GroupEnd(RValue& r, CPhysicsWorld* w, Args)
{
    Number(r, -1);
    // The slot returned here is what the group queries, joins, flag calls and deletes take.
    Number(r, w->EndParticleGroup());
}
void GroupJoin(RValue&, CPhysicsWorld* w, Args a) { w->JoinParticleGroups(ZZGI32(a, 0), ZZGI32(a, 1)); }
void GroupDelete(RValue&, CPhysicsWorld* w, Args a) { w->DeleteParticleGroup(ZZGI32(a, 0)); }
// One handler body for all the group queries. The row picks the quantity at compile time, and an
// empty or invalid slot gives 0, not -1.
template <CPhysicsWorld::GroupQuery Q>
void GroupQuery(RValue& r, CPhysicsWorld* w, Args a)
{
    Number(r, -1);
    Number(r, w->QueryGroup(ZZGI32(a, 0), Q));
}
void SetGroupFlags(RValue&, CPhysicsWorld* w, Args a) { w->SetGroupFlags(ZZGI32(a, 0), ZZGU32(a, 1)); }
void GetGroupFlags(RValue& r, CPhysicsWorld* w, Args a)
{
    Number(r, -1);
    Number(r, w->GetGroupFlags(ZZGI32(a, 0)));
}
void GetMaxCount(RValue& r, CPhysicsWorld* w, Args) { Number(r, w->Particles().maxCount); }
// The kit keeps the radius in metres, so it is divided by the scale on the way out: 0.5 metres at
// a scale of 0.1 reads as 5 pixels. SetRadius does the opposite.
void GetRadius(RValue& r, CPhysicsWorld* w, Args) { Number(r, w->Particles().radius / w->m_scale); }
void GetDensity(RValue& r, CPhysicsWorld* w, Args) { Number(r, w->Particles().density); }
void GetDamping(RValue& r, CPhysicsWorld* w, Args) { Number(r, w->Particles().damping); }
void GetGravityScale(RValue& r, CPhysicsWorld* w, Args) { Number(r, w->Particles().gravityScale); }
// A negative limit is stored as 0.
void SetMaxCount(RValue&, CPhysicsWorld* w, Args a) { w->Particles().maxCount = std::max(0, ZZGI32(a, 0)); }
void SetRadius(RValue&, CPhysicsWorld* w, Args a)
{
    const float radius = ZZGF(a, 0) * w->m_scale;
    // The check is made on the converted radius. Zero, negative and NaN values all fail it, and
    // the particles then keep the radius they had.
    if (Kit_Check(radius > 0, L"radius > 0"))
        w->Particles().radius = radius;
}
// Density, damping and gravity scale are kept in the kit's own units, so their getters and setters
// pass the numbers through unchanged.
void SetDensity(RValue&, CPhysicsWorld* w, Args a) { w->Particles().density = ZZGF(a, 0); }
void SetDamping(RValue&, CPhysicsWorld* w, Args a) { w->Particles().damping = ZZGF(a, 0); }
void SetGravityScale(RValue&, CPhysicsWorld* w, Args a) { w->Particles().gravityScale = ZZGF(a, 0); }

// The names the particle built-ins give in their errors.
const char kPCreate[] = "physics_particle_create";
const char kPDelete[] = "physics_particle_delete";
const char kPDeleteCircle[] = "physics_particle_delete_region_circle";
const char kPDeleteBox[] = "physics_particle_delete_region_box";
const char kPDeletePoly[] = "physics_particle_delete_region_poly";
const char kPSetFlags[] = "physics_particle_set_flags";
const char kPSetCategoryFlags[] = "physics_particle_set_category_flags";
const char kPDraw[] = "physics_particles_draw";
const char kPDrawExt[] = "physics_particle_draw_ext";
const char kPCount[] = "physics_particle_count";
const char kPGetData[] = "physics_particle_data";
const char kPGetDataParticle[] = "physics_particle_get_data_particle";
const char kGBegin[] = "physics_particle_group_begin";
const char kGCircle[] = "physics_particle_group_circle";
const char kGBox[] = "physics_particle_group_box";
const char kGPolygon[] = "physics_particle_group_polygon";
const char kGAddPoint[] = "physics_particle_group_add_point";
const char kGEnd[] = "physics_particle_group_end";
const char kGJoin[] = "physics_particle_group_join";
const char kGDelete[] = "physics_particle_group_delete";
const char kGCount[] = "physics_particle_group_count";
const char kGGetData[] = "physics_particle_group_get_data";
const char kGMass[] = "physics_particle_group_get_mass";
const char kGInertia[] = "physics_particle_group_get_inertia";
const char kGCentreX[] = "physics_particle_group_get_centre_x";
const char kGCentreY[] = "physics_particle_group_get_centre_y";
const char kGVelX[] = "physics_particle_group_get_vel_x";
const char kGVelY[] = "physics_particle_group_get_vel_y";
const char kGAngVel[] = "physics_particle_group_get_ang_vel";
const char kGX[] = "physics_particle_group_get_x";
const char kGY[] = "physics_particle_group_get_y";
const char kGAngle[] = "physics_particle_group_get_angle";
const char kGSetFlags[] = "physics_particle_set_group_flags";
const char kGGetFlags[] = "physics_particle_get_group_flags";
const char kSGetMax[] = "physics_particle_max_count";
const char kSGetRadius[] = "physics_particle_radius";
const char kSGetDensity[] = "physics_particle_density";
const char kSGetDamping[] = "physics_particle_damping";
const char kSGetGravity[] = "physics_particle_gravity_scale";
const char kSSetMax[] = "physics_particle_set_max_count";
const char kSSetRadius[] = "physics_particle_set_radius";
const char kSSetDensity[] = "physics_particle_set_density";
const char kSSetDamping[] = "physics_particle_set_damping";
const char kSSetGravity[] = "physics_particle_set_gravity_scale";

// A short name for the wrapped handler, to keep the rows below readable. The name must be one of
// the arrays above, since a literal cannot be a template argument.
template <const char* Name, void (*Run)(RValue&, CPhysicsWorld*, Args)>
constexpr BuiltinHandler P = ParticleBuiltin<Name, Run>;

using CW = CPhysicsWorld;

// Each row gives the script name, the handler and the argument count. Handlers read their
// arguments by index, so a handler that starts to read one more needs its count raised with it.
// The ray cast is registered with its five required arguments and looks at argc itself before it
// reads the optional ones.
const BuiltinFunction kRows[] = {
    {"physics_world_create", F_WorldCreate, 1},
    {"physics_world_gravity", F_WorldGravity, 2},
    {"physics_world_update_speed", F_WorldUpdateSpeed, 1},
    {"physics_world_update_iterations", F_WorldUpdateIterations, 1},
    {"physics_world_draw_debug", F_WorldDrawDebug, 1},
    {"physics_pause_enable", F_PauseEnable, 1},
    {"physics_fixture_create", F_FixtureCreate, 0},
    {"physics_fixture_set_kinematic", FixtureSetter<SetKinematic>, 1},
    {"physics_fixture_set_awake", FixtureSetter<SetAwake>, 2},
    {"physics_fixture_set_density", FixtureSetter<SetDensity>, 2},
    {"physics_fixture_set_restitution", FixtureSetter<SetRestitution>, 2},
    {"physics_fixture_set_friction", FixtureSetter<SetFriction>, 2},
    {"physics_fixture_set_collision_group", FixtureSetter<SetGroup>, 2},
    {"physics_fixture_set_sensor", FixtureSetter<SetSensor>, 2},
    {"physics_fixture_set_linear_damping", FixtureSetter<SetLinearDamping>, 2},
    {"physics_fixture_set_angular_damping", FixtureSetter<SetAngularDamping>, 2},
    {"physics_fixture_set_circle_shape", FixtureShape<SetCircle>, 2},
    {"physics_fixture_set_box_shape", FixtureShape<SetBox>, 3},
    {"physics_fixture_set_edge_shape", FixtureShape<SetEdge>, 5},
    {"physics_fixture_set_polygon_shape", FixtureSetter<SetPolygon>, 1},
    {"physics_fixture_set_chain_shape", FixtureSetter<SetChain>, 2},
    {"physics_fixture_add_point", FixtureShape<AddPoint>, 3},
    {"physics_fixture_bind", F_FixtureBind, 2},
    {"physics_fixture_bind_ext", F_FixtureBindExt, 4},
    {"physics_fixture_delete", F_FixtureDelete, 1},
    {"physics_apply_force", F_ApplyForce, 4},
    {"physics_apply_impulse", F_ApplyImpulse, 4},
    {"physics_apply_angular_impulse", F_ApplyAngularImpulse, 1},
    {"physics_apply_local_force", F_ApplyLocalForce, 4},
    {"physics_apply_local_impulse", F_ApplyLocalImpulse, 4},
    {"physics_apply_torque", F_ApplyTorque, 1},
    {"physics_mass_properties", F_MassProperties, 4},
    {"physics_draw_debug", F_DrawDebug, 0},
    {"physics_test_overlap", F_TestOverlap, 4},
    {"physics_remove_fixture", F_RemoveFixture, 2},
    {"physics_get_friction", FixtureGet<&CPhysicsObject::GetFixtureFriction>, 1},
    {"physics_get_density", FixtureGet<&CPhysicsObject::GetFixtureDensity>, 1},
    {"physics_get_restitution", FixtureGet<&CPhysicsObject::GetFixtureRestitution>, 1},
    {"physics_set_friction", FixturePut<&CPhysicsObject::SetFixtureFriction>, 2},
    {"physics_set_density", FixturePut<&CPhysicsObject::SetFixtureDensity>, 2},
    {"physics_set_restitution", FixturePut<&CPhysicsObject::SetFixtureRestitution>, 2},
    {"physics_joint_distance_create", JointCreator<kDistanceText, Distance>, 7},
    {"physics_joint_rope_create", JointCreator<kRopeText, Rope>, 8},
    {"physics_joint_revolute_create", JointCreator<kRevoluteText, Revolute>, 11},
    {"physics_joint_prismatic_create", JointCreator<kPrismaticText, Prismatic>, 13},
    {"physics_joint_pulley_create", JointCreator<kPulleyText, Pulley>, 12},
    {"physics_joint_wheel_create", JointCreator<kWheelText, Wheel>, 12},
    {"physics_joint_gear_create", JointCreator<kGearText, Gear>, 5},
    {"physics_joint_weld_create", JointCreator<kWeldText, Weld>, 8},
    {"physics_joint_friction_create", JointCreator<kFrictionText, Friction>, 7},
    {"physics_joint_enable_motor", F_JointEnableMotor, 2},
    {"physics_joint_get_value", F_JointGetValue, 2},
    {"physics_joint_set_value", F_JointSetValue, 3},
    {"physics_joint_delete", F_JointDelete, 1},
    {"physics_particle_create", P<kPCreate, ParticleCreate>, 8},
    {"physics_particle_delete", P<kPDelete, ParticleDelete>, 1},
    {"physics_particle_delete_region_circle", P<kPDeleteCircle, DeleteCircle>, 3},
    {"physics_particle_delete_region_box", P<kPDeleteBox, DeleteBox>, 4},
    {"physics_particle_delete_region_poly", P<kPDeletePoly, DeletePoly>, 1},
    {"physics_particle_set_flags", P<kPSetFlags, SetFlags>, 2},
    {"physics_particle_set_category_flags", P<kPSetCategoryFlags, SetCategoryFlags>, 2},
    {"physics_particle_draw", P<kPDraw, Draw>, 4},
    {"physics_particle_draw_ext", P<kPDrawExt, DrawExt>, 9},
    {"physics_particle_count", P<kPCount, Count>, 0},
    {"physics_particle_get_data", P<kPGetData, GetData>, 2},
    {"physics_particle_get_data_particle", P<kPGetDataParticle, GetDataParticle>, 3},
    {"physics_particle_group_begin", P<kGBegin, GroupBegin>, 12},
    {"physics_particle_group_circle", P<kGCircle, GroupCircle>, 2},
    {"physics_particle_group_box", P<kGBox, GroupBox>, 3},
    {"physics_particle_group_polygon", P<kGPolygon, GroupPolygon>, 1},
    {"physics_particle_group_add_point", P<kGAddPoint, GroupAddPoint>, 3},
    {"physics_particle_group_end", P<kGEnd, GroupEnd>, 0},
    {"physics_particle_group_join", P<kGJoin, GroupJoin>, 2},
    {"physics_particle_group_delete", P<kGDelete, GroupDelete>, 1},
    {"physics_particle_group_count", P<kGCount, GroupQuery<CW::GROUP_COUNT>>, 1},
    {"physics_particle_group_get_data", P<kGGetData, GroupGetData>, 3},
    {"physics_particle_group_get_mass", P<kGMass, GroupQuery<CW::GROUP_MASS>>, 1},
    {"physics_particle_group_get_inertia", P<kGInertia, GroupQuery<CW::GROUP_INERTIA>>, 1},
    {"physics_particle_group_get_centre_x", P<kGCentreX, GroupQuery<CW::GROUP_CENTRE_X>>, 1},
    {"physics_particle_group_get_centre_y", P<kGCentreY, GroupQuery<CW::GROUP_CENTRE_Y>>, 1},
    {"physics_particle_group_get_vel_x", P<kGVelX, GroupQuery<CW::GROUP_VEL_X>>, 1},
    {"physics_particle_group_get_vel_y", P<kGVelY, GroupQuery<CW::GROUP_VEL_Y>>, 1},
    {"physics_particle_group_get_ang_vel", P<kGAngVel, GroupQuery<CW::GROUP_ANG_VEL>>, 1},
    {"physics_particle_group_get_x", P<kGX, GroupQuery<CW::GROUP_X>>, 1},
    {"physics_particle_group_get_y", P<kGY, GroupQuery<CW::GROUP_Y>>, 1},
    {"physics_particle_group_get_angle", P<kGAngle, GroupQuery<CW::GROUP_ANGLE>>, 1},
    {"physics_particle_set_group_flags", P<kGSetFlags, SetGroupFlags>, 2},
    {"physics_particle_get_group_flags", P<kGGetFlags, GetGroupFlags>, 1},
    {"physics_particle_get_max_count", P<kSGetMax, GetMaxCount>, 0},
    {"physics_particle_get_radius", P<kSGetRadius, GetRadius>, 0},
    {"physics_particle_get_density", P<kSGetDensity, GetDensity>, 0},
    {"physics_particle_get_damping", P<kSGetDamping, GetDamping>, 0},
    {"physics_particle_get_gravity_scale", P<kSGetGravity, GetGravityScale>, 0},
    {"physics_particle_set_max_count", P<kSSetMax, SetMaxCount>, 1},
    {"physics_particle_set_radius", P<kSSetRadius, SetRadius>, 1},
    {"physics_particle_set_density", P<kSSetDensity, SetDensity>, 1},
    {"physics_particle_set_damping", P<kSSetDamping, SetDamping>, 1},
    {"physics_particle_set_gravity_scale", P<kSSetGravity, SetGravityScale>, 1},
    {"physics_raycast", F_Raycast, 5},
    {"physics_debug", F_Debug, 1},
};

} // namespace

// Enters every row in the runtime's function table, so a new built-in needs only a row above. The
// table is static and its names are literals, so the pointers handed over stay valid for the whole
// run.
void Physics_Register_Functions()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
