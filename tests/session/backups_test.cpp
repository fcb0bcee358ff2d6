// Backups before every change to a servo, and the read-back that proves a WRITE arrived: what
// they store, that they cost no exchange, and what happens when they can't be made.
#include "aescipher.h"
#include "backupstore.h"
#include "commands.h"
#include "devicesetup.h"
#include "firmwaresave.h"
#include "parameterfile.h"
#include "servosession.h"
#include "sessionthread.h"
#include "simcontroller.h"
#include "testfirmware.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace servoprog;

namespace {

// Loads a backup through loadParameterFile and also requires the file to be exactly
// ServoBlockLength bytes, so a file that parses but carries extra bytes still fails the test;
// after a failed load the zeroed block comes back.
ServoParams blockOf(const QString& path) {
    ServoParams block{};
    std::string error;
    EXPECT_TRUE(loadParameterFile(path.toStdString(), block, &error)) << error;
    EXPECT_EQ(QFileInfo(path).size(), qint64(ServoBlockLength)) << "a plain 95-byte file";
    return block;
}

// Copies the simulator's Scenario::Block byte by byte into a ServoParams so the servo's memory can
// be compared with == against a loaded backup or the session's block.
ServoParams asParams(const Scenario::Block& block) {
    ServoParams params{};
    std::copy(block.begin(), block.end(), params.begin());
    return params;
}

/// A session against the simulator whose backups go to a folder of the test's own.
struct BackupRig {
    // Members are built in declaration order, so dir already exists when options() reads
    // dir.path(); an empty directory argument means the rig's own temporary folder, and goOn
    // becomes the session's goOnWithoutBackup.
    explicit BackupRig(const Scenario& scenario = Scenario(), bool goOn = true,
                       const QString& directory = QString(), ToolSettings settings = {})
        : sim(scenario),
          session(&sim, settings, options(directory.isEmpty() ? dir.path() : directory, goOn)) {
        // A sleeper that returns at once turns every wait of the exchange into nothing, so the
        // tests run without real delays.
        session.exchange().setSleeper([](std::chrono::milliseconds) {});
        // Every status line the session emits is kept in order; the tests read lines.back() for
        // the outcome of the last action and the line before it for a backup warning.
        QObject::connect(&session, &ServoSession::statusLine,
                         [this](const QString& text, ServoSession::LineKind) { lines << text; });
        // The session takes the firmware file and the model confirmation from these answers during
        // updateFirmware.
        session.setQuestions(&questions);
        session.start();
        QCoreApplication::processEvents();
        // presencePoll is off in options(), so this single manual poll is the only thing that
        // reads the block the later backups and changedSettings() rely on.
        session.pollPresence(); // the servo's block is read at insertion
        // Clearing the log after the insertion read leaves commands() with only what the test's
        // own action sends, such as the four commands expected for a WRITE.
        sim.clearWireLog();
    }

    // No presence polling, so no timer adds exchanges to the wire log; goOnWithoutBackup decides
    // whether a backup that fails lets the change go on (true) or refuses it (false).
    static ServoSession::Options options(const QString& directory, bool goOn) {
        ServoSession::Options o;
        o.presencePoll = false;
        o.backupDirectory = directory;
        o.goOnWithoutBackup = goOn;
        return o;
    }

    // Lists the session's own store, newest first, so backups()[0] is the one the last action
    // made.
    std::vector<BackupEntry> backups() const { return session.backupStore().list(); }

    // Takes byte 1 of each report sent to the adapter as its command code; the adapter's replies
    // are left out.
    std::vector<int> commands() const {
        std::vector<int> out;
        for (const auto& entry : sim.wireLog())
            if (entry.toAdapter)
                out.push_back(entry.report[1]);
        return out;
    }

    // Flips the main angle between 90 and 120, so the block written always differs from the one
    // held whatever the servo started with; value() needs the block read at insertion.
    ServoSettings changedSettings() const {
        ServoSettings settings = decodeSettings(session.servoBlock().value());
        settings.main.angle = settings.main.angle == 90 ? 120 : 90;
        return settings;
    }

    // Answers an update's questions without a user: the firmware file is whatever the test put in
    // file, and every model is confirmed.
    struct Questions : UpdateQuestions {
        QString file;
        std::string firmwareFile() override { return file.toStdString(); }
        bool confirmModel(const std::string&) override { return true; }
    };

    QTemporaryDir dir;
    SimController sim;
    ServoSession session;
    Questions questions;
    QStringList lines;
};

// ------------------------------------------------------------------------------ the store

TEST(BackupStore, NamesFilesByTimeServoAndActionAndNeverOverwrites) {
    // The file name is built from the given time, the servo name with '/', ' ', '.' and '*'
    // dropped, and the action in lower case; a second store under the same name gets a "-2" before
    // ".svo" instead of replacing the first.
    QTemporaryDir dir;
    const BackupStore store(dir.path());
    // A fixed time is passed to store, so the names do not depend on the clock.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    ServoParams block{};
    // Different first bytes tell the two files apart once both are stored under one base name.
    block[0] = 0x3B;
    QString first, second, error;
    ASSERT_TRUE(
        store.store(block, QStringLiteral("GO/LD ../*"), BackupAction::Write, &first, &error, when))
        << error.toStdString();
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("20260304-050607-GOLD-write.svo"));
    block[0] = 0x3C;
    ASSERT_TRUE(
        store.store(block, QStringLiteral("GOLD"), BackupAction::Write, &second, &error, when));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("20260304-050607-GOLD-write-2.svo"));
    EXPECT_EQ(blockOf(first)[0], 0x3B) << "the first backup is untouched";
    EXPECT_EQ(blockOf(second)[0], 0x3C);

    // list parses each name back into its servo name, action and time; the "-2" file counts as
    // newest.
    const std::vector<BackupEntry> list = store.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, second) << "newest first";
    EXPECT_EQ(list[0].servoName, QStringLiteral("GOLD"));
    EXPECT_EQ(list[0].action, QStringLiteral("write"));
    EXPECT_EQ(list[0].time, when);
}

TEST(BackupStore, KeepsTheNewestAndLeavesOtherFilesAlone) {
    QTemporaryDir dir;
    // A keep limit of 3: five stores one second apart leave those at +2, +3 and +4 seconds;
    // notes.svo does not follow the backup name pattern, so it is neither listed nor pruned.
    const BackupStore store(dir.path(), 3);
    QFile other(dir.filePath(QStringLiteral("notes.svo")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    const QDateTime start(QDate(2026, 1, 1), QTime(12, 0, 0));
    QString error;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(store.store(ServoParams{}, QStringLiteral("S"), BackupAction::Default, nullptr,
                                &error, start.addSecs(i)));
    const std::vector<BackupEntry> list = store.list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.front().time, start.addSecs(4));
    EXPECT_EQ(list.back().time, start.addSecs(2));
    EXPECT_TRUE(other.exists());
}

// The folder as a session's storage: what a session names a backup by is a file name in it,
// and only the store's own files can be removed through it.
TEST(BackupStore, AsASessionsStorageItNamesListsAndRemovesOnlyItsOwnFiles) {
    QTemporaryDir dir;
    BackupStore store(dir.path());
    // Through the BackupStorage interface a backup is stored under a base name without extension;
    // the store adds ".svo", returns the full path in where and adds "-2" on a second store of the
    // same name.
    BackupStorage& storage = store;
    const std::vector<std::uint8_t> bytes(ServoBlockLength, 0x42);
    std::string where, error;
    ASSERT_TRUE(storage.store("20260304-050607-GOLD-write", bytes, &where, &error)) << error;
    EXPECT_EQ(QString::fromStdString(where),
              QDir(dir.path()).filePath(QStringLiteral("20260304-050607-GOLD-write.svo")));
    EXPECT_EQ(blockOf(QString::fromStdString(where))[0], 0x42);
    ASSERT_TRUE(storage.store("20260304-050607-GOLD-write", bytes, &where, &error));
    // The expected order puts the "-2" name first, where '-' falls before '.' in a byte
    // comparison.
    EXPECT_EQ(storage.names(&error), (std::vector<std::string>{"20260304-050607-GOLD-write-2.svo",
                                                               "20260304-050607-GOLD-write.svo"}));
    EXPECT_TRUE(error.empty());

    QFile other(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // remove refuses a name that is no backup's and any name with a path in it, so "../" reaches
    // nothing outside the folder.
    EXPECT_FALSE(storage.remove("notes.txt"));
    EXPECT_FALSE(storage.remove("../20260304-050607-GOLD-write.svo"));
    EXPECT_TRUE(other.exists());
    EXPECT_TRUE(storage.remove("20260304-050607-GOLD-write.svo"));
    // A second remove of the same name reports false because nothing was removed.
    EXPECT_FALSE(storage.remove("20260304-050607-GOLD-write.svo")) << "gone already";
    EXPECT_EQ(storage.names(&error), std::vector<std::string>{"20260304-050607-GOLD-write-2.svo"});
}

TEST(BackupStore, AFolderThatCantBeMadeIsAnError) {
    QTemporaryDir dir;
    // A regular file stands where the folder's parent should be, so the folder cannot be made and
    // store must fail and name the path.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const BackupStore store(dir.filePath(QStringLiteral("file/backups")));
    QString error;
    EXPECT_FALSE(
        store.store(ServoParams{}, QStringLiteral("S"), BackupAction::Write, nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("file/backups"))) << error.toStdString();
}

// Several programs storing one servo's backups in the same second: every store that says it
// kept a backup has its own file, complete, with its own bytes. Two stores of their own (as two
// processes have) race from two threads here; the process race is in the command-line tests.
TEST(BackupStore, StoresRacingForOneNameEachGetTheirOwnCompleteFile) {
    // Two stores, twelve backups each, all for one servo at one time, compete for the same run of
    // names; three rounds give the race more chances to show.
    constexpr int PerWriter = 12;
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir dir;
        const QDateTime when(QDate(2026, 5, 6), QTime(7, 8, 9));
        std::vector<QString> claimed[2];
        std::thread writers[2];
        for (int w = 0; w < 2; ++w)
            writers[w] = std::thread([&, w] {
                const BackupStore store(dir.path()); // each with its own count, as a process
                for (int i = 0; i < PerWriter; ++i) {
                    ServoParams block{};
                    block[0] = static_cast<std::uint8_t>(w);
                    block[1] = static_cast<std::uint8_t>(i);
                    QString path, error;
                    // Only the paths a store reports as kept are recorded; the assertion that
                    // follows then requires that no store failed.
                    if (store.store(block, QStringLiteral("GOLD"), BackupAction::Write, &path,
                                    &error, when))
                        claimed[w].push_back(path);
                }
            });
        for (std::thread& t : writers)
            t.join();
        ASSERT_EQ(claimed[0].size() + claimed[1].size(), std::size_t(2 * PerWriter));
        QSet<QString> names;
        for (int w = 0; w < 2; ++w)
            for (std::size_t i = 0; i < claimed[w].size(); ++i) {
                names.insert(claimed[w][i]);
                // block[0] holds the writer and block[1] the store's index, so matching both
                // proves each file holds the bytes of the store that claimed its name.
                const ServoParams block = blockOf(claimed[w][i]);
                EXPECT_EQ(block[0], w) << claimed[w][i].toStdString();
                EXPECT_EQ(block[1], i) << "no other store's bytes under this name";
            }
        // 24 distinct names in the set means no two claims share a file.
        EXPECT_EQ(names.size(), 2 * PerWriter) << "round " << round;
        EXPECT_EQ(BackupStore(dir.path()).list().size(), std::size_t(2 * PerWriter));
        // Hidden entries are included because a name starting with ".incoming" begins with a dot;
        // any such file left is a temporary one never moved to its name.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(name.startsWith(QStringLiteral(".incoming")))
                << "no half-made file left behind";
    }
}

// A clock that was wrong once leaves names that sort in the wrong place. Pruning goes by the
// order the backups were stored in and never takes the one just made.
TEST(BackupStore, AWrongClockNeverPrunesTheBackupJustMade) {
    const QDateTime now(QDate(2026, 6, 1), QTime(10, 0, 0));
    const QDateTime future = now.addYears(3);
    const QDateTime past(QDate(2000, 1, 1), QTime(0, 0, 0));
    struct Case {
        const char* name;
        std::vector<QDateTime> before; // stored in this order by the store
        std::vector<QDateTime> byHand; // put there some other way (no order known)
        QDateTime when;
        // With a keep limit of 3 and the new backup always kept, at most two earlier ones survive;
        // in "mixed" five files exist, both stored backups survive and both placed by hand go.
        int survivorsBefore; // how many of `before` remain, the last ones stored
    };
    const Case cases[] = {
        {"three stored in the future", {future, future.addSecs(1), future.addSecs(2)}, {}, now, 2},
        {"three copied in from the future",
         {},
         {future, future.addSecs(1), future.addSecs(2)},
         now,
         0},
        {"the clock now in the past", {now, now.addSecs(1), now.addSecs(2)}, {}, past, 2},
        {"mixed", {future, now}, {future.addDays(1), future.addDays(2)}, now.addSecs(5), 2},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const BackupStore store(dir.path(), 3);
        QString error;
        std::vector<QString> stored;
        // These files follow the store's name pattern, so list counts them, but they are written
        // with QFile and have no place in the store's order.
        for (const QDateTime& t : c.byHand) {
            const QString path = dir.filePath(t.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                                              QStringLiteral("-S-write.svo"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(ServoBlockLength, '\0'));
        }
        for (const QDateTime& t : c.before) {
            QString path;
            ASSERT_TRUE(store.store(ServoParams{}, QStringLiteral("S"), BackupAction::Write, &path,
                                    &error, t))
                << error.toStdString();
            stored.push_back(path);
        }
        QString made;
        ASSERT_TRUE(store.store(ServoParams{}, QStringLiteral("S"), BackupAction::Write, &made,
                                &error, c.when))
            << c.name;
        EXPECT_TRUE(QFileInfo::exists(made)) << c.name << ": the backup just made is kept";
        const std::vector<BackupEntry> list = store.list();
        ASSERT_EQ(list.size(), 3u) << c.name;
        EXPECT_EQ(list.front().path, made) << c.name << ": listed first, whatever its time";
        // A backup survives when it is among the last survivorsBefore stored: with three stored
        // and two survivors, indexes 1 and 2 remain and index 0 is pruned.
        for (std::size_t i = 0; i < stored.size(); ++i)
            EXPECT_EQ(QFileInfo::exists(stored[i]),
                      i + std::size_t(c.survivorsBefore) >= stored.size())
                << c.name << ": backup " << i << " stored before it";
    }

    // The next store, with the clock right again, prunes by the order stored too: the backup
    // made in the wrong past stays while older ones go.
    QTemporaryDir dir;
    // Limit 2: first at now, wrong at a time in the past, next a minute after now; the third store
    // prunes first, the earliest stored, although wrong's name sorts earliest.
    const BackupStore store(dir.path(), 2);
    QString first, wrong, next, error;
    ASSERT_TRUE(
        store.store(ServoParams{}, QStringLiteral("S"), BackupAction::Write, &first, &error, now));
    ASSERT_TRUE(
        store.store(ServoParams{}, QStringLiteral("S"), BackupAction::Write, &wrong, &error, past));
    ASSERT_TRUE(store.store(ServoParams{}, QStringLiteral("S"), BackupAction::Write, &next, &error,
                            now.addSecs(60)));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(wrong));
    EXPECT_TRUE(QFileInfo::exists(next));
}

// Whatever sits at a backup's name is left as it is and the next free name taken: a link is
// never followed (a dangling one would create a file somewhere else), a pipe never opened.
TEST(BackupStore, AnythingAtTheNameIsSkippedNeverFollowedOrReplaced) {
    const QDateTime when(QDate(2026, 7, 8), QTime(9, 10, 11));
    const QString first = QStringLiteral("20260708-091011-S-write.svo");
    const QString second = QStringLiteral("20260708-091011-S-write-2.svo");
    enum class Thing { DanglingLink, Fifo, LinkToFile, File, Folder };
    // Each kind of thing is put at the first name; with both set, the second name also holds a
    // FIFO, or a dangling link when the first is the FIFO, so the store must move on to "-3".
    const std::pair<const char*, Thing> cases[] = {
        {"dangling link", Thing::DanglingLink},
        {"FIFO", Thing::Fifo},
        {"link to a file", Thing::LinkToFile},
        {"regular file", Thing::File},
        {"folder", Thing::Folder},
    };
    // Returns false on any failure so the assertion reports which case could not be set up; the
    // two link cases point at a path in another temporary folder.
    auto place = [](Thing thing, const QString& path, const QString& elsewhere) {
        const QByteArray native = QFile::encodeName(path);
        switch (thing) {
        case Thing::DanglingLink:
            return ::symlink(QFile::encodeName(elsewhere).constData(), native.constData()) == 0;
        case Thing::Fifo:
            return ::mkfifo(native.constData(), 0644) == 0;
        case Thing::LinkToFile: {
            QFile target(elsewhere);
            return target.open(QIODevice::WriteOnly) && target.write("mine") == 4 &&
                   ::symlink(QFile::encodeName(elsewhere).constData(), native.constData()) == 0;
        }
        case Thing::File: {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("mine") == 4;
        }
        case Thing::Folder:
            return QDir().mkdir(path);
        }
        return false;
    };
    for (const auto& [name, thing] : cases) {
        for (const bool both : {false, true}) {
            QTemporaryDir dir;
            QTemporaryDir outside;
            const QString elsewhere = outside.filePath(QStringLiteral("target"));
            ASSERT_TRUE(place(thing, dir.filePath(first), elsewhere)) << name;
            if (both) {
                ASSERT_TRUE(place(thing == Thing::Fifo ? Thing::DanglingLink : Thing::Fifo,
                                  dir.filePath(second),
                                  outside.filePath(QStringLiteral("target2"))))
                    << name;
            }
            const BackupStore store(dir.path());
            QString path, error;
            ASSERT_TRUE(store.store(ServoParams{}, QStringLiteral("S"), BackupAction::Write, &path,
                                    &error, when))
                << name << ": " << error.toStdString();
            EXPECT_EQ(QFileInfo(path).fileName(),
                      both ? QStringLiteral("20260708-091011-S-write-3.svo") : second)
                << name;
            // A zeroed block read back equal to ServoParams{} shows the new file holds what was
            // stored.
            EXPECT_EQ(blockOf(path), ServoParams{});
            struct stat st {};
            // lstat examines a link itself, not its target, so the checks below see what sat at
            // the first name.
            ASSERT_EQ(::lstat(QFile::encodeName(dir.filePath(first)).constData(), &st), 0);
            switch (thing) {
            case Thing::DanglingLink:
                EXPECT_TRUE(S_ISLNK(st.st_mode));
                // A dangling link followed while creating would have made the target in the other
                // folder.
                EXPECT_FALSE(QFileInfo::exists(elsewhere)) << "nothing made through the link";
                break;
            case Thing::Fifo:
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
                break;
            case Thing::LinkToFile:
            case Thing::File: {
                QFile f(thing == Thing::File ? dir.filePath(first) : elsewhere);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_EQ(f.readAll(), QByteArray("mine")) << name << ": not written over";
                break;
            }
            case Thing::Folder:
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                break;
            }
        }
    }
}

// "No backups" must mean there are none: a folder that can't be read says so and why.
TEST(BackupStore, AFolderThatCantBeReadIsNotAnEmptyOne) {
    QTemporaryDir dir;
    // The preset "stale" shows that list clears error when the folder is merely not made yet.
    QString error = QStringLiteral("stale");
    EXPECT_TRUE(BackupStore(dir.filePath(QStringLiteral("not-yet"))).list(&error).empty());
    EXPECT_TRUE(error.isEmpty()) << "a folder not made yet holds no backups";

    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(BackupStore(dir.filePath(QStringLiteral("file/backups"))).list(&error).empty());
    // The expected text comes from strerror, so the message carries the system's own wording for
    // ENOTDIR.
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
}

TEST(BackupStore, AFolderWithoutReadPermissionIsNotAnEmptyOne) {
    // Root reads a folder whatever its permissions, so the case cannot be set up as root.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions don't stop root from reading a folder; the command-line "
                        "test runs that case as another user";
    QTemporaryDir dir;
    QString error;
    const QString locked = dir.filePath(QStringLiteral("locked"));
    const BackupStore store(locked);
    ASSERT_TRUE(
        store.store(ServoParams{}, QStringLiteral("S"), BackupAction::Write, nullptr, &error));
    // All permissions are removed from the folder; they are given back to the owner afterwards so
    // the temporary folder can be deleted.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    EXPECT_TRUE(store.list(&error).empty());
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EACCES)));
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The lines about a backup folder that can't be read or made, word for word (those about a backup
// that couldn't be made are the message catalogue's).
TEST(BackupStore, MessagesSayWhatWasSentAndWhatCanBeDone) {
    EXPECT_EQ(
        BackupStore::unreadableText(QStringLiteral("/b"), QStringLiteral("Permission denied")),
        QStringLiteral("can't read the backups folder \"/b\": Permission denied"));

    // The folder that can't be made: with the system's reason.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = dir.filePath(QStringLiteral("file/backups"));
    QString error;
    EXPECT_FALSE(BackupStore(folder).store(ServoParams{}, QStringLiteral("S"), BackupAction::Write,
                                           nullptr, &error));
    // The folder that can't be made is quoted in full, followed by the system's reason.
    EXPECT_EQ(error, QStringLiteral("can't create the folder \"%1\": %2")
                         .arg(folder, QString::fromLocal8Bit(std::strerror(ENOTDIR))));
}

// ---------------------------------------------------------------------- the session's use

TEST(SessionBackups, WriteKeepsTheBlockTheServoHeldAndCostsNoExchange) {
    Scenario scenario;
    BackupRig rig(scenario);
    const ServoParams before = asParams(rig.sim.adapter().servoMemory());
    rig.session.writeParameters(rig.changedSettings());
    EXPECT_EQ(rig.lines.back(), QStringLiteral("Success write parameter!"));
    ASSERT_EQ(rig.backups().size(), 1u);
    EXPECT_EQ(rig.backups()[0].action, QStringLiteral("write"));
    EXPECT_EQ(rig.backups()[0].servoName, QStringLiteral("SERVO"));
    // The backup holds exactly the block the servo held before the WRITE, while the servo now
    // holds a different one.
    EXPECT_EQ(blockOf(rig.backups()[0].path), before);
    EXPECT_NE(asParams(rig.sim.adapter().servoMemory()), before);
    EXPECT_EQ(rig.commands(),
              std::vector<int>({CmdReadBlock, CmdReadBlock, CmdWriteBlock, CmdWriteBlock}))
        << "verify off: WRITE's own read and write only";
}

TEST(SessionBackups, DefaultKeepsTheBlockLastRead) {
    BackupRig rig;
    const ServoParams before = asParams(rig.sim.adapter().servoMemory());
    rig.session.restoreDefaults();
    ASSERT_EQ(rig.backups().size(), 1u);
    EXPECT_EQ(rig.backups()[0].action, QStringLiteral("default"));
    EXPECT_EQ(blockOf(rig.backups()[0].path), before);
    // The first command sent is the restore itself, so the backup came from the block the session
    // already held.
    EXPECT_EQ(rig.commands().front(), CmdRestoreDefaults) << "the backup needed no read";
}

TEST(SessionBackups, AnUpdateKeepsTheBlockBeforeTheErase) {
    BackupRig rig;
    const ServoParams before = asParams(rig.sim.adapter().servoMemory());
    rig.questions.file = servoprog::testing::writeServoFirmware(rig.dir);
    rig.session.updateFirmware();
    EXPECT_TRUE(rig.lines.contains(QStringLiteral("Success Update!")))
        << rig.lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(rig.backups().size(), 1u);
    EXPECT_EQ(rig.backups()[0].action, QStringLiteral("update"));
    EXPECT_EQ(blockOf(rig.backups()[0].path), before);
}

TEST(SessionBackups, ABackupThatCantBeMadeIsSaidAndTheWindowGoesOn) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // goOn is true, and the backups folder sits under a regular file, so every backup fails.
    BackupRig rig(Scenario(), true, dir.filePath(QStringLiteral("file/backups")));
    rig.session.writeParameters(rig.changedSettings());
    ASSERT_GE(rig.lines.size(), 2);
    // The warning is the second to last line, just before the WRITE's success line.
    EXPECT_TRUE(rig.lines[rig.lines.size() - 2].startsWith(QStringLiteral("Backup failed: ")));
    EXPECT_TRUE(rig.lines[rig.lines.size() - 2].contains(QStringLiteral("WRITE goes on")));
    EXPECT_EQ(rig.lines.back(), QStringLiteral("Success write parameter!"));
    EXPECT_FALSE(rig.session.backupRefused());
}

TEST(SessionBackups, RefusingWithoutABackupSendsNothingThatChangesTheServo) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = dir.filePath(QStringLiteral("file/backups"));
    {
        // With goOn false and no backup possible, WRITE still sends its two reads but no write,
        // and the servo's memory is unchanged.
        BackupRig rig(Scenario(), false, unwritable);
        const auto memory = rig.sim.adapter().servoMemory();
        rig.session.writeParameters(rig.changedSettings());
        EXPECT_TRUE(rig.session.backupRefused());
        EXPECT_EQ(rig.sim.adapter().servoMemory(), memory);
        EXPECT_EQ(rig.commands(), std::vector<int>({CmdReadBlock, CmdReadBlock}));
        EXPECT_FALSE(rig.lines.contains(QStringLiteral("Success write parameter!")));
    }
    {
        Scenario scenario;
        scenario.factory[ParamOffset::Angle] = 7;
        BackupRig rig(scenario, false, unwritable);
        rig.session.restoreDefaults();
        EXPECT_TRUE(rig.session.backupRefused());
        // Not even a read goes out for a refused restore.
        EXPECT_TRUE(rig.commands().empty());
    }
    {
        BackupRig rig(Scenario(), false, unwritable);
        rig.questions.file = servoprog::testing::writeServoFirmware(rig.dir);
        rig.session.updateFirmware();
        EXPECT_TRUE(rig.session.backupRefused());
        EXPECT_FALSE(rig.lines.contains(QStringLiteral("Update....Don't Remove device!")));
        // CmdBootData never appears, so nothing was erased or written to the firmware.
        for (int command : rig.commands())
            EXPECT_NE(command, CmdBootData) << "nothing erased or written";
    }
}

TEST(SessionBackups, VerifyCatchesAServoThatDropsWrites) {
    Scenario scenario;
    // The simulated servo does not store what it is sent; verifyWrites comes in through the
    // settings given to the session.
    scenario.stores = false;
    ToolSettings settings;
    settings.verifyWrites = true;
    BackupRig rig(scenario, true, QString(), settings);
    rig.session.writeParameters(rig.changedSettings());
    ASSERT_TRUE(rig.session.lastVerify().has_value());
    EXPECT_FALSE(rig.session.lastVerify()->ok);
    EXPECT_EQ(rig.session.lastVerify()->differing, 2) << "the angle and its copy";
    EXPECT_EQ(rig.session.lastVerify()->firstOffset, ParamOffset::Angle);
    EXPECT_EQ(rig.lines.back(),
              QStringLiteral("Verify failed: 2 of 95 bytes differ from what was written, the "
                             "first at offset %1.")
                  .arg(ParamOffset::Angle));
    // After a failed verify the session holds the block read back, not the one it sent.
    EXPECT_EQ(rig.session.servoBlock(), asParams(rig.sim.adapter().servoMemory()))
        << "what the servo really holds";
}

TEST(SessionBackups, VerifyPassesWhenTheServoStoresTheBlock) {
    BackupRig rig;
    // Verify turned on at run time instead of through the settings; it adds two reads after the
    // two writes.
    rig.session.setVerify(true);
    rig.session.writeParameters(rig.changedSettings());
    ASSERT_TRUE(rig.session.lastVerify().has_value());
    EXPECT_TRUE(rig.session.lastVerify()->ok);
    EXPECT_EQ(rig.lines.back(), QStringLiteral("Verify: the servo holds the block as written."));
    EXPECT_EQ(rig.commands(), std::vector<int>({CmdReadBlock, CmdReadBlock, CmdWriteBlock,
                                                CmdWriteBlock, CmdReadBlock, CmdReadBlock}));
}

} // namespace

namespace {

// A simulated servo's backups must never be taken for a real servo's: the window's session and
// every lane of a production run on --simulate keep theirs apart, and the real list stays as
// it was.
TEST(SimulatedBackups, SessionsOnASimulatedAdapterKeepTheirBackupsApart) {
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is pointed at a temporary home so both backup folders land under it; the old
    // value is put back at the end.
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const QString real = home.filePath(QStringLiteral("servoprog/backups"));
    const QString simulated = real + QStringLiteral("/simulated");
    EXPECT_EQ(BackupStore::defaultDirectory(), real);
    EXPECT_EQ(BackupStore::simulatedDirectory(), simulated);

    struct Case {
        bool simulate;
        bool scenario;
        QString directory;
    };
    // simulate set, or a scenario given alone, each chooses the simulated folder; only with
    // neither does the real folder come back.
    for (const Case& c :
         {Case{true, false, simulated}, Case{false, true, simulated}, Case{false, false, real}}) {
        DeviceOptions options;
        options.simulate = c.simulate;
        if (c.scenario)
            options.scenario = Scenario();
        EXPECT_EQ(options.backupDirectory(), c.directory);
    }

    DeviceOptions options;
    options.simulate = true;
    // A settings path with no file behind it makes load give the defaults.
    options.settingsPath = home.filePath(QStringLiteral("none.ini"));
    // makeParts builds the session from the options; when it cannot, session is null and error
    // says why.
    SessionThread::Parts parts = SessionThread::makeParts(options, QString());
    ASSERT_TRUE(parts.session) << parts.error.toStdString();
    ServoSession& session = *parts.session;
    EXPECT_EQ(session.backupStore().directory(), simulated);
    session.exchange().setSleeper([](std::chrono::milliseconds) {});
    session.start();
    QCoreApplication::processEvents();
    session.pollPresence();
    // The settings decoded from the servo's own block are written back, which still makes a WRITE
    // and so a backup.
    session.writeParameters(decodeSettings(session.servoBlock().value()));
    ASSERT_TRUE(session.lastWriteOk());

    // The one backup is found in the simulated folder and none among the real ones.
    ASSERT_EQ(BackupStore(simulated).list().size(), 1u) << "kept, in the simulated folder";
    EXPECT_TRUE(BackupStore(real).list().empty()) << "not among the real servos' backups";
    qputenv("XDG_DATA_HOME", saved);
}

} // namespace
