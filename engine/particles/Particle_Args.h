// How the particle built-ins read their reference arguments: systems, emitters, types, system assets, sprites and
// layers, each a ref of its own type or a plain number. A checked reader reports a bad reference through
// Runtime_Error and answers false, and the built-in returns at once: also while errors are suppressed, when the raise
// returns, so that no bad index reaches a table. Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class CLayer;

enum ParticleRefType : int32_t {
    kRefParticleSystemAsset = 0x100000B,
    kRefParticleSystem = 0x4000004,
    kRefParticleEmitter = 0x4000008,
    kRefParticleType = 0x4000010,
    kRefSpriteAsset = 0x1000001,
};

// A system id; unchecked, any value of the right kind is taken as it is.
bool ParticleArg_System(RValue* args, int n, int32_t* id, bool checked = true);
// An emitter index of the system, checked against its emitter count.
bool ParticleArg_Emitter(RValue* args, int n, int32_t system, int32_t* index, bool checked = true);
// A type id, checked against the type table (an empty slot is no type).
bool ParticleArg_Type(RValue* args, int n, int32_t* id, bool checked = true);
// A particle-system asset index, checked against the asset table.
bool ParticleArg_Asset(RValue* args, int n, int32_t* index, bool checked = true);
bool ParticleArg_Sprite(RValue* args, int n, int32_t* index);
// A layer of the target room: a string names it, anything else is its id; a missing one is reported.
CLayer* ParticleArg_Layer(RValue* args, int n);
// The index a value carries, read without a report: a ref of the type or a number; -1 for anything else.
int32_t ParticleArg_Quiet(const RValue* value, int32_t refType);

// The result becomes a ref of the type to the index.
void ParticleResult_Ref(RValue* result, int32_t refType, int32_t index);
