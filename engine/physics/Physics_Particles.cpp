// The world's particle operations: the kit's particle system in room units, the group slots scripts hold, the data
// export into buffers and the drawing with a sprite.
#include "physics/CPhysicsWorld.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/RValue.h"
#include "data/Buffer_Manager.h"
#include "data/IBuffer.h"

#include <cmath>

namespace {

// Bits that choose the values WriteParticleData exports; they add up, so 3 asks for flags and
// position.
constexpr uint32_t kFieldFlags = 1, kFieldPosition = 2, kFieldVelocity = 4, kFieldColour = 8, kFieldCategory = 16;

// Splits a colour with red in its lowest byte into red, green, blue and alpha bytes. Alpha is
// expected in 0 to 1 and is truncated: 0.5 gives 127.5, stored as 127.
void SetColour(uint8_t* out, uint32_t colour, float alpha)
{
    out[0] = uint8_t(colour & 255);
    out[1] = uint8_t((colour >> 8) & 255);
    out[2] = uint8_t((colour >> 16) & 255);
    out[3] = uint8_t(int32_t(alpha * 255.0f));
}

void WriteValue(IBuffer* buffer, int32_t type, double number)
{
    RValue value;
    RValue_InitReal(&value, number);
    buffer->Write(type, &value);
}

// Particles whose flags are 0 or share a bit with the mask, of the category (0: any).
bool Selected(const KitParticleSystem& system, int32_t i, uint32_t flagsMask, int32_t category)
{
    // A particle without flags passes whatever the mask; one with flags 2 fails a mask of 4 and
    // passes a mask of 6.
    const uint32_t flags = system.Flags(i);
    return (flags == 0 || (flags & flagsMask)) && (category == 0 || int32_t(system.UserData(i)) == category);
}

} // namespace

// Positions and velocities are both lengths in pixels, so both take the scale: at 0.1, x = 320
// becomes 32 metres.
int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, uint32_t colour,
                                      float alpha, int32_t category)
{
    KitParticleDef def;
    def.flags = flags;
    def.position.Set(x * m_scale, y * m_scale);
    def.velocity.Set(vx * m_scale, vy * m_scale);
    SetColour(def.colour, colour, alpha);
    def.userData = category;
    return m_particles.CreateParticle(def);
}

void CPhysicsWorld::DeleteParticle(int32_t index)
{
    m_particles.DestroyParticle(index);
}

int32_t CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius)
{
    KitParticleShape shape;
    shape.kind = KitParticleShape::CIRCLE;
    shape.radius = radius * m_scale;
    // The circle is described around its own origin, and the transform carries it to the room
    // position.
    return m_particles.DestroyParticlesInShape(shape, b2Transform(b2Vec2(x * m_scale, y * m_scale), b2Rot(0)));
}

int32_t CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight)
{
    KitParticleShape shape;
    shape.kind = KitParticleShape::POLYGON;
    const float hw = halfWidth * m_scale, hh = halfHeight * m_scale;
    // The corners run round the box in order about its centre, which the transform below places at
    // (x, y).
    shape.points = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    return m_particles.DestroyParticlesInShape(shape, b2Transform(b2Vec2(x * m_scale, y * m_scale), b2Rot(0)));
}

// Reads count pairs from xy, x before y. Points past KIT_MAX_POLYGON_VERTICES are ignored, not
// reported.
int32_t CPhysicsWorld::DeleteParticlesInPolygon(const float* xy, int32_t count)
{
    KitParticleShape shape;
    shape.kind = KitParticleShape::POLYGON;
    for (int32_t i = 0; i < count && i < KIT_MAX_POLYGON_VERTICES; ++i)
        shape.points.emplace_back(xy[2 * i] * m_scale, xy[2 * i + 1] * m_scale);
    // The points are already room positions, so the transform moves nothing.
    return m_particles.DestroyParticlesInShape(shape, b2Transform(b2Vec2(0, 0), b2Rot(0)));
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags)
{
    if (m_particles.Valid(index))
        m_particles.SetFlags(index, flags);
}

// Category 0 stands for every particle, as in Selected.
void CPhysicsWorld::SetParticleCategoryFlags(int32_t category, uint32_t flags)
{
    for (int32_t i = 0; i < m_particles.Count(); ++i) {
        if (category == 0 || int32_t(m_particles.UserData(i)) == category)
            m_particles.SetFlags(i, flags);
    }
}

// --- groups

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                                       float vy, float angularVelocity, uint32_t colour, float alpha, float strength,
                                       int32_t category)
{
    // Only fills the pending definition; the kit makes nothing until EndParticleGroup. The shape
    // is not touched here, so a shape set for an earlier group stays in force until one of the
    // SetGroup shape calls replaces it.
    KitParticleGroupDef& d = m_pendingGroup;
    d.flags = flags;
    d.groupFlags = groupFlags;
    d.position.Set(x * m_scale, y * m_scale);
    d.angle = -angle * PHYSICS_PI / 180.0f;
    d.linearVelocity.Set(vx * m_scale, vy * m_scale);
    d.angularVelocity = angularVelocity * PHYSICS_PI / 180.0f;
    SetColour(d.colour, colour, alpha);
    d.strength = strength;
    d.userData = category;
}

void CPhysicsWorld::SetGroupCircle(float radius)
{
    // A fresh shape drops the points of an earlier polygon or box.
    m_pendingGroup.shape = KitParticleShape{};
    m_pendingGroup.shape.kind = KitParticleShape::CIRCLE;
    // A negative radius counts as its absolute value.
    m_pendingGroup.shape.radius = std::fabs(radius * m_scale);
}

void CPhysicsWorld::SetGroupBox(float halfWidth, float halfHeight)
{
    // A half extent of exactly 0 would make a box of no area.
    const float hw = (halfWidth == 0 ? 1 : halfWidth) * m_scale;
    const float hh = (halfHeight == 0 ? 1 : halfHeight) * m_scale;
    m_pendingGroup.shape = KitParticleShape{};
    m_pendingGroup.shape.kind = KitParticleShape::POLYGON;
    m_pendingGroup.shape.points = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
}

// Starts an outline without points for AddGroupPoint to fill; calling it again discards those
// added so far.
void CPhysicsWorld::SetGroupPolygon()
{
    m_pendingGroup.shape = KitParticleShape{};
    m_pendingGroup.shape.kind = KitParticleShape::POLYGON;
}

// Does nothing when the pending shape is a circle or already has the most vertices the kit takes.
// A box is stored as a polygon too, so points added after SetGroupBox join its four corners.
void CPhysicsWorld::AddGroupPoint(float x, float y)
{
    KitParticleShape& shape = m_pendingGroup.shape;
    if (shape.kind == KitParticleShape::POLYGON && shape.points.size() < size_t(KIT_MAX_POLYGON_VERTICES))
        shape.points.emplace_back(x * m_scale, y * m_scale);
}

// Gives the lowest empty slot, so the number of a deleted or joined group is used again for a
// later one. The slot is not reserved: the caller must fill it before asking for another.
int32_t CPhysicsWorld::FreeGroupSlot()
{
    for (size_t i = 0; i < m_groups.size(); ++i) {
        if (!m_groups[i])
            return int32_t(i);
    }
    const size_t n = m_groups.size();
    // The + 1 lets an empty table grow: the sizes run 0, 1, 3, 6, 10. New slots are null, and the
    // first of them is n.
    m_groups.resize((n + 1) * 3 / 2, nullptr);
    return int32_t(n);
}

// Makes the group from the pending definition, which is kept afterwards. A slot is sought only
// once the kit has made the group, so a failure returns -1 and leaves the table as it was.
int32_t CPhysicsWorld::EndParticleGroup()
{
    KitParticleGroup* group = m_particles.CreateGroup(m_pendingGroup);
    if (!group)
        return -1;
    const int32_t slot = FreeGroupSlot();
    m_groups[size_t(slot)] = group;
    return slot;
}

// The bounds check for the slot numbers scripts hold: one out of range and one whose group is gone
// both give null, which the callers treat as nothing to do.
KitParticleGroup* CPhysicsWorld::Group(int32_t slot) const
{
    return slot >= 0 && size_t(slot) < m_groups.size() ? m_groups[size_t(slot)] : nullptr;
}

void CPhysicsWorld::DeleteParticleGroup(int32_t slot)
{
    if (KitParticleGroup* group = Group(slot)) {
        m_particles.DestroyGroupParticles(group);
        // Emptied so that the old number finds no group and FreeGroupSlot can give it out again.
        m_groups[size_t(slot)] = nullptr;
    }
}

void CPhysicsWorld::JoinParticleGroups(int32_t a, int32_t b)
{
    KitParticleGroup* ga = Group(a);
    KitParticleGroup* gb = Group(b);
    // Joining a group to itself must stop here, or the last line would empty the slot of a group
    // that still exists.
    if (!ga || !gb || ga == gb)
        return;
    m_particles.JoinGroups(ga, gb);
    // The joined group is reached through a from now on; b is free for a later group.
    m_groups[size_t(b)] = nullptr;
}

// A result of 0 can mean either a group without flags or a slot without a group.
uint32_t CPhysicsWorld::GetGroupFlags(int32_t slot) const
{
    const KitParticleGroup* group = Group(slot);
    return group ? group->Flags() : 0;
}

void CPhysicsWorld::SetGroupFlags(int32_t slot, uint32_t flags)
{
    if (KitParticleGroup* group = Group(slot))
        group->SetFlags(flags);
}

// Lengths and velocities come back in pixels and angles in degrees, while mass and inertia stay in
// kit units. A slot without a group answers 0 to every query.
double CPhysicsWorld::QueryGroup(int32_t slot, GroupQuery query) const
{
    const KitParticleGroup* g = Group(slot);
    if (!g)
        return 0;
    const KitParticleSystem& p = m_particles;
    switch (query) {
    // A group's particles occupy one run of indexes with End exclusive: First 10 and End 25 make
    // 15 particles.
    case GROUP_COUNT: return g->End() - g->First();
    case GROUP_X: return g->Position().x / m_scale;
    case GROUP_Y: return g->Position().y / m_scale;
    case GROUP_ANGLE: return g->Angle() * 180.0f / PHYSICS_PI;
    case GROUP_CENTRE_X: return p.GroupCentre(g).x / m_scale;
    case GROUP_CENTRE_Y: return p.GroupCentre(g).y / m_scale;
    case GROUP_VEL_X: return p.GroupVelocity(g).x / m_scale;
    case GROUP_VEL_Y: return p.GroupVelocity(g).y / m_scale;
    case GROUP_ANG_VEL: return p.GroupAngularVelocity(g) * 180.0f / PHYSICS_PI;
    case GROUP_MASS: return p.GroupMass(g);
    case GROUP_INERTIA: return p.GroupInertia(g);
    }
    return 0;
}

// --- data and drawing

void CPhysicsWorld::WriteParticleData(int32_t bufferId, uint32_t fields, int32_t first, int32_t end)
{
    IBuffer* buffer = Buffer_Get(bufferId);
    const int32_t count = m_particles.Count();
    // The range is first up to but not including end. With 10 particles, 0 to 10 is accepted,
    // while a first of 10 is refused even if end is 10 too. A refused range writes nothing.
    if (!buffer || first < 0 || first >= count || end < first || end > count)
        return;
    // A relative seek by 0 moves nothing; it only yields the position to return to at the end.
    const int32_t start = buffer->Seek(BUFFER_SEEK_RELATIVE, 0);
    for (int32_t i = first; i < end; ++i) {
        // Each particle's values follow one another in the fixed order flags, position, velocity,
        // colour, category, and fields not asked for leave no gap. A reader must use the same
        // bits: all five make 28 bytes of values, position and colour alone 12.
        if (fields & kFieldFlags)
            WriteValue(buffer, BUFFER_U32, m_particles.Flags(i));
        if (fields & kFieldPosition) {
            WriteValue(buffer, BUFFER_F32, m_particles.Position(i).x / m_scale);
            WriteValue(buffer, BUFFER_F32, m_particles.Position(i).y / m_scale);
        }
        if (fields & kFieldVelocity) {
            WriteValue(buffer, BUFFER_F32, m_particles.Velocity(i).x / m_scale);
            WriteValue(buffer, BUFFER_F32, m_particles.Velocity(i).y / m_scale);
        }
        if (fields & kFieldColour) {
            const uint8_t* c = m_particles.Colour(i);
            // Packed with alpha on top and red above green and blue, unlike the colours scripts
            // pass in, which have red lowest. The bytes 255, 128, 0, 255 give 0xFF FF 80 00.
            WriteValue(buffer, BUFFER_U32, double((uint32_t(c[3]) << 24) | (uint32_t(c[0]) << 16) |
                                                  (uint32_t(c[1]) << 8) | c[2]));
        }
        // The cast back to a signed number lets negative categories survive the export.
        if (fields & kFieldCategory)
            WriteValue(buffer, BUFFER_S32, double(int32_t(m_particles.UserData(i))));
    }
    // Puts the position back to the first value written, so that reading can start without a seek.
    buffer->Seek(BUFFER_SEEK_START, start);
}

namespace {

// Each selected particle drawn with the sprite at its position in pixels; nothing for a sprite index naming none.
template <typename DrawOne>
void DrawSelected(const KitParticleSystem& particles, float scale, uint32_t flagsMask, int32_t category,
                  int32_t sprite, DrawOne draw)
{
    // The sprite is looked up once, before the loop, as all the particles share it.
    const CSprite* s = Sprite_Exists(sprite) ? Sprite_Data(sprite) : nullptr;
    if (!s)
        return;
    for (int32_t i = 0; i < particles.Count(); ++i) {
        if (Selected(particles, i, flagsMask, category))
            draw(*s, i, particles.Position(i).x / scale, particles.Position(i).y / scale);
    }
}

} // namespace

void CPhysicsWorld::DrawParticles(uint32_t flagsMask, int32_t category, int32_t sprite, int32_t subimage)
{
    DrawSelected(m_particles, m_scale, flagsMask, category, sprite,
                 [this, subimage](const CSprite& s, int32_t i, float x, float y) {
                     // Puts the bytes back into the form SetColour took them from, red lowest. The
                     // alpha returns slightly rounded: 0.5 was stored as 127 and is drawn as about
                     // 0.498.
                     const uint8_t* c = m_particles.Colour(i);
                     s.Draw(float(subimage), x, y, 1, 1, 0,
                            uint32_t(c[0]) | (uint32_t(c[1]) << 8) | (uint32_t(c[2]) << 16), float(c[3]) / 255.0f);
                 });
}

// Draws the particles with the one colour, alpha, scale and angle given; their own stored colours
// are not used.
void CPhysicsWorld::DrawParticlesExt(uint32_t flagsMask, int32_t category, int32_t sprite, int32_t subimage,
                                     float xScale, float yScale, float angle, uint32_t colour, float alpha)
{
    DrawSelected(m_particles, m_scale, flagsMask, category, sprite,
                 [=](const CSprite& s, int32_t, float x, float y) {
                     s.Draw(float(subimage), x, y, xScale, yScale, angle, colour, alpha);
                 });
}
