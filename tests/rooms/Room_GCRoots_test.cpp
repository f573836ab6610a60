// The rooms' internal instances are held by native code alone: the collector keeps them through the rooms' extra-root
// source while they exist, and collects them once the rooms forget them.
#include "rooms/Room_GCRoots.h"

#include "core/GC.h"
#include "core/ScriptRef.h"
#include "objects/CInstance.h"
#include "rooms/CCameraManager.h"
#include "rooms/Layer_Manager.h"
#include "support/GCTestGame.h"
#include "support/ObjectFixture.h"

#include <gtest/gtest.h>

namespace {

TEST(RoomGCRoots, TheLayerAndCameraScriptInstancesLiveUntilTheRoomsForgetThem)
{
    GCTestGame game;
    ObjectFixture objects;
    ASSERT_TRUE(objects.Load({ObjectNamed("obj_any")}));
    GC_AddExtraRootSource(Room_AddGCRoots);
    CWeakRef* layerScript = Watch(Layer_EnsureScriptInstance());
    g_CameraManager.RoomStart();
    CWeakRef* cameraScript = Watch(g_CameraManager.ScriptInstance());
    GC_CollectFull();
    EXPECT_NE(layerScript->m_pTarget, nullptr);
    EXPECT_NE(cameraScript->m_pTarget, nullptr);
    Layer_ForgetScriptInstance();
    g_CameraManager.RoomEnd();
    GC_CollectFull();
    EXPECT_EQ(layerScript->m_pTarget, nullptr);
    EXPECT_EQ(cameraScript->m_pTarget, nullptr);
    GC_RemoveExtraRootSource(Room_AddGCRoots);
    Unwatch(layerScript);
    Unwatch(cameraScript);
}

} // namespace
