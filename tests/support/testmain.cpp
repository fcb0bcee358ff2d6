// The test programs' entry point: a QApplication for widget and timer tests, offscreen unless
// the caller chose a platform, so that listing the tests at build time needs no display.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // WRITE, DEFAULT and updates keep backups under $XDG_DATA_HOME: never the user's own.
    QTemporaryDir dataHome;
    if (dataHome.isValid())
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    // Adapter locks live under $XDG_RUNTIME_DIR: test programs running side by side, each with
    // its own simulated adapter of the same path, must not turn each other away, nor a
    // servoprog the user is running. The programs a test starts share its folder.
    QTemporaryDir runtimeDir;
    if (runtimeDir.isValid())
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
