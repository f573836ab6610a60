/*
 * Keeps one copy of the hooks the skeletal animation installs, for sprites to call, and recognises
 * skeleton files by their ending.
 */
#include "assets/Sprite_Skeleton.h"

#include <cstring>
#include <strings.h>

namespace {

SpriteSkeletonHooks g_hooks;

} // namespace

void Sprite_SetSkeletonHooks(const SpriteSkeletonHooks& hooks)
{
    g_hooks = hooks;
}

const SpriteSkeletonHooks& Sprite_SkeletonHooks()
{
    return g_hooks;
}

bool Sprite_IsSkeletonFile(const char* name)
{
    const size_t length = name ? std::strlen(name) : 0;
    return length > 5 && strcasecmp(name + length - 5, ".json") == 0;
}
