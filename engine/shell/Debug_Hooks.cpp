/*
 * Connects the debug overlay, the texture code, the message queue and the UI layers to the
 * functions they call back. Debug_InstallHooks does all the registering in one pass; the two
 * helpers before it supply the version line and the texture-group window switch.
 */
#include "shell/Debug_Hooks.h"

#include "assets/TexturePages.h"
#include "core/GameHeader.h"
#include "debug/DebugOverlay.h"
#include "debug/DebugOverlay_State.h"
#include "debug/Debug_MessageQueue.h"
#include "script/Debug_Tokens.h"
#include "shell/CommandLine.h"
#include "shell/MainLoop.h"
#include "shell/Options.h"
#include "shell/Run_Step.h"
#include "shell/Runner_Form.h"
#include "ui/UILayer.h"

#include <cstdio>

namespace {

// "Tovrick v1.0.0.0", then with a loaded header " - v<major>.<minor>.<revision>.<build> <file name>".
std::string VersionText()
{
    char text[512];
    int n = std::snprintf(text, sizeof text, "Tovrick v%d.%d.%d.%d", kRunnerVersion[0], kRunnerVersion[1],
                          kRunnerVersion[2], kRunnerVersion[3]);
    const GameHeader& header = GameHeader_Get();
    // snprintf returns the length the full text needed, so n is checked before it serves as an
    // offset; a larger n would make the remaining size wrap round.
    if (header.body && n > 0 && size_t(n) < sizeof text) {
        const int32_t* v = Option_Get().version; // major, minor, build, revision
        std::snprintf(text + n, sizeof text - size_t(n), " - v%d.%d.%d.%d %s", v[0], v[1], v[3], v[2],
                      header.overlayName ? header.overlayName : "");
    }
    return text;
}

// Hiding clears this window's bit alone, so the overlay and its other windows stay as they are.
void ShowGroupWindow(bool shown)
{
    if (shown)
        DebugOverlay_OpenWindow(kDebugWindowTextureGroups);
    else
        g_DebugOverlayFlags &= ~kDebugWindowTextureGroups;
}

} // namespace

void Debug_InstallHooks()
{
    DebugOverlayHooks hooks;
    // Reads the delta time at each call, not once at installation.
    hooks.deltaTimeMicros = [] { return MainLoop_State().deltaTime; };
    hooks.drawEventEnabled = Run_DrawingEnabled;
    hooks.versionText = VersionText;
    hooks.stringCount = GameData_StringCount;
    hooks.string = GameData_String;
    DebugOverlay_SetHooks(hooks);
    DebugOverlay_InstallRendererHooks();
    Texture_SetOverlayHooks({ShowGroupWindow});
    Debug_InstallMessageQueue();
    // The UI layers name their instances' creation blocks to the debugger by the registry's tokens.
    tq::uilayer::UILayer_SetCodeTokenSource(Debug_TokenForCode);
}
