// The start-up steps both programs share: the configuration's copy of the
// secret key lasts only until the client core holds its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "linux/first_run.h"
#include "linux/session.h"
#include "tests/linux/fake_client_test.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;
using test_support::TempDir;

// True for an empty range as well, since std::all_of of nothing is true; used only to check that a
// whole key buffer was wiped.
bool allZero(const unsigned char* bytes, std::size_t size) {
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

// Gives each key field its own pattern, so a wipe or a stray copy shows. Secret key byte i is 0x80
// + i (0x80, 0x81, ...), so allZero cannot pass on it before a wipe.
Config sampleConfig() {
    Config config{};
    std::strcpy(config.serverAddress, "192.0.2.7");
    std::memset(config.serverKey, 0x11, sizeof config.serverKey);
    for (std::size_t i = 0; i < sizeof config.publicKey; ++i) config.publicKey[i] = static_cast<unsigned char>(0x20 + i);
    for (std::size_t i = 0; i < sizeof config.secretKey; ++i) config.secretKey[i] = static_cast<unsigned char>(0x80 + i);
    return config;
}

using SessionStart = FakeClientTest;

TEST_F(SessionStart, SecretKeyIsWipedOnceTheClientHasItAndBeforeTheConnect) {
    // The wipe must happen whether the connect succeeds or fails, so both outcomes run through the
    // same checks.
    for (Client::values result : {Client::connected, Client::connectFailed}) {
        SCOPED_TRACE(static_cast<int>(result));
        Config config = sampleConfig();
        // This copy is the only place the original key survives; the keys the fake received and
        // the untouched fields are compared against it.
        const Config before = config;
        fake->connectResult = result;
        bool wipedAtConnect = false;
        // The fake runs this during the connect. The lambda captures config by reference, so it
        // records the secret key's state at that moment, after the client core was handed its
        // copy.
        fake->onConnect = [&] { wipedAtConnect = allZero(config.secretKey, sizeof config.secretKey); };

        EXPECT_EQ(connectClient(config, false), result);
        // The fake's own copy must hold the full 64-byte secret key and 32-byte public key, even
        // though config's key is zero by now.
        EXPECT_EQ(fake->identitySecretKey, Bytes(before.secretKey, before.secretKey + 64));
        EXPECT_EQ(fake->identityPublicKey, Bytes(before.publicKey, before.publicKey + 32));
        EXPECT_TRUE(wipedAtConnect) << "the key lived on through the connect";
        EXPECT_TRUE(allZero(config.secretKey, sizeof config.secretKey));
        // Nothing else of the record changes.
        EXPECT_EQ(std::memcmp(&config, &before, offsetof(Config, secretKey)), 0);
    }
}

// The dialogue writes client.conf holding the key. The file must keep that key even though the
// in-memory copy is wiped by connectClient.
TEST_F(SessionStart, FirstRunSavesTheSecretKeyBeforeItIsWiped) {
    TempDir dir;
    const std::string path = dir.file("client.conf");
    std::istringstream in("chat.example\n" + std::string(64, 'a') + "\n");
    std::ostringstream out, err;
    Config config{};
    // On failure the dialogue's error stream is printed, to show why it stopped.
    ASSERT_TRUE(runFirstRunDialogue(in, out, err, *fake, config, path.c_str())) << err.str();
    Config saved{};
    // Taken before the connect, as the baseline the file must still match afterwards.
    ASSERT_TRUE(loadConfig(saved, path.c_str()));

    ASSERT_EQ(connectClient(config, true), Client::connected);
    EXPECT_TRUE(allZero(config.secretKey, sizeof config.secretKey));
    Config afterwards{};
    ASSERT_TRUE(loadConfig(afterwards, path.c_str()));
    EXPECT_EQ(std::memcmp(&afterwards, &saved, sizeof saved), 0) << "the saved record is left as it was";
    // Rules out a saved key that was all zero to begin with, which would let the byte comparison
    // above pass even if the wipe had reached the file.
    EXPECT_FALSE(allZero(afterwards.secretKey, sizeof afterwards.secretKey));
    // The client got exactly the key that was written to the file.
    EXPECT_EQ(fake->identitySecretKey, Bytes(saved.secretKey, saved.secretKey + 64));
}

// main's guard: a run that ends before connectClient (the dialogue was
// abandoned, a short client.conf left part of a key in the record) leaves
// no key behind either.
TEST(SecretKeyWipeGuard, WipesOnlyTheSecretKeyWhenItsScopeEnds) {
    Config config = sampleConfig();
    const Config before = config;
    {
        // The guard only holds the record while in scope; its destructor does the wiping.
        SecretKeyWipe wipeOnExit(config);
        EXPECT_EQ(std::memcmp(&config, &before, sizeof config), 0) << "nothing is wiped while main runs";
    }
    EXPECT_TRUE(allZero(config.secretKey, sizeof config.secretKey));
    // Only the bytes ahead of secretKey are compared; the key itself is checked to be zero just
    // above.
    EXPECT_EQ(std::memcmp(&config, &before, offsetof(Config, secretKey)), 0);
}

}  // namespace
