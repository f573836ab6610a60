// The particle group of built-ins: part_type_*, the particle_* struct forms, part_system_*, part_particles_*,
// part_emitter_* and the effect_* built-ins, 80 names in their fixed order.
//
// Each reads its arguments (numbers as floats unless a whole number or a flag is meant), checks its references
// (Particle_Args.h) and calls one operation of the tables, layers, step or drawing. Creation functions give refs,
// the exists functions the numbers 0 and 1 (reading quietly: never an error), counts and layer ids numbers, the others
// nothing. part_particles_create, part_particles_burst and part_emitter_stream report a missing system, type, asset or
// emitter only on the debug console. Main thread only.
#pragma once

void Particle_RegisterBuiltins();
