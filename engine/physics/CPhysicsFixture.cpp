/*
 * Keeps fixture definitions in a table that owns them and hands out ids, and fills in their
 * shapes. A script picks a shape with one of the setters, adds points if it is a polygon or chain,
 * and ApplyPoints then tells whether the outline has enough of them. AddPoint checks a polygon as
 * it grows, through ClockwiseConvex.
 */
#include "physics/CPhysicsFixture.h"

#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"

#include <map>
#include <memory>

namespace {

// The map owns the definitions, so a pointer from Create or Find holds until Delete or DeleteAll.
struct FixtureTable {
    std::map<int32_t, std::unique_ptr<CPhysicsFixture>> byId;
    int32_t nextId = 1;
};

FixtureTable g_fixtures;

// From point i to point i + 1 (the last joining the first) every other point lies to the right on screen (y down).
bool ClockwiseConvex(const std::vector<b2Vec2>& p)
{
    const size_t n = p.size();
    for (size_t i = 0; i < n; ++i) {
        const b2Vec2 a = p[i], b = p[(i + 1) % n];
        for (size_t j = 0; j < n; ++j) {
            if (j == i || j == (i + 1) % n)
                continue;
            // Positive when p[j] is on the right: for the edge (0,0) to (1,0), the point (1,1)
            // gives 1 and (1,-1) gives -1. The small tolerance lets points on the edge's line
            // pass.
            const float cross = (b.x - a.x) * (p[j].y - a.y) - (b.y - a.y) * (p[j].x - a.x);
            if (cross <= -0.00001f)
                return false;
        }
    }
    return true;
}

} // namespace

CPhysicsFixture* CPhysicsFixture::Create()
{
    auto fixture = std::make_unique<CPhysicsFixture>();
    fixture->m_id = g_fixtures.nextId++;
    // Taken before the move, which leaves the local pointer empty.
    CPhysicsFixture* made = fixture.get();
    g_fixtures.byId[made->m_id] = std::move(fixture);
    return made;
}

CPhysicsFixture* CPhysicsFixture::Find(int32_t id)
{
    auto found = g_fixtures.byId.find(id);
    return found == g_fixtures.byId.end() ? nullptr : found->second.get();
}

bool CPhysicsFixture::Delete(int32_t id)
{
    return g_fixtures.byId.erase(id) > 0;
}

void CPhysicsFixture::DeleteAll()
{
    // The id counter runs on, so an old id can't come to mean a new definition.
    g_fixtures.byId.clear();
}

void CPhysicsFixture::SetCircleShape(float radius)
{
    m_def.type = b2Shape::e_circle;
    m_def.points.clear();
    m_def.radius = radius;
    m_def.centre.SetZero();
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    m_def.type = b2Shape::e_polygon;
    // Clockwise on screen from the top left, the order ClockwiseConvex demands. A box is a polygon
    // from here on, so AddPoint would extend these four corners.
    m_def.points = {{-halfWidth, -halfHeight}, {halfWidth, -halfHeight}, {halfWidth, halfHeight},
                    {-halfWidth, halfHeight}};
}

void CPhysicsFixture::SetPolygonShape()
{
    m_def.type = b2Shape::e_polygon;
    m_def.points.clear();
    m_def.points.reserve(PHYSICS_POLYGON_POINTS);
}

void CPhysicsFixture::SetChainShape(bool closed)
{
    m_def.type = b2Shape::e_chain;
    m_def.points.clear();
    m_def.closed = closed;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    m_def.type = b2Shape::e_edge;
    m_def.points = {{x1, y1}, {x2, y2}};
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    switch (m_def.type) {
    case b2Shape::e_polygon:
        if (m_def.points.size() >= size_t(PHYSICS_POLYGON_POINTS))
            return false;
        m_def.points.emplace_back(x, y);
        // Two points enclose nothing, so the test starts with the third.
        if (m_def.points.size() >= 3 && !ClockwiseConvex(m_def.points)) {
            Runtime_Error("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", m_id);
            return false;
        }
        return true;
    case b2Shape::e_chain:
        m_def.points.emplace_back(x, y);
        return true;
    case b2Shape::e_typeCount:
        Runtime_Error("physics_fixture_add_point called without shape having been set");
        return false;
    default:
        // Circles and edges are complete once set.
        return false;
    }
}

bool CPhysicsFixture::ApplyPoints(CInstance* instance)
{
    // Only polygons are checked; the instance is read just for the message.
    if (m_def.type == b2Shape::e_polygon && m_def.points.size() < 3) {
        Runtime_Error("Too few vertices in polygon shape fixture for %s", Object_GetName(instance->i_objectindex));
        return false;
    }
    return true;
}
