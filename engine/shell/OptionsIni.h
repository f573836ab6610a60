// "options.ini" as the options read it (shell/Options.h): a small reader of the keys they need, until the start-up
// takes the file through the engine's ini reader.
//
// Reading: a UTF-8 byte-order mark is skipped, lines end at CR or LF, blanks around names and values go; lines
// before the first "[section]" header and lines starting with ";" or "#" are comments. A line "key=value" belongs
// to the section above it; a value in double or single quotes runs to the same quote, any other value to a ";" or
// "#" that starts a comment. The first of repeated keys wins, and the keys under a repeated header are dropped.
// Lines that are none of these are skipped: malformed text never fails.
// Main thread only.
#pragma once

#include "shell/Options.h"

#include <map>
#include <string>
#include <vector>

class OptionsIniFile : public OptionsIni {
public:
    explicit OptionsIniFile(const std::string& text);

    std::vector<std::string> Sections() const override { return m_order; }
    const char* Get(const char* section, const char* key) const override;

private:
    std::vector<std::string> m_order;
    std::map<std::string, std::map<std::string, std::string>> m_sections;
};
