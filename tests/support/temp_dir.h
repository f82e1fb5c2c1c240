// A fresh directory under the system's temporary folder, removed with
// everything in it at the end.
#pragma once

#include <string>
#include <vector>

namespace test_support {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "chat-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries in the directory.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

}  // namespace test_support
