/*
 * Simulates particles as points with velocities that push each other apart and stop at solid
 * fixtures of the world. Step erases marked particles, adds gravity, lets ApplyPressure change
 * velocities and then lets Move turn them into positions. The particles sit in one array, and a
 * group is a consecutive run from m_first up to but not including m_end, so code that reorders or
 * erases particles has to rebuild the runs. Destroying only marks a particle and leaves the
 * indexes as they are until the next Step. Group mass, velocity and inertia are worked out from
 * the run on request.
 */
#include "kit/Kit_Particles.h"

#include "kit/Kit.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

constexpr float kStride = 0.75f;   // of a diameter, between the particles that fill a group
constexpr float kPressure = 0.25f; // share of the overlap undone per step
constexpr float kSurfaceGap = 0.005f;

float Cross(b2Vec2 a, b2Vec2 b)
{
    return a.x * b.y - a.y * b.x;
}

// Every fixture piece that is not a sensor and whose box meets the query's.
class PieceQuery : public b2QueryCallback {
public:
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (!fixture->IsSensor())
            pieces.push_back(fixture);
        return true;
    }
    std::vector<b2Fixture*> pieces;
};

int64_t CellKey(int32_t x, int32_t y)
{
    // Going through uint32_t keeps a negative y from spreading its sign bits over x: (1, -1)
    // becomes 0x1FFFFFFFF.
    return (int64_t(x) << 32) ^ int64_t(uint32_t(y));
}

} // namespace

bool KitParticleShape::Contains(b2Vec2 local) const
{
    if (kind == CIRCLE)
        return local.LengthSquared() <= radius * radius;
    if (kind != POLYGON || points.size() < 3)
        return false;
    // Convex: the point lies on the same side of every edge, whichever way the outline runs.
    int32_t sign = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const b2Vec2 a = points[i];
        const b2Vec2 b = points[(i + 1) % points.size()];
        // A point on an edge's line gives 0, which neither sets nor contradicts the sign, so the
        // boundary counts as inside.
        const float side = Cross(b - a, local - a);
        const int32_t s = side > 0 ? 1 : (side < 0 ? -1 : 0);
        if (s != 0 && sign != 0 && s != sign)
            return false;
        sign = sign ? sign : s;
    }
    return true;
}

b2AABB KitParticleShape::Bounds(const b2Transform& xf) const
{
    b2AABB box;
    if (kind == CIRCLE) {
        box.lowerBound = xf.p - b2Vec2(radius, radius);
        box.upperBound = xf.p + b2Vec2(radius, radius);
        return box;
    }
    box.lowerBound = box.upperBound = xf.p;
    for (const b2Vec2& p : points) {
        const b2Vec2 w = b2Mul(xf, p);
        box.lowerBound = b2Min(box.lowerBound, w);
        box.upperBound = b2Max(box.upperBound, w);
    }
    return box;
}

int32_t KitParticleSystem::CreateParticle(const KitParticleDef& def)
{
    // A limit of 0 or less means no limit. Marked particles still count until they are erased.
    if (maxCount > 0 && Count() >= maxCount)
        return -1;
    Particle p{def.flags, def.position, def.velocity, {}, def.userData, nullptr, false};
    std::copy(def.colour, def.colour + 4, p.colour);
    m_particles.push_back(p);
    return Count() - 1;
}

void KitParticleSystem::DestroyParticle(int32_t index)
{
    if (Kit_Check(Valid(index), L"index<m_count && index>=0"))
        m_particles[size_t(index)].doomed = true;
}

int32_t KitParticleSystem::DestroyParticlesInShape(const KitParticleShape& shape, const b2Transform& xf)
{
    int32_t marked = 0;
    for (Particle& p : m_particles) {
        if (!p.doomed && shape.Contains(b2MulT(xf, p.position))) {
            p.doomed = true;
            ++marked;
        }
    }
    return marked;
}

KitParticleGroup* KitParticleSystem::CreateGroup(const KitParticleGroupDef& def)
{
    if (def.shape.kind == KitParticleShape::NONE)
        return nullptr;
    auto group = std::make_unique<KitParticleGroup>();
    group->m_groupFlags = def.groupFlags;
    group->m_position = def.position;
    group->m_angle = def.angle;
    group->m_destroyAutomatically = def.destroyAutomatically;
    group->m_userData = def.userData;
    group->m_first = group->m_end = Count();
    const b2Transform identity(b2Vec2(0, 0), b2Rot(0));
    const b2Transform xf(def.position, b2Rot(def.angle));
    const b2AABB box = def.shape.Bounds(identity);
    const float stride = kStride * 2 * radius;
    // Rows and columns start at a multiple of the stride, so the grid runs through the shape's
    // origin wherever its box begins. With radius 1 the stride is 1.5; a circle of radius 2 scans
    // -3, -1.5, 0 and 1.5 on each axis and gets 5 particles: the centre and one at 1.5 on each
    // side.
    for (float y = std::floor(box.lowerBound.y / stride) * stride; y < box.upperBound.y; y += stride) {
        for (float x = std::floor(box.lowerBound.x / stride) * stride; x < box.upperBound.x; x += stride) {
            if (!def.shape.Contains(b2Vec2(x, y)))
                continue;
            const b2Vec2 at = b2Mul(xf, b2Vec2(x, y));
            KitParticleDef pd;
            pd.flags = def.flags;
            pd.position = at;
            pd.velocity = def.linearVelocity + b2Cross(def.angularVelocity, at - def.position);
            std::copy(def.colour, def.colour + 4, pd.colour);
            pd.userData = def.userData;
            // Leaves this row only; further rows fail at the same limit. The group is still
            // returned, with the particles that fitted.
            if (CreateParticle(pd) < 0)
                break;
            m_particles.back().group = group.get();
        }
    }
    group->m_end = Count();
    m_groups.push_back(std::move(group));
    return m_groups.back().get();
}

void KitParticleSystem::DestroyGroupParticles(KitParticleGroup* group)
{
    for (int32_t i = group->m_first; i < group->m_end; ++i)
        m_particles[size_t(i)].doomed = true;
}

void KitParticleSystem::JoinGroups(KitParticleGroup* a, KitParticleGroup* b)
{
    if (a == b)
        return;
    // b's run moves next to a's, the particles between them shifting over.
    auto at = [this](int32_t i) { return m_particles.begin() + i; };
    // With a at 0 to 1 and b at 5 to 6, the rotation puts b's particles at 2 and 3 and moves those
    // at 2, 3 and 4 up to 4, 5 and 6. When b lies first, it moves up to end where a begins.
    // Particle indexes held by callers may change.
    if (b->m_first >= a->m_end)
        std::rotate(at(a->m_end), at(b->m_first), at(b->m_end));
    else
        std::rotate(at(b->m_first), at(b->m_end), at(a->m_first));
    for (Particle& p : m_particles) {
        if (p.group == b)
            p.group = a;
    }
    m_groups.erase(std::find_if(m_groups.begin(), m_groups.end(), [b](const auto& g) { return g.get() == b; }));
    RebuildGroupRanges();
}

void KitParticleSystem::RebuildGroupRanges()
{
    for (auto& g : m_groups)
        g->m_first = g->m_end = -1;
    for (int32_t i = 0; i < Count(); ++i) {
        KitParticleGroup* g = m_particles[size_t(i)].group;
        if (!g)
            continue;
        if (g->m_first < 0)
            g->m_first = i;
        g->m_end = i + 1;
    }
    // Empty groups get an empty run at the end, so loops over it do nothing and the mass is 0.
    for (auto& g : m_groups) {
        if (g->m_first < 0)
            g->m_first = g->m_end = Count();
    }
}

void KitParticleSystem::RemoveDoomed()
{
    const auto gone = [](const Particle& p) { return p.doomed || (p.flags & KIT_PARTICLE_ZOMBIE); };
    // remove_if keeps the order of the survivors, so the runs stay consecutive and can be found
    // again.
    m_particles.erase(std::remove_if(m_particles.begin(), m_particles.end(), gone), m_particles.end());
    RebuildGroupRanges();
    for (size_t i = 0; i < m_groups.size();) {
        KitParticleGroup* g = m_groups[i].get();
        const bool remove = g->m_first == g->m_end && g->m_destroyAutomatically &&
                            !(g->m_groupFlags & KIT_GROUP_CAN_BE_EMPTY);
        if (!remove) {
            ++i;
            continue;
        }
        // Called while g is still alive, so the receiver can drop its references; the erase below
        // frees it. i stays, because the next group moves into this slot.
        if (groupRemoved)
            groupRemoved(g);
        m_groups.erase(m_groups.begin() + std::ptrdiff_t(i));
    }
}

void KitParticleSystem::ApplyPressure(float dt)
{
    const float diameter = 2 * radius;
    // Cells are one diameter wide, so an overlapping partner lies in the same cell or one of the
    // eight around it.
    std::unordered_map<int64_t, std::vector<int32_t>> cells;
    auto cellOf = [diameter](b2Vec2 p) {
        return std::pair<int32_t, int32_t>{int32_t(std::floor(p.x / diameter)), int32_t(std::floor(p.y / diameter))};
    };
    for (int32_t i = 0; i < Count(); ++i) {
        const auto [cx, cy] = cellOf(m_particles[size_t(i)].position);
        cells[CellKey(cx, cy)].push_back(i);
    }
    for (int32_t i = 0; i < Count(); ++i) {
        Particle& a = m_particles[size_t(i)];
        const auto [cx, cy] = cellOf(a.position);
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                auto found = cells.find(CellKey(cx + dx, cy + dy));
                if (found == cells.end())
                    continue;
                for (int32_t j : found->second) {
                    // Each pair is handled once, from the lower index; this also skips the
                    // particle itself.
                    if (j <= i)
                        continue;
                    Particle& b = m_particles[size_t(j)];
                    b2Vec2 d = b.position - a.position;
                    const float distance = d.Length();
                    if (distance >= diameter || distance <= b2_epsilon)
                        continue;
                    d *= 1.0f / distance;
                    const float overlap = 1 - distance / diameter;
                    const float closing = b2Dot(b.velocity - a.velocity, d);
                    // Dividing by dt makes the push a velocity that undoes a fixed share in one
                    // step. With radius 1 and distance 1 the overlap is 0.5 and the push 0.25 /
                    // dt; each side takes half, and together they part by 0.25 of the overlapping
                    // 1.
                    float push = kPressure * overlap * diameter / dt;
                    if (closing < 0)
                        push -= std::min(damping, 1.0f) * overlap * closing;
                    const bool aFixed = a.flags & KIT_PARTICLE_WALL;
                    const bool bFixed = b.flags & KIT_PARTICLE_WALL;
                    const float share = aFixed || bFixed ? 1.0f : 0.5f;
                    if (!aFixed)
                        a.velocity -= share * push * d;
                    if (!bFixed)
                        b.velocity += share * push * d;
                }
            }
        }
    }
}

void KitParticleSystem::Move(Particle& p, float dt)
{
    const b2Vec2 from = p.position;
    const b2Vec2 to = from + dt * p.velocity;
    PieceQuery query;
    b2AABB box;
    box.lowerBound = b2Min(from, to) - b2Vec2(radius, radius);
    box.upperBound = b2Max(from, to) + b2Vec2(radius, radius);
    m_world->QueryAABB(&query, box);
    float nearest = 1;
    b2Vec2 normal(0, 0);
    const b2RayCastInput ray{from, to, 1};
    for (b2Fixture* piece : query.pieces) {
        const b2Shape* shape = piece->GetShape();
        const b2Transform& xf = piece->GetBody()->GetTransform();
        for (int32_t child = 0; child < shape->GetChildCount(); ++child) {
            b2RayCastOutput out;
            if (shape->RayCast(&out, ray, xf, child) && out.fraction < nearest) {
                nearest = out.fraction;
                normal = out.normal;
            }
        }
    }
    b2Vec2 next = from + nearest * (to - from);
    // From (0,1) with velocity (1,-2) and dt 1 onto a floor at 0, nearest is 0.5 and the particle
    // stops at (0.5, 0.005). Only the velocity into the surface is removed: (1,-2) becomes (1,0),
    // so it slides on.
    if (nearest < 1) {
        next += kSurfaceGap * normal;
        const float into = b2Dot(p.velocity, normal);
        if (into < 0)
            p.velocity -= into * normal;
    }
    // The gap may push into a neighbouring shape, and a ray that starts inside a solid one reports
    // no hit, so the end point is tested as well. If it lies inside, the particle goes back to its
    // start and stops. Edges and chains have no inside to test.
    for (b2Fixture* piece : query.pieces) {
        if (piece->GetShape()->GetType() != b2Shape::e_edge && piece->GetShape()->GetType() != b2Shape::e_chain &&
            piece->TestPoint(next)) {
            next = from;
            p.velocity.SetZero();
            break;
        }
    }
    p.position = next;
}

void KitParticleSystem::Step(float dt)
{
    // Runs before the dt test, so a step of 0 still erases marked particles, and the loops below
    // see current runs.
    RemoveDoomed();
    if (dt <= 0 || m_particles.empty())
        return;
    const b2Vec2 gravity = dt * gravityScale * m_world->GetGravity();
    for (Particle& p : m_particles) {
        if (!(p.flags & KIT_PARTICLE_WALL))
            p.velocity += gravity;
    }
    ApplyPressure(dt);
    for (Particle& p : m_particles) {
        if (!(p.flags & KIT_PARTICLE_WALL))
            Move(p, dt);
    }
    for (auto& g : m_groups) {
        if ((g->m_groupFlags & KIT_GROUP_RIGID) && g->m_end > g->m_first) {
            g->m_position += dt * GroupVelocity(g.get());
            g->m_angle += dt * GroupAngularVelocity(g.get());
        }
    }
}

float KitParticleSystem::ParticleMass() const
{
    const float stride = kStride * 2 * radius;
    // One particle stands for one cell of the filling grid: radius 1 and density 1 give 2.25.
    return density * stride * stride;
}

float KitParticleSystem::GroupMass(const KitParticleGroup* g) const
{
    return ParticleMass() * float(g->m_end - g->m_first);
}

// A plain mean serves for the centre of mass and its velocity because the particles weigh the
// same; an empty group gives (0, 0).
b2Vec2 KitParticleSystem::Mean(const KitParticleGroup* g, b2Vec2 Particle::*field) const
{
    b2Vec2 sum(0, 0);
    for (int32_t i = g->m_first; i < g->m_end; ++i)
        sum += m_particles[size_t(i)].*field;
    const int32_t n = g->m_end - g->m_first;
    return n > 0 ? (1.0f / float(n)) * sum : sum;
}

b2Vec2 KitParticleSystem::GroupCentre(const KitParticleGroup* g) const
{
    return Mean(g, &Particle::position);
}

b2Vec2 KitParticleSystem::GroupVelocity(const KitParticleGroup* g) const
{
    return Mean(g, &Particle::velocity);
}

float KitParticleSystem::GroupInertia(const KitParticleGroup* g) const
{
    const b2Vec2 c = GroupCentre(g);
    float sum = 0;
    for (int32_t i = g->m_first; i < g->m_end; ++i)
        sum += (m_particles[size_t(i)].position - c).LengthSquared();
    return ParticleMass() * sum;
}

float KitParticleSystem::GroupAngularVelocity(const KitParticleGroup* g) const
{
    const float inertia = GroupInertia(g);
    // An empty group or a single particle has no inertia, and the division below needs one.
    if (inertia <= 0)
        return 0;
    const b2Vec2 c = GroupCentre(g);
    const b2Vec2 v = GroupVelocity(g);
    float momentum = 0;
    for (int32_t i = g->m_first; i < g->m_end; ++i) {
        const Particle& p = m_particles[size_t(i)];
        momentum += Cross(p.position - c, p.velocity - v);
    }
    // Angular momentum about the centre over the inertia; the particle mass cancels out.
    return ParticleMass() * momentum / inertia;
}
