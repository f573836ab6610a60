// The floor of the runner's start-up for bench_startup: a process that loads the libraries the runner loads (the
// build links it to the same ones, each kept whether used or not) and makes the context the runner makes headless,
// OpenGL 3.3 core on Mesa's surfaceless EGL platform, then ends. Exit code 0 when the context was made current.
#include <epoxy/egl.h>

#include <cstdio>

int main()
{
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
        std::fprintf(stderr, "startup-floor: no surfaceless EGL display (EGL error 0x%04x)\n", eglGetError());
        return 1;
    }
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE,
    };
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        std::fprintf(stderr, "startup-floor: no OpenGL 3.3 core context (EGL error 0x%04x)\n", eglGetError());
        return 1;
    }
    return 0;
}
