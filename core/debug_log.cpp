#include "core/debug_log.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <string>

#include <windows.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Creates the file with owner-only access if it is missing; an existing file
// keeps the permissions its owner gave it.
bool createPrivate(const char* path) {
#ifdef _WIN32
    // The current user alone gets access, with nothing inherited from the folder.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    alignas(TOKEN_USER) unsigned char userBuffer[256];
    DWORD size = 0;
    const BOOL gotUser = GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &size);
    CloseHandle(token);
    if (!gotUser) return false;
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid, &sid)) return false;
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // OPEN_ALWAYS applies the descriptor only when it creates the file.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(descriptor);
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
    stream.open(path, std::ios_base::out | std::ios_base::app);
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
