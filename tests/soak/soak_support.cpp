/*
 * Starts the relay program as a child process and reads facts about this process from /proc.
 * RelayProcess spawns the relay with its stdin on a pipe and its stdout going to a file in the
 * object's temporary directory. The constructor then polls that file with waitLine for the key and
 * listening lines and parses the hex key. The destructor closes the pipe and reaps the child,
 * killing it once bound has passed. residentBytes, fileIsOpen and logLinesAfterKey read /proc/self
 * and the debug log.
 */
#include "tests/soak/soak_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef CHAT_TEST_SERVER_PROGRAM
#error "CHAT_TEST_SERVER_PROGRAM must name the chat-test-server binary"
#endif

extern char** environ;

namespace soak {

std::uint64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) != 0) continue;
        std::istringstream fields(line.substr(6));
        std::uint64_t kib = 0;
        fields >> kib;
        // VmRSS is given in kB: a value of 1000 becomes 1,024,000 bytes.
        return kib * 1024;
    }
    throw std::runtime_error("no VmRSS in /proc/self/status");
}

bool fileIsOpen(const std::string& path) {
    std::error_code ec;
    // The links in /proc/self/fd hold canonical absolute paths, so the wanted path is
    // canonicalised too. If the directory cannot be read, ec ends the loop at once and the result
    // is false.
    const auto wanted = std::filesystem::weakly_canonical(path, ec);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError && target == wanted) return true;
    }
    return false;
}

std::optional<std::vector<std::string>> logLinesAfterKey(const std::string& path, const unsigned char* publicKey) {
    std::ifstream file(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto* zero = static_cast<const unsigned char*>(std::memchr(publicKey, 0, 32));
    // The key line is the raw key bytes up to the first zero byte, or all 32 bytes when there is
    // no zero.
    std::string keyLine(reinterpret_cast<const char*>(publicKey), zero ? zero - publicKey : 32);
    keyLine += '\n';
    if (content.compare(0, keyLine.size(), keyLine) != 0) return std::nullopt;
    std::istringstream rest(content.substr(keyLine.size()));
    std::vector<std::string> lines;
    // getline also returns a last line that has no newline, such as a trailing "reading ".
    for (std::string line; std::getline(rest, line);) lines.push_back(line);
    return lines;
}

RelayProcess::RelayProcess(const std::string& address, const std::vector<std::string>& extraArguments)
    : outputPath_(dir_.path() + "/relay.out") {
    int input[2];
    // If setup fails early, pid_ and stdinFd_ stay -1, so started() is false and the destructor
    // does nothing.
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    const int output = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) {
        ::close(input[0]);
        ::close(input[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads the pipe as stdin and writes stdout to the file; the duplicated descriptors
    // lose O_CLOEXEC, while the originals stay closed in the child.
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);

    std::vector<std::string> arguments{CHAT_TEST_SERVER_PROGRAM, "--address", address};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, CHAT_TEST_SERVER_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output);
    // The write end stays open for the object's lifetime; closing it is what makes the relay exit.
    stdinFd_ = input[1];
    // pid_ is cleared after a failed spawn so that waitLine and the destructor never wait on it.
    if (spawned != 0) {
        pid_ = -1;
        return;
    }

    auto keyLine = waitLine("key ");
    if (!keyLine || !waitLine("listening ")) return;
    const std::string hex = keyLine->substr(4);
    if (hex.size() != 64) return;
    // Each pair of hex digits becomes one key byte; "ff" gives 255.
    for (std::size_t i = 0; i < 32; ++i) publicKey_[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    started_ = true;
}

RelayProcess::~RelayProcess() {
    if (stdinFd_ >= 0) ::close(stdinFd_);  // end of input ends the relay
    if (pid_ <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    // WNOHANG returns 0 while the child is still running. Once past the deadline, the child is
    // killed and then reaped with a blocking wait.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::optional<std::string> RelayProcess::waitLine(const std::string& prefix, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The file is reopened on every pass so that output appended since the last pass is read.
        std::ifstream output(outputPath_);
        std::string line;
        while (std::getline(output, line))
            if (line.rfind(prefix, 0) == 0 && !output.eof()) return line;  // whole lines only
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        // Once the child has exited, no further line can appear, so the wait ends early.
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace soak
