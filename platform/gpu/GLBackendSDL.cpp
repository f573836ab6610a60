// The windowed context: an OpenGL context of an SDL window.
#include "platform/gpu/GLBackend.h"

#include "platform/window/OSWindow.h"

#include <SDL.h>

namespace {

// One object is both the context and its window, so the pointer from Window() lives only as long
// as the backend. The SDL window is borrowed: the destructor deletes the context and leaves the
// window to its owner.
class SDLBackend final : public GLBackend, public GLWindow {
public:
    SDLBackend(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}

    ~SDLBackend() override { SDL_GL_DeleteContext(m_context); }

    bool MakeCurrent() override { return SDL_GL_MakeCurrent(m_window, m_context) == 0; }
    GLWindow* Window() override { return this; }
    void Swap() override { SDL_GL_SwapWindow(m_window); }
    void DrawableSize(int32_t* width, int32_t* height) override { SDL_GL_GetDrawableSize(m_window, width, height); }
    bool SetSwapInterval(int32_t interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }

    GfxResult SetFullscreen(bool fullscreen, std::string* error) override
    {
        return OSWindow_SetSDLFullscreen(m_window, fullscreen, error) ? kGfxOk : kGfxNotCurrentlyAvailable;
    }

    // SDL's desktop fullscreen flag contains the SDL_WINDOW_FULLSCREEN bit, so this is true for
    // both kinds of fullscreen.
    bool Fullscreen() const override { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0; }

    GfxResult Output(GfxOutputDesc* output, std::string* error) override
    {
        int index = SDL_GetWindowDisplayIndex(m_window);
        SDL_Rect bounds;
        if (index < 0 || SDL_GetDisplayBounds(index, &bounds) != 0) {
            *error = std::string("no display holds the window: ") + SDL_GetError();
            return kGfxNotCurrentlyAvailable;
        }
        const char* name = SDL_GetDisplayName(index);
        output->name = name != nullptr ? name : "";
        // The rectangle holds edges, not a size: a 1920x1080 display at x 1920, y 0 gives {1920,
        // 0, 3840, 1080}.
        output->desktop = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
        SDL_DisplayMode mode;
        // An unreadable display mode is no failure: the rate is then 0.
        output->refreshRate = SDL_GetCurrentDisplayMode(index, &mode) == 0 ? mode.refresh_rate : 0;
        return kGfxOk;
    }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
};

} // namespace

std::unique_ptr<GLBackend> GLBackend_CreateSDL(SDL_Window* window, std::string* error)
{
    // SDL applies these attributes to contexts created afterwards, so they must be set before
    // SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        *error = std::string("SDL_GL_CreateContext(OpenGL 3.3 core) failed: ") + SDL_GetError();
        return nullptr;
    }
    // The backend owns the context from here, so a failed MakeCurrent deletes it on return.
    auto backend = std::make_unique<SDLBackend>(window, context);
    if (!backend->MakeCurrent()) {
        *error = std::string("SDL_GL_MakeCurrent failed: ") + SDL_GetError();
        return nullptr;
    }
    return backend;
}
