/*
 * Draws particle systems by walking their emitters and turning each living particle into a sprite
 * frame, an embedded shape image or a built-in shape quad. ParticleSystem_DrawElement and
 * ParticleSystem_DrawIt first set the world matrix and then share ParticleSystem_Draw, which picks
 * the direction through the particles and leaves them to ParticleEmitter_DrawParticles. The shape
 * images live in one table that must be filled before drawing, as a shape found in neither half of
 * it is skipped. Changes to the matrix and to blending are undone before each draw returns.
 */
#include "particles/Particle_Draw.h"

#include "assets/BuiltinImages.h"
#include "assets/CSprite.h"
#include "assets/EmbeddedTextures.h"
#include "assets/Sprite_Table.h"
#include "particles/Particle_Math.h"
#include "particles/Particle_Tables.h"
#include "render/Colour.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_DrawState.h"
#include "render/GR_TexturedQuads.h"
#include "render/RenderStateManager.h"
#include "render/StateManagerM.h"

#include <cmath>

namespace {

// The position in this list is the shape number a particle type stores, so the order is fixed:
// shape 6 is "pt_shape_ring" and uses built-in image 7.
constexpr const char* kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel",  "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring",  "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow",
};
// Half of the 64 pixel image: the reach of a quad from its centre and the origin of an embedded
// shape.
constexpr float kHalfShape = 32;
// Angles smaller than this, in degrees, are drawn without the sine and cosine work.
constexpr float kUnrotated = 0.0001f;
constexpr uint32_t kBlendStates[4] = {kRS_SrcBlend, kRS_DestBlend, kRS_SrcBlendAlpha, kRS_DestBlendAlpha};
constexpr int32_t kAdditive = 1;

// The textures are owned here and freed by Particle_FreeShapeTextures; the embedded entries are
// only borrowed, so they are cleared and never freed.
struct Shapes {
    GPUTexture* textures[kParticleShapeCount] = {};
    const TexturePageEntry* embedded[kParticleShapeCount] = {};
};

Shapes g_shapes;

// The blend factors as the draw found them, and whether additive blending is on now.
struct Blend {
    uint32_t saved[4];
    bool additive = false;

    // Reads the four factors at construction, so the object must be made before anything changes
    // the blending.
    Blend()
    {
        for (int i = 0; i < 4; ++i)
            saved[i] = RenderStateManager::GetRenderState(kBlendStates[i]);
    }
    void Restore()
    {
        for (int i = 0; i < 4; ++i)
            RenderStateManager::SetRenderState(kBlendStates[i], saved[i]);
        additive = false;
    }
    // Acts only on a change: for normal, additive, additive, normal it sets the additive mode once
    // and restores once.
    void For(bool additiveType)
    {
        if (additiveType && !additive) {
            GR_SetBlendMode(kAdditive);
            additive = true;
        } else if (!additiveType && additive) {
            Restore();
        }
    }
};

// One built-in shape as a quad of two listed triangles around the whole-pixel centre.
void DrawShapeQuad(GPUTexture* texture, float x, float y, float xScale, float yScale, float degrees, uint32_t colour,
                   float alpha)
{
    // Only the centre is cut to whole pixels, towards zero: 10.7 becomes 10 and -0.5 becomes 0.
    // The corner offsets keep their fractions.
    const float cx = std::trunc(x), cy = std::trunc(y);
    const float left = -kHalfShape * xScale, right = kHalfShape * xScale;
    const float top = -kHalfShape * yScale, bottom = kHalfShape * yScale;
    float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    if (std::fabs(degrees) >= kUnrotated) {
        const float t = degrees * kParticleDegToRad, c = std::cos(t), s = std::sin(t);
        for (auto& corner : corners) {
            const float dx = corner[0], dy = corner[1];
            // Positive angles turn counterclockwise on a screen whose y grows downwards: at 90
            // degrees the offset (32, 0) becomes (0, -32), straight up. Both old values are copied
            // first because the first assignment overwrites one of them.
            corner[0] = dx * c + dy * s;
            corner[1] = -dx * s + dy * c;
        }
    }
    const uint32_t* colours = GR_Quad_CornerColours(colour, alpha);
    const float z = GR_GetDrawDepth();
    auto* v = static_cast<VertexTCP*>(GR_Batch_Alloc(kPrimTriangleList, texture, kFormatTCP, 6));
    // The triangles 0 1 2 and 2 3 0 share the diagonal from top left to bottom right. Corner
    // numbers index positions, colours and texture coordinates alike, so the three orders must
    // agree.
    constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    constexpr float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
    for (int i = 0; i < 6; ++i) {
        const int c = kOrder[i];
        v[i] = VertexTCP{kU[c], kV[c], colours[c], cx + corners[c][0], cy + corners[c][1], z};
    }
}

// Replaces the world matrix for the life of the object and puts the old one back on leaving the
// block. With replace false it does nothing, and `saved` is never read.
struct Scope {
    Matrix4 saved;
    bool restore;

    explicit Scope(bool replace, const Matrix4* world) : restore(replace)
    {
        if (!restore)
            return;
        GR_Matrix_Get(kMatrixWorld, &saved);
        GR_Matrix_Set(kMatrixWorld, *world);
    }
    ~Scope()
    {
        if (restore)
            GR_Matrix_Set(kMatrixWorld, saved);
    }
    // A copy would restore the matrix a second time, possibly after someone else had set it.
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

} // namespace

void Particle_CreateShapeTextures()
{
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
        // Only empty slots are filled, so a repeated call makes no second texture, and a call
        // after freeing makes them anew.
        if (!g_shapes.textures[shape])
            g_shapes.textures[shape] = GR_BuiltinImage_Texture(shape + 1);
    }
}

void Particle_FreeShapeTextures()
{
    for (GPUTexture*& texture : g_shapes.textures) {
        if (texture)
            GR_D3D_FreeTexture(texture);
        // The loop variable refers to the table slot, so this empties the slot itself and lets the
        // texture be created again later.
        texture = nullptr;
    }
}

void Particle_BindEmbeddedShapes()
{
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
        const EmbeddedTexture* found = GR_Texture_FindEmbedded(kShapeNames[shape], true);
        // A shape without an embedded image gets null, which sends the drawing to the built-in
        // texture.
        g_shapes.embedded[shape] = found ? found->entry : nullptr;
    }
}

void Particle_ForgetEmbeddedShapes()
{
    for (const TexturePageEntry*& entry : g_shapes.embedded)
        entry = nullptr;
}

namespace {

GPUTexture* Particle_ShapeTexture(int32_t shape)
{
    // The shape number may come unchecked from the data file, so one outside the table gives null
    // and the particle is not drawn.
    return shape >= 0 && shape < kParticleShapeCount ? g_shapes.textures[shape] : nullptr;
}

const TexturePageEntry* Particle_EmbeddedShape(int32_t shape)
{
    return shape >= 0 && shape < kParticleShapeCount ? g_shapes.embedded[shape] : nullptr;
}

} // namespace

void ParticleEmitter_DrawParticles(const CParticleSystem* system, const CParticleEmitter* emitter, int32_t first,
                                   int32_t end, int32_t step, uint32_t colour, float alpha)
{
    // In global space the particles already hold room positions, so the system's own position must
    // not be added.
    const float ox = system->global_space ? 0 : system->xdraw, oy = system->global_space ? 0 : system->ydraw;
    Blend blend;
    // The loop ends on equality, so `end` must be reachable in whole steps. Newest first with
    // three particles passes 2, -1, -1 and visits 2, 1, 0.
    for (int32_t i = first; i != end; i += step) {
        const CParticle& p = emitter->particles[i];
        const CParticleType* t = ParticleType_Get(p.type);
        // A dead particle, or one whose type is gone, is passed over.
        if (p.life <= 0 || !t)
            continue;
        // The sprite comes first, then the embedded image, then the built-in texture; each is
        // looked up only when the one before is missing.
        const CSprite* sprite = Sprite_Exists(t->sprite) ? Sprite_Data(t->sprite) : nullptr;
        const TexturePageEntry* embedded = sprite ? nullptr : Particle_EmbeddedShape(t->shape);
        GPUTexture* texture = sprite || embedded ? nullptr : Particle_ShapeTexture(t->shape);
        // A sprite without frames hides the particle; there is no falling back to its shape.
        if (sprite ? sprite->numFrames < 1 : !embedded && !texture)
            continue;
        // The wiggles are worked out from age and seed, so drawing twice between steps gives the
        // same picture. One value serves both axes, weighted by each axis's own amount.
        const float wiggle = Particle_SizeWiggle(p.age, p.seed);
        const float xScale = (p.xsize + wiggle * t->size_xwiggle) * t->xscale;
        const float yScale = (p.ysize + wiggle * t->size_ywiggle) * t->yscale;
        const float degrees =
            p.angle + (t->ang_relative ? p.direction : 0) + Particle_AngleWiggle(p.age, p.seed) * t->ang_wiggle;
        // Comes after the skips, so a particle that is not drawn causes no change of blending.
        blend.For(t->additive);
        const uint32_t c =
            uint32_t(Colour_Multiply(system->color, Colour_Multiply(p.colour, int32_t(colour))));
        // Three alphas multiply: system 0.5, particle 0.8 and caller 1 give 0.4. The colours above
        // combine in the same way.
        const float a = system->alpha * p.alpha * alpha;
        const float x = ox + p.x, y = oy + p.y;
        if (sprite)
            sprite->Draw(p.image, x, y, xScale, yScale, degrees, c, a);
        else if (embedded)
            GR_Texture_DrawTPE(const_cast<TexturePageEntry*>(embedded), kHalfShape, kHalfShape, x, y, xScale, yScale,
                               degrees * kParticleDegToRad, c, a);
        else
            DrawShapeQuad(texture, x, y, xScale, yScale, degrees, c, a);
    }
    if (blend.additive)
        blend.Restore();
}

void ParticleSystem_Draw(int32_t id, uint32_t colour, float alpha)
{
    const CParticleSystem* s = ParticleSystem_Get(id);
    if (!s)
        return;
    const Matrix4 identity = Matrix_Identity();
    Scope world(s->global_space, &identity);
    for (const CParticleEmitter* e : s->emitters) {
        // Disabling an emitter also hides the particles it already has.
        if (!e->enabled || e->count == 0)
            continue;
        if (s->oldtonew)
            ParticleEmitter_DrawParticles(s, e, 0, e->count, 1, colour, alpha);
        else
            ParticleEmitter_DrawParticles(s, e, e->count - 1, -1, -1, colour, alpha);
    }
}

void ParticleSystem_DrawElement(const CLayerParticleElement* element)
{
    const CParticleSystem* s = ParticleSystem_Get(element->ps_instance);
    if (!s || !s->automaticDraw)
        return;
    // For a global-space system ParticleSystem_Draw sets the identity on top of this, so the
    // transform has no effect there. The scopes unwind in reverse order.
    Scope world(true, &s->transform);
    ParticleSystem_Draw(s->id, element->blend, element->alpha);
}

void ParticleSystem_DrawIt(int32_t id)
{
    // Unlike the layer's case this does not ask for automatic drawing, so a system with that
    // switched off can still be drawn by hand.
    const CParticleSystem* s = ParticleSystem_Get(id);
    if (!s)
        return;
    Matrix4 current, world;
    GR_Matrix_Get(kMatrixWorld, &current);
    // The product is built before the scope replaces the matrix, because it needs the one in force
    // now.
    Matrix_Multiply(&world, s->transform, current);
    Scope scope(true, &world);
    ParticleSystem_Draw(id, 0xFFFFFF, 1);
}
