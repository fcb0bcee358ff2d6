// What the controller adds to the engine for the boot loader: the flash image saved through
// QSaveFile, and a save that fails told as a problem.
#include "simrig.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

/// Enters the boot loader on the default codes and leaves it again at once.
void enterAndLeave(SimRig& rig) {
    // Default settings provide the entry and exit codes that the boot loader expects.
    const ToolSettings settings;
    std::uint8_t entry[4];
    std::uint8_t exit[3];
    settings.entryBytes(entry);
    settings.exitBytes(exit);
    // Sends the four entry code bytes; the boot loader must answer with status 1.
    ASSERT_EQ(rig.exchange(report(
                  {4, CmdEnterBoot, 4, entry[0], entry[1], entry[2], entry[3]}))[ReplyStatus],
              1);
    // Leaving the boot loader is where the controller saves the flash image. The status is 1 even
    // when that save fails.
    EXPECT_EQ(rig.exchange(report({4, CmdLeaveBoot, 22, exit[0], exit[1], exit[2]}))[ReplyStatus],
              1)
        << "the boot loader answers as if all went well";
}

TEST(SimController, AFlashImageThatCantBeSavedIsToldAsAProblem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Scenario s;
    // The parent directory "missing" is never created, so saving the image fails.
    s.flashOut = dir.filePath(QStringLiteral("missing/flash.bin")).toStdString();
    SimRig rig(s);
    QSignalSpy problems(rig.controller.get(), &SimController::problem);
    enterAndLeave(rig);
    ASSERT_EQ(problems.count(), 1);
    const QString text = problems.at(0).at(0).toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Simulator: can't write the flash image to ") +
                                QString::fromStdString(s.flashOut) + QStringLiteral(": ")))
        << text.toStdString();
    // The text must be longer than the prefix and the path together, which shows that a reason
    // follows ": ".
    EXPECT_GT(text.size(), QStringLiteral("Simulator: can't write the flash image to : ").size() +
                               s.flashOut.size())
        << "with the reason";
}

TEST(SimController, TheFlashImageReplacesTheFileWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Scenario s;
    s.flashOut = dir.filePath(QStringLiteral("flash.bin")).toStdString();
    QFile old(QString::fromStdString(s.flashOut));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // An older file that is longer than any new image. A partial overwrite would leave its tail
    // behind.
    old.write("an older and longer image");
    old.close();
    SimRig rig(s);
    QSignalSpy problems(rig.controller.get(), &SimController::problem);
    enterAndLeave(rig);
    EXPECT_EQ(problems.count(), 0);
    QFile image(QString::fromStdString(s.flashOut));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    // Nothing was programmed between entering and leaving, so the whole file must now be empty.
    EXPECT_EQ(image.readAll(), QByteArray())
        << "nothing programmed: an empty image, nothing left over";
}

} // namespace
