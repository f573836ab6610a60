// Ini files: named sections of key and value pairs, read by a lenient position-based parser and written in one
// fixed layout, byte for byte, since games read back what they wrote.
//
// Reading: a UTF-8 byte-order mark is skipped. Everything before the first "[" is skipped. A header is "[" and
// the bytes up to the next "]" (untrimmed). A key runs to the next "=" (line ends do not stop it, so a line
// without "=" joins the next line's key) and loses the blanks just before the "="; blanks are tab, LF, CR, space
// and the comment characters "#" and ";", a comment running to its line end. A value that starts with a double or
// single quote runs to the same quote, CR, LF or the end and keeps everything inside, the rest of its line
// skipped; any other value runs to "#", ";", CR, LF or the end and loses trailing spaces and tabs. A key whose
// "=" is followed by a line end (after blanks and comments) is lost. The first of repeated keys and of repeated
// headers wins: the keys under a repeated header are lost. Malformed text never fails: what cannot be read is
// skipped.
//
// Writing (ToText): sections in creation order, keys in creation order within their section, each section as
// "[" name "]" CR LF, each key as key "=" '"' value '"' CR LF; no blank lines, no escaping.
//
// Names are compared byte by byte, letter case significant. Files are read from the save area, else the bundle,
// and written into the save area (data/LoadSave.h). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct IniKey {
    std::string value;
    int32_t index; // creation order within the section
};

struct IniSection {
    explicit IniSection(int32_t sectionId) : id(sectionId) {}

    int32_t id;           // creation order
    int32_t keyCount = 0; // the index of the next new key
    std::map<std::string, IniKey> keys;
};

class IniFile {
public:
    // With a name: the file of that name, read now with preload (from the bundle alone with bundleOnly, else the
    // save area first), otherwise when it is parsed; written back to the save area. A missing file gives an
    // empty ini. Without a name: an empty ini that is never written.
    IniFile(const char* name, bool preload, bool bundleOnly);
    IniFile() : IniFile(nullptr, false, false) {}
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Parses a copy of the text (null: empty) into the ini.
    bool OpenFromText(const char* text);
    // Parses the text the ini holds, reading the named file first when it holds none; false when there is no
    // text to be had.
    bool Parse();

    // The value, or null.
    const char* GetString(const char* section, const char* key) const;
    const IniSection* FindSection(const char* section) const;
    // Marks the ini changed, then stores a copy of the value (null: empty) under the key, making the section and
    // the key when they are new; false for a null section or key. The section "SYSTEM_COMMAND" stores nothing:
    // its key "INI_FILE_FLUSH" with the value "NOW" writes the file at once.
    bool SetValue(const char* section, const char* key, const char* value);
    // True (and the ini changed) when there was such a key or section to delete.
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);
    // The text in the writer's layout. A changed ini with a name is written into the save area first and counts
    // as unchanged once the write succeeded.
    std::string ToText();

    bool Dirty() const { return m_dirty; }

private:
    // Parser steps over m_data from m_cursor.
    bool AtEnd() const { return m_cursor >= m_data.size(); }
    char Current() const { return m_data[m_cursor]; }
    // Skips blanks and comments; true when a line end was passed.
    bool SkipSpace();
    // Moves past the line end at the cursor (CR LF, CR or LF).
    void SkipLineEnd();
    // Reads "[name]" from the next "["; null when there is none (the cursor at the end).
    IniSection* ReadSection();
    // Reads one key and its value into the section (when it is a section of the map); false when no key
    // stands at the cursor.
    bool ReadKey(IniSection* section);
    IniSection* NewSection(const std::string& name);

    std::unique_ptr<std::string> m_name; // null for an ini made from a text
    std::string m_data;                  // the text being parsed, emptied when parsing ends
    bool m_hasText = false;
    size_t m_cursor = 0;
    bool m_dirty = false;
    int32_t m_nextSectionId = 0;
    std::map<std::string, IniSection> m_sections;
    // The section a repeated header makes current: its keys are read and dropped.
    std::unique_ptr<IniSection> m_discarded;
};

// The ini_* built-ins, in their order (ini_open_from_string first), over the one current ini file.
void Ini_RegisterBuiltins();
// The end of a game: the current ini file is closed as ini_close closes it (written back when changed).
void Ini_FreeAll();
