#pragma once

#include "../core/sim/simsupport.h"
#include "commands.h"
#include "scenario.h"
#include "simcontroller.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace servoprog::testing {

using Report = SimController::Report;

/// The simulator announces devices and plays events through the event loop.
inline void ensureApp() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "sim_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives for the whole test run
}

using simtest::report;

/// Whether the simulator runs on real time or on a virtual clock from its first moment.
enum class SimTime { Real, Virtual };

/// A started simulator with its adapter checked out, driven through the raw device calls.
struct SimRig {
    explicit SimRig(const Scenario& scenario = Scenario(), const ToolSettings& settings = {},
                    SimTime time = SimTime::Real) {
        ensureApp();
        controller = std::make_unique<SimController>(scenario, settings);
        if (time == SimTime::Virtual)
            controller->setVirtualTime(true);
        controller->start();
        QCoreApplication::processEvents();
        device = controller->checkOutById(AdapterVendorId, AdapterProductId);
    }

    bool write(const Report& r) {
        int written = 0;
        return device && device->writeReport(r.data(), HidDevice::ReportSize, written);
    }
    bool read(Report& r) {
        int got = 0;
        return device && device->readReport(r.data(), HidDevice::ReportSize, got);
    }
    /// One request and its reply; fails the test when either side fails.
    Report exchange(const Report& request) {
        Report reply{};
        EXPECT_TRUE(write(request)) << "write failed";
        EXPECT_TRUE(read(reply)) << "no reply";
        return reply;
    }

    std::unique_ptr<SimController> controller;
    HidDevice* device = nullptr;
};

} // namespace servoprog::testing
