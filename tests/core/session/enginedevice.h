#pragma once

#include "commands.h"
#include "coresettings.h"
#include "hiddevice.h"
#include "scenario.h"
#include "simengine.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace servoprog::coretest {

/// The simulated adapter as a device (a test's own, on the engine's virtual clock): what the flows
/// send goes to the engine, and the command of every request is kept.
class EngineDevice : public HidDevice {
public:
    explicit EngineDevice(const Scenario& scenario)
        : HidDevice(AdapterVendorId, AdapterProductId), m_engine(scenario, CoreSettings()) {
        m_engine.setHost(m_host);
        m_engine.start();
        m_engine.fireDueEvents();
    }

    std::string productName() const override { return "Servo Programmer"; }
    std::string path() const override { return "simulator"; }
    SimEngine& engine() { return m_engine; }
    /// Block write requests sent so far.
    long writesOfBlock() const {
        return std::count(m_commands.begin(), m_commands.end(), CmdWriteBlock);
    }

protected:
    bool doWrite(const std::uint8_t* report) override {
        SimEngine::Report request{};
        std::copy(report, report + request.size(), request.begin());
        m_commands.push_back(request[1]);
        std::string error;
        return m_host.link && m_engine.write(*m_host.link, request, &error);
    }
    bool doRead(std::uint8_t* report, std::chrono::milliseconds timeout) override {
        SimEngine::Report reply{};
        std::string error;
        if (!m_host.link || !m_engine.read(*m_host.link, reply, timeout, &error))
            return false;
        std::copy(reply.begin(), reply.end(), report);
        return true;
    }

private:
    struct Host : SimEngine::Host {
        SimLink* newLink() override {
            links.push_back(std::make_unique<SimLink>());
            return links.back().get();
        }
        void adapterPlugged(SimLink* plugged) override { link = plugged; }
        void adapterPulled(SimLink*) override { link = nullptr; }
        void reportProblem(const std::string&) override {}
        std::vector<std::unique_ptr<SimLink>> links;
        SimLink* link = nullptr;
    };
    Host m_host;
    SimEngine m_engine;
    std::vector<int> m_commands;

public:
    /// The command byte of every request, in order.
    const std::vector<int>& commands() const { return m_commands; }
    void clearCommands() { m_commands.clear(); }
};

} // namespace servoprog::coretest
