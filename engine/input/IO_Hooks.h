// What the input reaches above its own subsystem: the window and display of the shell, and the current room with
// its views' cameras. The shell installs the hooks at start-up; an entry left unset answers as if the facility were
// absent: no window (size 0, not visible, not locked, no cursor to read), the identity window-to-GUI mapping, 96
// pixels per inch, no room, no camera. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

struct IO_Hooks {
    // --- the window
    void (*clientSize)(int32_t* width, int32_t* height);
    bool (*windowVisible)();
    bool (*mouseLocked)();
    void (*setCursorToClientPoint)(int32_t x, int32_t y);
    // The system cursor in client coordinates, when the window is the foreground window; false otherwise.
    bool (*readCursor)(int32_t* x, int32_t* y);
    // Handles the window messages already queued (the clears take the input that arrived before them).
    void (*processMessages)();
    // Left, top, right, bottom of the application surface in the window.
    void (*appSurfaceRect)(int32_t rect[4]);
    // The application surface's size (false when there is none).
    bool (*appSurfaceSize)(int32_t* width, int32_t* height);
    // The shared block's window width and height.
    void (*sharedWindowSize)(int32_t* width, int32_t* height);
    // The window-to-GUI mapping (x, y) -> (x*m[0] + y*m[2] + m[4], x*m[1] + y*m[3] + m[5]), and the GUI size
    // (the window's client size where it is -1).
    void (*windowToGUIMatrix)(float m[6]);
    void (*guiSize)(int32_t* width, int32_t* height);
    float (*dpiX)();
    float (*dpiY)();
    // Draws coloured triangles in window pixels (x, y pairs, three per triangle) over the finished frame.
    void (*drawWindowTriangles)(const float* xy, int32_t triangles, uint32_t colour);

    // --- the debug overlay
    // Whether it takes the keyboard or the mouse now: the keyboard or the mouse event pass then raises nothing.
    bool (*overlayWantsKeyboard)();
    bool (*overlayWantsMouse)();
    // A typed character for the overlay's text input.
    void (*overlayCharacter)(uint32_t code);

    // --- the current room and its views
    bool (*roomCurrent)();
    void (*roomSize)(int32_t* width, int32_t* height);
    bool (*roomUsesViews)();
    // View n of the current room: visible, and the surface it draws into (-1 the application surface).
    bool (*viewVisible)(int32_t view, int32_t* surface);
    // The camera's inverse view-projection (false when it does not exist), rebuilt from its view first when it
    // builds it from its position; its view-projection; its view's left and top.
    bool (*cameraInverseViewProjection)(int32_t camera, float m[16]);
    bool (*cameraViewProjection)(int32_t camera, float m[16]);
    bool (*cameraViewOrigin)(int32_t camera, float* x, float* y);

    // --- instances
    // Whether the point lies in the instance's shape (precise); unset: no instance holds a point.
    bool (*instanceContainsPoint)(CInstance* instance, float x, float y);
    // Whether the instance lies on a UI layer (GUI space) or in view space.
    bool (*instanceOnUILayer)(CInstance* instance);
    bool (*instanceInViewSpace)(CInstance* instance);
};

void IO_SetHooks(const IO_Hooks& hooks);
const IO_Hooks& IO_GetHooks();

// --- the hooks with their absent answers
void IO_ClientSize(int32_t* width, int32_t* height);
bool IO_WindowVisible();
void IO_WindowToGUI(float x, float y, float* outX, float* outY);
void IO_GUISize(int32_t* width, int32_t* height);
void IO_AppSurfaceRect(int32_t rect[4]);
void IO_ProcessMessages();
bool IO_OverlayWantsKeyboard();
bool IO_OverlayWantsMouse();
