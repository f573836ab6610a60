/*
 * Makes the pictures of sprites and tile sets, derives collision boxes and masks from them, and
 * lays images out on texture pages. Pack_CheckPainters reports unusable sources; painting relies
 * on it, as it uses the painter it looks up without testing for null. Pack_PaintArt spreads frames
 * and tiles over threads with Pack_Parallel, and once they are done makes the masks, which may
 * read each frame of a sprite, and the tile sheets. Pack_TilesCoveringTheirCell paints its
 * collision sprite itself and can run without Pack_PaintArt.
 */
#include "Pack_Art.h"

#include "Pack_Toml.h"
#include "datafile/gen/art/Painters.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

namespace datafile::pack {

namespace {

constexpr uint32_t kSolidAlpha = 128; // masks and boxes take pixels of alpha 0.5 and more

// Text that reads as a colour, be it a literal or a palette name, is passed on both as text and as
// colour, so the painter can take whichever it needs.
gen::PaintParams ToPaintParams(const Params& params, const std::map<std::string, uint32_t>& palette)
{
    gen::PaintParams out;
    for (const auto& [key, value] : params) {
        gen::PaintParam param;
        param.isText = value.kind == ParamValue::Kind::Text;
        param.number = value.number;
        param.text = value.text;
        param.numbers = value.numbers;
        if (param.isText) {
            if (const std::optional<uint32_t> colour = Pack_ParseColour(value.text, &palette)) {
                param.isColour = true;
                param.colour = *colour;
            }
        }
        out[key] = param;
    }
    return out;
}

// What each frame of a tile-mask sprite stands for: the tiles of the tile set its `tileset` parameter names.
std::vector<std::string> FrameNames(const Sources& sources, const SpriteSource& sprite)
{
    // An empty list means no parameter, no set of that name, or a set without tiles.
    // Pack_CheckPainters reports the last two, as it asks just when the parameter is there.
    const auto found = sprite.params.find("tileset");
    if (found == sprite.params.end())
        return {};
    for (const TilesetSource& tileset : sources.tilesets) {
        if (tileset.name == found->second.text)
            return tileset.tiles;
    }
    return {};
}

// A PNG strip of the frames side by side; empty when it cannot be read.
ArtImage ReadPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ArtImage out;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    // Set after the header is read and before the pixels are, this makes libpng convert whatever
    // the file holds to four bytes a pixel, so that one uint32_t holds one pixel.
    image.format = PNG_FORMAT_RGBA;
    out.width = int32_t(image.width);
    out.height = int32_t(image.height);
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return out;
}

// Writes the tile into its cell and repeats its outermost pixels into the border, so that sampling
// slightly past the edge still meets the tile's own colour. With a tile 16 wide and a border of 2,
// x = -2 and -1 take column 0, and 16 and 17 take column 15; the corners take the corner pixel.
void ExtrudeTile(const std::vector<uint32_t>& tile, int32_t tw, int32_t th, int32_t border, ArtImage& image,
                 int32_t cellX, int32_t cellY)
{
    for (int32_t y = -border; y < th + border; ++y) {
        for (int32_t x = -border; x < tw + border; ++x) {
            const int32_t sx = std::clamp(x, 0, tw - 1), sy = std::clamp(y, 0, th - 1);
            image.pixels[size_t(cellY + border + y) * size_t(image.width) + size_t(cellX + border + x)] =
                tile[size_t(sy) * size_t(tw) + size_t(sx)];
        }
    }
}

} // namespace

// Calls work once for each index below count and returns when the calls are done. With several
// workers the calls overlap and end in no fixed order, so work may write only to what belongs to
// its index. An exception leaving work on a pool thread ends the program.
void Pack_Parallel(size_t count, int32_t threads, const std::function<void(size_t)>& work)
{
    // No more threads than items, and a thread count of 0 or less counts as 1. With no items this
    // is 0, and the loop below does nothing.
    const size_t workers = std::min<size_t>(count, size_t(std::max(1, threads)));
    if (workers <= 1) {
        for (size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (size_t t = 0; t < workers; ++t) {
        pool.emplace_back([&] {
            // The atomic counter hands each index to one worker. A worker that finishes early
            // draws the next, so long and short items even out.
            for (size_t i = next++; i < count; i = next++)
                work(i);
        });
    }
    // The threads use next and work by reference, so they have to end before this function
    // returns.
    for (std::thread& thread : pool)
        thread.join();
}

// Goes through the sprites and tile sets without stopping at the first error, so one run reports
// as many as it can. An asset whose painter is unknown skips the checks that need the painter.
void Pack_CheckPainters(Diagnostics& d, const Sources& s)
{
    const std::vector<std::string> names = gen::Painter_Names();
    for (const SpriteSource& sprite : s.sprites) {
        if (sprite.empty)
            continue;
        // A picture takes the place of a painter, so the checks below do not apply. Four frames of
        // 16 x 16 need a strip of exactly 64 x 16.
        if (!sprite.png.empty()) {
            const ArtImage strip = ReadPng(s.folder + "/" + sprite.png);
            if (strip.pixels.empty())
                d.Error(sprite.where, "sprite " + sprite.name + ": picture \"" + sprite.png + "\" is missing or not a PNG");
            else if (strip.width != sprite.size[0] * sprite.frames || strip.height != sprite.size[1])
                d.Error(sprite.where, "sprite " + sprite.name + ": picture \"" + sprite.png + "\" is " +
                                          std::to_string(strip.width) + " x " + std::to_string(strip.height) +
                                          "; its frames side by side make " +
                                          std::to_string(sprite.size[0] * sprite.frames) + " x " +
                                          std::to_string(sprite.size[1]));
            continue;
        }
        const gen::PainterInfo* painter = gen::Painter_Find(sprite.gen);
        // Having a knowsTile function marks a painter as one for tiles. Sprites refuse such
        // painters, and tile sets below accept no others.
        if (!painter || painter->knowsTile) {
            d.Error(sprite.genWhere, "sprite " + sprite.name + ": painter \"" + sprite.gen + "\" is unknown" +
                                         Pack_DidYouMean(sprite.gen, names));
            continue;
        }
        for (const auto& [key, value] : sprite.params) {
            if (std::find(painter->params.begin(), painter->params.end(), key) == painter->params.end())
                d.Error(value.where, "sprite " + sprite.name + ": painter \"" + sprite.gen +
                                         "\" has no parameter \"" + key + "\"" + Pack_DidYouMean(key, painter->params));
        }
        const auto tileset = sprite.params.find("tileset");
        if (tileset != sprite.params.end() && FrameNames(s, sprite).empty())
            d.Error(tileset->second.where, "sprite " + sprite.name + ": \"" + tileset->second.text +
                                               "\" is not a tile set");
    }
    for (const TilesetSource& tileset : s.tilesets) {
        if (tileset.empty)
            continue;
        const gen::PainterInfo* painter = gen::Painter_Find(tileset.gen);
        if (!painter || !painter->knowsTile) {
            d.Error(tileset.genWhere, "tileset " + tileset.name + ": tile painter \"" + tileset.gen + "\" is unknown" +
                                          Pack_DidYouMean(tileset.gen, names));
            continue;
        }
        for (const std::string& tile : tileset.tiles) {
            if (!painter->knowsTile(tile))
                d.Error(tileset.where, "tileset " + tileset.name + ": painter \"" + tileset.gen +
                                           "\" paints no tile \"" + tile + "\"");
        }
    }
}

// Writes to nothing shared, so Pack_PaintArt can call it from several threads. For a picture, the
// whole file is read again for each frame.
ArtImage Pack_PaintSpriteFrame(const Sources& sources, const SpriteSource& sprite, int32_t frame)
{
    ArtImage image;
    image.width = sprite.size[0];
    image.height = sprite.size[1];
    if (!sprite.png.empty()) {
        const ArtImage strip = ReadPng(sources.folder + "/" + sprite.png);
        // Frame 2 of a sprite 16 wide copies the strip's columns 32 to 47. Whatever the strip does
        // not reach stays clear, so an unreadable file gives an empty frame.
        image.pixels.assign(size_t(image.width) * size_t(image.height), 0);
        for (int32_t y = 0; y < image.height && y < strip.height; ++y) {
            for (int32_t x = 0; x < image.width && frame * image.width + x < strip.width; ++x)
                image.pixels[size_t(y) * size_t(image.width) + size_t(x)] =
                    strip.pixels[size_t(y) * size_t(strip.width) + size_t(frame * image.width + x)];
        }
        return image;
    }
    // The request holds only a pointer to these, so they need a name and have to live until paint
    // returns.
    const gen::PaintParams params = ToPaintParams(sprite.params, sources.palette);
    gen::PaintRequest request;
    request.asset = sprite.name;
    request.width = image.width;
    request.height = image.height;
    request.frame = frame;
    request.frames = sprite.frames;
    request.frameNames = FrameNames(sources, sprite);
    request.params = &params;
    request.palette = &sources.palette;
    image.pixels = gen::Painter_Find(sprite.gen)->paint(request);
    return image;
}

namespace {

// One box around the solid pixels of all the frames together, with right and bottom inclusive.
std::array<int32_t, 4> OpaqueBox(const std::vector<ArtImage>& frames)
{
    if (frames.empty())
        return {0, 0, 0, 0};
    // The box starts inside out, so the first solid pixel sets all four sides. If right is still
    // -1 at the end there was none, and the result is the single pixel at 0, 0.
    int32_t left = frames[0].width, top = frames[0].height, right = -1, bottom = -1;
    for (const ArtImage& frame : frames) {
        for (int32_t y = 0; y < frame.height; ++y) {
            for (int32_t x = 0; x < frame.width; ++x) {
                if ((frame.pixels[size_t(y) * size_t(frame.width) + size_t(x)] >> 24) < kSolidAlpha)
                    continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? std::array<int32_t, 4>{0, 0, 0, 0} : std::array<int32_t, 4>{left, top, right, bottom};
}

// One mask over the box, rows of whole bytes, the leftmost pixel in the most significant bit.
std::vector<uint8_t> Mask(const std::array<int32_t, 4>& box, const std::function<bool(int32_t, int32_t)>& solid)
{
    // A box from 2 to 11 is 10 pixels wide and takes 2 bytes a row; x = 11 is offset 9, so it sets
    // 0x40 in the second byte. Both ends are inclusive, hence the + 1 in each size.
    const auto [left, top, right, bottom] = box;
    const size_t rowBytes = size_t((right - left + 1 + 7) / 8);
    std::vector<uint8_t> mask(rowBytes * size_t(bottom - top + 1), 0);
    for (int32_t y = top; y <= bottom; ++y) {
        for (int32_t x = left; x <= right; ++x) {
            if (solid(x, y))
                mask[size_t(y - top) * rowBytes + size_t(x - left) / 8] |= uint8_t(0x80 >> ((x - left) % 8));
        }
    }
    return mask;
}

// Does not check the position: x and y have to lie inside the frame. For precise masks this means
// that the box has to lie within the sprite.
bool Opaque(const ArtImage& frame, int32_t x, int32_t y)
{
    return (frame.pixels[size_t(y) * size_t(frame.width) + size_t(x)] >> 24) >= kSolidAlpha;
}

} // namespace

// Needs art.frames filled beforehand for an automatic box and for precise masks; the other kinds
// come from the sprite's settings alone. The box is settled first, because the masks cover just
// the box and their bits count from its left top corner.
void Pack_SpriteMasks(const SpriteSource& sprite, SpriteArt& art)
{
    const int32_t w = sprite.size[0], h = sprite.size[1];
    switch (sprite.bbox) {
    case BBoxKind::Auto: art.bbox = OpaqueBox(art.frames), art.bboxMode = 0; break;
    case BBoxKind::Full: art.bbox = {0, 0, w - 1, h - 1}, art.bboxMode = 1; break;
    case BBoxKind::Manual: art.bbox = sprite.manualBox, art.bboxMode = 2; break;
    }
    const auto [left, top, right, bottom] = art.bbox;
    // The shapes of ellipse and diamond masks, from the box as the runner builds them.
    const float cx = float(left + right) * 0.5f, rx = cx - float(left) + 0.5f;
    // The extra half takes the radius from the centre of the outermost pixel to its edge: a box
    // from 0 to 15 has its centre at 7.5 and a radius of 8. It also keeps the radius of a
    // one-pixel box at 0.5, so the divisions below do not meet 0.
    const float cy = float(top + bottom) * 0.5f, ry = cy - float(top) + 0.5f;
    art.masks.clear();
    art.maskCount = 0;
    // 1 stands for a shape read from masks; a rectangle sets 0 and stores none, as Solid then
    // tests the box alone.
    art.collisionKind = 1;
    switch (sprite.mask) {
    case MaskKind::Rect: art.collisionKind = 0; break;
    case MaskKind::Ellipse:
        art.masks = Mask(art.bbox, [&](int32_t x, int32_t y) {
            const float u = (float(x) - cx) / rx, v = (float(y) - cy) / ry;
            return u * u + v * v < 1;
        });
        art.maskCount = 1;
        break;
    case MaskKind::Diamond:
        // The limit itself is outside. In a box of 16 x 16, pixel (0, 7) gives 0.9375 + 0.0625 = 1
        // and stays clear, while (1, 7) gives 0.875 and is set.
        art.masks = Mask(art.bbox, [&](int32_t x, int32_t y) {
            return std::fabs((float(x) - cx) / rx) + std::fabs((float(y) - cy) / ry) < 1;
        });
        art.maskCount = 1;
        break;
    case MaskKind::Precise:
        // A pixel counts when it is solid in at least one frame, so the shape does not change
        // during the animation.
        art.masks = Mask(art.bbox, [&](int32_t x, int32_t y) {
            return std::any_of(art.frames.begin(), art.frames.end(), [&](const ArtImage& f) { return Opaque(f, x, y); });
        });
        art.maskCount = 1;
        break;
    case MaskKind::PrecisePerFrame:
        // The masks follow one another in frame order, each of the same size because they share
        // one box. Solid finds a frame's mask by that layout.
        for (const ArtImage& frame : art.frames) {
            const std::vector<uint8_t> mask = Mask(art.bbox, [&](int32_t x, int32_t y) { return Opaque(frame, x, y); });
            art.masks.insert(art.masks.end(), mask.begin(), mask.end());
        }
        art.maskCount = uint32_t(art.frames.size());
        break;
    }
}

namespace {

// Tests the sprite again without reporting anything, so that Pack_TilesCoveringTheirCell can be
// asked about sources that have errors and does not look into a missing painter.
bool Paintable(const Sources& sources, const SpriteSource& sprite)
{
    if (sprite.empty || sprite.frames < 1 || sprite.size[0] < 1 || sprite.size[1] < 1)
        return false;
    if (sprite.png.empty()) {
        const gen::PainterInfo* painter = gen::Painter_Find(sprite.gen);
        return painter && !painter->knowsTile;
    }
    const ArtImage strip = ReadPng(sources.folder + "/" + sprite.png);
    return strip.width == sprite.size[0] * sprite.frames && strip.height == sprite.size[1];
}

// Whether the frame's collision shape holds the sprite pixel.
bool Solid(const SpriteArt& art, int32_t frame, int32_t x, int32_t y)
{
    const auto [left, top, right, bottom] = art.bbox;
    if (x < left || x > right || y < top || y > bottom)
        return false;
    if (art.collisionKind == 0)
        return true;
    if (art.maskCount == 0)
        return false;
    const size_t rowBytes = size_t((right - left + 1 + 7) / 8), rows = size_t(bottom - top + 1);
    // A single mask serves each frame. Otherwise, with a box 10 wide and 8 high, the pixel 9 right
    // and 1 down in frame 3 lies at byte (3 x 8 + 1) x 2 + 1 = 51.
    const size_t mask = art.maskCount == 1 ? 0 : size_t(frame);
    const size_t at = (mask * rows + size_t(y - top)) * rowBytes + size_t(x - left) / 8;
    return at < art.masks.size() && (art.masks[at] & (0x80 >> ((x - left) % 8))) != 0;
}

} // namespace

// Tells for each tile whether its collision shape fills the whole cell. The result is empty, not a
// row of false, when the tile set has no collision sprite that can be painted.
std::vector<bool> Pack_TilesCoveringTheirCell(const Sources& sources, const TilesetSource& tileset)
{
    const int32_t index = tileset.collisionSprite.index;
    if (index < 0 || size_t(index) >= sources.sprites.size() || !Paintable(sources, sources.sprites[size_t(index)]))
        return {};
    const SpriteSource& sprite = sources.sprites[size_t(index)];
    SpriteArt art;
    for (int32_t f = 0; f < sprite.frames; ++f)
        art.frames.push_back(Pack_PaintSpriteFrame(sources, sprite, f));
    Pack_SpriteMasks(sprite, art);
    std::vector<bool> covering(tileset.tiles.size(), false);
    // A tile's number is also its frame in the collision sprite. Tile 0 and tiles beyond the last
    // frame stay false.
    for (int32_t tile = 1; tile < int32_t(covering.size()) && tile < sprite.frames; ++tile) {
        bool whole = true;
        for (int32_t y = 0; y < tileset.tile[1] && whole; ++y) {
            // The cell's left top corner lies at the sprite's origin. One pixel that is not solid
            // ends both loops.
            for (int32_t x = 0; x < tileset.tile[0] && whole; ++x)
                whole = Solid(art, tile, x + sprite.origin[0], y + sprite.origin[1]);
        }
        covering[size_t(tile)] = whole;
    }
    return covering;
}

void Pack_PaintArt(const Sources& sources, int32_t threads, std::vector<SpriteArt>& sprites,
                   std::vector<TilesetArt>& tilesets)
{
    // Results keep the index of their source; an empty sprite or tile set keeps a default entry,
    // so later indices do not shift.
    sprites.assign(sources.sprites.size(), {});
    tilesets.assign(sources.tilesets.size(), {});
    // One picture to paint: item is a frame of the sprite or a tile's position in its set,
    // depending on tile.
    struct Job {
        size_t asset;
        int32_t item;
        bool tile;
    };
    std::vector<Job> jobs;
    for (size_t i = 0; i < sources.sprites.size(); ++i) {
        if (sources.sprites[i].empty)
            continue;
        // Sized before the threads start, so each job assigns to an element of its own and no
        // vector grows meanwhile; that is why no lock is needed.
        sprites[i].frames.resize(size_t(sources.sprites[i].frames));
        for (int32_t f = 0; f < sources.sprites[i].frames; ++f)
            jobs.push_back({i, f, false});
    }
    std::vector<std::vector<std::vector<uint32_t>>> tiles(sources.tilesets.size());
    for (size_t t = 0; t < sources.tilesets.size(); ++t) {
        if (sources.tilesets[t].empty)
            continue;
        tiles[t].resize(sources.tilesets[t].tiles.size());
        for (size_t k = 0; k < sources.tilesets[t].tiles.size(); ++k)
            jobs.push_back({t, int32_t(k), true});
    }
    // The biggest pictures first, so that no thread is left with one alone at the end.
    std::stable_sort(jobs.begin(), jobs.end(), [&](const Job& a, const Job& b) {
        // Tiles count as 0 and so come after the sprites. Jobs of equal area keep their order.
        const auto area = [&](const Job& j) {
            return j.tile ? 0 : int64_t(sources.sprites[j.asset].size[0]) * sources.sprites[j.asset].size[1];
        };
        return area(a) > area(b);
    });
    Pack_Parallel(jobs.size(), threads, [&](size_t n) {
        const Job& job = jobs[n];
        if (!job.tile) {
            sprites[job.asset].frames[size_t(job.item)] =
                Pack_PaintSpriteFrame(sources, sources.sprites[job.asset], job.item);
            return;
        }
        const TilesetSource& tileset = sources.tilesets[job.asset];
        const gen::PaintParams params = ToPaintParams(tileset.params, sources.palette);
        gen::PaintRequest request;
        request.asset = tileset.name;
        request.width = tileset.tile[0];
        request.height = tileset.tile[1];
        request.tile = tileset.tiles[size_t(job.item)];
        request.params = &params;
        request.palette = &sources.palette;
        tiles[job.asset][size_t(job.item)] = gen::Painter_Find(tileset.gen)->paint(request);
    });
    // Runs after Pack_Parallel has returned, when the frames are complete.
    for (size_t i = 0; i < sources.sprites.size(); ++i) {
        if (!sources.sprites[i].empty)
            Pack_SpriteMasks(sources.sprites[i], sprites[i]);
    }
    for (size_t t = 0; t < sources.tilesets.size(); ++t) {
        const TilesetSource& tileset = sources.tilesets[t];
        if (tileset.empty)
            continue;
        // Up to 8 columns, fewer for a small set. The divisions below need at least one tile in a
        // set not marked empty.
        const int32_t count = int32_t(tileset.tiles.size()), columns = std::min(count, 8);
        const int32_t cellW = tileset.tile[0] + 2 * tileset.border, cellH = tileset.tile[1] + 2 * tileset.border;
        TilesetArt& art = tilesets[t];
        art.columns = columns;
        art.image.width = columns * cellW;
        // Rounds the rows up: 19 tiles in 8 columns take 3. Tile 10 then lies in column 2 of row
        // 1, both counted from 0.
        art.image.height = ((count + columns - 1) / columns) * cellH;
        art.image.pixels.assign(size_t(art.image.width) * size_t(art.image.height), 0);
        for (int32_t k = 0; k < count; ++k)
            ExtrudeTile(tiles[t][size_t(k)], tileset.tile[0], tileset.tile[1], tileset.border, art.image,
                        (k % columns) * cellW, (k / columns) * cellH);
    }
}

// Fills pages shelf by shelf. Each image has to fit a page by itself, as its size is not checked
// before the copy. Padding lies between images, not along the page's edges. No images give no
// pages.
PagePacking Pack_Pages(const std::vector<const ArtImage*>& images, int32_t pageSize, int32_t padding)
{
    PagePacking packing;
    packing.placements.resize(images.size());
    std::vector<size_t> order(images.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts indices rather than images, so placements stay in the caller's order. With the tallest
    // first, a shelf's first image sets its height and little is wasted above shorter ones.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (images[a]->height != images[b]->height)
            return images[a]->height > images[b]->height;
        return images[a]->width > images[b]->width;
    });
    int32_t page = -1, x = 0, y = 0, shelf = 0;
    const auto newPage = [&] {
        ++page;
        x = y = shelf = 0;
        packing.pages.push_back({pageSize, pageSize, std::vector<uint32_t>(size_t(pageSize) * size_t(pageSize), 0)});
    };
    for (size_t index : order) {
        const ArtImage& image = *images[index];
        if (page < 0)
            newPage();
        // On a page of 256 with padding 2, images 100 wide go to x = 0 and 102; the third would
        // end at 304 and opens a new shelf. The page test comes after this, because the new shelf
        // may itself lie too low. Earlier pages are not tried again.
        if (x + image.width > pageSize) {
            y += shelf + padding;
            x = shelf = 0;
        }
        if (y + image.height > pageSize)
            newPage();
        packing.placements[index] = {page, x, y};
        ArtImage& target = packing.pages[size_t(page)];
        for (int32_t row = 0; row < image.height; ++row)
            std::copy_n(image.pixels.begin() + size_t(row) * size_t(image.width), size_t(image.width),
                        target.pixels.begin() + size_t(y + row) * size_t(pageSize) + size_t(x));
        x += image.width + padding;
        shelf = std::max(shelf, image.height);
    }
    return packing;
}

} // namespace datafile::pack
