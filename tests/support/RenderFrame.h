// The renderer started in-process for a test, and frames read back from it.
//
// RenderSession starts the whole backend at a canvas size, headless on the EGL device or on the recording fake
// (whose calls the test reads and whose results it scripts; a re-created device is a new fake, which Recorder()
// follows), and shuts it down at the end. The read-back helpers give the FrameTexture as 32-bit pixels, rows top
// to bottom, and draw coloured quads in pixels through the vertex batch.
#pragma once

#include "assets/TexturePages.h"
#include "core/MemoryManager.h"
#include "platform/gpu/GfxRecorder.h"
#include "render/FramePacing.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/RenderStateManager.h"
#include "render/SharedRunnerBlock.h"

#include <cstring>
#include <memory>
#include <vector>

// ColourWord byte order: R, G, B, A in memory.
constexpr uint32_t RenderRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return r | (g << 8) | (b << 16) | (uint32_t(a) << 24);
}

class RenderSession {
public:
    enum class Device { Headless, Recorder };

    RenderSession(Device device, int32_t width, int32_t height, uint32_t screenFlags = 0)
    {
        SharedRunnerBlock_Reset();
        FramePacing_Reset();
        g_SharedRunnerBlock.canvasWidth = width;
        g_SharedRunnerBlock.canvasHeight = height;
        s_recorder = nullptr;
        s_devicesMade = 0;
        GR_D3D_SetDeviceFactory(device == Device::Recorder ? MakeRecorder : CountedDevice);
        TexturePages_InstallHooks();
        m_started = GR_D3D_Init(nullptr, width, height, screenFlags);
    }

    ~RenderSession()
    {
        GR_FreeWhiteTexture();
        GR_D3D_SetDeviceFactory(nullptr);
        GR_SetTexturePageHooks({});
        RenderStateManager::SetDefaults();
        SharedRunnerBlock_Reset();
        FramePacing_Reset();
        s_recorder = nullptr;
    }

    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    bool Started() const { return m_started; }
    // The fake of the current device (null on the headless device).
    static GfxRecorder* Recorder() { return s_recorder; }
    // Devices made since the session began (re-creations included).
    static int DevicesMade() { return s_devicesMade; }

    // Scripts the next `times` results of a device call of the current fake.
    static void Script(const char* method, GfxResult result, int times = 1)
    {
        s_recorder->ScriptResult(method, result, times);
    }

    // The calls of the current fake whose text begins with the prefix.
    static std::vector<std::string> Calls(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& call : s_recorder->Calls()) {
            if (call.compare(0, prefix.size(), prefix) == 0)
                found.push_back(call);
        }
        return found;
    }

private:
    static GfxResult MakeRecorder(SDL_Window*, std::unique_ptr<GfxDevice>* device, std::string*)
    {
        auto recorder = std::make_unique<GfxRecorder>();
        s_recorder = recorder.get();
        ++s_devicesMade;
        *device = std::move(recorder);
        return kGfxOk;
    }

    static GfxResult CountedDevice(SDL_Window* window, std::unique_ptr<GfxDevice>* device, std::string* error)
    {
        ++s_devicesMade;
        GfxDeviceConfig config;
        config.window = window;
        return Gfx_CreateDevice(config, device, error);
    }

    bool m_started = false;
    static inline GfxRecorder* s_recorder = nullptr;
    static inline int s_devicesMade = 0;
};

// The rectangle of the FrameTexture as 32-bit pixels, rows top to bottom; empty when nothing could be read.
inline std::vector<uint32_t> ReadFrame(int32_t x, int32_t y, int32_t width, int32_t height)
{
    uint32_t format = 0;
    uint8_t* bytes = GR_ReadFrameRect(x, y, width, height, &format);
    std::vector<uint32_t> pixels;
    if (bytes) {
        pixels.resize(size_t(width) * size_t(height));
        std::memcpy(pixels.data(), bytes, pixels.size() * 4);
        MemoryManager::Free(bytes);
    }
    return pixels;
}

// A quad of two triangles in pixels of the current view (VertexPC), through the batch.
inline void DrawRect(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.0f)
{
    auto* v = static_cast<VertexPC*>(GR_Batch_Alloc(kPrimTriangleList, nullptr, kFormatPC, 6));
    const VertexPC a{x0, y0, z, colour}, b{x1, y0, z, colour}, c{x0, y1, z, colour}, d{x1, y1, z, colour};
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = c;
    v[4] = b;
    v[5] = d;
}

// A textured quad in pixels (VertexTCP) showing all of the texture.
inline void DrawTexturedRect(GPUTexture* texture, float x0, float y0, float x1, float y1, uint32_t colour)
{
    auto* v = static_cast<VertexTCP*>(GR_Batch_Alloc(kPrimTriangleList, texture, kFormatTCP, 6));
    const VertexTCP a{0, 0, colour, x0, y0, 0}, b{1, 0, colour, x1, y0, 0}, c{0, 1, colour, x0, y1, 0},
        d{1, 1, colour, x1, y1, 0};
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = c;
    v[4] = b;
    v[5] = d;
}
