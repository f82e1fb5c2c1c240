// The first-run dialogue on the standard streams: server address, server key,
// a new identity from the client core, then the record is saved. Shared by
// both front ends; runs before any screen is set up.
#pragma once

#include <iosfwd>

#include "core/client.h"
#include "linux/config.h"

// The questions alone: the address line and the server key, with their
// retries. False, with one line on err, when in ends or fails first.
bool readServerAnswers(std::istream& in, std::ostream& out, std::ostream& err, Config& config);

// Fills every field of config from in and keys.genKeys, then saves it to path.
// Returns false, with one line on err and nothing saved, when in ends or fails
// before the dialogue is complete. A failed save is reported on err, and the
// dialogue still returns true: the run goes on with the entered record.
bool runFirstRunDialogue(std::istream& in, std::ostream& out, std::ostream& err, Client& keys, Config& config,
                         const char* path);

// The dialogue on std::cin, std::cout and std::cerr with the global client,
// saving to client.conf. On false the program should exit with code 1.
bool createConfig(Config& config);
