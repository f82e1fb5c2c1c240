// Preloaded into chat-client by the end-to-end cases: a lookup of
// heldLookupHost takes CHAT_HELD_LOOKUP_SECONDS (60 by default) and then
// fails, a name server slower than any bound; every other lookup goes to the
// system's getaddrinfo.
#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr const char* heldLookupHost = "held-lookup.invalid";

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    if (node != nullptr && std::strcmp(node, heldLookupHost) == 0) {
        const char* seconds = std::getenv("CHAT_HELD_LOOKUP_SECONDS");
        std::this_thread::sleep_for(std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 60));
        return EAI_AGAIN;
    }
    static const auto system = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return system(node, service, hints, res);
}
