/*
 * Moves parameter blocks to and from files as raw bytes. loadParameterFile reads through
 * readParameterFileBytes, which checks the path's type before opening, and overlays the bytes on
 * the block only when the read succeeds.
 */
#include "parameterfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace servoprog {

std::vector<std::uint8_t> parameterFileBytes(const ServoParams& block) {
    return std::vector<std::uint8_t>(block.begin(), block.end());
}

void overlayParameterFile(const std::uint8_t* data, std::size_t size, ServoParams& block) {
    // Copies min(size, block size) bytes: a 10-byte file replaces bytes 0..9 and leaves the rest.
    std::copy(data, data + std::min(size, block.size()), block.begin());
}

namespace {

std::string openError(const std::string& path, const std::string& reason) {
    return "Can't open file \"" + path + "\": " + reason;
}

std::string systemReason(int error) {
    return error != 0 ? std::string(std::strerror(error)) : std::string("Unknown error");
}

} // namespace

std::string parameterFileReadError(const std::string& name, const std::string& reason) {
    return "Can't read file \"" + name + "\": " + reason;
}

bool loadParameterFile(const std::string& path, ServoParams& block, std::string* error) {
    std::vector<std::uint8_t> bytes;
    if (!readParameterFileBytes(path, bytes, error))
        return false;
    overlayParameterFile(bytes.data(), bytes.size(), block);
    return true;
}

bool readParameterFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes,
                            std::string* error) {
    bytes.clear();
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Calling status with an error_code reports failures without throwing. A path that does not
    // exist reports ENOENT's text.
    if (ec || status.type() == fs::file_type::not_found) {
        *error = openError(path, systemReason(ec ? ec.value() : ENOENT));
        return false;
    }
    if (fs::is_directory(status)) {
        *error = openError(path, "file to open is a directory");
        return false;
    }
    if (!fs::is_regular_file(status)) {
        *error = openError(path, "not a regular file");
        return false;
    }
    // errno is cleared so that a failed open reports its own cause, or "Unknown error" when it
    // sets none.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = openError(path, systemReason(errno));
        return false;
    }
    std::uint8_t read[ServoParamsSize];
    file.read(reinterpret_cast<char*>(read), static_cast<std::streamsize>(sizeof read));
    // A short file sets eof and fail but not bad, so only a real read error is refused. gcount
    // then tells how many bytes arrived.
    if (file.bad()) {
        *error = parameterFileReadError(path, systemReason(errno));
        return false;
    }
    bytes.assign(read, read + file.gcount());
    return true;
}

} // namespace servoprog
