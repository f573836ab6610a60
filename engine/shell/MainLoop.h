// What the start-up order and the per-game loop call of the frame: the frame timer, the tick and the step's
// request lists. The frame is not built yet: Game_Prepare and the request lists do nothing, and a tick steps no
// game. In a window on a display a tick presents what the start-up drew, at the frame pace, until the window is
// closed; without one the game ends at its first tick (it posts the quit message), as a headless one does.
// Main thread only.
#pragma once

// "Game_Prepare()" of PrepareGame: the run state reset for the game and the frame timer set to the game speed.
void Game_Prepare();
// One frame.
void MainLoop_Tick();
// The two per-frame request lists emptied (Run_PreInit).
void Run_ClearFrameRequests();
