// The start-up order: Run_PreInit before anything of the game is known, Run_Startup from loading the game to
// entering it, PrepareGame between the two halves. Each step logs its label, so a started game's console shows
// the order:
//   debug console      "Create Error Form", "Get Resolution", "Create Window", "Init Graphics" (then
//                      "GR_D3D_Init()", "Tileset_InitTextures()", "Sprite_InitTextures()"), "IO Init",
//                      "Process Messages", "Splash!", "Start Frame", "Part Create Textures",
//                      "Debug Init Remote Interface", "VM Init", "Wallpaper Network" (only with "-wallpaper"),
//                      "Create Load Form", "Do The Work"
//   release console    "Variable_Global_Init()", "PrepareGame()" with its own labels, "Run_Start"
// A failed load prints "Failed to load the game" on the diagnostics console. Both halves catch the script
// exception and hand it to Exception_HandleUnhandled. Once per game, on the main thread.
#pragma once

// False only when a script exception escaped (it has been handled).
bool Run_PreInit();
// True when the game started; false when the start-up ended early (the game does not run). gameFile: the data
// file the pass settled (null or empty: none), handed to the loader.
bool Run_Startup(const char* gameFile);
// The error path's hooks: script errors raise through Error_Show, whose long message names the event, object
// and room from the objects and rooms subsystems; a shown error ends the game (input cleared, next room -400,
// the quit message posted); an unhandled exception stores its exit code and frees everything before the process
// ends; the error dialog shows unless "-noerrors" or "-headless" was given.
void Run_InstallErrorHooks();
