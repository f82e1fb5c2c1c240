#include "linux/private_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Unique per process and per call; O_EXCL catches a leftover of an earlier
// process that had the same id, and the caller then tries the next name.
std::string temporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u", static_cast<long>(::getpid()), counter++);
    return path + suffix;
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool writePrivateFileAtomically(const char* path, const void* data, std::size_t size, std::string& error) {
    const std::string target(path);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(target);
        // O_EXCL with mode 0600: the file is private from the moment it exists,
        // whatever the umask and whatever file might have stood at that name.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }

    bool ok = writeAll(fd, static_cast<const unsigned char*>(data), size);
    if (ok) ok = ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(temporary.c_str(), path) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        error = std::strerror(savedErrno);
        return false;
    }

    // The rename itself must reach the disk, or a crash can bring back the old file.
    const int dirFd = ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

PrivateFileRead readPrivateFileStart(const char* path, void* data, std::size_t size, std::size_t& got,
                                     std::string& error) {
    got = 0;
    // Without O_NONBLOCK a FIFO at the path would hold the open until some
    // writer came; O_NOCTTY keeps a terminal there from becoming ours.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return PrivateFileRead::missing;
        error = std::strerror(errno);
        return PrivateFileRead::failed;
    }
    const auto refuse = [fd, &error](const char* reason) {
        error = reason;
        ::close(fd);
        return PrivateFileRead::failed;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return refuse(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return refuse(std::strerror(EISDIR));
    // A FIFO, a device or a socket gives whatever bytes someone else writes,
    // or none, whenever they like: only a regular file holds a record.
    if (!S_ISREG(info.st_mode)) return refuse("Not a regular file");
    // Its work done, O_NONBLOCK goes: the reads below are a file's plain reads.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto* bytes = static_cast<unsigned char*>(data);
    PrivateFileRead outcome = PrivateFileRead::read;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            outcome = PrivateFileRead::failed;
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return outcome;
}
