// Where a fuzz target writes the client.conf of each input: a private
// directory of this process, removed at exit, in memory where possible since
// every input is one file written and read. An absolute path rather than a
// chdir: libFuzzer resolves corpus and crash paths against the working
// directory while it runs.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "linux/config.h"

// The directory is made on the first call; directoryPrefix names it.
inline const std::string& fuzzConfigPath(const char* directoryPrefix) {
    static std::string privateDirectory;
    static const std::string path = [directoryPrefix] {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string pattern = std::string(base) + "/" + directoryPrefix + "-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr) continue;
            privateDirectory = pattern;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(privateDirectory, ignored);
            });
            return privateDirectory + "/" + configFileName;
        }
        std::fprintf(stderr, "%s: no private directory\n", directoryPrefix);
        std::abort();
    }();
    return path;
}
