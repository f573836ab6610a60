// The log window's text and its console: every console message also reaches the log (at most 10240 characters,
// whole lines dropped from the front when it grows past that), and a line typed into the window runs a built-in
// function or script with literal arguments, or prints a built-in variable.
//
// The log text is guarded by "g_ImGuiTextMutex": the sink appends from any thread that prints. Commands run on the
// main thread. The history of entered lines keeps the newest kMaxLogHistory entries (older ones are dropped, so a
// long session cannot grow it without bound).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kLogBufferCharacters = 10240;
constexpr int32_t kMaxLogHistory = 256;

// Installs the log's console hook (once the overlay is created): the text appended to the log and the log trimmed;
// the hook installed before it still gets every text.
void DebugOverlay_InstallLogSink();
// A copy of the log text, and its emptying ("Clear").
std::string DebugOverlay_LogText();
void DebugOverlay_ClearLog();

// Drops whole lines from the front of the text once it holds more than limit characters: the cut lies at the end
// of the first line break that ends beyond the excess ("\r\n" and "\n\r" count as one break); without such a break
// nothing is cut.
void DebugOverlay_TrimLog(std::string* text, size_t limit);

// Splits the line at ASCII white space (quotes do not group words) and runs it: the first word names the
// function, script or built-in variable; results and errors are printed on the release console.
void DebugOverlay_RunCommand(const char* line);

// The completion candidates for a word: built-in functions (not starting "@@"), built-in variables, object types,
// then the data file's single-word strings not yet listed, each containing the word; those starting with it first,
// then shorter first, then byte order.
std::vector<const char*> DebugOverlay_Candidates(const char* word);

// The history of entered lines, oldest first.
void DebugOverlay_AddHistory(const char* line);
const std::vector<std::string>& DebugOverlay_History();
