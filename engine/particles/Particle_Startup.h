// What the start-up order calls of the particle system. Particles are not built yet: each entry point does nothing
// until the particles issue fills it. Main thread only.
#pragma once

// The particle system's tables (Run_PreInit).
void Particle_InitTables();
// "Part Create Textures".
void Particle_CreateTextures();
