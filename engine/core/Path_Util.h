// Text helpers for file paths that every layer shares. Both "\" and "/" separate folders. Any thread.
#pragma once

// A new text (MemoryManager; the caller frees it) of the path before its last separator, with the separator when
// keepSeparator is set. The empty text when the path is null, has no separator, or nothing would be left.
char* Path_GetDirectory(const char* path, bool keepSeparator);
