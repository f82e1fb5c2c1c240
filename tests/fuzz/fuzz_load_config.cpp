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
#include "tests/fuzz/fuzz_config_path.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "loadConfig check failed: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzzConfigPath("fuzz-load-config").c_str();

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
