// The devices behind the pad table, over platform/input's joysticks (SDL2).
//
// Standard pads (the Xbox families) fill slots 0 to 3: a pad arriving takes the lowest free slot and connects at
// once; it is read each frame while the game window is active (a window on no display always is) and the game
// uses gamepads (bit 2 of the header's feature bits), and keeps its last values otherwise. Other joysticks feed
// the eight raw pads of slots 4 to 11 (none with "-nodirectinput"): a device arriving takes the pad freed last
// (slot 4 first at start), gets the mapping row of its GUID, and connects at its first read.
//
// The device list is looked at again when SDL tells of a device added or removed, whether the window's messages
// (IO_RescanDevices) or the frame's poll hear of it first.
//
// Main thread only. The start-up entry points are declared with the input's others (input/IO_Startup.h).
#pragma once

// The frame's poll (from IO_Update): the device list when it changed, the raw pads, then the standard pads.
void Gamepad_Update();
// Posts "gamepad discovered" for every connected pad, in slot order (a restart of the game).
void Gamepad_RaiseDiscovered();
// Closes every device, destroys every pad and empties the table (IO_Shutdown); the mapping database stays.
void Gamepad_ReleaseAll();
// SDL's game-controller support started.
bool Gamepad_IsSupported();
// Without it, the first call prints "!!!!! %s not found. Gamepad support disabled" on the debug console.
void Gamepad_WarnNoXInput();
