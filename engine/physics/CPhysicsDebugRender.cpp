/*
 * Draws physics shapes, particles and joints for debugging, in two separate ways. The world's way
 * turns script flags into Box2D flags, draws fixtures and particles itself, and lets Box2D call
 * back into the b2Draw overrides for the rest; those convert metres to pixels by dividing by the
 * world's scale and change the draw colour only within a ColourScope. The object's way multiplies
 * by a pixels-per-metre factor its caller passes and draws straight with the primitives, in
 * whatever colour the script has set.
 */
#include "physics/CPhysicsDebugRender.h"

#include "objects/CInstance.h"
#include "physics/CPhysicsJoint.h"
#include "physics/CPhysicsObject.h"
#include "physics/CPhysicsWorld.h"
#include "render/Colour.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"

#include <array>
#include <vector>

namespace {

// The draw colour as the script left it, restored when a drawing operation ends.
class ColourScope {
public:
    // The old colour is read in the initialiser, before the body overwrites it. The mask keeps the
    // lower 24 bits.
    explicit ColourScope(uint32_t colour) : m_saved(GR_Draw_GetColour()) { GR_Draw_SetColour(colour & 0xFFFFFF); }
    ~ColourScope() { GR_GetDrawState().colour = m_saved; }

private:
    uint32_t m_saved;
};

// One script flag bit and the b2Draw bit it switches on.
struct FlagRow {
    uint32_t script;
    uint32_t kit;
};
// The two numberings part after the second bit: script 4 is Box2D's 0x10, script 8 its 4 and
// script 64 its 8. Script flags 12 therefore become 0x14, so passing them on unmapped would draw
// the wrong things.
const FlagRow kFlagMap[] = {{1, b2Draw::e_shapeBit}, {2, b2Draw::e_jointBit}, {4, b2Draw::e_centerOfMassBit},
                            {8, b2Draw::e_aabbBit},  {64, b2Draw::e_pairBit}};

// The first match wins, so the order is a ranking: a disabled static body gets the disabled
// colour, and sleep only shows on dynamic bodies.
b2Color StateColour(const b2Body* body)
{
    if (!body->IsEnabled())
        return b2Color(0.5f, 0.5f, 0.3f);
    if (body->GetType() == b2_staticBody)
        return b2Color(0.5f, 0.9f, 0.5f);
    if (body->GetType() == b2_kinematicBody)
        return b2Color(0.5f, 0.5f, 0.9f);
    if (!body->IsAwake())
        return b2Color(0.6f, 0.6f, 0.6f);
    return b2Color(0.9f, 0.7f, 0.7f);
}

// One outline per fixture as scripts know it: a fan polygon is drawn by its outline, not piece by piece.
void DrawFixture(b2Draw& draw, const KitFixture& fixture, const b2Transform& xf, const b2Color& colour)
{
    if (fixture.type == b2Shape::e_polygon) {
        std::vector<b2Vec2> points;
        // The outline is held in the body's own frame; b2Mul rotates and moves each point into the
        // world.
        for (const b2Vec2& p : fixture.outline)
            points.push_back(b2Mul(xf, p));
        draw.DrawSolidPolygon(points.data(), int32(points.size()), colour);
        return;
    }
    // Circles, edges and chains are read from their first piece alone, so the fixture must have at
    // least one. The casts below rely on fixture.type matching that piece's shape.
    const b2Shape* shape = fixture.pieces.front()->GetShape();
    if (fixture.type == b2Shape::e_circle) {
        const auto* circle = static_cast<const b2CircleShape*>(shape);
        draw.DrawSolidCircle(b2Mul(xf, circle->m_p), circle->m_radius, b2Mul(xf.q, b2Vec2(1, 0)), colour);
    } else if (fixture.type == b2Shape::e_edge) {
        const auto* edge = static_cast<const b2EdgeShape*>(shape);
        draw.DrawSegment(b2Mul(xf, edge->m_vertex1), b2Mul(xf, edge->m_vertex2), colour);
    } else {
        const auto* chain = static_cast<const b2ChainShape*>(shape);
        // A chain of n vertices gives n - 1 segments. A loop made by Box2D repeats its first
        // vertex at the end, so it closes without a special case.
        for (int32 i = 0; i + 1 < chain->m_count; ++i)
            draw.DrawSegment(b2Mul(xf, chain->m_vertices[i]), b2Mul(xf, chain->m_vertices[i + 1]), colour);
    }
}

// The kit colour as a colour word: each channel × 256, truncated, low byte.
uint32_t PhysicsDebug_Colour(const b2Color& c)
{
    // For example 0.5 gives 128, and 0.9 gives 230.4, cut to 230.
    auto channel = [](float v) { return uint32_t(int32_t(v * 256.0f)) & 0xFF; };
    return Colour_Make_RGB(channel(c.r), channel(c.g), channel(c.b));
}

} // namespace

// The scale is metres per pixel: at 0.1, a length of 2 metres becomes 20 pixels.
float CPhysicsDebugRender::Px(float metres) const
{
    return metres / m_world->m_scale;
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    ColourScope scope(PhysicsDebug_Colour(colour));
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = v[i];
        // The remainder joins the last vertex to the first: with 4 vertices, i = 3 draws from v[3]
        // to v[0].
        const b2Vec2& b = v[(i + 1) % count];
        GR_Draw_Line(Px(a.x), Px(a.y), Px(b.x), Px(b.y));
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    ColourScope scope(PhysicsDebug_Colour(colour));
    // A fan around v[0]: 4 vertices give the triangles 0-1-2 and 0-2-3, and fewer than 3 give
    // none. It fills the outline exactly only when that is convex.
    for (int32 i = 1; i + 1 < count; ++i)
        GR_Draw_Triangle(Px(v[0].x), Px(v[0].y), Px(v[i].x), Px(v[i].y), Px(v[i + 1].x), Px(v[i + 1].y), false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float radius, const b2Color& colour)
{
    ColourScope scope(PhysicsDebug_Colour(colour));
    // The ellipse takes the corners of its bounding box, hence centre minus and plus radius. The
    // last argument chooses an outline (true) or a filled shape (false).
    GR_Draw_Ellipse(Px(c.x - radius), Px(c.y - radius), Px(c.x + radius), Px(c.y + radius), true);
}

// The axis is ignored, so a circle's rotation can't be seen.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float radius, const b2Vec2&, const b2Color& colour)
{
    ColourScope scope(PhysicsDebug_Colour(colour));
    GR_Draw_Ellipse(Px(c.x - radius), Px(c.y - radius), Px(c.x + radius), Px(c.y + radius), false);
}

void CPhysicsDebugRender::DrawParticles(const b2Vec2* centres, float radius, const uint8_t (*colours)[4], int32 count)
{
    for (int32 i = 0; i < count; ++i) {
        // A null colour array means white for all; the fourth byte of an entry isn't used.
        const uint32_t word = colours ? Colour_Make_RGB(colours[i][0], colours[i][1], colours[i][2]) : 0xFFFFFF;
        // The scope ends with each pass, so the script's colour is back before the next particle
        // saves it.
        ColourScope scope(word);
        const b2Vec2& c = centres[i];
        GR_Draw_Ellipse(Px(c.x - radius), Px(c.y - radius), Px(c.x + radius), Px(c.y + radius), true);
    }
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour)
{
    ColourScope scope(PhysicsDebug_Colour(colour));
    GR_Draw_Line(Px(p1.x), Px(p1.y), Px(p2.x), Px(p2.y));
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf)
{
    // Axis length in metres, so its size on screen follows the world's scale.
    const float axis = 0.4f;
    const b2Vec2 p = xf.p;
    const b2Vec2 x = p + axis * xf.q.GetXAxis();
    const b2Vec2 y = p + axis * xf.q.GetYAxis();
    {
        // This block closes before the second scope opens, which therefore saves the script's
        // colour and not that of the x axis.
        ColourScope scope(0xFF);
        GR_Draw_Line(Px(p.x), Px(p.y), Px(x.x), Px(x.y));
    }
    ColourScope scope(0xFF0000);
    GR_Draw_Line(Px(p.x), Px(p.y), Px(y.x), Px(y.y));
}

// The size Box2D asks for is ignored.
void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float, const b2Color& colour)
{
    ColourScope scope(PhysicsDebug_Colour(colour));
    GR_Draw_Point(Px(p.x), Px(p.y));
}

void CPhysicsWorld::DrawDebug(uint32_t flags)
{
    uint32_t kit = 0;
    // Script bits without a row in the table are dropped.
    for (const FlagRow& row : kFlagMap) {
        if (flags & row.script)
            kit |= row.kit;
    }
    if (kit & b2Draw::e_shapeBit) {
        for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext()) {
            for (const KitFixture* fixture : Kit_FixturesOf(body))
                DrawFixture(*m_debugRender, *fixture, body->GetTransform(), StateColour(body));
        }
        // Particles come under the shape flag too. Positions and colours are gathered into two
        // arrays with matching indices, the form DrawParticles takes.
        std::vector<b2Vec2> centres;
        std::vector<std::array<uint8_t, 4>> colours;
        for (int32_t i = 0; i < m_particles.Count(); ++i) {
            centres.push_back(m_particles.Position(i));
            const uint8_t* c = m_particles.Colour(i);
            colours.push_back({c[0], c[1], c[2], c[3]});
        }
        if (!centres.empty()) {
            // Each std::array holds four bytes in a row, so the vector's storage can be read as an
            // array of uint8_t[4].
            m_debugRender->DrawParticles(centres.data(), m_particles.radius,
                                         reinterpret_cast<const uint8_t(*)[4]>(colours.data()), int32(centres.size()));
        }
    }
    // Shapes are drawn above, one outline per fixture; Box2D draws the rest.
    m_debugRender->SetFlags(kit & ~uint32_t(b2Draw::e_shapeBit));
    m_world->DebugDraw();
    // Cleared again, so the renderer keeps no flags from this call.
    m_debugRender->SetFlags(0);
}

// Edges and chains draw nothing here; circles and polygons are drawn as outlines.
void CPhysicsObject::DrawDebug(float pixelsPerMetre) const
{
    const b2Transform& xf = m_body->GetTransform();
    auto px = [pixelsPerMetre](b2Vec2 p) { return b2Vec2(p.x * pixelsPerMetre, p.y * pixelsPerMetre); };
    for (const auto& [id, fixture] : m_fixtures) {
        if (fixture->type == b2Shape::e_circle) {
            const auto* circle = static_cast<const b2CircleShape*>(fixture->pieces.front()->GetShape());
            const b2Vec2 c = px(b2Mul(xf, circle->m_p));
            const float r = circle->m_radius * pixelsPerMetre;
            GR_Draw_Ellipse(c.x - r, c.y - r, c.x + r, c.y + r, true);
        } else if (fixture->type == b2Shape::e_polygon) {
            const size_t n = fixture->outline.size();
            for (size_t i = 0; i < n; ++i) {
                const b2Vec2 a = px(b2Mul(xf, fixture->outline[i]));
                const b2Vec2 b = px(b2Mul(xf, fixture->outline[(i + 1) % n]));
                GR_Draw_Line(a.x, a.y, b.x, b.y);
            }
        }
    }
    // Box2D keeps a joint edge for each of the two bodies, so a joint is met once from either side
    // when both objects are drawn.
    for (b2JointEdge* edge = m_body->GetJointList(); edge; edge = edge->next) {
        b2Joint* joint = edge->joint;
        // The Box2D type alone wouldn't do: ropes are made as distance joints too, and only the
        // record's kind tells them apart.
        const CPhysicsJoint* record = PhysicsJoint_FindByKitJoint(joint);
        const int32_t kind = record ? record->m_info.kind : 0;
        const b2Vec2 a = px(joint->GetAnchorA());
        const b2Vec2 b = px(joint->GetAnchorB());
        if (kind == KIT_JOINT_REVOLUTE) {
            // A cross 4 pixels wide on the anchor: at (10, 10) it runs from (8, 8) to (12, 12) and
            // from (8, 12) to (12, 8).
            GR_Draw_Line(a.x - 2, a.y - 2, a.x + 2, a.y + 2);
            GR_Draw_Line(a.x - 2, a.y + 2, a.x + 2, a.y - 2);
        } else if (kind == KIT_JOINT_PRISMATIC) {
            // The line runs from anchor A to this body's origin, whichever side of the joint the
            // body is on.
            const b2Vec2 p = px(m_body->GetPosition());
            GR_Draw_Line(a.x, a.y, p.x, p.y);
        } else if (kind == KIT_JOINT_DISTANCE) {
            GR_Draw_Line(a.x, a.y, b.x, b.y);
        } else if (kind == KIT_JOINT_PULLEY) {
            const auto* pulley = static_cast<const b2PulleyJoint*>(joint);
            // Only this body's own rope end is drawn, then the line between the two ground
            // anchors; drawing the other body adds the missing end.
            const bool isA = joint->GetBodyA() == m_body;
            const b2Vec2 own = isA ? a : b;
            const b2Vec2 ground = px(isA ? pulley->GetGroundAnchorA() : pulley->GetGroundAnchorB());
            GR_Draw_Line(own.x, own.y, ground.x, ground.y);
            const b2Vec2 ga = px(pulley->GetGroundAnchorA());
            const b2Vec2 gb = px(pulley->GetGroundAnchorB());
            GR_Draw_Line(ga.x, ga.y, gb.x, gb.y);
        }
    }
}
