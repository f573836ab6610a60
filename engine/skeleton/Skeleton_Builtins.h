// The skeleton built-ins of animations and tracks, skins, attachments, slots and bones, handed to the graphics group
// (render/Graphics_Builtins.h), whose order table registers them in place.
//
// Instance built-ins act on self's animation skeleton, made on demand; self must be an instance ("%s() must be called
// in an instance context"), and when its sprite is not skeletal the built-in answers its fallback and does nothing.
// The sprite built-ins (the lists) need a skeletal sprite, else raise "<name>: Sprite is not a Skeleton". Main thread.
#pragma once

void Skeleton_ProvideGraphicsHandlers();
