// Custom region attachments, what slots show, and slot colours of a skeleton instance.
#include "skeleton/CSkeletonInstance.h"

#include "assets/CSprite.h"
#include "assets/TexturePages.h"
#include "core/Console.h"
#include "core/Runtime_Error.h"
#include "skeleton/CSkeletonSprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The page's size in pixels; 0 by 0 when it has no row.
void PageSize(int32_t page, int* width, int* height)
{
    const TexturePage* row = GR_Texture_GetRow(page);
    *width = row ? row->width : 0;
    *height = row ? row->height : 0;
}

// The atlas of one page and one region, the page borrowing the texture page.
spAtlas* OneRegionAtlas(const SkeletonCustomRegion& spec)
{
    // The region is entered uncropped, with packed and original sizes equal. The atlas owns the
    // page and the region, and DisposeAtlas must free it because of the record hung on the page.
    spAtlas* atlas = Kit_New<spAtlas>();
    spAtlasPage* page = spAtlasPage_create(atlas, spec.pageName);
    page->rendererObject = new SkeletonPageTexture{nullptr, spec.page, true};
    PageSize(spec.page, &page->width, &page->height);
    spAtlasRegion* region = spAtlasRegion_create();
    region->name = spec.name;
    region->page = page;
    // Fractions are dropped, so a width of 32.7 is stored as 32. CreateRegionAttachment later
    // gives the attachment itself the unrounded size.
    region->width = region->originalWidth = int(spec.width);
    region->height = region->originalHeight = int(spec.height);
    region->u = spec.u, region->v = spec.v, region->u2 = spec.u2, region->v2 = spec.v2;
    region->index = 0;
    atlas->regions.push_back(region);
    return atlas;
}

// The page records are ours: the kit's dispose hook frees only those of skeleton sprites, and the borrowed texture
// stays with the sprite it came from.
void DisposeAtlas(spAtlas* atlas)
{
    // The records go first, while the pages can still be walked, and each pointer is cleared so
    // that nothing in spAtlas_dispose can reach a deleted record.
    for (spAtlasPage* page : atlas->pages) {
        delete static_cast<SkeletonPageTexture*>(page->rendererObject);
        page->rendererObject = nullptr;
    }
    spAtlas_dispose(atlas);
}

// What the attachment was made from, so that a copy can make it again.
SkeletonCustomRegion RegionOf(const spRegionAttachment* attachment)
{
    // The spec borrows its name strings from the attachment and its page, so it must be used up
    // before either is disposed.
    SkeletonCustomRegion spec;
    spec.name = attachment->name.c_str();
    const spAtlasRegion* region = attachment->region;
    const spAtlasPage* page = region ? region->page : nullptr;
    if (page) {
        spec.pageName = page->name.c_str();
        const auto* texture = static_cast<const SkeletonPageTexture*>(page->rendererObject);
        spec.page = texture ? texture->PageId() : -1;
    }
    if (region) {
        spec.width = float(region->width), spec.height = float(region->height);
        spec.u = region->u, spec.v = region->v, spec.u2 = region->u2, spec.v2 = region->v2;
    }
    spec.x = attachment->x, spec.y = attachment->y;
    spec.xScale = attachment->scaleX, spec.yScale = attachment->scaleY;
    spec.rotation = attachment->rotation;
    spec.colour = attachment->color;
    return spec;
}

const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

// --- custom attachments

int32_t CSkeletonInstance::CustomIndex(const char* name) const
{
    // A null name ends the loop at once and gives -1. The index found is good for both
    // m_customAttachments and m_customAtlases, which run in parallel.
    for (size_t i = 0; name && i < m_customAttachments.size(); ++i) {
        if (m_customAttachments[i]->name == name)
            return int32_t(i);
    }
    return -1;
}

// Builds a private one-region atlas, has the kit make a region attachment from it, and stores both
// at the same index. Returns false without skeleton data, when the name is taken and replace is
// off, or when the kit makes no attachment; the custom attachments held before then stay as they
// were.
bool CSkeletonInstance::CreateRegionAttachment(const SkeletonCustomRegion& spec, bool replace)
{
    if (!m_data)
        return false;
    // Looked up before anything is built, so a refused duplicate has nothing to free.
    const int32_t existing = CustomIndex(spec.name);
    if (existing >= 0 && !replace) {
        Runtime_Error("Custom attachment with name '%s' already exists", spec.name);
        return false;
    }
    spAtlas* atlas = OneRegionAtlas(spec);
    spAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
    spSkin* skin = m_data->skins.empty() ? nullptr : m_data->skins.front();
    auto* attachment = static_cast<spRegionAttachment*>(
        spAttachmentLoader_createAttachment(loader, skin, SP_ATTACHMENT_REGION, spec.name, spec.name));
    // Only the creation needs the loader. The atlas has to outlive it, because the attachment goes
    // on pointing at the region inside.
    spAttachmentLoader_dispose(loader);
    if (!attachment) {
        DisposeAtlas(atlas);
        return false;
    }
    attachment->width = spec.width;
    attachment->height = spec.height;
    attachment->x = spec.x;
    attachment->y = spec.y;
    attachment->scaleX = spec.xScale;
    attachment->scaleY = spec.yScale;
    attachment->rotation = spec.rotation;
    attachment->color = spec.colour;
    // The corner offsets are worked out from the size, position, scale and rotation, so this must
    // follow all the assignments above; changing one of them later needs another call.
    spRegionAttachment_updateOffset(attachment);
    if (existing >= 0) {
        const size_t at = size_t(existing);
        // Slots are moved to the new attachment while the old one still exists. Freeing first
        // would leave them pointing at released memory.
        ReplaceSlotAttachments(m_customAttachments[at], attachment);
        DisposeAtlas(m_customAtlases[at]);
        spAttachment_dispose(m_customAttachments[at]);
        m_customAttachments[at] = attachment;
        m_customAtlases[at] = atlas;
    } else {
        m_customAttachments.push_back(attachment);
        m_customAtlases.push_back(atlas);
    }
    return true;
}

// Turns one frame of a sprite into a region spec and hands it to CreateRegionAttachment. A null
// sprite fails silently, while one without usable frames also prints an error.
bool CSkeletonInstance::CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame,
                                                   float xOrigin, float yOrigin, float xScale, float yScale,
                                                   float rotation, uint32_t colour, float alpha, bool replace)
{
    if (!sprite)
        return false;
    if (!sprite->frames || sprite->numFrames <= 0) {
        g_ReleaseConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", OrEmpty(sprite->name));
        return false;
    }
    // The smaller of the two counts keeps the index inside the frame array. The double remainder
    // wraps negative frames too: with 4 frames, -1 gives (-1 + 4) % 4 = 3, and 9 gives 1.
    const int32_t count = std::min(sprite->numFrames, sprite->framesLength);
    const TexturePageEntry* entry = count > 0 ? sprite->FrameEntry(((frame % count) + count) % count) : nullptr;
    if (!entry) {
        g_ReleaseConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", OrEmpty(sprite->name));
        return false;
    }
    int width = 0, height = 0;
    PageSize(entry->page, &width, &height);
    // A page without a row has size 0, and then the texture coordinates all become 0 instead of
    // dividing by zero.
    const float texelWidth = width > 0 ? 1.0f / float(width) : 0, texelHeight = height > 0 ? 1.0f / float(height) : 0;
    // Only a warning: the attachment is still made, with the cropped size.
    if (entry->width != entry->originalWidth || entry->height != entry->originalHeight)
        g_DebugConsole.Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                              OrEmpty(sprite->name));
    SkeletonCustomRegion spec;
    spec.name = name;
    spec.pageName = OrEmpty(sprite->name);
    spec.page = entry->page;
    spec.width = entry->width;
    spec.height = entry->height;
    // Pixels on the page become fractions of it. On a page 1024 wide, an entry at x 256 with width
    // 64 gets u = 0.25 and u2 = 320 / 1024 = 0.3125.
    spec.u = float(entry->x) * texelWidth;
    spec.v = float(entry->y) * texelHeight;
    spec.u2 = float(entry->x + entry->width) * texelWidth;
    spec.v2 = float(entry->y + entry->height) * texelHeight;
    spec.x = xOrigin - float(entry->xOffset);
    spec.y = yOrigin - float(entry->yOffset);
    spec.xScale = xScale;
    spec.yScale = yScale;
    spec.rotation = rotation;
    // Red is the lowest byte, then green, then blue, so 0x0000FF is pure red. The top byte is
    // ignored, as alpha comes separately.
    spColor_setFromFloats(&spec.colour, float(colour & 0xFF) / 255, float((colour >> 8) & 0xFF) / 255,
                          float((colour >> 16) & 0xFF) / 255, alpha);
    return CreateRegionAttachment(spec, replace);
}

// Empties each slot that shows the attachment before freeing it, so no slot keeps a dead pointer.
// An unknown or null name returns false.
bool CSkeletonInstance::DestroyAttachment(const char* name)
{
    const int32_t index = CustomIndex(name);
    if (index < 0)
        return false;
    const size_t at = size_t(index);
    ReplaceSlotAttachments(m_customAttachments[at], nullptr);
    DisposeAtlas(m_customAtlases[at]);
    spAttachment_dispose(m_customAttachments[at]);
    // Both vectors lose the same index to stay paired. Later entries move down by one, so an index
    // from CustomIndex must not be kept across this call.
    m_customAttachments.erase(m_customAttachments.begin() + index);
    m_customAtlases.erase(m_customAtlases.begin() + index);
    return true;
}

// Unlike DestroyAttachment, this leaves the slots alone, so a slot that still shows a custom
// attachment must not be read afterwards.
void CSkeletonInstance::FreeCustomAttachments()
{
    for (size_t i = 0; i < m_customAttachments.size(); ++i) {
        DisposeAtlas(m_customAtlases[i]);
        spAttachment_dispose(m_customAttachments[i]);
    }
    m_customAttachments.clear();
    m_customAtlases.clear();
}

// Each attachment is rebuilt from its description instead of shared, so both instances can free
// their own. A name this instance already holds is reported as an error and keeps its present
// attachment.
void CSkeletonInstance::CopyCustomAttachments(const CSkeletonInstance* source)
{
    for (const spRegionAttachment* attachment : source->m_customAttachments)
        CreateRegionAttachment(RegionOf(attachment), false);
}

// Slots are matched by pointer, not by name, so a skin's attachment of the same name is untouched.
// A null replacement empties the slot.
void CSkeletonInstance::ReplaceSlotAttachments(const spAttachment* previous, spAttachment* replacement)
{
    if (!m_skeleton)
        return;
    for (spSlot* slot : m_skeleton->slots) {
        if (slot->attachment == previous)
            spSlot_setAttachment(slot, replacement);
    }
}

// --- what slots show

const char* CSkeletonInstance::FindAttachment(const char* slot, const char* name, bool customOnly) const
{
    if (!name)
        return nullptr;
    if (!customOnly && m_data) {
        const int index = spSkeletonData_findSlotIndex(m_data, slot);
        // All skins of the data are searched, not just the one being worn. The result is the
        // caller's own pointer, so it lives only as long as the text passed in.
        for (const spSkin* skin : m_data->skins) {
            if (spSkin_getAttachment(skin, index, name))
                return name;
        }
    }
    // Custom attachments belong to no slot, so the slot name plays no part here.
    return CustomIndex(name) >= 0 ? name : nullptr;
}

// A null name empties the slot, whereas a name found nowhere leaves it showing what it did.
void CSkeletonInstance::SetSlotAttachment(const char* slotName, const char* name, bool customOnly)
{
    if (!m_skeleton || !m_skeleton->skin) {
        // Both messages take the attachment name first and the slot name second, so one argument
        // list serves either.
        g_DebugConsole.Output(m_skeleton ? "Skeleton instance has no skin set so cannot set attachment \"%s\" on slot "
                                           "\"%s\"\n"
                                         : "Skeleton instance invalid - attempting to set attachment \"%s\" on slot "
                                           "\"%s\"\n",
                              OrEmpty(name), OrEmpty(slotName));
        return;
    }
    spSlot* slot = spSkeleton_findSlot(m_skeleton, slotName);
    if (!slot)
        return;
    if (!name) {
        spSlot_setAttachment(slot, nullptr);
        return;
    }
    spAttachment* attachment = nullptr;
    if (!customOnly) {
        const int index = slot->data->index;
        // The worn skin wins, then the first of the data's skins that has the name for this slot.
        attachment = spSkin_getAttachment(m_skeleton->skin, index, name);
        for (size_t i = 0; !attachment && i < m_data->skins.size(); ++i)
            attachment = spSkin_getAttachment(m_data->skins[i], index, name);
    }
    if (!attachment) {
        // Custom attachments come last, so a skin attachment of the same name hides a custom one
        // unless customOnly is set.
        const int32_t custom = CustomIndex(name);
        attachment = custom >= 0 ? m_customAttachments[size_t(custom)] : nullptr;
    }
    if (attachment)
        spSlot_setAttachment(slot, attachment);
}

// The text belongs to the attachment and must not be used after that is destroyed or replaced. An
// unknown or empty slot gives "".
const char* CSkeletonInstance::GetSlotAttachmentName(const char* slotName) const
{
    const spSlot* slot = m_skeleton ? spSkeleton_findSlot(m_skeleton, slotName) : nullptr;
    return slot && slot->attachment ? slot->attachment->name.c_str() : "";
}

// --- slot colours

void CSkeletonInstance::SetSlotColour(const char* slotName, uint32_t colour)
{
    // Takes red from the lowest byte, as CreateAttachmentFromSprite does, and passes the slot's
    // own alpha back in so that it stays.
    spSlot* slot = m_skeleton ? spSkeleton_findSlot(m_skeleton, slotName) : nullptr;
    if (slot)
        spColor_setFromFloats(&slot->color, float(colour & 0xFF) / 255, float((colour >> 8) & 0xFF) / 255,
                              float((colour >> 16) & 0xFF) / 255, slot->color.a);
}

void CSkeletonInstance::SetSlotAlpha(const char* slotName, float alpha)
{
    spSlot* slot = m_skeleton ? spSkeleton_findSlot(m_skeleton, slotName) : nullptr;
    if (slot)
        spColor_setFromFloats(&slot->color, slot->color.r, slot->color.g, slot->color.b, alpha);
}

uint32_t CSkeletonInstance::GetSlotColour(const char* slotName) const
{
    const spSlot* slot = m_skeleton ? spSkeleton_findSlot(m_skeleton, slotName) : nullptr;
    // An unknown slot reads as opaque white, matching the alpha of 1 from GetSlotAlpha.
    if (!slot)
        return 0xFFFFFFFFu;
    // Clamped on a copy, so reading never alters the slot. It also keeps each channel within one
    // byte below.
    spColor colour = slot->color;
    spColor_clamp(&colour);
    // Fractions are cut off, not rounded: red 1, green 0.5, blue 0 give 255, 127 and 0, packed as
    // 0xFF007FFF. The top byte is fixed and says nothing about the slot's alpha.
    const auto byte = [](float value) { return uint32_t(std::trunc(value * 255)); };
    return 0xFF000000u | byte(colour.b) << 16 | byte(colour.g) << 8 | byte(colour.r);
}

float CSkeletonInstance::GetSlotAlpha(const char* slotName) const
{
    const spSlot* slot = m_skeleton ? spSkeleton_findSlot(m_skeleton, slotName) : nullptr;
    return slot ? slot->color.a : 1.0f;
}

void CSkeletonInstance::ListSlots(CDS_List* list) const
{
    if (!m_skeleton)
        return;
    // Slots showing nothing are listed too, with a null attachment name. The list is added to, not
    // cleared.
    for (const spSlot* slot : m_skeleton->slots)
        Skeleton_AppendSlotMap(list, slot->data, slot->attachment ? slot->attachment->name.c_str() : nullptr);
}
