// A fresh directory under the Windows temporary folder, removed with its
// files at the end of the test.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

class WinTempDir {
public:
    WinTempDir() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        static unsigned counter = 0;
        for (;;) {
            path_ = std::wstring(base) + L"chat-win-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(counter++);
            if (CreateDirectoryW(path_.c_str(), nullptr)) break;
        }
    }
    ~WinTempDir() {
        for (const std::wstring& name : names()) {
            const std::wstring full = path_ + L"\\" + name;
            if (!DeleteFileW(full.c_str())) RemoveDirectoryW(full.c_str());
        }
        RemoveDirectoryW(path_.c_str());
    }
    WinTempDir(const WinTempDir&) = delete;
    WinTempDir& operator=(const WinTempDir&) = delete;

    // A narrow path inside the directory (the tests use ASCII names only).
    std::string file(const char* name) const { return narrow(path_) + "\\" + name; }
    std::wstring wfile(const wchar_t* name) const { return path_ + L"\\" + name; }

    // Names of the entries in the directory, without "." and "..".
    std::vector<std::wstring> names() const {
        std::vector<std::wstring> found;
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) return found;
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") found.push_back(name);
        } while (FindNextFileW(search, &data));
        FindClose(search);
        return found;
    }

private:
    static std::string narrow(const std::wstring& wide) {
        const int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(length), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(length - 1));
        return text;
    }

    std::wstring path_;
};
