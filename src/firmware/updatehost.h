#pragma once

#include <QString>

namespace servoprog {

/// What the firmware update needs from the main window. The window implements it; tests use a
/// fake that records lines and poll state and answers the dialogs.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;

    /// One line of the status log.
    virtual void LogStatus(const QString& text) = 0;
    /// The window's READ: refreshes ServoKind and ServoNameText and logs its own lines.
    virtual void imgReadClick() = 0;
    /// Starts or stops the presence poll tmr1.
    virtual void setPollEnabled(bool enabled) = 0;
    /// The open dialog on its firmware-file filter entry; an empty path means cancelled.
    virtual QString chooseFirmwareFile() = 0;
    /// Shows the confirmation window modally with this text, placed by the main window;
    /// true when the user answered Yes.
    virtual bool confirmModel(const QString& text) = 0;
    /// The transfer's figure, 0 to 99: once right before the first line and once after each
    /// line. The window shows it and repaints here, letting no user input through.
    virtual void progress(int percent) = 0;
    /// The transfer has ended, successfully or not: the progress display goes away.
    virtual void transferFinished() = 0;
};

} // namespace servoprog
