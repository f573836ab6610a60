/*
 * Keeps one shared copy of the three hook tables and the compatibility flag. Each setter
 * overwrites its whole table, so entries left null in the new table drop hooks installed before.
 * The getters return references into this state, so a later install shows through a reference
 * already held.
 */
#include "objects/Collision_Hooks.h"

namespace {

struct CollisionHookState {
    CollisionAssetHooks assets{};
    CollisionSkeletonHooks skeletons{};
    CollisionTilemapHooks tilemaps{};
    bool compatibility = false;
};

CollisionHookState g_collisionHooks;

} // namespace

void Collision_SetCompatibilityMode(bool on)
{
    g_collisionHooks.compatibility = on;
}

bool Collision_CompatibilityMode()
{
    return g_collisionHooks.compatibility;
}

void Collision_SetAssetHooks(const CollisionAssetHooks& hooks)
{
    g_collisionHooks.assets = hooks;
}

const CollisionAssetHooks& Collision_AssetHooks()
{
    return g_collisionHooks.assets;
}

void Collision_SetSkeletonHooks(const CollisionSkeletonHooks& hooks)
{
    g_collisionHooks.skeletons = hooks;
}

const CollisionSkeletonHooks& Collision_SkeletonHooks()
{
    return g_collisionHooks.skeletons;
}

void Collision_SetTilemapHooks(const CollisionTilemapHooks& hooks)
{
    g_collisionHooks.tilemaps = hooks;
}

const CollisionTilemapHooks& Collision_TilemapHooks()
{
    return g_collisionHooks.tilemaps;
}

bool Collision_SpriteOf(int32_t index, CollisionSprite* out)
{
    const auto found = g_collisionHooks.assets.collisionSprite;
    // An unset hook is not called, and `out` is read only after the hook reports success.
    return found && found(index, out) && out->frames > 0;
}
