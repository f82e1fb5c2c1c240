#include "linux/first_run.h"

#include <cstring>
#include <iostream>
#include <istream>
#include <limits>
#include <ostream>
#include <string>

#include "linux/shared_state.h"

namespace {

constexpr std::size_t keyHexLength = 64;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

bool allHex(const std::string& word) {
    for (char c : word)
        if (!isHexDigit(c)) return false;
    return true;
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
        std::memset(config.serverAddress, 0, sizeof config.serverAddress);
        in.getline(config.serverAddress, sizeof config.serverAddress);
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
    for (;;) {
        if (!(in >> word)) {
            reportAbandoned(in, err, "the server key");
            return false;
        }
        if (word.size() != keyHexLength) {
            out << "Invalid length. Enter 64 hex chars: " << std::flush;
        } else if (!allHex(word)) {
            out << "Invalid hex. Enter 64 hex chars: " << std::flush;
        } else {
            break;
        }
    }
    for (std::size_t i = 0; i < sizeof config.serverKey; ++i)
        config.serverKey[i] = static_cast<unsigned char>(hexValue(word[2 * i]) << 4 | hexValue(word[2 * i + 1]));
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
