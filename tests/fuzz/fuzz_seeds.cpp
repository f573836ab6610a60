// Writes the fuzzer's seed corpus, a few well-formed data files, into the folder given.
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using datafile::Gen8;
using datafile::Writer;

std::vector<uint8_t> HeaderFile(uint8_t version, std::vector<uint32_t> rooms)
{
    Writer w;
    Gen8 h;
    h.version = version;
    h.name = "Seed";
    h.configName = "Default";
    h.projectName = "Seed";
    h.displayName = "Seed Game";
    h.roomOrder = std::move(rooms);
    datafile::WriteGEN8(w, h);
    datafile::WriteSTRG(w);
    return w.Finish();
}

std::vector<uint8_t> ListsFile()
{
    Writer w;
    datafile::WriteGEN8(w, Gen8{});
    for (const char* tag : {"GLOB", "TQEN"}) {
        w.BeginChunk(tag);
        w.U32(2);
        w.U32(3);
        w.U32(4);
        w.EndChunk();
    }
    w.BeginChunk("FEAT");
    w.U32(2);
    w.StringRef("feature");
    w.U32(0);
    w.EndChunk();
    w.BeginChunk("NINE");
    w.U32(0);
    w.EndChunk();
    w.BeginChunk("DAFL");
    w.EndChunk();
    datafile::WriteSTRG(w);
    return w.Finish();
}

bool Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    std::string folder = argv[1];
    bool ok = Save(folder + "/v7.win", HeaderFile(7, {0, 1})) && Save(folder + "/v11.win", HeaderFile(11, {2})) &&
              Save(folder + "/v14.win", HeaderFile(14, {0, 1, 2})) && Save(folder + "/v17.win", HeaderFile(17, {})) &&
              Save(folder + "/lists.win", ListsFile());
    return ok ? 0 : 1;
}
