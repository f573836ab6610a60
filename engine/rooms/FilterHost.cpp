/*
 * Runs a shader over what layers draw. The native methods set on each host are called by name,
 * with LayerBegin and LayerEnd as a pair around a layer. In single-layer mode LayerBegin redirects
 * drawing to a pooled surface and LayerEnd draws that through the shader onto the target below.
 * Otherwise LayerBegin does nothing, and LayerEnd filters everything already on the target through
 * a scratch surface and back. m_layerSurface tells LayerEnd which case applies. Step supplies the
 * time, and parameters are read from the host's members at each draw, so script changes show in
 * the next one.
 */
#include "rooms/FilterHost.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/GC.h"
#include "core/RefArray.h"
#include "core/Timing.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_Primitives.h"
#include "render/GR_Surface.h"
#include "render/GR_TexturePage.h"
#include "render/RenderStateManager.h"
#include "render/Shader.h"
#include "render/StateManagerM.h"
#include "rooms/CCameraManager.h"
#include "rooms/CRoom.h"
#include "rooms/EffectsManager.h"
#include "rooms/Room_Assets.h"
#include "rooms/Views.h"
#include "script/Code_Event.h"
#include "script/Event_Numbers.h"
#include "script/Variable_RunState.h"

#include <cmath>

namespace {

constexpr uint32_t kBlendOne = 2, kBlendInvSrcAlpha = 6, kBlendSrcAlpha = 5, kBlendInvDestAlpha = 8;

// The order must match kBuiltinNames, since the constructor fills m_builtins by position and
// UploadBuiltins reads it through these names.
enum Builtin { TQ_VTIME, TQ_PTIME, TQ_SURFACE_DIMENSIONS, TQ_SURFACE_TEXEL_SIZE, TQ_CAM_OFFSET, TQ_PREMULTIPLY };
const char* const kBuiltinNames[6] = {"tq_vTime",       "tq_pTime",        "tq_pSurfaceDimensions",
                                      "tq_pSurfaceTexelSize", "tq_pCamOffset", "tq_pPreMultiplyAlpha"};

ZZObjectBase* g_filterHostPrototype = nullptr;

bool InDrawEvent()
{
    return g_CurrentEvent.type == EVENT_DRAW && g_CurrentEvent.subtype == DRAW_NORMAL;
}

// A script can call these methods on some other object, so the kind is tested before the cast.
FilterHost* HostOf(ZZObjectBase* self)
{
    return self && self->m_kind == OBJECT_KIND_FILTER_HOST ? static_cast<FilterHost*>(self) : nullptr;
}

// The member function is a template argument, so each instantiation is a plain function that fits
// BuiltinHandler and needs no stored state.
template <void (FilterHost::*Call)()>
void Method(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue*)
{
    if (FilterHost* host = HostOf(self))
        (host->*Call)();
}

void Nothing(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*) {}

struct MethodRow {
    const char* name;
    BuiltinHandler handler;
};
// The names are the ones Effect_CallEvent looks up, so renaming a row silently disconnects that
// event.
const MethodRow kMethods[] = {
    {"cleanup", Method<&FilterHost::Cleanup>},      {"step", Method<&FilterHost::Step>},
    {"layer_begin", Method<&FilterHost::LayerBegin>}, {"layer_end", Method<&FilterHost::LayerEnd>},
    {"room_start", Nothing},                         {"room_end", Method<&FilterHost::RoomEnd>},
    {"@@Dispose@@", Method<&FilterHost::Cleanup>},
};

float Reciprocal(int32_t size)
{
    return size > 0 ? 1.0f / float(size) : 0.0f;
}

void SetVec2(int32_t handle, float x, float y)
{
    // A negative handle means the shader has no such uniform, so filters need to declare only the
    // ones they use.
    if (handle < 0)
        return;
    const float values[4] = {x, y, 0, 0};
    Shader_SetUniformFloats(handle, 2, values);
}

void SetFloat(int32_t handle, float x)
{
    if (handle < 0)
        return;
    const float values[4] = {x, 0, 0, 0};
    Shader_SetUniformFloats(handle, 1, values);
}

// What is drawn with identity matrices covering the whole target.
void DrawCovering(int32_t surface, int32_t width, int32_t height)
{
    // With identity matrices the target spans -1 to 1 on both axes. At width 640 the x scale is 2
    // / 640 = 0.003125, so the image runs from -1 to 1; y starts at 1 with a negative scale
    // because it points up there. The flush makes the draw happen before the caller changes
    // shader, states or target.
    GR_Surface_Draw(surface, -1, 1, 2.0f / float(width), -2.0f / float(height), 0, 0xFFFFFF, 1);
    GR_Batch_Flush();
}

void SetIdentityMatrices()
{
    const Matrix4 identity = Matrix_Identity();
    GR_Matrix_SetAll(&identity, &identity, &identity);
}

// The scissor of the view being drawn, when the room draws through views.
void ScissorToView()
{
    CRoom* room = Room_GetCurrent();
    if (!room || !room->m_viewsEnabled)
        return;
    const int32_t index = g_VariableRunState.viewCurrent;
    // An index outside the view range falls back to view 0 instead of reading past the array.
    const CView& view = room->m_views[index >= 0 && index < ROOM_VIEW_COUNT ? index : 0];
    // A view with its own surface gets that whole surface. Otherwise the port is scaled to the
    // target: an xport of 100 at scale 1.5 starts the scissor at 150.
    if (GR_Surface_Exists(view.surfaceId)) {
        GR_D3D_SetScissor(0, 0, GR_Surface_GetWidth(view.surfaceId), GR_Surface_GetHeight(view.surfaceId));
        return;
    }
    const float sx = View_GetPortScaleX(), sy = View_GetPortScaleY();
    GR_D3D_SetScissor(int32_t(float(view.xport) * sx), int32_t(float(view.yport) * sy),
                      int32_t(float(view.wport) * sx), int32_t(float(view.hport) * sy));
}

// A sampler parameter: the sprite's first frame on the parameter's stage, its size, its sampler states.
void BindSprite(const EffectParameter& p, int32_t stage, int32_t dimensions, int32_t texel, const RValue* value)
{
    CSprite* sprite = Sprite_Data(RValue_ToInt32(value));
    if (!sprite || stage < 0 || sprite->kind == 1 || sprite->kind == 2 || sprite->kind == 3)
        return;
    const TexturePageEntry* entry = sprite->FrameEntry(0);
    if (entry && GR_Page_Fetch(entry->page)) {
        // Batched draws still waiting would otherwise be drawn with the new texture on this stage.
        GR_Batch_Flush();
        GR_D3D_SetTexture(uint32_t(stage), GR_Page_Record(entry->page)->texture);
    }
    SetVec2(dimensions, float(sprite->width), float(sprite->height));
    SetVec2(texel, Reciprocal(sprite->width), Reciprocal(sprite->height));
    const uint32_t address = p.repeat ? 0 : 1, filter = p.filter ? 1 : 0;
    RenderStateManager::SetSamplerState(uint32_t(stage), kSS_AddressU, address);
    RenderStateManager::SetSamplerState(uint32_t(stage), kSS_AddressV, address);
    RenderStateManager::SetSamplerState(uint32_t(stage), kSS_MagFilter, filter);
    RenderStateManager::SetSamplerState(uint32_t(stage), kSS_MinFilter, filter);
}

void UploadArray(const EffectParameter& p, int32_t handle, const RefArray* array, double seconds)
{
    const int32_t n = array ? array->length : 0;
    if (p.type == EFFECT_TYPE_FLOAT) {
        std::vector<float> values(size_t(n > 0 ? n : 0));
        for (int32_t i = 0; i < n; ++i)
            values[size_t(i)] = FilterHost_Modulate(RValue_ToReal(&array->items[i]), p.timeModulation, seconds);
        Shader_SetUniformFArray(handle, n, values.data());
    } else if (p.type == EFFECT_TYPE_INT || p.type == EFFECT_TYPE_BOOL) {
        std::vector<int32_t> values(size_t(n > 0 ? n : 0));
        for (int32_t i = 0; i < n; ++i)
            values[size_t(i)] = RValue_ToInt32(&array->items[i]);
        Shader_SetUniformIArray(handle, n, values.data());
    }
}

} // namespace

float FilterHost_Modulate(double value, float modulation, double seconds)
{
    const double magnitude = std::fabs(value);
    // Makes a repeating ramp whose speed grows with the value. For value -4, modulation 2 and 0.75
    // seconds the period is 2 / 4 = 0.5, the remainder 0.25 and the phase 0.5, so the result is
    // -0.5. Without modulation, or for a value of 0, the value passes through, which also avoids
    // dividing by zero.
    if (!(modulation > 0) || !(magnitude > 0))
        return float(value);
    const double period = double(modulation) / magnitude;
    const double phase = std::fmod(seconds, period) / period;
    return float(value > 0 ? phase : -phase);
}

FilterHost::FilterHost(Shader* shader, std::shared_ptr<const EffectInfo> info)
    : ZZObjectBase(0, VALUE_UNSET), m_pShader(shader), m_info(std::move(info))
{
    Register(OBJECT_KIND_FILTER_HOST);
    SetupBuiltinClass(&g_filterHostPrototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
    for (const MethodRow& row : kMethods)
        Effect_AddNativeMethod(this, row.name, row.handler);
    for (int32_t i = 0; i < 6; ++i)
        m_builtins[i] = m_pShader ? Shader_FindUniform(m_pShader, kBuiltinNames[i]) : -1;
    FindParameterHandles();
}

void FilterHost::FindParameterHandles()
{
    // The three lists grow together, one entry per parameter, because UploadParameters uses one
    // index for all of them; that is why other types push -1 too. A sampler "g_Noise" also looks
    // for "g_NoiseDimensions" and "g_NoiseTexelSize".
    for (const EffectParameter& p : m_info->parameters) {
        const char* name = p.name.c_str();
        if (p.type == EFFECT_TYPE_SAMPLER) {
            m_paramHandles.push_back(Shader_FindSampler(m_pShader, name));
            m_dimensionHandles.push_back(Shader_FindUniform(m_pShader, (p.name + "Dimensions").c_str()));
            m_texelHandles.push_back(Shader_FindUniform(m_pShader, (p.name + "TexelSize").c_str()));
        } else {
            m_paramHandles.push_back(Shader_FindUniform(m_pShader, name));
            m_dimensionHandles.push_back(-1);
            m_texelHandles.push_back(-1);
        }
    }
}

void FilterHost::Free(bool keepMap)
{
    ZZObjectBase::Free(false);
    delete this;
}

void FilterHost::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

bool FilterHost::SingleLayerOnly()
{
    RValue* member = FindVarSlotByName("tqAffectsSingleLayerOnly");
    return member && RValue_ToBool(member);
}

void FilterHost::Step()
{
    const int64_t now = Timing_GetTimeMicros();
    // The first step only sets the start, so elapsed time counts from there. It is clock time, not
    // a sum of steps: after a spell without steps it jumps ahead by the whole gap.
    if (m_startTime < 0)
        m_startTime = now;
    else
        m_elapsed = now - m_startTime;
}

void FilterHost::Cleanup()
{
    // The id is only forgotten here, not freed, because the manager's pool still has an entry for
    // the surface.
    m_layerSurface = -1;
}

void FilterHost::RoomEnd()
{
    // If this frees a pooled surface, the next sweep drops its entry because the surface no longer
    // exists.
    GR_Surface_Free(m_layerSurface, false);
    m_layerSurface = -1;
}

void FilterHost::LayerBegin()
{
    if (!InDrawEvent() || !SingleLayerOnly())
        return;
    int32_t width = GR_GetWindowWidth(), height = GR_GetWindowHeight();
    const int32_t target = GR_Surface_GetTarget();
    if (target != -1) {
        width = GR_Surface_GetWidth(target);
        height = GR_Surface_GetHeight(target);
    }
    m_layerSurface = g_EffectsManager.AcquireSurface(width, height);
    // The matrices are read before the target is switched, while they are still those of the
    // target below.
    GR_Matrix_Get(kMatrixWorld, &m_savedWorld);
    GR_Matrix_Get(kMatrixView, &m_savedView);
    Matrix4 projection;
    GR_Matrix_Get(kMatrixProjection, &projection);
    Matrix4 flip = Matrix_Identity();
    // Negates y in the projection. m_savedProjection therefore holds the flipped matrix, not the
    // one just read, and LayerEnd uses it in that form.
    flip.m[5] = -1;
    Matrix_Multiply(&m_savedProjection, projection, flip);
    GR_Surface_SetTarget(0, m_layerSurface, -1);
    // A pooled surface may hold older pixels, and places the layer leaves empty must stay
    // transparent.
    GR_Draw_ClearAlpha(0, 0);
    GR_Matrix_Set(kMatrixWorld, m_savedWorld);
    if (CCamera* camera = g_CameraManager.GetCurrent()) {
        camera->SetViewMat(m_savedView);
        camera->SetProjMat(m_savedProjection);
        camera->Apply();
    }
    // Popped at the start of LayerEnd's single-layer branch, so the two calls must stay paired.
    RenderStateManager::PushStates();
    // Ordinary alpha blending would also scale the stored alpha: half over half gives 0.5 * 0.5 +
    // 0.5 * 0.5 = 0.5. With the separate alpha factors it gives 0.5 * (1 - 0.5) + 0.5 = 0.75, the
    // real coverage, which LayerEnd needs to blend the surface. Other blend modes set by the game
    // are left alone.
    if (RenderStateManager::GetRenderState(kRS_SeparateAlpha) == 0 &&
        RenderStateManager::GetRenderState(kRS_SrcBlend) == kBlendSrcAlpha &&
        RenderStateManager::GetRenderState(kRS_DestBlend) == kBlendInvSrcAlpha) {
        RenderStateManager::SetRenderState(kRS_SeparateAlpha, 1);
        RenderStateManager::SetRenderState(kRS_SrcBlendAlpha, kBlendInvDestAlpha);
        RenderStateManager::SetRenderState(kRS_DestBlendAlpha, kBlendOne);
    }
}

void FilterHost::UploadBuiltins(int32_t width, int32_t height, float camX, float camY, bool singleLayer)
{
    const float seconds = float(double(m_elapsed) / 1000000.0);
    SetFloat(m_builtins[TQ_VTIME], seconds);
    SetFloat(m_builtins[TQ_PTIME], seconds);
    SetVec2(m_builtins[TQ_SURFACE_DIMENSIONS], float(width), float(height));
    SetVec2(m_builtins[TQ_SURFACE_TEXEL_SIZE], Reciprocal(width), Reciprocal(height));
    SetVec2(m_builtins[TQ_CAM_OFFSET], camX, camY);
    // In single-layer mode the source was blended onto a transparent surface, so its colours are
    // already multiplied by alpha; the shader is told so here.
    SetFloat(m_builtins[TQ_PREMULTIPLY], singleLayer ? 1.0f : 0.0f);
}

void FilterHost::UploadParameters()
{
    const double seconds = double(m_elapsed) / 1000000.0;
    const std::vector<EffectParameter>& parameters = m_info->parameters;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const EffectParameter& p = parameters[i];
        RValue* value = FindVarSlotByName(p.name.c_str());
        // A missing member uploads nothing, so the uniform keeps whatever it had.
        if (!value || value->Kind() == VALUE_UNSET)
            continue;
        const int32_t handle = m_paramHandles[i];
        if (p.type == EFFECT_TYPE_SAMPLER) {
            BindSprite(p, handle, m_dimensionHandles[i], m_texelHandles[i], value);
        } else if (value->Kind() == VALUE_ARRAY) {
            UploadArray(p, handle, value->arr, seconds);
        } else if (p.type == EFFECT_TYPE_FLOAT) {
            SetFloat(handle, FilterHost_Modulate(RValue_ToReal(value), p.timeModulation, seconds));
        } else if (p.type == EFFECT_TYPE_INT || p.type == EFFECT_TYPE_BOOL) {
            const int32_t values[4] = {RValue_ToInt32(value), 0, 0, 0};
            if (handle >= 0)
                Shader_SetUniformInts(handle, 1, values);
        }
    }
}

void FilterHost::LayerEnd()
{
    if (!InDrawEvent())
        return;
    const int32_t source = GR_Surface_GetTarget();
    // Drawing straight to the window leaves no surface to read from, so there is nothing to
    // filter.
    if (source == -1)
        return;
    // In single-layer mode the source is the layer surface, drawn through the shader onto the target below it.
    const bool singleLayer = m_layerSurface != -1;
    const int32_t width = GR_Surface_GetWidth(source), height = GR_Surface_GetHeight(source);
    int32_t scratch = -1;
    if (!singleLayer) {
        // A surface cannot be read and drawn to at once, so the filtered picture goes to a scratch
        // surface first.
        scratch = g_EffectsManager.AcquireSurface(width, height);
    } else {
        RenderStateManager::PopStates(false);
        GR_Surface_ResetTarget();
        GR_Matrix_Set(kMatrixWorld, m_savedWorld);
        if (CCamera* camera = g_CameraManager.GetDefaultCamera()) {
            camera->SetViewMat(m_savedView);
            camera->SetProjMat(m_savedProjection);
            camera->Apply();
        }
    }
    // Saved only after the single-layer branch has put the lower target's states back, so the
    // restore at the end returns to those and not to the layer surface's.
    Shader* savedShader = Shader_Selected();
    RenderStateManager::PushStates();
    Matrix4 world, view, projection;
    GR_Matrix_Get(kMatrixWorld, &world);
    GR_Matrix_Get(kMatrixView, &view);
    GR_Matrix_Get(kMatrixProjection, &projection);
    const float depth = GR_GetDrawDepth();
    CCamera* camera = g_CameraManager.GetCurrent();
    const float camX = camera ? camera->x : 0, camY = camera ? camera->y : 0;

    if (!singleLayer)
        GR_Surface_SetTarget(0, scratch, -1);
    Shader_Select(m_pShader);
    Shader_Apply();
    RenderStateManager::SetRenderState(kRS_ZEnable, 0);
    RenderStateManager::SetRenderState(kRS_ZWriteEnable, 0);
    // Blending is off for the whole-target case, where the shader's output replaces the pixels;
    // single-layer mode turns it on again below.
    RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 0);
    RenderStateManager::SetRenderState(kRS_ColourWriteEnable, 0xFFFFFFFF);
    RenderStateManager::SetRenderState(kRS_CullMode, 0);
    SetIdentityMatrices();
    UploadBuiltins(width, height, camX, camY, singleLayer);
    UploadParameters();
    if (singleLayer) {
        RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 1);
        RenderStateManager::SetRenderState(kRS_SeparateAlpha, 0);
        // The source colours already carry their alpha, so they are added unscaled: a
        // premultiplied 0.4 at alpha 0.5 over 0.6 gives 0.4 + 0.6 * 0.5 = 0.7.
        RenderStateManager::SetRenderState(kRS_SrcBlend, kBlendOne);
        RenderStateManager::SetRenderState(kRS_DestBlend, kBlendInvSrcAlpha);
    }
    GR_SetDrawDepth(0);
    ScissorToView();
    DrawCovering(source, width, height);

    if (!singleLayer) {
        GR_Surface_ResetTarget();
        const int32_t* v = g_Display.viewport;
        // The four numbers are copied out because the pointer leads to the display's own viewport,
        // which the next call is about to change.
        const int32_t remembered[4] = {v[0], v[1], v[2], v[3]};
        GR_SetViewport(0, 0, width, height);
        SetIdentityMatrices();
        Shader_Select(nullptr);
        Shader_Apply();
        // The copy back draws the scratch texels one to one: a plain copy gives them for less, drawn so as not to
        // wait for the frame's draws so far.
        GR_Batch_Flush();
        if (!GR_D3D_WritesPlainly() || !GR_Surface_DrawCopyOntoTarget(scratch))
            DrawCovering(scratch, width, height);
        g_EffectsManager.ReleaseSurface(scratch);
        GR_SetViewport(remembered[0], remembered[1], remembered[2], remembered[3]);
    } else {
        g_EffectsManager.ReleaseSurface(m_layerSurface);
        // Back to -1 so that a later LayerEnd without a redirecting LayerBegin takes the
        // whole-target path and does not release this surface again.
        m_layerSurface = -1;
    }
    RenderStateManager::PopStates(false);
    Shader_Select(savedShader);
    Shader_Apply();
    GR_SetDrawDepth(depth);
    GR_Matrix_SetAll(&world, &view, &projection);
}
