#include "production.h"

#include "backupstore.h"
#include "commands.h"
#include "firmwarefile.h"
#include "identity.h"
#include "profile.h"
#include "safefile.h"
#include "servokinds.h"
#include "simcontroller.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTimer>

namespace servoprog {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("production", text);
}

} // namespace

// ------------------------------------------------------------------------------- the job

std::optional<ProductionJob> ProductionJob::fromProfile(const QString& path, QString* error) {
    // Profiles are small; anything near this is not one.
    constexpr qint64 Limit = 1024 * 1024;
    QByteArray bytes;
    QString reason;
    if (readBoundedFile(path, Limit, &bytes, &reason) != FileRead::Ok) {
        *error = tr("Can't read the profile \"%1\": %2").arg(path, reason);
        return std::nullopt;
    }
    ProductionJob job;
    if (QFileInfo(path).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0) {
        int kind = 3;
        std::string refusal;
        const std::optional<ServoParams> block =
            importProfile(bytes.toStdString(), &refusal, &kind);
        if (!block) {
            *error = tr("The profile \"%1\" can't be used: %2")
                         .arg(path, QString::fromStdString(refusal));
            return std::nullopt;
        }
        job.profile = *block;
        job.kind = kindCode(kind);
        return job;
    }
    if (bytes.size() != static_cast<qsizetype>(ServoBlockLength)) {
        *error = tr("The profile \"%1\" is not a parameter file: %2 bytes, not 95")
                     .arg(path)
                     .arg(bytes.size());
        return std::nullopt;
    }
    std::copy(bytes.begin(), bytes.end(), job.profile.begin());
    return job;
}

bool ProductionJob::setFirmware(const QString& path, const ToolSettings& settings, QString* error) {
    const FirmwarePreflight verdict = checkFirmwareFile(path.toStdString(), settings);
    if (!verdict.ok) {
        *error = QString::fromStdString(verdict.message);
        return false;
    }
    firmwarePath = path;
    return true;
}

// ---------------------------------------------------------------------------- the record

QJsonObject UnitRecord::json() const {
    return QJsonObject{
        {QStringLiteral("time"), time.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("adapter"), adapter},
        {QStringLiteral("servo"), servoName.trimmed()},
        {QStringLiteral("manufactured"), made},
        {QStringLiteral("firmwareBefore"), firmwareBefore},
        {QStringLiteral("firmwareAfter"), firmwareAfter},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("result"), passed ? QStringLiteral("pass") : QStringLiteral("fail")},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("seconds"), double(duration.count()) / 1000.0}};
}

void ProductionSummary::add(const UnitRecord& record) {
    ++units;
    (record.passed ? passed : failed) += 1;
    unitTime += record.duration;
}

double ProductionSummary::secondsPerUnit() const {
    return units ? double(unitTime.count()) / 1000.0 / units : 0.0;
}

QString ProductionSummary::text() const {
    QString perUnit = units ? tr(", %1 s per unit").arg(secondsPerUnit(), 0, 'f', 1) : QString();
    const QString unitCount = units == 1 ? tr("1 unit") : tr("%1 units").arg(units);
    QString asked;
    if (count > 0)
        asked = units >= count ? tr(" (all %1 asked for)").arg(count)
                               : tr(" (%1 of %2 asked for)").arg(units).arg(count);
    return tr("%1, %2 passed, %3 failed%4%5")
        .arg(unitCount)
        .arg(passed)
        .arg(failed)
        .arg(perUnit, asked);
}

QJsonObject ProductionSummary::json() const {
    QJsonObject out{{QStringLiteral("units"), units},
                    {QStringLiteral("passed"), passed},
                    {QStringLiteral("failed"), failed},
                    {QStringLiteral("seconds"), double(elapsed.count()) / 1000.0},
                    {QStringLiteral("secondsPerUnit"), secondsPerUnit()}};
    if (count > 0)
        out.insert(QStringLiteral("count"), count);
    return out;
}

bool UnitAllowance::take() {
    int taken = m_taken.load();
    do {
        if (m_total > 0 && taken >= m_total)
            return false;
    } while (!m_taken.compare_exchange_weak(taken, taken + 1));
    return true;
}

// ------------------------------------------------------------------------------- the lane

/// The update's questions in a run: the job's firmware, and no to a servo whose model can't be
/// checked (nobody is there to judge it; the unit fails).
class ProductionLane::Questions : public UpdateQuestions {
public:
    explicit Questions(const QString& file) : m_file(file.toStdString()) {}
    std::string firmwareFile() override { return m_file; }
    bool confirmModel(const std::string&) override { return false; }

private:
    std::string m_file;
};

ProductionLane::ProductionLane(ServoSession& session, ProductionJob job, QString adapter,
                               QObject* parent)
    : QObject(parent), m_session(session), m_job(std::move(job)), m_adapter(std::move(adapter)),
      m_questions(std::make_unique<Questions>(m_job.firmwarePath)) {
    qRegisterMetaType<UnitRecord>();
    qRegisterMetaType<ProductionLane::Step>();
    // Queued: a unit runs after the poll that found the servo has returned.
    connect(&m_session, &ServoSession::linkStateChanged, this, &ProductionLane::onStateChanged,
            Qt::QueuedConnection);
    // Told by every presence poll that got a clean answer, servo or none; an answer with a
    // bad status tells nothing, so a glitch is never counted as an empty adapter.
    connect(&m_session, &ServoSession::secondKindPageChanged, this,
            &ProductionLane::onPresenceAnswered);
    // Every block the session reads or writes is of the servo in the adapter at that moment:
    // the restarted servo's identity is the one read after its update.
    connect(&m_session, &ServoSession::servoBlockChanged, this, [this] { m_blockStale = false; });
    m_restartBound.setSingleShot(true);
    connect(&m_restartBound, &QTimer::timeout, this, &ProductionLane::onRestartOverdue);
    m_session.setQuestions(m_questions.get());
}

ProductionLane::~ProductionLane() {
    m_session.setQuestions(nullptr);
}

void ProductionLane::start() {
    m_stopping = false;
    setStep(m_session.adapterReady() ? Step::WaitingForServo : adapterAbsentStep());
    QTimer::singleShot(0, this, &ProductionLane::onStateChanged);
}

void ProductionLane::stop() {
    m_stopping = true;
    // A unit under way ends first, whatever it waits on: its wait for a restart is bounded.
    if (!m_unitOpen)
        setStep(Step::Stopped);
}

void ProductionLane::onPresenceAnswered() {
    if (m_session.servoPresent()) {
        m_absentPolls = 0;
        return;
    }
    if (m_absentPolls < SettledAbsencePolls && ++m_absentPolls == SettledAbsencePolls &&
        m_awaitingRemoval)
        // No state change comes with another empty answer: the lane looks again itself.
        QMetaObject::invokeMethod(this, &ProductionLane::onStateChanged, Qt::QueuedConnection);
}

void ProductionLane::onStateChanged() {
    if (m_step == Step::Stopped || m_inUnit)
        return;
    if (m_step == Step::WaitingForRestart) {
        awaitRestart();
        return;
    }
    const LinkState& state = m_session.state();
    if (!state.adapterReady) {
        if (settledAs(false, false))
            endPlayedOut();
        else
            setStep(adapterAbsentStep());
        return;
    }
    m_hadAdapter = true;
    if (m_step == Step::WaitingForAdapter || m_step == Step::Paused)
        setStep(m_awaitingRemoval ? Step::WaitingForRemoval : Step::WaitingForServo);
    if (state.pollBusy)
        return;
    if (!state.servoPresent) {
        if (m_awaitingRemoval && m_absentPolls >= SettledAbsencePolls) {
            m_awaitingRemoval = false;
            m_lastServo.reset();
            setStep(Step::WaitingForServo);
        }
        if (settledAs(true, false))
            endPlayedOut();
        return;
    }
    // A servo back after a short absence, or in the adapter that was pulled and plugged in
    // again, is the last unit's unless it is known to be another.
    if (m_awaitingRemoval && !isAnotherServo()) {
        if (settledAs(true, true))
            // A servo no one will ever take out: the unit is done and recorded, the lane too.
            endPlayedOut();
        return;
    }
    m_awaitingRemoval = false;
    m_lastServo.reset();
    takeServo();
}

void ProductionLane::takeServo() {
    if (m_allowance && !m_allowance->take()) {
        m_stopping = true;
        m_stoppedText = tr("Stopped: no units left of the %1 asked for").arg(m_allowance->total());
        setStep(Step::Stopped);
        return;
    }
    beginUnit();
}

void ProductionLane::beginUnit() {
    m_inUnit = true;
    m_unitOpen = true;
    m_unit = UnitRecord();
    m_unit.adapter = m_adapter;
    m_unitStart = QDateTime::currentDateTimeUtc();
    // The kind and version are this servo's own presence answer; name and date come only from
    // a block read from it, so a failed read leaves them empty, never the previous servo's.
    m_unit.kind = kindNumber(m_session.servoKind());
    m_unit.firmwareBefore = m_session.servoFirmware();
    m_unitIdentity = currentIdentity();
    if (m_unitIdentity) {
        m_unit.servoName = m_unitIdentity->name;
        m_unit.made = m_unitIdentity->made;
    } else {
        if (!finishIfTakenOut(tr("the identity read")))
            finishUnit(UnitOutcome::IdentityUnread, tr("the servo's block could not be read"));
        return;
    }
    if (m_session.servoKind() != m_job.kind) {
        finishUnit(UnitOutcome::WrongKind, tr("a kind-%1 servo; the profile is for kind %2")
                                               .arg(m_unit.kind)
                                               .arg(kindNumber(m_job.kind)));
        return;
    }
    if (m_job.firmwarePath.isEmpty()) {
        writeProfile();
        return;
    }
    setStep(Step::Updating);
    const UpdateResult update = m_session.updateFirmware();
    if (update.outcome != UpdateResult::Outcome::Updated) {
        const std::optional<UnitOutcome> gone = takenOutDuring();
        // Some of an update's ways out leave the poll off until the adapter comes again; a
        // lane must go on seeing its servos come and go.
        if (m_session.adapterReady() && !m_session.pollTimer().isActive())
            m_session.pollTimer().start();
        if (gone) {
            finishTakenOut(*gone, tr("the firmware update"));
            return;
        }
        const bool refused = update.outcome == UpdateResult::Outcome::BackupRefused;
        const QString line = QString::fromStdString(update.line);
        const QString why = refused ? refusedBackup(line) : line;
        finishUnit(refused ? UnitOutcome::BackupRefused : UnitOutcome::UpdateFailed,
                   tr("firmware update failed: %1").arg(why.isEmpty() ? tr("no answer") : why));
        return;
    }
    // The servo restarts in its new firmware; the poll announces it again, and what it reads
    // then tells whether it is still this servo.
    m_inUnit = false;
    m_blockStale = true;
    setStep(Step::WaitingForRestart);
    m_restartBound.start(m_session.settings().productionRestartTimeout);
    QTimer::singleShot(0, this, &ProductionLane::onStateChanged);
}

void ProductionLane::awaitRestart() {
    const LinkState& state = m_session.state();
    if (!state.adapterReady) {
        finishUnit(UnitOutcome::AdapterTakenOut,
                   tr("adapter taken out after the update, before the profile"));
        return;
    }
    if (state.pollBusy || !state.servoPresent) {
        // Nothing comes back to a simulated adapter that has played out: no use waiting out
        // the bound.
        if (settledAs(true, false))
            finishUnit(UnitOutcome::ServoTakenOut,
                       tr("servo taken out after the update, before the profile"));
        return;
    }
    const std::optional<Identity> now = currentIdentity();
    if (!now) {
        finishUnit(UnitOutcome::IdentityUnread,
                   tr("the servo's identity could not be read after the update"));
        return;
    }
    // The version may be the new firmware's: name and date tell the servo. Another servo in
    // its place got no firmware and must not get the profile under this unit.
    if (!m_unitIdentity || now->name != m_unitIdentity->name || now->made != m_unitIdentity->made) {
        finishUnit(UnitOutcome::AnotherServoAfterUpdate,
                   tr("servo taken out after the update, before the profile"));
        return;
    }
    m_inUnit = true;
    writeProfile();
}

void ProductionLane::onRestartOverdue() {
    if (m_step != Step::WaitingForRestart || m_inUnit)
        return;
    const auto bound = m_session.settings().productionRestartTimeout;
    finishUnit(UnitOutcome::RestartOverdue,
               tr("the servo did not come back within %1 s after the update")
                   .arg(double(bound.count()) / 1000.0, 0, 'g', 6));
}

void ProductionLane::writeProfile() {
    setStep(Step::Writing);
    m_unit.firmwareAfter = m_session.servoFirmware();
    if (m_session.servoKind() != m_job.kind) {
        finishUnit(UnitOutcome::WrongKind,
                   tr("a kind-%1 servo after the update; the profile is for kind %2")
                       .arg(kindNumber(m_session.servoKind()))
                       .arg(kindNumber(m_job.kind)));
        return;
    }
    m_session.setVerify(m_job.verify);
    const WriteResult write = m_session.writeParameters(decodeSettings(m_job.profile));
    if (write.ok()) {
        finishUnit(UnitOutcome::Passed, QString());
        return;
    }
    // The read-back ran only when the write itself went through.
    if (finishIfTakenOut(write.verify ? tr("the read-back") : QStringLiteral("WRITE")))
        return;
    const bool refused = write.outcome == WriteResult::Outcome::BackupRefused;
    const QString line = QString::fromStdString(write.line);
    const QString why = refused ? refusedBackup(line) : line;
    finishUnit(refused        ? UnitOutcome::BackupRefused
               : write.verify ? UnitOutcome::VerifyFailed
                              : UnitOutcome::WriteFailed,
               why.isEmpty() ? tr("no answer") : why);
}

QString ProductionLane::refusedBackup(const QString& line) {
    // The session's line can't know what a run allows; the run says it.
    return line + QLatin1Char(' ') +
           QString::fromStdString(backupRefusalAdvice(BackupAdvice::ProductionRun));
}

std::optional<UnitOutcome> ProductionLane::takenOutDuring() {
    // A pulled servo is no bad servo, and the record must not say it failed a write or a
    // verify. The plug notices due and one presence poll tell what is still there.
    m_session.takeDeviceNotices();
    if (!m_session.adapterReady())
        return UnitOutcome::AdapterTakenOut;
    m_session.pollPresence();
    if (!m_session.adapterReady())
        return UnitOutcome::AdapterTakenOut;
    if (!m_session.pollBusy() && !m_session.servoPresent())
        return UnitOutcome::ServoTakenOut;
    return std::nullopt;
}

void ProductionLane::finishTakenOut(UnitOutcome outcome, const QString& step) {
    finishUnit(outcome, outcome == UnitOutcome::AdapterTakenOut
                            ? tr("adapter taken out during %1").arg(step)
                            : tr("servo taken out during %1").arg(step));
}

bool ProductionLane::finishIfTakenOut(const QString& step) {
    const std::optional<UnitOutcome> gone = takenOutDuring();
    if (gone)
        finishTakenOut(*gone, step);
    return gone.has_value();
}

bool ProductionLane::settledAs(bool adapterIn, bool servoIn) const {
    if (!m_endWhenPlayedOut)
        return false;
    const auto* sim = qobject_cast<const SimController*>(m_session.controller());
    if (!sim || !sim->scenarioPlayedOut())
        return false;
    // What the simulator holds, not what the session has seen yet: a servo the poll has not
    // found so far is still to come.
    if (sim->adapterPlugged() != adapterIn)
        return false;
    return !adapterIn || sim->adapter().servoPresent() == servoIn;
}

void ProductionLane::endPlayedOut() {
    m_stopping = true;
    m_stoppedText = tr("Stopped: no further servo comes to this simulated adapter");
    setStep(Step::Stopped);
}

std::optional<ProductionLane::Identity> ProductionLane::currentIdentity() const {
    const std::optional<ServoParams>& block = m_session.servoBlock();
    if (!block || m_blockStale || !m_session.servoPresent())
        return std::nullopt;
    Identity identity;
    identity.kind = m_session.servoKind();
    identity.name = QString::fromStdString(ServoIdentity::name(block->data()));
    identity.made = QString::fromStdString(ServoIdentity::madeText(block->data()));
    identity.firmware = m_session.servoFirmware();
    return identity;
}

bool ProductionLane::isAnotherServo() const {
    const std::optional<Identity> now = currentIdentity();
    if (!now || !m_lastServo)
        return false;
    const Identity& last = *m_lastServo;
    return now->kind != last.kind || now->name != last.name || now->made != last.made ||
           (!now->firmware.isEmpty() && !last.firmware.isEmpty() && now->firmware != last.firmware);
}

void ProductionLane::finishUnit(UnitOutcome outcome, const QString& reason) {
    m_restartBound.stop();
    m_unit.outcome = outcome;
    m_unit.passed = outcome == UnitOutcome::Passed;
    m_unit.reason = reason;
    // A servo updated and not seen again has a firmware no one has read: left empty.
    const bool updated = m_step == Step::WaitingForRestart;
    if (m_unit.firmwareAfter.isEmpty() && !updated)
        m_unit.firmwareAfter = m_unit.firmwareBefore;
    m_unit.time = QDateTime::currentDateTimeUtc();
    m_unit.duration = std::chrono::milliseconds(m_unitStart.msecsTo(m_unit.time));
    m_inUnit = false;
    m_unitOpen = false;
    // No servo is the next unit until this one is seen gone, or another is seen in its place.
    m_awaitingRemoval = true;
    m_lastServo = m_unitIdentity;
    if (m_lastServo)
        m_lastServo->firmware = m_unit.firmwareAfter;
    emit unitFinished(m_unit);
    setStep(m_stopping ? Step::Stopped : Step::WaitingForRemoval);
    // The servo may have gone during the unit: what the poll has found since counts now.
    QTimer::singleShot(0, this, &ProductionLane::onStateChanged);
}

ProductionLane::Step ProductionLane::adapterAbsentStep() const {
    return m_hadAdapter ? Step::Paused : Step::WaitingForAdapter;
}

void ProductionLane::setStep(Step step) {
    if (step == m_step && step != Step::WaitingForRemoval)
        return;
    m_step = step;
    QString text;
    switch (step) {
    case Step::WaitingForAdapter:
        text = tr("Waiting for the adapter");
        break;
    case Step::Paused:
        text = tr("Paused: the adapter was removed. Plug it in again to go on.");
        break;
    case Step::WaitingForServo:
        text = tr("Waiting for a servo");
        break;
    case Step::Updating:
        text = tr("Updating the firmware of %1").arg(m_unit.servoName.trimmed());
        break;
    case Step::WaitingForRestart:
        text = tr("Waiting for %1 to restart").arg(m_unit.servoName.trimmed());
        break;
    case Step::Writing:
        text = tr("Writing the profile to %1").arg(m_unit.servoName.trimmed());
        break;
    case Step::WaitingForRemoval: {
        QString reason = m_unit.reason;
        if (reason.endsWith(QLatin1Char('.')) || reason.endsWith(QLatin1Char('!')))
            reason.chop(1);
        text = m_unit.passed ? tr("PASS: remove the servo")
                             : tr("FAIL: %1. Remove the servo").arg(reason);
    } break;
    case Step::Stopped:
        text = m_stoppedText.isEmpty() ? tr("Stopped") : m_stoppedText;
        break;
    }
    emit stepChanged(step, text);
}

} // namespace servoprog
