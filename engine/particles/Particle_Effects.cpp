/*
 * Makes the ready-made effects by setting up particle types and emitting a few particles of them
 * at once. The built-ins choose the target system, either one of two shared ones or one belonging
 * to a layer, and ParticleEffect_Create then picks the maker by kind. The systems and types are
 * kept in one state object and made on demand by ParticleEffect_Init, which has to run before
 * either is used. Each effect sets its types up again, because sizes, speeds and lives depend on
 * the frame rate of the moment.
 */
#include "particles/Particle_Effects.h"

#include "core/Random.h"
#include "core/Variable_BuiltIn.h"
#include "particles/Particle_Args.h"
#include "particles/Particle_Layers.h"
#include "particles/Particle_Math.h"
#include "particles/Particle_Step.h"
#include "particles/Particle_Tables.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Assets.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <cmath>
#include <iterator>

namespace {

// Declared ahead because the built-ins above their definitions call them.
void ParticleEffect_Init();
void ParticleEffect_Create(int32_t system, int32_t kind, float x, float y, int32_t size, int32_t colour);

constexpr float kBelowDepth = 50;
constexpr float kAboveDepth = -15000;
constexpr int32_t kBlack = 0;

// The effect types in their making order: the first type of each group and its count.
enum EffectGroup : int32_t {
    // The slots run up to kSnow at 34, so the type array needs at least 35 places. Most groups
    // hold small, medium and large in that order.
    kExplosion = 0, // small outer, small centre, medium outer, medium centre, large outer, large centre
    kRing = 6,
    kEllipse = 9,
    kFirework = 12,
    kSmoke = 15,
    kRisingSmoke = 18,
    kStar = 21,
    kSpark = 24,
    kFlare = 27,
    kCloud = 30,
    kRain = 33,
    kSnow = 34,
};

// An id of -1 means the system is not made yet. The type ids mean something only while typesMade
// is set.
struct EffectState {
    int32_t below = -1;
    int32_t above = -1;
    bool typesMade = false;
    int32_t types[kEffectTypeCount] = {};
};

EffectState g_effects;

// Size 0 small, 2 large, anything else medium.
int32_t SizeIndex(int32_t size)
{
    // The result indexes the three-row tables below, so whatever size a script passes stays within
    // them.
    return size == 0 ? 0 : size == 2 ? 2 : 1;
}

// Lives are written for 30 frames a second and stretched by the factor: 15 frames at 0.5 become
// 30, and 10 at 0.75 become 13 after rounding.
int32_t Life(float frames, float f)
{
    return int32_t(std::lround(frames / f));
}

struct Effect {
    int32_t system;
    float x, y;
    int32_t size; // 0, 1, 2
    int32_t colour;
    // The speed factor: 1 at 30 frames a second, 0.5 at 60. Speeds and growth are multiplied by it
    // and lives divided by it, so an effect covers the same distance in the same time.
    float f;

    // Group start plus offset gives the slot: kRing with offset 2 is slot 8, the large ring.
    int32_t Type(int32_t group, int32_t offset = 0) const { return g_effects.types[group + offset]; }
    void Emit(int32_t type, float px, float py, int32_t n, int32_t c) const
    {
        ParticleSystem_CreateParticlesColour(system, px, py, type, n, c);
    }
    void Emit(int32_t type, int32_t n) const { Emit(type, x, y, n, colour); }
};

// Sends out twenty puffs in the caller's colour and one black puff in the middle that stays in
// place.
void Explosion(const Effect& e)
{
    struct Row {
        // Start size; growth, speed and slowing of the outer puffs with their shortest and longest
        // life; then growth and life of the centre.
        float s, a, v, w, l1, l2, b, l3;
    };
    constexpr Row kRows[3] = {{0.1f, 0.05f, 2, 0.1f, 10, 15, 0.1f, 15},
                              {0.3f, 0.1f, 4, 0.18f, 12, 17, 0.2f, 17},
                              {0.4f, 0.2f, 7, 0.2f, 15, 20, 0.4f, 20}};
    const Row& r = kRows[e.size];
    // Each size owns two neighbouring slots: large uses 4 for the outer puffs and 5 for the
    // centre.
    const int32_t outer = e.Type(kExplosion, 2 * e.size), centre = e.Type(kExplosion, 2 * e.size + 1);
    ParticleType_SetShape(outer, 10);
    ParticleType_SetSize(outer, r.s, r.s, r.a * e.f, 0);
    ParticleType_SetOrientation(outer, 0, 360, 0, 0, false);
    ParticleType_SetDirection(outer, 0, 360, 0, 0);
    // Shortest and longest speed are equal, so the puffs leave as an even front in all directions,
    // and the negative increment slows them down.
    ParticleType_SetSpeed(outer, r.v * e.f, r.v * e.f, -r.w * e.f, 0);
    ParticleType_SetAlpha2(outer, 0.6f, 0);
    ParticleType_SetLife(outer, Life(r.l1, e.f), Life(r.l2, e.f));
    e.Emit(outer, 20);
    ParticleType_SetShape(centre, 10);
    ParticleType_SetSize(centre, r.s, r.s, r.b * e.f, 0);
    ParticleType_SetOrientation(centre, 0, 360, 0, 0, false);
    ParticleType_SetAlpha2(centre, 0.8f, 0);
    ParticleType_SetLife(centre, Life(r.l3, e.f), Life(r.l3, e.f));
    e.Emit(centre, e.x, e.y, 1, kBlack);
}

// The ring and the ellipse: a growing ring that fades out, the ellipse squashed to half its height.
void Ring(const Effect& e, bool ellipse)
{
    constexpr float kRingGrowth[3] = {0.15f, 0.25f, 0.4f}, kEllipseGrowth[3] = {0.2f, 0.35f, 0.6f};
    constexpr float kLives[3][2] = {{10, 12}, {13, 15}, {18, 20}};
    const int32_t type = e.Type(ellipse ? kEllipse : kRing, e.size);
    ParticleType_SetShape(type, 6);
    ParticleType_SetAlpha2(type, 1, 0);
    // Starts at size 0 and only grows: a large ring gains 0.4 a step and after 20 steps, at factor
    // 1, has size 8, which is 512 pixels across.
    ParticleType_SetSize(type, 0, 0, (ellipse ? kEllipseGrowth : kRingGrowth)[e.size] * e.f, 0);
    ParticleType_SetLife(type, Life(kLives[e.size][0], e.f), Life(kLives[e.size][1], e.f));
    // The scale stays on the type, which is why ring and ellipse have slots of their own: sharing
    // one would leave later rings squashed.
    if (ellipse)
        ParticleType_SetScale(type, 1, 0.5f);
    e.Emit(type, 1);
}

void Firework(const Effect& e)
{
    // Top speed, shortest and longest life, gravity and the number of sparks.
    struct Row {
        float v, l1, l2, g;
        int32_t n;
    };
    constexpr Row kRows[3] = {{3, 15, 25, 0.1f, 75}, {6, 20, 30, 0.15f, 150}, {8, 30, 40, 0.17f, 250}};
    const Row& r = kRows[e.size];
    // All three sizes use the same slot, 13, so the settings of the latest firework replace those
    // of an earlier one of another size.
    const int32_t type = e.Type(kFirework, 1);
    ParticleType_SetShape(type, 8);
    ParticleType_SetSize(type, 0.1f, 0.2f, 0, 0);
    // The wide range from 0.5 up to the top speed fills the whole disc with sparks instead of
    // forming a ring.
    ParticleType_SetSpeed(type, 0.5f * e.f, r.v * e.f, 0, 0);
    ParticleType_SetDirection(type, 0, 360, 0, 0);
    ParticleType_SetAlpha2(type, 1, 0.4f);
    ParticleType_SetLife(type, Life(r.l1, e.f), Life(r.l2, e.f));
    // Direction 270 points down, so the sparks sink as they spread.
    ParticleType_SetGravity(type, r.g * e.f, 270);
    e.Emit(type, r.n);
}

// Smoke puffs scattered around the position, rising when asked.
void Smoke(const Effect& e, bool rising)
{
    // Size range, life, number of puffs, half the width of the scatter square, and the speed range
    // used only when rising.
    struct Row {
        float s1, s2, life;
        int32_t n, o;
        float lo, hi;
    };
    constexpr Row kRows[3] = {{0.2f, 0.4f, 25, 6, 5, 3, 4}, {0.4f, 0.7f, 30, 11, 15, 5, 6}, {0.4f, 1, 50, 16, 30, 6, 7}};
    const Row& r = kRows[e.size];
    const int32_t type = e.Type(rising ? kRisingSmoke : kSmoke, e.size);
    ParticleType_SetShape(type, 10);
    ParticleType_SetSize(type, r.s1, r.s2, -0.01f * e.f, 0);
    ParticleType_SetAlpha2(type, 0.4f, 0);
    ParticleType_SetLife(type, Life(r.life, e.f), Life(r.life, e.f));
    // Plain smoke gets no speed at all, so the two kinds need separate types; on a shared one the
    // rise would stay behind.
    if (rising) {
        ParticleType_SetSpeed(type, r.lo * e.f, r.hi * e.f, 0, 0);
        ParticleType_SetDirection(type, 90, 90, 0, 0);
    }
    for (int32_t i = 0; i < r.n; ++i) {
        // The vertical offset is drawn before the horizontal one; swapping them would change the
        // picture a given random seed produces. For small smoke the offsets are 0 .. 9, which less
        // 5 puts a puff between 5 left and 4 right of the position.
        const float dy = float(Random_IntBelow(2 * r.o)), dx = float(Random_IntBelow(2 * r.o));
        e.Emit(type, e.x - float(r.o) + dx, e.y - float(r.o) + dy, 1, e.colour);
    }
}

// Star, spark and flare: one shrinking, turned particle of the shape.
void Glint(const Effect& e, int32_t group, int32_t shape)
{
    struct Row {
        float s1, s2, d, life;
    };
    constexpr Row kRows[3] = {{0.4f, 0.4f, 0.02f, 20}, {0.75f, 0.75f, 0.03f, 25}, {1.2f, 1.2f, 0.04f, 30}};
    const Row& r = kRows[e.size];
    const float s2 = group == kStar && e.size == 0 ? 0.3f : r.s2;
    const int32_t type = e.Type(group, e.size);
    ParticleType_SetShape(type, shape);
    // Shrinking is matched to life so that the first size runs out as the particle dies: medium
    // loses 0.03 over 25 steps, exactly its 0.75. At factor 0.5 it is 0.015 over 50 steps, the
    // same sum.
    ParticleType_SetSize(type, r.s1, s2, -r.d * e.f, 0);
    ParticleType_SetOrientation(type, 0, 360, 0, 0, false);
    ParticleType_SetLife(type, Life(r.life, e.f), Life(r.life, e.f));
    e.Emit(type, 1);
}

void Cloud(const Effect& e)
{
    constexpr float kSizes[3] = {2, 4, 8};
    const int32_t type = e.Type(kCloud, e.size);
    ParticleType_SetShape(type, 10);
    ParticleType_SetSize(type, kSizes[e.size], kSizes[e.size], 0, 0);
    ParticleType_SetScale(type, 1, 0.5f);
    // Starts invisible, reaches 0.3 halfway and fades out again, so the cloud neither pops in nor
    // out.
    ParticleType_SetAlpha3(type, 0, 0.3f, 0);
    ParticleType_SetLife(type, Life(100, e.f), Life(100, e.f));
    e.Emit(type, 1);
}

// Rain and snow fall over the whole room from above it; the position is not used.
void Weather(const Effect& e, bool snow)
{
    // The room's size sets the lives and the spread, so without a current room nothing is made.
    const CRoom* room = Room_GetCurrent();
    if (!room)
        return;
    const float width = float(room->m_width), height = float(room->m_height);
    const int32_t type = e.Type(snow ? kSnow : kRain);
    if (snow) {
        ParticleType_SetShape(type, 13);
        ParticleType_SetSize(type, 0.1f, 0.25f, 0, 0);
        ParticleType_SetAlpha1(type, 0.6f);
        ParticleType_SetOrientation(type, 0, 360, 0, 0, false);
        ParticleType_SetSpeed(type, 2.5f * e.f, 3 * e.f, 0, 0);
        ParticleType_SetDirection(type, 240, 300, 0, 20);
        // The life grows with the room so that flakes reach the floor: a height of 600 gives 300
        // steps at factor 1, and at the slowest speed, 2.5, a path of 750 pixels.
        ParticleType_SetLife(type, Life(height * 0.5f, e.f), Life(height * 0.5f, e.f));
    } else {
        ParticleType_SetShape(type, 3);
        ParticleType_SetSize(type, 0.2f, 0.3f, 0, 0);
        // The angle follows the direction of motion, so the line shape lies along the fall of the
        // drop.
        ParticleType_SetOrientation(type, 0, 0, 0, 0, true);
        ParticleType_SetSpeed(type, 7 * e.f, 7 * e.f, 0, 0);
        ParticleType_SetDirection(type, 260, 260, 0, 0);
        ParticleType_SetAlpha1(type, 0.4f);
        // At 7 pixels a step a fifth of the height is enough: for 600 it is 120 steps, or 840
        // pixels.
        ParticleType_SetLife(type, Life(height * 0.2f, e.f), Life(height * 0.2f, e.f));
    }
    constexpr int32_t kDrops[3] = {2, 5, 9}, kFlakes[3] = {1, 3, 7};
    const int32_t n = (snow ? kFlakes : kDrops)[e.size];
    for (int32_t i = 0; i < n; ++i) {
        // The strip is wider than the room because the fall is slanted. For a width of 1000 rain
        // starts between 0 and 1200, snow between -60 and 1140.
        const float x = width * float(Random_Real(1)) * 1.2f - (snow ? 60.0f : 0.0f);
        // Between 30 and 10 pixels above the top edge, so particles do not appear in view.
        const float y = float(Random_Real(20)) - 30;
        e.Emit(type, x, y, 1, e.colour);
    }
}

using EffectMaker = void (*)(const Effect&);
// The index is the kind number scripts pass, so the order must not change. The lambdas bind the
// extra arguments, since a maker takes only the effect.
const EffectMaker kKinds[kEffectKindCount] = {
    Explosion,
    [](const Effect& e) { Ring(e, false); },
    [](const Effect& e) { Ring(e, true); },
    Firework,
    [](const Effect& e) { Smoke(e, false); },
    [](const Effect& e) { Smoke(e, true); },
    [](const Effect& e) { Glint(e, kStar, 4); },
    [](const Effect& e) { Glint(e, kSpark, 9); },
    [](const Effect& e) { Glint(e, kFlare, 8); },
    Cloud,
    [](const Effect& e) { Weather(e, false); },
    [](const Effect& e) { Weather(e, true); },
};

// A shared system made on demand, persistent, moved to its depth after the event pass.
void EnsureSystem(int32_t* id, float depth)
{
    // Asks whether the system exists instead of comparing with -1, so one destroyed in the
    // meantime is made again. An existing one is left as it is, including its depth.
    if (ParticleSystem_Exists(*id))
        return;
    *id = ParticleSystem_Create(-1, true, -1);
    ParticleSystem_SetDepth(*id, depth);
}

// The layer's own effect system, made when it has none (a run-time layer of the depth, made when missing).
int32_t LayerSystem(CLayer* layer)
{
    // The id is kept in the layer, so later effects on the same layer share one system. It is not
    // persistent, unlike the two shared ones.
    if (!ParticleSystem_Exists(layer->effectParticleSystem))
        layer->effectParticleSystem = ParticleSystem_Create(layer->id, false, -1);
    return layer->effectParticleSystem;
}

// --- the built-ins: kind, x, y, size, colour from argument `at` on

void CreateFrom(int32_t system, RValue* args, int at)
{
    // `at` is 0 when the kind comes first and 1 when a depth or layer precedes it.
    ParticleEffect_Create(system, ZZGI32(args, at), ZZGF(args, at + 1), ZZGF(args, at + 2), ZZGI32(args, at + 3),
                          ZZGI32(args, at + 4));
}

void F_EffectCreateBelow(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Must run before the id is read: on the first call it is still -1, and the one in
    // ParticleEffect_Create would come after the argument was passed.
    ParticleEffect_Init();
    CreateFrom(g_effects.below, args, 0);
}

void F_EffectCreateAbove(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ParticleEffect_Init();
    CreateFrom(g_effects.above, args, 0);
}

void F_EffectCreateDepth(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Works on the room that layer functions currently target, which need not be the one being
    // played.
    CRoom* room = Layer_GetTargetRoom();
    if (!room)
        return;
    const int32_t depth = ZZGI32(args, 0);
    CLayer* layer = Layer_FindAtDepth(room, depth, true);
    if (!layer)
        layer = Layer_CreateDynamic(room, depth);
    CreateFrom(LayerSystem(layer), args, 1);
}

void F_EffectCreateLayer(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // A reference that yields no layer ends the call without an effect.
    if (CLayer* layer = ParticleArg_Layer(args, 0))
        CreateFrom(LayerSystem(layer), args, 1);
}

void F_EffectClear(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    ParticleEffect_Clear();
}

// The last number is the argument count: kind, x, y, size and colour make five, a leading layer or
// depth makes six.
const BuiltinFunction kRows[] = {
    {"effect_create_below", F_EffectCreateBelow, 5}, {"effect_create_above", F_EffectCreateAbove, 5},
    {"effect_create_layer", F_EffectCreateLayer, 6}, {"effect_create_depth", F_EffectCreateDepth, 6},
    {"effect_clear", F_EffectClear, 0},
};

// The below and above systems (persistent, moved to their depths after the event pass) and the effect types.
void ParticleEffect_Init()
{
    // The systems are checked on each call, the types only until they have been made once.
    EnsureSystem(&g_effects.below, kBelowDepth);
    EnsureSystem(&g_effects.above, kAboveDepth);
    if (g_effects.typesMade)
        return;
    for (int32_t& type : g_effects.types)
        type = ParticleType_Create();
    g_effects.typesMade = true;
}

} // namespace

// Empties only the two shared systems; particles in the systems of layers stay.
void ParticleEffect_Clear()
{
    ParticleSystem_ClearParticles(g_effects.below);
    ParticleSystem_ClearParticles(g_effects.above);
}

namespace {

// The effect of the kind into the system; kinds outside 0 .. 11 do nothing.
void ParticleEffect_Create(int32_t system, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    // Needed here as well, because the depth and layer built-ins come without having called it and
    // the makers read the type ids.
    ParticleEffect_Init();
    if (kind < 0 || kind >= kEffectKindCount)
        return;
    // The factor is taken once for each effect, so all its values fit together even if the frame
    // rate changes later.
    kKinds[kind](Effect{system, x, y, SizeIndex(size), colour, ParticleEffect_SpeedFactor()});
}

} // namespace

float ParticleEffect_SpeedFactor()
{
    const BuiltinVariableSources& sources = Variable_Sources();
    // With no source for the frame rate 30 is assumed, which leads to a factor of 1.
    const int32_t target = Particle_Trunc(sources.frameRate ? sources.frameRate() : 30.0);
    const int32_t measured = sources.framesLastSecond ? sources.framesLastSecond() : 0;
    if (target <= 30 || measured <= 30)
        return 1;
    // While the game nearly keeps its pace the target decides: 60 wanted and 55 measured give 30 /
    // 60 = 0.5. If it falls well behind, the measured rate does: 60 wanted and 40 measured give 30
    // / 40 = 0.75.
    return float(target) / float(measured) < 1.2f ? 30.0f / float(target) : 30.0f / float(measured);
}

// Only drops the flag and destroys no type; the next ParticleEffect_Init makes a full new set.
void ParticleEffect_ForgetTypes()
{
    g_effects.typesMade = false;
}

// Only the ids are dropped and no system is destroyed; the next ParticleEffect_Init makes new
// ones.
void ParticleEffect_ForgetSystems()
{
    g_effects.below = g_effects.above = -1;
}

// Gives -1 until ParticleEffect_Init has made the system; asking does not make it.
int32_t ParticleEffect_BelowSystem()
{
    return g_effects.below;
}

int32_t ParticleEffect_AboveSystem()
{
    return g_effects.above;
}

int32_t ParticleEffect_TypeId(int32_t index)
{
    // The flag is tested because unmade slots hold 0, which would otherwise pass for a type id.
    return g_effects.typesMade && index >= 0 && index < kEffectTypeCount ? g_effects.types[index] : -1;
}

const BuiltinFunction* ParticleEffect_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
