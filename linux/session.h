// The steps of a run that both programs take in the same order; each program
// adds only its own screen calls around them.
#pragma once

#include <string>

#include "core/client.h"
#include "linux/config.h"
#include "linux/key_loop.h"

// Makes the global client; on failure prints "Failed to create Client.\n".
bool createClient();

// Loads client.conf or runs the first-run dialogue; firstRun tells which.
// False when the dialogue was abandoned, or when the file is there but cannot
// be read ("Cannot read client.conf: <reason>." on standard error, and no
// dialogue): the program then exits with 1.
bool loadOrCreateConfig(Config& config, bool& firstRun);

// Hands the server and the identity to the client and connects. A
// configuration made in this run asks for a proof of work. config's secret
// key is wiped as soon as the client has its own copy, before the connect.
Client::values connectClient(Config& config, bool firstRun);

// Wipes the secret key of main's configuration when main leaves, on whichever
// path; connectClient has wiped it already when the run got that far.
class SecretKeyWipe {
public:
    explicit SecretKeyWipe(Config& config) : config(config) {}
    ~SecretKeyWipe() { wipeSecretKey(config); }
    SecretKeyWipe(const SecretKeyWipe&) = delete;
    SecretKeyWipe& operator=(const SecretKeyWipe&) = delete;

private:
    Config& config;
};

// From the notice to the end of the key loop: the reader thread runs while
// the key loop does, and is stopped and joined before this returns.
void runChat(const KeyLoopParts& keyLoop, std::wstring& line);
