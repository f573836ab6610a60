// What datafile-build found wrong with the sources: one line per problem, "file:line:col: error: text" (or
// "warning:"), kept in the order found and printed together, so one run shows every problem. A place is the
// file as it was opened and a 1-based line and column; a problem with no place in a file names the folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace datafile::pack {

struct Where {
    std::string file;
    int32_t line = 0, column = 0;
};

class Diagnostics {
public:
    enum class Level { Warning, Error };
    struct Entry {
        Level level;
        Where where;
        std::string text;
    };

    void Error(const Where& where, std::string text) { Add(Level::Error, where, std::move(text)); }
    void Warning(const Where& where, std::string text) { Add(Level::Warning, where, std::move(text)); }
    // With --werror every warning counts as an error.
    void SetWarningsAreErrors(bool on) { m_werror = on; }

    int32_t ErrorCount() const;
    const std::vector<Entry>& Entries() const { return m_entries; }
    // Every line, in the order found.
    void Print(FILE* out) const;
    static std::string Line(const Entry& entry);

private:
    void Add(Level level, const Where& where, std::string text);

    std::vector<Entry> m_entries;
    bool m_werror = false;
};

// The candidate closest to the name in edit distance, when it is close enough to be a likely typo; empty otherwise.
std::string Pack_Nearest(std::string_view name, const std::vector<std::string>& candidates);
// " (did you mean "x"?)" for the nearest candidate, or nothing.
std::string Pack_DidYouMean(std::string_view name, const std::vector<std::string>& candidates);

} // namespace datafile::pack
