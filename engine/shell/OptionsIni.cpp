/*
 * Parses the whole text once, in the constructor, into a map of sections plus a separate list of
 * their names, because the map sorts its keys and would lose the file's order. Parsing works on
 * views into the caller's text and copies only the names and values it stores.
 */
#include "shell/OptionsIni.h"

#include <string_view>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

std::string_view Trimmed(std::string_view text)
{
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string_view ValueOf(std::string_view text)
{
    text = Trimmed(text);
    if (!text.empty() && (text[0] == '"' || text[0] == '\'')) {
        size_t close = text.find(text[0], 1);
        // For "a;b" in quotes, close is 4 and the three characters a;b are taken; without a
        // closing quote the rest of the line is kept.
        return text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    }
    return Trimmed(text.substr(0, text.find_first_of(";#")));
}

} // namespace

OptionsIniFile::OptionsIniFile(const std::string& whole)
{
    std::string_view text = whole;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    std::map<std::string, std::string>* section = nullptr;
    std::map<std::string, std::string> dropped;
    while (!text.empty()) {
        size_t end = text.find_first_of("\r\n");
        std::string_view line = Trimmed(text.substr(0, end));
        // Only one character goes, so CR LF leaves an empty line, which is skipped.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Without a ']' the count is npos - 1, which substr clamps: "[abc" still names abc.
            std::string name(line.substr(1, line.find(']') - 1));
            bool repeated = m_sections.count(name) != 0;
            if (!repeated)
                m_order.push_back(name);
            dropped.clear();
            section = repeated ? &dropped : &m_sections[name];
            continue;
        }
        size_t equals = line.find('=');
        if (!section || equals == std::string_view::npos)
            continue;
        section->emplace(std::string(Trimmed(line.substr(0, equals))), std::string(ValueOf(line.substr(equals + 1))));
    }
}

const char* OptionsIniFile::Get(const char* section, const char* key) const
{
    auto s = m_sections.find(section);
    if (s == m_sections.end())
        return nullptr;
    auto k = s->second.find(key);
    // The pointer belongs to this object's map and must not outlive it.
    return k == s->second.end() ? nullptr : k->second.c_str();
}
