// Script errors: every error a script can cause is reported here.
#pragma once

// Formats the error into 1024 bytes and reports it.
void Runtime_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
