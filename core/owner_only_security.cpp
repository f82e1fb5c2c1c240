/*
 * Builds a security descriptor in SDDL text that grants the current user's SID full file access,
 * converts it to binary form and wraps it in SECURITY_ATTRIBUTES for use when creating files.
 * currentUserSid reads the user from the process token and renders it as text; the constructor
 * stores the failing step's error code in lastError. valid() is true only when the conversion
 * succeeded, and the destructor frees that descriptor with LocalFree.
 */
#include "core/owner_only_security.h"

#include <memory>
#include <vector>

#include <sddl.h>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace

std::wstring currentUserSid(DWORD& error) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
        error = GetLastError();
        return std::wstring();
    }
    UniqueHandle token(rawToken);
    DWORD size = 0;
    // This sizing call passes no buffer, so it fails and reports the needed size; a size still
    // zero means the query itself failed.
    GetTokenInformation(rawToken, TokenUser, nullptr, 0, &size);
    if (size == 0) {
        error = GetLastError();
        return std::wstring();
    }
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(rawToken, TokenUser, buffer.data(), size, &size)) {
        error = GetLastError();
        return std::wstring();
    }
    // The buffer holds TOKEN_USER followed by the SID it points into, so User.Sid is usable only
    // while buffer lives.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPWSTR sidText = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &sidText)) {
        error = GetLastError();
        return std::wstring();
    }
    std::wstring result(sidText);
    // The text is copied into result before LocalFree releases the system's allocation.
    LocalFree(sidText);
    return result;
}

OwnerOnlySecurity::OwnerOnlySecurity() {
    const std::wstring sid = currentUserSid(lastError);
    if (sid.empty()) return;
    // P: protected, so no inherited entry from the folder widens access.
    text = L"D:P(A;;FA;;;" + sid + L")";
    // On failure descriptor stays null, so valid() is false, the destructor frees nothing and
    // securityAttributes stays zeroed.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        lastError = GetLastError();
        descriptor = nullptr;
        return;
    }
    securityAttributes.nLength = sizeof securityAttributes;
    securityAttributes.lpSecurityDescriptor = descriptor;
    // Handles opened with these attributes are not inherited by child processes.
    securityAttributes.bInheritHandle = FALSE;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
    if (descriptor != nullptr) LocalFree(descriptor);
}
