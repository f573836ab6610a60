/*
 * Holds the window record at the start of an aligned page of its own, next to the display
 * requests, and gives both their parentless defaults while the program loads and again on each
 * reset.
 */
#include "render/SharedRunnerBlock.h"

namespace {

union alignas(kSharedRunnerBlockPageBytes) BlockPage {
    SharedRunnerBlock block;
    uint8_t bytes[kSharedRunnerBlockPageBytes];
};
static_assert(sizeof(BlockPage) == kSharedRunnerBlockPageBytes);

BlockPage g_blockPage{};

} // namespace

SharedRunnerBlock& g_SharedRunnerBlock = g_blockPage.block;
DisplayRequests g_DisplayRequests;

namespace {

// Must stay below both globals: objects of one source file are initialised in order of definition,
// so the reset runs after them and its defaults stand.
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

void* SharedRunnerBlock_Page()
{
    return g_blockPage.bytes;
}
