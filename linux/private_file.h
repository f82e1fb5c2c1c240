// Reading and writing a file that holds secrets: it never exists with wider
// permissions than owner read/write, a failed write never leaves it
// truncated, and a file that is there but cannot be read is never taken for
// a missing one. Each platform supplies its own implementation.
#pragma once

#include <cstddef>
#include <string>

// Replaces the file at path with exactly size bytes from data. On failure
// returns false, leaves any existing file as it was and puts the reason into
// error (for a message such as "Cannot save client.conf: <reason>").
bool writePrivateFileAtomically(const char* path, const void* data, std::size_t size, std::string& error);

enum class PrivateFileRead { read, missing, failed };

// Reads the file's first bytes into data, up to size of them; got tells how
// many (fewer when the file is shorter). missing: nothing stands at path.
// failed: something does but cannot be opened or read (no permission, a
// directory, a lock held by another program, an I/O error) or is no regular
// file (a FIFO, a device: never waited for), with the reason in error; the
// file is never changed.
PrivateFileRead readPrivateFileStart(const char* path, void* data, std::size_t size, std::size_t& got,
                                     std::string& error);
