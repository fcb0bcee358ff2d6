#pragma once

#include "presence.h"
#include "reportexchange.h"

#include <QString>

#include <chrono>
#include <functional>

namespace servoprog {

class HidController;

/// One use of the adapter from the command line: waits for it to be announced, checks it out
/// and runs the first check exactly as the window's arrival does, then leaves the exchange to
/// the caller. The adapter is released when the session ends.
class AdapterSession {
public:
    using Printer = std::function<void(const QString&)>;

    enum class Result {
        Ready,             // checked out, memory check passed, "Adapter plug-in!" told
        NoAdapter,         // nothing with the adapter's IDs arrived in time
        CheckOutFailed,    // it arrived but could not be opened (the controller said why)
        MemoryCheckFailed, // the ready marker is neither 15 nor initialisable
    };

    /// status receives the system's log lines ("Initial read parameter!", "Info:...",
    /// "Adapter plug-in!"); the controller's own complaints go to problems.
    AdapterSession(HidController& controller, ReportExchange& link, Printer status,
                   Printer problems);
    ~AdapterSession();
    AdapterSession(const AdapterSession&) = delete;
    AdapterSession& operator=(const AdapterSession&) = delete;

    /// Starts the controller and runs the event loop until the adapter is announced or wait
    /// has passed; an adapter already in the controller's list is taken at once.
    Result connect(std::chrono::milliseconds wait);

    const LinkState& state() const { return m_state; }

private:
    bool adapterListed() const;

    HidController& m_controller;
    ReportExchange& m_link;
    Printer m_status;
    Printer m_problems;
    LinkState m_state;
};

} // namespace servoprog
