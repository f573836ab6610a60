// The particle tests' start: empty tables with the rooms' hooks installed, the random generator seeded, the particle
// and layer built-ins registered, a current room that layer built-ins target, and a frame clock the test sets
// (target and measured frames per second, delta_time). The end frees every particle record and the room's layers.
#pragma once

#include "core/Random.h"
#include "core/Runtime_Error.h"
#include "core/Variable_BuiltIn.h"
#include "particles/Particle_Builtins.h"
#include "particles/Particle_Layers.h"
#include "particles/Particle_Startup.h"
#include "particles/Particle_Step.h"
#include "particles/Particle_Tables.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Builtins.h"
#include "rooms/Layer_Manager.h"
#include "script/Code_Function.h"
#include "support/BuiltinCaller.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

struct ParticleClock {
    static inline double target = 30;
    static inline int32_t measured = 30;
    static inline int64_t delta = 33333;
};

class ParticleTest : public testing::Test, public BuiltinCaller {
protected:
    void SetUp() override
    {
        // A whole-engine test before may have ended its game, whose end unloads the names script errors need.
        Error_SetVariableNamesLoaded(true);
        Layer_InitSystem();
        Particle_InitTables();
        Random_SetSeed(1234);
        Function_Free();
        Particle_RegisterBuiltins();
        Layer_RegisterBuiltins();
        ParticleClock::target = 30;
        ParticleClock::measured = 30;
        ParticleClock::delta = 33333;
        BuiltinVariableSources sources{};
        sources.frameRate = [] { return ParticleClock::target; };
        sources.framesLastSecond = [] { return ParticleClock::measured; };
        sources.frameDelta = [] { return ParticleClock::delta; };
        Variable_BuiltIn_SetSources(sources);
        Room_SetCurrent(&m_room);
    }

    void TearDown() override
    {
        Particle_Shutdown();
        m_room.FreeLayers();
        PendingLayerList_FreeAll();
        Room_SetCurrent(nullptr);
        Function_Free();
        Variable_BuiltIn_SetSources(BuiltinVariableSources{});
    }

    // A room layer from the data file's side: named, not made for a depth.
    CLayer* RoomLayer(const char* name, int32_t depth) { return Layer_Create(&m_room, depth, name, LAYER_SPACE_ROOM); }

    // A new type drawn as a shape, with a life of `life` steps.
    static int32_t Type(int32_t life = 100)
    {
        const int32_t type = ParticleType_Create();
        ParticleType_SetLife(type, life, life);
        return type;
    }

    // A system on depth 0 of the current room with one emitter over the region.
    static int32_t SystemWithEmitter(int32_t* emitter, float x0 = 0, float x1 = 0, float y0 = 0, float y1 = 0)
    {
        const int32_t system = ParticleSystem_Create(-1, true, -1);
        *emitter = ParticleEmitter_Create(system);
        ParticleEmitter_SetRegion(system, *emitter, x0, x1, y0, y1, kRegionRectangle, kDistLinear);
        return system;
    }

    static CParticleEmitter* Emitter(int32_t system, int32_t index) { return ParticleEmitter_Get(system, index); }

    // A built-in called with the values (numbers, refs); their payloads are released after the call.
    template <typename... Values>
    double Call(const char* name, Values&&... values)
    {
        RValue args[] = {std::move(values)..., Number(0)};
        const double result = CallWith(name, args, int(sizeof...(Values)));
        for (RValue& v : args)
            RValue_Free(&v);
        return result;
    }
    using BuiltinCaller::Call;

    CRoom m_room{"rm_particles"};
};
