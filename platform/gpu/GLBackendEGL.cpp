// The headless context: Mesa's surfaceless EGL platform, no display server needed.
#include "platform/gpu/GLBackend.h"

#include <epoxy/egl.h>

#include <cstdio>
#include <mutex>

namespace {

// Every headless device of the process shares the one surfaceless display, initialised on first
// use and kept for the life of the process: terminating it would unload the driver, losing the
// driver's process-wide caches, and the next device would load it all again.
std::mutex g_displayLock;
// Set once, under the lock, after eglInitialize has succeeded, so a value other than
// EGL_NO_DISPLAY is an initialised display. The code below reads it without the lock, which holds
// because it runs only after AcquireDisplay returned true.
EGLDisplay g_display = EGL_NO_DISPLAY;

// eglGetError reports on the latest EGL call of this thread and resets the error, so this must run
// directly after the failed call.
std::string EGLErrorText(const char* call)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", call, static_cast<unsigned>(eglGetError()));
    return text;
}

bool AcquireDisplay(std::string* error)
{
    std::lock_guard<std::mutex> guard(g_displayLock);
    if (g_display != EGL_NO_DISPLAY) {
        return true;
    }
    // No display exists yet, so this asks for a client extension, which EGL answers for
    // EGL_NO_DISPLAY.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        *error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return false;
    }
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        *error = EGLErrorText("eglGetPlatformDisplayEXT(surfaceless)");
        return false;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        *error = EGLErrorText("eglInitialize");
        return false;
    }
    // A failed attempt stores nothing, so the next call tries again from the start.
    g_display = display;
    return true;
}

class EGLBackend final : public GLBackend {
public:
    explicit EGLBackend(EGLContext context) : m_context(context) {}

    ~EGLBackend() override
    {
        // EGL only marks a context for destruction while it is still current, so it is released
        // first. The shared display stays initialised.
        if (eglGetCurrentContext() == m_context) {
            eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(g_display, m_context);
    }

    bool MakeCurrent() override { return eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context); }
    GLWindow* Window() override { return nullptr; }

private:
    EGLContext m_context;
};

} // namespace

std::unique_ptr<GLBackend> GLBackend_CreateEGL(std::string* error)
{
    if (!AcquireDisplay(error)) {
        return nullptr;
    }
    if (!epoxy_has_egl_extension(g_display, "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(g_display, "EGL_KHR_no_config_context")) {
        *error = "EGL display lacks EGL_KHR_surfaceless_context or EGL_KHR_no_config_context";
        return nullptr;
    }
    // The bound API is per thread and starts as OpenGL ES; without this call eglCreateContext
    // would not make a desktop GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = EGLErrorText("eglBindAPI(EGL_OPENGL_API)");
        return nullptr;
    }
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE,
    };
    EGLContext context = eglCreateContext(g_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        *error = EGLErrorText("eglCreateContext(OpenGL 3.3 core)");
        return nullptr;
    }
    // From here the backend owns the context, so a failed MakeCurrent destroys it on return.
    auto backend = std::make_unique<EGLBackend>(context);
    if (!backend->MakeCurrent()) {
        *error = EGLErrorText("eglMakeCurrent(surfaceless)");
        return nullptr;
    }
    return backend;
}
