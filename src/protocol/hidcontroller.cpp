#include "hidcontroller.h"

#include <algorithm>

namespace servoprog {

HidController::HidController(QObject* parent) : QObject(parent) {}

HidController::~HidController() = default;

HidDevice* HidController::checkOutById(std::uint16_t vendorId, std::uint16_t productId) {
    for (auto& candidate : m_devices) {
        HidDevice* d = candidate.get();
        if (d->m_checkedOut || !d->m_connected || d->vendorId() != vendorId ||
            d->productId() != productId || !accepts(d))
            continue;
        if (!d->m_open) {
            // The lock comes first: another program's handle would see our replies, and we
            // theirs, from the moment the node is open.
            std::unique_ptr<DeviceLock> lock;
            if (!d->path().isEmpty()) {
                std::optional<LockHolder> holder;
                QString lockError;
                lock = DeviceLock::acquire(d->path(), &holder, &lockError);
                d->m_refusedBy = holder;
                if (holder)
                    continue;
                // A lock that can't be had at all (no folder to keep it in) mustn't cost the
                // user the adapter: it is used unguarded, and that is said once.
                if (!lock && !d->m_lockProblemTold) {
                    d->m_lockProblemTold = true;
                    emit deviceProblem(
                        QStringLiteral("Adapter at %1: other programs can't be kept off it (%2).")
                            .arg(d->path(), lockError));
                }
            }
            QString error;
            if (!openDevice(d, &error)) {
                emit deviceProblem(error);
                continue;
            }
            d->m_lock = std::move(lock);
        }
        d->m_refusedBy.reset();
        d->m_open = true;
        d->m_checkedOut = true;
        return d;
    }
    return nullptr;
}

void HidController::release(HidDevice*& device) {
    if (!device)
        return;
    HidDevice* d = device;
    device = nullptr;
    if (!d->m_checkedOut)
        return;
    d->m_checkedOut = false;
    close(d);
    auto gone = std::find_if(m_unplugged.begin(), m_unplugged.end(),
                             [d](const auto& p) { return p.get() == d; });
    if (gone != m_unplugged.end())
        m_unplugged.erase(gone);
}

void HidController::setTrace(ReportTrace* trace) {
    m_trace = trace;
    for (auto& d : m_devices)
        d->setTrace(trace);
    for (auto& d : m_unplugged)
        d->setTrace(trace);
}

std::vector<HidDevice*> HidController::devices() const {
    std::vector<HidDevice*> list;
    for (const auto& d : m_devices)
        list.push_back(d.get());
    return list;
}

void HidController::addDevice(std::unique_ptr<HidDevice> device) {
    HidDevice* d = device.get();
    d->setTrace(m_trace);
    m_devices.push_back(std::move(device));
    emit arrival(d);
}

void HidController::removeDevice(HidDevice* device) {
    auto it = std::find_if(m_devices.begin(), m_devices.end(),
                           [device](const auto& p) { return p.get() == device; });
    if (it == m_devices.end())
        return;
    std::unique_ptr<HidDevice> owned = std::move(*it);
    m_devices.erase(it);
    // Handlers may still look at the device (compare it, release it) while it is announced.
    emit deviceUnplug(owned.get());
    owned->m_connected = false;
    if (owned->m_checkedOut) {
        m_unplugged.push_back(std::move(owned));
    } else {
        close(owned.get());
    }
}

void HidController::close(HidDevice* device) {
    if (!device->m_open)
        return;
    device->m_open = false;
    closeDevice(device);
    // Only once the handle is closed may another program open the node.
    device->m_lock.reset();
}

void HidController::closeDevice(HidDevice* device) {
    Q_UNUSED(device);
}

bool HidController::openDevice(HidDevice*, QString*) {
    return true;
}

} // namespace servoprog
