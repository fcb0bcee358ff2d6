/*
 * Resolves file paths given in a scenario against a folder and tidies them, working on
 * '/'-separated text, with only the current directory taken from std::filesystem.
 */
#include "filepath.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace servoprog {

namespace fs = std::filesystem;

std::string cleanPath(const std::string& path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Running while start equals the size also handles the part after a trailing slash, which is
    // empty and dropped: "/a/./b/../c/" gives "/a/c", "../x" keeps its "..", and "" gives ".".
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
    // The error_code overload reports failure instead of throwing; the error is dropped here and
    // the result is then an empty string.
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
    // A bare file name lies in the current folder; for "conf/s.json" the result is the current
    // folder with "/conf" after it, cleaned.
    if (slash == std::string::npos)
        return currentFolder();
    return cleanPath(absoluteFilePath(std::string(), slash == 0 ? "/" : path.substr(0, slash)));
}

} // namespace servoprog
