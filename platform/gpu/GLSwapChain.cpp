// The swap chain on GL: an off-screen back buffer that Present copies into the window, or keeps
// as the frame when headless.
#include "platform/gpu/GLDevice.h"

#include "platform/gpu/GfxFormat.h"
#include "platform/window/OSDisplay.h"

namespace {

// Reported by GetContainingOutput when there is no window to ask.
constexpr int32_t kHeadlessRefreshRate = 60;

// UNKNOWN is refused here too, so ResizeBuffers swaps it for the current format before asking.
bool IsSwapChainFormat(GfxFormat format)
{
    return format == GfxFormat::B8G8R8A8_UNORM || format == GfxFormat::R8G8B8A8_UNORM;
}

} // namespace

// Owns the back buffer and holds a plain reference to the device, which must outlive it. A null
// Backend().Window() means headless, and it is looked up at each call, not stored.
class GLSwapChain final : public GfxSwapChain {
public:
    GLSwapChain(GLDevice& device, const GfxSwapChainDesc& desc, GfxTexture backBuffer)
        : m_device(device), m_desc(desc), m_backBuffer(backBuffer)
    {
    }

    ~GLSwapChain() override
    {
        // The back buffer goes first, while the device still counts this swap chain as its own.
        // The device keeps a bare pointer to it and refuses a second one while that is set, so it
        // has to be told.
        m_device.DestroyBackBuffer(m_backBuffer);
        m_device.SwapChainGone();
    }

    GfxSwapChainDesc GetDesc() const override { return m_desc; }
    GfxTexture GetBuffer() override { return m_backBuffer; }

    // Ends the frame: the fence closes the submission that holds the frame's draws, so later
    // discards can tell when buffers drawn from in it are free. The second argument is ignored.
    GfxResult Present(uint32_t syncInterval, uint32_t) override
    {
        GLWindow* window = m_device.Backend().Window();
        m_device.FenceSubmission();
        m_device.FrameEnded();
        if (window == nullptr) {
            // No swap follows to push the commands out, so they are flushed by hand.
            glFlush();
            return kGfxOk;
        }
        // The interval is set only when the request changes. The field starts at -1, so a first
        // Present with 0 still reaches the window.
        if (static_cast<int32_t>(syncInterval) != m_syncInterval) {
            // Drivers without intervals above 1 still get vertical sync.
            if (!window->SetSwapInterval(static_cast<int32_t>(syncInterval))) {
                window->SetSwapInterval(syncInterval > 0 ? 1 : 0);
            }
            // Keeps the interval asked for, not the one granted: if 2 is refused and 1 set
            // instead, the next Present with 2 does not try again.
            m_syncInterval = static_cast<int32_t>(syncInterval);
        }
        // A shown texture that has died since ShowTexture falls back to the back buffer.
        m_device.BlitToWindow(m_source && m_device.LiveTexture(m_source) ? m_source : m_backBuffer);
        window->Swap();
        return kGfxOk;
    }

    // An empty texture goes back to the back buffer. A refused one leaves the earlier choice in
    // place.
    GfxResult ShowTexture(GfxTexture texture) override
    {
        GfxResult result = texture ? m_device.CheckPresentSource(texture, m_backBuffer) : kGfxOk;
        if (result == kGfxOk) {
            m_source = texture;
        }
        return result;
    }

    GfxResult ResizeBuffers(int32_t bufferCount, int32_t width, int32_t height, GfxFormat format, uint32_t flags) override
    {
        // UNKNOWN keeps the current format, just as a buffer count of 0 keeps the current count
        // below.
        GfxFormat newFormat = format == GfxFormat::UNKNOWN ? m_desc.format : format;
        if (width < 1 || height < 1 || bufferCount < 0 || !IsSwapChainFormat(newFormat)) {
            return m_device.Fail(kGfxInvalidArg, "ResizeBuffers: " + std::to_string(width) + " x " +
                                                     std::to_string(height) + " in " + Gfx_FormatName(newFormat));
        }
        GfxResult result = m_device.ResizeBackBuffer(m_backBuffer, width, height, newFormat);
        if (result == kGfxOk) {
            // The shown texture was checked against the back buffer before the resize, so the
            // choice is dropped. The description changes only on success, and a failed resize
            // leaves GetDesc as it was.
            m_source = {};
            m_desc.width = width;
            m_desc.height = height;
            m_desc.format = newFormat;
            m_desc.bufferCount = bufferCount > 0 ? bufferCount : m_desc.bufferCount;
            m_desc.flags = flags;
        }
        return result;
    }

    GfxResult SetFullscreenState(bool fullscreen) override
    {
        GLWindow* window = m_device.Backend().Window();
        if (window == nullptr) {
            // With no window the state is only remembered, so that GetFullscreenState answers what
            // was last set.
            m_headlessFullscreen = fullscreen;
            return kGfxOk;
        }
        std::string error;
        GfxResult result = window->SetFullscreen(fullscreen, &error);
        return result == kGfxOk ? kGfxOk : m_device.Fail(result, "SetFullscreenState: " + error);
    }

    // Asks the window itself rather than a stored wish, so a refused switch shows up here.
    bool GetFullscreenState() const override
    {
        GLWindow* window = m_device.Backend().Window();
        return window != nullptr ? window->Fullscreen() : m_headlessFullscreen;
    }

    GfxResult GetContainingOutput(GfxOutputDesc* output) override
    {
        *output = {};
        GLWindow* window = m_device.Backend().Window();
        if (window == nullptr) {
            // The headless window stands on the primary headless monitor: the display a game sizes itself for.
            const OSRect monitor = OSDisplay_Primary();
            *output = {"headless", {monitor.left, monitor.top, monitor.right, monitor.bottom}, kHeadlessRefreshRate};
            return kGfxOk;
        }
        std::string error;
        GfxResult result = window->Output(output, &error);
        return result == kGfxOk ? kGfxOk : m_device.Fail(result, "GetContainingOutput: " + error);
    }

    GfxResult WaitForVBlank() override
    {
        return m_device.Fail(kGfxUnsupported, "WaitForVBlank: vertical blanks cannot be waited for here");
    }

    GfxResult GetFrameStatistics(GfxFrameStatistics* statistics) override
    {
        *statistics = {};
        return m_device.Fail(kGfxUnsupported, "GetFrameStatistics: the display gives no frame statistics here");
    }

private:
    GLDevice& m_device;
    GfxSwapChainDesc m_desc;
    GfxTexture m_backBuffer;
    // Only a handle, checked for life at each Present.
    GfxTexture m_source;  // shown in the back buffer's place; empty for the back buffer
    int32_t m_syncInterval = -1;
    bool m_headlessFullscreen = false;
};

// The caller owns the swap chain and the device only points at it; one may exist at a time.
GfxResult GLDevice::CreateSwapChain(const GfxSwapChainDesc& desc, std::unique_ptr<GfxSwapChain>* swapChain)
{
    // Destroys a swap chain the caller still holds here before the check below, and leaves null
    // behind on every failure.
    swapChain->reset();
    if (m_swapChain != nullptr) {
        return Fail(kGfxInvalidCall, "CreateSwapChain: the device already has a swap chain");
    }
    if (desc.width < 1 || desc.height < 1 || desc.bufferCount < 1 || !IsSwapChainFormat(desc.format)) {
        return Fail(kGfxInvalidArg, "CreateSwapChain: " + std::to_string(desc.width) + " x " +
                                        std::to_string(desc.height) + ", " + std::to_string(desc.bufferCount) +
                                        " buffer(s) of " + Gfx_FormatName(desc.format));
    }
    GfxTexture backBuffer;
    GfxResult result = CreateBackBuffer(desc.width, desc.height, desc.format, &backBuffer);
    if (result != kGfxOk) {
        return result;
    }
    auto created = std::make_unique<GLSwapChain>(*this, desc, backBuffer);
    // Set before the fullscreen switch, so the device already knows its swap chain by then.
    m_swapChain = created.get();
    if (desc.fullscreen) {
        // A display that refuses leaves the swap chain windowed; GetFullscreenState tells.
        created->SetFullscreenState(true);
    }
    *swapChain = std::move(created);
    return kGfxOk;
}

// Leaves the window's framebuffer filled, ready for Swap, and puts the drawing state it disturbed
// back afterwards. A texture larger than the window is cropped, and a smaller one leaves black
// around it.
void GLDevice::BlitToWindow(GfxTexture texture)
{
    // A texture due a copy shows the copy's source, which holds its colours.
    GLTextureRecord* record = &ColoursHolder(*m_textures.Get(texture.id));
    MakeStorage(*record); // its pending clear, through the scratch framebuffer while the current one is still bound
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    m_backend->Window()->DrawableSize(&windowWidth, &windowHeight);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Scissor and colour mask both limit a clear, and the scissor also cuts a blit. Left as the
    // last draw had them, parts of the window could keep old pixels.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, 0, black);
    AttachScratch(GL_READ_FRAMEBUFFER, *record, 0);
    // Clipping to the smaller size keeps the blit unscaled. A 640 x 480 texture in an 800 x 600
    // window goes from y 600 down to y 120, so its row 0 lands on the window's top row.
    int32_t width = std::min(record->desc.width, windowWidth);
    int32_t height = std::min(record->desc.height, windowHeight);
    // The back buffer's rows run top-down and the window's bottom-up: the blit flips, unscaled,
    // into the window's top-left corner.
    glBlitFramebuffer(0, 0, width, height, 0, windowHeight, width, windowHeight - height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    DetachScratch(GL_READ_FRAMEBUFFER);
    // Bring back the colour mask and the scissor changed above, from the state the device last
    // recorded.
    ApplyBlend(m_state.blendDesc);
    ApplyRasterizer(m_state.rasterizerDesc);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_state.framebuffer);
}
