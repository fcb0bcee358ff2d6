#pragma once

#include "devicelock.h"
#include "hiddevice.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace servoprog {

class ReportTrace;

/// Watches the system's HID devices and hands one of them out for exclusive use.
/// Backends (hidapi, the simulator) add and remove devices; this class keeps the list and
/// the check-out rules so every backend behaves alike.
class HidController : public QObject {
    Q_OBJECT
public:
    explicit HidController(QObject* parent = nullptr);
    ~HidController() override;

    /// Starts watching. Devices already present are announced through arrival() once the
    /// event loop runs, exactly like devices plugged in later.
    virtual void start() = 0;

    /// Hands out the first connected device with these IDs that is not checked out; null
    /// when there is none. A device is opened only with its lock (DeviceLock): one another
    /// program holds is skipped silently, with the holder in refusedBy(), so the caller can
    /// say so in its own words and try again later.
    HidDevice* checkOutById(std::uint16_t vendorId, std::uint16_t productId);
    /// Who held device when its last check-out was refused because another program uses it;
    /// nothing since it was last checked out, when no check-out was refused for that, or when
    /// device is none of this controller's.
    std::optional<LockHolder> refusedBy(const HidDevice* device) const;
    /// Who holds device now, when another program does (asked of the system each time; never
    /// this program).
    static std::optional<LockHolder> heldElsewhere(const HidDevice* device);
    /// Only devices this accepts are handed out (servoctl --adapter picks one of several);
    /// null: any.
    void setCheckOutFilter(std::function<bool(const HidDevice*)> accepts) {
        m_accepts = std::move(accepts);
    }
    bool accepts(const HidDevice* device) const { return !m_accepts || m_accepts(device); }
    /// Ends the use of a checked-out device; it may be checked out again while connected.
    /// Releasing null does nothing.
    void release(HidDevice*& device);

    /// Every device, present and future, writes its reports to this capture (may be null).
    void setTrace(ReportTrace* trace);

    /// Tells, now and on the calling thread, the arrivals and removals that happened since
    /// they were last told. A long operation that keeps its thread busy calls this at its safe
    /// points, so an unplug in the middle of it is noticed there. The base has nothing waiting.
    virtual void takePendingNotices() {}

    /// Connected devices, in arrival order.
    std::vector<HidDevice*> devices() const;

signals:
    void arrival(servoprog::HidDevice* device);
    /// Emitted once per removed device, checked out or not; afterwards it takes no more I/O.
    void deviceUnplug(servoprog::HidDevice* device);
    /// A device could not be opened; the text says why and what fixes it.
    void deviceProblem(const QString& text);

protected:
    /// Takes ownership and announces the device.
    void addDevice(std::unique_ptr<HidDevice> device);
    /// Announces the removal; a checked-out device lives on, disconnected, until released.
    void removeDevice(HidDevice* device);

    /// Called on check-out; a backend opens its handle here. On false, error says why and
    /// the device is skipped.
    virtual bool openDevice(HidDevice* device, QString* error);
    /// Called when a device is released or dropped; a backend closes its handle here.
    virtual void closeDevice(HidDevice* device);

private:
    /// A device and what handing it out takes: its open handle and the lock held with it.
    struct Held {
        std::unique_ptr<HidDevice> device;
        bool open = false;
        /// Held from before the handle is opened until after it is closed.
        std::unique_ptr<DeviceLock> lock;
        std::optional<LockHolder> refusedBy;
        bool lockProblemTold = false;
    };
    void close(Held& held);
    const Held* find(const HidDevice* device) const;

    std::vector<Held> m_devices;
    std::vector<Held> m_unplugged; // checked out when removed
    /// The device being announced as removed, out of both lists until its handlers return.
    Held* m_removing = nullptr;
    ReportTrace* m_trace = nullptr;
    std::function<bool(const HidDevice*)> m_accepts;
};

} // namespace servoprog
