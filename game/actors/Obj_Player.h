// What the player's events share: the asset and object indices its code names.
#pragma once

#include <cstdint>

constexpr int32_t kObjBullet = 6;
constexpr int32_t kObjFlashlight = 15;
constexpr int32_t kObjGhost = 18;
constexpr int32_t kObjPlayer = 36;
constexpr int32_t kObjVisionCircle = 44;
constexpr int32_t kObjWall = 48;
constexpr int32_t kObjZombie = 49;
constexpr int32_t kSpriteMuzzle = 66;
constexpr int32_t kSpriteLegs = 46;
