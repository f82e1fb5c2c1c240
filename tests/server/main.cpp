// chat-test-server: a relay to chat through by hand or from scripts. Events
// go to standard output one line each; commands come from standard input.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/server/test_server.h"

using namespace chat_test;

namespace {

// Keeps each line on standard output whole: events are printed from the server's io thread while
// the main thread prints too.
std::mutex outputMutex;

// Flushes after each line so a script reading through a pipe sees each event as it happens.
void emit(const std::string& line) {
    std::lock_guard lock(outputMutex);
    std::cout << line << '\n' << std::flush;
}

const char* proofText(Proof proof) {
    switch (proof) {
        case Proof::ok: return "ok";
        case Proof::bad: return "bad";
        default: return "none";
    }
}

const char* smallestText(Smallest smallest) {
    switch (smallest) {
        case Smallest::yes: return "yes";
        case Smallest::no: return "no";
        default: return "unchecked";
    }
}

int usage(const std::string& problem) {
    std::cerr << "chat-test-server: " << problem << "\n"
              << "usage: chat-test-server [--address A] [--key-file F] [--fault MODE] [--check-smallest]\n";
    return 2;
}

// Reads 32 raw bytes, or makes a fresh secret and stores it with mode 0600.
bool loadOrCreateKey(const std::string& path, Key32& secret) {
    // An existing file must hold at least 32 bytes, and only the first 32 are read. A shorter file
    // fails instead of being replaced.
    std::ifstream in(path, std::ios::binary);
    if (in) {
        in.read(reinterpret_cast<char*>(secret.data()), secret.size());
        return in.gcount() == static_cast<std::streamsize>(secret.size());
    }
    // Only the secret half is kept; the server derives the public key from it at startup.
    Key32 unused;
    crypto_box_keypair(unused.data(), secret.data());
    // O_EXCL makes creation fail rather than overwrite, including when a file exists but could not
    // be opened for reading above.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    return ::close(fd) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) {
        std::cerr << "chat-test-server: sodium init failed\n";
        return 1;
    }
    ServerOptions options;
    std::string keyFile;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // Consumes the next argument when there is one, advancing i so the loop skips it; a flag
        // given last yields null.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (argument == "--address" || argument == "--key-file" || argument == "--fault") {
            const char* given = value();
            if (!given) return usage(argument + " needs a value");
            if (argument == "--address") {
                options.address = given;
            } else if (argument == "--key-file") {
                keyFile = given;
            } else {
                auto fault = faultFromName(given);
                if (!fault) return usage(std::string("unknown fault ") + given);
                options.fault = *fault;
            }
        } else if (argument == "--check-smallest") {
            options.policy.checkSmallest = true;
        } else {
            return usage("unknown argument " + argument);
        }
    }
    // Without --key-file the server makes a fresh key pair each run, so the printed key line
    // changes between runs.
    if (!keyFile.empty()) {
        Key32 secret;
        if (!loadOrCreateKey(keyFile, secret)) {
            std::cerr << "chat-test-server: cannot use key file " << keyFile << "\n";
            return 1;
        }
        options.secretKey = secret;
    }

    ServerEvents events;
    // Hellos that did not open are not printed, since they carry no identity; an opened but
    // rejected hello still prints.
    events.onHello = [](std::size_t, const HelloRecord& hello) {
        if (!hello.opened) return;
        std::ostringstream line;
        line << "hello identity=" << toHex(hello.identity) << " pow=" << int(hello.powFlag)
             << " nonce=" << toHex(hello.powNonce) << " proof=" << proofText(hello.proof)
             << " smallest=" << smallestText(hello.smallest) << " signature=" << (hello.signatureOk ? "ok" : "bad");
        emit(line.str());
    };
    // Only frames that parsed into a packet are printed; frames that failed to open or parse stay
    // silent here.
    events.onFrame = [](std::size_t, const Key32& sender, const ReceivedFrame& frame) {
        if (!frame.packet) return;
        emit("packet identity=" + toHex(sender) + " type=" + std::to_string(frame.packet->type) +
             " key=" + toHex(frame.packet->key) + " payload=" + toHex(frame.packet->payload));
    };
    events.onClosed = [](std::size_t, const std::optional<Key32>& identity) {
        if (identity) emit("closed identity=" + toHex(*identity));
    };

    std::unique_ptr<TestServer> server;
    {
        // Held until both opening lines are out, so that no event of an early
        // client can come before them.
        std::unique_lock lock(outputMutex);
        try {
            // The constructor binds, listens and starts the io thread, so an early client may
            // already be served while this lock is held. Its events then wait on the mutex.
            server = std::make_unique<TestServer>(options, events);
        } catch (const std::exception& error) {
            std::cerr << "chat-test-server: cannot listen on " << options.address << ":8081: " << error.what()
                      << "\n";
            return 1;
        }
        std::cout << "key " << toHex(server->publicKey()) << '\n'
                  << "listening " << options.address << ":8081\n"
                  << std::flush;
    }

    std::string line;
    // Reads commands until end of input or quit, and either way stops the server before exit.
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, first, second;
        words >> command >> first >> second;
        if (command == "quit") break;
        if (command == "release") {
            // The replies that --fault held-reply holds back, and every later one.
            emit(server->releaseReplies() ? "released" : "release failed");
            continue;
        }
        if (command == "send") {
            // fromHex yields nothing for malformed hex. That case, like a key that is not 32
            // bytes, only prints a complaint and keeps the loop going.
            auto key = fromHex(first);
            auto payload = fromHex(second);
            if (!key || key->size() != 32 || !payload) {
                std::cerr << "chat-test-server: send needs a 64-digit key and hex payload\n";
                continue;
            }
            Key32 field;
            std::copy(key->begin(), key->end(), field.begin());
            // The packet goes only to connections that have finished the handshake, and the number
            // reached is not reported.
            server->broadcastPacket(field, *payload);
        } else if (command == "burst") {
            // burst COUNT KEY PREFIX [FILLER [empty|unopenable]]: COUNT frames in
            // one write, payload i being PREFIX and i in six digits, each after
            // FILLER frames that show nothing (empty packets by default);
            // reports when the write has gone out, on the steady clock, so a
            // script can time what follows it.
            std::string third, fillerKind;
            std::size_t fillerCount = 0;
            words >> third;
            // fillerKind is read only after a valid count, so a kind given without a count fails
            // the extraction and is refused below.
            const bool fillerGiven = static_cast<bool>(words >> fillerCount);
            if (fillerGiven) words >> fillerKind;
            auto key = fromHex(second);
            auto prefix = fromHex(third);
            std::size_t count = 0;
            // A count that is not a number clears the key, so the single check below rejects it
            // too.
            try {
                count = std::stoul(first);
            } catch (const std::exception&) {
                key.reset();
            }
            // A filler that is not a number leaves the stream short of its end.
            const bool fillerOk = (fillerGiven || words.eof()) &&
                                  (fillerKind.empty() || fillerKind == "empty" || fillerKind == "unopenable");
            // The filler bound caps count times filler at 1000000 by dividing, so the product is
            // never formed; with count 1000, filler may be at most 1000.
            if (!key || key->size() != 32 || !prefix || count == 0 || count > 1000000 || !fillerOk ||
                fillerCount > 1000000 / count) {
                std::cerr << "chat-test-server: burst needs a count up to 1000000, a 64-digit key and a hex prefix, "
                             "then optionally a filler count and empty or unopenable\n";
                continue;
            }
            Key32 field;
            std::copy(key->begin(), key->end(), field.begin());
            // Each payload starts as a copy of the prefix and then gets its index appended as six
            // decimal digits, so payload 42 ends in the bytes of 000042. The count limit keeps
            // indexes within six digits.
            std::vector<Bytes> payloads(count, *prefix);
            for (std::size_t i = 0; i < count; ++i) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%06zu", i);
                payloads[i].insert(payloads[i].end(), digits, digits + std::strlen(digits));
            }
            // Runs once per connection, on the io thread, when that connection's whole burst has
            // been written, which is why it reports through emit.
            server->broadcastBurst(field, payloads, [count](std::size_t connection) {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                emit("burst written connection=" + std::to_string(connection) + " frames=" + std::to_string(count) +
                     " steady_ns=" + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            }, BurstFiller{fillerCount, fillerKind == "unopenable"});
        } else if (command == "sendlong") {
            // sendlong KEY SIZE PATTERN [COPIES]: one packet whose payload is
            // SIZE bytes, the hex PATTERN repeated, for lines too long to spell
            // out here; COPIES times over (once by default), each a frame.
            std::string third;
            words >> third;
            std::string copiesText;
            std::size_t copies = 1;
            // A copies word longer than seven characters or holding a non-digit becomes 0, which
            // the check below refuses; seven digits at most keep stoul from throwing.
            if (words >> copiesText)
                copies = copiesText.size() <= 7 && copiesText.find_first_not_of("0123456789") == std::string::npos
                             ? std::stoul(copiesText)
                             : 0;
            auto key = fromHex(first);
            auto pattern = fromHex(third);
            std::size_t size = 0;
            try {
                size = std::stoul(second);
            } catch (const std::exception&) {
                key.reset();
            }
            // The last bound caps size times copies at 1 GiB without multiplying, and max with 1
            // lets an empty payload pass. Size 0 allows up to 1000000 copies, while size 1 MiB
            // allows at most 1024.
            if (!key || key->size() != 32 || !pattern || pattern->empty() || size > (std::size_t{1} << 30) ||
                copies == 0 || copies > 1000000 || copies > (std::size_t{1} << 30) / std::max<std::size_t>(size, 1)) {
                std::cerr << "chat-test-server: sendlong needs a 64-digit key, a size up to 1 GiB and a hex pattern, "
                             "then optionally up to 1000000 copies, 1 GiB in all\n";
                continue;
            }
            Key32 field;
            std::copy(key->begin(), key->end(), field.begin());
            Bytes payload(size);
            // Fills by cycling the pattern: pattern bytes 01 02 with size 5 give 01 02 01 02 01.
            for (std::size_t i = 0; i < size; ++i) payload[i] = (*pattern)[i % pattern->size()];
            server->broadcastPacket(field, payload, copies);
            emit("sendlong written bytes=" + std::to_string(size));
        } else if (command == "sendraw") {
            auto bytes = fromHex(first);
            if (!bytes) {
                std::cerr << "chat-test-server: sendraw needs hex bytes\n";
                continue;
            }
            // The bytes go out as given, unframed and unencrypted, to each connection past its
            // handshake.
            server->broadcastRaw(*bytes);
        } else if (!command.empty()) {
            std::cerr << "chat-test-server: unknown command " << command << "\n";
        }
    }
    // Closes the listener and every connection on the io thread, then joins it; this is reached on
    // quit or at end of input.
    server->stop();
    return 0;
}
