#include "Assembler.h"

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

namespace datafile {

namespace {

struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const std::map<std::string, uint32_t> kTypes = {{"d", 0}, {"f", 1}, {"i", 2}, {"l", 3}, {"b", 4}, {"v", 5},
                                                {"s", 6}, {"ds", 7}, {"del", 8}, {"u", 9}, {"e", 15}};

const std::map<std::string, int32_t> kScopes = {
    {"self", -1},   {"other", -2}, {"all", -3},      {"noone", -4}, {"global", -5},  {"builtin", -6},
    {"local", -7},  {"localself", -8}, {"stack", -9}, {"key", -10}, {"argscope", -13}, {"unset", -14},
    {"args", -15},  {"static", -16}};

// Opcode bytes of the mnemonics whose type suffixes go into the word as they are.
const std::map<std::string, uint32_t> kTyped = {
    {"conv", 0x07}, {"mul", 0x08}, {"div", 0x09}, {"rem", 0x0A}, {"mod", 0x0B}, {"add", 0x0C}, {"sub", 0x0D},
    {"and", 0x0E}, {"or", 0x0F},   {"xor", 0x10}, {"neg", 0x11}, {"not", 0x12}, {"shl", 0x13}, {"shr", 0x14},
    {"popz", 0x9E}, {"ret", 0x9C}, {"exit", 0x9D}};

const std::map<std::string, int32_t> kBreaks = {
    {"chkindex", -1}, {"pushaf", -2}, {"popaf", -3}, {"pushac", -4}, {"setowner", -5}, {"isstaticok", -6},
    {"setstatic", -7}, {"savearef", -8}, {"restorearef", -9}, {"isnullish", -10}};

const std::map<std::string, uint32_t> kComparisons = {{"lt", 1}, {"le", 2}, {"eq", 3}, {"ne", 4}, {"ge", 5},
                                                      {"gt", 6}};

const std::map<std::string, uint32_t> kBranches = {{"b", 0xB6}, {"bt", 0xB7}, {"bf", 0xB8}, {"pushenv", 0xBA},
                                                   {"popenv", 0xBB}};

uint32_t Word(uint32_t opcode, uint32_t type1, uint32_t type2, uint32_t operand16)
{
    return (opcode << 24) | (type2 << 20) | (type1 << 16) | (operand16 & 0xFFFF);
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

class Assembly {
public:
    explicit Assembly(const AsmLookups& lookups) : m_lookups(lookups) {}

    void Line(const std::string& raw)
    {
        std::string line = raw.substr(0, raw.find(';'));
        std::istringstream in(line);
        std::string head;
        if (!(in >> head))
            return;
        if (head.back() == ':') {
            m_labels[head.substr(0, head.size() - 1)] = uint32_t(m_words.size());
            return;
        }
        std::vector<std::string> parts = head[0] == '.' ? std::vector<std::string>{head} : Split(head, '.');
        std::string rest;
        std::getline(in, rest);
        Instruction(parts, Trim(rest));
    }

    std::vector<uint32_t> Finish()
    {
        for (const auto& [at, label] : m_fixups) {
            auto found = m_labels.find(label);
            if (found == m_labels.end())
                throw Fault("unknown label \"" + label + "\"");
            int32_t distance = int32_t(found->second) - int32_t(at);
            m_words[at] |= uint32_t(distance) & 0x7FFFFF;
        }
        for (const auto& [at, label] : m_offsets) {
            auto found = m_labels.find(label);
            if (found == m_labels.end())
                throw Fault("unknown label \"" + label + "\"");
            m_words[at] = 4 * found->second;
        }
        return m_words;
    }

private:
    static std::string Trim(const std::string& text)
    {
        size_t first = text.find_first_not_of(" \t");
        size_t last = text.find_last_not_of(" \t\r");
        return first == std::string::npos ? "" : text.substr(first, last - first + 1);
    }

    static uint32_t Type(const std::vector<std::string>& parts, size_t i, uint32_t fallback = 0)
    {
        if (i >= parts.size())
            return fallback;
        auto found = kTypes.find(parts[i]);
        if (found == kTypes.end())
            throw Fault("unknown type \"" + parts[i] + "\"");
        return found->second;
    }

    static int64_t Number(const std::string& text)
    {
        size_t used = 0;
        int64_t value = std::stoll(text, &used, 0);
        if (used != text.size())
            throw Fault("a number, found \"" + text + "\"");
        return value;
    }

    int32_t VariableId(const std::string& name) const
    {
        if (!name.empty() && name[0] == '#')
            return int32_t(Number(name.substr(1)));
        if (!m_lookups.variable)
            throw Fault("no variable lookup for \"" + name + "\"");
        return m_lookups.variable(name);
    }

    // "scope.name" or "scope.name[]": the variable reference word and the scope for the 16-bit operand.
    uint32_t VariableRef(const std::string& text, int32_t* scope) const
    {
        size_t dot = text.find('.');
        if (dot == std::string::npos)
            throw Fault("a variable as scope.name, found \"" + text + "\"");
        std::string scopeText = text.substr(0, dot);
        std::string name = text.substr(dot + 1);
        bool indexed = name.size() > 2 && name.compare(name.size() - 2, 2, "[]") == 0;
        if (indexed)
            name.resize(name.size() - 2);
        auto found = kScopes.find(scopeText);
        *scope = found != kScopes.end() ? found->second : int32_t(Number(scopeText));
        uint32_t ref = (uint32_t(VariableId(name)) & 0x07FFFFFF) | 0x20000000u;
        return indexed ? ref : ref | 0x80000000u;
    }

    void Emit(uint32_t word) { m_words.push_back(word); }

    void EmitBranch(uint32_t word, const std::string& label)
    {
        m_fixups.emplace_back(uint32_t(m_words.size()), label);
        Emit(word);
    }

    void Push(uint32_t type, const std::string& operand)
    {
        switch (type) {
        case 0: {
            double value = std::stod(operand);
            uint64_t bits;
            std::memcpy(&bits, &value, 8);
            Emit(Word(0xC0, 0, 0, 0));
            Emit(uint32_t(bits));
            Emit(uint32_t(bits >> 32));
            return;
        }
        case 1: {
            float value = std::stof(operand);
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            Emit(Word(0xC0, 1, 0, 0));
            Emit(bits);
            return;
        }
        case 3: {
            uint64_t bits = uint64_t(Number(operand));
            Emit(Word(0xC0, 3, 0, 0));
            Emit(uint32_t(bits));
            Emit(uint32_t(bits >> 32));
            return;
        }
        case 2:
        case 4:
            Emit(Word(0xC0, type, 0, 0));
            if (!operand.empty() && operand[0] == '@') {
                m_offsets.emplace_back(uint32_t(m_words.size()), operand.substr(1));
                Emit(0);
                return;
            }
            Emit(uint32_t(Number(operand)));
            return;
        case 6:
        case 7:
            Emit(Word(0xC0, type, 0, 0));
            Emit(StringIndex(operand));
            return;
        case 15:
            Emit(Word(0x80, 15, 0, uint32_t(Number(operand))));
            return;
        case 5: {
            int32_t scope = 0;
            uint32_t ref = VariableRef(operand, &scope);
            Emit(Word(0xC0, 5, 0, uint32_t(scope)));
            Emit(ref);
            return;
        }
        default:
            throw Fault("push of that type");
        }
    }

    uint32_t StringIndex(const std::string& operand) const
    {
        if (!operand.empty() && operand[0] == '#')
            return uint32_t(Number(operand.substr(1)));
        if (operand.size() < 2 || operand.front() != '"' || operand.back() != '"')
            throw Fault("a quoted string, found " + operand);
        if (!m_lookups.string)
            throw Fault("no string lookup");
        return m_lookups.string(operand.substr(1, operand.size() - 2));
    }

    void Instruction(const std::vector<std::string>& parts, const std::string& operand)
    {
        const std::string& name = parts[0];
        std::istringstream args(operand);
        if (name == ".word") {
            Emit(uint32_t(Number(operand)));
        }
        else if (name == "push") {
            Push(Type(parts, 1), operand);
        }
        else if (name == "pushi") {
            Emit(Word(0x84, 15, 0, uint32_t(Number(operand))));
        }
        else if (name == "pushloc" || name == "pushglb" || name == "pushbltn") {
            uint32_t opcode = name == "pushloc" ? 0xC1 : name == "pushglb" ? 0xC2 : 0xC3;
            Emit(Word(opcode, 5, 0, 0));
            Emit((uint32_t(VariableId(operand)) & 0x07FFFFFF) | 0xA0000000u);
        }
        else if (name == "pop") {
            uint32_t first = Type(parts, 1), second = Type(parts, 2, 5);
            if (first == 15) {
                int32_t a = 0, b = 0;
                args >> a >> b;
                Emit(Word(0x05, 15, second, (uint32_t(b & 0xFF) << 8) | uint32_t(a & 0xFF)));
                return;
            }
            int32_t scope = 0;
            uint32_t ref = VariableRef(operand, &scope);
            Emit(Word(0x45, first, second, uint32_t(scope)));
            Emit(ref);
        }
        else if (name == "dup") {
            Emit(Word(0x86, Type(parts, 1), 0, uint32_t(Number(operand)) & 0x7FFF));
        }
        else if (name == "swap") {
            uint32_t count = 0, under = 0;
            args >> count >> under;
            Emit(Word(0x86, Type(parts, 1), 0, 0x8000 | ((under & 0xF) << 11) | (count & 0x7FF)));
        }
        else if (name == "set") {
            auto kind = kComparisons.find(operand);
            if (kind == kComparisons.end())
                throw Fault("a comparison, found \"" + operand + "\"");
            Emit(Word(0x15, Type(parts, 1), Type(parts, 2), kind->second << 8));
        }
        else if (name == "call") {
            uint32_t type = Type(parts, 1, 2);
            if (type == 5) {
                Emit(Word(0x99, 5, 0, uint32_t(Number(operand))));
                return;
            }
            std::string callee;
            int32_t argc = 0;
            args >> callee >> argc;
            int32_t id = callee[0] == '#' ? int32_t(Number(callee.substr(1))) : Function(callee);
            Emit(Word(0xD9, 2, 0, uint32_t(argc)));
            Emit(uint32_t(id));
        }
        else if (kBranches.count(name)) {
            uint32_t opcode = kBranches.at(name);
            if (name == "popenv" && parts.size() > 1 && parts[1] == "leave") {
                Emit(Word(opcode, 0, 15, 0));
                return;
            }
            uint32_t structForm = name == "pushenv" && parts.size() > 1 && parts[1] == "struct" ? 0x800000u : 0;
            EmitBranch((opcode << 24) | structForm, operand);
        }
        else if (kBreaks.count(name)) {
            Emit(Word(0xFF, 15, 0, uint32_t(kBreaks.at(name))));
        }
        else if (name == "pushref") {
            uint32_t kind = 0, index = 0;
            args >> kind >> index;
            Emit(Word(0xFF, 2, 0, uint32_t(-11)));
            Emit((kind << 24) | (index & 0xFFFFFF));
        }
        else if (name == "break") {
            Emit(0xFFFF0000u);
        }
        else if (kTyped.count(name)) {
            Emit(Word(kTyped.at(name), Type(parts, 1), Type(parts, 2), 0));
        }
        else
            throw Fault("unknown mnemonic \"" + name + "\"");
    }

    int32_t Function(const std::string& name) const
    {
        if (!m_lookups.function)
            throw Fault("no function lookup for \"" + name + "\"");
        return m_lookups.function(name);
    }

    const AsmLookups& m_lookups;
    std::vector<uint32_t> m_words;
    std::map<std::string, uint32_t> m_labels; // word index
    std::vector<std::pair<uint32_t, std::string>> m_fixups;
    std::vector<std::pair<uint32_t, std::string>> m_offsets; // operands holding a label's byte offset
};

} // namespace

std::vector<uint32_t> Assemble(const std::string& listing, const AsmLookups& lookups, std::string* error)
{
    Assembly assembly(lookups);
    int line = 0;
    try {
        for (const std::string& text : Split(listing, '\n')) {
            ++line;
            assembly.Line(text);
        }
        return assembly.Finish();
    }
    catch (const std::exception& fault) {
        if (error)
            *error = "line " + std::to_string(line) + ": " + fault.what();
        return {};
    }
}

} // namespace datafile
