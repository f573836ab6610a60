// Collects every line the consoles deliver while it lives (script errors arrive as "ERROR!!! :: <text>\n").
#pragma once

#include "core/Console.h"

#include <string>

class ConsoleCapture {
public:
    ConsoleCapture()
    {
        s_text.clear();
        Console_SetHook([](const char* text) { s_text += text; });
    }
    ~ConsoleCapture() { Console_SetHook(nullptr); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    const std::string& Text() const { return s_text; }
    // The texts of the script errors reported so far, one per line.
    std::string Errors() const
    {
        std::string errors;
        const std::string marker = "ERROR!!! :: ";
        for (size_t at = s_text.find(marker); at != std::string::npos; at = s_text.find(marker, at)) {
            at += marker.size();
            size_t end = s_text.find('\n', at);
            errors += s_text.substr(at, end - at) + "\n";
        }
        return errors;
    }

private:
    static inline std::string s_text;
};
