/*
 * Feeds the engine's keyboard, mouse, gamepad and clipboard to Dear ImGui and draws the library's
 * output through the engine's vertex batch. DebugOverlay_SetupBackends wires the context once;
 * after that DebugOverlay_UpdateInput has to run before each new UI frame, and
 * DebugOverlay_RenderDrawData takes the draw data once the frame is rendered. The font atlas
 * becomes a GPU texture in DebugOverlay_CreateFontTexture, and DebugOverlay_RunFontQueue merges
 * queued fonts and remakes that texture. DebugOverlay_BeginRender and DebugOverlay_EndRender
 * bracket drawing done without the library. Both drawing paths share the one set of saved render
 * states in g_backend, so one must finish before the other starts.
 */
#include "debug/DebugOverlay_Backend.h"

#include "assets/BuiltinImages.h"
#include "core/MemoryManager.h"
#include "debug/DebugOverlay.h"
#include "debug/DebugOverlay_State.h"
#include "input/Gamepad.h"
#include "input/IO_Frame.h"
#include "input/IO_Hooks.h"
#include "input/IO_Main.h"
#include "platform/window/OSDisplay.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/Matrix4.h"
#include "render/RenderStateManager.h"
#include "render/StateManagerM.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace {

constexpr int32_t kOverlayImage = 15;
// The view moves vertices at z 0 to depth 16000, midway between the near and far planes, so depth
// clipping does not cut them.
constexpr float kNearPlane = 1.0f, kFarPlane = 32000.0f, kViewDepth = 16000.0f;
constexpr float kStickDeadZone = 0.1f;
constexpr int32_t kVirtualKeyCount = 256;

// A queue node from MemoryManager::Alloc. It is freed once its font is merged, but the font data
// it points at is not.
struct FontAddition {
    FontAddition* next;
    uint8_t* data;
    int32_t size;
    int32_t pixelSize;
    int32_t rangeKind;
};

struct BackendState {
    GPUTexture* overlayTexture = nullptr;
    // Null until an atlas was uploaded with a device present. The library holds this field's
    // address as its renderer user data, so g_backend must keep its place in memory.
    GPUTexture* fontTexture = nullptr;
    FontAddition* fonts = nullptr; // newest first
    // Kept for the clipboard callback: the library reads the text until the next call.
    std::string clipboard;
    // What BeginRender and RenderDrawData save.
    uint32_t cull = 0, depth = 0, lighting = 0, fog = 0;
    Matrix4 view{}, projection{};
    int32_t viewport[4] = {};
};
BackendState g_backend;

// Virtual-key ranges and the navigation key of their first code.
struct KeyRange {
    // Both ends are inclusive.
    int32_t first, last;
    DebugOverlayKey key;
};
// Only codes listed here reach KeysDown, so a code used in kKeyMap has to be covered here as well.
// The side-neutral Shift, Ctrl and Alt codes (0x10 to 0x12) are absent; FeedKeys passes those as
// modifier flags.
const KeyRange kKeyRanges[] = {
    {0x08, 0x08, kOverlayKeyBackspace},   {0x09, 0x09, kOverlayKeyTab},
    {0x0D, 0x0D, kOverlayKeyEnter},       {0x13, 0x13, kOverlayKeyPause},
    {0x1B, 0x1B, kOverlayKeyEscape},      {0x20, 0x20, kOverlayKeySpace},
    {0x21, 0x21, kOverlayKeyPageUp},      {0x22, 0x22, kOverlayKeyPageDown},
    {0x23, 0x23, kOverlayKeyEnd},         {0x24, 0x24, kOverlayKeyHome},
    {0x25, 0x25, kOverlayKeyLeftArrow},   {0x26, 0x26, kOverlayKeyUpArrow},
    {0x27, 0x27, kOverlayKeyRightArrow},  {0x28, 0x28, kOverlayKeyDownArrow},
    {0x2C, 0x2C, kOverlayKeyPrintScreen}, {0x2D, 0x2D, kOverlayKeyInsert},
    {0x2E, 0x2E, kOverlayKeyDelete},      {0x30, 0x39, kOverlayKey0},
    {0x41, 0x5A, kOverlayKeyA},           {0x5B, 0x5B, kOverlayKeyLeftSuper},
    {0x5C, 0x5C, kOverlayKeyRightSuper},  {0x60, 0x69, kOverlayKeyKeypad0},
    {0x6A, 0x6A, kOverlayKeyKeypadMultiply}, {0x6B, 0x6B, kOverlayKeyKeypadAdd},
    {0x6D, 0x6D, kOverlayKeyKeypadSubtract}, {0x6E, 0x6E, kOverlayKeyKeypadDecimal},
    {0x6F, 0x6F, kOverlayKeyKeypadDivide},   {0x70, 0x7B, kOverlayKeyF1},
    {0xA0, 0xA0, kOverlayKeyLeftShift},   {0xA1, 0xA1, kOverlayKeyRightShift},
    {0xA2, 0xA2, kOverlayKeyLeftCtrl},    {0xA3, 0xA3, kOverlayKeyRightCtrl},
    {0xA4, 0xA4, kOverlayKeyLeftAlt},     {0xA5, 0xA5, kOverlayKeyRightAlt},
    {0xBA, 0xBA, kOverlayKeySemicolon},   {0xBB, 0xBB, kOverlayKeyEqual},
    {0xBC, 0xBC, kOverlayKeyComma},       {0xBD, 0xBD, kOverlayKeyMinus},
    {0xBE, 0xBE, kOverlayKeyPeriod},      {0xBF, 0xBF, kOverlayKeySlash},
    {0xC0, 0xC0, kOverlayKeyGraveAccent}, {0xDB, 0xDB, kOverlayKeyLeftBracket},
    {0xDC, 0xDC, kOverlayKeyBackslash},   {0xDD, 0xDD, kOverlayKeyRightBracket},
    {0xDE, 0xDE, kOverlayKeyApostrophe},
};

// The library's named keys (1.86) at the virtual-key codes that press them.
const struct { ImGuiKey key; int32_t code; } kKeyMap[] = {
    {ImGuiKey_Tab, 0x09},       {ImGuiKey_LeftArrow, 0x25}, {ImGuiKey_RightArrow, 0x27}, {ImGuiKey_UpArrow, 0x26},
    {ImGuiKey_DownArrow, 0x28}, {ImGuiKey_PageUp, 0x21},    {ImGuiKey_PageDown, 0x22},   {ImGuiKey_Home, 0x24},
    {ImGuiKey_End, 0x23},       {ImGuiKey_Insert, 0x2D},    {ImGuiKey_Delete, 0x2E},     {ImGuiKey_Backspace, 0x08},
    {ImGuiKey_Space, 0x20},     {ImGuiKey_Enter, 0x0D},     {ImGuiKey_Escape, 0x1B},     {ImGuiKey_KeyPadEnter, 0x0D},
    {ImGuiKey_A, 0x41},         {ImGuiKey_C, 0x43},         {ImGuiKey_V, 0x56},          {ImGuiKey_X, 0x58},
    {ImGuiKey_Y, 0x59},         {ImGuiKey_Z, 0x5A},
};

// Gamepad buttons (script constants) and the navigation input each holds; the library (1.86) has no inputs for
// Start, Back, the triggers and the stick presses.
const struct { int32_t constant; ImGuiNavInput input; } kPadButtons[] = {
    {0x8001, ImGuiNavInput_Activate},  {0x8002, ImGuiNavInput_Cancel},    {0x8004, ImGuiNavInput_Input},
    {0x8003, ImGuiNavInput_Menu},      {0x800F, ImGuiNavInput_DpadLeft},  {0x8010, ImGuiNavInput_DpadRight},
    {0x800D, ImGuiNavInput_DpadUp},    {0x800E, ImGuiNavInput_DpadDown},  {0x8005, ImGuiNavInput_FocusPrev},
    {0x8006, ImGuiNavInput_FocusNext}, {0x8005, ImGuiNavInput_TweakSlow}, {0x8006, ImGuiNavInput_TweakFast},
};
// Left stick axes and the inputs of their negative and positive directions.
const struct { int32_t constant; ImGuiNavInput negative, positive; } kPadAxes[] = {
    {0x8011, ImGuiNavInput_LStickLeft, ImGuiNavInput_LStickRight},
    {0x8012, ImGuiNavInput_LStickUp, ImGuiNavInput_LStickDown},
};

// Inclusive pairs closed by a zero: Latin with its supplement, then Greek. The atlas keeps the
// pointer instead of copying the ranges, so the array needs static lifetime.
const ImWchar kGreekRanges[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0};

const ImWchar* GlyphRanges(ImFontAtlas* atlas, int32_t kind)
{
    switch (kind) {
    case 0: return kGreekRanges;
    case 1: return atlas->GetGlyphRangesKorean();
    case 2: return atlas->GetGlyphRangesJapanese();
    case 3: return atlas->GetGlyphRangesChineseFull();
    case 4: return atlas->GetGlyphRangesChineseSimplifiedCommon();
    case 5: return atlas->GetGlyphRangesCyrillic();
    case 6: return atlas->GetGlyphRangesThai();
    case 7: return atlas->GetGlyphRangesVietnamese();
    default: return atlas->GetGlyphRangesDefault();
    }
}

const char* GetClipboard(void*)
{
    g_backend.clipboard = OSClipboard_GetText();
    return g_backend.clipboard.c_str();
}

void SetClipboard(void*, const char* text)
{
    OSClipboard_SetText(text);
}

// The client size, or the frame texture's size when either client dimension is not positive.
// Without a frame texture the result can still be zero or less, so callers that divide by it check
// first.
void WindowSize(int32_t* w, int32_t* h)
{
    *w = *h = 0;
    IO_ClientSize(w, h);
    if ((*w <= 0 || *h <= 0) && g_Display.frameTexture) {
        *w = g_Display.frameTexture->width;
        *h = g_Display.frameTexture->height;
    }
}

// There is one slot for each value, not a stack: a second save before RestoreStates overwrites the
// first caller's values.
void SaveStates()
{
    g_backend.cull = RenderStateManager::GetRenderState(kRS_CullMode);
    g_backend.depth = RenderStateManager::GetRenderState(kRS_ZEnable);
    g_backend.lighting = RenderStateManager::GetRenderState(kRS_Lighting);
    g_backend.fog = RenderStateManager::GetRenderState(kRS_FogEnable);
    GR_Matrix_Get(kMatrixView, &g_backend.view);
    GR_Matrix_Get(kMatrixProjection, &g_backend.projection);
    std::copy_n(g_Display.viewport, 4, g_backend.viewport);
}

void RestoreStates()
{
    RenderStateManager::SetRenderState(kRS_CullMode, g_backend.cull);
    RenderStateManager::SetRenderState(kRS_ZEnable, g_backend.depth);
    RenderStateManager::SetRenderState(kRS_Lighting, g_backend.lighting);
    RenderStateManager::SetRenderState(kRS_FogEnable, g_backend.fog);
    // Alpha blending has no saved value; it is switched on whatever it was before.
    RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 1);
    GR_Matrix_SetAll(nullptr, &g_backend.view, &g_backend.projection);
    const int32_t* v = g_backend.viewport;
    GR_SetViewport(v[0], v[1], v[2], v[3]);
}

void FeedKeys(ImGuiIO& io)
{
    for (int32_t code = 0; code < kVirtualKeyCount; ++code) {
        const DebugOverlayKey key = DebugOverlay_MapVirtualKey(code);
        const bool down = IO_Key_Down(code) != 0;
        if (down) {
            io.KeyCtrl = IO_Key_Down(17) != 0;
            io.KeyShift = IO_Key_Down(16) != 0;
            io.KeyAlt = IO_Key_Down(18) != 0;
            io.KeySuper = IO_Key_Down(91) != 0 || IO_Key_Down(92) != 0;
        }
        // Releases are written as well as presses, because KeysDown keeps its contents between
        // frames and a key would otherwise stay down.
        if (key != kOverlayKeyNone)
            io.KeysDown[code] = down;
    }
}

// The first connected pad (or only the chosen one) drives the navigation.
void FeedGamepad(ImGuiIO& io)
{
    if (!g_DebugOverlay.gamepadNavigation || Gamepad_Count() <= 0)
        return;
    for (int32_t slot = 0; slot < Gamepad_Count(); ++slot) {
        const CGamepad* pad = Gamepad_Get(slot);
        if (!pad || !pad->Connected())
            continue;
        // An index of -1 accepts the first connected pad. With a chosen index the other slots are
        // passed over, and if that pad is not connected the loop runs out and the gamepad flag is
        // cleared.
        if (g_DebugOverlay.gamepadIndex != -1 && slot != g_DebugOverlay.gamepadIndex)
            continue;
        // Only held inputs are written, since the library zeroes NavInputs at the end of each
        // frame. A button may appear twice in the table: 0x8005 drives both FocusPrev and
        // TweakSlow.
        for (const auto& b : kPadButtons) {
            if (pad->ButtonDown(Gamepad_Map_Button_Constant(slot, b.constant)))
                io.NavInputs[b.input] = 1.0f;
        }
        // The stick acts as a switch: a value of 0.05 falls in the dead zone and sets nothing,
        // while -0.35 on the first axis sets LStickLeft to the full 1.0.
        for (const auto& a : kPadAxes) {
            float v = pad->AxisValue(Gamepad_Map_Axis_Constant(slot, a.constant));
            if (v >= -kStickDeadZone && v <= kStickDeadZone)
                v = 0;
            if (v < 0)
                io.NavInputs[a.negative] = 1.0f;
            if (v > 0)
                io.NavInputs[a.positive] = 1.0f;
        }
        io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
        return;
    }
    io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
}

// The whole window, whatever view the game drew last.
void SetWindowPixelProjection(int32_t w, int32_t h)
{
    GR_SetViewport(0, 0, w, h);
    // Moves the origin from the centre of the view to the top left corner, with a tiny offset of
    // 1/w and 1/h. For a 1280 by 720 window the translation is about -640.0008 and -359.9986. The
    // negative height given to the projection makes y grow downwards, as window pixels do.
    Matrix4 view = Matrix_Identity();
    view.m[12] = -float(w / 2) - 1.0f / float(w);
    view.m[13] = -float(h / 2) + 1.0f / float(h);
    view.m[14] = kViewDepth;
    Matrix4 projection;
    Matrix_BuildOrtho(&projection, float(w), -float(h), kNearPlane, kFarPlane);
    GR_Matrix_SetAll(nullptr, &view, &projection);
}

// The window-pixel projection and 2-D states (also for the library's reset-render-state callback).
void DebugOverlay_SetupRenderState()
{
    int32_t w = 0, h = 0;
    WindowSize(&w, &h);
    // An empty window keeps the current viewport and matrices; the projection divides by both
    // dimensions.
    if (w > 0 && h > 0)
        SetWindowPixelProjection(w, h);
    RenderStateManager::SetRenderState(kRS_CullMode, 0);
    RenderStateManager::SetRenderState(kRS_ZEnable, 0);
    RenderStateManager::SetRenderState(kRS_Lighting, 0);
    RenderStateManager::SetRenderState(kRS_FogEnable, 0);
    RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 1);
    GR_SetBlendMode(0);
}

// Turns the library's clip corners into a window-pixel scissor of origin and size. With scale 2
// and no offset, the corners (10, 20) and (110, 70) become origin (20, 40) and size 200 by 100.
// Commands with an empty rectangle or no indices are dropped before they touch the batch.
void DrawCommand(const ImDrawList* list, const ImDrawCmd& cmd, ImVec2 clipOffset, float scale)
{
    const float x1 = (cmd.ClipRect.x - clipOffset.x) * scale, y1 = (cmd.ClipRect.y - clipOffset.y) * scale;
    const float x2 = (cmd.ClipRect.z - clipOffset.x) * scale, y2 = (cmd.ClipRect.w - clipOffset.y) * scale;
    if (x1 >= x2 || y1 >= y2 || cmd.ElemCount == 0)
        return;
    // Triangles already batched belong to the previous scissor, so they must go out before it
    // changes.
    GR_Batch_Flush();
    GR_D3D_SetScissor(int32_t(x1), int32_t(y1), int32_t(x2 - x1), int32_t(y2 - y1));
    const int32_t count = int32_t(cmd.ElemCount);
    auto* out = static_cast<VertexTCP*>(
        GR_Batch_Alloc(kPrimTriangleList, static_cast<GPUTexture*>(cmd.TextureId), kFormatTCP, count));
    if (!out)
        return;
    // Each index is resolved to a full vertex, three per triangle. VtxOffset has to be added
    // because the indices count from the command's own first vertex.
    const ImDrawIdx* indices = list->IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawVert* vertices = list->VtxBuffer.Data + cmd.VtxOffset;
    for (int32_t i = 0; i < count; ++i) {
        const ImDrawVert& v = vertices[indices[i]];
        out[i] = {v.uv.x, v.uv.y, v.col, v.pos.x * scale, v.pos.y * scale, 0.0f};
    }
}

} // namespace

// The first range holding the code wins, and the offset within it carries over to the key: 0x43
// lies in 0x41 to 0x5A, so it gives kOverlayKeyA + 2. This relies on the enum keeping digits,
// letters, keypad digits and function keys consecutive.
DebugOverlayKey DebugOverlay_MapVirtualKey(int32_t code)
{
    for (const KeyRange& r : kKeyRanges) {
        if (code >= r.first && code <= r.last)
            return DebugOverlayKey(r.key + (code - r.first));
    }
    return kOverlayKeyNone;
}

void DebugOverlay_SetupBackends()
{
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformName = "imgui_impl_TQ";
    io.BackendRendererName = "imgui_impl_tq_gfx";
    io.BackendRendererUserData = &g_backend.fontTexture;
    // The vertex offset flag lets the library emit meshes too large for 16-bit indices;
    // DrawCommand honours it.
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_RendererHasVtxOffset;
    for (const auto& k : kKeyMap)
        io.KeyMap[k.key] = k.code;
    io.GetClipboardTextFn = GetClipboard;
    io.SetClipboardTextFn = SetClipboard;
}

void DebugOverlay_UpdateInput()
{
    ImGuiIO& io = ImGui::GetIO();
    const float scale = g_DebugOverlay.scale;
    int32_t w = 0, h = 0;
    WindowSize(&w, &h);
    // The library lays out in window pixels divided by the overlay's scale, so a 1280 pixel window
    // at scale 2 is 640 units wide. The mouse is divided the same way to hit what is drawn, and
    // the scale must not be zero.
    io.DisplaySize = ImVec2(float(w) / scale, float(h) / scale);
    // The library requires a positive time step, but the delta is 0 when no hook is installed,
    // hence the floor of one microsecond.
    io.DeltaTime = std::max(float(DebugOverlay_DeltaTimeMicros()) / 1000000.0f, 1e-6f);
    io.MousePos = ImVec2(float(g_IODevices.x[0]) / scale, float(g_IODevices.y[0]) / scale);
    // The engine's buttons count from 1, the library's from 0.
    for (int32_t b = 0; b < 3; ++b)
        io.MouseDown[b] = IO_Button_Down(b + 1, 0) != 0;
    io.MouseWheelH = IO_GetWheelDeltaX(0);
    io.MouseWheel = IO_GetWheelDeltaY(0);
    FeedKeys(io);
    FeedGamepad(io);
}

void DebugOverlay_AddInputCharacter(uint32_t code)
{
    if (DebugOverlay_Created())
        ImGui::GetIO().AddInputCharacter(code);
}

bool DebugOverlay_CreateFontTexture()
{
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Builds the atlas first if that has not happened. The pixels stay the atlas's property and
    // must not be freed here.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    if (g_backend.fontTexture)
        GR_D3D_FreeTexture(g_backend.fontTexture);
    g_backend.fontTexture = nullptr;
    if (GR_D3D_Device) {
        GR_PageInfo info{};
        g_backend.fontTexture =
            GR_D3D_CreateTextureFromPixels(pixels, uint32_t(w) * uint32_t(h) * 4, w, h, &info, kFormatRGBA8, 0);
    }
    // DrawCommand casts each texture id back to GPUTexture*, so whatever else is given to the
    // library as a texture must be that type too. Without a device the id is null.
    io.Fonts->SetTexID(g_backend.fontTexture);
    return true;
}

bool DebugOverlay_HasFontTexture()
{
    // With no device a built atlas is enough, because no texture could be made from it.
    return ImGui::GetIO().Fonts->IsBuilt() && (g_backend.fontTexture || !GR_D3D_Device);
}

void DebugOverlay_CreateOverlayTexture()
{
    if (!g_backend.overlayTexture)
        g_backend.overlayTexture = GR_BuiltinImage_Texture(kOverlayImage);
}

void DebugOverlay_QueueFont(uint8_t* data, int32_t size, int32_t pixelSize, int32_t rangeKind)
{
    // New nodes go to the head of the list, which is why the queue runs newest first. The font
    // data is not copied.
    auto* addition = static_cast<FontAddition*>(MemoryManager::Alloc(sizeof(FontAddition), __FILE__, __LINE__, false));
    *addition = {g_backend.fonts, data, size, pixelSize, rangeKind};
    g_backend.fonts = addition;
}

// The file data stays with the atlas for the rest of the process: every later build reads it again.
void DebugOverlay_RunFontQueue()
{
    // Must run while no UI frame is open, since the library locks the atlas between a frame's
    // start and its end. When merged fonts share a character the glyph already present stays, so
    // of two queued fonts the newer one wins.
    while (FontAddition* addition = g_backend.fonts) {
        g_backend.fonts = addition->next;
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        ImFontConfig config;
        config.MergeMode = true;
        config.FontDataOwnedByAtlas = false;
        // Merging needs a font to merge into, and the library asserts when there is none.
        if (atlas->Fonts.empty())
            atlas->AddFontDefault();
        atlas->AddFontFromMemoryTTF(addition->data, addition->size, float(addition->pixelSize), &config,
                                    GlyphRanges(atlas, addition->rangeKind));
        atlas->Build();
        DebugOverlay_CreateFontTexture();
        MemoryManager::Free(addition);
    }
}

void DebugOverlay_BeginRender()
{
    RenderStateManager::PushStates();
    SaveStates();
    DebugOverlay_SetupRenderState();
    RenderStateManager::SetTexture(0, g_backend.overlayTexture);
}

void DebugOverlay_EndRender()
{
    // The batched geometry has to be drawn before the restore, while the overlay's states and
    // texture are still set.
    GR_Batch_Flush();
    RenderStateManager::SetTexture(0, nullptr);
    RestoreStates();
    RenderStateManager::PopStates(false);
}

void DebugOverlay_RenderDrawData(ImDrawData* data)
{
    if (!data)
        return;
    // One factor serves both axes. It has to match the scale that DebugOverlay_UpdateInput divided
    // by, or the drawing and the mouse drift apart. An empty display returns before any state is
    // pushed.
    const float scale = data->FramebufferScale.x;
    if (int32_t(data->DisplaySize.x * scale) == 0 || int32_t(data->DisplaySize.y * scale) == 0)
        return;
    RenderStateManager::PushStates();
    SaveStates();
    DebugOverlay_SetupRenderState();
    for (int32_t n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // This callback value is a marker and not a real function, so it must be tested before
            // the branch that calls callbacks.
            if (cmd.UserCallback == ImDrawCallback_ResetRenderState)
                DebugOverlay_SetupRenderState();
            else if (cmd.UserCallback)
                cmd.UserCallback(list, &cmd);
            else
                DrawCommand(list, cmd, data->DisplayPos, scale);
        }
    }
    RestoreStates();
    RenderStateManager::PopStates(false);
    GR_Batch_Flush();
    int32_t w = 0, h = 0;
    WindowSize(&w, &h);
    // The last command's scissor is still set, and later drawing would be cut to it without this.
    GR_D3D_SetScissor(0, 0, w, h);
}
