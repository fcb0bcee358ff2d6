/*
 * Keeps the devices a backend adds and hands each one out to a single user at a time.
 * checkOutById() takes the adapter's DeviceLock before the backend's openDevice() and keeps it in
 * the Held entry until close() has called closeDevice(); both release() and removeDevice() end in
 * close(). A device unplugged while checked out moves from m_devices to m_unplugged and stays
 * there until release() erases it. While deviceUnplug is being emitted the device sits in
 * m_removing, so find() and release() can still reach it. The base openDevice() and closeDevice()
 * do nothing and succeed.
 */
#include "hidcontroller.h"

#include <algorithm>
#include <utility>

namespace servoprog {

namespace {

// The iterator type follows the list, so one helper serves both m_devices and m_unplugged; it
// compares raw pointers, and a pointer this list doesn't own gives end().
template <typename List> auto findIn(List& list, const HidDevice* device) {
    return std::find_if(list.begin(), list.end(),
                        [device](const auto& held) { return held.device.get() == device; });
}

} // namespace

HidController::HidController(QObject* parent) : QObject(parent) {}

HidController::~HidController() = default;

HidDevice* HidController::checkOutById(std::uint16_t vendorId, std::uint16_t productId) {
    for (Held& held : m_devices) {
        HidDevice* d = held.device.get();
        if (d->m_checkedOut || !d->m_connected || d->vendorId() != vendorId ||
            d->productId() != productId || !accepts(d))
            continue;
        // A device that is still open keeps the lock it was opened with; only a closed one takes a
        // new lock and is opened again.
        if (!held.open) {
            // The lock comes first: another program's handle would see our replies, and we
            // theirs, from the moment the node is open.
            std::unique_ptr<DeviceLock> lock;
            const QString path = QString::fromStdString(d->path());
            // An empty path gives nothing to lock: the device is opened unguarded and no problem
            // is reported.
            if (!path.isEmpty()) {
                std::optional<LockHolder> holder;
                QString lockError;
                lock = DeviceLock::acquire(path, &holder, &lockError);
                // Set on every attempt, so a new refusal replaces the holder from an earlier one,
                // and a lock that could be had clears it.
                held.refusedBy = holder;
                if (holder)
                    continue;
                // A lock that can't be had at all (no folder to keep it in) mustn't cost the
                // user the adapter: it is used unguarded, and that is said once.
                if (!lock && !held.lockProblemTold) {
                    held.lockProblemTold = true;
                    emit deviceProblem(
                        QStringLiteral("Adapter at %1: other programs can't be kept off it (%2).")
                            .arg(path, lockError));
                }
            }
            QString error;
            // On failure the lock taken above is a local unique_ptr, so it is dropped at the
            // continue before the next candidate is tried.
            if (!openDevice(d, &error)) {
                emit deviceProblem(error);
                continue;
            }
            held.lock = std::move(lock);
        }
        // A successful check-out forgets the last refusal, so refusedBy() says nothing until a new
        // one.
        held.refusedBy.reset();
        held.open = true;
        d->m_checkedOut = true;
        return d;
    }
    return nullptr;
}

// Looks through the connected devices, then those unplugged while checked out, then the one whose
// removal is being announced; null for a device this controller doesn't hold.
const HidController::Held* HidController::find(const HidDevice* device) const {
    if (auto it = findIn(m_devices, device); it != m_devices.end())
        return &*it;
    if (auto it = findIn(m_unplugged, device); it != m_unplugged.end())
        return &*it;
    if (m_removing && m_removing->device.get() == device)
        return m_removing;
    return nullptr;
}

std::optional<LockHolder> HidController::refusedBy(const HidDevice* device) const {
    const Held* held = find(device);
    return held ? held->refusedBy : std::nullopt;
}

std::optional<LockHolder> HidController::heldElsewhere(const HidDevice* device) {
    return DeviceLock::holderElsewhere(QString::fromStdString(device->path()));
}

// The caller's pointer is nulled before anything else, so a second release through the same
// variable does nothing.
void HidController::release(HidDevice*& device) {
    if (!device)
        return;
    HidDevice* d = device;
    device = nullptr;
    if (!d->m_checkedOut)
        return;
    d->m_checkedOut = false;
    if (auto it = findIn(m_devices, d); it != m_devices.end()) {
        close(*it);
        return;
    }
    if (auto gone = findIn(m_unplugged, d); gone != m_unplugged.end()) {
        close(*gone);
        // Erasing destroys the HidDevice, so every pointer still held to an unplugged device
        // dangles after this.
        m_unplugged.erase(gone);
        return;
    }
    if (m_removing && m_removing->device.get() == d)
        close(*m_removing);
}

void HidController::setTrace(ReportTrace* trace) {
    m_trace = trace;
    for (Held& held : m_devices)
        held.device->setTrace(trace);
    for (Held& held : m_unplugged)
        held.device->setTrace(trace);
}

std::vector<HidDevice*> HidController::devices() const {
    std::vector<HidDevice*> list;
    for (const Held& held : m_devices)
        list.push_back(held.device.get());
    return list;
}

void HidController::addDevice(std::unique_ptr<HidDevice> device) {
    HidDevice* d = device.get();
    d->setTrace(m_trace);
    Held held;
    held.device = std::move(device);
    m_devices.push_back(std::move(held));
    emit arrival(d);
}

// Handlers still see the device as connected, because m_connected is only cleared once the signal
// has returned.
void HidController::removeDevice(HidDevice* device) {
    auto it = findIn(m_devices, device);
    if (it == m_devices.end())
        return;
    Held owned = std::move(*it);
    m_devices.erase(it);
    // Handlers may still look at the device (compare it, release it) while it is announced.
    Held* const outer = std::exchange(m_removing, &owned);
    emit deviceUnplug(owned.device.get());
    m_removing = outer;
    owned.device->m_connected = false;
    if (owned.device->m_checkedOut) {
        m_unplugged.push_back(std::move(owned));
    } else {
        close(owned);
    }
}

void HidController::close(Held& held) {
    // Closing twice does nothing, because open is cleared before the backend is called.
    if (!held.open)
        return;
    held.open = false;
    closeDevice(held.device.get());
    // Only once the handle is closed may another program open the node.
    held.lock.reset();
}

void HidController::closeDevice(HidDevice* device) {
    Q_UNUSED(device);
}

bool HidController::openDevice(HidDevice*, QString*) {
    return true;
}

} // namespace servoprog
