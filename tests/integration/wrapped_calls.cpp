/*
 * Replaces getaddrinfo, connect and encrypt at link time, and forwards each call to the real
 * function unless a test object has switched on other behaviour. HeldLookups, ConnectsMadeAtOnce
 * and FailingEncryption set process-wide state in their constructors and clear it in their
 * destructors. The __wrap_ functions read that state on whatever thread the core calls them from.
 * Lookup state sits behind one mutex and condition variable, so every wait wakes when a lookup
 * starts, answers, or its thread ends.
 */
#include "tests/integration/wrapped_calls.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

extern "C" int __real_getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res);
extern "C" int __real_connect(int fd, const sockaddr* address, socklen_t length);

// encrypt is a C++ function: its wrapped and real names are its mangled name
// with --wrap's prefixes.
std::vector<unsigned char> realEncrypt(std::vector<unsigned char>& plain, unsigned char* key, unsigned char* nonce)
    __asm__("__real__Z7encryptRSt6vectorIhSaIhEEPhS3_");
// Given the wrapped symbol name, so the definition at the end replaces the core's encrypt calls
// while realEncrypt still reaches the original.
std::vector<unsigned char> wrappedEncrypt(std::vector<unsigned char>& plain, unsigned char* key,
                                          unsigned char* nonce)
    __asm__("__wrap__Z7encryptRSt6vectorIhSaIhEEPhS3_");

namespace wrapped {
namespace {

// started and answered are reset by each HeldLookups, while running and threadsAlive count across
// every lookup the process has made.
struct LookupState {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    int running = 0;
    int started = 0;
    int answered = 0;
    int threadsAlive = 0;  // threads that called getaddrinfo and have not yet ended
};

// Never destroyed: a lookup's thread, which nobody joins, may still end
// (and say so) while the process exits.
LookupState& lookups() {
    static LookupState& state = *new LookupState;
    return state;
}

struct EncryptState {
    std::mutex mutex;
    std::vector<unsigned char> failMarker;  // empty: nothing fails
};

std::atomic<bool> connectsMadeAtOnce{false};

EncryptState& encryption() {
    static EncryptState state;
    return state;
}

// One per thread that asks for a lookup; it goes when the thread ends, after
// everything the thread ran.
struct LookupThread {
    LookupThread() {
        std::lock_guard lock(lookups().mutex);
        ++lookups().threadsAlive;
    }
    ~LookupThread() {
        std::lock_guard lock(lookups().mutex);
        --lookups().threadsAlive;
        lookups().changed.notify_all();
    }
    LookupThread(const LookupThread&) = delete;
    LookupThread& operator=(const LookupThread&) = delete;
};

}  // namespace

// Resets only started and answered, so the waits see lookups begun after this object; running and
// threadsAlive carry over.
HeldLookups::HeldLookups() {
    std::lock_guard lock(lookups().mutex);
    lookups().holding = true;
    lookups().started = 0;
    lookups().answered = 0;
}

HeldLookups::~HeldLookups() {
    release();
}

// notify_all lets held lookups proceed at once; the destructor calls this too, and a second call
// only sets the flag again.
void HeldLookups::release() {
    std::lock_guard lock(lookups().mutex);
    lookups().holding = false;
    lookups().changed.notify_all();
}

bool HeldLookups::oneStillRunning() const {
    std::lock_guard lock(lookups().mutex);
    return lookups().running > 0;
}

bool HeldLookups::waitAnswered(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lookups().mutex);
    return lookups().changed.wait_for(lock, timeout, [] { return lookups().answered > 0; });
}

bool HeldLookups::waitStarted(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lookups().mutex);
    return lookups().changed.wait_for(lock, timeout, [] { return lookups().started > 0; });
}

bool HeldLookups::waitLookupThreadsEnded(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lookups().mutex);
    return lookups().changed.wait_for(lock, timeout, [] { return lookups().threadsAlive == 0; });
}

ConnectsMadeAtOnce::ConnectsMadeAtOnce() {
    connectsMadeAtOnce = true;
}

ConnectsMadeAtOnce::~ConnectsMadeAtOnce() {
    connectsMadeAtOnce = false;
}

FailingEncryption::FailingEncryption(std::vector<unsigned char> marker) {
    std::lock_guard lock(encryption().mutex);
    encryption().failMarker = std::move(marker);
}

FailingEncryption::~FailingEncryption() {
    std::lock_guard lock(encryption().mutex);
    encryption().failMarker.clear();
}

}  // namespace wrapped

extern "C" int __wrap_getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    using wrapped::lookups;
    // thread_local: made on a thread's first lookup and destroyed when that thread exits, after
    // whatever the thread did with the answer, which is what waitLookupThreadsEnded waits for.
    thread_local wrapped::LookupThread thisThread;
    {
        std::unique_lock lock(lookups().mutex);
        ++lookups().running;
        ++lookups().started;
        lookups().changed.notify_all();
        // started is raised before the wait, so waitStarted sees a held lookup. The wait ends on
        // release() or after holdLimit, so a hold that is never released delays a lookup by at
        // most 5 s.
        lookups().changed.wait_for(lock, wrapped::HeldLookups::holdLimit, [] { return !lookups().holding; });
    }
    const int result = __real_getaddrinfo(node, service, hints, res);
    {
        std::lock_guard lock(lookups().mutex);
        --lookups().running;
        // answered counts every return, successful or not, so waitAnswered also succeeds after a
        // failed lookup.
        ++lookups().answered;
        lookups().changed.notify_all();
    }
    return result;
}

extern "C" int __wrap_connect(int fd, const sockaddr* address, socklen_t length) {
    const int result = __real_connect(fd, address, length);
    // Only an in-progress connect is intercepted; an immediate success or any other error passes
    // through with errno as the real call left it.
    if (result == 0 || errno != EINPROGRESS || !wrapped::connectsMadeAtOnce) return result;
    pollfd writable{fd, POLLOUT, 0};
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(wrapped::ConnectsMadeAtOnce::holdLimit);
    if (::poll(&writable, 1, static_cast<int>(limit.count())) != 1) {
        errno = EINPROGRESS;  // not made in time: the caller waits for it as usual
        return -1;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return -1;
    if (error == 0) return 0;
    errno = error;  // the error has been taken from the socket: reported here instead
    return -1;
}

std::vector<unsigned char> wrappedEncrypt(std::vector<unsigned char>& plain, unsigned char* key,
                                          unsigned char* nonce) {
    {
        std::lock_guard lock(wrapped::encryption().mutex);
        const std::vector<unsigned char>& marker = wrapped::encryption().failMarker;
        // An empty marker turns failure off, because std::search would match an empty pattern at
        // the start of any non-empty plaintext. The search runs under the mutex, so a destructor
        // cannot clear the marker mid-scan.
        if (!marker.empty() && std::search(plain.begin(), plain.end(), marker.begin(), marker.end()) != plain.end())
            return {};
    }
    return realEncrypt(plain, key, nonce);
}
