// The host of a filter FX object (object kind 21, class "FilterHost"): runs the filter's shader over a layer.
//
// Default mode: at "layer_end" what the current stage-0 target holds is drawn through the shader into a pooled
// scratch surface and copied back. Single-layer mode (the host's "tqAffectsSingleLayerOnly" true): "layer_begin"
// redirects the layer's drawing into a pooled layer surface cleared to transparent black, and "layer_end" draws that
// surface through the shader onto the previous target with srcblend 2 (one), destblend 6 (inverse source alpha),
// the layer's colours being premultiplied by the separate alpha blend switched on at "layer_begin".
//
// Each pass uploads six built-in uniforms when the shader has them: "tq_vTime" and "tq_pTime" (seconds since the
// host's first "step"), "tq_pSurfaceDimensions", "tq_pSurfaceTexelSize", "tq_pCamOffset" (the current camera's view
// position) and "tq_pPreMultiplyAlpha" (1 in single-layer mode); then each parameter from the host member of its
// name: floats (time-modulated when the definition says so), ints and bools as uniforms, samplers as a sprite bound
// to the parameter's sampler with "<name>Dimensions" and "<name>TexelSize". Uniform and sampler handles are looked up
// once, when the host is made. Outside the Draw event (8, 0) neither call does anything. Main thread only.
#pragma once

#include "core/ZZObjectBase.h"
#include "render/Matrix4.h"
#include "rooms/EffectInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

struct Shader;

class FilterHost final : public ZZObjectBase {
public:
    FilterHost(Shader* shader, std::shared_ptr<const EffectInfo> info);

    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    void Step();
    void LayerBegin();
    void LayerEnd();
    void RoomEnd();
    void Cleanup();
    // The host's "tqAffectsSingleLayerOnly" member read as a bool.
    bool SingleLayerOnly();

    Shader* m_pShader;
    std::shared_ptr<const EffectInfo> m_info;
    int32_t m_layerSurface = -1;
    int64_t m_startTime = -1;
    int64_t m_elapsed = 0;
    int32_t m_builtins[6];
    std::vector<int32_t> m_paramHandles, m_dimensionHandles, m_texelHandles;
    Matrix4 m_savedWorld{}, m_savedView{}, m_savedProjection{};

private:
    void FindParameterHandles();
    void UploadBuiltins(int32_t width, int32_t height, float camX, float camY, bool singleLayer);
    void UploadParameters();
};

// The value a time-modulated float uploads: with modulation t > 0 and |v| > 0 the phase
// sign(v) x fmod(seconds, t / |v|) / (t / |v|), rising from 0 to 1 every t / |v| seconds; otherwise v itself.
float FilterHost_Modulate(double value, float modulation, double seconds);
