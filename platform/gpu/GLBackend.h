// Where the OpenGL context lives: an SDL window, or an EGL surfaceless context with no window.
// Private to the GL device.
#pragma once

#include "platform/gpu/GfxTypes.h"

#include <memory>
#include <string>

struct SDL_Window;

// The window a context shows its default framebuffer in.
class GLWindow {
public:
    virtual ~GLWindow() = default;

    virtual void Swap() = 0;
    virtual void DrawableSize(int32_t* width, int32_t* height) = 0;
    virtual bool SetSwapInterval(int32_t interval) = 0;
    virtual GfxResult SetFullscreen(bool fullscreen, std::string* error) = 0;
    virtual bool Fullscreen() const = 0;
    virtual GfxResult Output(GfxOutputDesc* output, std::string* error) = 0;
};

class GLBackend {
public:
    virtual ~GLBackend() = default;

    virtual bool MakeCurrent() = 0;
    // Null for the headless context.
    virtual GLWindow* Window() = 0;
};

// A 3.3 core context, current on the calling thread; null and the reason on failure.
std::unique_ptr<GLBackend> GLBackend_CreateEGL(std::string* error);
std::unique_ptr<GLBackend> GLBackend_CreateSDL(SDL_Window* window, std::string* error);
