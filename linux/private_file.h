// Writing a file that holds secrets: it never exists with wider permissions
// than owner read/write, and a failed write never leaves it truncated.
// Each platform supplies its own implementation.
#pragma once

#include <cstddef>
#include <string>

// Replaces the file at path with exactly size bytes from data. On failure
// returns false, leaves any existing file as it was and puts the reason into
// error (for a message such as "Cannot save client.conf: <reason>").
bool writePrivateFileAtomically(const char* path, const void* data, std::size_t size, std::string& error);
