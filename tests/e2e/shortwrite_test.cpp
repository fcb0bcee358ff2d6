// A save whose data don't all reach the disk: the short write shows up only when the buffered
// bytes are flushed, and the earlier file must survive it.
#include "flowfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

const QByteArray Earlier =
    QByteArray("an earlier parameter set that must survive").leftJustified(95, '#');

struct FileWindow : SimWindow {
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    void save(const QString& target) {
        dialogAnswer = target;
        form->onSaveClicked();
    }
    QTemporaryDir dir;
};

TEST(ParamFile, ShortWriteKeepsTheEarlierFileAndShowsTheError) {
    FileWindow w;
    w.tick();
    const QString target = w.path("settings.svo");
    writeFile(target, Earlier);

    // The disk takes only 40 bytes of any new file.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = 40;
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    w.save(target);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(w.errors.size(), 1) << "the failed save is reported";
    EXPECT_TRUE(w.errors.join(QLatin1Char('\n')).contains(target)) << "with the file name";
    EXPECT_EQ(readFile(target), Earlier);
    EXPECT_EQ(QDir(w.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.svo"})
        << "no partial file left behind";
}

} // namespace
