#include "factoryblock.h"

#include "presence.h"

#include <algorithm>
#include <iterator>

namespace servoprog {

ServoParams factoryBlock(int kind) {
    // Both kinds share the bytes: a kind-4 servo interprets only the PWM of set 1, the ProPTL
    // time (the first overload time of a kind-3 servo) and the inversion bits, and the values
    // here suit either.
    (void)kind;
    ServoParams b{};
    writeWord(b, ParamOffset::PpmUpper, StandardPulseRanges[0].upper);
    writeWord(b, ParamOffset::PpmLower, StandardPulseRanges[0].lower);
    b[ParamOffset::Angle] = 180;
    b[ParamOffset::AngleCopy] = 180;
    b[ParamOffset::Neutral] = 0x80;
    b[ParamOffset::Sensitivity] = 0x40;
    b[ParamOffset::Set4Pwm] = 235; // stored 20 below the others
    for (std::size_t offset : {ParamOffset::Set1Pwm, ParamOffset::Set2Pwm, ParamOffset::Set3Pwm})
        b[offset] = 255;
    for (std::size_t offset : {ParamOffset::Set1Damping, ParamOffset::Set2Damping,
                               ParamOffset::Set3Damping, ParamOffset::Set4Damping})
        writeWord(b, offset, 200);
    b[ParamOffset::ModeFlags] = ModeFlag::OverloadProtection | ModeFlag::LostSignalHigh;
    const std::uint8_t overload[] = {153, 14, 102, 49, 73, 102};
    std::copy(std::begin(overload), std::end(overload), b.begin() + ParamOffset::Level1Pwm);
    const char name[] = "SERVO***";
    std::copy(name, name + ParamOffset::ServoNameLength, b.begin() + ParamOffset::ServoName);
    b[ParamOffset::MadeDay] = 3;
    b[ParamOffset::MadeMonth] = 5;
    b[ParamOffset::MadeYear] = 21;
    return b;
}

} // namespace servoprog
