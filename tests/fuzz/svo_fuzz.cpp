// A *.svo parameter file: any bytes at all become a block, which the codec and the texts built
// on it must take, and which WRITE's re-encoding must settle after one round.
#include "fuzzcheck.h"
#include "paramcodec.h"
#include "paramtext.h"
#include "servoparams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace servoprog;
using servoprog::fuzz::check;

namespace {

/// The block with the settings of kind decoded from it and laid back over it, as a READ
/// followed by a WRITE of unchanged settings does.
ServoParams reencoded(int kind, const ServoParams& block) {
    ServoParams out = block;
    encodeSettings(kind, decodeSettings(block), out);
    return out;
}

/// The bits that encoding the settings of kind may change; every other bit is the servo's.
ServoParams ownedBits(int kind) {
    ServoParams mask{};
    auto own = [&mask](std::size_t offset, std::size_t count = 1) {
        std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(offset), count, 0xFF);
    };
    if (kind == KindMain) {
        own(ParamOffset::PpmUpper, 2);
        own(ParamOffset::PpmLower, 2);
        own(ParamOffset::Angle);
        own(ParamOffset::AngleCopy);
        own(ParamOffset::Neutral);
        own(ParamOffset::Set1Damping, 2);
        own(ParamOffset::Sensitivity);
        own(ParamOffset::Set4Pwm);
        own(ParamOffset::Set3Pwm);
        own(ParamOffset::Set1Pwm);
        own(ParamOffset::Set2Pwm);
        own(ParamOffset::ModeFlags);
        own(ParamOffset::Set2Damping, 2);
        own(ParamOffset::Set3Damping, 2);
        own(ParamOffset::Set4Damping, 2);
        own(ParamOffset::Level1Pwm, 6); // the three levels' PWM and time bytes
    } else if (kind == KindSecond) {
        mask[ParamOffset::ModeFlags] = ModeFlag::Inversion | ModeFlag::InversionCompanion;
        own(ParamOffset::Set1Pwm);
        own(ParamOffset::Level1Time);
    }
    return mask;
}

bool onlyOwnedBitsChanged(int kind, const ServoParams& before, const ServoParams& after) {
    const ServoParams mask = ownedBits(kind);
    for (std::size_t i = 0; i < before.size(); ++i)
        if ((before[i] ^ after[i]) & ~mask[i])
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As a parameter file is loaded: its leading bytes over a zero block.
    ServoParams block{};
    std::memcpy(block.data(), data, std::min(size, block.size()));
    const ServoParams original = block;

    const ServoSettings settings = decodeSettings(block);
    const MainParams main = decodeMainParams(block);
    const SecondKindParams second = decodeSecondKindParams(block);
    describeMainParams(block);
    describeSecondKindParams(block);
    check(block == original);

    // Values the editor's lists are indexed with.
    check(main.ppmRange >= 0 && main.ppmRange <= 2);
    check(main.sensitivity >= 0 && main.sensitivity <= 3);
    check(main.lostSignal >= 0 && main.lostSignal <= 2);
    check(settings.main.pwm == main.pwm && settings.main.damping == main.damping);
    check(settings.secondKind.pwm == second.pwm && settings.secondKind.proptl == second.proptl);

    for (int kind : {KindMain, KindSecond}) {
        const ServoParams once = reencoded(kind, block);
        check(onlyOwnedBitsChanged(kind, block, once));
        check(reencoded(kind, once) == once);
    }
    // Kinds without a page leave the block alone.
    for (int kind : {KindNone, KindReadOnly})
        check(reencoded(kind, block) == block);

    // Encoding holds every value to its control's range.
    const MainParams held = decodeMainParams(reencoded(KindMain, block));
    check(held.angle >= 1 && held.angle <= 255);
    check(held.neutral >= -127 && held.neutral <= 127);
    check(held.pwm >= 100 && held.pwm <= 255);
    check(held.damping >= 50 && held.damping <= 600);
    const SecondKindParams heldSecond = decodeSecondKindParams(reencoded(KindSecond, block));
    check(heldSecond.pwm >= 100 && heldSecond.pwm <= 255);
    return 0;
}
