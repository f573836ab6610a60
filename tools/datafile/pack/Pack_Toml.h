// Reading the TOML sources: a file parsed whole (a syntax error becomes one diagnostic at its place), and a checked
// reader for one table that knows its keys. Every getter names the key it reads; a key the reader was never asked
// for is reported by Finish as unknown, with the nearest known key. Wrong types, values out of range and missing
// required keys are reported at the value (or at the table) and leave the output as it was.
#pragma once

#include "Pack_Diagnostics.h"
#include "Pack_Model.h"

#include <toml++/toml.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace datafile::pack {

Where Pack_WhereOf(const toml::source_region& source);
inline Where Pack_WhereOf(const toml::node& node) { return Pack_WhereOf(node.source()); }

// The file's root table, or null after reporting why it could not be read.
std::unique_ptr<toml::table> Pack_LoadToml(Diagnostics& diagnostics, const std::string& path);

// "#RRGGBB" or "#RRGGBBAA" as the engine's colour word (red in bits 0-7, alpha in bits 24-31, 0xFF when omitted);
// a palette name where one is given. Empty when neither.
std::optional<uint32_t> Pack_ParseColour(const std::string& text, const std::map<std::string, uint32_t>* palette);

class TableReader {
public:
    enum Need { Optional, Required };

    TableReader(Diagnostics& diagnostics, const toml::table& table, std::string context,
                const std::map<std::string, uint32_t>* palette = nullptr);

    const toml::table& Table() const { return m_table; }
    Where Here() const { return Pack_WhereOf(m_table); }
    // The place of the key's value, or of the table when the key is absent.
    Where At(std::string_view key) const;
    bool Has(std::string_view key) const;
    // Marks keys as known without reading them (read elsewhere).
    void Know(std::initializer_list<std::string_view> keys);

    bool Int(std::string_view key, int32_t& out, Need need = Optional, int64_t min = INT32_MIN, int64_t max = INT32_MAX);
    bool Number(std::string_view key, double& out, Need need = Optional, double min = -1e30, double max = 1e30);
    bool Bool(std::string_view key, bool& out, Need need = Optional);
    bool Text(std::string_view key, std::string& out, Need need = Optional);
    // One of the words; the index of the word in out.
    bool Word(std::string_view key, int32_t& out, const std::vector<std::string>& words, Need need = Optional);
    bool Colour(std::string_view key, uint32_t& out, Need need = Optional);
    bool Ints(std::string_view key, std::vector<int32_t>& out, size_t minCount, size_t maxCount, Need need = Optional);
    bool Numbers(std::string_view key, std::vector<double>& out, size_t minCount, size_t maxCount,
                 Need need = Optional);
    bool Texts(std::string_view key, std::vector<std::string>& out, Need need = Optional);
    // Fixed-size pairs and quadruples of integers or numbers.
    template <size_t N>
    bool IntArray(std::string_view key, std::array<int32_t, N>& out, Need need = Optional)
    {
        std::vector<int32_t> values;
        if (!Ints(key, values, N, N, need))
            return false;
        std::copy(values.begin(), values.end(), out.begin());
        return true;
    }
    template <size_t N>
    bool NumberArray(std::string_view key, std::array<double, N>& out, Need need = Optional)
    {
        std::vector<double> values;
        if (!Numbers(key, values, N, N, need))
            return false;
        std::copy(values.begin(), values.end(), out.begin());
        return true;
    }
    // A name reference (an empty text is no reference).
    bool Ref(std::string_view key, NameRef& out, Need need = Optional);
    bool Symbol(std::string_view key, SymbolRef& out, Need need = Optional);
    const toml::table* SubTable(std::string_view key, Need need = Optional);
    const toml::array* Array(std::string_view key, Need need = Optional);
    // Every table of an array of tables; an element that is not a table is reported.
    std::vector<const toml::table*> Tables(std::string_view key, Need need = Optional);
    // Free-form parameters: numbers, texts, booleans, lists of numbers.
    bool ParamTable(std::string_view key, Params& out);

    // Reports every key never asked for, then forgets the table.
    void Finish();
    ~TableReader();

    Diagnostics& Report() { return m_diagnostics; }
    const std::string& Context() const { return m_context; }
    void SetContext(std::string context) { m_context = std::move(context); }
    void Error(const Where& where, const std::string& text);

private:
    const toml::node* Get(std::string_view key, Need need);
    void WrongType(std::string_view key, const toml::node& node, const char* expected);

    Diagnostics& m_diagnostics;
    const toml::table& m_table;
    std::string m_context;
    const std::map<std::string, uint32_t>* m_palette;
    std::set<std::string, std::less<>> m_known;
    bool m_finished = false;
};

// [a, b] of two integers.
std::optional<std::array<int64_t, 2>> Pack_IntPair(const toml::node& node);

// "0-5" ranges and plain numbers of a list, expanded ("1-3" gives 1, 2, 3).
bool Pack_ReadIndexList(TableReader& reader, std::string_view key, RequiredIndices& out);

} // namespace datafile::pack
