#include "particles/Particle_Startup.h"

void Particle_InitTables() {}

void Particle_CreateTextures() {}
