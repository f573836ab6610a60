/*
 * Hands the collector whichever of the two internal script instances exist when it is called.
 */
#include "rooms/Room_GCRoots.h"

#include "core/GC.h"
#include "objects/CInstance.h"
#include "rooms/CCameraManager.h"
#include "rooms/Layer_Manager.h"

void Room_AddGCRoots()
{
    for (CInstance* instance : {Layer_GetScriptInstance(), g_CameraManager.ScriptInstance()}) {
        if (instance)
            GC_AddExtraRoot(instance);
    }
}
