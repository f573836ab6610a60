// The atlas text: pages, each a file name line followed by "key: values" lines, and regions, each a name line
// followed by indented "key: values" lines. A blank line ends a page; the next line names the next page. Both the
// current keys (bounds, offsets, rotate: degrees) and the older ones (xy, size, orig, offset, rotate: true) read.
#include "SkeletonKit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Four is the most any key needs: bounds and offsets carry four numbers. A fifth value makes
// SplitEntry fail.
constexpr int kMaxValues = 4;
// PageEntry refuses a larger page side. ParseInt allows sixteen times this, 1048576 either way, so
// adding a position and a size in FinishRegion stays far inside an int.
constexpr int kMaxPageSide = 1 << 16;

// Both hooks may be null. Pages are then read and freed without any texture work.
spAtlasPageCreate g_createTexture = nullptr;
spAtlasPageDispose g_disposeTexture = nullptr;
// Kept per thread, so a thread reads the outcome of its own last spAtlas_create.
thread_local std::string g_error;

// Stripping '\r' lets text with Windows line ends read like any other, and a line of blanks comes
// out empty and so ends a page.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The views point into the atlas text and hold no copy, so an Entry is good only while that text
// is.
struct Entry {
    std::string_view key;
    std::string_view values[kMaxValues];
    int count = 0;
};

// "key: a, b, c" into its key and up to four values; false when the line has no colon or too many values.
bool SplitEntry(std::string_view line, Entry* entry) {
    // The first colon splits the line, so later colons stay part of the values.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    entry->key = Trim(line.substr(0, colon));
    std::string_view rest = line.substr(colon + 1);
    entry->count = 0;
    while (true) {
        const size_t comma = rest.find(',');
        // Tested before the store, so "k: a, b, c, d, e" fails at e instead of writing past
        // values[3].
        if (entry->count == kMaxValues) return false;
        // Without a further comma, substr takes the rest. "k:" therefore gives one empty value,
        // not zero values, and values[0] can be read for any entry that was split.
        entry->values[entry->count++] = Trim(rest.substr(0, comma));
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 1);
    }
}

// Copies the text because strtol needs a terminator and a view has none. The length limit keeps
// the copy and its terminator within the buffer.
bool ParseInt(std::string_view text, int* out) {
    if (text.empty() || text.size() > 11) return false;
    char buffer[16];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(buffer, &end, 10);
    // A character left over refuses "12px" and a lone "-", and errno catches numbers too big for
    // long. Parse has already refused NUL bytes, so the terminator found here is the one written
    // above.
    if (errno || *end || value < -kMaxPageSide * 16 || value > kMaxPageSide * 16) return false;
    *out = int(value);
    return true;
}

struct Parser {
    std::string error;
    // Counts from 1. FinishRegion runs when the line after a region is read, so its errors carry
    // that line's number, or the last line's at the end of the text.
    int line = 0;

    // Returns false so that a caller can record the message and leave in one statement.
    bool Fail(const char* what, std::string_view detail) {
        error = "line " + std::to_string(line) + ": " + what + " \"" + std::string(detail) + "\"";
        return false;
    }

    // Demands exactly count values. On failure out may be partly filled, so callers leave without
    // using it.
    bool Ints(const Entry& e, int* out, int count) {
        if (e.count != count) return Fail("expected values", e.key);
        for (int i = 0; i < count; ++i)
            if (!ParseInt(e.values[i], &out[i])) return Fail("not a whole number in", e.key);
        return true;
    }

    // Handles lines between a page's name and its first region. Keys it does not know are accepted
    // and ignored.
    bool PageEntry(spAtlasPage* page, const Entry& e) {
        if (e.key == "size") {
            int size[2];
            if (!Ints(e, size, 2)) return false;
            // Zero passes and means that the size is unknown, which FinishRegion allows for.
            if (size[0] < 0 || size[1] < 0 || size[0] > kMaxPageSide || size[1] > kMaxPageSide)
                return Fail("page size out of range in", e.key);
            page->width = size[0];
            page->height = size[1];
        } else if (e.key == "pma") {
            page->pma = e.values[0] == "true";
        }
        // format, filter and repeat are the renderer's business: the engine's page textures decide them.
        return true;
    }

    // Stores the values without checking them against the page. Keys may come in any order, and a
    // later rotate changes which side counts as the width on the page, so that check waits for
    // FinishRegion.
    bool RegionEntry(spAtlasRegion* region, const Entry& e) {
        int v[4];
        if (e.key == "bounds") {
            if (!Ints(e, v, 4)) return false;
            region->x = v[0], region->y = v[1], region->width = v[2], region->height = v[3];
        } else if (e.key == "xy") {
            if (!Ints(e, v, 2)) return false;
            region->x = v[0], region->y = v[1];
        } else if (e.key == "size") {
            if (!Ints(e, v, 2)) return false;
            region->width = v[0], region->height = v[1];
        } else if (e.key == "offsets") {
            if (!Ints(e, v, 4)) return false;
            region->offsetX = float(v[0]), region->offsetY = float(v[1]);
            region->originalWidth = v[2], region->originalHeight = v[3];
        } else if (e.key == "orig") {
            if (!Ints(e, v, 2)) return false;
            region->originalWidth = v[0], region->originalHeight = v[1];
        } else if (e.key == "offset") {
            if (!Ints(e, v, 2)) return false;
            region->offsetX = float(v[0]), region->offsetY = float(v[1]);
        } else if (e.key == "rotate") {
            // The older words are tried before the number, since Ints would refuse them.
            if (e.values[0] == "true") region->degrees = 90;
            else if (e.values[0] == "false") region->degrees = 0;
            else if (!Ints(e, v, 1)) return false;
            else region->degrees = v[0];
            // FinishRegion and the UV code know just the upright and the quarter-turned layout, so
            // "rotate: 180" is an error.
            if (region->degrees != 0 && region->degrees != 90) return Fail("rotation other than 0 or 90 in", e.key);
        } else if (e.key == "index") {
            if (!Ints(e, v, 1)) return false;
            region->index = v[0];
        }
        return true;
    }

    // Checks a region and derives its remaining fields once all its lines are read. Parse calls it
    // at the next region name, at a blank line and at the end of the text.
    bool FinishRegion(spAtlasRegion* r) {
        if (r->width < 0 || r->height < 0) return Fail("negative size of region", r->name);
        const spAtlasPage* page = r->page;
        // The area taken up on the page. A region of width 100 and height 40 turned by 90 degrees
        // covers 40 by 100 there, while r->width and r->height keep the upright size.
        const int w = r->degrees == 90 ? r->height : r->width;
        const int h = r->degrees == 90 ? r->width : r->height;
        // A page side of zero is unknown, so that side has no upper limit to test.
        if (r->x < 0 || r->y < 0 || (page->width && r->x + w > page->width) ||
            (page->height && r->y + h > page->height))
            return Fail("region outside its page", r->name);
        // No original size was given, so the region counts as packed without trimming.
        if (!r->originalWidth) r->originalWidth = r->width;
        if (!r->originalHeight) r->originalHeight = r->height;
        r->rotate = r->degrees == 90;
        // Dividing by 1 for an unknown side avoids a division by zero and leaves that coordinate
        // in pixels. On a page 256 wide, x 64 and w 32 give u 0.25 and u2 0.375.
        const float pw = page->width ? float(page->width) : 1, ph = page->height ? float(page->height) : 1;
        r->u = r->x / pw;
        r->v = r->y / ph;
        r->u2 = (r->x + w) / pw;
        r->v2 = (r->y + h) / ph;
        return true;
    }

    // Reads line by line with three pieces of state: the current page, the open region and whether
    // a page name is due. Pages and regions join the atlas as soon as they are made, so after a
    // failure the caller frees them all through the atlas.
    bool Parse(spAtlas* atlas, std::string_view text) {
        spAtlasPage* page = nullptr;
        spAtlasRegion* region = nullptr;
        bool pageNext = true;
        while (!text.empty()) {
            ++line;
            const size_t end = text.find('\n');
            const std::string_view trimmed = Trim(text.substr(0, end));
            // Moves past the line before it is handled, so the continue below cannot stall the
            // loop. A last line without a line end takes all that is left.
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (trimmed.empty()) {
                // A blank line closes the open region too. Several in a row do no harm, since
                // region is then null.
                if (region && !FinishRegion(region)) return false;
                region = nullptr;
                pageNext = true;
                continue;
            }
            if (std::memchr(trimmed.data(), 0, trimmed.size())) return Fail("NUL byte in", "line");
            Entry entry;
            const bool isEntry = trimmed.find(':') != std::string_view::npos;
            if (pageNext) {
                if (isEntry) return Fail("expected a page's file name, found", trimmed);
                page = Kit_New<spAtlasPage>();
                atlas->pages.push_back(page);
                page->atlas = atlas;
                page->name.assign(trimmed.data(), trimmed.size());
                pageNext = false;
            } else if (!isEntry) {
                // A line without a colon names a new region, so the one before it is complete.
                if (region && !FinishRegion(region)) return false;
                region = Kit_New<spAtlasRegion>();
                atlas->regions.push_back(region);
                region->page = page;
                region->name.assign(trimmed.data(), trimmed.size());
            } else if (!SplitEntry(trimmed, &entry)) {
                // The line is known to hold a colon, so too many values is the one reason left for
                // SplitEntry to fail.
                return Fail("too many values in", trimmed);
            } else if (region ? !RegionEntry(region, entry) : !PageEntry(page, entry)) {
                // RegionEntry or PageEntry has already set the error.
                return false;
            }
        }
        // The text may end without a blank line, which leaves the last region open.
        if (region && !FinishRegion(region)) return false;
        if (atlas->pages.empty()) return Fail("no page in", "atlas");
        return true;
    }
};

// Frees the atlas with its pages and regions. The dispose hook runs before its page is deleted
// because it is handed that page. releaseTextures is false for a refused text, whose pages never
// reached the create hook.
void DisposePages(spAtlas* atlas, bool releaseTextures) {
    for (spAtlasPage* page : atlas->pages) {
        if (releaseTextures && g_disposeTexture) g_disposeTexture(page);
        Kit_Delete(page);
    }
    for (spAtlasRegion* region : atlas->regions) Kit_Delete(region);
    Kit_Delete(atlas);
}

} // namespace

// Replaces both hooks at once. Set them before spAtlas_create, which calls the create hook while
// loading and does not go back to pages made earlier.
void spAtlas_setTextureHooks(spAtlasPageCreate create, spAtlasPageDispose dispose) {
    g_createTexture = create;
    g_disposeTexture = dispose;
}

// Empty after a success. The pointer refers to this thread's string, so copy the text before the
// next spAtlas_create on the thread.
const char* spAtlas_getError() { return g_error.c_str(); }

// A page given an atlas is freed with it. Without one, the caller keeps the page.
spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name) {
    spAtlasPage* page = Kit_New<spAtlasPage>();
    page->atlas = atlas;
    page->name = name ? name : "";
    if (atlas) atlas->pages.push_back(page);
    return page;
}

spAtlasRegion* spAtlasRegion_create() { return Kit_New<spAtlasRegion>(); }

// The loader keeps the atlas pointer and searches it for each attachment, so the atlas must
// outlive the loader's use.
spAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas) {
    spAttachmentLoader* loader = Kit_New<spAttachmentLoader>();
    loader->atlas = atlas;
    return loader;
}

void spAttachmentLoader_dispose(spAttachmentLoader* self) { Kit_Delete(self); }

// Returns null and leaves the reason in self->error on failure. The attachment points at a region
// of the atlas and so depends on the atlas staying alive.
spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* self, spSkin*, spAttachmentType type,
                                                  const char* name, const char* path) {
    self->error.clear();
    if (type != SP_ATTACHMENT_REGION) {
        self->error = "only region attachments are made from an atlas";
        return nullptr;
    }
    spAtlasRegion* region = spAtlas_findRegion(self->atlas, path);
    if (!region) {
        self->error = KitString("no region \"") + (path ? path : "") + "\" in the atlas";
        return nullptr;
    }
    auto* attachment = Kit_New<spRegionAttachment>();
    attachment->name = name ? name : "";
    // path cannot be null here: spAtlas_findRegion finds nothing for a null name, and that case
    // has returned.
    attachment->path = path;
    // Fills in the UVs. The corner offsets depend on size and placement and wait for
    // spRegionAttachment_updateOffset.
    spRegionAttachment_setRegion(attachment, region);
    return attachment;
}

// dir is put before the page name with nothing in between, so it needs its own trailing separator:
// "art/" and "hero.png" give "art/hero.png". The text needs no terminator, as length bounds it.
spAtlas* spAtlas_create(const char* text, int length, const char* dir, void* rendererObject) {
    g_error.clear();
    if (!text || length < 0) {
        g_error = "no atlas text";
        return nullptr;
    }
    // Declared outside the try so that the handler can free a half-built atlas.
    spAtlas* atlas = nullptr;
    try {
        atlas = Kit_New<spAtlas>();
        atlas->rendererObject = rendererObject;
        Parser parser;
        if (!parser.Parse(atlas, std::string_view(text, size_t(length)))) {
            g_error = parser.error;
            DisposePages(atlas, false);
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        g_error = "out of memory";
        if (atlas) DisposePages(atlas, false);
        return nullptr;
    }
    // Textures are made only for a whole atlas, so a refused text leaves no texture behind.
    const std::string folder = dir ? dir : "";
    for (spAtlasPage* page : atlas->pages) {
        if (!g_createTexture) continue;
        // Lives for one pass of the loop, so a hook that needs the path later must copy it.
        const std::string path = folder + std::string(page->name.data(), page->name.size());
        g_createTexture(page, path.c_str());
    }
    return atlas;
}

void spAtlas_dispose(spAtlas* atlas) {
    if (atlas) DisposePages(atlas, true);
}

// Linear search in file order, so the first of several regions with one name wins.
spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name) {
    if (!atlas || !name) return nullptr;
    for (spAtlasRegion* region : atlas->regions)
        if (region->name == name) return region;
    return nullptr;
}
