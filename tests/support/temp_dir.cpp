/*
 * Creates a uniquely named directory under the system temporary folder with mkdtemp, lists its
 * entries, and deletes it with everything in it on destruction.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace test_support {

TempDir::TempDir(const std::string& prefix) {
    // mkdtemp replaces the six X's in the buffer itself, so after success pattern holds the
    // created path. A failure throws, so no TempDir exists without a directory.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken its own write permission away.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    // Errors go into ignored rather than throwing, so the destructor never throws even if the
    // directory is already gone.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    return names;
}

}  // namespace test_support
