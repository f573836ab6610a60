/*
 * Stores the problems a run reports, turns them into text lines and suggests a near name for a
 * misspelt one. Every entry goes through Add, which settles its level; counting and printing only
 * read the list later. Pack_DidYouMean wraps the result of Pack_Nearest as a suffix for a message.
 */
#include "Pack_Diagnostics.h"

#include <algorithm>

namespace datafile::pack {

void Diagnostics::Add(Level level, const Where& where, std::string text)
{
    // The level is settled on storing, so the setting must be on before the first warning; entries
    // already stored keep theirs.
    if (level == Level::Warning && m_werror)
        level = Level::Error;
    m_entries.push_back({level, where, std::move(text)});
}

int32_t Diagnostics::ErrorCount() const
{
    return int32_t(std::count_if(m_entries.begin(), m_entries.end(),
                                 [](const Entry& e) { return e.level == Level::Error; }));
}

std::string Diagnostics::Line(const Entry& entry)
{
    std::string line = entry.where.file;
    if (entry.where.line > 0)
        line += ":" + std::to_string(entry.where.line) + ":" + std::to_string(entry.where.column);
    line += entry.level == Level::Error ? ": error: " : ": warning: ";
    return line + entry.text;
}

void Diagnostics::Print(FILE* out) const
{
    for (const Entry& entry : m_entries)
        std::fprintf(out, "%s\n", Line(entry).c_str());
}

namespace {

size_t EditDistance(std::string_view a, std::string_view b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // Cheapest of dropping a's character, inserting b's, or pairing the two; diagonal is
            // the previous row's value at j - 1, saved before it was overwritten.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string Pack_Nearest(std::string_view name, const std::vector<std::string>& candidates)
{
    // A third of the name's length (at least two edits) still reads as a typo; more is another name.
    const size_t limit = std::max<size_t>(2, name.size() / 3);
    std::string best;
    // Starting one past the limit lets the strict comparison accept the limit itself: 12 letters
    // allow 4 edits. On a tie the earlier candidate stays.
    size_t bestDistance = limit + 1;
    for (const std::string& candidate : candidates) {
        const size_t d = EditDistance(name, candidate);
        if (d < bestDistance && candidate != name) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

std::string Pack_DidYouMean(std::string_view name, const std::vector<std::string>& candidates)
{
    const std::string nearest = Pack_Nearest(name, candidates);
    return nearest.empty() ? std::string() : " (did you mean \"" + nearest + "\"?)";
}

} // namespace datafile::pack
