/*
 * Writes the entry names and then each language's texts as string references. MakeLanguages builds
 * a value whose counts match its lists. WriteLANG writes the counts as they stand but walks the
 * lists by their own sizes.
 */
#include "Chunk_LANG.h"

namespace datafile {

Languages MakeLanguages(std::vector<std::string> entries, std::vector<Language> languages)
{
    Languages made;
    // The sizes are read before the moves below, as a moved-from vector no longer has a dependable
    // size.
    made.languageCount = int32_t(languages.size());
    made.entryCount = int32_t(entries.size());
    made.entries = std::move(entries);
    made.languages = std::move(languages);
    return made;
}

void WriteLANG(Writer& writer, const Languages& l)
{
    writer.BeginChunk("LANG");
    writer.U32(0);
    writer.I32(l.languageCount);
    writer.I32(l.entryCount);
    for (const std::string& entry : l.entries)
        writer.StringRef(entry);
    for (const Language& language : l.languages) {
        writer.StringRef(language.name);
        writer.StringRef(language.region);
        for (const std::string& text : language.texts)
            writer.StringRef(text);
    }
    writer.EndChunk();
}

} // namespace datafile
