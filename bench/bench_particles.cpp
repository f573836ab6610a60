// Particles per frame: one system streaming 1 000 particles a step with a life of 100 steps - 100 000 live - each
// frame stepped (ageing, motion, three-colour blend, alpha, size, the stream's births) and drawn as disk quads through
// the vertex batch, headless, the frame presented. Beside it, two peers whose sum is the bar: a plain
// structure-of-arrays loop doing the same ageing, motion, colour and births on a copy of the particles (the floor of
// the step), and SDL2's renderer at full strength (BenchSDLGeometryPeer, batched) drawing the same quads from a copy,
// filled into one vertex array and drawn in one SDL_RenderGeometry call (the floor of the drawing). Before timing,
// the floor's step is checked against the engine's on the same particles, and a frame of each renderer is read back
// and compared pixel for pixel. The engine's step is also timed alone, beside the floor's. The last line is
// "ratio R": engine / (floor + SDL2), of the medians.
#include "BenchRatios.h"
#include "BenchRenderer.h"
#include "BenchSDLPeer.h"
#include "BenchStartup.h"

#include "assets/BuiltinImages.h"
#include "core/Random.h"
#include "particles/Particle_Draw.h"
#include "particles/Particle_Layers.h"
#include "particles/Particle_Startup.h"
#include "particles/Particle_Step.h"
#include "particles/Particle_Tables.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int32_t kLife = 100;
constexpr int32_t kPerStep = 1000;
constexpr int32_t kLive = kLife * kPerStep;
constexpr int32_t kWarmSteps = kLife + 20;
constexpr int32_t kDisk = 1;
constexpr float kSize = 0.0625f; // 4 x 4 pixels
constexpr float kSpeedMin = 0.5f, kSpeedMax = 2, kSpeedIncr = -0.005f, kDirIncr = 0.5f, kSizeIncr = 0.001f;
constexpr int32_t kColours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
constexpr float kAlphas[3] = {1, 0.65f, 0.3f};
constexpr float kRegion[4] = {312, 712, 234, 534}; // xmin, xmax, ymin, ymax
constexpr float kDegToRad = 3.14159265f / 180.0f;

// --- The engine: the particle system on the headless renderer

class Engine {
public:
    Engine()
    {
        m_ready = BenchRenderer_Start(kWidth, kHeight);
        GR_BuiltinImage_Register();
        Particle_CreateShapeTextures();
        Layer_InitSystem();
        Particle_InitTables();
        Room_SetCurrent(&m_room);
        Random_SetSeed(5);
        const int32_t type = ParticleType_Create();
        ParticleType_SetShape(type, kDisk);
        ParticleType_SetLife(type, kLife, kLife);
        ParticleType_SetSize(type, kSize, kSize, kSizeIncr, 0);
        ParticleType_SetSpeed(type, kSpeedMin, kSpeedMax, kSpeedIncr, 0);
        ParticleType_SetDirection(type, 0, 360, kDirIncr, 0);
        ParticleType_SetColour3(type, kColours[0], kColours[1], kColours[2]);
        ParticleType_SetAlpha3(type, kAlphas[0], kAlphas[1], kAlphas[2]);
        m_system = ParticleSystem_Create(-1, true, -1);
        const int32_t emitter = ParticleEmitter_Create(m_system);
        ParticleEmitter_SetRegion(m_system, emitter, kRegion[0], kRegion[1], kRegion[2], kRegion[3],
                                  kRegionRectangle, kDistLinear);
        ParticleEmitter_SetStream(m_system, emitter, type, float(kPerStep));
        for (int32_t i = 0; i < kWarmSteps; ++i)
            ParticleSystem_Update(m_system);
    }

    ~Engine()
    {
        Particle_Shutdown();
        m_room.FreeLayers();
        Room_SetCurrent(nullptr);
        GR_FreeWhiteTexture();
    }

    bool Ready() const { return m_ready && ParticleSystem_ParticleCount(m_system) == kLive; }

    const CParticleEmitter& Particles() const { return *ParticleEmitter_Get(m_system, 0); }

    void Step() { ParticleSystem_Update(m_system); }

    void Draw()
    {
        Start_Frame();
        GR_Draw_Clear(0xFF000000u);
        ParticleSystem_Draw(m_system, 0xFFFFFF, 1);
    }

    void Frame()
    {
        Step();
        Draw();
        End_Frame(true);
    }

    std::vector<uint32_t> Read() { return BenchRenderer_Read(kWidth, kHeight); }

private:
    CRoom m_room{"rm_bench"};
    int32_t m_system = -1;
    bool m_ready = false;
};

// The engine's particles at the steady state, for the two peers to start from.
std::vector<CParticle> g_copy;

// --- The floor: the same step over plain arrays

uint32_t Merge(uint32_t a, uint32_t b, float t)
{
    uint32_t word = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float mixed = float((a >> shift) & 0xFF) * (1.0f - t) + float((b >> shift) & 0xFF) * t;
        word |= (uint32_t(int64_t(std::nearbyint(mixed))) & 0xFF) << shift;
    }
    return word;
}

class Floor {
public:
    explicit Floor(const std::vector<CParticle>& from)
    {
        for (const CParticle& p : from) {
            x.push_back(p.x);
            y.push_back(p.y);
            speed.push_back(p.speed);
            direction.push_back(p.direction);
            size.push_back(p.xsize);
            alpha.push_back(p.alpha);
            age.push_back(p.age);
            colour.push_back(uint32_t(p.colour));
        }
    }

    // Ageing (the dead removed, the order kept), motion and looks; then the step's births.
    void Step(bool births)
    {
        size_t kept = 0;
        for (size_t i = 0; i < age.size(); ++i) {
            if (age[i] + 1 >= kLife)
                continue;
            x[kept] = x[i];
            y[kept] = y[i];
            speed[kept] = speed[i];
            direction[kept] = direction[i];
            size[kept] = size[i];
            age[kept] = age[i] + 1;
            ++kept;
        }
        Resize(kept);
        for (size_t i = 0; i < kept; ++i) {
            speed[i] = std::max(0.0f, speed[i] + kSpeedIncr);
            direction[i] += kDirIncr;
            const float d = direction[i] * kDegToRad;
            x[i] += std::cos(d) * speed[i];
            y[i] -= std::sin(d) * speed[i];
            size[i] = std::max(0.0f, size[i] + kSizeIncr);
            const float t = std::min(2.0f, 2 * float(age[i]) / float(kLife));
            colour[i] = t < 1 ? Merge(kColours[0], kColours[1], t) : Merge(kColours[1], kColours[2], t - 1);
            const float f = 2.0f * float(age[i]) / float(kLife);
            alpha[i] = f < 1 ? (1 - f) * kAlphas[0] + f * kAlphas[1] : (f - 1) * kAlphas[2] + (2 - f) * kAlphas[1];
        }
        if (births)
            Births();
    }

    size_t Count() const { return age.size(); }

    std::vector<float> x, y, speed, direction, size, alpha;
    std::vector<int32_t> age;
    std::vector<uint32_t> colour;

private:
    // The stream's particles, from a generator of its own.
    void Births()
    {
        for (int32_t k = 0; k < kPerStep; ++k) {
            x.push_back(kRegion[0] + Unit() * (kRegion[1] - kRegion[0]));
            y.push_back(kRegion[2] + Unit() * (kRegion[3] - kRegion[2]));
            speed.push_back(kSpeedMin + Unit() * (kSpeedMax - kSpeedMin));
            direction.push_back(Unit() * 360);
            size.push_back(kSize);
            alpha.push_back(kAlphas[0]);
            age.push_back(0);
            colour.push_back(uint32_t(kColours[0]));
        }
    }

    float Unit()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return float(m_state >> 8) * (1.0f / 16777216.0f);
    }

    void Resize(size_t n)
    {
        for (auto* v : {&x, &y, &speed, &direction, &size, &alpha})
            v->resize(n);
        age.resize(n);
        colour.resize(n);
    }

    uint32_t m_state = 2463534242u;
};

// --- SDL2's renderer

// The disk image the engine draws with: 64 x 64 white pixels shaped by alpha after a 16-byte head; empty when the
// built-in image is missing.
std::vector<uint32_t> DiskTexels()
{
    GR_BuiltinImage_Register();
    uint32_t length = 0;
    const uint8_t* image = GR_BuiltinImage_Data(kDisk + 1, &length);
    if (!image || length < 16 + 64 * 64 * 4)
        return {};
    std::vector<uint32_t> texels(64 * 64);
    std::memcpy(texels.data(), image + 16, texels.size() * 4);
    return texels;
}

class SDLSide {
public:
    // It draws these particles in every frame, with indices for exactly their quads.
    explicit SDLSide(const std::vector<CParticle>& particles)
        : m_particles(particles), m_texels(DiskTexels()), m_sdl(kWidth, kHeight, m_texels, 64, 64),
          m_indices(BenchSDLPeer::QuadIndices(int(particles.size())))
    {
    }

    const std::string& Error() const
    {
        static const std::string noDisk = "no built-in disk image";
        return m_texels.empty() ? noDisk : m_sdl.Error();
    }

    // Each particle's quad: 64 x size pixels around its whole-pixel position, in its colour and alpha.
    void Draw()
    {
        m_vertices.resize(m_particles.size() * 4);
        SDL_Vertex* v = m_vertices.data();
        for (const CParticle& p : m_particles) {
            const float cx = std::trunc(p.x), cy = std::trunc(p.y), half = 32 * p.xsize, h = 32 * p.ysize;
            const uint32_t c = uint32_t(p.colour);
            const SDL_Color colour{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16),
                                   uint8_t(std::clamp(int32_t(p.alpha * 255.0f), 0, 255))};
            *v++ = {{cx - half, cy - h}, colour, {0, 0}};
            *v++ = {{cx + half, cy - h}, colour, {1, 0}};
            *v++ = {{cx + half, cy + h}, colour, {1, 1}};
            *v++ = {{cx - half, cy + h}, colour, {0, 1}};
        }
        m_sdl.Draw(m_vertices, m_indices);
    }

    void Frame()
    {
        Draw();
        SDL_RenderPresent(m_sdl.Peer().Renderer());
    }

    std::vector<uint32_t> Read() { return m_sdl.Peer().Read(kWidth, kHeight); }

private:
    const std::vector<CParticle>& m_particles;
    std::vector<uint32_t> m_texels;
    BenchSDLGeometryPeer m_sdl;
    std::vector<int> m_indices;
    std::vector<SDL_Vertex> m_vertices;
};

// --- The checks

// The floor's step of the copy leaves the engine's survivors of its step: positions, colours, alphas and sizes.
bool SameStep(Engine& engine)
{
    Floor floor(g_copy);
    floor.Step(false);
    engine.Step();
    const CParticleEmitter& e = engine.Particles();
    if (floor.Count() != size_t(kLive - kPerStep) || e.count != kLive) {
        std::fprintf(stderr, "after a step: floor %zu survivors, engine %d particles\n", floor.Count(), e.count);
        return false;
    }
    for (size_t i = 0; i < floor.Count(); ++i) {
        const CParticle& p = e.particles[i];
        if (p.x != floor.x[i] || p.y != floor.y[i] || uint32_t(p.colour) != floor.colour[i] ||
            p.alpha != floor.alpha[i] || p.xsize != floor.size[i]) {
            std::fprintf(stderr, "particle %zu differs: engine (%g, %g) 0x%06x %g, floor (%g, %g) 0x%06x %g\n", i, p.x,
                         p.y, uint32_t(p.colour), p.alpha, floor.x[i], floor.y[i], floor.colour[i], floor.alpha[i]);
            return false;
        }
    }
    return true;
}

// The two renderers' frames of the copy agree in red, green and blue everywhere.
bool SameFrames(const std::vector<uint32_t>& ours)
{
    SDLSide sdl(g_copy);
    if (!sdl.Error().empty()) {
        std::fprintf(stderr, "%s\n", sdl.Error().c_str());
        return false;
    }
    sdl.Draw();
    return Bench_DifferingPixels(ours, sdl.Read(), kWidth, 0) == 0;
}

// The engine is done with (its textures freed in its own context) before SDL2 starts.
bool Checked()
{
    std::vector<uint32_t> ours;
    {
        Engine engine;
        if (!engine.Ready()) {
            std::fprintf(stderr, "the renderer did not start or the stream did not reach %d particles\n", kLive);
            return false;
        }
        const CParticleEmitter& e = engine.Particles();
        g_copy.assign(e.particles, e.particles + e.count);
        engine.Draw();
        ours = engine.Read();
        if (!SameStep(engine))
            return false;
    }
    return SameFrames(ours);
}

// --- The runs

void BM_EngineStepAndDraw(benchmark::State& state)
{
    Engine engine;
    if (!engine.Ready()) {
        state.SkipWithError("the renderer did not start");
        return;
    }
    for (auto _ : state)
        engine.Frame();
    state.counters["particles"] = double(engine.Particles().count);
}

// The step alone, beside the floor's, to show where the frame's time goes.
void BM_EngineStep(benchmark::State& state)
{
    Engine engine;
    for (auto _ : state)
        engine.Step();
    state.counters["particles"] = double(engine.Particles().count);
}

void BM_FloorStep(benchmark::State& state)
{
    Floor floor(g_copy);
    for (auto _ : state) {
        floor.Step(true);
        benchmark::DoNotOptimize(floor.x.data());
    }
    state.counters["particles"] = double(floor.Count());
}

void BM_SDLDraw(benchmark::State& state)
{
    SDLSide sdl(g_copy);
    if (!sdl.Error().empty()) {
        state.SkipWithError(sdl.Error().c_str());
        return;
    }
    for (auto _ : state)
        sdl.Frame();
    state.counters["particles"] = double(g_copy.size());
}

BENCHMARK(BM_EngineStepAndDraw)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_EngineStep)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_FloorStep)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SDLDraw)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!Checked()) {
        std::fprintf(stderr, "bench_particles: the engine and its peers disagree\n");
        return 1;
    }
    std::vector<char*> arguments = Bench_ComparingArguments(argc, argv);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const BenchTimes engine = reporter.TimesOf("BM_EngineStepAndDraw/min_time:1.000/process_time/real_time");
    const BenchTimes floor = reporter.TimesOf("BM_FloorStep/min_time:1.000/process_time/real_time");
    const BenchTimes sdl = reporter.TimesOf("BM_SDLDraw/min_time:1.000/process_time/real_time");
    const BenchTimes step = reporter.TimesOf("BM_EngineStep/min_time:1.000/process_time/real_time");
    if (engine.real <= 0 || floor.real <= 0 || sdl.real <= 0 || step.real <= 0) {
        std::fprintf(stderr, "bench_particles: a side did not run\n");
        return 1;
    }
    std::printf("\nmedian ms a frame of %d particles: engine %.2f (its step alone %.2f), floor step %.2f, SDL2 drawing "
                "%.2f\n",
                kLive, engine.real, step.real, floor.real, sdl.real);
    Bench_PrintRatio("step alone: engine / floor", step / floor);
    Bench_PrintRatio("100000 particles stepped and drawn / floor step + SDL2 batched", engine / (floor + sdl));
    return 0;
}
