/*
 * Connects the asset modules at start-up by running their hook installers in turn, and at a game's
 * end has them free or forget what they hold.
 */
#include "assets/Assets_Startup.h"

#include "assets/EmbeddedTextures.h"
#include "assets/Font_Main.h"
#include "assets/Function_Resource.h"
#include "assets/GIF_Write.h"
#include "assets/ImageWrite.h"
#include "assets/Sprite_Table.h"
#include "assets/TagManager.h"
#include "assets/TextureGroups.h"
#include "assets/TextureLoadManager.h"
#include "assets/TexturePages.h"

void Assets_InstallHooks()
{
    TexturePages_InstallHooks();
    ImageWrite_InstallHooks();
    Sprite_InstallHooks();
    Asset_InstallHooks();
    Font_InstallHooks();
}

void Assets_FreeAll()
{
    // There may be no load manager; the other steps run either way.
    if (TextureLoadManager* manager = TextureLoadManager_Get())
        manager->FreeAll();
    Gif_FreeAll();
    GR_Texture_FreeAll();
    TextureGroups_FreeAll();
    EmbeddedTextures_Free();
    TexturePages_Forget();
    Tags_FreeAll();
}
