/*
 * Turns pointer positions into key and button flags on the frame side, and draws the shown keys.
 * Each update tests every pointer in use against the active keys, compares the resulting mask with
 * that of the update before, and writes levels and edges into g_IOFrame. It must therefore run
 * after the frame state is rebuilt and once per frame, or edges would be lost. The live table is
 * shared with the saved-game code, which can replace it between updates.
 */
#include "input/IO_VirtualKeys.h"

#include "input/IO_Frame.h"
#include "input/IO_Hooks.h"

#include <bitset>
#include <vector>

namespace {

using HitMask = std::bitset<kVirtualKeyCount>;

// The mask of the last update, by table index; a bit that differs from the new mask is an edge.
HitMask g_previousHits;

bool Active(const IO_VirtualKey& key)
{
    return (key.flags & kVirtualKeyInUse) != 0;
}

HitMask Hits()
{
    HitMask hits;
    for (const PointerSlot& slot : g_PointerSlotsFrame) {
        if (slot.state >= 0)
            continue;
        float gx = 0, gy = 0;
        IO_WindowToGUI(float(slot.x), float(slot.y), &gx, &gy);
        // The fraction is dropped, so 10.9 tests as 10. With the half-open bounds below, a key at
        // left 10 and width 20 covers 10..29, and a neighbour starting at 30 shares no pixel with
        // it. Overlapping keys are all hit, as the loop does not stop at the first.
        const int32_t u = int32_t(gx), v = int32_t(gy);
        for (int32_t i = 0; i < g_IOVirtualKeys.count; ++i) {
            const IO_VirtualKey& k = g_IOVirtualKeys.keys[i];
            if (Active(k) && u >= k.left && u < k.right && v >= k.top && v < k.bottom)
                hits.set(size_t(i));
        }
    }
    return hits;
}

// With neither hit nor edge nothing is written, so an untouched virtual key leaves alone what the
// keyboard set for the same code.
void DriveKey(int32_t code, bool hit, bool edge)
{
    if (code < 0 || code >= kIO_KeyCount)
        return;
    IO_FrameState& f = g_IOFrame;
    if (hit) {
        f.keyDown[code] = 1;
        if (edge)
            f.keyPressed[code] = 1;
    } else if (edge) {
        f.keyDown[code] = 0;
        f.keyReleased[code] = 1;
    }
}

// The selector names device * 5 + button over the frame's button arrays, flat.
void DriveButton(int32_t selector, bool hit, bool edge)
{
    if (selector < 1 || selector > kVirtualKeyLastSelector)
        return;
    // Selectors start at 1, hence the subtraction: 7 gives device 1 and button index 1, and 50
    // gives device 9 and index 4, the last element.
    const int32_t device = (selector - 1) / kIO_ButtonCount, button = (selector - 1) % kIO_ButtonCount;
    IO_FrameState& f = g_IOFrame;
    if (hit && edge)
        f.buttonPressed[device][button] = 1;
    else if (hit)
        f.buttonDown[device][button] = 1;
    else if (edge)
        f.buttonReleased[device][button] = 1;
}

} // namespace

void IO_VirtualKeys_Create()
{
    g_IOVirtualKeys = {};
    g_IOVirtualKeys.count = kVirtualKeyCount;
    for (int32_t i = 0; i < kVirtualKeyCount; ++i)
        g_IOVirtualKeys.keys[i].index = uint16_t(i);
    // Hits of the former table must not show up as release edges on the new one.
    g_previousHits.reset();
}

int32_t IO_VirtualKey_Add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key)
{
    for (int32_t i = 0; i < g_IOVirtualKeys.count; ++i) {
        IO_VirtualKey& v = g_IOVirtualKeys.keys[i];
        // The whole flags word must be 0: an entry with just the shown bit still counts as taken.
        if (v.flags != 0)
            continue;
        // The selector starts at 0, so a key added with code 0 drives no button until a selector
        // is set.
        v = {kVirtualKeyInUse, uint16_t(i), x, y, x + width, y + height, width, height, 0, 0, key, 0};
        return i;
    }
    return -1;
}

bool IO_VirtualKey_Delete(int32_t index)
{
    if (!IO_VirtualKey_Get(index))
        return false;
    // The rectangle and key code stay behind until the entry is taken again; with flags 0 they are
    // neither tested nor drawn.
    g_IOVirtualKeys.keys[index].flags = 0;
    return true;
}

bool IO_VirtualKey_SetShown(int32_t index, bool shown)
{
    if (!IO_VirtualKey_Get(index))
        return false;
    uint16_t& flags = g_IOVirtualKeys.keys[index].flags;
    flags = uint16_t(shown ? (flags | kVirtualKeyShown) : (flags & ~kVirtualKeyShown));
    return true;
}

const IO_VirtualKey* IO_VirtualKey_Get(int32_t index)
{
    return index >= 0 && index < g_IOVirtualKeys.count ? &g_IOVirtualKeys.keys[index] : nullptr;
}

void IO_VirtualKeys_Clear()
{
    // Runs over the whole array, not just up to the count.
    for (IO_VirtualKey& key : g_IOVirtualKeys.keys)
        key.flags = 0;
}

void IO_VirtualKeys_Update()
{
    const HitMask hits = Hits();
    // Exclusive or marks both directions of change: with 0101 before and 0110 now, the result is
    // 0011, where bit 1 is a press and bit 0 a release.
    const HitMask changed = hits ^ g_previousHits;
    for (int32_t i = 0; i < g_IOVirtualKeys.count; ++i) {
        const IO_VirtualKey& k = g_IOVirtualKeys.keys[i];
        if (!Active(k))
            continue;
        const bool hit = hits.test(size_t(i)), edge = changed.test(size_t(i));
        if (k.key != 0)
            DriveKey(k.key, hit, edge);
        else
            DriveButton(k.selector, hit, edge);
    }
    // Stored last, since the edges above need the old mask.
    g_previousHits = hits;
}

void IO_VirtualKeys_Draw()
{
    const auto draw = IO_GetHooks().drawWindowTriangles;
    if (!draw)
        return;
    int32_t gw = 0, gh = 0, w = 0, h = 0, rect[4];
    IO_GUISize(&gw, &gh);
    IO_ClientSize(&w, &h);
    IO_AppSurfaceRect(rect);
    // Both sizes are divisors in the scaling below.
    if (gw <= 0 || gh <= 0)
        return;
    const float lx = float(rect[0]), ly = float(rect[1]);
    // The surface's offset is taken off both sides, so equal margins are assumed. With a GUI width
    // of 320, a window width of 1000 and an offset of 20, GUI 160 lands at 0.5 * 960 + 20 = 500.
    auto X = [&](int32_t v) { return float(v) / float(gw) * (float(w) - 2 * lx) + lx; };
    auto Y = [&](int32_t v) { return float(v) / float(gh) * (float(h) - 2 * ly) + ly; };
    std::vector<float> xy;
    for (int32_t i = 0; i < g_IOVirtualKeys.count; ++i) {
        const IO_VirtualKey& k = g_IOVirtualKeys.keys[i];
        if (!(k.flags & kVirtualKeyShown))
            continue;
        const float l = X(k.left), r = X(k.right), t = Y(k.top), b = Y(k.bottom);
        // Two triangles as six x, y pairs, 12 floats per key; the division by 6 below therefore
        // gives two triangles for each key.
        xy.insert(xy.end(), {l, t, r, t, r, b, r, b, l, b, l, t});
    }
    if (!xy.empty())
        draw(xy.data(), int32_t(xy.size() / 6), 0xFFFFFFFFu);
}
