// What Run_PreInit calls of the high-score table. It is not built yet: HighScore_Reset does nothing until the
// high-score issue fills it. Main thread only.
#pragma once

// The table back to its defaults.
void HighScore_Reset();
