// The swap chain of the game window and the display reset that follows a change of window size, full screen,
// vertical sync or output. A reset resizes the swap chain in place unless the vsync switch, the screen flags, the
// full-screen kind or the output changed (or the tearing switch forces it): then it is destroyed and made again.
// The output of the swap chain is the layer's containing output; its desktop size is the display size.
// Main thread only.
#pragma once

#include <cstdint>

struct SDL_Window;

// Makes, resizes or re-makes the swap chain at the size; a size below 1 keeps the swap chain as it is.
void CreateSwapChain(SDL_Window* window, int32_t width, int32_t height, uint32_t screenFlags);
// The display reset: applies a pending size or full-screen change, re-makes the FrameTexture and clears. The window
// follows through the shell's hooks: a borderless full screen is shown at once and centred on its monitor; a
// windowed one takes the client size, at the requested position, centred, or where it is, then is moved back
// onto a monitor when it lies off every one.
void GraphicsResetM();
// A pending window size of a windowed game: the window takes it (its top-left corner kept) and it becomes the
// drawing size.
void GR_ApplyWindowSize();
