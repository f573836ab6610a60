// The debug drawing of a world: Box2D's b2Draw over the engine's drawing primitives, in room pixels (metres ÷ scale).
// Every operation draws in the colour the kit gives (its channels × 256, low byte) and puts the script's draw colour
// back afterwards; the draw alpha stays the script's. Main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : m_world(world) {}

    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    // An outlined circle per particle, in its own colour (white for a particle without one).
    void DrawParticles(const b2Vec2* centres, float radius, const uint8_t (*colours)[4], int32 count);
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;

private:
    float Px(float metres) const;
    CPhysicsWorld* m_world;
};
