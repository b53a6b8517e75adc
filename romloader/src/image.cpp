#include "image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace romloader::image {

Load readWhole(const char* openFn, const char* fn, const char* name, std::uint64_t maxSize, Bytes* bytes) {
    bytes->clear();
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        mm_log_Sys(log::Err, "%s: failed open() %s, %s\n", openFn, name, std::strerror(errno));
        return Load::OpenFailed;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        mm_log_Sys(log::Err, "%s: '%s', %s\n", fn, name, std::strerror(errno));
        return Load::ReadFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        mm_log_Sys(log::Err, "%s: '%s' is not a regular file\n", fn, name);
        return Load::NotRegular;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxSize) {
        mm_log_Sys(log::Err, "%s: '%s' has %llu bytes, more than the %llu an image may have\n", fn, name,
                   static_cast<unsigned long long>(size), static_cast<unsigned long long>(maxSize));
        return Load::TooLarge;
    }
    try {
        bytes->resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        mm_log_Sys(log::Err, "%s: no memory for the %llu bytes of '%s'\n", fn, static_cast<unsigned long long>(size),
                   name);
        return Load::ReadFailed;
    }
    std::size_t got = 0;
    while (got < bytes->size()) {
        const ssize_t n = ::pread(fd, bytes->data() + got, bytes->size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            mm_log_Sys(log::Err, "%s() failed read(), %s\n", fn, std::strerror(errno));
            bytes->clear();
            return Load::ReadFailed;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // A file that shrank between the size check and the read is not the
    // file that was checked.
    if (got != bytes->size()) {
        mm_log_Sys(log::Err, "%s() read %llu instead of %llu bytes of '%s'\n", fn, static_cast<unsigned long long>(got),
                   static_cast<unsigned long long>(bytes->size()), name);
        bytes->clear();
        return Load::ReadFailed;
    }
    return Load::Ok;
}

bool copyAt(const char* fn, const Bytes& file, std::uint64_t offset, std::size_t size, std::uint8_t* out) {
    if (offset > file.size() || size > file.size() - offset) {
        mm_log_Sys(log::Err, "%s() %llu bytes at %llu run past the end of the file (%llu bytes)\n", fn,
                   static_cast<unsigned long long>(size), static_cast<unsigned long long>(offset),
                   static_cast<unsigned long long>(file.size()));
        return false;
    }
    if (size > 0) std::memcpy(out, file.data() + offset, size);
    return true;
}

}  // namespace romloader::image
