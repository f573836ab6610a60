/*
 * Parses ini text into sections and keys, answers look-ups and edits in memory, and writes the
 * result back as a save file; a set of script built-ins drives this through a single current ini.
 * The text comes from a save file, the bundle or a string, is parsed in one pass by a cursor
 * moving forward, and is then dropped. Sections and keys carry running numbers, by which the
 * output regains their order. Edits only mark the ini as changed, and ToText does the writing, so
 * closing it, opening another or the flush command is what brings changes to disk.
 */
#include "data/IniFile.h"

#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "data/LoadSave.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// SetValue treats this section name as a command and stores nothing under it.
constexpr const char* kSystemCommand = "SYSTEM_COMMAND";

bool IsBlank(char c)
{
    // The comment marks count as blank so that SkipSpace stops its loop neither at a comment nor
    // at the lines after it.
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';';
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool StartsWithByteOrderMark(const std::string& text)
{
    return text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
}

// The file's text, or false when it is nowhere.
bool ReadText(const char* name, bool bundleOnly, std::string* text)
{
    uint32_t size = 0;
    // The save file goes before the bundle file of the same name, unless bundleOnly rules it out.
    uint8_t* bytes = bundleOnly || !LoadSave_SaveFileExists(name) ? LoadSave_ReadBundleFile(name, &size)
                                                                   : LoadSave_ReadSaveFile(name, &size);
    if (!bytes)
        return false;
    text->assign(reinterpret_cast<const char*>(bytes), size);
    MemoryManager::Free(bytes);
    return true;
}

} // namespace

IniFile::IniFile(const char* name, bool preload, bool bundleOnly)
{
    // Without a name the ini lives in memory only, since ToText needs one to write.
    if (name)
        m_name = std::make_unique<std::string>(name);
    // Without preload, Parse fetches the text itself and looks at save files first, so bundleOnly
    // counts only together with preload. With preload, m_hasText keeps Parse from reading a second
    // time.
    if (!preload)
        Parse();
    else if (m_name && ReadText(m_name->c_str(), bundleOnly, &m_data)) {
        m_hasText = true;
        Parse();
    }
}

bool IniFile::OpenFromText(const char* text)
{
    m_data = text ? text : "";
    m_hasText = true;
    return Parse();
}

bool IniFile::Parse()
{
    // Text already set wins over the named file. False means there was nothing to parse, and the
    // sections stay as they were.
    if (!m_hasText && !(m_name && ReadText(m_name->c_str(), false, &m_data)))
        return false;
    m_cursor = StartsWithByteOrderMark(m_data) ? 3 : 0;
    // Whatever stands before the first "[" is passed over.
    IniSection* current = ReadSection();
    while (!AtEnd()) {
        // ReadKey gives false at a "[" or at the end of the text, and only the former starts a new
        // section. Each pass moves the cursor on, past a "=", past a "]" or to the end, so the
        // loop finishes.
        if (!ReadKey(current) && !AtEnd())
            current = ReadSection();
    }
    m_data.clear();
    m_hasText = false;
    m_discarded.reset();
    return true;
}

void IniFile::SkipLineEnd()
{
    // Takes "\r\n", a lone "\r" or a lone "\n" as one line end.
    if (!AtEnd() && Current() == '\r')
        ++m_cursor;
    if (!AtEnd() && Current() == '\n')
        ++m_cursor;
}

// Skips blanks and whole comments, and tells whether a line end was crossed. ReadKey relies on
// that to see that "key= ; note" has no value on its line. A comment cut off by the end of the
// text does not count as crossing one.
bool IniFile::SkipSpace()
{
    bool passedLineEnd = false;
    while (!AtEnd() && IsBlank(Current())) {
        if (Current() == '#' || Current() == ';') {
            while (!AtEnd() && !IsLineEnd(Current()))
                ++m_cursor;
            passedLineEnd = passedLineEnd || !AtEnd();
            SkipLineEnd();
            continue;
        }
        passedLineEnd = passedLineEnd || IsLineEnd(Current());
        ++m_cursor;
    }
    return passedLineEnd;
}

IniSection* IniFile::ReadSection()
{
    SkipSpace();
    const size_t open = m_data.find('[', m_cursor);
    const size_t close = open == std::string::npos ? open : m_data.find(']', open + 1);
    // Without a complete "[name]" ahead, moving the cursor to the end stops Parse. A name is kept
    // exactly as written, so "[ a ]" is the section " a ".
    if (close == std::string::npos) {
        m_cursor = m_data.size();
        return nullptr;
    }
    m_cursor = close + 1;
    return NewSection(m_data.substr(open + 1, close - open - 1));
}

// The first section of a name is the one kept. When a name repeats, its keys are still parsed, but
// into m_discarded, which look-ups and ToText do not see. The number is used up either way, which
// leaves gaps but keeps the order.
IniSection* IniFile::NewSection(const std::string& name)
{
    const int32_t id = m_nextSectionId++;
    auto [entry, made] = m_sections.try_emplace(name, id);
    if (made)
        return &entry->second;
    m_discarded = std::make_unique<IniSection>(id);
    return m_discarded.get();
}

bool IniFile::ReadKey(IniSection* section)
{
    SkipSpace();
    if (AtEnd() || Current() == '[')
        return false;
    const size_t equals = m_data.find('=', m_cursor);
    // With no "=" left there can be no further pair, and the cursor at the end finishes the parse.
    if (equals == std::string::npos) {
        m_cursor = m_data.size();
        return false;
    }
    size_t keyEnd = equals;
    // Trims the blanks before "=", so "key  =1" gives "key"; the lower bound lets "=1" give an
    // empty key.
    while (keyEnd > m_cursor && IsBlank(m_data[keyEnd - 1]))
        --keyEnd;
    const std::string key = m_data.substr(m_cursor, keyEnd - m_cursor);
    m_cursor = equals + 1;
    if (SkipSpace())
        return true; // nothing after "=" on its line: the pair is dropped
    // A "key=" that closes the text with no line end after it gets this far and is stored with an
    // empty value.
    size_t end = m_cursor;
    std::string value;
    // Inside quotes blanks, "#" and ";" belong to the value, which runs to the same quote or the
    // line end. The rest of the line after the closing quote is ignored: k="a;b" x gives a;b.
    if (!AtEnd() && (Current() == '"' || Current() == '\'')) {
        const char quote = Current();
        end = ++m_cursor;
        while (end < m_data.size() && m_data[end] != quote && !IsLineEnd(m_data[end]))
            ++end;
        value = m_data.substr(m_cursor, end - m_cursor);
        m_cursor = end;
        if (end < m_data.size() && m_data[end] == quote) {
            while (!AtEnd() && !IsLineEnd(Current()))
                ++m_cursor;
        }
    } else {
        while (end < m_data.size() && !IsLineEnd(m_data[end]) && m_data[end] != '#' && m_data[end] != ';')
            ++end;
        value = m_data.substr(m_cursor, end - m_cursor);
        // An unquoted value ends at a comment and loses trailing blanks, so "k=5 ; note" gives
        // "5". For an empty value the search gives npos, and npos + 1 is 0, which erases nothing.
        value.erase(value.find_last_not_of(" \t") + 1);
        m_cursor = end;
    }
    // For a repeated key the first value stands, though the counter still moves on. Keys of a
    // repeated section go to the discarded one.
    if (section)
        section->keys.try_emplace(key, IniKey{value, section->keyCount++});
    return true;
}

// The pointer leads into the stored value, so it holds only until that key is changed or deleted.
// Null means a missing section or key, while an empty value gives "".
const char* IniFile::GetString(const char* section, const char* key) const
{
    const IniSection* found = FindSection(section);
    if (!found || !key)
        return nullptr;
    auto entry = found->keys.find(key);
    return entry == found->keys.end() ? nullptr : entry->second.value.c_str();
}

const IniSection* IniFile::FindSection(const char* section) const
{
    if (!section)
        return nullptr;
    auto entry = m_sections.find(section);
    return entry == m_sections.end() ? nullptr : &entry->second;
}

bool IniFile::SetValue(const char* section, const char* key, const char* value)
{
    // Set before the command test because ToText writes only a changed ini: this is what makes the
    // flush write even when no value was edited.
    m_dirty = true;
    if (section && std::strcmp(section, kSystemCommand) == 0) {
        if (key && value && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0)
            ToText();
        return true;
    }
    if (!section || !key)
        return false;
    auto found = m_sections.find(section);
    IniSection* target = found == m_sections.end() ? NewSection(section) : &found->second;
    // An existing key keeps its index and so its place in the file; a new one goes last. Deleting
    // does not lower keyCount, so an index is not handed out twice.
    auto entry = target->keys.find(key);
    if (entry == target->keys.end())
        entry = target->keys.emplace(key, IniKey{std::string(), target->keyCount++}).first;
    entry->second.value = value ? value : "";
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    auto found = section ? m_sections.find(section) : m_sections.end();
    // Only a key really removed marks the ini as changed. A section left without keys remains and
    // is still written as its header.
    if (found == m_sections.end() || !key || found->second.keys.erase(key) == 0)
        return false;
    m_dirty = true;
    return true;
}

bool IniFile::DeleteSection(const char* section)
{
    if (!section || m_sections.erase(section) == 0)
        return false;
    m_dirty = true;
    return true;
}

// Sorts pointers to the entries by their numbers, as the order of the containers is not relied on,
// and writes each value in double quotes, so k=5 comes back as k="5". Comments were skipped in
// parsing and do not return. The text is given whether or not a write was due or succeeded.
std::string IniFile::ToText()
{
    std::vector<const std::pair<const std::string, IniSection>*> sections;
    for (const auto& entry : m_sections)
        sections.push_back(&entry);
    std::sort(sections.begin(), sections.end(), [](auto* a, auto* b) { return a->second.id < b->second.id; });
    std::string text;
    for (const auto* section : sections) {
        text += "[" + section->first + "]\r\n";
        std::vector<const std::pair<const std::string, IniKey>*> keys;
        for (const auto& key : section->second.keys)
            keys.push_back(&key);
        std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return a->second.index < b->second.index; });
        for (const auto* key : keys)
            text += key->first + "=\"" + key->second.value + "\"\r\n";
    }
    // A write that failed (a full disk) leaves the ini changed, so that the next flush or close tries again.
    if (m_dirty && m_name && LoadSave_WriteSaveFile(m_name->c_str(), text.data(), uint32_t(text.size())))
        m_dirty = false;
    return text;
}

// --- the built-ins over the current ini file

namespace {

// Owned here and shared by all the built-ins, so at most one ini is open at a time.
IniFile* g_currentIni = nullptr;

// Writes the current ini when it changed, drops it and gives its text.
std::string CloseCurrent()
{
    if (!g_currentIni)
        return std::string();
    // One call both saves the pending changes and gives the text, and it must come before the
    // delete because it reads the sections.
    std::string text = g_currentIni->ToText();
    delete g_currentIni;
    g_currentIni = nullptr;
    return text;
}

// The current ini, or null after the message.
IniFile* Current(const char* message)
{
    // Callers still test for null and leave their result alone when no ini is open.
    if (!g_currentIni)
        Runtime_Error("%s", message);
    return g_currentIni;
}

constexpr const char* kNoIniToRead = "Trying to read from undefined INI file";
constexpr const char* kNoIniToWrite = "Trying to write to undefined INI file";
constexpr const char* kNoIniToChange = "Trying to change undefined INI file";

void F_OpenFromString(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // An argument that is not a string gives null, which OpenFromText parses as empty text.
    const char* text = args[0].Kind() == VALUE_STRING && args[0].str ? args[0].str->text : nullptr;
    CloseCurrent();
    g_currentIni = new IniFile();
    g_currentIni->OpenFromText(text);
}

void F_Open(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* name = ZZGS(args, 0);
    // An empty name leaves the current ini open and unchanged.
    if (!name[0])
        return;
    // The old ini is written before the new one is read, so opening the same name again sees the
    // changes just made.
    CloseCurrent();
    g_currentIni = new IniFile(name, false, false);
}

void F_Close(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // The script gets the full ini text as the result, or an empty string when none was open.
    RValue_SetString(&result, CloseCurrent().c_str());
}

void F_ReadString(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IniFile* ini = Current(kNoIniToRead);
    if (!ini)
        return;
    if (const char* value = ini->GetString(ZZGS(args, 0), ZZGS(args, 1))) {
        RValue_SetString(&result, value);
        return;
    }
    // Only a missing key gets here. The default may be of any kind, so it is turned into text in a
    // block that grows from nothing and is freed after use.
    char* start = nullptr;
    char* write = nullptr;
    int capacity = 0;
    RValue_AppendText(&write, &start, &capacity, &args[2]);
    RValue_SetString(&result, start ? start : "");
    MemoryManager::Free(start);
}

void F_ReadReal(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IniFile* ini = Current(kNoIniToRead);
    if (!ini)
        return;
    const char* value = ini->GetString(ZZGS(args, 0), ZZGS(args, 1));
    // The default serves only a missing key: a stored value that does not begin with a number,
    // such as "abc", reads as 0.
    RValue_InitReal(&result, value ? std::atof(value) : ZZGR(args, 2));
}

void F_WriteString(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (IniFile* ini = Current(kNoIniToWrite))
        ini->SetValue(ZZGS(args, 0), ZZGS(args, 1), ZZGS(args, 2));
}

void F_WriteReal(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IniFile* ini = Current(kNoIniToWrite);
    if (!ini)
        return;
    char number[256];
    // "%f" keeps six decimals, so 0.1234567 is stored as 0.123457.
    std::snprintf(number, sizeof number, "%f", ZZGR(args, 2));
    ini->SetValue(ZZGS(args, 0), ZZGS(args, 1), number);
}

void F_KeyExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (IniFile* ini = Current(kNoIniToRead))
        RValue_InitReal(&result, ini->GetString(ZZGS(args, 0), ZZGS(args, 1)) ? 1 : 0);
}

void F_SectionExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (IniFile* ini = Current(kNoIniToRead))
        RValue_InitReal(&result, ini->FindSection(ZZGS(args, 0)) ? 1 : 0);
}

void F_KeyDelete(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (IniFile* ini = Current(kNoIniToChange))
        ini->DeleteKey(ZZGS(args, 0), ZZGS(args, 1));
}

void F_SectionDelete(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (IniFile* ini = Current(kNoIniToChange))
        ini->DeleteSection(ZZGS(args, 0));
}

// The last column is the argument count given at registration. The handlers index args without
// checking a count of their own, so the two must change together.
const BuiltinFunction kRows[] = {
    {"ini_open_from_string", F_OpenFromString, 1},
    {"ini_open", F_Open, 1},
    {"ini_close", F_Close, 0},
    {"ini_read_string", F_ReadString, 3},
    {"ini_read_real", F_ReadReal, 3},
    {"ini_write_string", F_WriteString, 3},
    {"ini_write_real", F_WriteReal, 3},
    {"ini_key_exists", F_KeyExists, 2},
    {"ini_section_exists", F_SectionExists, 1},
    {"ini_key_delete", F_KeyDelete, 2},
    {"ini_section_delete", F_SectionDelete, 1},
};

} // namespace

void Ini_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

void Ini_FreeAll()
{
    // Pending changes are written here as on a normal close; the text is dropped.
    CloseCurrent();
}
