#pragma once

#include "hidcontroller.h"
#include "qtprinters.h"
#include "scripteddevice.h"

#include <QString>

#include <memory>

namespace servoprog::testing {

/// A controller whose device list the test sets by hand.
class ManualController : public HidController {
public:
    using HidController::HidController;
    void start() override {}
    void plug(std::unique_ptr<HidDevice> device) { addDevice(std::move(device)); }
    void unplug(HidDevice* device) { removeDevice(device); }
    /// Makes the next opens fail with this text (empty: succeed).
    QString openError;
    int opens = 0;
    int closes = 0;

protected:
    bool openDevice(HidDevice*, QString* error) override;
    void closeDevice(HidDevice*) override { ++closes; }
};

} // namespace servoprog::testing
