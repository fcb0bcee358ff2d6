/*
 * Reads a whole file without trusting any size it claims: it reads one byte more than the limit
 * allows, so that byte alone shows the file is too large, and a source that never ends is cut off.
 */
#include "boundedread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace servoprog {

namespace fs = std::filesystem;

BoundedRead readBoundedBytes(const std::string& path, std::size_t limit, std::string* data,
                             std::string* reason) {
    std::error_code ec;
    // A directory gets its own reason here; an error from the check itself is ignored and left to
    // fopen to report.
    if (fs::is_directory(fs::u8path(path), ec)) {
        *reason = "file to open is a directory";
        return BoundedRead::Unreadable;
    }
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) {
        *reason = std::strerror(errno != 0 ? errno : ENOENT);
        return BoundedRead::Unreadable;
    }
    // With a limit of 10, an 11th byte read gives TooLarge, and data keeps what it held before.
    std::string bytes(limit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t n = std::fread(&bytes[got], 1, bytes.size() - got, file.get());
        got += n;
        if (n == 0)
            break;
    }
    if (std::ferror(file.get())) {
        *reason = std::strerror(errno != 0 ? errno : EIO);
        return BoundedRead::Unreadable;
    }
    if (got > limit)
        return BoundedRead::TooLarge;
    bytes.resize(got);
    *data = std::move(bytes);
    return BoundedRead::Ok;
}

} // namespace servoprog
