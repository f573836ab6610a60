// Sprites made at run time: from image files (the save area before the program's folder), from "data:" URLs, from
// HTTP and HTTPS downloads, from parts of surfaces, and as copies of other sprites; and the sprite side of the
// asynchronous image loads of sprite_add_ext.
//
// A new sprite takes a new slot (Sprite_AppendSlot); a load that fails gives the slot up again, so the next sprite
// takes the same index. A download leaves the sprite empty until the response arrives: sprite_add and
// sprite_replace then decode it in one piece and raise the image-loaded event (subtype 60) with the map
// {"filename", "id", "http_status", "status"}; sprite_add_ext hands the bytes to its ImageLoadRequest, whose
// decoder cuts the strip into frames trimmed to their visible pixels on a job worker, and the texture load manager
// finishes the sprite on the main thread and raises the event.
//
// Vector sprite files (".zzs") load at once as vector sprites in sprite_add and sprite_add_ext (no event); a file
// cut short or inconsistent gives -1. Skeleton files (".json", with their ".atlas" beside them) are read by the
// skeletal animation (Sprite_Skeleton.h); a ".json" name that gives no skeleton is tried as an image.
//
// Main thread, except the decoder completion (Sprite_AddExtDecoded), which runs on a job worker and reaches its
// request only through the texture load manager's lock, looking it up again by id after its work.
#pragma once

#include "data/Async_Requests.h"

#include <cstdint>

class CSprite;
class ImageLoadRequest;

// The user data of a download of sprite_add or sprite_replace (or of a native extension).
struct SpriteAddDownload {
    int32_t sprite;
    int32_t frames;
    int32_t xorigin, yorigin;
    uint32_t flags; // bit 0 precise, bit 1 remove background, bit 2 smooth
};

enum SpriteAddFlags : uint32_t {
    SPRITEADD_PRECISE = 1,
    SPRITEADD_REMOVE_BACKGROUND = 2,
    SPRITEADD_SMOOTH = 4,
};

// The new index, or -1 (nothing kept).
int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth,
                   int32_t xOrigin, int32_t yOrigin);
// The new index, or -1 after an image event with status -3 (not found) or -4 (the load could not start).
int32_t Sprite_AddExt(const char* name, int32_t frames, int32_t xOrigin, int32_t yOrigin, bool prefetch);
// False for an index outside the table and for a download (filled when it arrives); else the load's answer.
bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool removeBackground,
                    bool smooth, int32_t xOrigin, int32_t yOrigin);
// The copy's index, or -1. The copy of a sprite whose frames can be read back gets pages of its own.
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t destination, int32_t source);
// sprite_set_alpha_from_sprite: each frame's alpha the smaller of its own and the other sprite's grey level. CPU
// copies that either sprite lacks are read back from its pages first.
void Sprite_SetAlphaFromSprite(CSprite* destination, const CSprite* source);
// Fills the sprite with a 64 x 64 filled circle in the draw colour; the index, or -1 without a surface.
int32_t Sprite_CreateDefaultCircle(int32_t index);

// --- downloads (the process and clean-up callbacks of the HTTP requests; native extensions call them too)
int32_t Sprite_AddDownloadComplete(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapId);
void Sprite_AddDownloadCleanup(HTTP_REQ_CONTEXT* context);
// A new sprite (default name) and the record of a download into it.
SpriteAddDownload* Sprite_CreateDownloadRequest(int32_t* index, int32_t xOrigin, int32_t yOrigin, int32_t frames,
                                                uint32_t flags);

// --- the image loads of sprite_add_ext
// Installs a decoded request in its sprite (the texture load manager's hook).
bool Sprite_FinishImageLoad(ImageLoadRequest* request);
