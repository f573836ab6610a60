// Particle systems as structs: the info struct of a running system or of a system asset (its emitters and their
// particle types), a new system asset built from such a struct, and the asset's deletion and existence test.
//
// The struct's keys carry the field names of the records. particle_add reads strictly by kind (a number must be a
// real, a bool a bool or a real, a text a string, a ref a ref of the expected type) and checks the enumerations; on
// any error it frees the new asset with everything it made (its slot stays, empty) before the error is raised.
// particle_add(particle_get_info(asset)) makes an asset whose emitter list is reversed. Main thread only.
#pragma once

#include "core/RValue.h"
#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

// The result becomes the info struct of the running system (nothing for an unknown id).
void Particle_GetSystemInfo(RValue* result, int32_t system);

// particle_add, particle_delete, particle_exists, particle_get_info.
const BuiltinFunction* ParticleStruct_BuiltinRows(size_t* count);
