// What the start-up order and the per-game loop call of the frame: the frame timer, the tick and the step's
// request lists. The frame is not built yet: Game_Prepare and the request lists do nothing, and a tick ends the
// game (it posts the quit message), so that a run with a window ends after its start-up as a headless one does.
// The main-loop issue fills these. Main thread only.
#pragma once

// "Game_Prepare()" of PrepareGame: the run state reset for the game and the frame timer set to the game speed.
void Game_Prepare();
// One frame.
void MainLoop_Tick();
// The two per-frame request lists emptied (Run_PreInit).
void Run_ClearFrameRequests();
