// datafile-build SRC_DIR OUT_FILE [--dev] [--dump-art DIR] [--list] [--werror] [--first-room NAME]: packs a game's
// sources into its data file. Exit 0 when written, 1 when the sources have errors (each printed as
// "file:line:col: error: ...", nothing written), 2 for a wrong command line.
#include "Pack_Build.h"

int main(int argc, char** argv)
{
    datafile::pack::PackOptions options;
    if (const int usage = datafile::pack::Pack_ParseArguments(argc, argv, options, stderr))
        return usage;
    return datafile::pack::Pack_Run(options, stdout, stderr);
}
