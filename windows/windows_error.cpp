/*
 * Turns a Win32 error code into the system's message, trimmed of trailing line ends and spaces,
 * with a numbered fallback.
 */
#include "windows/windows_error.h"

std::string windowsErrorText(DWORD code) {
    char* message = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text;
    if (length > 0 && message != nullptr) text.assign(message, length);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate message, so it must be freed with
    // LocalFree once it is copied.
    if (message != nullptr) LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "Windows error " + std::to_string(code);
    return text;
}
