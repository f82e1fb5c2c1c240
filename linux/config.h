// The whole configuration: one fixed-size record whose bytes are exactly the
// content of client.conf. Shared by both front ends, so either program reads
// a file written by the other.
#pragma once

#include <cstddef>
#include <string>

struct Config {
    char serverAddress[256];  // NUL-terminated, zeros after the NUL
    unsigned char serverKey[32];
    unsigned char publicKey[32];
    unsigned char secretKey[64];
};
static_assert(sizeof(Config) == 384, "client.conf is the raw 384-byte record");

inline constexpr const char* configFileName = "client.conf";

// What loadConfig found. Converts to true when a whole record was read.
struct ConfigLoad {
    enum Outcome {
        loaded,      // the first 384 bytes are in config; any after them are ignored
        firstRun,    // no file, or a shorter one (its bytes are then already in config)
        unreadable,  // a file is there but cannot be opened or read: never to be replaced
    };
    Outcome outcome;
    std::string reason;  // the system's reason, for unreadable

    explicit operator bool() const { return outcome == loaded; }
};

ConfigLoad loadConfig(Config& config, const char* path = configFileName);

// Replaces the file with the record, owner read/write only. On failure the
// old file is left as it was and error holds the reason.
bool saveConfig(const Config& config, std::string& error, const char* path = configFileName);

// Zeroes the record's copy of the secret key (sodium_memzero), for when the
// client core holds its own copy or the run ends without one.
void wipeSecretKey(Config& config);

// The address field as text: up to its first NUL, never beyond its 256 bytes.
std::string serverAddressText(const Config& config);
