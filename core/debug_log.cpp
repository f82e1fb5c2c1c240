#include "core/debug_log.h"

#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "core/owner_only_security.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Creates the file with owner-only access if it is missing; an existing file
// keeps the permissions its owner gave it.
bool createPrivate(const char* path) {
#ifdef _WIN32
    OwnerOnlySecurity security;
    if (!security.valid()) return false;
    // OPEN_ALWAYS applies the descriptor only when it creates the file.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, security.attributes(),
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
#else
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
#endif
}

}  // namespace

DebugLog::DebugLog() {
    const char* path = std::getenv(pathVariable);
    if (path == nullptr || *path == '\0') return;
    if (!createPrivate(path)) return;
    // Binary: lines end in "\n" on every platform, and the key line's raw
    // bytes reach the file unchanged (a 0x0A byte stays one byte).
    stream.open(path, std::ios_base::out | std::ios_base::app | std::ios_base::binary);
}

void DebugLog::keyLine(const unsigned char (&publicKey)[32]) {
    if (!stream.is_open()) return;
    const void* zero = std::memchr(publicKey, 0, sizeof publicKey);
    std::size_t length = zero ? static_cast<const unsigned char*>(zero) - publicKey : sizeof publicKey;
    stream.write(reinterpret_cast<const char*>(publicKey), static_cast<std::streamsize>(length));
    stream << '\n' << std::flush;
}

void DebugLog::reading() {
    if (!stream.is_open()) return;
    stream << "reading \n" << std::flush;
}

void DebugLog::dump(const std::vector<unsigned char>& payload) {
    if (!stream.is_open()) return;
    static constexpr char digits[] = "0123456789abcdef";
    std::string line;
    line.reserve(payload.size() * 3 + 1);
    for (unsigned char byte : payload) {
        line += digits[byte >> 4];
        line += digits[byte & 0x0F];
        line += ' ';
    }
    line += '\n';
    stream << line;
}
