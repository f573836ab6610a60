// The skeletal animation's place in the runner: at start-up it makes the memory manager the kit's allocator, gives
// the kit the atlas page texture hooks, and installs its hooks below it: the sprites' skeleton data
// (Sprite_Skeleton.h), the atlas steps of asynchronous image loads (ImageLoadRequest.h), the instances' skeletons
// (Instance_Hooks.h) and the pose that collision checks ask for (Collision_Hooks.h). Main thread.
#pragma once

void Skeleton_InstallHooks();
