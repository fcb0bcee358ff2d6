#pragma once

// Reaches into a session (or the session behind a window) to set up states that would take
// many exchanges to reach, and to drive its poll by hand.

#include "servosession.h"

namespace servoprog {

struct SessionTestAccess {
    static LinkState& state(AdapterSession& session) { return session.m_state; }
    static ServoParams& buffer(AdapterSession& session) { return session.m_parameterBuffer; }
    static LinkState& state(ServoSession& session) { return state(session.core()); }
    static ServoParams& buffer(ServoSession& session) { return buffer(session.core()); }
    /// The timer behind the presence poll: whether it runs, its interval, its ticks held back.
    static QTimer& pollTimer(ServoSession& session) { return session.m_pollTimer; }
};

namespace testing {

template <typename Window> LinkState& state(Window& window) {
    return SessionTestAccess::state(*window.session());
}
template <typename Window> ServoParams& paramBuffer(Window& window) {
    return SessionTestAccess::buffer(*window.session());
}
template <typename Window> ReportExchange& exchange(Window& window) {
    return window.session()->exchange();
}
template <typename Window> QTimer& pollTimer(Window& window) {
    return SessionTestAccess::pollTimer(*window.session());
}
/// One tick of the presence poll, whether or not the timer runs.
template <typename Window> void poll(Window& window) {
    window.session()->pollPresence();
}

} // namespace testing
} // namespace servoprog
