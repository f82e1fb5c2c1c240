/*
 * Reads, writes and trims the raw client.conf record: loading and saving go through the
 * private-file helpers on the whole struct's bytes, and the other two work on fields of a loaded
 * record.
 */
#include "linux/config.h"

#include <algorithm>

#include <sodium.h>

#include "linux/private_file.h"

ConfigLoad loadConfig(Config& config, const char* path) {
    std::size_t got = 0;
    std::string reason;
    switch (readPrivateFileStart(path, &config, sizeof config, got, reason)) {
        case PrivateFileRead::missing: return {ConfigLoad::firstRun, {}};
        case PrivateFileRead::failed: return {ConfigLoad::unreadable, reason};
        case PrivateFileRead::read: break;
    }
    // A file cut short, say 200 of 384 bytes, counts as a first run, and its bytes stay in config.
    return {got == sizeof config ? ConfigLoad::loaded : ConfigLoad::firstRun, {}};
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
