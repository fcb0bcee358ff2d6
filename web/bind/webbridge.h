#pragma once

#include <cstdint>
#include <string>

namespace servoprog {
class AdapterSession;
}

namespace servoprog::web {

/// The page's one session (pageapi.cpp).
AdapterSession& pageSession();

/// A copy of text on the module's heap for the page to read and free; null for empty text.
char* heapText(const std::string& text);

/// Milliseconds on the page's monotonic clock.
double pageNowMs();

/// Waits ms on the page's timers without blocking it: the module unwinds to the page and comes
/// back when the time has passed.
void pageSleep(std::int64_t ms);

} // namespace servoprog::web
