/*
 * Runs servoctl's doctor diagnosis and builds its result twice: as lines for people and as one
 * JSON object. runDoctor creates the device setup, records the settings file and its problems, and
 * searches udev rule folders for a rule naming the adapter's USB ids. It then waits for adapters
 * and, for each chosen one, reports its device node and access, checks it out, and runs
 * AdapterChecks' five steps in order over a ReportExchange. The steps share state through
 * AdapterChecks' flags: presence decides whether block reads run, and the write test needs a good
 * memory check and a stable block read.
 */
#include "doctor.h"

#include "commands.h"
#include "devicesetup.h"
#include "hidcontroller.h"
#include "hiddevice.h"
#include "identity.h"
#include "messages.h"
#include "presence.h"
#include "printable.h"
#include "safefile.h"
#include "servoctl.h"
#include "servoflows.h"
#include "servoparams.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace servoprog {

namespace {

// Uses the "servoctl" translation context, the same one the QT_TRANSLATE_NOOP step labels in
// runDoctor are marked with, so those labels translate when passed through here.
QString tr(const char* text) {
    return QCoreApplication::translate("servoctl", text);
}

// The values of a check's "result" field; they stay untranslated in the JSON, while the "text"
// field is translated.
const QString Passed = QStringLiteral("passed");
const QString Failed = QStringLiteral("failed");
const QString Skipped = QStringLiteral("skipped");

// Both ids are printed as four hex digits, zero-padded, joined by a colon; the same padding is
// used in findAdapterUdevRules' patterns.
QString usbIds() {
    return QStringLiteral("%1:%2")
        .arg(AdapterVendorId, 4, 16, QLatin1Char('0'))
        .arg(AdapterProductId, 4, 16, QLatin1Char('0'));
}

/// "crw-rw---- root:plugdev", as ls shows a node; empty when there is no such file.
QJsonObject nodeInfo(const QString& path) {
    // Zero-initialised. An empty path or a failing stat gives an empty object, which runDoctor
    // records as a null node with a "no such file" or "not a device file" line.
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // Only character devices and directories get their own type letter; every other file type, a
    // block device included, shows as '-'.
    QString mode = S_ISCHR(st.st_mode)   ? QStringLiteral("c")
                   : S_ISDIR(st.st_mode) ? QStringLiteral("d")
                                         : QStringLiteral("-");
    // Permission bit i is tested by shifting 0400 (owner read) right by i: i=0 tests 0400 for 'r',
    // i=2 tests 0100 for 'x', i=8 tests 0001. Mode 0660 gives "rw-rw----". Set-id and sticky bits
    // are not shown.
    const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        mode += (st.st_mode & (0400 >> i)) ? QLatin1Char(letters[i]) : QLatin1Char('-');
    // With no passwd or group entry for the id, the owner or group falls back to the bare number.
    const passwd* user = ::getpwuid(st.st_uid);
    const group* grp = ::getgrgid(st.st_gid);
    return QJsonObject{
        {QStringLiteral("mode"), mode},
        {QStringLiteral("owner"),
         user ? QString::fromLocal8Bit(user->pw_name) : QString::number(st.st_uid)},
        {QStringLiteral("group"),
         grp ? QString::fromLocal8Bit(grp->gr_name) : QString::number(st.st_gid)},
        {QStringLiteral("characterDevice"), bool(S_ISCHR(st.st_mode))},
    };
}

/// One check's outcome: what the report line says after its label, and its fields.
QJsonObject check(const QString& result, const QString& text, QJsonObject fields = {}) {
    // fields is taken by value and extended. "result" and "text" overwrite any keys of the same
    // name a caller passed.
    fields.insert(QStringLiteral("result"), result);
    fields.insert(QStringLiteral("text"), text);
    return fields;
}

// Two decimals, e.g. 1.234 becomes "1.23 ms".
QString ms(double value) {
    return QString::number(value, 'f', 2) + QStringLiteral(" ms");
}

/// The checks of one adapter, each needing the previous ones.
class AdapterChecks {
public:
    // Holds references only, so link and options must outlive the object. The steps are meant to
    // be called in runDoctor's order: memory sets m_memoryOk, presence sets m_servo, and
    // blockReads fills m_block and sets m_blockStable. writeTest reads all of them.
    AdapterChecks(ReportExchange& link, const DoctorOptions& options)
        : m_link(link), m_options(options) {}

    // An empty stopRequested function means a stop is never requested. runDoctor checks it between
    // steps, and polls() checks it between polls.
    bool stopped() const { return m_options.stopRequested && m_options.stopRequested(); }

    // Only the first byte read is judged. MarkerReady and 0 (a fresh adapter) both pass, and only
    // they set m_memoryOk. A failed read or any other value leaves it false and puts a short
    // reason in m_memoryProblem for writeTest's skip text.
    QJsonObject memory() {
        std::uint8_t marker[MarkerLength] = {};
        // Read only: a fresh adapter's marker is set by servoprog when it connects, not here.
        if (!m_link.readServoMemory(CmdReadMarker, 0, marker, MarkerLength)) {
            m_memoryProblem = tr("no answer to the marker read");
            return failed(tr("no answer to the marker read (%1)").arg(lastError()));
        }
        const QJsonObject fields{{QStringLiteral("marker"), marker[0]}};
        if (marker[0] == MarkerReady) {
            m_memoryOk = true;
            return check(Passed, tr("ready (marker 15)"), fields);
        }
        if (marker[0] == 0) {
            m_memoryOk = true;
            return check(Passed,
                         tr("a fresh adapter (marker 0): servoprog sets it to 15 when it "
                            "connects; doctor writes nothing"),
                         fields);
        }
        m_problem = true;
        m_memoryProblem = tr("marker %1").arg(marker[0]);
        return check(
            Failed,
            tr("marker %1: servoprog takes only an adapter whose marker is 15 (or a fresh one, 0)")
                .arg(marker[0]),
            fields);
    }

    // Each exchange in these checks is preceded by a ChunkPause. A missing reply or a bad status
    // fails before m_servo is set, so m_servo stays false and blockReads then skips.
    QJsonObject presence() {
        m_link.sleep(ReportExchange::ChunkPause);
        const PresencePoll poll = pollPresence(m_link);
        if (!poll.completed)
            return failed(tr("no answer to the presence poll (%1)").arg(lastError()));
        const auto& r = poll.reply;
        QJsonObject fields{
            {QStringLiteral("status"), r[ReplyStatus]},
            {QStringLiteral("error"), r[ReplyError]},
            {QStringLiteral("kind"), r[ReplyData]},
            {QStringLiteral("firmware"), QString::fromStdString(ServoIdentity::versionText(poll))}};
        if (!poll.goodStatus())
            return failed(tr("the adapter answered status %1, error %2 (a good answer is 1, 0)")
                              .arg(r[ReplyStatus])
                              .arg(r[ReplyError]),
                          fields);
        // A good status whose kind is KindNone means the adapter answered but holds no servo; this
        // counts as a failure.
        m_servo = poll.kind() != KindNone;
        fields.insert(QStringLiteral("servo"), m_servo);
        if (!m_servo) {
            m_problem = true;
            return check(Failed,
                         tr("no servo answers (kind %1, version %2): put one in the adapter")
                             .arg(r[ReplyData])
                             .arg(QString::fromStdString(ServoIdentity::versionText(poll))),
                         fields);
        }
        return check(Passed,
                     tr("a kind-%1 servo, firmware %2")
                         .arg(r[ReplyData])
                         .arg(QString::fromStdString(ServoIdentity::versionText(poll))),
                     fields);
    }

    // Reads the whole block twice from offset 0, first into m_block (kept for writeTest), then
    // into a local copy, and compares the two byte by byte. Only identical reads set
    // m_blockStable; a failed read returns at once and leaves it false.
    QJsonObject blockReads() {
        if (!m_servo)
            return skipped(tr("no servo"));
        ServoParams second{};
        // One loop body serves both reads. Comparing the pointer with &m_block tells which read
        // failed, for the message.
        for (ServoParams* block : {&m_block, &second}) {
            m_link.sleep(ReportExchange::ChunkPause);
            if (!m_link.readServoMemory(CmdReadBlock, 0, block->data(), ServoBlockLength))
                return failed(tr("reading the block %1 failed (%2)")
                                  .arg(block == &m_block ? tr("the first time") : tr("again"))
                                  .arg(lastError()));
        }
        QJsonArray differing;
        // Collects every differing offset. If offsets 3 and 40 differ, the result is [3, 40] and
        // the message says "differ in 2".
        for (std::size_t i = 0; i < m_block.size(); ++i)
            if (m_block[i] != second[i])
                differing.append(int(i));
        const QJsonObject fields{
            {QStringLiteral("identical"), differing.isEmpty()},
            {QStringLiteral("differingOffsets"), differing},
            {QStringLiteral("servoName"),
             QString::fromStdString(ServoIdentity::trimmedName(m_block.data()))},
            {QStringLiteral("manufactured"),
             QString::fromStdString(ServoIdentity::madeText(m_block.data()))}};
        if (!differing.isEmpty())
            return failed(
                tr("the two reads differ in %1 of 95 bytes: the link or the servo is unreliable")
                    .arg(differing.size()),
                fields);
        m_blockStable = true;
        return check(Passed,
                     tr("read twice, identical (servo \"%1\", made %2)")
                         .arg(QString::fromStdString(ServoIdentity::trimmedName(m_block.data())),
                              QString::fromStdString(ServoIdentity::madeText(m_block.data()))),
                     fields);
    }

    // Sends up to m_options.polls presence polls and stops early on a stop request. Each round
    // trip is timed from just before the poll until it returns; the pause before it is not timed.
    // An unanswered poll counts in asked but adds no time. With polls at 0 or less, asked is 0 and
    // the check fails as "none of 0 polls".
    QJsonObject polls() {
        std::vector<double> times;
        int good = 0;
        int asked = 0;
        for (; asked < m_options.polls && !stopped(); ++asked) {
            m_link.sleep(ReportExchange::ChunkPause);
            QElapsedTimer clock;
            clock.start();
            const PresencePoll poll = pollPresence(m_link);
            // Nanoseconds to milliseconds: 1,500,000 ns gives 1.5.
            const double elapsed = double(clock.nsecsElapsed()) / 1e6;
            if (!poll.completed)
                continue;
            times.push_back(elapsed);
            good += poll.goodStatus() ? 1 : 0;
        }
        QJsonObject fields{{QStringLiteral("count"), asked},
                           {QStringLiteral("answered"), int(times.size())},
                           {QStringLiteral("goodStatus"), good}};
        if (times.empty())
            return failed(tr("none of %1 polls was answered (%2)").arg(asked).arg(lastError()),
                          fields);
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        // For odd n this takes the middle time. For even n it averages the two middle ones: {1, 2,
        // 4, 9} gives (2 + 4) / 2 = 3.
        const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        fields.insert(QStringLiteral("latencyMs"),
                      QJsonObject{{QStringLiteral("min"), times.front()},
                                  {QStringLiteral("median"), median},
                                  {QStringLiteral("max"), times.back()}});
        const QString text = tr("%1 of %2 answered (%3 with a good status); round trip min %4, "
                                "median %5, max %6")
                                 .arg(n)
                                 .arg(asked)
                                 .arg(good)
                                 .arg(ms(times.front()), ms(median), ms(times.back()));
        // Any unanswered poll or any answer with a bad status fails the check, even though
        // latencies were measured. For example, 20 asked and 19 answered is a failure.
        if (int(n) < asked || good < asked) {
            m_problem = true;
            return check(Failed, text, fields);
        }
        return check(Passed, text, fields);
    }

    // When --write-test is off, it returns Skipped through check() and not skipped(), so this case
    // alone raises no problem. Otherwise it needs a passed memory check, a stable block, and a
    // stored backup, and each missing one is a skip that counts as a problem.
    QJsonObject writeTest() {
        if (!m_options.writeTest)
            return check(Skipped, tr("not run (--write-test writes a changed block, then the "
                                     "servo's own block back)"));
        // An adapter that failed its memory check is one servoprog would not use either.
        if (!m_memoryOk)
            return skipped(tr("the adapter failed its memory check (%1)").arg(m_memoryProblem));
        if (!m_blockStable)
            return skipped(tr("the block was not read twice alike, so it is not written back"));
        QString backup;
        QString error;
        // The backup callback must exist and succeed. It returns the file it wrote in backup,
        // which goes into the fields and into the restore-failure text. If error comes back empty,
        // the text says "no backup store".
        if (!m_options.backup || !m_options.backup(m_block, &backup, &error))
            return skipped(tr("the servo's block could not be kept as a backup first (%1)")
                               .arg(error.isEmpty() ? tr("no backup store") : error));

        // Writing back the very bytes the servo holds proves nothing: a servo that drops every
        // write reads back the same. One setting is stepped by one instead: PWM power of set 1,
        // which both kinds hold and which takes any value.
        ServoParams changed = m_block;
        std::uint8_t& pwm = changed[ParamOffset::Set1Pwm];
        // Stepping down at the top (0xFF to 0xFE) avoids wrapping to 0. This guarantees the test
        // block differs from m_block at that offset, e.g. 0x40 becomes 0x41.
        pwm = pwm == 0xFF ? 0xFE : std::uint8_t(pwm + 1);
        const WriteBack test = writeAndReadBack(changed);
        // Whatever the test write did, even half of it, the servo gets its own block back.
        const WriteBack restore = writeAndReadBack(m_block);

        const QJsonObject fields{{QStringLiteral("backup"), backup},
                                 {QStringLiteral("changedOffset"), int(ParamOffset::Set1Pwm)},
                                 {QStringLiteral("differingOffsets"), test.differing},
                                 {QStringLiteral("differingBytes"), int(test.differing.size())},
                                 {QStringLiteral("restored"), restore.ok()},
                                 {QStringLiteral("restoreDifferingOffsets"), restore.differing}};
        // Test and restore problems are joined with "; " into one failed line, so both are
        // reported when both occur.
        QStringList problems;
        if (!test.ok())
            problems << (test.error.isEmpty()
                             ? tr("the servo did not keep the changed block: %1 read back "
                                  "otherwise than written")
                                   .arg(offsetsText(test.differing))
                             : tr("the changed block: %1").arg(test.error));
        if (!restore.ok())
            problems << tr("its own block could not be restored (%1); it is kept in %2, and "
                           "servoctl write %2 puts it back")
                            .arg(restore.error.isEmpty() ? tr("%1 read back otherwise than written")
                                                               .arg(offsetsText(restore.differing))
                                                         : restore.error,
                                 backup);
        if (!problems.isEmpty())
            return failed(problems.join(QStringLiteral("; ")), fields);
        return check(Passed,
                     tr("a block with PWM power stepped by one was stored and read back, then the "
                        "servo's own block (kept in %1) restored and read back")
                         .arg(backup),
                     fields);
    }

    bool problem() const { return m_problem; }

private:
    /// One block written and read back: the offsets that read back otherwise than written, or
    /// the step that failed.
    struct WriteBack {
        // An empty error means both the write and the read-back happened, and differing then lists
        // the offsets that read back otherwise. ok() needs both to be empty.
        QString error;
        QJsonArray differing;
        bool ok() const { return error.isEmpty() && differing.isEmpty(); }
    };

    // Writes the full block from offset 0 after a pause. It then reads it back with verifyWrite
    // and copies the mismatching offsets. A failed write returns before any read-back, and a
    // failed read-back returns with an empty differing list.
    WriteBack writeAndReadBack(const ServoParams& block) {
        WriteBack result;
        m_link.sleep(ReportExchange::ChunkPause);
        if (!m_link.writeServoMemory(CmdWriteBlock, 0, block.data(), ServoBlockLength)) {
            result.error = tr("writing it failed: %1").arg(lastError());
            return result;
        }
        // The same read-back as WRITE's verify.
        const VerifyOutcome verified = verifyWrite(m_link, block);
        if (!verified.blockRead) {
            result.error = tr("reading it back failed: %1").arg(lastError());
            return result;
        }
        for (int offset : verified.offsets)
            result.differing.append(offset);
        return result;
    }

    // [7] gives "offset 7"; [3, 9] gives "offsets 3, 9".
    static QString offsetsText(const QJsonArray& offsets) {
        QStringList numbers;
        for (const QJsonValue& offset : offsets)
            numbers << QString::number(offset.toInt());
        return (offsets.size() == 1 ? tr("offset %1") : tr("offsets %1"))
            .arg(numbers.join(QStringLiteral(", ")));
    }

    // With no active adapter, or an empty error text, it returns "no reason given", so the
    // parenthesised reasons in messages are never blank.
    QString lastError() const {
        const QString text = m_link.activeAdapter
                                 ? QString::fromStdString(m_link.activeAdapter->lastError())
                                 : QString();
        return text.isEmpty() ? tr("no reason given") : text;
    }
    // Both helpers set m_problem. skipped() drops any fields and prefixes "not run: ".
    QJsonObject failed(const QString& text, const QJsonObject& fields = {}) {
        m_problem = true;
        return check(Failed, text, fields);
    }
    QJsonObject skipped(const QString& why) {
        m_problem = true;
        return check(Skipped, tr("not run: %1").arg(why));
    }

    ReportExchange& m_link;
    const DoctorOptions& m_options;
    // Set by every failure and by skipped(), and read by runDoctor through problem(). Steps
    // skipped because of a stop go through check(), so they do not set it.
    bool m_problem = false;
    bool m_servo = false;
    bool m_blockStable = false;
    bool m_memoryOk = false;
    QString m_memoryProblem;
    // The first of blockReads' two reads: the block writeTest changes one byte of and then writes
    // back unchanged.
    ServoParams m_block{};
};

// An empty wanted string chooses every device. Otherwise the device's path or its non-empty serial
// number must equal it exactly.
bool chosen(const HidDevice* device, const QString& wanted) {
    const std::string name = wanted.toStdString();
    return name.empty() || device->path() == name ||
           (!device->serialNumber().empty() && device->serialNumber() == name);
}

/// Waits for the controller to announce at least one adapter, or for wait to pass.
void waitForAdapters(HidController& controller, const DoctorOptions& options) {
    // The local loop ends on the first of three events: an arrival after which some programming
    // adapter is listed, a stop request seen by the 50 ms timer, or options.wait passing. Any
    // programming adapter ends the wait, whether or not it is the one options.adapter names.
    controller.start();
    auto found = [&controller] {
        const auto devices = controller.devices();
        return std::any_of(devices.begin(), devices.end(), isProgrammingAdapter);
    };
    QEventLoop loop;
    QObject::connect(&controller, &HidController::arrival, &loop, [&] {
        if (found())
            loop.quit();
    });
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &loop, [&] {
        if (options.stopRequested && options.stopRequested())
            loop.quit();
    });
    stopWatch.start(50);
    QTimer::singleShot(options.wait, &loop, &QEventLoop::quit);
    // Backends announce what is plugged in once the event loop runs.
    QTimer::singleShot(0, &loop, [&] {
        if (found())
            loop.quit();
    });
    // The connections use &loop as their context and the timers are locals, so nothing here fires
    // after the function returns.
    loop.exec();
}

} // namespace

// Order matters: findAdapterUdevRules treats a file in an earlier folder as hiding a same-named
// file in a later one.
QStringList udevRuleDirectories() {
    return {QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/run/udev/rules.d"),
            QStringLiteral("/usr/local/lib/udev/rules.d"), QStringLiteral("/usr/lib/udev/rules.d"),
            QStringLiteral("/lib/udev/rules.d")};
}

// A file is listed once if any line that does not start with '#' holds both an idVendor and an
// idProduct comparison with the adapter's ids. Matching ignores case and allows extra leading
// zeros. Both ids must be on the same line. Unreadable files, or files over 1 MiB as limited
// below, are skipped silently.
QStringList findAdapterUdevRules(const QStringList& dirs) {
    // Static, so the patterns are built and compiled once per process.
    static const QRegularExpression vendor(QStringLiteral("idVendor\\}\\s*==\\s*\"0*%1\"")
                                               .arg(AdapterVendorId, 4, 16, QLatin1Char('0')),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression product(QStringLiteral("idProduct\\}\\s*==\\s*\"0*%1\"")
                                                .arg(AdapterProductId, 4, 16, QLatin1Char('0')),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    QSet<QString> names;
    QSet<QString> seen;
    for (const QString& dir : dirs) {
        const QFileInfoList files =
            QDir(dir).entryInfoList({QStringLiteral("*.rules")}, QDir::Files, QDir::Name);
        for (const QFileInfo& file : files) {
            // /lib is /usr/lib on most systems: the same file counts once.
            const QString real = file.canonicalFilePath();
            if (seen.contains(real))
                continue;
            seen.insert(real);
            // A file of the same name in a folder before this one is the one udev reads.
            if (names.contains(file.fileName()))
                continue;
            names.insert(file.fileName());
            QByteArray text;
            QString reason;
            if (readBoundedFile(file.filePath(), 1024 * 1024, &text, &reason) != FileRead::Ok)
                continue;
            for (const QByteArray& raw : text.split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                if (line.startsWith(QLatin1Char('#')))
                    continue;
                if (line.contains(vendor) && line.contains(product)) {
                    found << file.filePath();
                    break;
                }
            }
        }
    }
    return found;
}

// A DeviceSetup failure returns only setupError, with no lines and no JSON. After that, a missing
// adapter, an adapter not opened, or a check problem sets problemFound. A missing udev rule and
// settings problems are reported but do not set it.
DoctorReport runDoctor(const DoctorOptions& options) {
    DoctorReport report;
    QString error;
    const std::unique_ptr<DeviceSetup> devices = DeviceSetup::create(options.devices, &error);
    if (!devices) {
        report.setupError = error;
        return report;
    }
    // The diagnostic handler is installed for trace failures only when the caller gave one.
    if (options.diagnostic)
        devices->setTraceFailureHandler(options.diagnostic);
    QJsonObject& json = report.json;
    json.insert(QStringLiteral("command"), QStringLiteral("doctor"));
    json.insert(QStringLiteral("version"), QLatin1String(ServoctlVersion));
    report.lines << tr("servoctl doctor %1").arg(QLatin1String(ServoctlVersion));

    // Settings: a bad value falls back to its default, which may be why something fails.
    const QString settingsPath = options.devices.settingsPath.isEmpty()
                                     ? ToolSettings::defaultPath()
                                     : options.devices.settingsPath;
    // With no settings path given, the default path is reported. A missing file shows as "exists":
    // false and " (none there)", not as a problem.
    json.insert(QStringLiteral("settings"),
                QJsonObject{{QStringLiteral("path"), settingsPath},
                            {QStringLiteral("exists"), QFileInfo::exists(settingsPath)},
                            {QStringLiteral("problems"),
                             QJsonArray::fromStringList(devices->settingsProblems())},
                            {QStringLiteral("bootReplyTimeoutMs"),
                             qint64(devices->settings().bootReplyTimeout.count())}});
    report.lines << tr("Settings: %1%2; boot replies waited for up to %3 ms")
                        .arg(settingsPath,
                             QFileInfo::exists(settingsPath) ? QString() : tr(" (none there)"))
                        .arg(devices->settings().bootReplyTimeout.count());
    for (const QString& problem : devices->settingsProblems())
        report.lines << QStringLiteral("  ") + problem;

    const QStringList rules = findAdapterUdevRules(options.ruleDirectories);
    json.insert(QStringLiteral("udevRule"),
                QJsonObject{{QStringLiteral("installed"), !rules.isEmpty()},
                            {QStringLiteral("files"), QJsonArray::fromStringList(rules)},
                            {QStringLiteral("searched"),
                             QJsonArray::fromStringList(options.ruleDirectories)}});
    if (rules.isEmpty())
        report.lines << tr("udev rule for %1: none in %2. Without it only root may open the "
                           "adapter: install packaging/linux/70-servoprog.rules (see README)")
                            .arg(usbIds(), options.ruleDirectories.join(QStringLiteral(", ")));
    else
        report.lines << tr("udev rule for %1: %2").arg(usbIds(), rules.join(QStringLiteral(", ")));

    HidController& controller = *devices->controller();
    waitForAdapters(controller, options);
    std::vector<HidDevice*> adapters;
    // Keeps only programming adapters chosen by --adapter, in the controller's listing order.
    for (HidDevice* device : controller.devices())
        if (isProgrammingAdapter(device) && chosen(device, options.adapter))
            adapters.push_back(device);
    if (adapters.empty()) {
        report.problemFound = true;
        report.lines << (options.adapter.isEmpty()
                             ? tr("Adapters: none (USB %1) found within %2 s")
                                   .arg(usbIds())
                                   .arg(double(options.wait.count()) / 1000.0)
                             : tr("Adapters: no adapter \"%1\" found within %2 s")
                                   .arg(options.adapter)
                                   .arg(double(options.wait.count()) / 1000.0));
    } else {
        report.lines << tr("Adapters: %1").arg(adapters.size());
    }

    // openProblem keeps the last deviceProblem text. The context object ties the connection to
    // this function, so it is dropped when the function returns.
    QString openProblem;
    QObject context;
    QObject::connect(&controller, &HidController::deviceProblem, &context,
                     [&openProblem](const QString& text) { openProblem = text; });
    QJsonArray adapterList;
    for (HidDevice* device : adapters) {
        if (options.stopRequested && options.stopRequested())
            break;
        const QString path = QString::fromStdString(device->path());
        QJsonObject entry{
            {QStringLiteral("path"), path},
            {QStringLiteral("serial"), QString::fromStdString(device->serialNumber())},
            {QStringLiteral("product"), QString::fromStdString(device->productName())}};
        report.lines << tr("Adapter %1").arg(path);
        report.lines << tr("  product: %1")
                            .arg(QString::fromStdString(printableText(device->productName())));
        report.lines << tr("  serial: %1")
                            .arg(device->serialNumber().empty()
                                     ? QStringLiteral("-")
                                     : QString::fromStdString(
                                           printableText(device->serialNumber())));
        // A path that is not a file gives a null node. QDir::isAbsolutePath picks which line to
        // print: an absolute path means "no such file", otherwise "not a device file".
        const QJsonObject node = nodeInfo(path);
        entry.insert(QStringLiteral("node"), node.isEmpty() ? QJsonValue() : QJsonValue(node));
        const QString noNode = QDir::isAbsolutePath(path) ? tr("  node: no such file")
                                                          : tr("  node: none (not a device file)");
        report.lines << (node.isEmpty() ? noNode
                                        : tr("  node: %1 %2:%3")
                                              .arg(node.value(QStringLiteral("mode")).toString(),
                                                   node.value(QStringLiteral("owner")).toString(),
                                                   node.value(QStringLiteral("group")).toString()));
        const QString access = QString::fromStdString(device->accessProblem());
        entry.insert(QStringLiteral("accessible"), access.isEmpty());
        entry.insert(QStringLiteral("accessProblem"), access);
        report.lines << (access.isEmpty() ? tr("  this user: may read and write it")
                                          : tr("  this user: %1").arg(access));

        // Opening it is the real test of the permissions.
        openProblem.clear();
        HidDevice* opened = nullptr;
        // The filter limits checkOutById to this exact device, so another adapter with the same
        // ids is not taken. It is cleared at once so later check-outs are unfiltered. A device
        // already checked out is not opened and counts as failed.
        if (!device->isCheckedOut()) {
            controller.setCheckOutFilter([device](const HidDevice* d) { return d == device; });
            opened = controller.checkOutById(AdapterVendorId, AdapterProductId);
            controller.setCheckOutFilter(nullptr);
        }
        entry.insert(QStringLiteral("opened"), opened != nullptr);
        // Another program's exchanges would be mixed with the checks': who it is, so it can
        // be closed.
        const std::optional<LockHolder> refused = controller.refusedBy(device);
        // A program that refused this open takes precedence. Otherwise heldElsewhere is asked. A
        // pid of 0 or less is written as null.
        const std::optional<LockHolder> holder =
            refused ? refused : HidController::heldElsewhere(device);
        entry.insert(QStringLiteral("inUseBy"),
                     holder ? QJsonValue(QJsonObject{
                                  {QStringLiteral("pid"),
                                   holder->pid > 0 ? QJsonValue(holder->pid) : QJsonValue()},
                                  {QStringLiteral("program"), holder->program}})
                            : QJsonValue());
        if (!opened) {
            report.problemFound = true;
            // The reason is chosen in this order: the refusing program and a hint to close it,
            // then the controller's deviceProblem text, then "it is in use".
            const QString why = refused ? QString::fromStdString(inUseText(
                                              refused->pid, refused->program.toStdString())) +
                                              tr("; close it and run doctor again")
                                : openProblem.isEmpty() ? tr("it is in use")
                                                        : openProblem;
            entry.insert(QStringLiteral("openProblem"), why);
            report.lines << tr("  open: failed: %1").arg(why);
            adapterList.append(entry);
            continue;
        }
        report.lines << tr("  open: yes");

        // A fresh link per adapter. options.sleeper, when set, replaces the link's own sleeping
        // for the ChunkPause waits.
        ReportExchange link;
        if (options.sleeper)
            link.setSleeper(options.sleeper);
        link.activeAdapter = opened;
        AdapterChecks checks(link, options);
        QJsonObject results;
        // Order is fixed because later steps read flags set by earlier ones. Keys stay
        // untranslated in the JSON, while labels are only marked here and translated by tr() when
        // printed.
        const struct {
            const char* key;
            const char* label;
            QJsonObject (AdapterChecks::*run)();
        } steps[] = {
            {"memoryCheck", QT_TRANSLATE_NOOP("servoctl", "memory check"), &AdapterChecks::memory},
            {"presence", QT_TRANSLATE_NOOP("servoctl", "presence"), &AdapterChecks::presence},
            {"blockReads", QT_TRANSLATE_NOOP("servoctl", "block reads"),
             &AdapterChecks::blockReads},
            {"polls", QT_TRANSLATE_NOOP("servoctl", "polls"), &AdapterChecks::polls},
            {"writeTest", QT_TRANSLATE_NOOP("servoctl", "write test"), &AdapterChecks::writeTest},
        };
        for (const auto& step : steps) {
            // After a stop, each remaining step is recorded as skipped without raising a problem.
            const QJsonObject result = checks.stopped()
                                           ? check(Skipped, tr("not run: stopped by a signal"))
                                           : (checks.*step.run)();
            results.insert(QLatin1String(step.key), result);
            // The check's text is passed through printableText before it becomes a report line.
            report.lines
                << QStringLiteral("  %1: %2")
                       .arg(tr(step.label),
                            QString::fromStdString(printableText(
                                result.value(QStringLiteral("text")).toString().toStdString())));
        }
        // Released after all five steps, whatever their results, before the next adapter is
        // opened.
        controller.release(opened);
        entry.insert(QStringLiteral("checks"), results);
        // Earlier problems are kept; an adapter's checks can only add one.
        report.problemFound = report.problemFound || checks.problem();
        adapterList.append(entry);
    }
    json.insert(QStringLiteral("adapters"), adapterList);
    // problemFound is written after all adapters, so it covers every adapter and the earlier setup
    // steps.
    json.insert(QStringLiteral("problemFound"), report.problemFound);
    report.lines << (report.problemFound
                         ? tr("Result: a problem was found (see above). Attach the output of "
                              "servoctl doctor --json to a bug report.")
                         : tr("Result: no problem found."));
    return report;
}

} // namespace servoprog
