// The kit's particle system: fluid-like particles in a Box2D world, which Box2D itself does not have.
//
// Particles live in one array, addressed by index 0 .. count - 1; a group is a run of consecutive indices. Every step:
// particles marked for destruction (and zombies) are removed first, which shifts the later indices and may leave a
// group empty (an empty group that destroys itself automatically and was not made to stay empty is removed, and the
// group listener hears of it first); then velocities take gravity times the gravity scale, neighbours closer than a
// diameter push apart (pressure) and lose part of their closing speed (damping), and each particle moves along its
// velocity unless a fixture of the world is in the way: the move is cast against the fixtures the world's AABB query
// finds, a hit stops the particle at the surface and takes away its speed into the surface, and a particle that would
// end inside a fixture stays where it was. Wall particles do not move. Particle and group flags are kept as given.
// Main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

constexpr uint32_t KIT_PARTICLE_ZOMBIE = 1u << 1;
constexpr uint32_t KIT_PARTICLE_WALL = 1u << 2;
constexpr uint32_t KIT_GROUP_RIGID = 1u << 1;
constexpr uint32_t KIT_GROUP_CAN_BE_EMPTY = 1u << 2;

// A filling or deleting shape: a circle of a radius at the origin or a convex polygon of up to 32 points.
struct KitParticleShape {
    enum Kind { NONE, CIRCLE, POLYGON } kind = NONE;
    float radius = 0;
    std::vector<b2Vec2> points;
    bool Contains(b2Vec2 local) const;
    b2AABB Bounds(const b2Transform& xf) const;
};

struct KitParticleDef {
    uint32_t flags = 0;
    b2Vec2 position{0, 0};
    b2Vec2 velocity{0, 0};
    uint8_t colour[4] = {0, 0, 0, 0};
    intptr_t userData = 0;
};

class KitParticleGroup;

struct KitParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0, 0};
    float angle = 0;
    b2Vec2 linearVelocity{0, 0};
    float angularVelocity = 0;
    uint8_t colour[4] = {0, 0, 0, 0};
    float strength = 1;
    KitParticleShape shape;
    bool destroyAutomatically = true;
    intptr_t userData = 0;
};

class KitParticleGroup {
public:
    int32_t First() const { return m_first; }
    int32_t End() const { return m_end; }
    uint32_t Flags() const { return m_groupFlags; }
    void SetFlags(uint32_t flags) { m_groupFlags = flags; }
    b2Vec2 Position() const { return m_position; }
    float Angle() const { return m_angle; }

private:
    friend class KitParticleSystem;
    int32_t m_first = 0;
    int32_t m_end = 0;
    uint32_t m_groupFlags = 0;
    b2Vec2 m_position{0, 0};
    float m_angle = 0;
    bool m_destroyAutomatically = true;
    intptr_t m_userData = 0;
};

class KitParticleSystem {
public:
    explicit KitParticleSystem(b2World* world) : m_world(world) {}

    // --- settings
    float radius = 1.0f;
    float density = 1.0f;
    float gravityScale = 1.0f;
    float damping = 1.0f;
    int32_t maxCount = 0; // 0: no limit

    // The index of the new particle; -1 when the maximum count is reached.
    int32_t CreateParticle(const KitParticleDef& def);
    // Marked for removal at the next step; an index out of range is reported as a failed check.
    void DestroyParticle(int32_t index);
    // Marks every particle inside the shape placed by the transform; the number marked.
    int32_t DestroyParticlesInShape(const KitParticleShape& shape, const b2Transform& xf);
    // A group filled with particles on a grid of 0.75 diameters inside the shape; null without a shape.
    KitParticleGroup* CreateGroup(const KitParticleGroupDef& def);
    // Marks the group's particles for removal; the group stays until it is empty.
    void DestroyGroupParticles(KitParticleGroup* group);
    // b's particles join a (moved right behind a's); b is deleted.
    void JoinGroups(KitParticleGroup* a, KitParticleGroup* b);
    // Called before the system removes an empty group of its own accord.
    std::function<void(KitParticleGroup*)> groupRemoved;

    void Step(float dt);

    int32_t Count() const { return int32_t(m_particles.size()); }
    bool Valid(int32_t index) const { return index >= 0 && index < Count(); }
    uint32_t Flags(int32_t i) const { return m_particles[size_t(i)].flags; }
    void SetFlags(int32_t i, uint32_t flags) { m_particles[size_t(i)].flags = flags; }
    b2Vec2 Position(int32_t i) const { return m_particles[size_t(i)].position; }
    b2Vec2 Velocity(int32_t i) const { return m_particles[size_t(i)].velocity; }
    const uint8_t* Colour(int32_t i) const { return m_particles[size_t(i)].colour; }
    intptr_t UserData(int32_t i) const { return m_particles[size_t(i)].userData; }

    float ParticleMass() const;
    // Sums over the group's particles: mass, centre of mass, mean velocity, inertia about the centre, angular velocity.
    float GroupMass(const KitParticleGroup* g) const;
    b2Vec2 GroupCentre(const KitParticleGroup* g) const;
    b2Vec2 GroupVelocity(const KitParticleGroup* g) const;
    float GroupInertia(const KitParticleGroup* g) const;
    float GroupAngularVelocity(const KitParticleGroup* g) const;

private:
    struct Particle {
        uint32_t flags;
        b2Vec2 position;
        b2Vec2 velocity;
        uint8_t colour[4];
        intptr_t userData;
        KitParticleGroup* group;
        bool doomed;
    };

    void RemoveDoomed();
    void RebuildGroupRanges();
    void ApplyPressure(float dt);
    void Move(Particle& p, float dt);
    b2Vec2 Mean(const KitParticleGroup* g, b2Vec2 Particle::*field) const;

    b2World* m_world;
    std::vector<Particle> m_particles;
    std::vector<std::unique_ptr<KitParticleGroup>> m_groups;
};
