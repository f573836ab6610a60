// The built-in effects: twelve ready-made kinds (explosion, ring, ellipse, firework, smoke, rising smoke, star, spark,
// flare, cloud, rain, snow) in three sizes (0 small, 2 large, any other medium), emitted in a colour into the shared
// below (depth 50) and above (depth -15000) systems, or into a layer's own effect system. The 35 particle types
// they share are made on first use; every effect sets up its types anew, and its lives and speeds follow the speed
// factor, so that an effect lasts about as long in seconds at frame rates above 30 as at 30. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

enum ParticleEffectKind : int32_t { kEffectKindCount = 12 };
constexpr int32_t kEffectTypeCount = 35;

// The particles of the below and above systems removed (every room start; layer effect systems are not).
void ParticleEffect_Clear();
// f = 1 at 30 frames per second or less (target or measured), else 30 / target when target / measured < 1.2, else
// 30 / measured.
float ParticleEffect_SpeedFactor();
// The effect types count as not made (the type table was freed).
void ParticleEffect_ForgetTypes();
// No below or above system any more (the tables were reset).
void ParticleEffect_ForgetSystems();
int32_t ParticleEffect_BelowSystem();
int32_t ParticleEffect_AboveSystem();
// The type id of effect type i (0 .. 34, in their making order), -1 before they are made.
int32_t ParticleEffect_TypeId(int32_t index);

// effect_create_below, effect_create_above, effect_create_layer, effect_create_depth, effect_clear.
const BuiltinFunction* ParticleEffect_BuiltinRows(size_t* count);
