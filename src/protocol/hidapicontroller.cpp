#include "hidapicontroller.h"
#include "hidapiplatform.h"
#include "udevrule.h"

#include <QSocketNotifier>

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <set>
#include <string>

namespace servoprog {

namespace {

constexpr std::chrono::seconds RescanInterval{1};

/// hidapi's wide strings as UTF-8.
std::string fromWide(const wchar_t* text) {
    return text ? QString::fromWCharArray(text).toStdString() : std::string();
}

class HidapiDevice : public HidDevice {
public:
    HidapiDevice(std::string path, std::uint16_t vendorId, std::uint16_t productId,
                 std::string product, std::string serial)
        : HidDevice(vendorId, productId), m_path(std::move(path)), m_product(std::move(product)),
          m_serial(std::move(serial)) {}
    ~HidapiDevice() override { close(); }

    const std::string& nodePath() const { return m_path; }
    std::string productName() const override { return m_product; }
    std::string path() const override { return m_path; }
    std::string serialNumber() const override { return m_serial; }
    std::string accessProblem() const override {
        if (const std::optional<int> cause = nodeAccessError(m_path))
            return HidapiController::openFailureText(QString::fromStdString(m_path), *cause)
                .toStdString();
        return std::string();
    }

    bool open(QString* error) {
        if (m_handle)
            return true;
        // hid_error(nullptr) describes the library's last failure, not necessarily this open:
        // the open's own errno is what says why.
        errno = 0;
        m_handle = hid_open_path(m_path.c_str());
        if (!m_handle) {
            const int cause = errno;
            *error = HidapiController::openFailureText(QString::fromStdString(m_path), cause);
            return false;
        }
        return true;
    }

    void close() {
        if (m_handle)
            hid_close(m_handle);
        m_handle = nullptr;
    }

protected:
    bool doWrite(const std::uint8_t* report) override {
        if (!m_handle) {
            setLastError("device not open");
            return false;
        }
        const int n = hid_write(m_handle, report, ReportSize);
        if (n < 0) {
            setLastError(fromWide(hid_error(m_handle)));
            return false;
        }
        return true;
    }

    bool doRead(std::uint8_t* report, std::chrono::milliseconds timeout) override {
        if (!m_handle) {
            setLastError("device not open");
            return false;
        }
        const int ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
            timeout.count(), 0, std::numeric_limits<int>::max()));
        const int n = hid_read_timeout(m_handle, report, ReportSize, ms);
        if (n < 0) {
            setLastError(fromWide(hid_error(m_handle)));
            return false;
        }
        if (n == 0) {
            setLastError("no report within " + std::to_string(ms) + " ms");
            return false;
        }
        // A short report leaves the rest of the buffer zero, as the caller handed it.
        return true;
    }

    bool doReadWaiting(std::uint8_t* report) override {
        return m_handle && hid_read_timeout(m_handle, report, ReportSize, 0) > 0;
    }

private:
    std::string m_path;
    std::string m_product;
    std::string m_serial;
    hid_device* m_handle = nullptr;
};

} // namespace

HidapiController::HidapiController(QObject* parent) : HidController(parent) {
    m_initialised = hid_init() == 0;
    m_pollTimer.setInterval(RescanInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &HidapiController::rescan);
}

HidapiController::~HidapiController() {
    for (HidDevice* d : devices())
        static_cast<HidapiDevice*>(d)->close();
    if (m_initialised)
        hid_exit();
}

QString HidapiController::openFailureText(const QString& path, int errorNumber) {
    const QString found = QStringLiteral("Adapter found at %1 but it can't be opened: ").arg(path);
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        // The usual cause on Linux: the hidraw node's permissions, which the udev rule fixes;
        // where this installation's rule is decides what the user has to do.
        return found + QStringLiteral("permission denied. ") + udevRuleHint();
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return found + QStringLiteral("it is gone (unplugged while it was being opened?).");
    case EBUSY:
        return found + QStringLiteral("another program is using it.");
    case 0:
        return found + QStringLiteral("the system gave no reason.");
    default:
        return found + QString::fromLocal8Bit(std::strerror(errorNumber)) + QLatin1Char('.');
    }
}

void HidapiController::start() {
    m_plugNotices = openPlugNotices();
    if (m_plugNotices) {
        m_notifier = new QSocketNotifier(m_plugNotices->descriptor(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &HidapiController::onPlugNotice);
    } else {
        // Without notices (no udev in a container, say, or a system that has none) fall back
        // to comparing the list periodically.
        m_pollTimer.start();
    }
    QTimer::singleShot(0, this, &HidapiController::rescan);
}

void HidapiController::onPlugNotice() {
    // Drain the notice; the list itself is the truth, so we just compare it again.
    m_plugNotices->takeOne();
    rescan();
}

void HidapiController::takePendingNotices() {
    if (m_plugNotices) {
        // Taking notices never blocks: drain what is there and look again only if something
        // happened.
        bool changed = false;
        while (m_plugNotices->takeOne())
            changed = true;
        if (changed)
            rescan();
        return;
    }
    // Without notices a whole enumeration is the only way to know; not more often than the
    // periodic comparison would make one.
    if (!m_sinceRescan.isValid() ||
        m_sinceRescan.elapsed() >= std::chrono::milliseconds(RescanInterval).count())
        rescan();
}

void HidapiController::rescan() {
    if (!m_initialised)
        return;
    m_sinceRescan.start();
    std::set<std::string> present;
    hid_device_info* list = hid_enumerate(0, 0);
    std::vector<std::unique_ptr<HidapiDevice>> fresh;
    std::set<std::string> known;
    for (HidDevice* d : devices())
        known.insert(static_cast<HidapiDevice*>(d)->nodePath());
    for (hid_device_info* info = list; info; info = info->next) {
        if (!info->path || !present.insert(info->path).second)
            continue;
        if (known.count(info->path) == 0)
            fresh.push_back(std::make_unique<HidapiDevice>(
                info->path, info->vendor_id, info->product_id, fromWide(info->product_string),
                fromWide(info->serial_number)));
    }
    hid_free_enumeration(list);
    for (HidDevice* d : devices())
        if (present.count(static_cast<HidapiDevice*>(d)->nodePath()) == 0)
            removeDevice(d);
    for (auto& d : fresh)
        addDevice(std::move(d));
}

bool HidapiController::openDevice(HidDevice* device, QString* error) {
    return static_cast<HidapiDevice*>(device)->open(error);
}

void HidapiController::closeDevice(HidDevice* device) {
    static_cast<HidapiDevice*>(device)->close();
}

} // namespace servoprog
