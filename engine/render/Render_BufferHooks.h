// What the byte buffers reach of the renderer: surfaces (the pixels and depths of the surface operations and
// built-ins) and vertex buffers (the buffer_*_vertex_buffer built-ins). The shell installs them at start-up.
// Main thread only.
#pragma once

void Render_InstallBufferHooks();
