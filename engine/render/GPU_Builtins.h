// The gpu_* built-ins over the render state, and draw_flush and draw_texture_flush: thin handlers that read their
// arguments, check them with the messages their rows give, and call RenderStateManager. gpu_get_state and
// gpu_set_state exchange the state through a ds_map (under "DsMutex"). Matrix_RegisterBuiltins
// places their rows in the "3D.." group. The draw depth and the sprite-culling-off switch they set are read by the
// 2D drawing. Main thread only.
#pragma once

// draw_texture_flush and draw_flush.
void GPU_RegisterFlushBuiltins();
// gpu_set_sprite_cull to gpu_get_scissor, in their registration order.
void GPU_RegisterStateBuiltins();

// The z given to drawn 2D vertices (gpu_set_depth; the layer drawing sets it per layer).
float GR_GetDrawDepth();
void GR_SetDrawDepth(float depth);
// True after gpu_set_sprite_cull(false).
bool GR_SpriteCullOff();
// The surface stack restores it.
void GR_SetSpriteCullOff(bool off);
