#pragma once

// What the core's tests share, in standard C++ only: the core is built and tested where Qt
// isn't (a core-only build, WebAssembly under node).

#include <cstdint>
#include <string>
#include <vector>

namespace servoprog::coretest {

using Bytes = std::vector<std::uint8_t>;

/// A fresh folder under the system's temporary folder, removed with everything in it when the
/// object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool isValid() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    /// name inside the folder.
    std::string filePath(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

/// The whole file; empty when it can't be read.
Bytes readBytes(const std::string& path);
/// Replaces the file's content; false when it can't be written.
bool writeBytes(const std::string& path, const Bytes& data);
bool writeText(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);

/// Root opens read-only files for writing: a test of a refusal that only an unprivileged user
/// meets drops root for as long as this object lives, where it can (active() says whether it
/// did), and takes it back when it goes.
class Unprivileged {
public:
    Unprivileged();
    ~Unprivileged();
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    bool active() const;

private:
    bool m_switched = false;
};

/// Makes a named pipe (FIFO) at path, as mkfifo(3) does with mode 0600; false when it can't.
/// A file that isn't a regular one, which nothing writes into: reading it would wait for ever.
bool makeFifo(const std::string& path);

/// Where the tests' data files are (tests/data); a build sets SERVOPROG_TEST_DATA.
std::string testDataPath(const std::string& relative);

} // namespace servoprog::coretest
