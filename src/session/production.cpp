#include "production.h"

#include "backupstore.h"
#include "commands.h"
#include "parameterfile.h"
#include "profile.h"
#include "safefile.h"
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

/// The kind as users and profiles count it: 3, 4 (2 for the kind without a page).
int kindNumber(int kind) {
    switch (kind) {
    case KindMain:
        return 3;
    case KindSecond:
        return 4;
    case KindSecondary:
        return 2;
    default:
        return 0;
    }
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
        const std::optional<ServoParams> block = importProfile(bytes, &reason, &kind);
        if (!block) {
            *error = tr("The profile \"%1\" can't be used: %2").arg(path, reason);
            return std::nullopt;
        }
        job.profile = *block;
        job.kind = kind == 4 ? KindSecond : KindMain;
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
    const QString count = units == 1 ? tr("1 unit") : tr("%1 units").arg(units);
    return tr("%1, %2 passed, %3 failed%4").arg(count).arg(passed).arg(failed).arg(perUnit);
}

QJsonObject ProductionSummary::json() const {
    return QJsonObject{{QStringLiteral("units"), units},
                       {QStringLiteral("passed"), passed},
                       {QStringLiteral("failed"), failed},
                       {QStringLiteral("seconds"), double(elapsed.count()) / 1000.0},
                       {QStringLiteral("secondsPerUnit"), secondsPerUnit()}};
}

// ------------------------------------------------------------------------------- the lane

/// The update's questions in a run: the job's firmware, and no to a servo whose model can't be
/// checked (nobody is there to judge it; the unit fails).
class ProductionLane::Questions : public UpdateQuestions {
public:
    explicit Questions(QString file) : m_file(std::move(file)) {}
    QString firmwareFile() override { return m_file; }
    bool confirmModel(const QString&) override { return false; }

private:
    QString m_file;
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
    connect(&m_session, &ServoSession::statusLine, this, [this](const QString& line) {
        if (m_inUnit)
            m_unitLines << line;
    });
    m_session.setQuestions(m_questions.get());
}

ProductionLane::~ProductionLane() {
    m_session.setQuestions(nullptr);
}

void ProductionLane::start() {
    m_stopping = false;
    setStep(m_session.adapterReady() ? Step::WaitingForServo : Step::WaitingForAdapter);
    QTimer::singleShot(0, this, &ProductionLane::onStateChanged);
}

void ProductionLane::stop() {
    m_stopping = true;
    if (!m_inUnit)
        setStep(Step::Stopped);
}

void ProductionLane::onStateChanged() {
    if (m_step == Step::Stopped || m_inUnit)
        return;
    const LinkState& state = m_session.state();
    if (!state.adapterReady) {
        if (settledAs(false, false))
            endPlayedOut();
        else
            setStep(Step::WaitingForAdapter);
        return;
    }
    m_hadAdapter = true;
    switch (m_step) {
    case Step::WaitingForAdapter:
        setStep(Step::WaitingForServo);
        [[fallthrough]];
    case Step::WaitingForServo:
        if (state.servoPresent && !state.pollBusy)
            beginUnit();
        else if (!state.servoPresent && settledAs(true, false))
            endPlayedOut();
        break;
    case Step::WaitingForRestart:
        if (state.servoPresent && !state.pollBusy) {
            m_inUnit = true;
            writeProfile();
        }
        break;
    case Step::WaitingForRemoval:
        if (!state.servoPresent) {
            setStep(m_stopping ? Step::Stopped : Step::WaitingForServo);
            if (m_step == Step::WaitingForServo && settledAs(true, false))
                endPlayedOut();
        } else if (settledAs(true, true)) {
            // A servo no one will ever take out: the unit is done and recorded, the lane too.
            endPlayedOut();
        }
        break;
    default:
        break;
    }
}

void ProductionLane::beginUnit() {
    m_inUnit = true;
    m_unitLines.clear();
    m_unit = UnitRecord();
    m_unit.adapter = m_adapter;
    m_unit.servoName = m_session.servoName();
    m_unit.made = madeLabel();
    m_unit.firmwareBefore = firmwareLabel();
    m_unit.kind = kindNumber(m_session.servoKind());
    m_unitStart = QDateTime::currentDateTimeUtc();

    if (!m_session.servoBlock()) {
        const QString gone = takenOutDuring(tr("the identity read"));
        finishUnit(false, gone.isEmpty() ? tr("the servo's block could not be read") : gone);
        return;
    }
    if (m_session.servoKind() != m_job.kind) {
        finishUnit(false, tr("a kind-%1 servo; the profile is for kind %2")
                              .arg(m_unit.kind)
                              .arg(kindNumber(m_job.kind)));
        return;
    }
    if (m_job.firmwarePath.isEmpty()) {
        writeProfile();
        return;
    }
    setStep(Step::Updating);
    m_session.updateFirmware();
    if (m_session.firmwareUpdate().lastOutcome() != FirmwareUpdate::Outcome::Succeeded) {
        const QString gone = takenOutDuring(tr("the firmware update"));
        // Some of an update's ways out leave the poll off until the adapter comes again; a
        // lane must go on seeing its servos come and go.
        if (m_session.adapterReady() && !m_session.pollTimer().isActive())
            m_session.pollTimer().start();
        finishUnit(false,
                   gone.isEmpty() ? tr("firmware update failed: %1").arg(lastProblem()) : gone);
        return;
    }
    // The servo restarts in its new firmware; the poll announces it again.
    m_inUnit = false;
    setStep(Step::WaitingForRestart);
    QTimer::singleShot(0, this, &ProductionLane::onStateChanged);
}

void ProductionLane::writeProfile() {
    setStep(Step::Writing);
    if (m_session.servoKind() != m_job.kind) {
        finishUnit(false, tr("a kind-%1 servo after the update; the profile is for kind %2")
                              .arg(kindNumber(m_session.servoKind()))
                              .arg(kindNumber(m_job.kind)));
        return;
    }
    m_unit.firmwareAfter = firmwareLabel();
    m_session.setVerify(m_job.verify);
    m_session.writeParameters(decodeSettings(m_job.profile));
    if (m_session.lastWriteOk()) {
        finishUnit(true, QString());
        return;
    }
    // The read-back ran only when the write itself went through.
    const QString gone =
        takenOutDuring(m_session.lastVerify() ? tr("the read-back") : QStringLiteral("WRITE"));
    finishUnit(false, gone.isEmpty() ? lastProblem() : gone);
}

QString ProductionLane::takenOutDuring(const QString& step) {
    // A pulled servo is no bad servo, and the record must not say it failed a write or a
    // verify. The plug notices due and one presence poll tell what is still there.
    if (HidController* controller = m_session.controller())
        controller->takePendingNotices();
    if (!m_session.adapterReady())
        return tr("adapter taken out during %1").arg(step);
    m_session.pollPresence();
    if (!m_session.adapterReady())
        return tr("adapter taken out during %1").arg(step);
    if (!m_session.pollBusy() && !m_session.servoPresent())
        return tr("servo taken out during %1").arg(step);
    return QString();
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

void ProductionLane::finishUnit(bool passed, const QString& reason) {
    m_unit.passed = passed;
    m_unit.reason = reason;
    if (m_unit.firmwareAfter.isEmpty())
        m_unit.firmwareAfter = m_unit.firmwareBefore;
    m_unit.time = QDateTime::currentDateTimeUtc();
    m_unit.duration = std::chrono::milliseconds(m_unitStart.msecsTo(m_unit.time));
    m_inUnit = false;
    emit unitFinished(m_unit);
    setStep(m_stopping ? Step::Stopped : Step::WaitingForRemoval);
    // The servo may have gone during the unit: what the poll has found since counts now.
    QTimer::singleShot(0, this, &ProductionLane::onStateChanged);
}

void ProductionLane::setStep(Step step) {
    if (step == m_step && step != Step::WaitingForRemoval)
        return;
    m_step = step;
    QString text;
    switch (step) {
    case Step::WaitingForAdapter:
        text = m_hadAdapter ? tr("Paused: the adapter was removed. Plug it in again to go on.")
                            : tr("Waiting for the adapter");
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

QString ProductionLane::firmwareLabel() const {
    const IdentityLabels& labels = m_session.identityLabels();
    const QString second = labels[static_cast<std::size_t>(IdentityField::SecondFirmware)];
    const QString main = labels[static_cast<std::size_t>(IdentityField::MainFirmware)];
    return m_session.servoKind() == KindSecond && !second.isEmpty() ? second : main;
}

QString ProductionLane::madeLabel() const {
    const IdentityLabels& labels = m_session.identityLabels();
    return labels[static_cast<std::size_t>(
        m_session.servoKind() == KindSecond ? IdentityField::SecondMade : IdentityField::MainMade)];
}

QString ProductionLane::lastProblem() const {
    for (auto it = m_unitLines.crbegin(); it != m_unitLines.crend(); ++it) {
        // The session's line can't know what a run allows; the run says it.
        if (it->startsWith(QLatin1String("Backup failed")))
            return *it + QLatin1Char(' ') + BackupStore::refusalAdvice(BackupAdvice::ProductionRun);
        if (it->startsWith(QLatin1String("Error")) ||
            it->startsWith(QLatin1String("Verify failed")) || it->contains(QLatin1String("Can't")))
            return *it;
    }
    return m_unitLines.isEmpty() ? tr("no answer") : m_unitLines.constLast();
}

} // namespace servoprog
