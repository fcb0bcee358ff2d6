#pragma once

#include "commands.h"
#include "coresettings.h"
#include "scenario.h"
#include "simengine.h"
#include "simsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace servoprog::coresim {

using Report = SimEngine::Report;
using simtest::report;

/// Saves the flash image with a plain write; the reason is the system's when it can't.
inline ImageSaver fileSaver() {
    return
        [](const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* reason) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            if (out)
                out.write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<std::streamsize>(bytes.size()));
            if (out)
                return true;
            *reason = std::strerror(errno);
            return false;
        };
}

/// Makes a plain link for each plug of the adapter and keeps what the engine tells.
class RigHost : public SimEngine::Host {
public:
    SimLink* newLink() override {
        links.push_back(std::make_unique<SimLink>());
        return links.back().get();
    }
    void adapterPlugged(SimLink* link) override {
        current = link;
        ++arrivals;
    }
    void adapterPulled(SimLink* link) override {
        if (current == link)
            current = nullptr;
        ++removals;
    }
    void reportProblem(const std::string& text) override { problems.push_back(text); }

    std::vector<std::unique_ptr<SimLink>> links;
    SimLink* current = nullptr;
    int arrivals = 0;
    int removals = 0;
    std::vector<std::string> problems;
};

/// A started engine on its virtual clock with the plugged adapter's link at hand, driven as a
/// HID device drives it: a reply still waiting when a request goes out is a late answer to an
/// earlier one and is taken off first, so it can't pass for the answer to this one.
struct SimRig {
    explicit SimRig(const Scenario& scenario = Scenario(),
                    const CoreSettings& settings = CoreSettings()) {
        SimEngine::Options options;
        options.imageSaver = fileSaver();
        engine = std::make_unique<SimEngine>(scenario, settings, options);
        engine->setHost(host);
        engine->start();
        engine->fireDueEvents();
        link = host.current;
    }

    /// The link of the adapter as plugged now (after a pull and a plug, a fresh one).
    void reconnect() { link = host.current; }

    bool write(const Report& r) {
        if (!link)
            return false;
        Report late{};
        for (int i = 0; i < 64 && engine->readWaiting(*link, late); ++i) {
        }
        return engine->write(*link, r, &lastError);
    }
    bool readWithin(Report& r, std::chrono::milliseconds timeout) {
        return link && engine->read(*link, r, timeout, &lastError);
    }
    bool read(Report& r) { return readWithin(r, std::chrono::milliseconds(1000)); }
    /// One request and its reply; fails the test when either side fails.
    Report exchange(const Report& request) {
        Report reply{};
        EXPECT_TRUE(write(request)) << "write failed";
        EXPECT_TRUE(read(reply)) << "no reply";
        return reply;
    }

    RigHost host;
    std::unique_ptr<SimEngine> engine;
    SimLink* link = nullptr;
    std::string lastError;
};

} // namespace servoprog::coresim
