// The production record file: one whole line per unit, whatever the disk does, and whoever
// else appends to the same file.
#include "recordfile.h"
#include "unitrecord.h"

#include "fullfilesystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace servoprog;

namespace {

/// Bytes as text, so a failure shows them as such.
std::string text(const QByteArray& bytes) {
    return bytes.toStdString();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

UnitRecord unit(const QString& adapter, int number) {
    UnitRecord r;
    // 2024-03-01 08:00:00 UTC and number seconds.
    r.time = std::chrono::system_clock::time_point(std::chrono::seconds(1709280000 + number));
    r.adapter = adapter.toStdString();
    r.servoName = QStringLiteral("S%1").arg(number, 3, 10, QLatin1Char('0')).toStdString();
    r.made = "2022/1/1";
    r.firmwareBefore = r.firmwareAfter = "V010F03";
    r.kind = 3;
    r.passed = true;
    return r;
}

QByteArray headerLine() {
    return QByteArray::fromStdString(recordHeaderLine());
}

QByteArray lineOf(const UnitRecord& r) {
    return QByteArray::fromStdString(recordLine(r));
}

// ------------------------------------------------------------- how the file starts and ends

struct StartCase {
    const char* what;
    QByteArray before;
    QByteArray after; // what open() leaves
    bool repaired;
};

class RecordStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(RecordStart, NewFilesGetTheHeaderAndTornLinesAreEnded) {
    const StartCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    if (!c.before.isNull())
        writeFile(path, c.before);
    ProductionRecord record;
    QString error;
    QString notice;
    ASSERT_TRUE(record.open(path, &error, &notice)) << error.toStdString();
    EXPECT_EQ(text(readAll(path)), text(c.after));
    EXPECT_EQ(notice.contains(QStringLiteral("repaired")), c.repaired) << notice.toStdString();
    // The next unit starts on a line of its own.
    ASSERT_TRUE(record.append(unit(QStringLiteral("A"), 1), &error)) << error.toStdString();
    EXPECT_EQ(text(readAll(path)), text(c.after + lineOf(unit(QStringLiteral("A"), 1))));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordStart,
    ::testing::Values(StartCase{"no file", QByteArray(), headerLine(), false},
                      StartCase{"empty file", QByteArray(""), headerLine(), false},
                      StartCase{"header only", headerLine(), headerLine(), false},
                      StartCase{"whole lines", headerLine() + lineOf(unit(QStringLiteral("B"), 7)),
                                headerLine() + lineOf(unit(QStringLiteral("B"), 7)), false},
                      StartCase{"torn unit line", headerLine() + "2024-03-01T08:00:07Z,B,S7,20",
                                headerLine() + "2024-03-01T08:00:07Z,B,S7,20\n", true},
                      StartCase{"torn header", QByteArray("time_utc,adap"),
                                QByteArray("time_utc,adap\n"), true}));

TEST(RecordFile, AnythingButARegularFileIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, dir.path()}) {
        ProductionRecord record;
        QString error;
        EXPECT_FALSE(record.open(path, &error));
        EXPECT_TRUE(error.endsWith(QStringLiteral(": not a regular file"))) << error.toStdString();
        EXPECT_FALSE(record.isOpen());
    }
}

// ------------------------------------------------------------------------ a full disk

TEST(RecordFile, ALineThatDoesNotFitIsTakenBackOutAndTheNextTryStartsClean) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    ProductionRecord record;
    QString error;
    ASSERT_TRUE(record.open(path, &error)) << error.toStdString();
    ASSERT_TRUE(record.append(unit(QStringLiteral("A"), 1), &error));
    const QByteArray before = readAll(path);
    {
        // Room for part of the next line only.
        const servoprog::testing::FileSizeLimit limit(static_cast<rlim_t>(before.size() + 10));
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(record.append(unit(QStringLiteral("A"), 2), &error));
    }
    EXPECT_TRUE(error.startsWith(QStringLiteral("Can't write to \"") + path))
        << error.toStdString();
    EXPECT_EQ(text(readAll(path)), text(before)) << "a torn line was left behind";
    ASSERT_TRUE(record.append(unit(QStringLiteral("A"), 3), &error)) << error.toStdString();
    EXPECT_EQ(text(readAll(path)), text(before + lineOf(unit(QStringLiteral("A"), 3))));
}

/// A tiny tmpfs of its own, where the process may mount one; the test is skipped otherwise.
class TinyFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        QString reason;
        if (!tmpfs.mount(dir.filePath(QStringLiteral("tiny")), &reason))
            GTEST_SKIP() << reason.toStdString();
        mountPoint = tmpfs.folder();
    }

    QTemporaryDir dir;
    servoprog::testing::TinyTmpfs tmpfs;
    QString mountPoint;
};

TEST_F(TinyFileSystem, AFullDiskLeavesWholeLinesAndTheRecordGoesOnOnceThereIsRoom) {
    const QString path = mountPoint + QStringLiteral("/run.csv");
    ProductionRecord record;
    QString error;
    ASSERT_TRUE(record.open(path, &error)) << error.toStdString();
    // The file's last page still has room for some lines; the line that needs a new one
    // fails, after what fits of it went in, unless lines happened to end at the page's end.
    const qsizetype room = ::sysconf(_SC_PAGESIZE) - headerLine().size();
    ASSERT_NE(room % lineOf(unit(QStringLiteral("A"), 0)).size(), 0);
    ASSERT_TRUE(tmpfs.fill());
    int written = 0;
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) {
        failed = !record.append(unit(QStringLiteral("A"), i), &error);
        written += !failed;
    }
    ASSERT_TRUE(failed) << "the tmpfs never filled up";
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << error.toStdString();
    QByteArray expected = headerLine();
    for (int i = 0; i < written; ++i)
        expected += lineOf(unit(QStringLiteral("A"), i));
    EXPECT_EQ(text(readAll(path)), text(expected));
    tmpfs.freeRoom();
    ASSERT_TRUE(record.append(unit(QStringLiteral("A"), written), &error)) << error.toStdString();
    EXPECT_EQ(text(readAll(path)), text(expected + lineOf(unit(QStringLiteral("A"), written))));
}

// --------------------------------------------------------- two runs appending at once

// Two runs (two handles, as two processes have) start on one new file at the same moment and
// append a unit after another: the header is there once, at the top, and every line is whole.
TEST(RecordFile, TwoRunsAppendingAtOnceGiveOneHeaderAndWholeLines) {
    constexpr int Units = 40;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shared.csv"));
        std::atomic<int> ready{0};
        const auto runOn = [&](const QString& adapter, QString* error) {
            ProductionRecord record;
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();
            if (!record.open(path, error))
                return;
            for (int i = 0; i < Units; ++i)
                if (!record.append(unit(adapter, i), error))
                    return;
        };
        QString errorA;
        QString errorB;
        std::thread a(runOn, QStringLiteral("A"), &errorA);
        std::thread b(runOn, QStringLiteral("B"), &errorB);
        a.join();
        b.join();
        ASSERT_TRUE(errorA.isEmpty() && errorB.isEmpty())
            << errorA.toStdString() << errorB.toStdString();

        const QByteArray bytes = readAll(path);
        ASSERT_TRUE(bytes.endsWith('\n'));
        const QList<QByteArray> lines = bytes.chopped(1).split('\n');
        ASSERT_EQ(lines.size(), 1 + 2 * Units);
        EXPECT_EQ(lines[0] + '\n', headerLine());
        // Each run's lines, whole and in its own order.
        int next[2] = {0, 0};
        for (int i = 1; i < lines.size(); ++i) {
            const int run = lines[i].contains(",A,") ? 0 : 1;
            const QString adapter = run == 0 ? QStringLiteral("A") : QStringLiteral("B");
            ASSERT_EQ(lines[i] + '\n', lineOf(unit(adapter, next[run]))) << "line " << i;
            ++next[run];
        }
    }
}

} // namespace
