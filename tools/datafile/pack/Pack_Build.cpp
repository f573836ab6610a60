/*
 * Runs the build from the command line to the finished file: it reads and checks the sources,
 * makes the assets, serialises them and replaces the output. The checks collect their problems in
 * the report's one Diagnostics object, and an error count above zero after the fonts ends the
 * build with no bytes, which Pack_Run takes as failure. The stages share the sources and the
 * assets and change them as they go, so their order matters: names are resolved before instance
 * ids are given, and both come before painting and writing.
 */
#include "Pack_Build.h"

#include "Pack_Audio.h"
#include "Pack_Checks.h"
#include "Pack_Fonts.h"
#include "Pack_Parse.h"
#include "Pack_Write.h"
#include "datafile/gen/font/FontRaster.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace datafile::pack {

namespace {

// Each Done books the time since the previous Done, or since construction for the first, so it has
// to follow directly on the work it names. It holds a reference to the report, which must outlive
// it.
class StageClock {
public:
    explicit StageClock(PackReport& report) : m_report(report), m_start(std::chrono::steady_clock::now()) {}
    void Done(const char* stage)
    {
        const auto now = std::chrono::steady_clock::now();
        m_report.stages.emplace_back(stage, std::chrono::duration<double>(now - m_start).count());
        m_start = now;
    }

private:
    PackReport& m_report;
    std::chrono::steady_clock::time_point m_start;
};

int32_t Threads(const PackOptions& options)
{
    if (options.threads > 0)
        return options.threads;
    // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1;
    // 16 cores give 4. A positive count in the options is taken above without a cap.
    return std::clamp(int32_t(std::thread::hardware_concurrency()), 1, 4);
}

// Frames, tile set images and font atlases must each fit one texture page.
void CheckPageSizes(Diagnostics& d, const Sources& s)
{
    const int32_t page = s.game.texturePage;
    for (const SpriteSource& sprite : s.sprites) {
        if (!sprite.empty && (sprite.size[0] > page || sprite.size[1] > page))
            d.Error(sprite.where, "sprite " + sprite.name + ": a frame is larger than a texture page (" +
                                      std::to_string(page) + ")");
    }
    for (const TilesetSource& tileset : s.tilesets) {
        const int32_t count = int32_t(tileset.tiles.size()), columns = std::min(count, 8);
        // An empty set must leave here, because columns would be 0 in the division below. For 20
        // tiles of 16 by 16 with a border of 2, there are 8 columns of 20 pixels, 160 wide, and
        // (20 + 7) / 8 = 3 rows, 60 high. The test holds only while the painted image uses this
        // same layout.
        if (tileset.empty || count == 0)
            continue;
        const int32_t width = columns * (tileset.tile[0] + 2 * tileset.border);
        const int32_t height = (count + columns - 1) / columns * (tileset.tile[1] + 2 * tileset.border);
        if (width > page || height > page)
            d.Error(tileset.where, "tileset " + tileset.name + ": its tiles are larger than a texture page");
    }
}

// The room order as indices: the game's, with --dev's first room or --first-room moved to the front.
std::vector<int32_t> RoomOrder(Diagnostics& d, const Sources& s, const PackOptions& options)
{
    std::vector<int32_t> order;
    for (const NameRef& room : s.game.roomOrder)
        order.push_back(room.index);
    // A room named in the options wins over the development one; with neither, the game's order
    // stays as it is.
    std::string first = options.dev ? s.game.devFirstRoom.name : std::string();
    if (!options.firstRoom.empty())
        first = options.firstRoom;
    if (first.empty())
        return order;
    const NameIndex rooms = NameIndex::Of(s.rooms);
    const int32_t index = rooms.Find(first);
    if (index < 0) {
        d.Error({s.folder, 0, 0}, "first room \"" + first + "\" is not a room" + Pack_DidYouMean(first, rooms.names));
        return order;
    }
    // Removing the room before inserting it keeps it from appearing twice: 0, 1, 2 with index 2
    // becomes 2, 0, 1. A room that the game's order lacks is simply added in front.
    order.erase(std::remove(order.begin(), order.end(), index), order.end());
    order.insert(order.begin(), index);
    return order;
}

// File names come from the source at the same index as the asset, so both lists must stay
// parallel. Empty slots have no frames or pixels and give no file.
void DumpArt(const std::string& folder, const Sources& s, const PackedAssets& a)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const char* part : {"sprites", "tiles", "pages"})
        fs::create_directories(fs::path(folder) / part, error);
    const auto save = [](const fs::path& path, const ArtImage& image) {
        const std::vector<uint8_t> png = gen::EncodePng(image.pixels, image.width, image.height);
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), file);
            std::fclose(file);
        }
    };
    for (size_t i = 0; i < a.sprites.size(); ++i) {
        for (size_t f = 0; f < a.sprites[i].frames.size(); ++f)
            save(fs::path(folder) / "sprites" / (s.sprites[i].name + "_" + std::to_string(f) + ".png"),
                 a.sprites[i].frames[f]);
    }
    for (size_t i = 0; i < a.tilesets.size(); ++i) {
        if (!a.tilesets[i].image.pixels.empty())
            save(fs::path(folder) / "tiles" / (s.tilesets[i].name + ".png"), a.tilesets[i].image);
    }
    for (size_t i = 0; i < a.pages.pages.size(); ++i)
        save(fs::path(folder) / "pages" / ("page_" + std::to_string(i) + ".png"), a.pages.pages[i]);
}

// Writes the whole file beside its final name, flushed to the disk, then renames it over the final name.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    // The temporary file lies in the same folder as the target, so the rename stays within one
    // file system and replaces the old file in one step. The flush must come before the rename, or
    // a crash could leave the final name on incomplete contents.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that interrupts the call before anything is written is no failure; the same
        // bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since a loop that makes no progress would never end.
        if (n <= 0) {
            *error = "cannot write " + temporary + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        // write may take fewer bytes than it was given, so the next round goes on from here.
        done += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot finish " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

std::vector<uint8_t> Pack_Build(const PackOptions& options, PackReport& report)
{
    Diagnostics& d = report.diagnostics;
    // Set before the first stage that can report anything.
    d.SetWarningsAreErrors(options.werror);
    StageClock clock(report);
    Sources sources;
    Pack_ParseSources(d, options.source, sources);
    clock.Done("read");
    Pack_Resolve(d, sources);
    Pack_CheckCodeBinding(d, sources);
    if (options.dev)
        Pack_ApplyDev(d, sources);
    const int32_t lastInstanceId = Pack_AssignInstanceIds(sources);
    Pack_CheckContract(d, sources, options.dev);
    Pack_CheckPainters(d, sources);
    Pack_CheckSounds(d, sources);
    CheckPageSizes(d, sources);
    const std::vector<int32_t> roomOrder = RoomOrder(d, sources, options);
    clock.Done("check");
    PackedAssets assets;
    assets.fonts = Pack_MakeFonts(d, sources);
    clock.Done("fonts");
    // The checks do not stop the build themselves, so one run can show the problems of all of
    // them. The count is read only here, after the fonts, because making those can report errors
    // as well; the stages below rely on checked sources.
    if (d.ErrorCount() > 0)
        return {};
    const int32_t threads = Threads(options);
    Pack_PaintArt(sources, threads, assets.sprites, assets.tilesets);
    Pack_LayOutPages(assets, sources.game.texturePage);
    clock.Done("paint");
    if (!options.dumpArt.empty()) {
        DumpArt(options.dumpArt, sources, assets);
        clock.Done("dump");
    }
    assets.sounds = Pack_EncodeSounds(sources, threads);
    clock.Done("sound");
    std::vector<uint8_t> file = Pack_WriteDataFile(sources, assets, roomOrder, lastInstanceId, threads);
    clock.Done("write");
    report.chunks = Pack_ChunkSizes(file);
    return file;
}

int Pack_Run(const PackOptions& options, FILE* out, FILE* err)
{
    PackReport report;
    const std::vector<uint8_t> file = Pack_Build(options, report);
    report.diagnostics.Print(err);
    // This comes before the test for an empty file, so a failed build still lists the stages it
    // went through; its chunk list is then empty.
    if (options.list) {
        for (const auto& [stage, seconds] : report.stages)
            std::fprintf(out, "stage %-6s %7.3f s\n", stage.c_str(), seconds);
        for (const auto& [tag, length] : report.chunks)
            std::fprintf(out, "chunk %s %10u bytes\n", tag.c_str(), length);
    }
    if (file.empty())
        return 1;
    std::string error;
    if (!WriteWhole(options.output, file, &error)) {
        std::fprintf(err, "%s: error: %s\n", options.output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

int Pack_ParseArguments(int argc, const char* const* argv, PackOptions& options, FILE* err)
{
    std::vector<std::string> positional;
    bool good = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Moves i past the value, so the loop does not read it again as an option or a path. The
        // next argument is taken whatever it looks like, even with a leading dash.
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(err, "datafile-build: %s needs a value\n", argument.c_str());
                good = false;
                return;
            }
            out = argv[++i];
        };
        if (argument == "--dev")
            options.dev = true;
        else if (argument == "--list")
            options.list = true;
        else if (argument == "--werror")
            options.werror = true;
        else if (argument == "--dump-art")
            value(options.dumpArt);
        else if (argument == "--first-room")
            value(options.firstRoom);
        else if (argument.rfind("-", 0) == 0) {
            // Searching backwards from position 0 can match only at the start, so this branch
            // takes whatever begins with a dash and is not matched above; a new option has to be
            // tested before it.
            std::fprintf(err, "datafile-build: unknown option %s\n", argument.c_str());
            good = false;
        } else
            positional.push_back(argument);
    }
    // Bad options do not end the loop, so each is reported in one run. Exactly two paths are
    // needed, source first; on failure the options may already be partly filled in.
    if (good && positional.size() == 2) {
        options.source = positional[0];
        options.output = positional[1];
        return 0;
    }
    std::fprintf(err, "usage: datafile-build SRC_DIR OUT_FILE [--dev] [--dump-art DIR] [--list] [--werror] "
                      "[--first-room NAME]\n");
    return 2;
}

} // namespace datafile::pack
