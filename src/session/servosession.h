#pragma once

#include "adaptersession.h"
#include "backupstore.h"
#include "controllerhub.h"
#include "devicesetup.h"
#include "parameterfilewriter.h"
#include "toolsettings.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace servoprog {

struct SessionTestAccess;
class HidController;
class HidDevice;

/// The session on Qt's event loop: an AdapterSession (which decides every byte, line and state)
/// with QTimers for its poll and in-use retry, a HidController as its devices, BackupStore for
/// its backups and ParameterFileWriter for its files, and everything it tells as signals in Qt
/// types. The window and servoctl are two views of it.
///
/// Every exchange blocks the thread the session lives on. The window moves it to an I/O thread
/// of its own and talks to it through queued signals; servoctl and tests keep it on the
/// calling thread, where everything runs deterministically.
class ServoSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool adapterReady READ adapterReady NOTIFY adapterReadyChanged)
    Q_PROPERTY(bool servoPresent READ servoPresent NOTIFY linkStateChanged)
    Q_PROPERTY(int servoKind READ servoKind NOTIFY linkStateChanged)
    Q_PROPERTY(QString servoName READ servoName NOTIFY linkStateChanged)
    Q_PROPERTY(bool pollBusy READ pollBusy NOTIFY linkStateChanged)
    Q_PROPERTY(bool defaultAvailable READ defaultAvailable NOTIFY defaultAvailableChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    using LineKind = servoprog::LineKind;
    using Arrival = servoprog::Arrival;
    using Labels = std::array<QString, IdentityFieldCount>;

    /// The core session's options, and where the desktop keeps its backups.
    struct Options : AdapterSession::Options {
        /// Empty: BackupStore::defaultDirectory().
        QString backupDirectory;
    };

    /// How often an adapter another program holds is asked for again.
    static constexpr std::chrono::milliseconds InUseRetryInterval =
        AdapterSession::InUseRetryInterval;

    /// The controller is not owned and must outlive the session; it may be null (no devices).
    ServoSession(HidController* controller, ToolSettings settings, QObject* parent = nullptr);
    ServoSession(HidController* controller, ToolSettings settings, Options options,
                 QObject* parent = nullptr);
    ~ServoSession() override;

    /// The session itself.
    AdapterSession& core() { return *m_core; }
    const AdapterSession& core() const { return *m_core; }

    /// Asks the running operation to end at its next safe point (a termination signal). May
    /// be called from any thread.
    void requestStop() { m_core->requestStop(); }
    /// Also asked at every safe point, on the session's thread.
    void setStopCheck(std::function<bool()> check) { m_core->setStopCheck(std::move(check)); }
    bool stopRequested() const { return m_core->stopRequested(); }

    /// Who answers the firmware update's questions; null: every file dialog is cancelled.
    /// Not owned.
    void setQuestions(UpdateQuestions* questions) { m_core->setQuestions(questions); }

    bool adapterReady() const { return m_core->adapterReady(); }
    bool servoPresent() const { return m_core->servoPresent(); }
    int servoKind() const { return m_core->servoKind(); }
    QString servoName() const { return QString::fromStdString(m_core->servoName()); }
    bool pollBusy() const { return m_core->pollBusy(); }
    bool defaultAvailable() const { return m_core->defaultAvailable(); }
    bool busy() const { return m_core->busy(); }
    bool suspended() const { return m_core->suspended(); }
    bool verify() const { return m_core->verify(); }
    const std::optional<VerifyResult>& lastVerify() const { return m_core->lastVerify(); }
    const std::optional<ServoParams>& servoBlock() const { return m_core->servoBlock(); }
    const BackupStore& backupStore() const { return m_backupStore; }
    bool backupRefused() const { return m_core->backupRefused(); }
    bool lastWriteOk() const { return m_core->lastWriteOk(); }
    bool updateRunning() const { return m_core->updateRunning(); }
    const LinkState& state() const { return m_core->state(); }
    Labels identityLabels() const;
    QString servoFirmware() const { return QString::fromStdString(m_core->servoFirmware()); }
    QString adapterProductName() const {
        return QString::fromStdString(m_core->adapterProductName());
    }
    const ServoParams& parameterBuffer() const { return m_core->parameterBuffer(); }
    bool parameterBufferFilled() const { return m_core->parameterBufferFilled(); }
    const ToolSettings& settings() const { return m_settings; }

    /// Presence polls sent so far (any thread may ask).
    std::uint64_t pollsSent() const { return m_core->pollsSent(); }

    /// Replaces the exchange's pauses (tests, servoctl's tests).
    void setSleeper(ReportExchange::Sleeper sleeper) { m_core->setSleeper(std::move(sleeper)); }
    /// Takes the plug notices the controller has due, so that a removal is known now, not at
    /// the next turn of the event loop.
    void takeDeviceNotices() { m_core->takeDeviceNotices(); }

    // For tests and the production run's counts, on the session's thread only.
    ReportExchange& exchange() { return m_core->exchange(); }
    FirmwareUpdate& firmwareUpdate() { return m_core->firmwareUpdate(); }
    HidController* controller() const { return m_hub.controller(); }
    /// The programming adapters plugged in, as paths and serial numbers. Call on the session's
    /// thread: the controller's list lives there.
    std::vector<PluggedAdapter> pluggedAdapters() const;

    /// The presence answer, read through the block exchange (logs nothing).
    IdentityAnswer identifyServo() { return m_core->identifyServo(); }
    /// READ's exchanges without READ's line or the editor's labels.
    ReadOutcome readServo() { return m_core->readServo(); }

public slots:
    /// Starts watching the controller's devices; an adapter already plugged in arrives once
    /// the event loop runs.
    void start();
    /// Stops the poll and releases the adapter. The session does nothing more afterwards.
    void shutdown();
    void logStatus(const QString& text);
    void logMessage(servoprog::SessionMessage message);
    void reportProblem(const QString& text);
    void logExplained(const QString& text, const servoprog::LineFacts& facts);

    void onAdapterArrived(servoprog::HidDevice* device);
    void onDeviceRemoved(servoprog::HidDevice* device);
    /// One tick of the presence poll.
    void pollPresence();
    /// Starts the presence poll again when the adapter is ready and the poll is off
    /// (AdapterSession::resumePoll).
    void resumePoll();

    // The operations: AdapterSession's, with Qt's texts.
    void readParameters();
    servoprog::WriteResult writeParameters(const servoprog::ServoSettings& settings);
    servoprog::DefaultResult restoreDefaults();
    void openParameterFile(const QString& path, int kind = KindNone);
    void saveParameterFile(const QString& path, const servoprog::ServoSettings& settings,
                           int kind = KindNone);
    void editWithoutServo(int kind, const QString& path = QString());
    servoprog::UpdateResult updateFirmware();
    void setVerify(bool verify);
    void setSuspended(bool suspended);

signals:
    /// Every status-log line, in order.
    void statusLine(const QString& text, servoprog::LineKind kind);
    /// Right after the statusLine of an error or a warning: what it means and what to do.
    void lineExplained(const QString& text, servoprog::LineSeverity severity, const QString& hint);
    void adapterReadyChanged(bool ready);
    void linkStateChanged(const servoprog::LinkState& state);
    void identityFieldChanged(servoprog::IdentityField field, const QString& text);
    void secondKindPageChanged(bool secondKind);
    void parametersLoaded(int kind, const servoprog::ServoParams& block);
    void defaultAvailableChanged(bool available);
    void busyChanged(bool busy);
    void fileError(const QString& text);
    void parameterFileSaved(const QString& path, int kind, const servoprog::ServoParams& block);
    void updateProgress(int percent);
    void updateTransferFinished();
    void notice(const QString& text);
    void servoBlockChanged(int kind, const servoprog::ServoParams& block);
    void verifyChanged(bool verify);
    void backupStored(const QString& path);
    void adapterArrivalChecked(servoprog::Arrival result);

private:
    /// Tests set up states that would take many exchanges to reach.
    friend struct SessionTestAccess;
    class Events;

    void onFirstTick();

    ToolSettings m_settings;
    ControllerHub m_hub;
    BackupStore m_backupStore;
    ParameterFileSaver m_fileSaver;
    QTimer m_pollTimer;
    QTimer m_firstTick;
    QTimer m_inUseRetry;
    std::unique_ptr<Events> m_events;
    std::unique_ptr<AdapterSession> m_core;
};

} // namespace servoprog

Q_DECLARE_METATYPE(servoprog::LineSeverity)
Q_DECLARE_METATYPE(servoprog::IdentityField)
Q_DECLARE_METATYPE(servoprog::LinkState)
Q_DECLARE_METATYPE(servoprog::ServoSettings)
Q_DECLARE_METATYPE(servoprog::ServoParams)
Q_DECLARE_METATYPE(servoprog::LineKind)
Q_DECLARE_METATYPE(servoprog::Arrival)
