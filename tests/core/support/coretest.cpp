/*
 * Gives tests temporary folders, whole-file reads and writes, and the path of their data files.
 * The std::filesystem calls take error codes, so a failure shows up as an empty path or a false
 * result rather than as an exception.
 */
#include "coretest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace servoprog::coretest {

namespace fs = std::filesystem;

// Tries up to 100 random names under the system's temporary folder and keeps the first one it
// creates; when there is no temporary folder or every try fails, m_path stays empty and isValid()
// is false.
TempDir::TempDir() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec)
        return;
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("servoprog-test-" + std::to_string(random()));
        // create_directory gives false for a name that already exists, so a name already taken
        // just moves on to the next random one.
        if (fs::create_directory(candidate, ec) && !ec) {
            m_path = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    if (m_path.empty())
        return;
    std::error_code ec;
    // A test may have taken permissions away; give them back so everything can go.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // Errors are ignored here: a destructor can't report them, and a folder left behind only costs
    // disk space.
    fs::remove_all(m_path, ec);
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // The stream is opened in binary mode, so the bytes come back exactly as stored; a file that
    // can't be opened gives the same empty result as an empty file.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeBytes(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    // A failed open leaves the stream bad, so the write is skipped and false comes back, just as
    // for a write that fails partway.
    return static_cast<bool>(out);
}

bool writeText(const std::string& path, const std::string& text) {
    return writeBytes(path, Bytes(text.begin(), text.end()));
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string testDataPath(const std::string& relative) {
#ifdef SERVOPROG_TEST_DATA
    // The build's folder comes first, so the tests don't depend on the working directory; without
    // it the path is relative to where they run.
    return std::string(SERVOPROG_TEST_DATA) + "/" + relative;
#else
    return "tests/data/" + relative;
#endif
}

} // namespace servoprog::coretest
