// "-" as a file name, -q and -v: servoctl in a pipe. "read -" used to create a file named "-".
#include "servoctl.h"
#include "simcontroller.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace servoprog;

namespace {

struct Ran {
    int rc = -1;
    QStringList out;
    QStringList err;
    QByteArray written;
};

class ServoctlStreams : public ::testing::Test {
protected:
    Ran run(const QStringList& args, const QByteArray& input = QByteArray()) {
        Ran r;
        ServoctlEnvironment env;
        env.out = [&r](const QString& line) { r.out << line; };
        env.err = [&r](const QString& line) { r.err << line; };
        env.readInput = [input](qint64 limit) { return input.left(limit + 1); };
        env.writeOutput = [&r](const QByteArray& bytes) {
            r.written += bytes;
            return true;
        };
        env.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        env.controller = &sim;
        env.sleeper = [](std::chrono::milliseconds) {};
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        r.rc = runServoctl(args, env);
        QDir::setCurrent(before);
        return r;
    }
    QTemporaryDir dir;
    SimController sim;
};

TEST_F(ServoctlStreams, ReadToStandardOutputWritesTheBlockAndNoFile) {
    const Ran r = run({"-q", "read", "-"});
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
    const Ran decoded = run({"decode", "-"}, block);
    EXPECT_EQ(decoded.rc, ExitOk);
    EXPECT_TRUE(decoded.out.contains(QStringLiteral("Servo Angle: 180")));
    const Ran written = run({"write", "-"}, block);
    EXPECT_EQ(written.rc, ExitOk);
    EXPECT_EQ(written.out.last(), QStringLiteral("Success write parameter!"));
    const Ran shortInput = run({"write", "-"}, block.left(50));
    EXPECT_EQ(shortInput.rc, ExitFailed);
    EXPECT_TRUE(shortInput.err.join('\n').contains(QStringLiteral("held 50 bytes")));
    const Ran longInput = run({"decode", "-"}, block + block);
    EXPECT_EQ(longInput.rc, ExitFailed);
}

TEST_F(ServoctlStreams, VerboseShowsEachExchangeOnStandardError) {
    const Ran r = run({"-v", "info"});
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
