#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace servoprog {

/// What the update knew when it logged a line: the line's explanation names it (the models
/// that differ, the byte a refused record was answered with). Fields not known stay empty.
/// Texts are UTF-8.
struct LineFacts {
    /// The model the firmware file's header names.
    std::string firmwareModel;
    /// The servo's model as it reported it (its name, spaces removed).
    std::string servoModel;
    /// The target bytes of the firmware file and of the servo's boot loader.
    std::array<std::uint8_t, 2> firmwareTarget{};
    std::array<std::uint8_t, 2> bootTarget{};
    /// The boot loader's four version characters.
    std::string bootVersion;
    /// A refused record: its line (0 is the header), the checksum expected and the byte the
    /// servo answered with; -1 when not known.
    int line = -1;
    int expected = -1;
    int answered = -1;
    /// Whether anything had been erased when the run ended.
    bool erased = false;
};

/// The two questions a firmware update asks its user. The window answers them with its file
/// dialog and its confirmation window, the command line from its arguments; tests answer
/// directly. They may be asked on a thread other than the one that answers. Texts are UTF-8.
class UpdateQuestions {
public:
    virtual ~UpdateQuestions() = default;

    /// The *.sfw file to send; an empty path means the user cancelled.
    virtual std::string firmwareFile() = 0;
    /// The bytes of the file firmwareFile() named, where the one who answers already holds
    /// them and there is no file system to read it from (a browser hands over the file its user
    /// picked). false: the file is read from its path.
    virtual bool firmwareBytes(const std::string& file, std::vector<std::uint8_t>* bytes) {
        static_cast<void>(file);
        static_cast<void>(bytes);
        return false;
    }
    /// The servo's model can't be determined: true when the user answers Yes to text (the
    /// firmware's model and the warning). Closing the question without an answer is No.
    virtual bool confirmModel(const std::string& text) = 0;
};

/// What the firmware update needs from the session that runs it. The session implements it;
/// tests use a fake that records lines and poll state. Texts are UTF-8.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;

    /// One line of the status log.
    virtual void logStatus(const std::string& text) = 0;
    /// One line of the status log, with what is known about it for its explanation.
    virtual void logExplained(const std::string& text, const LineFacts& facts) {
        static_cast<void>(facts);
        logStatus(text);
    }
    /// The session's READ: refreshes servoKind and servoName and logs its own lines.
    virtual void readParameters() = 0;
    /// Starts or stops the presence poll.
    virtual void setPollEnabled(bool enabled) = 0;
    /// Handles the arrivals and removals that happened since the last call, now. An unplug
    /// during a question or between two firmware lines is noticed here.
    virtual void takeDeviceNotices() = 0;
    /// The transfer's figure, 0 to 99: once right before the first line and once after each
    /// line.
    virtual void progress(int percent) = 0;
    /// The transfer has ended, successfully or not: the progress display goes away.
    virtual void transferFinished() = 0;
    /// The user wants the program to end (a termination signal): the update stops at its
    /// next safe point, with the boot loader told to leave.
    virtual bool stopRequested() = 0;
    /// What happened where the status log says nothing; the window shows it in a box, the
    /// command line on standard error.
    virtual void explain(const std::string& text) = 0;
    /// Keeps the servo's block before the firmware is erased. false: the update must not go
    /// on (the boot loader is told to leave and nothing is erased).
    virtual bool backupBeforeErase() { return true; }
};

} // namespace servoprog
