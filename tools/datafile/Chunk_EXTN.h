// The extension package chunk ("EXTN"): u32 package count N, N u32 positions (absolute; 0 an empty slot) of package
// records {keyName, name, version, extraText (string references), u32 position of the file list, u32 position of
// the option list}. A file list is u32 M and M positions of file records {fileName, finalFunction, initFunction
// (string references), u32 kind, u32 function count F, F positions of function records}; a function record is
// {name (string reference), u32 id, u32 callType, u32 resultKind, symbol (string reference), u32 argument count A,
// A u32 argument kinds}. An option list is u32 K and K positions of option records {name, value (string
// references; the value as base64 text), u32 kind}. An empty text is written as reference 0 (no text).
#pragma once

#include "Writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct ExtensionFunctionEntry {
    std::string name;
    uint32_t id = 1;
    uint32_t callType = 12;
    uint32_t resultKind = 2; // 1 text
    std::string symbol;
    std::vector<uint32_t> argKinds; // 1 text
};

struct ExtensionFileEntry {
    std::string fileName, finalFunction, initFunction;
    uint32_t kind = 1;
    std::vector<ExtensionFunctionEntry> functions;
};

struct ExtensionOptionEntry {
    std::string name;
    std::string value; // the plain text; the writer encodes it
    uint32_t kind = 2; // 0 boolean, 1 number, 2 text
};

struct ExtensionPackageEntry {
    std::string keyName, name, version, extraText;
    std::vector<std::optional<ExtensionFileEntry>> files;     // nullopt: a default file
    std::vector<std::optional<ExtensionOptionEntry>> options; // nullopt: a default option
};

void WriteEXTN(Writer& writer, const std::vector<std::optional<ExtensionPackageEntry>>& packages);

} // namespace datafile
