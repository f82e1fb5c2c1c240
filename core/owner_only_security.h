// A security descriptor that grants the current user full access and nobody
// else anything, with inheritance from the folder blocked: what files holding
// secret keys or chat text (client.conf, the debug log) are created with.
// Windows only.
#pragma once

#include <string>

#include <windows.h>

class OwnerOnlySecurity {
public:
    OwnerOnlySecurity();
    ~OwnerOnlySecurity();
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    bool valid() const { return descriptor != nullptr; }
    DWORD error() const { return lastError; }
    SECURITY_ATTRIBUTES* attributes() { return &securityAttributes; }
    const std::wstring& sddl() const { return text; }

private:
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES securityAttributes{};
    std::wstring text;
    DWORD lastError = 0;
};

// The current user's SID in string form ("S-1-5-..."), empty on failure.
std::wstring currentUserSid(DWORD& error);
