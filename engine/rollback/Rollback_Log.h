// The rollback core's own diagnostic log and its assertions, apart from the runner's consoles.
//
// The log is off unless the environment variable "ggpo_log" switches it on; then every line goes to standard output,
// or, with "ggpo_log_file" on as well, to "log-<pid>.log" in the current directory, each line prefixed with the
// seconds and milliseconds since the first logged line. A failed assertion logs its text, shows it (a line on the
// standard error stream: the runner never blocks on a box here) and ends the process with code 1, so that a harness
// sees the failure.
#pragma once

// A switch read from the environment: missing or empty is off; on when the text's leading decimal number is not 0 or
// the text is "true" in any case. At most 1023 characters of the variable are read.
bool Rollback_EnvFlag(const char* name);

// One printf-style line when logging is on. The switches are read once per process (safe against concurrent first
// calls).
void Rollback_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The failure of an assertion of the rollback core: "Assertion: <expression> @ <file>:<line> (pid:<pid>)" logged and
// shown, then the process ends with code 1.
[[noreturn]] void Rollback_AssertFailed(const char* expression, const char* file, int line);

#define ROLLBACK_ASSERT(condition)                                                                                      \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            Rollback_AssertFailed(#condition, __FILE__, __LINE__);                                                     \
    } while (0)
