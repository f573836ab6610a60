/*
 * Converts window positions to room coordinates through the view under them, and room positions
 * back to port pixels. A window point is first scaled into application-surface pixels and divided
 * by the port scale, then made relative to a view's port, and finally sent through the inverse
 * camera matrix. Where several ports overlap, the highest view index wins. Sizes and cameras are
 * asked from the hooks on every call and nothing is cached, so results follow the view mappings
 * and window as they are at that moment.
 */
#include "input/IO_WindowToRoom.h"

#include "input/IO_Hooks.h"
#include "input/IO_Main.h"
#include "input/IO_ViewMapping.h"

#include <cmath>

namespace {

// Only views 0..7 are searched, although there are 32 mapping records.
constexpr int32_t kRoomViews = 8;

// What the mapping reads at the moment of a call: the application surface, its place in the window, the window.
struct Frame {
    float surfaceWidth, surfaceHeight;
    float xo, yo;
    float windowWidth, windowHeight;
};

Frame Measure()
{
    const IO_Hooks& hooks = IO_GetHooks();
    Frame f{};
    int32_t w = 0, h = 0;
    IO_ClientSize(&w, &h);
    int32_t sw = w, sh = h;
    // The sizes are set again after a refusal because the hook may have written to them before it
    // returned false; the window's size then stands in for the surface's.
    if (hooks.appSurfaceSize && !hooks.appSurfaceSize(&sw, &sh)) {
        sw = w;
        sh = h;
    }
    int32_t rect[4];
    IO_AppSurfaceRect(rect);
    int32_t wb = w, hb = h;
    if (hooks.sharedWindowSize)
        hooks.sharedWindowSize(&wb, &hb);
    f.surfaceWidth = float(sw);
    f.surfaceHeight = float(sh);
    f.xo = float(rect[0]);
    f.yo = float(rect[1]);
    f.windowWidth = float(wb);
    f.windowHeight = float(hb);
    return f;
}

// A view takes part only when its mapping is set, the hook calls it visible and its surface is -1;
// a view with a surface of its own is passed over. Without the hook there are no candidates.
bool Candidate(int32_t n)
{
    const IO_Hooks& hooks = IO_GetHooks();
    int32_t surface = -1;
    return n < kRoomViews && Input_GetViewMapping(n).set && hooks.viewVisible && hooks.viewVisible(n, &surface) &&
           surface == -1;
}

bool RoomCurrent()
{
    const IO_Hooks& hooks = IO_GetHooks();
    return hooks.roomCurrent && hooks.roomCurrent();
}

// The window point in application-surface pixels over the port scale; false when a divisor is 0.
bool PortPixels(const Frame& f, int32_t x, int32_t y, float* px, float* py)
{
    // What remains of the window between the two margins. With a window width of 1000, an offset
    // of 100, a surface width of 400 and a port scale of 1, x 500 becomes 400 * (400 / 800) = 200;
    // a port scale of 2 would make it 100.
    const float dw = f.windowWidth - 2 * f.xo, dh = f.windowHeight - 2 * f.yo;
    const float sx = Input_GetPortScaleX(), sy = Input_GetPortScaleY();
    if (dw == 0 || dh == 0 || sx == 0 || sy == 0)
        return false;
    *px = std::trunc((float(x) - f.xo) * (f.surfaceWidth / dw) / sx);
    *py = std::trunc((float(y) - f.yo) * (f.surfaceHeight / dh) / sy);
    return true;
}

// Compares in port pixels, before any camera is applied, so a rotated or zoomed view does not
// alter which port is hit. Left and top edges belong to the port, right and bottom do not.
bool PortHolds(int32_t n, int32_t x, int32_t y)
{
    const IO_ViewMapping& m = Input_GetViewMapping(n);
    float px = 0, py = 0;
    if (!PortPixels(Measure(), x, y, &px, &py))
        return false;
    return float(m.portX) <= px && px < float(m.portX + m.portWidth) && float(m.portY) <= py &&
           py < float(m.portY + m.portHeight);
}

bool AnyCandidate()
{
    for (int32_t n = 0; n < kRoomViews; ++n) {
        if (Candidate(n))
            return true;
    }
    return false;
}

// The candidates from the highest down: the first whose port holds the point, its outputs written; -1 when none
// does (the outputs then hold the lowest candidate's mapping).
int32_t Search(int32_t x, int32_t y, int32_t* outX, int32_t* outY, bool applyCamera)
{
    for (int32_t n = kIO_ViewMappingCount - 1; n >= 0; --n) {
        if (!Candidate(n))
            continue;
        // Converted before the port is tested, which is what leaves outputs behind when no port
        // matches. A refused conversion writes nothing, so callers should give the outputs a value
        // first.
        IO_Window_To_View(n, x, y, outX, outY, applyCamera);
        if (PortHolds(n, x, y))
            return n;
    }
    return -1;
}

} // namespace

// On false the outputs are left untouched. Without applyCamera, or when no inverse matrix is to be
// had, they receive the position inside the port in port pixels.
bool IO_Window_To_View(int32_t n, int32_t x, int32_t y, int32_t* outX, int32_t* outY, bool applyCamera)
{
    if (n < 0 || n >= kIO_ViewMappingCount)
        return false;
    const IO_ViewMapping& m = Input_GetViewMapping(n);
    float px = 0, py = 0;
    if (!m.set || m.portWidth == 0 || m.portHeight == 0 || !PortPixels(Measure(), x, y, &px, &py))
        return false;
    px -= float(m.portX);
    py -= float(m.portY);
    const auto inverse = IO_GetHooks().cameraInverseViewProjection;
    float M[16];
    if (applyCamera && inverse && inverse(m.camera, M)) {
        // Brings the port position to -1..1: in a port 400 wide, 100 becomes -0.5. The half added
        // below before truncation rounds positive results to the nearest whole number, so 10.6
        // gives 11.
        const float nx = px / float(m.portWidth) * 2 - 1, ny = py / float(m.portHeight) * 2 - 1;
        *outX = int32_t(std::trunc(M[0] * nx + M[4] * ny + M[12] + 0.5f));
        *outY = int32_t(std::trunc(M[1] * nx + M[5] * ny + M[13] + 0.5f));
        return true;
    }
    *outX = int32_t(px);
    *outY = int32_t(py);
    return true;
}

void IO_Window_To_Room(int32_t x, int32_t y, int32_t* outX, int32_t* outY, bool applyCamera)
{
    // One candidate is enough to settle on the views: a point outside every port still gets its
    // result from Search, not from the room scaling below.
    if (RoomCurrent() && AnyCandidate()) {
        Search(x, y, outX, outY, applyCamera);
        return;
    }
    const Frame f = Measure();
    // Factors of 1 leave plain window pixels relative to the surface's corner when no room size
    // applies. With a room 640 wide over 1280 window pixels the factor is 0.5, and a point 200
    // pixels in gives 100.
    float fx = 1, fy = 1;
    const float dw = f.windowWidth - 2 * f.xo, dh = f.windowHeight - 2 * f.yo;
    const auto roomSize = IO_GetHooks().roomSize;
    if (RoomCurrent() && roomSize && dw != 0 && dh != 0) {
        int32_t rw = 0, rh = 0;
        roomSize(&rw, &rh);
        fx = float(rw) / dw;
        fy = float(rh) / dh;
    }
    *outX = int32_t(std::trunc((float(x) - f.xo) * fx));
    *outY = int32_t(std::trunc((float(y) - f.yo) * fy));
}

// Does not ask whether a room is current, unlike IO_ViewIndex_At_Point; the outputs keep the
// caller's values when there is no candidate.
int32_t IO_View_At_Point(int32_t x, int32_t y, int32_t* outX, int32_t* outY, bool applyCamera)
{
    return Search(x, y, outX, outY, applyCamera);
}

int32_t IO_ViewIndex_At_Point(int32_t x, int32_t y)
{
    if (!RoomCurrent())
        return -1;
    int32_t ox = 0, oy = 0;
    // The coordinates are discarded; the camera has no influence on the index, as only the ports
    // decide it.
    return Search(x, y, &ox, &oy, true);
}

int32_t IO_Device_Mouse_X(int32_t device)
{
    if (device < 0 || device >= kIO_DeviceCount)
        return 0;
    // Without a current room the raw window position is the answer.
    if (!RoomCurrent())
        return g_IODevices.x[device];
    int32_t x = 0, y = 0;
    // Both coordinates go in even though one is returned: y helps to choose the view, and a
    // rotated camera mixes the axes.
    IO_Window_To_Room(g_IODevices.x[device], g_IODevices.y[device], &x, &y, true);
    return x;
}

int32_t IO_Device_Mouse_Y(int32_t device)
{
    if (device < 0 || device >= kIO_DeviceCount)
        return 0;
    if (!RoomCurrent())
        return g_IODevices.y[device];
    int32_t x = 0, y = 0;
    IO_Window_To_Room(g_IODevices.x[device], g_IODevices.y[device], &x, &y, true);
    return y;
}

int32_t IO_View_Mouse_X(int32_t n)
{
    int32_t x = 0, y = 0;
    // A mapping that fails gives 0, which the caller cannot tell from a true position of 0.
    return IO_Window_To_View(n, g_IODevices.x[0], g_IODevices.y[0], &x, &y, true) ? x : 0;
}

int32_t IO_View_Mouse_Y(int32_t n)
{
    int32_t x = 0, y = 0;
    return IO_Window_To_View(n, g_IODevices.x[0], g_IODevices.y[0], &x, &y, true) ? y : 0;
}

// The outputs first receive the rounded room position, which is the result of every early return
// below. The projected result is in port pixels; neither the port scale nor the surface's place in
// the window is applied.
void IO_Room_To_Port(int32_t n, float x, float y, int32_t* outX, int32_t* outY)
{
    *outX = int32_t(std::nearbyint(x));
    *outY = int32_t(std::nearbyint(y));
    if (n < 0 || n >= kIO_ViewMappingCount)
        return;
    const IO_ViewMapping& m = Input_GetViewMapping(n);
    const auto project = IO_GetHooks().cameraViewProjection;
    float V[16];
    if (!m.set || m.viewWidth == 0 || m.viewHeight == 0 || !project || !project(m.camera, V))
        return;
    // The point is taken at depth 0, so the matrix elements that multiply z are left out.
    const float cx = x * V[0] + y * V[4] + V[12];
    const float cy = x * V[1] + y * V[5] + V[13];
    const float cw = x * V[3] + y * V[7] + V[15];
    // The divide by cw below gives -1..1 across the port: 0 falls in its middle, so a port at 50
    // with width 400 gives 0.5 * 400 + 50 = 250.
    if (cw == 0)
        return;
    *outX = int32_t(std::trunc((cx / cw * 0.5f + 0.5f) * float(m.portWidth) + float(m.portX)));
    *outY = int32_t(std::trunc((cy / cw * 0.5f + 0.5f) * float(m.portHeight) + float(m.portY)));
}
