// The collector built-ins: how a game steers and watches the collector (gc_collect, gc_enable, gc_is_enabled,
// gc_target_frame_time, gc_get_target_frame_time, gc_get_stats). The work is the collector's (GC.h).
#pragma once

// Registers the six built-ins (the Misc group of the registry).
void GC_RegisterBuiltins();
