// The immediate context on GL: bound state, render targets, clears and draws.
#include "platform/gpu/GLDevice.h"

#include "platform/gpu/GfxFormat.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace {

// This table and the ones below are indexed by the numeric value of their enum, so the order of
// entries must follow the enumerators: a new enumerator needs an entry at the same position.
constexpr GLenum kBlendFactors[] = {
    GL_ZERO, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE,
    GL_ZERO, GL_ZERO, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR,
};
constexpr GLenum kBlendOps[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
constexpr GLenum kComparisons[] = {GL_ALWAYS, GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
constexpr GLenum kStencilOps[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
// CheckDrawable turns away Undefined and values past the end of this table before a draw indexes
// it.
constexpr GLenum kTopologies[] = {GL_POINTS, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP};

GLenum GLBlend(GfxBlend blend)
{
    return kBlendFactors[static_cast<size_t>(blend)];
}

GLenum GLCompare(GfxComparison comparison)
{
    return kComparisons[static_cast<size_t>(comparison)];
}

void SetEnabled(GLenum capability, bool enabled)
{
    if (enabled) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

// Only the low 8 bits of the reference reach GL, so 0x1FF compares as 0xFF. The write mask is not
// set here because ApplyDepthStencil sets one for both faces.
void ApplyStencilFace(GLenum face, const GfxStencilFace& desc, uint32_t stencilRef, uint8_t readMask)
{
    glStencilFuncSeparate(face, GLCompare(desc.func), static_cast<GLint>(stencilRef & 0xFF), readMask);
    glStencilOpSeparate(face, kStencilOps[static_cast<size_t>(desc.fail)], kStencilOps[static_cast<size_t>(desc.depthFail)],
                        kStencilOps[static_cast<size_t>(desc.pass)]);
}

GLenum AttachmentOf(const GLTextureRecord& texture)
{
    return Gfx_FormatInfo(texture.desc.format).kind == GfxFormatKind::DepthStencil ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                                    : GL_COLOR_ATTACHMENT0;
}

} // namespace

// Resets the recorded state and then pushes it to GL, so that the two agree. Later code restores
// GL from m_state after a clear, which works only while every change is made in both places.
void GLDevice::ApplyDefaults()
{
    m_state = {};
    ApplyBlend(m_state.blendDesc);
    glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
    ApplyDepthStencil(m_state.depthStencilDesc, 0);
    ApplyRasterizer(m_state.rasterizerDesc);
    for (uint32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        glBindSampler(stage, m_defaultSampler);
    }
    glViewport(0, 0, 0, 0);
    glScissor(0, 0, 0, 0);
    // The unit just past the shader stages is kept active, so a texture bound for other work does
    // not replace what a stage samples. BindStage returns to it for the same reason.
    glActiveTexture(GL_TEXTURE0 + kGfxTextureStages);
}

// --- Fixed-function state

void GLDevice::ApplyBlend(const GfxBlendDesc& desc)
{
    SetEnabled(GL_BLEND, desc.enable);
    glBlendFuncSeparate(GLBlend(desc.src), GLBlend(desc.dest), GLBlend(desc.srcAlpha), GLBlend(desc.destAlpha));
    glBlendEquationSeparate(kBlendOps[static_cast<size_t>(desc.op)], kBlendOps[static_cast<size_t>(desc.opAlpha)]);
    glColorMask(desc.writeMask & kGfxColourWriteRed, desc.writeMask & kGfxColourWriteGreen,
                desc.writeMask & kGfxColourWriteBlue, desc.writeMask & kGfxColourWriteAlpha);
}

void GLDevice::ApplyDepthStencil(const GfxDepthStencilDesc& desc, uint32_t stencilRef)
{
    SetEnabled(GL_DEPTH_TEST, desc.depthEnable);
    // GL writes no depth while the depth test is off, so depthWrite has an effect only together
    // with depthEnable.
    glDepthMask(desc.depthWrite ? GL_TRUE : GL_FALSE);
    glDepthFunc(GLCompare(desc.depthFunc));
    SetEnabled(GL_STENCIL_TEST, desc.stencilEnable);
    ApplyStencilFace(GL_FRONT, desc.front, stencilRef, desc.stencilReadMask);
    ApplyStencilFace(GL_BACK, desc.back, stencilRef, desc.stencilReadMask);
    glStencilMask(desc.stencilWriteMask);
}

void GLDevice::ApplyRasterizer(const GfxRasterizerDesc& desc)
{
    glPolygonMode(GL_FRONT_AND_BACK, desc.fill == GfxFill::Wireframe ? GL_LINE : GL_FILL);
    SetEnabled(GL_CULL_FACE, desc.cull != GfxCull::None);
    glCullFace(desc.cull == GfxCull::Front ? GL_FRONT : GL_BACK);
    // The upper-left clip origin also flips GL's facing, so GL's winding names match the top-down view.
    glFrontFace(desc.frontCounterClockwise ? GL_CCW : GL_CW);
    SetEnabled(GL_SCISSOR_TEST, desc.scissorEnable);
    // GL's switch is the reverse of the descriptor's: turning depth clipping off means turning
    // clamping on.
    SetEnabled(GL_DEPTH_CLAMP, !desc.depthClipEnable);
}

// A handle that is not live selects the default descriptor instead of failing. The blend and
// depth-stencil setters do the same, so m_state always holds a descriptor that the clears can
// restore from.
void GLDevice::SetRasterizerState(GfxRasterizerState state)
{
    const GfxRasterizerDesc* desc = m_rasterizerStates.Get(state.id);
    m_state.rasterizer = desc != nullptr ? state : GfxRasterizerState{};
    m_state.rasterizerDesc = desc != nullptr ? *desc : GfxRasterizerDesc{};
    ApplyRasterizer(m_state.rasterizerDesc);
}

void GLDevice::SetViewport(const GfxViewport& viewport)
{
    // GL rejects a negative size and would keep the old viewport, so it is clamped to an empty
    // one.
    glViewport(viewport.x, viewport.y, std::max(viewport.width, 0), std::max(viewport.height, 0));
    glDepthRange(viewport.minDepth, viewport.maxDepth);
}

void GLDevice::SetScissorRect(const GfxRect& rect)
{
    // GL takes a size where the rectangle has edges: left 10 and right 110 give a width of 100.
    // Reversed edges give an empty scissor, which lets no pixel through.
    glScissor(rect.left, rect.top, std::max(rect.right - rect.left, 0), std::max(rect.bottom - rect.top, 0));
}

void GLDevice::SetBlendState(GfxBlendState state, const float blendFactor[4])
{
    const GfxBlendDesc* desc = m_blendStates.Get(state.id);
    m_state.blend = desc != nullptr ? state : GfxBlendState{};
    m_state.blendDesc = desc != nullptr ? *desc : GfxBlendDesc{};
    // A null factor means (1, 1, 1, 1).
    for (int i = 0; i < 4; ++i) {
        m_state.blendFactor[i] = blendFactor != nullptr ? blendFactor[i] : 1.0f;
    }
    ApplyBlend(m_state.blendDesc);
    glBlendColor(m_state.blendFactor[0], m_state.blendFactor[1], m_state.blendFactor[2], m_state.blendFactor[3]);
}

// Besides applying the tests, this decides whether the depth target joins or leaves the
// framebuffer. The new descriptor must be in m_state first, because DepthTargetWanted reads it
// from there.
void GLDevice::SetDepthStencilState(GfxDepthStencilState state, uint32_t stencilRef)
{
    const GfxDepthStencilDesc* desc = m_depthStencilStates.Get(state.id);
    m_state.depthStencil = desc != nullptr ? state : GfxDepthStencilState{};
    m_state.depthStencilDesc = desc != nullptr ? *desc : GfxDepthStencilDesc{};
    m_state.stencilRef = stencilRef;
    ApplyDepthStencil(m_state.depthStencilDesc, stencilRef);
    GLTextureRecord* depth = ViewTexture(kGfxObjectDepthStencilView, m_state.depthTarget.id);
    if (depth == nullptr || m_state.depthAttached == DepthTargetWanted()) {
        return;
    }
    // Each change of framebuffer ends the software rasteriser's scene, so a depth target whose tests turn on and
    // off often in a frame, between two of its clears, stays once it has been added a few times.
    if (!m_state.depthAttached) {
        // AttachesOf has to read the old attachesFrame before the next line overwrites it. A count
        // of 2 left from an earlier frame reads as 0 here, so the new frame starts at 1.
        depth->attaches = AttachesOf(*depth) + 1;
        depth->attachesFrame = m_framesPresented;
        RebindTargets();
    } else if (AttachesOf(*depth) < kGLDepthAttaches) {
        RebindTargets();
    }
}

// A count belongs to the frame stored beside it and reads as 0 in another frame, so no pass over
// the textures is needed to reset the counts when a frame ends.
uint32_t GLDevice::AttachesOf(const GLTextureRecord& depth) const
{
    return depth.attachesFrame == m_framesPresented ? depth.attaches : 0;
}

// Without lazyDepth the depth target is always wanted. With it, the target is wanted while a depth
// or stencil test is on, or once it has been attached kGLDepthAttaches times in this frame since
// its last clear.
bool GLDevice::DepthTargetWanted()
{
    const GfxDepthStencilDesc& desc = m_state.depthStencilDesc;
    const GLTextureRecord* depth = ViewTexture(kGfxObjectDepthStencilView, m_state.depthTarget.id);
    return !m_limits.lazyDepth || desc.depthEnable || desc.stencilEnable ||
           (depth != nullptr && AttachesOf(*depth) >= kGLDepthAttaches);
}

// --- Shaders and their resources

void GLDevice::SetProgram(GfxProgram program)
{
    GLProgramRecord* record = m_programs.Get(program.id);
    m_state.program = record != nullptr ? program : GfxProgram{};
    // A program that is not live leaves none in use; the draw then fails in CheckDrawable, not
    // here.
    glUseProgram(record != nullptr ? record->name : 0);
}

void GLDevice::SetInputLayout(GfxInputLayout layout)
{
    m_state.layout = m_layouts.Get(layout.id) != nullptr ? layout : GfxInputLayout{};
}

// Nothing is sent to GL yet. The attribute pointers depend on the layout, the program, the stride
// and the offset together, so PrepareVertices sets them at the draw, and these setters may be
// called in any order.
void GLDevice::SetVertexBuffer(GfxBuffer buffer, uint32_t stride, uint32_t offset)
{
    m_state.vertexBuffer = m_buffers.Get(buffer.id) != nullptr ? buffer : GfxBuffer{};
    m_state.stride = stride;
    m_state.offset = offset;
}

GfxResult GLDevice::SetConstantBuffer(uint32_t slot, GfxBuffer buffer)
{
    if (slot >= kGfxConstantBufferSlots) {
        return Fail(kGfxInvalidArg, "SetConstantBuffer: slot " + std::to_string(slot) + " (there are " +
                                        std::to_string(kGfxConstantBufferSlots) + ")");
    }
    GLBufferRecord* record = m_buffers.Get(buffer.id);
    // Id 0 empties the slot. Another id must name a live buffer whose flags are exactly the
    // constant buffer flag; on failure the slot keeps what it had.
    if (buffer.id != 0 && (record == nullptr || record->desc.bindFlags != kGfxBindConstantBuffer)) {
        return Fail(kGfxInvalidArg, "SetConstantBuffer: slot " + std::to_string(slot) +
                                        " given something that is not a constant buffer");
    }
    m_state.constantBuffers[slot] = buffer;
    glBindBufferBase(GL_UNIFORM_BUFFER, slot, record != nullptr ? record->name : 0);
    return kGfxOk;
}

void GLDevice::BindStage(uint32_t stage, GLTextureRecord* texture)
{
    if (texture != nullptr) {
        // These calls come before the name is read below, because a texture has the name 0 until
        // its storage has been allocated.
        MakeCopyBeforeRead(*texture);
        MakeStorage(*texture);
    }
    GLuint name = texture != nullptr ? texture->name : 0;
    bool multisampled = texture != nullptr && texture->target == GL_TEXTURE_2D_MULTISAMPLE;
    glActiveTexture(GL_TEXTURE0 + stage);
    // Both targets of the unit are set each time, one of them to 0, so a plain texture does not
    // stay bound beside a multisampled one that follows it, or the other way round.
    glBindTexture(GL_TEXTURE_2D, multisampled ? 0 : name);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, multisampled ? name : 0);
    glActiveTexture(GL_TEXTURE0 + kGfxTextureStages);
}

GfxResult GLDevice::SetShaderResource(uint32_t stage, GfxShaderResourceView view)
{
    if (stage >= kGfxTextureStages) {
        return Fail(kGfxInvalidArg, "SetShaderResource: stage " + std::to_string(stage) + " (there are " +
                                        std::to_string(kGfxTextureStages) + ")");
    }
    GLViewRecord* record = m_views[GL_ViewPool(kGfxObjectShaderResourceView)].Get(view.id);
    if (view.id != 0 && record == nullptr) {
        return Fail(kGfxInvalidArg, "SetShaderResource: stage " + std::to_string(stage) + " given no live view");
    }
    // A texture that is being drawn into is not sampled: the stage is left empty instead.
    if (record != nullptr && IsCurrentTarget(record->texture)) {
        record = nullptr;
    }
    GLTextureRecord* texture = record != nullptr ? m_textures.Get(record->texture) : nullptr;
    // A depth or stencil clear may still be waiting on this texture, and sampling must see its
    // result. The call accepts null, which is the case for an empty stage.
    MakePendingClear(texture);
    m_state.views[stage] = record != nullptr ? view : GfxShaderResourceView{};
    BindStage(stage, texture);
    return kGfxOk;
}

GfxResult GLDevice::SetSampler(uint32_t stage, GfxSamplerState sampler)
{
    if (stage >= kGfxTextureStages) {
        return Fail(kGfxInvalidArg, "SetSampler: stage " + std::to_string(stage) + " (there are " +
                                        std::to_string(kGfxTextureStages) + ")");
    }
    GLSamplerRecord* record = m_samplers.Get(sampler.id);
    if (sampler.id != 0 && record == nullptr) {
        return Fail(kGfxInvalidArg, "SetSampler: stage " + std::to_string(stage) + " given no live sampler");
    }
    m_state.samplers[stage] = sampler;
    // An empty stage gets the default sampler and not 0, since with 0 GL would use the texture's
    // own sampling parameters.
    glBindSampler(stage, record != nullptr ? record->name : m_defaultSampler);
    return kGfxOk;
}

// --- Render targets

bool GLDevice::IsCurrentTarget(uint32_t texture)
{
    // Texture ids are compared, not view ids, because different views can refer to the same
    // texture. Slots past the target count hold empty views, which match nothing.
    for (GfxRenderTargetView target : m_state.targets) {
        GLViewRecord* view = m_views[GL_ViewPool(kGfxObjectRenderTargetView)].Get(target.id);
        if (view != nullptr && view->texture == texture) {
            return true;
        }
    }
    // The depth target counts even while lazyDepth keeps it out of the framebuffer, since a later
    // state change can attach it without looking at the stages again.
    GLViewRecord* depth = m_views[GL_ViewPool(kGfxObjectDepthStencilView)].Get(m_state.depthTarget.id);
    return depth != nullptr && depth->texture == texture;
}

bool GLDevice::IsSampled(uint32_t texture)
{
    for (GfxShaderResourceView stage : m_state.views) {
        GLViewRecord* view = m_views[GL_ViewPool(kGfxObjectShaderResourceView)].Get(stage.id);
        if (view != nullptr && view->texture == texture) {
            return true;
        }
    }
    return false;
}

// Must run after the new targets are in m_state, because IsCurrentTarget reads them there.
// Emptying the stages keeps a draw from reading a texture that it also writes.
void GLDevice::UnbindTargetsFromStages()
{
    for (uint32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        GLViewRecord* view = m_views[GL_ViewPool(kGfxObjectShaderResourceView)].Get(m_state.views[stage].id);
        if (view != nullptr && IsCurrentTarget(view->texture)) {
            SetShaderResource(stage, {});
        }
    }
}

// Looks up a framebuffer by the GL names of its attachments and builds one on the first use of a
// set. The count is not part of the key: trailing empty targets only add GL_NONE draw buffers, so
// the result is the same. A new framebuffer stays bound for drawing, and RebindTargets binds the
// returned name in either case.
GLuint GLDevice::FramebufferFor(const std::array<GLTextureRecord*, kGfxRenderTargets>& colour, GLTextureRecord* depth,
                                uint32_t count)
{
    GLFramebuffer key;
    for (uint32_t i = 0; i < kGfxRenderTargets; ++i) {
        key.colour[i] = colour[i] != nullptr ? colour[i]->name : 0;
    }
    key.depth = depth != nullptr ? depth->name : 0;
    for (const GLFramebuffer& framebuffer : m_framebuffers) {
        if (framebuffer.colour == key.colour && framebuffer.depth == key.depth) {
            return framebuffer.name;
        }
    }
    glGenFramebuffers(1, &key.name);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, key.name);
    std::array<GLenum, kGfxRenderTargets> buffers{};
    for (uint32_t i = 0; i < kGfxRenderTargets; ++i) {
        if (colour[i] != nullptr) {
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, colour[i]->target, colour[i]->name, 0);
        }
        // Draw buffer i always maps to attachment i, with gaps kept: targets A, none, B give
        // attachment 0, GL_NONE, attachment 2. Shader outputs and the indices used by the clears
        // rely on this.
        buffers[i] = colour[i] != nullptr ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    }
    if (depth != nullptr) {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, depth->target, depth->name, 0);
    }
    // The draw buffers are stored in the framebuffer object, so a cached one needs no second call.
    // With a depth target alone, one GL_NONE entry is passed.
    glDrawBuffers(std::max(count, 1u), buffers.data());
    m_framebuffers.push_back(key);
    return key.name;
}

// GL may hand out a deleted texture's name again, and a cached framebuffer under the old name
// would then be taken for the new texture, so its entries must go with it. The name must not be 0,
// which marks an empty slot and would match framebuffers that have one.
void GLDevice::ForgetFramebuffers(GLuint texture)
{
    std::erase_if(m_framebuffers, [&](const GLFramebuffer& framebuffer) {
        bool uses = framebuffer.depth == texture ||
                    std::find(framebuffer.colour.begin(), framebuffer.colour.end(), texture) != framebuffer.colour.end();
        if (uses) {
            // GL falls back to framebuffer 0 when the bound one is deleted, so the recorded name
            // follows.
            if (m_state.framebuffer == framebuffer.name) {
                m_state.framebuffer = 0;
            }
            glDeleteFramebuffers(1, &framebuffer.name);
        }
        return uses;
    });
}

// Resolves the recorded views to textures, with null for a view that is no longer live. The depth
// texture comes back as null when lazyDepth leaves it out, so callers see what is to be attached
// and not what was set.
GLTextureRecord* GLDevice::BoundTargets(std::array<GLTextureRecord*, kGfxRenderTargets>* colour)
{
    *colour = {};
    bool any = false;
    for (uint32_t i = 0; i < m_state.targetCount; ++i) {
        (*colour)[i] = ViewTexture(kGfxObjectRenderTargetView, m_state.targets[i].id);
        any |= (*colour)[i] != nullptr;
    }
    GLTextureRecord* depth = ViewTexture(kGfxObjectDepthStencilView, m_state.depthTarget.id);
    // A depth target alone is still drawn into (its depth), whatever the tests.
    return depth != nullptr && any && !DepthTargetWanted() ? nullptr : depth;
}

// Works out the framebuffer and the pending flags again from the bound views. The flags sum up the
// state of all colour targets, so a draw tests a few booleans instead of visiting each texture.
void GLDevice::RebindTargets()
{
    std::array<GLTextureRecord*, kGfxRenderTargets> colour;
    GLTextureRecord* depth = BoundTargets(&colour);
    bool any = depth != nullptr;
    bool unmade = depth != nullptr && depth->name == 0;
    for (const GLTextureRecord* texture : colour) {
        any |= texture != nullptr;
        unmade |= texture != nullptr && texture->name == 0;
    }
    m_state.depthAttached = depth != nullptr;
    m_state.targetsUnmade = unmade;
    m_state.clearsPending = std::any_of(colour.begin(), colour.end(),
                                        [](const GLTextureRecord* texture) { return texture != nullptr && texture->clearColour; });
    m_state.copiesPending = std::any_of(colour.begin(), colour.end(), [](const GLTextureRecord* texture) {
        return texture != nullptr && (texture->copyOf != 0 || texture->copiedTo != 0);
    });
    // While one target has no GL texture yet, framebuffer 0 is bound and targetsUnmade stays set;
    // the first draw with vertices then calls MakeTargets. Storage is thus not allocated for
    // targets that are only bound.
    m_state.framebuffer = any && !unmade ? FramebufferFor(colour, depth, m_state.targetCount) : 0;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_state.framebuffer);
}

// The pending colour clears are made through the framebuffer the draw uses: a clear through another one would cost
// the software rasteriser a scene of its own.
void GLDevice::MakeTargetClears()
{
    // Index i works both as target slot and as draw buffer, as FramebufferFor set them up. With no
    // framebuffer the loop does nothing and the clears stay recorded on their textures, where
    // RebindTargets finds them again.
    m_state.clearsPending = false;
    for (uint32_t i = 0; i < m_state.targetCount && m_state.framebuffer != 0; ++i) {
        GLTextureRecord* colour = ViewTexture(kGfxObjectRenderTargetView, m_state.targets[i].id);
        if (colour != nullptr && colour->clearColour) {
            colour->clearColour = false;
            ClearColourNow(*colour, static_cast<int32_t>(i), colour->clearColourValue.data());
        }
    }
}

// Allocates the targets that have no GL texture, binds the framebuffer and makes the waiting
// clears, in that order, since each step needs the one before. If an allocation fails,
// targetsUnmade remains set and the next draw tries again.
GfxResult GLDevice::MakeTargets()
{
    std::array<GLTextureRecord*, kGfxRenderTargets> colour;
    GLTextureRecord* depth = BoundTargets(&colour);
    std::array<GLTextureRecord*, kGfxRenderTargets + 1> all{};
    std::copy(colour.begin(), colour.end(), all.begin());
    all.back() = depth;
    for (GLTextureRecord* texture : all) {
        GfxResult result = texture != nullptr && texture->name == 0 ? AllocateTexture(texture) : kGfxOk;
        if (result != kGfxOk) {
            return result;
        }
    }
    RebindTargets();
    // SetRenderTargets could not check these targets, because without storage there was no
    // framebuffer to ask about.
    if (m_state.framebuffer != 0 && glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        return Fail(kGfxInvalidArg, "Draw: the driver cannot draw into this set of targets");
    }
    MakeTargetClears();
    return kGfxOk;
}

// Checks the views, sizes and sample counts before touching m_state, so a call refused for one of
// these leaves the old targets bound. The completeness check at the end comes after the change,
// because the driver can only judge a framebuffer that exists.
GfxResult GLDevice::SetRenderTargets(uint32_t count, const GfxRenderTargetView* views, GfxDepthStencilView depth)
{
    if (count > kGfxRenderTargets || (count > 0 && views == nullptr)) {
        return Fail(kGfxInvalidArg, "SetRenderTargets: " + std::to_string(count) + " targets (at most 4, in an array)");
    }
    std::vector<GLTextureRecord*> textures;
    for (uint32_t i = 0; i < count; ++i) {
        GLTextureRecord* texture = ViewTexture(kGfxObjectRenderTargetView, views[i].id);
        if (views[i].id != 0 && texture == nullptr) {
            return Fail(kGfxInvalidArg, "SetRenderTargets: target " + std::to_string(i) + " is no live view");
        }
        textures.push_back(texture);
    }
    GLTextureRecord* depthTexture = ViewTexture(kGfxObjectDepthStencilView, depth.id);
    if (depth.id != 0 && depthTexture == nullptr) {
        return Fail(kGfxInvalidArg, "SetRenderTargets: the depth target is no live view");
    }
    textures.push_back(depthTexture);
    const GLTextureRecord* first = nullptr;
    for (const GLTextureRecord* texture : textures) {
        if (texture == nullptr) {
            continue;
        }
        // Each texture is compared with the one before it, which makes all of them equal in the
        // end. A 1024x768 colour target with a 512x512 depth target is refused; empty slots are
        // passed over.
        if (first != nullptr && (texture->desc.width != first->desc.width || texture->desc.height != first->desc.height ||
                                 texture->desc.sampleCount != first->desc.sampleCount)) {
            return Fail(kGfxInvalidArg, "SetRenderTargets: targets differ in size or sample count");
        }
        first = texture;
    }
    // The whole array is emptied first, so going from three targets to one leaves no old views in
    // slots 1 and 2.
    m_state.targets = {};
    std::copy(views, views + count, m_state.targets.begin());
    m_state.targetCount = count;
    m_state.depthTarget = depth;
    UnbindTargetsFromStages();
    RebindTargets();
    if (m_state.framebuffer != 0 && glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        return Fail(kGfxInvalidArg, "SetRenderTargets: the driver cannot draw into this set of targets");
    }
    return kGfxOk;
}

// --- Clears

void GLDevice::AttachScratch(GLenum binding, GLTextureRecord& texture, uint32_t level)
{
    if (binding == GL_READ_FRAMEBUFFER) {
        MakeCopyBeforeRead(texture);
    } else {
        MakeCopiesBeforeWrite(texture);
    }
    MakeStorage(texture); // before the binding below: a pending clear uses the draw scratch framebuffer
    GLuint framebuffer = binding == GL_READ_FRAMEBUFFER ? m_readFramebuffer : m_drawFramebuffer;
    GLenum attachment = AttachmentOf(texture);
    glBindFramebuffer(binding, framebuffer);
    glFramebufferTexture2D(binding, attachment, texture.target, texture.name, level);
    // A depth texture leaves the colour attachment empty, and naming that attachment as a read or
    // draw buffer would make the framebuffer incomplete, so GL_NONE is selected.
    GLenum buffer = attachment == GL_COLOR_ATTACHMENT0 ? GL_COLOR_ATTACHMENT0 : GL_NONE;
    if (binding == GL_READ_FRAMEBUFFER) {
        glReadBuffer(buffer);
    } else {
        glDrawBuffer(buffer);
    }
}

void GLDevice::DetachScratch(GLenum binding)
{
    // Both attachment points are emptied, whichever was used. Otherwise a leftover texture could
    // stay attached beside the next one, with another size or sample count.
    glFramebufferTexture2D(binding, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(binding, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    if (binding == GL_DRAW_FRAMEBUFFER) {
        // The scratch framebuffer took the draw binding, and Draw does not bind the targets again,
        // so the current framebuffer has to be put back here.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_state.framebuffer);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    }
}

// The draw buffer of the current framebuffer that holds the texture, or -1. A clear of a bound
// target goes to that framebuffer: switching away would cost the software rasterizer a scene.
int32_t GLDevice::BoundColourIndex(const GLTextureRecord& texture)
{
    for (uint32_t i = 0; i < m_state.targetCount && m_state.framebuffer != 0; ++i) {
        if (ViewTexture(kGfxObjectRenderTargetView, m_state.targets[i].id) == &texture) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Normally only records the colour, and the next draw into the target makes the clear. A second
// clear before that draw just replaces the value, so the two cost one GL clear.
GfxResult GLDevice::ClearRenderTargetView(GfxRenderTargetView view, const float rgba[4])
{
    GLTextureRecord* texture = ViewTexture(kGfxObjectRenderTargetView, view.id);
    if (texture == nullptr || rgba == nullptr) {
        return Fail(kGfxInvalidArg, "ClearRenderTargetView: no live view or no colour");
    }
    const GLViewRecord* record = m_views[GL_ViewPool(kGfxObjectRenderTargetView)].Get(view.id);
    MoveCopyOnClear(record->texture, *texture);
    // A bound stage samples the texture as it is now.
    if (texture->desc.usage == GfxUsage::Staging || (texture->name != 0 && IsSampled(record->texture))) {
        // The clear made now covers the whole texture, so one still waiting is dropped; left set,
        // it would wipe out later drawing.
        texture->clearColour = false;
        ClearColourNow(*texture, BoundColourIndex(*texture), rgba);
        return kGfxOk;
    }
    texture->clearColour = true;
    std::copy(rgba, rgba + 4, texture->clearColourValue.begin());
    // Only a bound target needs the flag now. A clear recorded on another texture is noticed by
    // RebindTargets when that texture becomes a target.
    m_state.clearsPending |= BoundColourIndex(*texture) >= 0;
    return kGfxOk;
}

// A drawBuffer of 0 or more clears through the current framebuffer; a negative one goes through
// the scratch framebuffer, where the texture is draw buffer 0.
void GLDevice::ClearColourNow(GLTextureRecord& texture, int32_t drawBuffer, const float rgba[4])
{
    if (drawBuffer < 0) {
        AttachScratch(GL_DRAW_FRAMEBUFFER, texture, 0);
    }
    // The scissor and the colour mask limit a GL clear too, so both are opened to reach every
    // pixel and channel. ApplyBlend then restores the mask from the recorded descriptor.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, std::max(drawBuffer, 0), rgba);
    ApplyBlend(m_state.blendDesc);
    SetEnabled(GL_SCISSOR_TEST, m_state.rasterizerDesc.scissorEnable);
    if (drawBuffer < 0) {
        DetachScratch(GL_DRAW_FRAMEBUFFER);
    }
}

GfxResult GLDevice::ClearDepthStencilView(GfxDepthStencilView view, uint32_t flags, float depth, uint8_t stencil)
{
    GLViewRecord* record = m_views[GL_ViewPool(kGfxObjectDepthStencilView)].Get(view.id);
    GLTextureRecord* texture = record != nullptr ? m_textures.Get(record->texture) : nullptr;
    if (texture == nullptr) {
        return Fail(kGfxInvalidArg, "ClearDepthStencilView: no live view");
    }
    bool clearDepth = flags & kGfxClearDepth;
    bool clearStencil = flags & kGfxClearStencil;
    if (!clearDepth && !clearStencil) {
        return kGfxOk;
    }
    // The limit on attaching counts between two clears, so a clear starts the count again and the
    // target may once more be left out.
    texture->attaches = 0;
    // A bound stage samples the texture as it is now.
    if (IsSampled(record->texture)) {
        // The new clear may cover only depth or only stencil, so the waiting one is made first;
        // otherwise its other half would be lost.
        MakePendingClear(texture);
        ClearDepthStencilNow(*texture, clearDepth, clearStencil, depth, stencil);
        return kGfxOk;
    }
    // Depth and stencil are recorded apart, so a depth clear to 1.0 followed by a stencil clear to
    // 0 keeps both, and they are later made in one GL call.
    if (clearDepth) {
        texture->clearDepth = true;
        texture->clearDepthValue = depth;
    }
    if (clearStencil) {
        texture->clearStencil = true;
        texture->clearStencilValue = stencil;
    }
    return kGfxOk;
}

void GLDevice::MakePendingClear(GLTextureRecord* texture)
{
    if (texture == nullptr || (!texture->clearDepth && !texture->clearStencil)) {
        return;
    }
    const bool depth = texture->clearDepth, stencil = texture->clearStencil;
    // The flags are dropped before the clear runs: it can pass through AttachScratch and
    // MakeStorage, which must not find the same clear still waiting.
    texture->clearDepth = texture->clearStencil = false;
    ClearDepthStencilNow(*texture, depth, stencil, texture->clearDepthValue, texture->clearStencilValue);
}

void GLDevice::ClearDepthStencilNow(GLTextureRecord& texture, bool depth, bool stencil, float depthValue,
                                    uint8_t stencilValue)
{
    // Being the recorded depth target is not enough, since lazyDepth may have left it out of the
    // framebuffer; it must really be attached to be cleared there.
    bool bound = m_state.framebuffer != 0 && m_state.depthAttached &&
                 ViewTexture(kGfxObjectDepthStencilView, m_state.depthTarget.id) == &texture;
    if (!bound) {
        AttachScratch(GL_DRAW_FRAMEBUFFER, texture, 0);
    }
    // The scissor, the depth mask and the stencil mask all limit a clear, so they are opened here
    // and put back from m_state below.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    GLint stencilWord = stencilValue;
    if (depth && stencil) {
        glClearBufferfi(GL_DEPTH_STENCIL, 0, depthValue, stencilWord);
    } else if (depth) {
        glClearBufferfv(GL_DEPTH, 0, &depthValue);
    } else {
        // Reached for stencil alone: both callers make sure that at least one of the two is asked
        // for.
        glClearBufferiv(GL_STENCIL, 0, &stencilWord);
    }
    ApplyDepthStencil(m_state.depthStencilDesc, m_state.stencilRef);
    SetEnabled(GL_SCISSOR_TEST, m_state.rasterizerDesc.scissorEnable);
    if (!bound) {
        DetachScratch(GL_DRAW_FRAMEBUFFER);
    }
}

// --- Draws

GfxResult GLDevice::CheckDrawable(const GLProgramRecord** programOut)
{
    const GLProgramRecord* program = m_programs.Get(m_state.program.id);
    if (program == nullptr) {
        return Fail(kGfxInvalidCall, "Draw: no program is set");
    }
    if (m_state.topology == GfxTopology::Undefined || static_cast<size_t>(m_state.topology) >= std::size(kTopologies)) {
        return Fail(kGfxInvalidCall, "Draw: no primitive topology is set");
    }
    for (const GfxConstantBufferInfo& block : program->info.constantBuffers) {
        const GLBufferRecord* buffer = m_buffers.Get(m_state.constantBuffers[block.slot].id);
        // A buffer larger than the block is accepted; a smaller one would let the shader read past
        // its end. A block of 64 bytes needs a byteWidth of at least 64.
        if (buffer == nullptr || buffer->desc.byteWidth < static_cast<uint32_t>(block.size)) {
            return Fail(kGfxInvalidCall, "Draw: constant buffer '" + block.name + "' needs " + std::to_string(block.size) +
                                             " bytes at slot " + std::to_string(block.slot) + " and the slot holds " +
                                             (buffer != nullptr ? std::to_string(buffer->desc.byteWidth) + " bytes" : "none"));
        }
    }
    // A draw that tests depth or stencil reads the depth target as its clears left it.
    const GfxDepthStencilDesc& tests = m_state.depthStencilDesc;
    if (m_state.depthAttached && (tests.depthEnable || tests.stencilEnable)) {
        MakePendingClear(ViewTexture(kGfxObjectDepthStencilView, m_state.depthTarget.id));
    }
    *programOut = program;
    return kGfxOk;
}

void GLDevice::ApplyAttributes(const GLLayoutRecord& layout, uint32_t layoutId, const GLBufferRecord& buffer, uint32_t base)
{
    // Consecutive draws often share these five values, and then GL already has the right pointers.
    // The program is one of them because the layout's locations are matched to a program.
    if (m_attributes.layout == layoutId && m_attributes.program == m_state.program.id &&
        m_attributes.buffer == buffer.name && m_attributes.stride == m_state.stride && m_attributes.base == base) {
        return;
    }
    // Each pointer call below captures the buffer bound here, so the binding has to come first.
    glBindBuffer(GL_ARRAY_BUFFER, buffer.name);
    uint32_t enabled = 0;
    for (const GfxLayoutAttribute& attribute : layout.attributes) {
        const GfxFormatInfo& format = Gfx_FormatInfo(attribute.format);
        GLenum type = GL_Format(attribute.format).transferType;
        const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(base + attribute.offset));
        // Integer formats reach the shader as integers. Other types that are not float are
        // normalised, so an unsigned byte of 255 reads as 1.0.
        if (format.integer) {
            glVertexAttribIPointer(attribute.location, format.components, type, m_state.stride, pointer);
        } else {
            glVertexAttribPointer(attribute.location, format.components, type, type != GL_FLOAT, m_state.stride, pointer);
        }
        enabled |= 1u << attribute.location;
    }
    // Visits only the arrays whose state differs, lowest bit first. With 0b0111 wanted and 0b0101
    // enabled before, changed is 0b0010 and only location 1 is switched on.
    for (uint32_t changed = enabled ^ m_attributes.enabled; changed != 0; changed &= changed - 1) {
        const auto location = static_cast<GLuint>(std::countr_zero(changed));
        if ((enabled >> location) & 1u) {
            glEnableVertexAttribArray(location);
        } else {
            glDisableVertexAttribArray(location);
        }
    }
    m_attributes = {layoutId, m_state.program.id, buffer.name, m_state.stride, base, enabled};
}

// Checks that the draw's vertices lie inside the buffer and sets up the attributes. On success
// *first has been moved by the whole strides in the buffer offset, and the caller must draw from
// that value.
GfxResult GLDevice::PrepareVertices(const GLProgramRecord& program, uint64_t* first, uint64_t last)
{
    if (program.info.inputs.empty()) {
        return kGfxOk;
    }
    GLLayoutRecord* layout = m_layouts.Get(m_state.layout.id);
    GLBufferRecord* buffer = m_buffers.Get(m_state.vertexBuffer.id);
    if (layout == nullptr || buffer == nullptr || m_state.stride == 0) {
        return Fail(kGfxInvalidCall, "Draw: the program reads vertex inputs and no input layout, vertex buffer or "
                                     "stride is set");
    }
    if (buffer->mapped) {
        return Fail(kGfxInvalidCall, "Draw: the vertex buffer is mapped");
    }
    // A layout is matched again when it is used with a program other than the one it was last
    // matched to, so one layout can serve several programs.
    if (layout->program != m_state.program.id && MatchLayout(layout, m_state.program.id, program) != kGfxOk) {
        return Fail(kGfxInvalidCall, "Draw: " + m_error);
    }
    // Whole strides of the offset move into the first vertex: offset 100 with stride 32 gives base
    // 4 and shift 3. Draws that step through one buffer in whole vertices then keep the same base,
    // and ApplyAttributes can return early.
    uint32_t base = m_state.offset % m_state.stride;
    uint64_t shift = m_state.offset / m_state.stride;
    *first += shift;
    last += shift;
    // The last vertex needs only its attributes, not a full stride. With base 4, last 10, stride
    // 32 and 24 vertex bytes, the buffer must hold 4 + 320 + 24 = 348 bytes. The sum is 64-bit and
    // does not wrap.
    if (base + last * m_state.stride + layout->vertexBytes > buffer->desc.byteWidth) {
        return Fail(kGfxInvalidArg, "Draw: vertices " + std::to_string(*first) + " to " + std::to_string(last) +
                                        " read past the end of the " + std::to_string(buffer->desc.byteWidth) +
                                        "-byte vertex buffer");
    }
    ApplyAttributes(*layout, m_state.layout.id, *buffer, base);
    buffer->drawnFrom = true;
    buffer->drawnIn[buffer->current] = m_serial;
    return kGfxOk;
}

// Only triangle lists can be cut, since a strip shares vertices across the cut. drawPiece must be
// a multiple of 3, or a triangle would be split between two calls. Callers return early for a
// count of 0, so their loops always advance.
uint32_t GLDevice::PieceOf(uint32_t count) const
{
    bool pieces = m_limits.drawPiece != 0 && m_state.topology == GfxTopology::TriangleList;
    return pieces ? m_limits.drawPiece : count;
}

GfxResult GLDevice::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    // The order matters: copies come before anything writes to the targets. MakeTargets makes the
    // waiting clears itself, so the other branch is for targets that already have storage.
    if (vertexCount > 0 && m_state.copiesPending) {
        MakeTargetCopies();
    }
    if (vertexCount > 0 && m_state.targetsUnmade) {
        GfxResult made = MakeTargets();
        if (made != kGfxOk) {
            return made;
        }
    } else if (vertexCount > 0 && m_state.clearsPending) {
        MakeTargetClears();
    }
    // An empty draw, or one with no targets, succeeds without checking the remaining state.
    if (vertexCount == 0 || m_state.framebuffer == 0) {
        return kGfxOk;
    }
    const GLProgramRecord* program = nullptr;
    GfxResult result = CheckDrawable(&program);
    uint64_t first = startVertex;
    if (result == kGfxOk) {
        // The last vertex is inclusive: start 10 and count 6 check vertices 10 to 15. The count is
        // at least 1 here, so the subtraction cannot wrap.
        result = PrepareVertices(*program, &first, first + vertexCount - 1);
    }
    if (result != kGfxOk) {
        return result;
    }
    // GL takes the first vertex as a signed 32-bit value, so the range is checked in 64 bits
    // before the casts below.
    if (first + vertexCount > uint64_t(INT32_MAX)) {
        return Fail(kGfxInvalidArg, "Draw: vertices from " + std::to_string(first) + " are out of range");
    }
    const GLenum mode = kTopologies[static_cast<size_t>(m_state.topology)];
    const uint32_t piece = PieceOf(vertexCount);
    // With a piece of 3000, a list of 6600 vertices is drawn as 3000, 3000 and 600.
    for (uint32_t done = 0; done < vertexCount; done += piece) {
        glDrawArrays(mode, static_cast<GLint>(first + done), static_cast<GLsizei>(std::min(piece, vertexCount - done)));
    }
    return kGfxOk;
}

void GLDevice::SetIndexBuffer(GfxBuffer buffer, uint32_t offset)
{
    const GLBufferRecord* record = m_buffers.Get(buffer.id);
    // The flags must be exactly the index buffer flag. Anything else leaves no index buffer bound,
    // which DrawIndexed reports.
    bool index = record != nullptr && record->desc.bindFlags == kGfxBindIndexBuffer;
    m_state.indexBuffer = index ? buffer : GfxBuffer{};
    m_state.indexOffset = offset;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index ? record->name : 0);
}

GfxResult GLDevice::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    if (indexCount > 0 && m_state.copiesPending) {
        MakeTargetCopies();
    }
    if (indexCount > 0 && m_state.targetsUnmade) {
        GfxResult made = MakeTargets();
        if (made != kGfxOk) {
            return made;
        }
    } else if (indexCount > 0 && m_state.clearsPending) {
        MakeTargetClears();
    }
    if (indexCount == 0 || m_state.framebuffer == 0) {
        return kGfxOk;
    }
    const GLProgramRecord* program = nullptr;
    GfxResult result = CheckDrawable(&program);
    if (result != kGfxOk) {
        return result;
    }
    const GLBufferRecord* indices = m_buffers.Get(m_state.indexBuffer.id);
    if (indices == nullptr) {
        return Fail(kGfxInvalidCall, "DrawIndexed: no index buffer is set");
    }
    // Offset 100, start 6 and count 30 need 100 + (6 + 30) * 2 = 172 bytes. The 64-bit sum keeps
    // large values from wrapping past the check.
    uint64_t end = uint64_t(m_state.indexOffset) + (uint64_t(startIndex) + indexCount) * sizeof(uint16_t);
    if (end > indices->desc.byteWidth) {
        return Fail(kGfxInvalidArg, "DrawIndexed: indices " + std::to_string(startIndex) + " to " +
                                        std::to_string(uint64_t(startIndex) + indexCount - 1) + " read past the end of the " +
                                        std::to_string(indices->desc.byteWidth) + "-byte index buffer");
    }
    // The highest index used gives the last vertex to check against the vertex buffer. It is
    // searched for in the index data, starting from the buffer offset turned into a number of
    // 16-bit indices.
    uint32_t largest = GL_MaxIndex(*indices, m_state.indexOffset / sizeof(uint16_t) + startIndex, indexCount);
    if (baseVertex < 0 || uint64_t(baseVertex) + largest > uint64_t(INT32_MAX)) {
        return Fail(kGfxInvalidArg, "DrawIndexed: base vertex " + std::to_string(baseVertex) + " is out of range");
    }
    uint64_t first = uint64_t(baseVertex);
    // The base vertex stands in for the first vertex, so the shift from the buffer offset is added
    // to it and reaches GL as the new base.
    result = PrepareVertices(*program, &first, first + largest);
    if (result != kGfxOk) {
        return result;
    }
    const GLenum mode = kTopologies[static_cast<size_t>(m_state.topology)];
    const uint32_t piece = PieceOf(indexCount);
    for (uint32_t done = 0; done < indexCount; done += piece) {
        // The byte offset of the piece's first index in the bound index buffer, in the pointer GL takes for it.
        const void* at = reinterpret_cast<const void*>(
            static_cast<uintptr_t>(m_state.indexOffset + (uint64_t(startIndex) + done) * sizeof(uint16_t)));
        // All pieces share one base vertex; only the place in the index buffer moves on.
        glDrawElementsBaseVertex(mode, static_cast<GLsizei>(std::min(piece, indexCount - done)), GL_UNSIGNED_SHORT, at,
                                 static_cast<GLint>(first));
    }
    return kGfxOk;
}
