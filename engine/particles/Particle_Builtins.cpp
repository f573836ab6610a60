/*
 * Binds the part_* script functions to the code that works on particle types, systems and
 * emitters. Each row gives a script name, a handler and an argument count. Most handlers here are
 * templates that check the leading reference arguments and then hand the resolved ids to a small
 * adapter, which reads the other arguments and makes the call; after a failed check the adapter
 * does not run. Functions that ask whether something exists read their references quietly instead.
 * Particle_RegisterBuiltins adds the row groups to the function table in a fixed order.
 */
#include "particles/Particle_Builtins.h"

#include "core/Runtime_Error.h"
#include "particles/Particle_Args.h"
#include "particles/Particle_Chunks.h"
#include "particles/Particle_Draw.h"
#include "particles/Particle_Effects.h"
#include "particles/Particle_Layers.h"
#include "particles/Particle_Math.h"
#include "particles/Particle_Step.h"
#include "particles/Particle_Struct.h"
#include "particles/Particle_Tables.h"
#include "rooms/CLayer.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <array>
#include <iterator>

namespace {

using Args = RValue*;

// Arguments from `first` on, read in order.
template <size_t N>
std::array<float, N> Floats(Args a, int first)
{
    // Filled by a loop because C++ leaves the order open in which the arguments of one call are
    // evaluated. Floats<2>(a, 1) reads a[1] and then a[2].
    std::array<float, N> v{};
    for (size_t i = 0; i < N; ++i)
        v[i] = ZZGF(a, first + int(i));
    return v;
}

// The int32 counterpart of Floats, with the same left-to-right reading: Ints<3>(a, 1) reads a[1],
// a[2] and a[3].
template <size_t N>
std::array<int32_t, N> Ints(Args a, int first)
{
    std::array<int32_t, N> v{};
    for (size_t i = 0; i < N; ++i)
        v[i] = ZZGI32(a, first + int(i));
    return v;
}

void Number(RValue& result, double value)
{
    BuiltinResult_Number(&result, value);
}

// --- part_type_*

void F_TypeCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args)
{
    ParticleResult_Ref(&result, kRefParticleType, ParticleType_Create());
}

void F_TypeExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // A string or a ref of another type reaches the table as -1, with no report, so a script can
    // ask about a value of any kind.
    Number(result, ParticleType_Exists(ParticleArg_Quiet(&a[0], kRefParticleType)) ? 1 : 0);
}

// A setter of one type: the type of argument 0 checked, then the setter's own arguments.
template <void (*Set)(int32_t, Args)>
void TypeSetter(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // With a bad type Set is not called and the arguments after it are not read; the reader has
    // made its report by then.
    int32_t type = -1;
    if (ParticleArg_Type(a, 0, &type))
        Set(type, a);
}

// Fits a function that takes nothing but the type into the signature TypeSetter expects, so that
// destroy and clear get the same check as the setters.
template <void (*Set)(int32_t)>
void TypeOnly(int32_t type, Args)
{
    Set(type);
}

// Passes arguments 1 to 4 on in script order. The size, speed and direction rows differ only in
// the function given as Set.
template <void (*Set)(int32_t, float, float, float, float)>
void TypeFour(int32_t type, Args a)
{
    const auto v = Floats<4>(a, 1);
    Set(type, v[0], v[1], v[2], v[3]);
}

void TypeShape(int32_t type, Args a)
{
    ParticleType_SetShape(type, ZZGI32(a, 1));
}

void TypeSprite(int32_t type, Args a)
{
    int32_t sprite = -1;
    // A sprite that does not exist leaves the type as it was, and the three flags are not read.
    if (!ParticleArg_Sprite(a, 1, &sprite))
        return;
    // The declarators of one declaration are evaluated from left to right, so the flags are read
    // as arguments 2, 3 and 4.
    const bool animate = ZZGB(a, 2), stretch = ZZGB(a, 3), random = ZZGB(a, 4);
    ParticleType_SetSprite(type, sprite, animate, stretch, random);
}

void TypeSubimage(int32_t type, Args a)
{
    ParticleType_SetSubimage(type, ZZGI32(a, 1));
}

void TypeScale(int32_t type, Args a)
{
    const auto v = Floats<2>(a, 1);
    ParticleType_SetScale(type, v[0], v[1]);
}

void TypeLife(int32_t type, Args a)
{
    const auto v = Ints<2>(a, 1);
    ParticleType_SetLife(type, v[0], v[1]);
}

// The spawned type is taken as it is (a ref of another kind is still refused).
template <void (*Set)(int32_t, int32_t, int32_t)>
void TypeSpawn(int32_t type, Args a)
{
    const int32_t number = ZZGI32(a, 1);
    int32_t spawned = -1;
    // An unchecked read answers true whatever the table holds, so the answer is ignored. Set can
    // therefore receive an id that names no type at this moment.
    ParticleArg_Type(a, 2, &spawned, false);
    Set(type, number, spawned);
}

void TypeOrientation(int32_t type, Args a)
{
    const auto v = Floats<4>(a, 1);
    // The four floats are already in v, which leaves the flag as the only read inside the call and
    // keeps it last.
    ParticleType_SetOrientation(type, v[0], v[1], v[2], v[3], ZZGB(a, 5));
}

void TypeGravity(int32_t type, Args a)
{
    const auto v = Floats<2>(a, 1);
    ParticleType_SetGravity(type, v[0], v[1]);
}

void TypeColour1(int32_t type, Args a)
{
    ParticleType_SetColour1(type, ZZGI32(a, 1));
}

void TypeColour2(int32_t type, Args a)
{
    const auto c = Ints<2>(a, 1);
    ParticleType_SetColour2(type, c[0], c[1]);
}

void TypeColour3(int32_t type, Args a)
{
    const auto c = Ints<3>(a, 1);
    ParticleType_SetColour3(type, c[0], c[1], c[2]);
}

void TypeColourMix(int32_t type, Args a)
{
    const auto c = Ints<2>(a, 1);
    ParticleType_SetColourMix(type, c[0], c[1]);
}

template <void (*Set)(int32_t, const int32_t*)>
void TypeRanges(int32_t type, Args a)
{
    // The temporary array lives until the end of this statement. Set may read the six numbers,
    // a[1] to a[6], through the pointer during the call but must not keep it.
    Set(type, Ints<6>(a, 1).data());
}

void TypeAlpha1(int32_t type, Args a)
{
    ParticleType_SetAlpha1(type, ZZGF(a, 1));
}

void TypeAlpha2(int32_t type, Args a)
{
    const auto v = Floats<2>(a, 1);
    ParticleType_SetAlpha2(type, v[0], v[1]);
}

void TypeAlpha3(int32_t type, Args a)
{
    const auto v = Floats<3>(a, 1);
    ParticleType_SetAlpha3(type, v[0], v[1], v[2]);
}

void TypeBlend(int32_t type, Args a)
{
    ParticleType_SetBlend(type, ZZGB(a, 1));
}

// --- part_system_*

void ResultSystem(RValue& result, int32_t id)
{
    ParticleResult_Ref(&result, kRefParticleSystem, id);
}

// The asset of argument n, or a report that it does not exist.
bool ExistingAsset(Args a, int n, int32_t* asset)
{
    // Read unchecked so that an unknown asset gets the report below, which shows its number.
    ParticleArg_Asset(a, n, asset, false);
    if (ParticleSystemAsset_Exists(*asset))
        return true;
    Runtime_Error("%s particle system resource %d does not exist", Function_GetName(Function_CurrentRow()), *asset);
    // Reached when the report returns. The caller then creates no system and leaves its result
    // alone.
    return false;
}

void F_SystemCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, Args a)
{
    // The row is registered with -1, so the count has to be tested before a[0] is read. Both calls
    // below pass -1 where F_SystemCreateLayer passes the layer's id, and true where it passes its
    // persistent argument.
    if (argc == 0) {
        ResultSystem(result, ParticleSystem_Create(-1, true, -1));
        return;
    }
    int32_t asset = -1;
    if (ExistingAsset(a, 0, &asset))
        ResultSystem(result, ParticleSystem_CreateFromAsset(asset, -1, true, nullptr, -1));
}

void F_SystemCreateLayer(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, Args args)
{
    // From here on the arguments are read through the values lent provides, so lent has to stay in
    // scope as long as a is used.
    Arg_Leading<3> lent(argc, args);
    Args a = lent.Values();
    const CLayer* layer = ParticleArg_Layer(a, 0);
    if (!layer)
        return;
    // The count is tested before the read, so a call with a layer alone gives false, unlike
    // part_system_create, which passes true. Two arguments still make a system without an asset;
    // the third names the asset to build it from.
    const bool persistent = argc >= 2 && ZZGB(a, 1);
    if (argc < 3) {
        ResultSystem(result, ParticleSystem_Create(layer->id, persistent, -1));
        return;
    }
    int32_t asset = -1;
    if (ExistingAsset(a, 2, &asset))
        ResultSystem(result, ParticleSystem_CreateFromAsset(asset, layer->id, persistent, nullptr, -1));
}

void F_SystemDestroy(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    int32_t system = -1;
    // Unlike the SystemBuiltin rows, this one passes the id on whether or not the system exists,
    // and leaves a stale id to ParticleSystem_Destroy.
    ParticleArg_System(a, 0, &system, false);
    ParticleSystem_Destroy(system);
}

void F_SystemExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    Number(result, ParticleSystem_Exists(ParticleArg_Quiet(&a[0], kRefParticleSystem)) ? 1 : 0);
}

// A built-in on one system: the system of argument 0 checked, then the rest.
template <void (*Act)(RValue&, int32_t, Args)>
void SystemBuiltin(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // When the check fails Act does not run, so result keeps what it held on entry.
    int32_t system = -1;
    if (ParticleArg_System(a, 0, &system))
        Act(result, system, a);
}

// Drops the result and the remaining arguments for functions that need the system alone, such as
// update, drawit and the two that clear particles or destroy all emitters.
template <void (*Set)(int32_t)>
void SystemOnly(RValue&, int32_t system, Args)
{
    Set(system);
}

// Serves the on/off settings: argument 1 is read as a bool and is the only one after the system.
template <void (*Set)(int32_t, bool)>
void SystemFlag(RValue&, int32_t system, Args a)
{
    Set(system, ZZGB(a, 1));
}

void SystemClear(RValue&, int32_t system, Args)
{
    ParticleSystem_Reset(system, true);
}

void SystemDepth(RValue&, int32_t system, Args a)
{
    ParticleSystem_SetDepth(system, ZZGF(a, 1));
}

void SystemColour(RValue&, int32_t system, Args a)
{
    // Read into a local first so that argument 1 is converted before argument 2; inside one call
    // the order would be open.
    const int32_t colour = ZZGI32(a, 1);
    ParticleSystem_SetColour(system, colour, ZZGF(a, 2));
}

void SystemPosition(RValue&, int32_t system, Args a)
{
    const auto v = Floats<2>(a, 1);
    ParticleSystem_SetPosition(system, v[0], v[1]);
}

void SystemAngle(RValue&, int32_t system, Args a)
{
    ParticleSystem_SetAngle(system, ZZGF(a, 1));
}

void SystemGetLayer(RValue& result, int32_t system, Args)
{
    Number(result, ParticleSystem_GetLayer(system));
}

void SystemLayer(RValue&, int32_t system, Args a)
{
    // The layer is searched for in the target room. A missing one has been reported by the reader,
    // and the system then stays on the layer it had.
    if (const CLayer* layer = ParticleArg_Layer(a, 1))
        ParticleSystem_SetLayer(system, layer->id);
}

void SystemGetInfo(RValue& result, int32_t system, Args)
{
    Particle_GetSystemInfo(&result, system);
}

// --- part_particles_*

void ParticlesCreate(RValue&, int32_t system, Args a)
{
    const auto v = Floats<2>(a, 1);
    int32_t type = -1;
    // The type is not tested against the table here, so ParticleSystem_CreateParticles receives
    // the id as it was read.
    ParticleArg_Type(a, 3, &type, false);
    ParticleSystem_CreateParticles(system, v[0], v[1], type, ZZGI32(a, 4));
}

void ParticlesCreateColour(RValue&, int32_t system, Args a)
{
    const auto v = Floats<2>(a, 1);
    int32_t type = -1;
    ParticleArg_Type(a, 3, &type, false);
    const auto c = Ints<2>(a, 4);
    // The last two arguments change places: the script gives the colour before the number, while
    // the number goes first here, as in ParticleSystem_CreateParticles. A script call ending in
    // (255, 10) has the colour 255 in c[0] and the number 10 in c[1].
    ParticleSystem_CreateParticlesColour(system, v[0], v[1], type, c[1], c[0]);
}

void ParticlesBurst(RValue&, int32_t system, Args a)
{
    const auto v = Floats<2>(a, 1);
    int32_t asset = -1;
    // Like the type in ParticlesCreate, the asset is passed on without a test that it exists.
    ParticleArg_Asset(a, 3, &asset, false);
    ParticleSystem_BurstAsset(system, v[0], v[1], asset);
}

void ParticlesCount(RValue& result, int32_t system, Args)
{
    Number(result, ParticleSystem_ParticleCount(system));
}

// --- part_emitter_*

void EmitterCreate(RValue& result, int32_t system, Args)
{
    // The ref carries the emitter's index alone and no trace of its system, which is why the other
    // emitter functions take the system as well.
    ParticleResult_Ref(&result, kRefParticleEmitter, ParticleEmitter_Create(system));
}

void F_EmitterDestroy(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    int32_t system = -1, emitter = -1;
    // The system has to be read first, because the emitter reader looks up its emitter count. Both
    // reads are unchecked, so the two ids go on to ParticleEmitter_Destroy even when nothing
    // matches them.
    ParticleArg_System(a, 0, &system, false);
    ParticleArg_Emitter(a, 1, system, &emitter, false);
    ParticleEmitter_Destroy(system, emitter);
}

void F_EmitterExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    const int32_t system = ParticleArg_Quiet(&a[0], kRefParticleSystem);
    const int32_t emitter = ParticleArg_Quiet(&a[1], kRefParticleEmitter);
    // An emitter index means something only within its system, so both are tested together. Either
    // one may be -1 here, from a value of the wrong kind.
    Number(result, ParticleEmitter_Exists(system, emitter) ? 1 : 0);
}

// A built-in on one emitter: the system of argument 0 and its emitter of argument 1 checked, then the rest.
template <void (*Act)(int32_t, int32_t, Args)>
void EmitterBuiltin(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    int32_t system = -1, emitter = -1;
    // The && keeps the order: the emitter is read only once its system is known to exist, and a
    // bad system is not followed by a second report about the emitter.
    if (ParticleArg_System(a, 0, &system) && ParticleArg_Emitter(a, 1, system, &emitter))
        Act(system, emitter, a);
}

void EmitterEnable(int32_t system, int32_t emitter, Args a)
{
    ParticleEmitter_Enable(system, emitter, ZZGB(a, 2));
}

void EmitterClear(int32_t system, int32_t emitter, Args)
{
    ParticleEmitter_Clear(system, emitter);
}

void EmitterRegion(int32_t system, int32_t emitter, Args a)
{
    const auto v = Floats<4>(a, 2);
    // The region takes a[2] to a[5] as floats, and a[6] and a[7] follow as whole numbers, which
    // uses up the 8 arguments of the row.
    const auto kinds = Ints<2>(a, 6);
    ParticleEmitter_SetRegion(system, emitter, v[0], v[1], v[2], v[3], kinds[0], kinds[1]);
}

// The type of argument 2 and the number of argument 3, truncated to a whole number.
template <void (*Act)(int32_t, int32_t, int32_t, float)>
void EmitterTypeNumber(int32_t system, int32_t emitter, Args a)
{
    int32_t type = -1;
    // The type is checked here, unlike in ParticlesCreate, so an unknown one stops the call before
    // the number is read.
    if (!ParticleArg_Type(a, 2, &type))
        return;
    // Act takes a float, but the fraction is dropped first: 2.7 arrives as 2.0.
    Act(system, emitter, type, float(Particle_Trunc(ZZGF(a, 3))));
}

// The range and its time unit (0 seconds, 1 frames); any other unit is refused.
template <void (*Set)(int32_t, int32_t, float, float, int32_t)>
void EmitterTiming(int32_t system, int32_t emitter, Args a)
{
    const auto v = Floats<2>(a, 2);
    const int32_t unit = ZZGI32(a, 4);
    if (unit != kUnitSeconds && unit != kUnitFrames) {
        // The 5 is the position counted from one of a[4], in line with the n + 1 the argument
        // readers report.
        Runtime_Error("%s invalid argument %d expecting a time source unit", Function_GetName(Function_CurrentRow()),
                      5);
        // Needed for when the report returns: without it the refused unit would reach Set.
        return;
    }
    Set(system, emitter, v[0], v[1], unit);
}

void EmitterRelative(int32_t system, int32_t emitter, Args a)
{
    ParticleEmitter_SetRelative(system, emitter, ZZGB(a, 2));
}

// --- the rows, in their registration order

const BuiltinFunction kTypeRows[] = {
    {"part_type_create", F_TypeCreate, 0},
    {"part_type_destroy", TypeSetter<TypeOnly<ParticleType_Destroy>>, 1},
    {"part_type_exists", F_TypeExists, 1},
    {"part_type_clear", TypeSetter<TypeOnly<ParticleType_Clear>>, 1},
    {"part_type_shape", TypeSetter<TypeShape>, 2},
    {"part_type_sprite", TypeSetter<TypeSprite>, 5},
    {"part_type_subimage", TypeSetter<TypeSubimage>, 2},
    {"part_type_size", TypeSetter<TypeFour<ParticleType_SetSize>>, 5},
    {"part_type_size_x", TypeSetter<TypeFour<ParticleType_SetSizeX>>, 5},
    {"part_type_size_y", TypeSetter<TypeFour<ParticleType_SetSizeY>>, 5},
    {"part_type_scale", TypeSetter<TypeScale>, 3},
    {"part_type_life", TypeSetter<TypeLife>, 3},
    {"part_type_step", TypeSetter<TypeSpawn<ParticleType_SetStep>>, 3},
    {"part_type_death", TypeSetter<TypeSpawn<ParticleType_SetDeath>>, 3},
    {"part_type_speed", TypeSetter<TypeFour<ParticleType_SetSpeed>>, 5},
    {"part_type_direction", TypeSetter<TypeFour<ParticleType_SetDirection>>, 5},
    {"part_type_orientation", TypeSetter<TypeOrientation>, 6},
    {"part_type_gravity", TypeSetter<TypeGravity>, 3},
    {"part_type_color1", TypeSetter<TypeColour1>, 2},
    {"part_type_color2", TypeSetter<TypeColour2>, 3},
    {"part_type_color3", TypeSetter<TypeColour3>, 4},
    {"part_type_color_mix", TypeSetter<TypeColourMix>, 3},
    {"part_type_color_rgb", TypeSetter<TypeRanges<ParticleType_SetColourRGB>>, 7},
    {"part_type_color_hsv", TypeSetter<TypeRanges<ParticleType_SetColourHSV>>, 7},
    {"part_type_colour1", TypeSetter<TypeColour1>, 2},
    {"part_type_colour2", TypeSetter<TypeColour2>, 3},
    {"part_type_colour3", TypeSetter<TypeColour3>, 4},
    {"part_type_colour_mix", TypeSetter<TypeColourMix>, 3},
    {"part_type_colour_rgb", TypeSetter<TypeRanges<ParticleType_SetColourRGB>>, 7},
    {"part_type_colour_hsv", TypeSetter<TypeRanges<ParticleType_SetColourHSV>>, 7},
    {"part_type_alpha1", TypeSetter<TypeAlpha1>, 2},
    {"part_type_alpha2", TypeSetter<TypeAlpha2>, 3},
    {"part_type_alpha3", TypeSetter<TypeAlpha3>, 4},
    {"part_type_blend", TypeSetter<TypeBlend>, 2},
};

// The count has to cover the highest argument a handler reads: SystemColour reads a[2], so its
// rows say 3. The two rows with -1 have handlers that look at argc themselves. Both spellings of
// colour share one handler.
const BuiltinFunction kSystemRows[] = {
    {"part_system_create", F_SystemCreate, -1},
    {"part_system_destroy", F_SystemDestroy, 1},
    {"part_system_exists", F_SystemExists, 1},
    {"part_system_clear", SystemBuiltin<SystemClear>, 1},
    {"part_system_draw_order", SystemBuiltin<SystemFlag<ParticleSystem_SetDrawOrder>>, 2},
    {"part_system_depth", SystemBuiltin<SystemDepth>, 2},
    {"part_system_color", SystemBuiltin<SystemColour>, 3},
    {"part_system_colour", SystemBuiltin<SystemColour>, 3},
    {"part_system_position", SystemBuiltin<SystemPosition>, 3},
    {"part_system_angle", SystemBuiltin<SystemAngle>, 2},
    {"part_system_automatic_update", SystemBuiltin<SystemFlag<ParticleSystem_SetAutomaticUpdate>>, 2},
    {"part_system_automatic_draw", SystemBuiltin<SystemFlag<ParticleSystem_SetAutomaticDraw>>, 2},
    {"part_system_update", SystemBuiltin<SystemOnly<ParticleSystem_Update>>, 1},
    {"part_system_drawit", SystemBuiltin<SystemOnly<ParticleSystem_DrawIt>>, 1},
    {"part_system_create_layer", F_SystemCreateLayer, -1},
    {"part_system_get_layer", SystemBuiltin<SystemGetLayer>, 1},
    {"part_system_layer", SystemBuiltin<SystemLayer>, 2},
    {"part_system_global_space", SystemBuiltin<SystemFlag<ParticleSystem_SetGlobalSpace>>, 2},
    {"part_system_get_info", SystemBuiltin<SystemGetInfo>, 1},
};

// ParticlesCreateColour reads up to a[5] and so needs 6 arguments, one more than ParticlesCreate,
// which has no colour.
const BuiltinFunction kParticleRows[] = {
    {"part_particles_create", SystemBuiltin<ParticlesCreate>, 5},
    {"part_particles_create_color", SystemBuiltin<ParticlesCreateColour>, 6},
    {"part_particles_create_colour", SystemBuiltin<ParticlesCreateColour>, 6},
    {"part_particles_burst", SystemBuiltin<ParticlesBurst>, 4},
    {"part_particles_clear", SystemBuiltin<SystemOnly<ParticleSystem_ClearParticles>>, 1},
    {"part_particles_count", SystemBuiltin<ParticlesCount>, 1},
};

// Creating an emitter and destroying all of them name only a system, so these rows go through
// SystemBuiltin. The destroy and exists rows have handlers of their own because EmitterBuiltin
// would report an emitter that is already gone.
const BuiltinFunction kEmitterRows[] = {
    {"part_emitter_create", SystemBuiltin<EmitterCreate>, 1},
    {"part_emitter_destroy", F_EmitterDestroy, 2},
    {"part_emitter_destroy_all", SystemBuiltin<SystemOnly<ParticleEmitter_DestroyAll>>, 1},
    {"part_emitter_enable", EmitterBuiltin<EmitterEnable>, 3},
    {"part_emitter_exists", F_EmitterExists, 2},
    {"part_emitter_clear", EmitterBuiltin<EmitterClear>, 2},
    {"part_emitter_region", EmitterBuiltin<EmitterRegion>, 8},
    {"part_emitter_burst", EmitterBuiltin<EmitterTypeNumber<ParticleEmitter_Burst>>, 4},
    {"part_emitter_stream", EmitterBuiltin<EmitterTypeNumber<ParticleEmitter_SetStream>>, 4},
    {"part_emitter_delay", EmitterBuiltin<EmitterTiming<ParticleEmitter_SetDelay>>, 5},
    {"part_emitter_interval", EmitterBuiltin<EmitterTiming<ParticleEmitter_SetInterval>>, 5},
    {"part_emitter_relative", EmitterBuiltin<EmitterRelative>, 3},
};

using RowSource = const BuiltinFunction* (*)(size_t* count);

// Taking the array itself as the template argument keeps its length for std::size, which a plain
// pointer would lose. Each array gets its own function of the RowSource form, so it can stand in
// kGroups beside the row functions of other modules.
template <const auto& Rows>
const BuiltinFunction* RowsOf(size_t* count)
{
    *count = std::size(Rows);
    return Rows;
}

// Groups are added from first to last and their rows from top to bottom, so moving an entry
// changes the order in which Function_Add sees the names. The struct rows come between the type
// and the system rows.
const RowSource kGroups[] = {RowsOf<kTypeRows>,     ParticleStruct_BuiltinRows, RowsOf<kSystemRows>,
                             RowsOf<kParticleRows>, RowsOf<kEmitterRows>,       ParticleEffect_BuiltinRows};

} // namespace

// Nothing here remembers an earlier call, so a second one would hand every row to Function_Add
// again.
void Particle_RegisterBuiltins()
{
    for (RowSource group : kGroups) {
        // Set to 0 for each group, so a count left over from the group before cannot carry over.
        size_t count = 0;
        const BuiltinFunction* rows = group(&count);
        for (size_t i = 0; i < count; ++i)
            Function_Add(rows[i].name, rows[i].handler, rows[i].argc, 0);
    }
}
