/*
 * Advances particle systems by one step and makes new particles. ParticleSystem_UpdateAll and
 * ParticleSystem_Update run Step, which rebuilds the system's transform and then takes each active
 * emitter through ageing, movement, looks and timers, in that order. Script calls, timers, spawns
 * and asset bursts end in ParticleEmitter_CreateParticles, which fills the emitter's pool and may
 * move it in memory, so no particle reference may be used after a call that can spawn. A particle
 * whose type is gone still ages but no longer moves or changes its looks.
 */
#include "particles/Particle_Step.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Profiler_Scope.h"
#include "core/Random.h"
#include "core/Runtime_Error.h"
#include "core/Variable_BuiltIn.h"
#include "particles/Particle_Layers.h"
#include "particles/Particle_Math.h"
#include "particles/Particle_Tables.h"
#include "render/Colour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

float Particle_RandomInRange(float min, float max, int32_t distribution);
void ParticleEmitter_RollInterval(CParticleEmitter* emitter);

constexpr float kRelativeScale = 0.00003f;
constexpr float kRadToDeg = 57.295776f;
constexpr int32_t kPoolSpare = 100;
// A draw the region's shape refuses is drawn again; this many refusals in a row end the emission (a generator that
// keeps giving one number would otherwise never finish).
constexpr int32_t kMaxRedraws = 1000;

// Raised after the step that met it.
bool g_sameTypeSpawn = false;

void RaiseSameTypeSpawn()
{
    if (!g_sameTypeSpawn)
        return;
    // Cleared before the call, so the error comes once however many particles met the case, and
    // does not stay set if the call never returns.
    g_sameTypeSpawn = false;
    Runtime_Error("Error: a particle cannot spawn another of the same type");
}

// The births the pool takes of n asked for.
int32_t Births(const CParticleEmitter* e, int32_t n)
{
    return std::min(n, kParticleEmitterMost - e->count);
}

// The pool holds at least count + n records (n within Births), the new ones zeroed. It also at least doubles, so that
// spawns arriving one at a time copy the pool a few times rather than once per hundred particles.
void GrowPool(CParticleEmitter* e, int32_t n)
{
    if (e->capacity > e->count + n)
        return;
    // An empty pool asked for 1 particle gets 0 + 1 + 100 = 101 records. With 101 records, 100
    // alive and 1 more asked for, it grows to 202, the larger of 201 and the doubled size, if
    // kParticleEmitterMost allows the doubling.
    const int32_t capacity = std::max(e->count + n + kPoolSpare, std::min(2 * e->capacity, kParticleEmitterMost));
    e->particles = static_cast<CParticle*>(
        MemoryManager::ReAlloc(e->particles, sizeof(CParticle) * uint64_t(capacity), __FILE__, __LINE__, false));
    std::memset(static_cast<void*>(e->particles + e->capacity), 0, sizeof(CParticle) * size_t(capacity - e->capacity));
    e->capacity = capacity;
}

// The colour parameters as unsigned numbers, a channel drawn from the range.
int32_t Channel(const int32_t* colours, int32_t pair)
{
    const float lo = float(uint32_t(colours[2 * pair])), hi = float(uint32_t(colours[2 * pair + 1]));
    return Particle_Trunc(Particle_RandomInRange(lo, hi, kDistLinear));
}

int32_t BirthColour(const CParticle& p)
{
    switch (p.color_mode) {
    case kColourRGB: {
        const int32_t r = Channel(p.colours, 0), g = Channel(p.colours, 1), b = Channel(p.colours, 2);
        // Masked to one byte each, so a parameter above 255 cannot spill into the next channel;
        // red 255, green 128 and blue 0 pack to 0x0080FF.
        return int32_t(uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16);
    }
    case kColourHSV: {
        const int32_t h = Channel(p.colours, 0), s = Channel(p.colours, 1), v = Channel(p.colours, 2);
        return int32_t(Colour_HSVToRGB(Colour_MakeHSV(float(std::clamp(h, 0, 255)), float(std::clamp(s, 0, 255)),
                                                      float(std::clamp(v, 0, 255)))));
    }
    case kColourMix:
        return int32_t(Colour_Merge(p.colours[0], p.colours[1], float(Random_Real(1))));
    case kColourOne:
    case kColourTwo:
    case kColourThree:
        return p.colours[0];
    default:
        return p.colour;
    }
}

int32_t LifeColour(const CParticle& p)
{
    const float age = float(p.age), life = float(p.life);
    switch (p.color_mode) {
    case kColourOne:
        return p.colours[0];
    case kColourTwo:
        return int32_t(Colour_Merge(p.colours[0], p.colours[1], std::min(1.0f, age / life)));
    case kColourThree: {
        // Runs from 0 to 2 over the life: at age 45 of 60 it is 1.5, halfway between the second
        // and the third colour.
        const float t = std::min(2.0f, 2 * age / life);
        return t < 1 ? int32_t(Colour_Merge(p.colours[0], p.colours[1], t))
                     : int32_t(Colour_Merge(p.colours[1], p.colours[2], t - 1));
    }
    // The RGB, HSV and mix modes drew their colour at birth and keep it; drawing again would
    // change it on every step.
    default:
        return p.colour;
    }
}

int32_t UpdateColour(const CParticle& p, bool birth)
{
    // A life of 0 or less goes to the birth branch, which keeps LifeColour from dividing by it.
    return birth || p.age <= 0 || p.life <= 0 ? BirthColour(p) : LifeColour(p);
}

// One particle of the type (the type exists) at (x, y).
void Born(CParticleSystem* s, CParticle& p, const CParticleType& t, int32_t type, float x, float y)
{
    p.x = p.xprevious = x;
    p.y = p.yprevious = y;
    p.alive = true;
    p.type = type;
    p.speed = Particle_RandomInRange(t.speed_min, t.speed_max, kDistLinear);
    p.direction = Particle_RandomInRange(t.dir_min, t.dir_max, kDistLinear);
    p.angle = Particle_RandomInRange(t.ang_min, t.ang_max, kDistLinear);
    p.life = Particle_Trunc(Particle_RandomInRange(float(t.life_min), float(t.life_max), kDistLinear));
    p.age = 0;
    p.color_mode = t.color_mode;
    std::copy(t.colours, t.colours + 6, p.colours);
    p.colour = UpdateColour(p, true);
    p.alpha = t.alpha1;
    // One draw serves both axes, so width and height vary together: ranges 1 to 3 and 2 to 4 with
    // a draw of 0.5 give 2 by 3.
    const float g = float(Random_Real(1));
    p.xsize = t.size_xmin + (t.size_xmax - t.size_xmin) * g;
    p.ysize = t.size_ymin + (t.size_ymax - t.size_ymin) * g;
    p.image_start = t.random ? int32_t(Random_IntBelow(10000)) : t.frame;
    p.image = float(p.image_start);
    // In global space the system's rotation, read back from the transform in degrees, is added to
    // the direction once, at birth.
    if (s->global_space)
        p.direction += std::atan2(s->transform.m[4], s->transform.m[0]) * kRadToDeg;
    p.seed = int32_t(Random_IntBelow(100000));
}

// A death or step spawn of a particle: -k is one particle with chance 1 in k.
void Spawn(CParticleSystem* s, CParticleEmitter* e, float x, float y, int32_t type, int32_t n)
{
    if (n < 0) {
        // With n = -4, a draw of 0.2 gives 0.8, cut to 0, and one particle comes; a draw of 0.3
        // gives 1.2, cut to 1, and none does.
        const double k = -double(n);
        if (Particle_Trunc(Random_Real(1) * k) != 0)
            return;
        n = 1;
    }
    ParticleEmitter_CreateParticles(s, e, x, y, type, n, false, 0);
}

void AgeParticles(CParticleSystem* s, CParticleEmitter* e)
{
    // The count is read anew each round: particles spawned here join at the end and are aged in
    // the same pass, and may die and spawn in turn. The pool limit in Births ends such a chain.
    for (int32_t i = 0; i < e->count; ++i) {
        CParticle& p = e->particles[i];
        ++p.age;
        const CParticleType* t = ParticleType_Get(p.type);
        // Copied out because Spawn can move the pool and leave p pointing at freed memory; nothing
        // below reads p once Spawn has run.
        const float x = p.x, y = p.y;
        if (p.age >= p.life) {
            p.alive = false;
            if (t)
                Spawn(s, e, x, y, t->death_type, t->death_number);
        } else if (p.alive && t) {
            // A positive step number of the particle's own type is skipped and reported after the
            // step. A negative one, the chance of a single particle, is let through, as is a death
            // spawn of the same type.
            if (t->step_number > 0 && t->step_type == p.type)
                g_sameTypeSpawn = true;
            else
                Spawn(s, e, x, y, t->step_type, t->step_number);
        }
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < e->count; ++i) {
        if (!e->particles[i].alive)
            continue;
        // Live records move forward past dead ones without changing their order: live A, dead B,
        // live C become A, C, B with a count of 2, so birth order holds.
        if (kept != i)
            std::swap(e->particles[kept], e->particles[i]);
        ++kept;
    }
    e->count = kept;
}

void Gravity(CParticle& p, const CParticleType& t)
{
    const float d = p.direction * kParticleDegToRad, g = t.grav_dir * kParticleDegToRad;
    const float vx = std::cos(d) * p.speed + std::cos(g) * t.grav_amount;
    // Screen y points down while angles run counter-clockwise, hence the minus on both sines.
    const float vy = -std::sin(d) * p.speed - std::sin(g) * t.grav_amount;
    if (vx == 0) {
        if (vy > 0)
            p.direction = 270;
        else if (vy < 0)
            p.direction = 90;
    } else {
        // The angle from atan2 has y down, so it is turned over: vx = 3, vy = 3 gives 45, stored
        // as 315, which is right and down.
        const float a = std::atan2(vy, vx) * kRadToDeg;
        p.direction = a <= 0 ? -a : 360 - a;
    }
    p.direction -= std::floor(p.direction / 360) * 360;
    p.speed = std::sqrt(vx * vx + vy * vy);
}

void MoveParticles(CParticleEmitter* e)
{
    for (int32_t i = 0; i < e->count; ++i) {
        CParticle& p = e->particles[i];
        const CParticleType* t = ParticleType_Get(p.type);
        if (!t)
            continue;
        p.xprevious = p.x;
        p.yprevious = p.y;
        // A slowing particle stops at 0 instead of reversing.
        p.speed = std::max(0.0f, p.speed + t->speed_incr);
        p.direction += t->dir_incr;
        p.angle += t->ang_incr;
        if (t->grav_amount != 0)
            Gravity(p, *t);
        // The wiggles bend this step's motion only and are not stored, so they do not add up. With
        // seed 0 the direction wiggle runs from -1 at age 0 to 1 at age 12 and back by age 24; the
        // seed shifts that phase.
        const float d = (p.direction + Particle_DirectionWiggle(p.age, p.seed) * t->dir_wiggle) * kParticleDegToRad;
        const float speed = p.speed + Particle_SpeedWiggle(p.age, p.seed) * t->speed_wiggle;
        p.x += std::cos(d) * speed;
        p.y -= std::sin(d) * speed;
    }
}

// What one step adds to the image of a particle drawn with the sprite.
struct SpriteFrames {
    bool draws;
    bool skeleton;
    float frames; // for stretching over the life
};

SpriteFrames FramesOf(int32_t sprite)
{
    const CSprite* s = Sprite_Exists(sprite) ? Sprite_Data(sprite) : nullptr;
    if (!s || s->numFrames < 1)
        return {false, false, 0};
    // A skeleton sprite stretches over the first animation's duration, which no skeleton data gives here.
    const bool skeleton = s->kind == SPRITE_SKELETON;
    return {true, skeleton, skeleton ? 0.0f : float(s->numFrames)};
}

void UpdateImage(CParticle& p, const CParticleType& t)
{
    const SpriteFrames frames = FramesOf(t.sprite);
    if (!frames.draws)
        return;
    if (!t.animate) {
        p.image = float(p.image_start);
    } else if (t.stretch) {
        // Eight frames over a life of 40 reach frame 2 at age 10, counted from image_start.
        // Survivors of AgeParticles have an age below their life, so the divisor is not 0.
        p.image = float(p.age) * frames.frames / float(p.life) + float(p.image_start);
    } else if (!frames.skeleton) {
        p.image += 1;
    } else if (Variable_Sources().frameRate) {
        // A skeleton's image counts seconds rather than frames: at 60 frames per second each step
        // adds 1/60.
        const double fps = Variable_Sources().frameRate();
        if (fps > 0)
            p.image += float(1.0 / fps);
    }
}

void UpdateLooks(CParticleEmitter* e)
{
    for (int32_t i = 0; i < e->count; ++i) {
        CParticle& p = e->particles[i];
        const CParticleType* t = ParticleType_Get(p.type);
        if (!t)
            continue;
        p.xsize = std::max(0.0f, p.xsize + t->size_xincr);
        p.ysize = std::max(0.0f, p.ysize + t->size_yincr);
        p.colour = UpdateColour(p, false);
        const float f = p.life <= 0 ? 1.0f : 2.0f * float(p.age) / float(p.life);
        // Two blends joined at half the life: age 30 of 40 gives f = 1.5, so half of alpha2 and
        // half of alpha3.
        p.alpha = f < 1 ? (1 - f) * t->alpha1 + f * t->alpha2 : (f - 1) * t->alpha3 + (2 - f) * t->alpha2;
        UpdateImage(p, *t);
    }
}

// One step of time in the unit: a frame, or the frame's delta_time in seconds.
double StepOf(int32_t unit)
{
    if (unit == kUnitFrames)
        return 1;
    // Without a source for the frame time the step is 0, so timers set in seconds stand still.
    // 16000 microseconds give 0.016.
    const int64_t micros = Variable_Sources().frameDelta ? Variable_Sources().frameDelta() : 0;
    return double(float(double(micros) * 1e-6));
}

void Timing(CParticleSystem* s, int32_t index, CParticleEmitter* e)
{
    // While the delay runs, neither the interval nor the release below is reached. The step that
    // brings it to 0 or less emits once, and the interval starts counting in the step after.
    if (e->delay > 0) {
        e->delay -= StepOf(e->delay_unit);
        if (e->delay <= 0)
            ParticleEmitter_Burst(s->id, index, e->parttype, e->number);
        return;
    }
    if (e->mode != kEmitterBurst) {
        // An interval of 3 frames emits on every third step. Time left over is not carried on, so
        // a step emits at most once, and a range of 0 to 0 emits on every step.
        e->interval -= StepOf(e->interval_unit);
        if (e->interval <= 0) {
            ParticleEmitter_Burst(s->id, index, e->parttype, e->number);
            ParticleEmitter_RollInterval(e);
        }
    }
    // A destroyed emitter gets no more bursts, since ParticleEmitter_Burst refuses it, so its pool
    // runs out and it arrives here. An existing emitter with an empty pool arrives here too.
    if (e->count == 0)
        ParticleEmitter_Release(e);
}

Matrix4 Product(std::initializer_list<Matrix4> factors)
{
    Matrix4 out = Matrix_Identity();
    for (const Matrix4& f : factors)
        Matrix_MultiplyInto(&out, out, f);
    return out;
}

void BuildTransform(CParticleSystem* s)
{
    Matrix4 rotation;
    if (const CLayerParticleElement* e = ParticleSystem_Element(s)) {
        Matrix_BuildRotationZ(&rotation, e->angle + s->angle);
        s->transform = Product({Matrix_Translation2D(-s->xdraw, -s->ydraw),
                                Matrix_Translation2D(-s->xorigin, -s->yorigin), Matrix_Scaling2D(e->xscale, e->yscale),
                                rotation});
        // Added to the finished matrix, so the element's position and the draw offset are neither
        // scaled nor turned.
        s->transform.m[12] += e->x + s->xdraw;
        s->transform.m[13] += e->y + s->ydraw;
        return;
    }
    Matrix_BuildRotationZ(&rotation, s->angle);
    s->transform = Product(
        {Matrix_Translation2D(-s->xorigin, -s->yorigin), Matrix_Translation2D(-s->xdraw, -s->ydraw), rotation});
    s->transform.m[12] += s->xdraw;
    s->transform.m[13] += s->ydraw;
}

void Step(CParticleSystem* s)
{
    // Comes first because births in this step read the transform when the system uses global
    // space: Born for the direction, RegionOf for the place.
    BuildTransform(s);
    for (size_t i = 0; i < s->emitters.size(); ++i) {
        CParticleEmitter* e = s->emitters[i];
        // A disabled emitter is skipped whole: its particles freeze, neither ageing nor moving,
        // and its timers stop.
        if (!e->enabled || !(e->exists || e->pending))
            continue;
        AgeParticles(s, e);
        MoveParticles(e);
        UpdateLooks(e);
        Timing(s, int32_t(i), e);
    }
}

void Roll(double* current, double min, double max, int32_t unit)
{
    // Ends given in reverse are swapped, unlike in Particle_RandomInRange, which then returns min.
    // Frames roll whole steps with the upper end left out: 10 to 15 gives 10 to 14.
    const double lo = std::min(min, max), hi = std::max(min, max);
    if (hi - lo == 0)
        *current = lo;
    else if (unit == kUnitFrames)
        *current = lo + Random_IntBelow(Particle_Trunc(hi - lo));
    else
        *current = lo + Random_Real(hi - lo);
}

// The point of a draw inside the region, or false when the shape refuses it.
struct Region {
    float cx, cy; // corner
    float ux, uy; // first axis
    float vx, vy; // second axis
};

Region RegionOf(const CParticleSystem* s, float xmin, float ymin, float width, float height)
{
    if (!s->global_space)
        return {xmin, ymin, width, 0, 0, height};
    const float* m = s->transform.m;
    // The transform begins by taking off the draw offset, so adding it here cancels that. The two
    // axes below get scale and rotation but no translation, being directions and not points.
    const float x = xmin + s->xdraw, y = ymin + s->ydraw;
    return {x * m[0] + y * m[4] + m[12], x * m[1] + y * m[5] + m[13], width * m[0], width * m[1], height * m[4],
            height * m[5]};
}

bool Accepts(int32_t shape, float a, float b)
{
    switch (shape) {
    case kRegionEllipse:
        // Both values run from 0 to 1 across the region, so this circle becomes an ellipse once
        // stretched: 0.9 and 0.9 give 0.32 and are refused, 0.8 and 0.7 give 0.13 and are taken.
        return (a - 0.5f) * (a - 0.5f) + (b - 0.5f) * (b - 0.5f) <= 0.25f;
    case kRegionDiamond:
        return std::fabs(a - 0.5f) + std::fabs(b - 0.5f) <= 0.5f;
    default:
        return true;
    }
}

template <typename Set>
void SetEmitter(int32_t systemId, int32_t index, Set set)
{
    if (CParticleEmitter* e = ParticleEmitter_Get(systemId, index); e && e->exists)
        set(*e);
}

// part_particles_create and its colour form: into the first existing, enabled emitter, else a new one.
void CreateInFirstEmitter(int32_t id, float x, float y, int32_t type, int32_t n, bool fixed, int32_t colour)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s) {
        g_DebugConsole.Output("part_particles_create :: particle system does not exist!");
        return;
    }
    if (!ParticleType_Exists(type)) {
        g_DebugConsole.Output("part_particles_create :: particle type does not exist!");
        return;
    }
    auto first = std::find_if(s->emitters.begin(), s->emitters.end(),
                              [](const CParticleEmitter* e) { return e->exists && e->enabled; });
    const int32_t index =
        first != s->emitters.end() ? int32_t(first - s->emitters.begin()) : ParticleEmitter_Create(id);
    ParticleEmitter_CreateParticles(s, s->emitters[size_t(index)], x, y, type, n, fixed, colour);
}

} // namespace

void ParticleSystem_UpdateAll()
{
    ProfilerScope section(PROFILE_SECTION, RS_ParticleSystemUpdateAll);
    for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
        CParticleSystem* s = ParticleSystem_AtSlot(i);
        if (s && s->automaticUpdate)
            Step(s);
    }
    // Raised once all systems have been stepped, so the error cuts no system's step short.
    RaiseSameTypeSpawn();
}

void ParticleSystem_Update(int32_t id)
{
    if (CParticleSystem* s = ParticleSystem_Get(id))
        Step(s);
    RaiseSameTypeSpawn();
}

void ParticleEmitter_CreateParticles(CParticleSystem* system, CParticleEmitter* emitter, float x, float y,
                                     int32_t type, int32_t n, bool fixedColour, int32_t colour)
{
    n = Births(emitter, n);
    if (n <= 0)
        return;
    GrowPool(emitter, n);
    for (int32_t k = 0; k < n; ++k) {
        CParticle& p = emitter->particles[emitter->count];
        if (const CParticleType* t = ParticleType_Get(type)) {
            Born(system, p, *t, type, x, y);
        } else {
            // A record of a missing type still takes a place in the pool but is dead from the
            // start, and the next AgeParticles drops it.
            p.alive = false;
            p.type = type;
            p.age = p.life = 0;
        }
        if (fixedColour) {
            // The mode has to change too: UpdateLooks works the colour out anew each step and
            // would otherwise bring back the type's own colours.
            p.color_mode = kColourOne;
            p.colours[0] = colour;
            p.colour = colour;
        }
        ++emitter->count;
    }
}

namespace {

// Particles of the type over the region, as many as the number says (a fraction is the chance of one more, -n one
// particle with chance 1 in n), each at a point drawn by the region's shape and distribution.
void ParticleEmitter_EmitInRegion(CParticleSystem* system, CParticleEmitter* emitter, float xmin, float ymin,
                                  float width, float height, int32_t shape, int32_t distribution, int32_t type,
                                  float number)
{
    // A relative number is a density: a region of 100 by 100 with number 10 gives 100 * 100 * 10 *
    // 0.00003 = 3 particles.
    float n = emitter->relative ? width * height * number * kRelativeScale : number;
    if (n < 0) {
        // A number between -1 and 0 is cut to a chance of 0 and gives no particle.
        const int32_t chance = Particle_Trunc(-n);
        if (chance == 0 || Random_IntBelow(chance) != 0)
            return;
        n = 1;
    }
    n = std::min(n, float(kParticleEmitterMost));
    int32_t k = Particle_Trunc(n);
    const float fraction = n - float(k);
    // 2.25 gives 2 particles, and a third in about a quarter of the calls.
    if (fraction > 0 && Random_Real(1) <= fraction)
        ++k;
    k = Births(emitter, k);
    if (k <= 0)
        return;
    // Room for all k at once, so the single births below do not have to grow the pool again.
    GrowPool(emitter, k);
    const Region r = RegionOf(system, xmin, ymin, width, height);
    for (int32_t made = 0, redraws = 0; made < k;) {
        float a = Particle_RandomInRange(0, 1, distribution);
        float b = Particle_RandomInRange(0, 1, distribution);
        // With both values pushed to their ends the points would gather in the four corners;
        // drawing one of them evenly spreads them along the edges instead. A line uses one value
        // and keeps its two ends.
        if (distribution == kDistInverseGaussian && shape != kRegionLine) {
            if (Random_Real(1) < 0.5)
                a = float(Random_Real(1));
            else
                b = float(Random_Real(1));
        }
        // Equal values put the point on the diagonal from (xmin, ymin) to (xmax, ymax).
        if (shape == kRegionLine)
            b = a;
        if (!Accepts(shape, a, b)) {
            if (++redraws == kMaxRedraws)
                return;
            continue;
        }
        redraws = 0;
        ParticleEmitter_CreateParticles(system, emitter, r.cx + a * r.ux + b * r.vx, r.cy + a * r.uy + b * r.vy, type,
                                        1, false, 0);
        ++made;
    }
}

} // namespace

void ParticleEmitter_Burst(int32_t systemId, int32_t index, int32_t type, float number)
{
    CParticleSystem* s = ParticleSystem_Get(systemId);
    CParticleEmitter* e = ParticleEmitter_Get(systemId, index);
    if (!s || !e || !e->exists || !e->enabled)
        return;
    ParticleEmitter_EmitInRegion(s, e, e->xmin, e->ymin, e->xmax - e->xmin, e->ymax - e->ymin, e->shape,
                                 e->distribution, type, number);
}

void ParticleEmitter_RollDelay(CParticleEmitter* emitter)
{
    Roll(&emitter->delay, emitter->delay_min, emitter->delay_max, emitter->delay_unit);
}

namespace {

void ParticleEmitter_RollInterval(CParticleEmitter* emitter)
{
    Roll(&emitter->interval, emitter->interval_min, emitter->interval_max, emitter->interval_unit);
}

} // namespace

void ParticleEmitter_SetStream(int32_t systemId, int32_t index, int32_t type, float number)
{
    CParticleSystem* s = ParticleSystem_Get(systemId);
    if (!s) {
        g_DebugConsole.Output("part_emitter_stream :: particle system does not exist!");
        return;
    }
    CParticleEmitter* e = ParticleEmitter_Get(systemId, index);
    if (!e) {
        g_DebugConsole.Output("part_emitter_stream :: specified emitter does not exist");
        return;
    }
    e->parttype = type;
    e->number = number;
}

void ParticleEmitter_SetDelay(int32_t systemId, int32_t index, float min, float max, int32_t unit)
{
    SetEmitter(systemId, index, [&](CParticleEmitter& e) {
        e.delay_min = min;
        e.delay_max = max;
        e.delay_unit = unit;
        // Rolled at once, replacing whatever is left of a running delay, so the new range counts
        // from the next step.
        ParticleEmitter_RollDelay(&e);
    });
}

void ParticleEmitter_SetInterval(int32_t systemId, int32_t index, float min, float max, int32_t unit)
{
    SetEmitter(systemId, index, [&](CParticleEmitter& e) {
        e.interval_min = min;
        e.interval_max = max;
        e.interval_unit = unit;
        ParticleEmitter_RollInterval(&e);
    });
}

void ParticleEmitter_SetRegion(int32_t systemId, int32_t index, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution)
{
    SetEmitter(systemId, index, [&](CParticleEmitter& e) {
        e.xmin = xmin;
        e.xmax = xmax;
        e.ymin = ymin;
        e.ymax = ymax;
        e.shape = shape;
        e.distribution = distribution;
    });
}

void ParticleEmitter_Enable(int32_t systemId, int32_t index, bool enabled)
{
    SetEmitter(systemId, index, [&](CParticleEmitter& e) { e.enabled = enabled; });
}

void ParticleEmitter_SetRelative(int32_t systemId, int32_t index, bool relative)
{
    SetEmitter(systemId, index, [&](CParticleEmitter& e) { e.relative = relative; });
}

namespace {

// A number in the range by the distribution: linear (and any unknown value), gaussian (gathered in the middle) or
// inverse gaussian (gathered at both ends). min when max is not above it.
float Particle_RandomInRange(float min, float max, int32_t distribution)
{
    const float r = max - min;
    if (!(r > 0))
        return min;
    if (distribution != kDistGaussian && distribution != kDistInverseGaussian)
        return min + float(Random_Real(1)) * r;
    double x = 0;
    for (int32_t tries = 0; tries < kMaxRedraws; ++tries) {
        // Drawn evenly from -3 to 3 and kept with probability exp(-x * x / 2), which shapes the
        // bell; after kMaxRedraws refusals the last x is used as it is.
        x = (Random_Real(1) - 0.5) * 6;
        if (std::exp(-x * x / 2) > Random_Real(1))
            break;
    }
    // The gaussian shifts x to 0 to 6, so x = 0 lands in the middle at 3 / 6. The inverse wraps
    // only the negative half: 0.6 gives 0.1 and -0.6 gives 5.4 / 6 = 0.9, near the two ends.
    if (distribution == kDistGaussian)
        x += 3;
    else if (x < 0)
        x += 6;
    return min + float(x / 6) * r;
}

} // namespace

void ParticleSystem_CreateParticles(int32_t id, float x, float y, int32_t type, int32_t n)
{
    CreateInFirstEmitter(id, x, y, type, n, false, 0);
}

void ParticleSystem_CreateParticlesColour(int32_t id, float x, float y, int32_t type, int32_t n, int32_t colour)
{
    CreateInFirstEmitter(id, x, y, type, n, true, colour);
}

void ParticleSystem_BurstAsset(int32_t id, float x, float y, int32_t asset)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s) {
        g_DebugConsole.Output("part_particles_burst :: particle system does not exist!");
        return;
    }
    const CParticleSystemAsset* a = ParticleSystemAsset_Get(asset);
    if (!a) {
        g_DebugConsole.Output("part_particles_burst :: particle system asset does not exist!");
        return;
    }
    const int32_t m = int32_t(a->emitterList.size());
    std::vector<int32_t> carriers;
    for (size_t i = 0; i < s->emitters.size(); ++i) {
        if (s->emitters[i]->enabled)
            carriers.push_back(int32_t(i));
    }
    while (int32_t(carriers.size()) < m)
        carriers.push_back(ParticleEmitter_Create(id));
    for (int32_t k = 0; k < m; ++k) {
        // Taken from the back of the list: with 3 emitters the first carrier gets entry 2 and the
        // last one entry 0. A missing or disabled entry leaves its carrier unused.
        const CParticleEmitter* from = ParticleEmitterAsset_Get(a->emitterList[size_t(m - 1 - k)]);
        if (!from || !from->enabled)
            continue;
        // Emitted at once with the asset's region moved by (x, y); the asset's delay and interval
        // play no part.
        ParticleEmitter_EmitInRegion(s, s->emitters[size_t(carriers[size_t(k)])], from->xmin + x, from->ymin + y,
                                     from->xmax - from->xmin, from->ymax - from->ymin, from->shape,
                                     from->distribution, from->parttype, from->number);
    }
}
