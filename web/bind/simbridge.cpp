// The simulated adapter for the page: the core's SimEngine in an instance of the module of its
// own, so that its calls never wait behind (or inside) the page's session. The page wraps it in
// an object with the WebHID device interface; the engine decides every reply byte and the
// moment it is ready, and the page delivers it then.

#include "coresettings.h"
#include "scenario.h"
#include "simengine.h"
#include "webbridge.h"

#include <emscripten.h>

#include <cstring>
#include <memory>
#include <string>

namespace servoprog::web {
namespace {

// clang-format off
EM_JS(void, jsSimPlugged, (), { Module.servoprogSim.plugged(); });
EM_JS(void, jsSimPulled, (), { Module.servoprogSim.pulled(); });
EM_JS(void, jsSimProblem, (const char* text), { Module.servoprogSim.problem(UTF8ToString(text)); });
// clang-format on

/// The page's clock in real time: replies are ready when their time has come on it. The engine
/// never waits on it here, since the page takes replies only once they are due.
class PageSimClock : public SimClock {
public:
    PageSimClock() : m_originMs(pageNowMs()) {}
    std::int64_t nowMs() const override {
        return static_cast<std::int64_t>(pageNowMs() - m_originMs);
    }
    void waitMs(std::int64_t) override {}

private:
    double m_originMs;
};

class Bench : public SimEngine::Host {
public:
    Bench(const Scenario& scenario) : engine(scenario, settings) { engine.setClock(clock); }

    SimLink* newLink() override {
        link = std::make_unique<SimLink>();
        return link.get();
    }
    void adapterPlugged(SimLink*) override { jsSimPlugged(); }
    void adapterPulled(SimLink*) override { jsSimPulled(); }
    void reportProblem(const std::string& text) override { jsSimProblem(text.c_str()); }

    CoreSettings settings;
    PageSimClock clock;
    SimEngine engine;
    std::unique_ptr<SimLink> link;
    std::int64_t startedAtMs = 0;
};

std::unique_ptr<Bench> bench;

} // namespace
} // namespace servoprog::web

using servoprog::web::bench;
using servoprog::web::heapText;

extern "C" {

/// Sets the bench up from scenario text; the page's hooks (Module.servoprogSim) must be in
/// place, since an adapter present from the start is announced at once. Null, or the error.
EMSCRIPTEN_KEEPALIVE char* sim_open(const char* json, const char* fileName) {
    std::string error;
    const std::optional<servoprog::Scenario> scenario =
        servoprog::Scenario::parse(json, fileName, std::string(), &error);
    if (!scenario)
        return heapText(error.empty() ? std::string("unreadable scenario") : error);
    bench = std::make_unique<servoprog::web::Bench>(*scenario);
    bench->engine.setHost(*bench);
    return nullptr;
}

/// Start-up: the queue's clock starts and events due at once happen.
EMSCRIPTEN_KEEPALIVE void sim_start() {
    if (!bench || bench->engine.started())
        return;
    bench->engine.start();
    bench->startedAtMs = bench->engine.clockMs();
    bench->engine.fireDueEvents();
}

EMSCRIPTEN_KEEPALIVE char* sim_product_name() {
    return heapText(bench ? bench->engine.scenario().product : std::string());
}

EMSCRIPTEN_KEEPALIVE char* sim_serial_number() {
    return heapText(bench ? bench->engine.scenario().serial : std::string());
}

/// One output report of 64 bytes (byte 0 the report number); null when the adapter took it.
EMSCRIPTEN_KEEPALIVE char* sim_write(const std::uint8_t* report) {
    if (!bench || !bench->link)
        return heapText("adapter unplugged");
    servoprog::SimEngine::Report request{};
    std::memcpy(request.data(), report, request.size());
    std::string error;
    if (!bench->engine.write(*bench->link, request, &error))
        return heapText(error);
    return nullptr;
}

/// Milliseconds until the next reply is ready; -1 when none is under way.
EMSCRIPTEN_KEEPALIVE double sim_next_reply_in_ms() {
    if (!bench || !bench->link || !bench->link->attached || bench->link->inputs.empty())
        return -1;
    const std::int64_t due = bench->link->inputs.front().readyAtMs - bench->engine.clockMs();
    return static_cast<double>(due > 0 ? due : 0);
}

/// Takes a reply that is ready now into report (64 bytes); 0 when none is.
EMSCRIPTEN_KEEPALIVE int sim_take_ready(std::uint8_t* report) {
    if (!bench || !bench->link)
        return 0;
    servoprog::SimEngine::Report reply{};
    if (!bench->engine.readWaiting(*bench->link, reply))
        return 0;
    std::memcpy(report, reply.data(), reply.size());
    // The exchange is complete: events due after this many requests happen now.
    bench->engine.fireDueEvents();
    return 1;
}

/// Time has passed: timed events and the queue's servos that are due happen.
EMSCRIPTEN_KEEPALIVE void sim_tick() {
    if (!bench || !bench->engine.started())
        return;
    bench->engine.fireTimedEvents(bench->engine.clockMs() - bench->startedAtMs);
    bench->engine.advanceQueue();
}

/// The user's hand on the bench: 0 remove the servo, 1 insert it, 2 pull the adapter, 3 plug
/// it in.
EMSCRIPTEN_KEEPALIVE void sim_perform(int action) {
    if (!bench || action < 0 || action > 3)
        return;
    bench->engine.perform(static_cast<servoprog::SimAction>(action));
}

EMSCRIPTEN_KEEPALIVE int sim_adapter_plugged() {
    return bench && bench->engine.adapterPlugged() ? 1 : 0;
}

} // extern "C"
