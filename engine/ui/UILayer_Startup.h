// What the chunk walk calls of the UI layers. They are not built yet: the entry point does nothing until the UI
// issue fills it. Main thread only.
#pragma once

// The UI-layer state back to empty (start of the chunk walk).
void UILayer_Reset();
