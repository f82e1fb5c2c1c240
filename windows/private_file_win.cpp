#include "linux/private_file.h"

#include <atomic>
#include <string>

#include <windows.h>

#include "core/owner_only_security.h"
#include "windows/windows_error.h"

namespace {

std::wstring widen(const char* text) {
    // Narrow paths are in the ANSI code page, as std::ifstream takes them.
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

std::wstring temporaryNameFor(const std::wstring& path) {
    static std::atomic<unsigned> counter{0};
    return path + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
}

bool writeAll(HANDLE file, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr)) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

}  // namespace

bool writePrivateFileAtomically(const char* path, const void* data, std::size_t size, std::string& error) {
    const std::wstring target = widen(path);
    if (target.empty()) {
        error = "invalid file name";
        return false;
    }
    OwnerOnlySecurity security;
    if (!security.valid()) {
        error = windowsErrorText(security.error());
        return false;
    }

    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD lastError = 0;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = temporaryNameFor(target);
        // CREATE_NEW with the descriptor: private from the moment it exists,
        // and never a file that someone else put at that name.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        lastError = GetLastError();
        if (file == INVALID_HANDLE_VALUE && lastError != ERROR_FILE_EXISTS && lastError != ERROR_ALREADY_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = windowsErrorText(lastError);
        return false;
    }

    bool ok = writeAll(file, static_cast<const unsigned char*>(data), size) && FlushFileBuffers(file);
    if (!ok) lastError = GetLastError();
    if (!CloseHandle(file) && ok) {
        ok = false;
        lastError = GetLastError();
    }
    if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        lastError = GetLastError();
    }
    if (!ok) {
        DeleteFileW(temporary.c_str());
        error = windowsErrorText(lastError);
        return false;
    }
    return true;
}

PrivateFileRead readPrivateFileStart(const char* path, void* data, std::size_t size, std::size_t& got,
                                     std::string& error) {
    got = 0;
    const std::wstring source = widen(path);
    if (source.empty()) {
        error = "invalid file name";
        return PrivateFileRead::failed;
    }
    // Shared as widely as Windows allows, so that only a program that holds
    // the file exclusively keeps it from being read.
    HANDLE file = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD lastError = GetLastError();
        if (lastError == ERROR_FILE_NOT_FOUND || lastError == ERROR_PATH_NOT_FOUND) return PrivateFileRead::missing;
        // A directory in its place ends here too, with access denied.
        error = windowsErrorText(lastError);
        return PrivateFileRead::failed;
    }
    // A device (NUL, CON) or a pipe gives whatever someone else writes, or
    // nothing, whenever it likes: only a file on a disk holds a record.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = "Not a regular file";
        return PrivateFileRead::failed;
    }
    auto* bytes = static_cast<unsigned char*>(data);
    PrivateFileRead outcome = PrivateFileRead::read;
    while (got < size) {
        const std::size_t left = size - got;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD read = 0;
        if (!ReadFile(file, bytes + got, chunk, &read, nullptr)) {
            // A byte-range lock held by another program.
            error = windowsErrorText(GetLastError());
            outcome = PrivateFileRead::failed;
            break;
        }
        if (read == 0) break;
        got += read;
    }
    CloseHandle(file);
    return outcome;
}
