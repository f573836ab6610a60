#include "render/SharedRunnerBlock.h"

SharedRunnerBlock g_SharedRunnerBlock;
DisplayRequests g_DisplayRequests;

namespace {

struct ResetAtLoad {
    ResetAtLoad() { SharedRunnerBlock_Reset(); }
} g_resetAtLoad;

} // namespace

void SharedRunnerBlock_Reset()
{
    g_SharedRunnerBlock = {};
    g_SharedRunnerBlock.canvasWidth = g_SharedRunnerBlock.windowWidth = 640;
    g_SharedRunnerBlock.canvasHeight = g_SharedRunnerBlock.windowHeight = 480;
    g_SharedRunnerBlock.savedWindowedWidth = g_SharedRunnerBlock.savedWindowedHeight = -1;
    g_SharedRunnerBlock.minClientWidth = g_SharedRunnerBlock.maxClientWidth = -1;
    g_SharedRunnerBlock.minClientHeight = g_SharedRunnerBlock.maxClientHeight = -1;
    g_SharedRunnerBlock.focus = 1;
    g_DisplayRequests = {0, -1, -1, -1, -1, -1, -1, false, false, false, false};
}
