// loadConfig on client.conf files of any size and content: loaded exactly for
// files of at least 384 bytes, and then the record is their first 384 bytes;
// a shorter file is a first run. A readable file is never taken for an
// unreadable one.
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
    const ConfigLoad load = loadConfig(config, path);
    const std::size_t copied = std::min(size, sizeof config);

    const ConfigLoad::Outcome expected = size >= sizeof config ? ConfigLoad::loaded : ConfigLoad::firstRun;
    FUZZ_CHECK(load.outcome == expected, "result does not follow the file size");
    FUZZ_CHECK(static_cast<bool>(load) == (expected == ConfigLoad::loaded), "truth differs from the outcome");
    FUZZ_CHECK(load.reason.empty(), "a reason for a file that was read");
    FUZZ_CHECK(std::memcmp(&config, data, copied) == 0, "record differs from the file's bytes");
    FUZZ_CHECK(std::filesystem::file_size(path) == size, "loading changed the file");
    return 0;
}
