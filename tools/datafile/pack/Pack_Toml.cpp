/*
 * Turns TOML text into checked values and reports each problem with its file, line and column.
 * Pack_LoadToml parses a whole file into a table, and a TableReader is then built over one table
 * at a time. The typed getters all go through Get, directly or by way of Text, Array or SubTable,
 * and Get records the key in m_known before looking it up. Finish compares the table with that
 * set, so it has to run after the last read; the destructor calls it for readers that were not
 * finished by hand. Pack_ParseColour, Pack_IntPair and Pack_ReadIndexList decode the small
 * notations used inside values.
 */
#include "Pack_Toml.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace datafile::pack {

Where Pack_WhereOf(const toml::source_region& source)
{
    // The file stays empty when the parser recorded no path for the region, and Pack_LoadToml
    // relies on that to fill in its own path.
    Where where;
    if (source.path)
        where.file = *source.path;
    where.line = int32_t(source.begin.line);
    where.column = int32_t(source.begin.column);
    return where;
}

std::unique_ptr<toml::table> Pack_LoadToml(Diagnostics& diagnostics, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        diagnostics.Error({path, 0, 0}, "cannot read the file");
        return nullptr;
    }
    std::stringstream text;
    // An empty file leaves the text empty, which is valid TOML and gives an empty table rather
    // than an error.
    text << in.rdbuf();
    try {
        // Passing the path to the parser stores it in the source regions of the nodes, and that is
        // how later diagnostics can name the file from a node alone.
        return std::make_unique<toml::table>(toml::parse(text.str(), path));
    } catch (const toml::parse_error& error) {
        Where where = Pack_WhereOf(error.source());
        if (where.file.empty())
            where.file = path;
        diagnostics.Error(where, std::string(error.description()));
        return nullptr;
    }
}

// The palette is asked first, so a palette name wins over the hexadecimal reading. Without a match
// the text must be exactly 7 or 9 characters long and start with #. "#FF8000" gives the bytes FF,
// 80, 00 and the preset alpha FF, which combine to 0xFF0080FF.
std::optional<uint32_t> Pack_ParseColour(const std::string& text, const std::map<std::string, uint32_t>* palette)
{
    if (palette) {
        auto found = palette->find(text);
        if (found != palette->end())
            return found->second;
    }
    if (text.size() != 7 && text.size() != 9)
        return std::nullopt;
    if (text[0] != '#')
        return std::nullopt;
    // The fourth byte starts at 0xFF so that the short form comes out opaque; the long form
    // overwrites it.
    uint32_t bytes[4] = {0, 0, 0, 0xFF};
    for (size_t i = 1; i < text.size(); i += 2) {
        uint32_t value = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const char c = text[k];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + uint32_t(digit);
        }
        // Digit pairs start at 1, 3, 5 and 7, which map to bytes 0, 1, 2 and 3.
        bytes[(i - 1) / 2] = value;
    }
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
}

// Only references to the diagnostics and the table and a pointer to the palette are kept, so all
// three must outlive the reader. The destructor still walks the table and may report through the
// diagnostics.
TableReader::TableReader(Diagnostics& diagnostics, const toml::table& table, std::string context,
                         const std::map<std::string, uint32_t>* palette)
    : m_diagnostics(diagnostics), m_table(table), m_context(std::move(context)), m_palette(palette)
{
}

TableReader::~TableReader()
{
    Finish();
}

void TableReader::Error(const Where& where, const std::string& text)
{
    // The context is read at the time of the error, so a SetContext call changes the prefix of
    // later messages, including those from Finish.
    m_diagnostics.Error(where, m_context.empty() ? text : m_context + ": " + text);
}

Where TableReader::At(std::string_view key) const
{
    const toml::node* node = m_table.get(key);
    return node ? Pack_WhereOf(*node) : Here();
}

bool TableReader::Has(std::string_view key) const
{
    // Asking whether a key exists does not mark it as known; a key that is only tested here is
    // still reported by Finish unless it is also read or passed to Know.
    return m_table.contains(key);
}

void TableReader::Know(std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys)
        m_known.emplace(key);
}

const toml::node* TableReader::Get(std::string_view key, Need need)
{
    // The key is recorded even when it is absent or turns out to have the wrong type. That keeps a
    // badly typed key from being reported a second time as unknown, and lets absent keys serve as
    // spelling suggestions.
    m_known.emplace(key);
    const toml::node* node = m_table.get(key);
    if (!node && need == Required)
        Error(Here(), "missing required key \"" + std::string(key) + "\"");
    return node;
}

void TableReader::WrongType(std::string_view key, const toml::node& node, const char* expected)
{
    Error(Pack_WhereOf(node), "\"" + std::string(key) + "\" must be " + expected);
}

bool TableReader::Int(std::string_view key, int32_t& out, Need need, int64_t min, int64_t max)
{
    const toml::node* node = Get(key, need);
    if (!node)
        return false;
    // The exact form refuses conversions, so 3.0 or true is a type error here and not the integer
    // 3 or 1.
    const auto value = node->value_exact<int64_t>();
    if (!value) {
        WrongType(key, *node, "an integer");
        return false;
    }
    // Both bounds are inclusive and compared in 64 bits, before the narrowing below. A caller that
    // passes its own bounds must keep them within the int32_t range, or the cast would change the
    // value.
    if (*value < min || *value > max) {
        Error(Pack_WhereOf(*node), "\"" + std::string(key) + "\" = " + std::to_string(*value) + " is out of range (" +
                                       std::to_string(min) + " to " + std::to_string(max) + ")");
        return false;
    }
    out = int32_t(*value);
    return true;
}

namespace {

// Integers are accepted wherever a number is wanted, so a source may write 5 instead of 5.0. Texts
// and booleans give no value.
std::optional<double> NumberOf(const toml::node& node)
{
    if (const auto i = node.value_exact<int64_t>())
        return double(*i);
    if (const auto d = node.value_exact<double>())
        return *d;
    return std::nullopt;
}

std::string Show(double value)
{
    // Stream formatting keeps messages short: the default limit prints as 1e+30, where
    // std::to_string would write out all its digits.
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

bool TableReader::Number(std::string_view key, double& out, Need need, double min, double max)
{
    const toml::node* node = Get(key, need);
    if (!node)
        return false;
    const std::optional<double> value = NumberOf(*node);
    if (!value) {
        WrongType(key, *node, "a number");
        return false;
    }
    // TOML has literals for nan and inf. A nan fails both comparisons and would slip through the
    // range test, hence the separate test for finite values.
    if (!std::isfinite(*value) || *value < min || *value > max) {
        Error(Pack_WhereOf(*node), "\"" + std::string(key) + "\" = " + Show(*value) + " is out of range (" + Show(min) +
                                       " to " + Show(max) + ")");
        return false;
    }
    out = *value;
    return true;
}

bool TableReader::Bool(std::string_view key, bool& out, Need need)
{
    const toml::node* node = Get(key, need);
    if (!node)
        return false;
    const auto value = node->value_exact<bool>();
    if (!value) {
        WrongType(key, *node, "true or false");
        return false;
    }
    out = *value;
    return true;
}

bool TableReader::Text(std::string_view key, std::string& out, Need need)
{
    const toml::node* node = Get(key, need);
    if (!node)
        return false;
    const auto value = node->value_exact<std::string>();
    if (!value) {
        WrongType(key, *node, "a text");
        return false;
    }
    out = *value;
    return true;
}

bool TableReader::Word(std::string_view key, int32_t& out, const std::vector<std::string>& words, Need need)
{
    std::string text;
    if (!Text(key, text, need))
        return false;
    // The match is exact, including case, and the result is the position in the list. With the
    // words "once", "loop" and "pingpong", the text "loop" gives 1, so the order of the caller's
    // list is part of its meaning.
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == text) {
            out = int32_t(i);
            return true;
        }
    }
    std::string list;
    for (const std::string& word : words)
        list += (list.empty() ? "" : ", ") + word;
    Error(At(key), "\"" + std::string(key) + "\" = \"" + text + "\" is not one of " + list +
                       Pack_DidYouMean(text, words));
    return false;
}

bool TableReader::Colour(std::string_view key, uint32_t& out, Need need)
{
    std::string text;
    if (!Text(key, text, need))
        return false;
    const std::optional<uint32_t> colour = Pack_ParseColour(text, m_palette);
    if (!colour) {
        // Palette names are gathered only on failure, to feed the suggestion; without a palette
        // the list is empty.
        std::vector<std::string> names;
        if (m_palette) {
            for (const auto& [name, value] : *m_palette)
                names.push_back(name);
        }
        Error(At(key), "\"" + std::string(key) + "\" = \"" + text +
                           "\" is not a colour (\"#RRGGBB\", \"#RRGGBBAA\" or a palette name)" +
                           Pack_DidYouMean(text, names));
        return false;
    }
    out = *colour;
    return true;
}

bool TableReader::Ints(std::string_view key, std::vector<int32_t>& out, size_t minCount, size_t maxCount, Need need)
{
    const toml::node* node = Get(key, need);
    if (!node)
        return false;
    const toml::array* array = node->as_array();
    // Elements are collected in a local list and moved to the output only when all are good, so a
    // failure halfway leaves the caller's list untouched.
    std::vector<int32_t> values;
    bool good = array && array->size() >= minCount && array->size() <= maxCount;
    if (good) {
        for (const toml::node& element : *array) {
            const auto value = element.value_exact<int64_t>();
            if (!value || *value < INT32_MIN || *value > INT32_MAX) {
                good = false;
                break;
            }
            values.push_back(int32_t(*value));
        }
    }
    if (!good) {
        // Equal limits print as one count: 4 and 4 give "a list of 4 integers", while 1 and 3 give
        // "a list of 1 to 3 integers". The same message covers a value that is no list, a wrong
        // length and a bad element.
        const std::string count = minCount == maxCount ? std::to_string(minCount)
                                                       : std::to_string(minCount) + " to " + std::to_string(maxCount);
        Error(Pack_WhereOf(*node), "\"" + std::string(key) + "\" must be a list of " + count + " integers");
        return false;
    }
    out = std::move(values);
    return true;
}

bool TableReader::Numbers(std::string_view key, std::vector<double>& out, size_t minCount, size_t maxCount,
                          Need need)
{
    const toml::node* node = Get(key, need);
    if (!node)
        return false;
    const toml::array* array = node->as_array();
    std::vector<double> values;
    bool good = array && array->size() >= minCount && array->size() <= maxCount;
    if (good) {
        for (const toml::node& element : *array) {
            const std::optional<double> value = NumberOf(element);
            // Integers and floats may be mixed in one list, but nan and inf are refused as they
            // are in Number.
            if (!value || !std::isfinite(*value)) {
                good = false;
                break;
            }
            values.push_back(*value);
        }
    }
    if (!good) {
        const std::string count = minCount == maxCount ? std::to_string(minCount)
                                                       : std::to_string(minCount) + " to " + std::to_string(maxCount);
        Error(Pack_WhereOf(*node), "\"" + std::string(key) + "\" must be a list of " + count + " numbers");
        return false;
    }
    out = std::move(values);
    return true;
}

bool TableReader::Texts(std::string_view key, std::vector<std::string>& out, Need need)
{
    const toml::node* node = Get(key, need);
    if (!node)
        return false;
    const toml::array* array = node->as_array();
    std::vector<std::string> values;
    // There is no limit on the count, so an empty list is accepted and replaces the output with an
    // empty one.
    bool good = array != nullptr;
    if (good) {
        for (const toml::node& element : *array) {
            const auto value = element.value_exact<std::string>();
            if (!value) {
                good = false;
                break;
            }
            values.push_back(*value);
        }
    }
    if (!good) {
        WrongType(key, *node, "a list of texts");
        return false;
    }
    out = std::move(values);
    return true;
}

bool TableReader::Ref(std::string_view key, NameRef& out, Need need)
{
    std::string name;
    if (!Text(key, name, need))
        return false;
    out.name = name;
    out.where = At(key);
    // The reader only records the name and its place; -1 clears any earlier index, as nothing is
    // looked up here.
    out.index = -1;
    return true;
}

bool TableReader::Symbol(std::string_view key, SymbolRef& out, Need need)
{
    std::string symbol;
    if (!Text(key, symbol, need))
        return false;
    out.symbol = symbol;
    out.where = At(key);
    out.row = -1;
    return true;
}

const toml::table* TableReader::SubTable(std::string_view key, Need need)
{
    const toml::node* node = Get(key, need);
    if (!node)
        return nullptr;
    if (!node->is_table()) {
        WrongType(key, *node, "a table");
        return nullptr;
    }
    return node->as_table();
}

const toml::array* TableReader::Array(std::string_view key, Need need)
{
    const toml::node* node = Get(key, need);
    if (!node)
        return nullptr;
    if (!node->is_array()) {
        WrongType(key, *node, "a list");
        return nullptr;
    }
    return node->as_array();
}

std::vector<const toml::table*> TableReader::Tables(std::string_view key, Need need)
{
    // A bad entry is reported and skipped while the rest are still returned, so the result can be
    // shorter than the list and positions in it need not match the source. The pointers refer into
    // the parsed table and last only as long as it does.
    std::vector<const toml::table*> tables;
    const toml::array* array = Array(key, need);
    if (!array)
        return tables;
    for (const toml::node& element : *array) {
        if (element.is_table())
            tables.push_back(element.as_table());
        else
            Error(Pack_WhereOf(element), "each entry of \"" + std::string(key) + "\" must be a table");
    }
    return tables;
}

// The names inside the sub-table are free, so none of them is checked against known keys. An
// absent table returns false without a report, and a bad parameter makes the result false while
// the loop goes on to report the others.
bool TableReader::ParamTable(std::string_view key, Params& out)
{
    const toml::table* table = SubTable(key);
    if (!table)
        return false;
    bool good = true;
    for (const auto& [name, node] : *table) {
        ParamValue value;
        value.where = Pack_WhereOf(node);
        if (const std::optional<double> number = NumberOf(node)) {
            value.kind = ParamValue::Kind::Number;
            value.number = *number;
        } else if (const auto text = node.value_exact<std::string>()) {
            value.kind = ParamValue::Kind::Text;
            value.text = *text;
        } else if (const auto flag = node.value_exact<bool>()) {
            value.kind = ParamValue::Kind::Bool;
            // Booleans share the number field as 1 or 0; the kind tells them apart from real
            // numbers.
            value.number = *flag ? 1 : 0;
        } else if (const toml::array* array = node.as_array()) {
            value.kind = ParamValue::Kind::Numbers;
            for (const toml::node& element : *array) {
                const std::optional<double> number = NumberOf(element);
                if (!number) {
                    Error(value.where, "parameter \"" + std::string(name.str()) + "\" must list numbers");
                    good = false;
                    break;
                }
                value.numbers.push_back(*number);
            }
        } else {
            Error(value.where, "parameter \"" + std::string(name.str()) +
                                   "\" must be a number, a text, true or false, or a list of numbers");
            good = false;
            continue;
        }
        out[std::string(name.str())] = std::move(value);
    }
    return good;
}

void TableReader::Finish()
{
    // An explicit call followed by the destructor must not report the same keys twice.
    if (m_finished)
        return;
    m_finished = true;
    std::vector<std::string> known(m_known.begin(), m_known.end());
    for (const auto& [key, node] : m_table) {
        if (m_known.count(key.str()))
            continue;
        // The place is that of the key itself, not of its value, because the key is what is
        // misspelt.
        Error(Pack_WhereOf(key.source()),
              "unknown key \"" + std::string(key.str()) + "\"" + Pack_DidYouMean(key.str(), known));
    }
}

// Anything but a list of exactly two integers gives no value, so [1, 2.0] and [1, 2, 3] are both
// refused. Nothing is reported here; that is left to the caller.
std::optional<std::array<int64_t, 2>> Pack_IntPair(const toml::node& node)
{
    const toml::array* pair = node.as_array();
    if (!pair || pair->size() != 2)
        return std::nullopt;
    const auto first = pair->get(0)->value_exact<int64_t>(), second = pair->get(1)->value_exact<int64_t>();
    if (!first || !second)
        return std::nullopt;
    return std::array<int64_t, 2>{*first, *second};
}

bool Pack_ReadIndexList(TableReader& reader, std::string_view key, RequiredIndices& out)
{
    const toml::array* array = reader.Array(key);
    if (!array)
        return false;
    out.where = reader.At(key);
    for (const toml::node& element : *array) {
        if (const auto number = element.value_exact<int64_t>()) {
            out.indices.push_back(int32_t(*number));
            continue;
        }
        const auto text = element.value_exact<std::string>();
        int first = 0, last = -1;
        char tail = 0;
        // The extra character catches trailing text: "0-5" converts two fields and passes, "0-5x"
        // converts three and "3" only one, so both fail. "5-2" is refused for its order and "-1-4"
        // for its negative start.
        if (!text || std::sscanf(text->c_str(), "%d-%d%c", &first, &last, &tail) != 2 || first > last || first < 0) {
            reader.Error(Pack_WhereOf(element), "\"" + std::string(key) + "\" lists indices and \"first-last\" ranges");
            return false;
        }
        for (int i = first; i <= last; ++i)
            out.indices.push_back(i);
    }
    return true;
}

} // namespace datafile::pack
