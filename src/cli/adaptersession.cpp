/*
 * Takes one adapter from announcement to ready for a command-line run. connect forwards the
 * controller's complaints to problems while it works, and waits in a local event loop for a device
 * with the adapter's IDs unless a free one is already listed. It then checks one out, runs
 * InitialMemoryCheck and marks each step reached in the LinkState; the destructor releases
 * whatever adapter the exchange then holds.
 */
#include "adaptersession.h"

#include "commands.h"
#include "hidcontroller.h"
#include "hiddevice.h"

#include <QEventLoop>
#include <QTimer>

namespace servoprog {

namespace {

// A null device counts as no adapter; only the fixed vendor and product IDs are compared.
bool isAdapter(const HidDevice* device) {
    return device && device->vendorId() == AdapterVendorId &&
           device->productId() == AdapterProductId;
}

} // namespace

AdapterSession::AdapterSession(HidController& controller, ReportExchange& link, Printer status,
                               Printer problems)
    : m_controller(controller), m_link(link), m_status(std::move(status)),
      m_problems(std::move(problems)) {}

// Runs even after MemoryCheckFailed, and clears the pointer so the caller's ReportExchange is not
// left holding a released device.
AdapterSession::~AdapterSession() {
    if (m_link.ActiveAdapter)
        m_controller.Release(m_link.ActiveAdapter);
    m_link.ActiveAdapter = nullptr;
}

bool AdapterSession::adapterListed() const {
    for (HidDevice* device : m_controller.devices())
        if (isAdapter(device) && !device->isCheckedOut())
            return true;
    return false;
}

AdapterSession::Result AdapterSession::connect(std::chrono::milliseconds wait) {
    const auto problem = QObject::connect(&m_controller, &HidController::deviceProblem,
                                          &m_controller, [this](const QString& text) {
                                              if (m_problems)
                                                  m_problems(text);
                                          });

    // Backends announce devices once the event loop runs, those already plugged in included.
    QEventLoop loop;
    bool arrived = false;
    const auto arrival =
        QObject::connect(&m_controller, &HidController::arrival, &loop, [&](HidDevice* device) {
            if (!isAdapter(device))
                return;
            arrived = true;
            loop.quit();
        });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_controller.start();
    // arrived can only be true here if arrival was emitted within start() itself; in either case
    // the wait is skipped.
    if (!adapterListed() && !arrived) {
        deadline.start(wait);
        loop.exec();
    }
    QObject::disconnect(arrival);

    // The arrival steps of the window: check out, then the first memory check.
    if (!m_link.ActiveAdapter)
        m_controller.CheckOutByID(m_link.ActiveAdapter, AdapterVendorId, AdapterProductId);
    // Kept until after CheckOutByID so that the controller's reason for a failed check-out still
    // reaches problems.
    QObject::disconnect(problem);
    // Listed but not opened means the check-out failed; nothing listed means nothing arrived in
    // time.
    if (!m_link.ActiveAdapter)
        return adapterListed() ? Result::CheckOutFailed : Result::NoAdapter;
    m_state.AdapterCheckedOut = true;

    const MemoryCheck check = InitialMemoryCheck(m_link);
    if (check == MemoryCheck::Initialised)
        m_status(QStringLiteral("Initial read parameter!"));
    // AdapterCheckedOut stays true here, and the destructor still releases the adapter.
    if (check == MemoryCheck::Failed) {
        m_state.AdapterAnnounced = false;
        return Result::MemoryCheckFailed;
    }
    m_state.AdapterAnnounced = true;
    m_state.AdapterReady = true;
    m_status(QStringLiteral("Info:") + m_link.ActiveAdapter->GetProductName());
    m_status(QStringLiteral("Adapter plug-in!"));
    return Result::Ready;
}

} // namespace servoprog
