// The records of the particle system: particle types, particles, emitters (of a system, or as assets), systems and
// system assets, with the defaults their clear operations set (Particle_Tables.h).
//
// A particle lives in the pool of the emitter that made it: the pool is one array of records, the live ones first in
// birth order, spare records after them for reuse. An emitter asset is an emitter record whose pool stays empty.
// Angles are degrees, counter-clockwise, y down; colours are colour words (red in the low byte). Main thread only.
#pragma once

#include "render/Matrix4.h"

#include <cstdint>
#include <string>
#include <vector>

enum ParticleShape : int32_t { kParticleShapeCount = 14 };
enum ParticleColourMode : int32_t {
    kColourOne = 0,
    kColourTwo = 1,
    kColourThree = 2,
    kColourRGB = 3,
    kColourHSV = 4,
    kColourMix = 5,
};
enum ParticleEmitterMode : int32_t { kEmitterCleared = -1, kEmitterStream = 0, kEmitterBurst = 1 };
enum ParticleRegionShape : int32_t { kRegionRectangle = 0, kRegionEllipse = 1, kRegionDiamond = 2, kRegionLine = 3 };
enum ParticleDistribution : int32_t { kDistLinear = 0, kDistGaussian = 1, kDistInverseGaussian = 2 };
enum ParticleTimeUnit : int32_t { kUnitSeconds = 0, kUnitFrames = 1 };

struct CParticleType {
    int32_t sprite = -1;
    int32_t frame = 0;
    bool animate = true;
    bool stretch = false;
    bool random = false;
    int32_t shape = 0;
    float size_xmin = 1, size_xmax = 1, size_ymin = 1, size_ymax = 1;
    float size_xincr = 0, size_yincr = 0;
    float size_xwiggle = 0, size_ywiggle = 0;
    float xscale = 1, yscale = 1;
    int32_t life_min = 100, life_max = 100;
    int32_t death_type = 0, death_number = 0;
    int32_t step_type = 0, step_number = 0;
    float speed_min = 0, speed_max = 0, speed_incr = 0, speed_wiggle = 0;
    float dir_min = 0, dir_max = 0, dir_incr = 0, dir_wiggle = 0;
    float grav_amount = 0, grav_dir = 270;
    float ang_min = 0, ang_max = 0, ang_incr = 0, ang_wiggle = 0;
    bool ang_relative = false;
    int32_t color_mode = kColourOne;
    int32_t colours[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0}; // color1 .. color6
    float alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool additive = false;
};

struct CParticle {
    bool alive;
    int32_t type;
    int32_t age;
    int32_t life;
    float x, y;
    float xprevious, yprevious;
    float speed;
    float direction;
    float angle;
    int32_t color_mode;
    int32_t colours[6];
    int32_t colour;
    float alpha;
    float xsize, ysize;
    int32_t image_start;
    float image;
    int32_t seed; // 0 .. 99999, the phase of the wiggles
};

struct CParticleEmitter {
    // The pool: `capacity` records, the first `count` alive in birth order.
    CParticle* particles = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    bool exists = false;
    bool pending = false; // destroyed; its particles live on until a step finds none
    std::string name;
    bool enabled = true;
    int32_t mode = kEmitterCleared;
    float number = 0;
    bool relative = false;
    double delay_min = 0, delay_max = 0, delay = 0;
    int32_t delay_unit = kUnitFrames;
    double interval_min = 0, interval_max = 0, interval = 0;
    int32_t interval_unit = kUnitFrames;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t distribution = kDistLinear;
    int32_t shape = kRegionRectangle;
    int32_t parttype = 0;
};

struct CParticleSystem {
    int32_t id = -1;
    int32_t assetIndex = -1;
    std::vector<CParticleEmitter*> emitters; // index = position
    bool oldtonew = true;
    float depth = 0;
    float xorigin = 0, yorigin = 0;
    float xdraw = 0, ydraw = 0;
    bool automaticUpdate = true;
    bool automaticDraw = true;
    int32_t color = 0xFFFFFF;
    float alpha = 1;
    float angle = 0;
    bool global_space = false;
    Matrix4 transform = Matrix_Identity();
    int32_t elementId = -1;
    bool destroyAtRoomEnd = true;
    // The layer name kept from a room end to the next room start (a persistent system on a room-data layer).
    std::string savedLayerName;
    bool hasSavedLayerName = false;
};

struct CParticleSystemAsset {
    std::string name;
    bool named = false;
    int32_t xorigin = 0, yorigin = 0;
    int32_t drawOrder = 0; // 0: oldest first (newest on top)
    bool global_space = false;
    std::vector<int32_t> ownedEmitters; // emitter asset indices made by particle_add
    std::vector<int32_t> ownedTypes;    // type ids made by particle_add
    int32_t index = -1;
    std::vector<int32_t> emitterList; // emitter asset indices in the order given
};
