#include "filepath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace servoprog {

namespace fs = std::filesystem;

BoundedRead readBoundedBytes(const std::string& path, std::size_t limit, std::string* data,
                             std::string* reason) {
    std::error_code ec;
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

std::string cleanPath(const std::string& path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string clean = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i)
        clean += (i == 0 ? "" : "/") + parts[i];
    return clean.empty() ? "." : clean;
}

namespace {

std::string currentFolder() {
    std::error_code ec;
    return fs::current_path(ec).u8string();
}

std::string inside(const std::string& folder, const std::string& name) {
    if (name.empty())
        return folder;
    return folder + (folder.empty() || folder.back() != '/' ? "/" : "") + name;
}

} // namespace

std::string absoluteFilePath(const std::string& folder, const std::string& name) {
    if (!name.empty() && name.front() == '/')
        return name;
    const std::string base =
        !folder.empty() && folder.front() == '/' ? folder : inside(currentFolder(), folder);
    return inside(base, name);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return currentFolder();
    return cleanPath(absoluteFilePath(std::string(), slash == 0 ? "/" : path.substr(0, slash)));
}

} // namespace servoprog
