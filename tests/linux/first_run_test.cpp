/*
 * Tests runFirstRunDialogue by feeding it typed text through string streams, with a FakeClient
 * standing in for key generation and a temporary directory holding the config file. Each run
 * checks the exact text written to out and err, the Config record it fills, and the file it leaves
 * behind. The cases cover a full run, key words asked for again, the address length limit, end of
 * input and a read error, which abandon the run without generating keys or writing a file, and a
 * failed save, which is reported while the run still completes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "linux/first_run.h"
#include "tests/linux/fake_client.h"
#include "tests/linux/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::TempDir;

// Sixty-four hex digits that decode to the bytes 0 to 31 in order, which the tests check byte by
// byte; the last digits are upper case, so both cases must be accepted.
const std::string keyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";
// The out stream is compared in full, so these prompts and retry texts must match the dialogue's
// wording exactly.
const std::string addressPrompt = "Enter server address (e.g., 192.0.2.10): ";
const std::string keyPrompt = "Enter server public key (64 hex chars): ";
const std::string lengthRetry = "Invalid length. Enter 64 hex chars: ";
const std::string hexRetry = "Invalid hex. Enter 64 hex chars: ";

struct DialogueRun {
    bool completed;
    std::string out;
    std::string err;
    Config config;
};

class FirstRunTest : public ::testing::Test {
protected:
    // Runs the dialogue once on the given typed text, returning whether it completed along with
    // everything it wrote and the record it filled.
    DialogueRun run(const std::string& typed) {
        std::istringstream in(typed);
        std::ostringstream out, err;
        DialogueRun result{};
        // The fill makes any byte the dialogue leaves unwritten stand out, such as padding after
        // the address.
        std::memset(&result.config, 0xCC, sizeof result.config);  // every field must be written
        result.completed = runFirstRunDialogue(in, out, err, keys, result.config, path.c_str());
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    TempDir dir;
    // The file does not exist yet, so each run starts with the "not found" message.
    std::string path = dir.file("client.conf");
    // Counts genKeys calls and fills the generated keys with its fixed bytes, so the tests can
    // tell whether keys were generated and stored.
    FakeClient keys;
};

// Each search restarts one character after the last match, so overlapping matches are counted too.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(FirstRunTest, FillsSavesAndReportsTheRecord) {
    const DialogueRun r = run("chat.example\n" + keyHex + "\n");
    ASSERT_TRUE(r.completed) << r.err;
    EXPECT_EQ(r.out, "Config file not found. Creating new.\n" + addressPrompt + keyPrompt + "Config saved.\n");
    EXPECT_EQ(r.err, "");

    // Address text, a NUL, zeros to the end of the field.
    EXPECT_STREQ(r.config.serverAddress, "chat.example");
    // "chat.example" is 12 characters, so bytes 12 to the end of the field must be the NUL and
    // zero padding, not the fill.
    for (size_t i = 12; i < sizeof r.config.serverAddress; ++i) ASSERT_EQ(r.config.serverAddress[i], 0) << i;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(r.config.serverKey[i], i) << "high digit first, either case";
    EXPECT_EQ(keys.genKeysCalls, 1);
    // These are the bytes FakeClient::genKeys writes, so the record holds the generated keys.
    EXPECT_EQ(r.config.publicKey[0], 0x50);
    EXPECT_EQ(r.config.secretKey[63], 0x5E);

    const std::vector<unsigned char> saved = readBytes(path);
    ASSERT_EQ(saved.size(), 384u);
    // The file is the record's raw bytes, byte for byte.
    EXPECT_EQ(std::memcmp(saved.data(), &r.config, 384), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Owner read and write only, since the file holds the secret key.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The key is read word by word, not line by line: "ab cd" gives two length retries, and blank
// lines and whitespace before a word are skipped.
TEST_F(FirstRunTest, KeyWordsAreAskedForAgainUntilOneIsGood) {
    struct Case {
        const char* name;
        std::string keyInput;
        std::vector<std::string> retries;  // in order
    };
    // The right length, but the final 'g' is not hex, so this checks the hex test apart from the
    // length test.
    const std::string nonHex = std::string(63, 'a') + "g";
    const Case cases[] = {
        {"63_chars", keyHex.substr(1) + "\n" + keyHex + "\n", {lengthRetry}},
        {"65_chars", keyHex + "0\n" + keyHex + "\n", {lengthRetry}},
        {"two_short_words_on_one_line", "ab cd\n" + keyHex + "\n", {lengthRetry, lengthRetry}},
        {"non_hex", nonHex + "\n" + keyHex + "\n", {hexRetry}},
        {"sign_is_not_hex", "+" + keyHex.substr(1) + "\n" + keyHex + "\n", {hexRetry}},
        {"length_then_hex", "abc\n" + nonHex + "\n" + keyHex + "\n", {lengthRetry, hexRetry}},
        {"blank_lines_before_key", "\n\n  \t" + keyHex + "\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DialogueRun r = run("127.0.0.1\n" + c.keyInput);
        ASSERT_TRUE(r.completed) << r.err;
        std::string expected = "Config file not found. Creating new.\n" + addressPrompt + keyPrompt;
        for (const auto& retry : c.retries) expected += retry;
        expected += "Config saved.\n";
        EXPECT_EQ(r.out, expected);
        for (int i = 0; i < 32; ++i) ASSERT_EQ(r.config.serverKey[i], i);
    }
}

// The field keeps at most 255 characters plus the NUL. A longer line is refused whole and the
// prompt is shown again, while spaces and tabs are stored as typed.
TEST_F(FirstRunTest, AddressLines) {
    struct Case {
        const char* name;
        std::string typed;  // before the key line
        std::string stored;
        int refusals;
    };
    const std::string longest(255, 'a');
    const Case cases[] = {
        {"empty_line", "\n", "", 0},
        {"255_chars_stored_whole", longest + "\n", longest, 0},
        {"256_chars_refused", std::string(256, 'b') + "\nshort\n", "short", 1},
        {"very_long_line_refused", std::string(5000, 'c') + "\n" + longest + "\n", longest, 1},
        {"kept_as_typed", "  host name \t\n", "  host name \t", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DialogueRun r = run(c.typed + keyHex + "\n");
        ASSERT_TRUE(r.completed) << r.err;
        EXPECT_EQ(std::string(r.config.serverAddress), c.stored);
        EXPECT_EQ(r.config.serverAddress[255], 0);
        for (size_t i = c.stored.size(); i < 256; ++i) ASSERT_EQ(r.config.serverAddress[i], 0) << i;
        // The prompt appears once per attempt, so for example one refusal gives two prompts.
        EXPECT_EQ(occurrences(r.out, addressPrompt), static_cast<size_t>(c.refusals + 1));
        EXPECT_EQ(occurrences(r.out, "Address too long"), static_cast<size_t>(c.refusals));
    }
}

// Whatever point end of input is reached, the run must write a single error line, generate no keys
// and leave the directory empty.
TEST_F(FirstRunTest, EndOfInputAbandonsWithoutSaving) {
    struct Case {
        const char* name;
        std::string typed;
    };
    const Case cases[] = {
        {"nothing_at_all", ""},
        {"address_without_key", "127.0.0.1\n"},
        {"address_without_line_end", "127.0.0.1"},
        {"only_bad_keys", "127.0.0.1\nshort " + std::string(64, 'z') + "\n"},
        {"long_address_then_end", std::string(300, 'a')},
        {"long_address_line_then_end", std::string(300, 'a') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DialogueRun r = run(c.typed);
        EXPECT_FALSE(r.completed);
        EXPECT_EQ(occurrences(r.err, "\n"), 1u) << "one line: " << r.err;
        EXPECT_NE(r.err.find("Setup abandoned"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Config saved."), std::string::npos);
        EXPECT_EQ(keys.genKeysCalls, 0);
        EXPECT_TRUE(dir.entries().empty());
    }
}

TEST_F(FirstRunTest, ReadErrorAbandons) {
    std::istringstream in("127.0.0.1\n");
    // The stream fails before anything is read, so the first read already sees the error.
    in.setstate(std::ios::badbit);
    std::ostringstream out, err;
    Config config{};
    EXPECT_FALSE(runFirstRunDialogue(in, out, err, keys, config, path.c_str()));
    EXPECT_NE(err.str().find("error reading"), std::string::npos) << err.str();
    EXPECT_TRUE(dir.entries().empty());
}

// The directory does not exist, so opening fails with ENOENT. The run still returns true with the
// record filled, and only "Config saved." is left out.
TEST_F(FirstRunTest, FailedSaveIsReportedAndTheRunGoesOn) {
    const std::string blocked = dir.file("no-such-dir/client.conf");
    std::istringstream in("127.0.0.1\n" + keyHex + "\n");
    std::ostringstream out, err;
    Config config{};
    EXPECT_TRUE(runFirstRunDialogue(in, out, err, keys, config, blocked.c_str()));
    EXPECT_EQ(err.str(), "Cannot save " + blocked + ": No such file or directory\n");
    EXPECT_EQ(out.str().find("Config saved."), std::string::npos);
    EXPECT_STREQ(config.serverAddress, "127.0.0.1");
    EXPECT_EQ(keys.genKeysCalls, 1);
}

}  // namespace
