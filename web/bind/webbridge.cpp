/*
 * Helpers the page's bindings share: text copied to the heap for the page to read and free with
 * web_free_text, the page's monotonic clock, and a sleep awaited on a page timer.
 */
#include "webbridge.h"

#include <emscripten.h>

#include <cstdlib>
#include <cstring>

namespace servoprog::web {

// clang-format off
EM_ASYNC_JS(void, jsPageSleep, (double ms), {
    await new Promise((resolve) => setTimeout(resolve, ms));
});
// clang-format on

char* heapText(const std::string& text) {
    if (text.empty())
        return nullptr;
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

double pageNowMs() {
    return emscripten_get_now();
}

void pageSleep(std::int64_t ms) {
    // Negative waits are clamped to zero, so setTimeout always gets a non-negative delay.
    jsPageSleep(static_cast<double>(ms > 0 ? ms : 0));
}

} // namespace servoprog::web

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_free_text(char* text) {
    std::free(text);
}

} // extern "C"
