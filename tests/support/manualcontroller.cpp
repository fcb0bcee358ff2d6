/*
 * Counts each open attempt, then fails it with openError's text whenever that text is non-empty.
 */
#include "manualcontroller.h"

namespace servoprog::testing {

bool ManualController::openDevice(HidDevice*, QString* error) {
    ++opens;
    if (!openError.isEmpty()) {
        *error = openError;
        return false;
    }
    return true;
}

} // namespace servoprog::testing
