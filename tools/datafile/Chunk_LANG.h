// The language chunk ("LANG"): u32 (0), i32 language count, i32 entry count, the entries' name references, then
// per language {u32 name reference, u32 region reference, one text reference per entry}. The counts are written
// as given (tests write counts that do not match the lists).
#pragma once

#include "Writer.h"

#include <string>
#include <vector>

namespace datafile {

struct Language {
    std::string name;
    std::string region;
    std::vector<std::string> texts;
};

struct Languages {
    int32_t languageCount = 0;
    int32_t entryCount = 0;
    std::vector<std::string> entries;
    std::vector<Language> languages;
};

// The counts taken from the lists.
Languages MakeLanguages(std::vector<std::string> entries, std::vector<Language> languages);
void WriteLANG(Writer& writer, const Languages& languages);

} // namespace datafile
