/*
 * Builds and manages fixtures that may span several Box2D pieces, decides which of them collide,
 * and turns frequency and damping ratio into joint settings. Kit_CreateFixture copies and offsets
 * the definition's points, MakePieces checks them and chooses the shape, and AddPiece ties each
 * b2Fixture to its KitFixture through the user data pointer. That pointer is the way back for
 * Kit_FixturesOf and the contact filter, so a KitFixture has to outlive its pieces. Failed checks
 * pass through Kit_Check to one shared report hook.
 */
#include "kit/Kit.h"

#include <algorithm>
#include <cmath>

namespace {

KitReport g_report = nullptr;

// Twice the signed area; a polygon whose outline encloses (almost) nothing cannot be a Box2D polygon.
float TwiceArea(const std::vector<b2Vec2>& points)
{
    float area = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const b2Vec2& p = points[i];
        const b2Vec2& q = points[(i + 1) % points.size()];
        area += p.x * q.y - q.x * p.y;
    }
    return area;
}

b2Fixture* AddPiece(KitFixture* fixture, const KitFixtureDef& def, const b2Shape& shape)
{
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.friction = def.friction;
    fd.restitution = def.restitution;
    fd.density = def.density;
    fd.isSensor = def.sensor;
    fd.userData.pointer = reinterpret_cast<uintptr_t>(fixture);
    b2Fixture* piece = fixture->body->CreateFixture(&fd);
    fixture->pieces.push_back(piece);
    return piece;
}

// Vertex 0 with runs of up to 7 consecutive vertices, each run starting where the last ended.
void AddPolygonFan(KitFixture* fixture, const KitFixtureDef& def, const std::vector<b2Vec2>& points)
{
    const size_t n = points.size();
    // With 10 vertices the runs are 1 to 7 and 7 to 9, giving pieces of 8 and 4 vertices. Sharing
    // vertex 7 leaves no gap between them. The loop condition asks for two vertices in a run, so
    // the smallest piece is a triangle.
    for (size_t first = 1; first + 1 < n; first += b2_maxPolygonVertices - 2) {
        const size_t last = std::min(n - 1, first + b2_maxPolygonVertices - 2);
        b2Vec2 piece[b2_maxPolygonVertices];
        int32_t count = 0;
        piece[count++] = points[0];
        for (size_t i = first; i <= last; ++i)
            piece[count++] = points[i];
        b2PolygonShape shape;
        shape.Set(piece, count);
        AddPiece(fixture, def, shape);
    }
}

// Each failing branch returns before AddPiece, so a false result means no piece is on the body.
bool MakePieces(KitFixture* fixture, const KitFixtureDef& def, const std::vector<b2Vec2>& points)
{
    switch (def.type) {
    case b2Shape::e_circle: {
        b2CircleShape circle;
        circle.m_radius = def.radius;
        circle.m_p = points.empty() ? b2Vec2(0, 0) : points[0];
        AddPiece(fixture, def, circle);
        return true;
    }
    case b2Shape::e_edge: {
        if (!Kit_Check(points.size() == 2, L"edge shape needs two points"))
            return false;
        b2EdgeShape edge;
        edge.SetTwoSided(points[0], points[1]);
        AddPiece(fixture, def, edge);
        return true;
    }
    case b2Shape::e_polygon:
        // The || stops at the first failed check, so a wrong count is reported alone. The area is
        // tested without its sign, which admits both winding directions, and against twice the
        // epsilon because TwiceArea is doubled.
        if (!Kit_Check(points.size() >= 3 && points.size() <= size_t(KIT_MAX_POLYGON_VERTICES),
                       L"3 <= count && count <= b2_maxPolygonVertices") ||
            !Kit_Check(std::fabs(TwiceArea(points)) > 2 * b2_epsilon, L"area > b2_epsilon"))
            return false;
        fixture->outline = points;
        AddPolygonFan(fixture, def, points);
        return true;
    case b2Shape::e_chain: {
        if (!Kit_Check(points.size() >= (def.closed ? 3u : 2u), L"count >= 2"))
            return false;
        b2ChainShape chain;
        const int32_t n = int32_t(points.size());
        if (def.closed) {
            chain.CreateLoop(points.data(), n);
        } else {
            // Each ghost mirrors the neighbouring point through the end: a chain from (0,0) to
            // (1,0) gets (-1,0) before and (2,0) after.
            const b2Vec2 before = 2.0f * points[0] - points[1];
            const b2Vec2 after = 2.0f * points[size_t(n - 1)] - points[size_t(n - 2)];
            chain.CreateChain(points.data(), n, before, after);
        }
        AddPiece(fixture, def, chain);
        return true;
    }
    default:
        Kit_Check(false, L"fixture without shape");
        return false;
    }
}

} // namespace

void Kit_SetReport(KitReport report)
{
    g_report = report;
}

bool Kit_Check(bool condition, const wchar_t* text)
{
    if (!condition && g_report)
        g_report(text);
    return condition;
}

KitFixture* Kit_CreateFixture(b2Body* body, const KitFixtureDef& def, b2Vec2 offset)
{
    // A copy, so the definition can be bound again with another offset. A circle's centre travels
    // as a single point and takes the offset the same way.
    std::vector<b2Vec2> points = def.type == b2Shape::e_circle ? std::vector<b2Vec2>{def.centre} : def.points;
    for (b2Vec2& p : points)
        p += offset;
    auto* fixture = new KitFixture;
    fixture->body = body;
    fixture->type = def.type;
    fixture->category = def.category;
    fixture->mask = def.mask;
    fixture->group = def.group;
    if (!MakePieces(fixture, def, points)) {
        delete fixture;
        return nullptr;
    }
    return fixture;
}

void Kit_DestroyFixture(KitFixture* fixture)
{
    // Pieces go before the record: destroying one can end contacts, and a contact listener may
    // then still follow the user data to this KitFixture.
    for (b2Fixture* piece : fixture->pieces)
        fixture->body->DestroyFixture(piece);
    delete fixture;
}

std::vector<KitFixture*> Kit_FixturesOf(b2Body* body)
{
    // Box2D lists a body's fixtures newest first; scripts expect the order of binding.
    std::vector<KitFixture*> fixtures;
    for (b2Fixture* piece = body->GetFixtureList(); piece; piece = piece->GetNext()) {
        KitFixture* fixture = Kit_FixtureOf(piece);
        // A fan appears once per piece in the list and is kept once. Binding A, then B with two
        // pieces, lists B, B, A; this collects B, A and the reversal gives A, B.
        if (fixture && std::find(fixtures.begin(), fixtures.end(), fixture) == fixtures.end())
            fixtures.push_back(fixture);
    }
    std::reverse(fixtures.begin(), fixtures.end());
    return fixtures;
}

void Kit_SetFilter(KitFixture* fixture, uint32_t category, uint32_t mask)
{
    if (fixture->category == category && fixture->mask == mask)
        return;
    fixture->category = category;
    fixture->mask = mask;
    for (b2Fixture* piece : fixture->pieces)
        piece->Refilter();
}

namespace {

// Whether two fixtures may touch: equal non-zero groups decide by their sign, else both category-mask tests.
bool Kit_ShouldCollide(const KitFixture* a, const KitFixture* b)
{
    // Two fixtures in group -1 never touch, two in group 2 do, and groups 1 and 2 fall through to
    // the masks. There both sides must agree: category 2 with mask 1 against category 1 with mask
    // 4 fails, as 2 & 4 is 0.
    if (a->group == b->group && a->group != 0)
        return a->group > 0;
    return (a->mask & b->category) != 0 && (a->category & b->mask) != 0;
}

} // namespace

void Kit_SetDensity(KitFixture* fixture, float density)
{
    // Box2D leaves the body's mass as it was until ResetMassData runs on the body.
    for (b2Fixture* piece : fixture->pieces)
        piece->SetDensity(density);
}

void Kit_SetFriction(KitFixture* fixture, float friction)
{
    for (b2Fixture* piece : fixture->pieces)
        piece->SetFriction(friction);
}

void Kit_SetRestitution(KitFixture* fixture, float restitution)
{
    for (b2Fixture* piece : fixture->pieces)
        piece->SetRestitution(restitution);
}

bool KitContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b)
{
    const KitFixture* fa = Kit_FixtureOf(a);
    const KitFixture* fb = Kit_FixtureOf(b);
    return fa && fb && fa != fb && Kit_ShouldCollide(fa, fb);
}

// info.kind must match the joint's real type, since it alone chooses the casts below. The results
// depend on the masses: two bodies of mass 2 count as 1, so a distance joint with frequency 1 gets
// a stiffness of about 39.5. A later change of mass needs another call.
void Kit_ApplySpring(b2Joint* joint, const KitJointInfo& info)
{
    float stiffness = 0, damping = 0;
    const b2Body* a = joint->GetBodyA();
    const b2Body* b = joint->GetBodyB();
    switch (info.kind) {
    case KIT_JOINT_DISTANCE:
    case KIT_JOINT_ROPE: {
        b2LinearStiffness(stiffness, damping, info.frequency, info.dampingRatio, a, b);
        auto* distance = static_cast<b2DistanceJoint*>(joint);
        distance->SetStiffness(stiffness);
        distance->SetDamping(damping);
        Kit_SetDistanceLength(distance, info, distance->GetLength());
        break;
    }
    case KIT_JOINT_WHEEL: {
        b2LinearStiffness(stiffness, damping, info.frequency, info.dampingRatio, a, b);
        auto* wheel = static_cast<b2WheelJoint*>(joint);
        wheel->SetStiffness(stiffness);
        wheel->SetDamping(damping);
        break;
    }
    case KIT_JOINT_WELD: {
        b2AngularStiffness(stiffness, damping, info.frequency, info.dampingRatio, a, b);
        auto* weld = static_cast<b2WeldJoint*>(joint);
        weld->SetStiffness(stiffness);
        weld->SetDamping(damping);
        break;
    }
    default:
        break;
    }
}

void Kit_SetDistanceLength(b2DistanceJoint* joint, const KitJointInfo& info, float length)
{
    joint->SetLength(length);
    // Box2D's distance joint is only rigid while its limits meet at the length; a spring has none. Each limit is
    // clamped by the other, so the minimum goes down first.
    const bool rigid = info.kind != KIT_JOINT_ROPE && info.frequency <= 0;
    // Going from length 5 to 3, a minimum still at 5 would hold the new maximum at 5.
    joint->SetMinLength(0);
    joint->SetMaxLength(info.kind == KIT_JOINT_ROPE || rigid ? length : FLT_MAX);
    joint->SetMinLength(rigid ? length : 0);
}
