#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace servoprog {

/// How a session saves a parameter file: the desktop writes it beside its final name and puts
/// it in place once every byte is on disk; a browser hands it to the user as a download. Texts
/// are UTF-8 and are what the user is told.
class FileSaver {
public:
    virtual ~FileSaver() = default;

    /// Begins a save of the file at path; false with the line that says why it can't be
    /// created ("Can't create file ...").
    virtual bool open(const std::string& path, std::string* error) = 0;
    /// Writes bytes as the whole file begun by open() and puts it in place; false with the line
    /// that says why ("Can't save file ..."), and no earlier file of that name is harmed.
    virtual bool write(const std::vector<std::uint8_t>& bytes, std::string* error) = 0;
};

} // namespace servoprog
