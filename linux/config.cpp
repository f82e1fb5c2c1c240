#include "linux/config.h"

#include <algorithm>
#include <fstream>

#include <sodium.h>

#include "linux/private_file.h"

bool loadConfig(Config& config, const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return false;
    file.read(reinterpret_cast<char*>(&config), sizeof config);
    return file.gcount() == static_cast<std::streamsize>(sizeof config) && !file.fail();
}

bool saveConfig(const Config& config, std::string& error, const char* path) {
    return writePrivateFileAtomically(path, &config, sizeof config, error);
}

void wipeSecretKey(Config& config) {
    sodium_memzero(config.secretKey, sizeof config.secretKey);
}

std::string serverAddressText(const Config& config) {
    const char* begin = config.serverAddress;
    const char* end = begin + sizeof config.serverAddress;
    return std::string(begin, std::find(begin, end, '\0'));
}
