/*
 * Runs the first-run setup on given streams: the address line is read straight into the record,
 * then the server key is read and checked as hex, then the client core fills the key pair and the
 * record is saved. An end or error of the input stops it before anything is saved; createConfig
 * only binds the dialogue to the standard streams and the global client.
 */
#include "linux/first_run.h"

#include <cstring>
#include <iostream>
#include <istream>
#include <limits>
#include <ostream>
#include <string>

#include <sodium.h>

#include "linux/shared_state.h"

namespace {

constexpr std::size_t keyHexLength = 64;

// The whole word as the 32 key bytes, upper or lower case, nothing skipped.
bool decodeKey(const std::string& word, unsigned char (&key)[32]) {
    // With no ignore set, decoding stops at the first non-hex character; the stop pointer and the
    // count then prove that all 64 characters became exactly 32 bytes.
    std::size_t decoded = 0;
    const char* stop = nullptr;
    return sodium_hex2bin(key, sizeof key, word.data(), word.size(), nullptr, &decoded, &stop) == 0 &&
           decoded == sizeof key && stop == word.data() + word.size();
}

void reportAbandoned(std::istream& in, std::ostream& err, const char* what) {
    err << "Setup abandoned: " << (in.bad() ? "error reading" : "end of input before") << ' ' << what
        << "; nothing was saved.\n";
}

// Reads the address line into the field. Too long a line is refused and its
// rest discarded, so the stream never stays failed.
bool readAddress(std::istream& in, std::ostream& out, std::ostream& err, Config& config) {
    for (;;) {
        out << "Enter server address (e.g., 192.0.2.10): " << std::flush;
        // Cleared before each try so the bytes after the NUL are zero, as the record requires.
        std::memset(config.serverAddress, 0, sizeof config.serverAddress);
        in.getline(config.serverAddress, sizeof config.serverAddress);
        // Failure together with end of input means getline got no character before the input
        // ended.
        if (in.bad() || (in.fail() && in.eof())) {
            reportAbandoned(in, err, "the server address");
            return false;
        }
        if (!in.fail()) return true;  // a last line without a line end counts too

        // 255 characters stored and the line goes on.
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        std::memset(config.serverAddress, 0, sizeof config.serverAddress);
        out << "Address too long: at most " << sizeof config.serverAddress - 1 << " characters.\n";
    }
}

bool readServerKey(std::istream& in, std::ostream& out, std::ostream& err, Config& config) {
    out << "Enter server public key (64 hex chars): " << std::flush;
    std::string word;
    unsigned char key[sizeof config.serverKey];
    for (;;) {
        // Reading a word skips spaces and line ends, so the key may follow on a later line; the
        // record's field is written only once a key decodes.
        if (!(in >> word)) {
            reportAbandoned(in, err, "the server key");
            return false;
        }
        if (word.size() != keyHexLength) {
            out << "Invalid length. Enter 64 hex chars: " << std::flush;
        } else if (!decodeKey(word, key)) {
            out << "Invalid hex. Enter 64 hex chars: " << std::flush;
        } else {
            break;
        }
    }
    std::memcpy(config.serverKey, key, sizeof key);
    return true;
}

}  // namespace

bool readServerAnswers(std::istream& in, std::ostream& out, std::ostream& err, Config& config) {
    return readAddress(in, out, err, config) && readServerKey(in, out, err, config);
}

bool runFirstRunDialogue(std::istream& in, std::ostream& out, std::ostream& err, Client& keys, Config& config,
                         const char* path) {
    out << "Config file not found. Creating new.\n";
    if (!readServerAnswers(in, out, err, config)) return false;
    // genKeys fills the two remaining fields, publicKey and secretKey.
    keys.genKeys(config.publicKey, config.secretKey);

    std::string error;
    if (saveConfig(config, error, path))
        out << "Config saved.\n" << std::flush;
    else
        err << "Cannot save " << path << ": " << error << '\n';
    return true;
}

bool createConfig(Config& config) {
    return runFirstRunDialogue(std::cin, std::cout, std::cerr, *client, config, configFileName);
}
