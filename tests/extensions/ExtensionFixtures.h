// Data files with an "EXTN" chunk written by tools/datafile, loaded into the packages as the loader loads them.
#pragma once

#include "datafile/Chunk_EXTN.h"
#include "datafile/Chunk_STRG.h"
#include "extensions/Extension_Package.h"
#include "support/ChunkFixture.h"

#include <optional>
#include <vector>

using Package = std::optional<datafile::ExtensionPackageEntry>;

inline std::vector<uint8_t> ExtensionFile(const std::vector<Package>& packages)
{
    datafile::Writer w;
    datafile::WriteEXTN(w, packages);
    datafile::WriteSTRG(w);
    return w.Finish();
}

// Loads the file's chunk; the file must outlive the packages' use of the image (the texts are copied).
inline bool LoadExtensions(std::vector<uint8_t>& file)
{
    Extension_ClearPackages();
    return Extension_Load(ChunkOf(file, "EXTN"));
}

inline datafile::ExtensionFunctionEntry Fn(const char* name, uint32_t id, const char* symbol,
                                           std::vector<uint32_t> kinds = {}, uint32_t result = 2)
{
    datafile::ExtensionFunctionEntry f;
    f.name = name;
    f.id = id;
    f.symbol = symbol;
    f.argKinds = std::move(kinds);
    f.resultKind = result;
    return f;
}
