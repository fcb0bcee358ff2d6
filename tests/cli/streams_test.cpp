// "-" as a file name, -q and -v: servoctl in a pipe. "read -" used to create a file named "-".
#include "clirun.h"
#include "simcontroller.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

class ServoctlStreams : public ::testing::Test {
protected:
    CliRun run(const QStringList& args, const QByteArray& input = QByteArray()) {
        CliInput in;
        in.controller = &sim;
        in.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        in.input = input;
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const CliRun r = runCli(args, in);
        QDir::setCurrent(before);
        return r;
    }
    QTemporaryDir dir;
    SimController sim;
};

TEST_F(ServoctlStreams, ReadToStandardOutputWritesTheBlockAndNoFile) {
    const CliRun r = run({"-q", "read", "-"});
    ASSERT_EQ(r.rc, ExitOk) << r.err.join('\n').toStdString();
    const auto& memory = sim.adapter().servoMemory();
    EXPECT_EQ(r.written,
              QByteArray(reinterpret_cast<const char*>(memory.data()), qsizetype(memory.size())));
    EXPECT_TRUE(r.out.isEmpty()) << "-q: no status lines among the bytes";
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("-"))));
}

TEST_F(ServoctlStreams, WriteAndDecodeTakeStandardInput) {
    const auto& memory = sim.adapter().servoMemory();
    const QByteArray block(reinterpret_cast<const char*>(memory.data()), qsizetype(memory.size()));
    const CliRun decoded = run({"decode", "-"}, block);
    EXPECT_EQ(decoded.rc, ExitOk);
    EXPECT_TRUE(decoded.out.contains(QStringLiteral("Servo Angle: 180")));
    const CliRun written = run({"write", "-"}, block);
    EXPECT_EQ(written.rc, ExitOk);
    EXPECT_EQ(written.out.last(), QStringLiteral("Success write parameter!"));
    const CliRun shortInput = run({"write", "-"}, block.left(50));
    EXPECT_EQ(shortInput.rc, ExitFailed);
    EXPECT_TRUE(shortInput.err.join('\n').contains(QStringLiteral("held 50 bytes")));
    const CliRun longInput = run({"decode", "-"}, block + block);
    EXPECT_EQ(longInput.rc, ExitFailed);
}

TEST_F(ServoctlStreams, VerboseShowsEachExchangeOnStandardError) {
    const CliRun r = run({"-v", "info"});
    ASSERT_EQ(r.rc, ExitOk);
    QStringList exchanges;
    for (const QString& line : r.err)
        if (line.startsWith(QStringLiteral("OUT ")) || line.startsWith(QStringLiteral("IN ")))
            exchanges << line;
    ASSERT_FALSE(exchanges.isEmpty());
    EXPECT_TRUE(exchanges[0].startsWith(QStringLiteral("OUT 0491"))) << "the marker read first";
    EXPECT_EQ(exchanges[0].size(), 4 + 128);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Adapter plug-in!"))) << "stdout as without -v";
}

} // namespace
