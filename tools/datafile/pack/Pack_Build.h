// datafile-build's pipeline: read the sources, run every check, then paint, rasterise, synthesise and write the
// data file. Nothing is written unless no check failed; the file goes to OUT.tmp first and is renamed over OUT, so
// an interrupted run never leaves half a file. Identical sources give identical bytes.
#pragma once

#include "Pack_Diagnostics.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace datafile::pack {

struct PackOptions {
    std::string source, output;
    bool dev = false;       // development build: [dev] of game.toml (first room, additions)
    std::string dumpArt;    // a folder for every frame, tile and page as PNG
    bool list = false;      // print each stage's time and the chunks' sizes
    bool werror = false;    // warnings count as errors
    std::string firstRoom;  // a room to put first in the room order (tests)
    int32_t threads = 0;    // 0: the machine's cores, at most 4
};

struct PackReport {
    Diagnostics diagnostics;
    std::vector<std::pair<std::string, double>> stages; // name, seconds
    std::vector<std::pair<std::string, uint32_t>> chunks; // tag, body length
};

// The file's bytes; empty when a check failed (the report says why).
std::vector<uint8_t> Pack_Build(const PackOptions& options, PackReport& report);

// The program: builds, prints every problem to `err` (and with --list the stages and chunks to `out`), writes the
// file. 0 when written, 1 when a check failed or the file could not be written.
int Pack_Run(const PackOptions& options, FILE* out, FILE* err);

// The command line: 0 and the options, or 2 after printing the usage to err.
int Pack_ParseArguments(int argc, const char* const* argv, PackOptions& options, FILE* err);

} // namespace datafile::pack
