// loadConfig on client.conf files of any size and content: true exactly for
// files of at least 384 bytes, and then the record is their first 384 bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "linux/config.h"
#include "tests/fuzz/fuzz_config_path.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzzConfigPath("fuzz-load-config").c_str();

    FILE* file = std::fopen(path, "wb");
    FUZZ_CHECK(file != nullptr, "cannot write client.conf");
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size, "short write");
    FUZZ_CHECK(std::fclose(file) == 0, "close");

    Config config;
    std::memset(&config, 0x5a, sizeof config);
    const bool loaded = loadConfig(config, path);
    const std::size_t copied = std::min(size, sizeof config);

    FUZZ_CHECK(loaded == (size >= sizeof config), "result does not follow the file size");
    FUZZ_CHECK(std::memcmp(&config, data, copied) == 0, "record differs from the file's bytes");
    FUZZ_CHECK(std::filesystem::file_size(path) == size, "loading changed the file");
    return 0;
}
