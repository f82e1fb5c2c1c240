// loadConfig on client.conf files of any size and content: true exactly for
// files of at least 384 bytes, and then the record is their first 384 bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "linux/config.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "loadConfig check failed: %s\n", what);
    std::abort();
}

// Removed at exit; in memory where possible, since every input is one file
// written and read.
std::string privateDirectory;

// An absolute path rather than a chdir: libFuzzer resolves corpus and crash
// paths against the working directory while it runs.
const std::string& configPath() {
    static const std::string path = [] {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string pattern = std::string(base) + "/fuzz-load-config-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) continue;
            privateDirectory = pattern;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(privateDirectory, ignored);
            });
            return privateDirectory + "/" + configFileName;
        }
        check(false, "no private directory");
        return std::string();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = configPath().c_str();

    FILE* file = std::fopen(path, "wb");
    check(file != nullptr, "cannot write client.conf");
    check(std::fwrite(data, 1, size, file) == size, "short write");
    check(std::fclose(file) == 0, "close");

    Config config;
    std::memset(&config, 0x5a, sizeof config);
    const bool loaded = loadConfig(config, path);
    const std::size_t copied = std::min(size, sizeof config);

    check(loaded == (size >= sizeof config), "result does not follow the file size");
    check(std::memcmp(&config, data, copied) == 0, "record differs from the file's bytes");
    check(std::filesystem::file_size(path) == size, "loading changed the file");
    return 0;
}
