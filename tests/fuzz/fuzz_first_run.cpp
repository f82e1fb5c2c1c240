// The first-run dialogue on arbitrary standard input. It must end, never
// spin on an exhausted stream, and agree with a model of the dialogue: the
// first address line of at most 255 characters, then the first word that is
// 64 hex digits, or "abandoned" when the input runs out first.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "core/client.h"
#include "linux/first_run.h"
#include "tests/fuzz/fuzz_config_path.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/linux/fake_client.h"

namespace {

// The whole input in one buffer; every call for more after the end is
// counted, so a dialogue that keeps reading a finished stream is caught.
class CountingInput : public std::streambuf {
public:
    // The get area spans the whole input; setg takes non-const pointers, hence the cast.
    CountingInput(const uint8_t* data, std::size_t size) {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }
    int readsAfterEnd = 0;

protected:
    // underflow runs only once the get area is used up, so every call is a read past the end; the
    // 64th call aborts the run.
    int_type underflow() override {
        FUZZ_CHECK(++readsAfterEnd < 64, "dialogue keeps reading after end of input");
        return traits_type::eof();
    }
};

// Accepts and drops everything written; not_eof reports success even when it is passed eof.
class DiscardOutput : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct Outcome {
    std::string address;
    std::string keyWord;
};

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Predicts the dialogue from the raw input. Lines longer than 255 characters are skipped, and a
// last line without a newline still counts. After that, whitespace-separated words are read until
// one is exactly 64 hex digits. Example: a 300-character line, then "host", then "zz" and a
// 64-hex-digit word gives address "host" with that hex word. Running out of input at either stage
// gives nullopt.
std::optional<Outcome> model(const std::string& input) {
    Outcome outcome;
    std::size_t pos = 0;
    for (;;) {  // address lines
        if (pos >= input.size()) return std::nullopt;
        std::size_t end = input.find('\n', pos);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(pos, end - pos);
        // After an unterminated last line, pos passes the end by one; the check at the top of the
        // next pass then ends the model.
        pos = end + 1;
        if (line.size() <= 255) {
            outcome.address = line;
            break;
        }
    }
    for (;;) {  // key words
        while (pos < input.size() && isBlank(input[pos])) ++pos;
        if (pos >= input.size()) return std::nullopt;
        std::size_t end = pos;
        while (end < input.size() && !isBlank(input[end])) ++end;
        const std::string word = input.substr(pos, end - pos);
        pos = end;
        bool hex = word.size() == 64;
        for (char c : word) hex = hex && isHex(c);
        if (hex) {
            outcome.keyWord = word;
            return outcome;
        }
    }
}

// Only called on characters the model accepted as hex: '7' gives 7, while 'B' and 'b' both give
// 11.
unsigned hexValue(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ? unsigned(c - '0')
                                                       : unsigned(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The path string is a function-local static, so c_str stays valid. Removing the file first
    // stops an earlier input's save from passing the exists check.
    const char* path = fuzzConfigPath("fuzz-first-run").c_str();
    std::filesystem::remove(path);

    CountingInput inputBuffer(data, size);
    DiscardOutput outputBuffer;
    std::istream in(&inputBuffer);
    std::ostream out(&outputBuffer);
    std::ostream err(&outputBuffer);
    FakeClient keys;  // only genKeys is reached
    Config config;
    // Every Config byte starts as 0x5a, so a field the dialogue leaves untouched fails the checks
    // below.
    std::memset(&config, 0x5a, sizeof config);

    const bool completed = runFirstRunDialogue(in, out, err, keys, config, path);
    const std::optional<Outcome> expected = model(std::string(reinterpret_cast<const char*>(data), size));

    FUZZ_CHECK(completed == expected.has_value(), "completion differs from the model");
    FUZZ_CHECK(std::filesystem::exists(path) == completed, "saved exactly when completed");
    if (!completed) {
        FUZZ_CHECK(keys.genKeysCalls == 0, "identity made for an abandoned dialogue");
        return 0;
    }
    FUZZ_CHECK(keys.genKeysCalls == 1, "one identity per dialogue");
    const std::string& address = expected->address;
    // The text is compared over the model's length only; the loop after it requires zeros in the
    // rest of the field.
    FUZZ_CHECK(std::memcmp(config.serverAddress, address.data(), address.size()) == 0, "address text");
    for (std::size_t i = address.size(); i < sizeof config.serverAddress; ++i)
        FUZZ_CHECK(config.serverAddress[i] == 0, "address field not zero after the text");
    for (std::size_t i = 0; i < 32; ++i) {
        // Two hex digits make each byte, high nibble first: "a1" gives 0xA1.
        const unsigned byte = hexValue(expected->keyWord[2 * i]) << 4 | hexValue(expected->keyWord[2 * i + 1]);
        FUZZ_CHECK(config.serverKey[i] == byte, "server key byte");
    }
    // 0x50 and 0x5E are the bytes these checks expect from FakeClient's genKeys, which shows the
    // keys came from it.
    for (unsigned char b : config.publicKey) FUZZ_CHECK(b == 0x50, "public key not from genKeys");
    for (unsigned char b : config.secretKey) FUZZ_CHECK(b == 0x5E, "secret key not from genKeys");
    return 0;
}
