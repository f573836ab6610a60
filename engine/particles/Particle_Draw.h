// Particle drawing: a system's particles through the vertex batch, each as its type's sprite frame or as one of the
// 14 shape images. A shape is the data file's embedded image whose name holds its texture name ("pt_shape_pixel" ..
// "pt_shape_snow"), drawn with its origin at (32, 32), else the built-in shape texture (images 1 .. 14 of the
// built-in pack), 64 x 64 pixels at scale 1 centred on the particle's whole-pixel position, six vertices each.
//
// Additive particles switch the blend to additive where they follow normal ones and back where normal ones follow;
// the four blend factors are as they were when the draw ends. Drawing changes no particle. Main thread only, inside
// the frame's drawing.
#pragma once

#include "rooms/CLayerElement.h"

#include <cstdint>

struct CParticleEmitter;
struct CParticleSystem;
struct GPUTexture;
struct TexturePageEntry;

// "Part Create Textures": the built-in shape textures made (once per game run).
void Particle_CreateShapeTextures();
void Particle_FreeShapeTextures();
// After the embedded-image chunk: each shape's embedded image, or none.
void Particle_BindEmbeddedShapes();
void Particle_ForgetEmbeddedShapes();

// The particles of every enabled emitter slot in index order, oldest first (or newest first when the system draws
// new to old), tinted by the colour and alpha; a global-space system draws with the identity world matrix.
void ParticleSystem_Draw(int32_t id, uint32_t colour, float alpha);
// Particles first, first + step, .. up to but not including end.
void ParticleEmitter_DrawParticles(const CParticleSystem* system, const CParticleEmitter* emitter, int32_t first,
                                   int32_t end, int32_t step, uint32_t colour, float alpha);
// The layer renderer's case: the element's system, when it exists and draws automatically, with the world matrix
// set to its transform, in the element's tint; the world matrix as it was afterwards.
void ParticleSystem_DrawElement(const CLayerParticleElement* element);
// part_system_drawit: the system's transform times the current world matrix, white, alpha 1.
void ParticleSystem_DrawIt(int32_t id);
