#pragma once

#include "hidcontroller.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

class QSocketNotifier;

namespace servoprog {

class PlugNotices;

/// The real devices, through hidapi. On Linux a udev monitor on the hidraw subsystem tells us
/// when to look again; elsewhere the device list is compared once a second.
class HidapiController : public HidController {
    Q_OBJECT
public:
    explicit HidapiController(QObject* parent = nullptr);
    ~HidapiController() override;

    void start() override;
    void takePendingNotices() override;

    /// Why the adapter at path could not be opened, from the open's errno, with what fixes it.
    static QString openFailureText(const QString& path, int errorNumber);

protected:
    bool openDevice(HidDevice* device, QString* error) override;
    void closeDevice(HidDevice* device) override;

private:
    void rescan();
    void onPlugNotice();

    std::unique_ptr<PlugNotices> m_plugNotices;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_pollTimer;
    QElapsedTimer m_sinceRescan;
    bool m_initialised = false;
};

} // namespace servoprog
