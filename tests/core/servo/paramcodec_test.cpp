// The block conversions without any widget: each field against hand-made blocks, the value
// conversions both ways, and the overlay rule over random blocks.
#include "paramcodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>

using namespace servoprog;

namespace {

// Starts from an all-zero block. Later pairs for the same offset overwrite earlier ones.
ServoParams blockWith(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    ServoParams block{};
    for (const auto& [offset, value] : bytes)
        block[offset] = value;
    return block;
}

// Every byte is drawn from 0..255. Callers seed rng with a fixed value, so each run checks the
// same blocks.
ServoParams randomBlock(std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    ServoParams block{};
    for (auto& b : block)
        b = static_cast<std::uint8_t>(byte(rng));
    return block;
}

} // namespace

// ---- decoding, field by field ----

TEST(DecodeMain, StandardRangeThresholdsOnUpperLimit) {
    // Worked thresholds on the PpmUpper word: 15007 and above give range 0, 12281..15006 give 1,
    // and 12280 and below give 2. 0xFFFF is at the top, so it gives 0.
    const struct {
        std::uint16_t upper;
        int range;
    } cases[] = {
        {15312, 0}, {15007, 0}, {15006, 1}, {12862, 1},  {12281, 1},
        {12280, 2}, {11637, 2}, {0, 2},     {0xFFFF, 0},
    };
    for (const auto& c : cases) {
        ServoParams block{};
        writeWord(block, ParamOffset::PpmUpper, c.upper);
        writeWord(block, ParamOffset::PpmLower, 0xFFFF); // never looked at
        EXPECT_EQ(decodeMainParams(block).ppmRange, c.range) << "PpmUpper " << c.upper;
    }
}

// Bit 0x08 gives NarrowBand and bit 0x04 gives SanwaSsr; with both set, NarrowBand wins. The other
// bits are ignored, so 0xF3 decodes as Standard and 0xF7 as SanwaSsr.
TEST(DecodeMain, PulseModeNarrowBandWinsOverSsr) {
    const struct {
        std::uint8_t flags;
        PulseMode mode;
    } cases[] = {
        {0x00, PulseMode::Standard},   {0x08, PulseMode::NarrowBand}, {0x04, PulseMode::SanwaSsr},
        {0x0C, PulseMode::NarrowBand}, {0xF3, PulseMode::Standard},   {0xF7, PulseMode::SanwaSsr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeMainParams(blockWith({{ParamOffset::ModeFlags, c.flags}})).pulseMode,
                  c.mode)
            << "flags " << int(c.flags);
}

// Bands by value: below 0x20 gives 0, 0x20..0x2F gives 1, 0x30..0x3F gives 2, and 0x40 up to 0xFF
// gives 3.
TEST(DecodeMain, SensitivityBands) {
    const std::pair<int, int> cases[] = {{0x00, 0}, {0x10, 0}, {0x1F, 0}, {0x20, 1}, {0x2F, 1},
                                         {0x30, 2}, {0x3F, 2}, {0x40, 3}, {0xFF, 3}};
    for (const auto& [byte, level] : cases)
        EXPECT_EQ(sensitivityFromByte(static_cast<std::uint8_t>(byte)), level) << byte;
}

// Bit 0x40 clear gives 0 whatever bit 0x20 holds. With 0x40 set, bit 0x20 picks 1 or 2. Bit 0x80
// plays no part, as 0x9F, 0xDF and 0xFF show.
TEST(DecodeMain, LostSignalIgnoresLowBitWhileHighBitClear) {
    const std::pair<int, int> cases[] = {{0x00, 0}, {0x20, 0}, {0x40, 1}, {0x60, 2},
                                         {0x9F, 0}, {0xDF, 1}, {0xFF, 2}};
    for (const auto& [flags, index] : cases)
        EXPECT_EQ(
            decodeMainParams(blockWith({{ParamOffset::ModeFlags, std::uint8_t(flags)}})).lostSignal,
            index)
            << "flags " << flags;
}

// 0x92 is 0x80 | 0x10 | 0x02. The neutral byte is offset by 128, so 0x7B = 123 decodes to -5 and
// 0x80 to 0.
TEST(DecodeMain, FlagsAngleNeutralAndRawValues) {
    ServoParams block = blockWith({{ParamOffset::ModeFlags, 0x92}, // overload, soft start, inv
                                   {ParamOffset::Angle, 0},
                                   {ParamOffset::AngleCopy, 99}, // never read
                                   {ParamOffset::Neutral, 0x7B}});
    MainParams p = decodeMainParams(block);
    EXPECT_TRUE(p.softStart);
    EXPECT_TRUE(p.inversion);
    EXPECT_TRUE(p.overloadProtection);
    EXPECT_EQ(p.angle, 0); // the track bar, not the codec, holds it to 1
    EXPECT_EQ(p.neutral, -5);

    block[ParamOffset::ModeFlags] = 0x01; // companion bit alone means nothing
    block[ParamOffset::Neutral] = 0x80;
    p = decodeMainParams(block);
    EXPECT_FALSE(p.softStart);
    EXPECT_FALSE(p.inversion);
    EXPECT_FALSE(p.overloadProtection);
    EXPECT_EQ(p.neutral, 0);
}

// Bit 0x40 of SetSelect picks set 2 and its clear state picks set 1. Every other bit is ignored,
// so 0xBF still gives set 1. Damping is a word, so 300 and 555 need both of its bytes.
TEST(DecodeMain, SetSelectChoosesDisplayedSet) {
    ServoParams block = blockWith({{ParamOffset::Set1Pwm, 180},
                                   {ParamOffset::Set2Pwm, 210},
                                   {ParamOffset::Set3Pwm, 111},
                                   {ParamOffset::Set4Pwm, 112}});
    writeWord(block, ParamOffset::Set1Damping, 300);
    writeWord(block, ParamOffset::Set2Damping, 555);
    writeWord(block, ParamOffset::Set3Damping, 51);

    block[ParamOffset::SetSelect] = 0xBF; // every bit but 6
    EXPECT_EQ(decodeMainParams(block).pwm, 180);
    EXPECT_EQ(decodeMainParams(block).damping, 300);

    block[ParamOffset::SetSelect] = 0x40;
    EXPECT_EQ(decodeMainParams(block).pwm, 210);
    EXPECT_EQ(decodeMainParams(block).damping, 555);
}

// PWM percent is byte·100/255 computed in float: 153 gives 60 and 102 gives 40. Level 2 is
// compared with the same float expression widened to double, because 73 has no exact percent. Time
// is byte·0.102.
TEST(DecodeMain, OverloadLevelsFromBytes53To58) {
    const ServoParams block =
        blockWith({{53, 153}, {54, 14}, {55, 102}, {56, 49}, {57, 73}, {58, 102}});
    const MainParams p = decodeMainParams(block);
    EXPECT_EQ(p.overload[0].pwmPercent, 60.0);
    EXPECT_EQ(p.overload[0].timeSeconds, 14 * 0.102);
    EXPECT_EQ(p.overload[1].pwmPercent, 40.0);
    EXPECT_EQ(p.overload[1].timeSeconds, 49 * 0.102);
    EXPECT_EQ(p.overload[2].pwmPercent, static_cast<double>(73 * 100.0f / 255.0f));
    EXPECT_EQ(p.overload[2].timeSeconds, 102 * 0.102);
}

// ---- the overload value conversions ----

TEST(OverloadConversion, PwmPercentToByte) {
    // Beyond the rounding step, results are cut and clamped: 29·255 = 7395 ends as 73, not 74.
    // Negative inputs and NaN give 0, and anything at or above 100 gives 255.
    const std::pair<double, int> cases[] = {
        {60, 153},   {40, 102},  {29, 73},
        {100, 255},  {0, 0},     {0.39, 0},
        {0.3902, 1}, // 99.45 and 99.501: rounded before the division, not cut
        {-5, 0},     {150, 255}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [percent, byte] : cases)
        EXPECT_EQ(overloadPwmToByte(percent), byte) << percent;
}

// The expected bytes are the whole part of seconds / 0.102: 1.5 gives 14.7, so 14, and 10.5 gives
// 102.9, so 102. 30 would give 294 and is clamped to 255. Negative inputs and NaN give 0.
TEST(OverloadConversion, TimeSecondsToByte) {
    const std::pair<double, int> cases[] = {
        {1.5, 14}, {5, 49},   {10.5, 102},
        {0, 0},    {5.1, 50}, {1.4, 13},
        {-1, 0},   {30, 255}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [seconds, byte] : cases)
        EXPECT_EQ(overloadTimeToByte(seconds), byte) << seconds;
}

// The inverse direction: 153 returns exactly 60 and 255 exactly 100. Time bytes give byte·0.102,
// e.g. 14 gives 1.428 and 102 gives 10.404.
TEST(OverloadConversion, BytesToValues) {
    EXPECT_EQ(overloadPwmFromByte(153), 60.0f);
    EXPECT_EQ(overloadPwmFromByte(255), 100.0f);
    EXPECT_EQ(overloadPwmFromByte(0), 0.0f);
    EXPECT_NEAR(overloadPwmFromByte(73), 28.627451f, 1e-5);
    EXPECT_DOUBLE_EQ(overloadTimeFromByte(14), 1.428);
    EXPECT_DOUBLE_EQ(overloadTimeFromByte(102), 10.404);
    EXPECT_EQ(overloadTimeFromByte(0), 0.0);
}

// A read followed by a write without edits must give the servo back its own bytes.
TEST(OverloadConversion, EveryByteSurvivesDecodeThenEncode) {
    // All 256 values of both fields are tried. Because the encoders cut rather than round to
    // nearest, a decoded value that lands even slightly below its byte would come back one lower.
    for (int b = 0; b <= 255; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(overloadPwmToByte(overloadPwmFromByte(byte)), b) << "PWM byte " << b;
        EXPECT_EQ(overloadTimeToByte(overloadTimeFromByte(byte)), b) << "time byte " << b;
    }
}

// ---- encoding, field by field ----

TEST(EncodeMain, PulseModeWritesItsPairAndBits) {
    // NarrowBand writes 6431/2756 whatever ppmRange says, and SanwaSsr writes 2878/796. Standard
    // picks one of three pairs by range, and these are the same uppers that the decode thresholds
    // map back to ranges 0, 1 and 2.
    const struct {
        PulseMode mode;
        int ppmRange;
        std::uint16_t upper, lower;
        std::uint8_t bits; // bits 2 and 3 after encoding
    } cases[] = {
        {PulseMode::NarrowBand, 0, 6431, 2756, 0x08}, {PulseMode::NarrowBand, 2, 6431, 2756, 0x08},
        {PulseMode::SanwaSsr, 1, 2878, 796, 0x04},    {PulseMode::Standard, 0, 15312, 3062, 0x00},
        {PulseMode::Standard, 1, 12862, 5512, 0x00},  {PulseMode::Standard, 2, 11637, 6737, 0x00},
    };
    for (const auto& c : cases) {
        // Starting from all four combinations of bits 2 and 3 means encoding must also clear the
        // other mode's bit, not just set its own.
        for (std::uint8_t startBits : {0x00, 0x04, 0x08, 0x0C}) {
            ServoParams block = blockWith({{ParamOffset::ModeFlags, startBits}});
            MainParams p;
            p.pulseMode = c.mode;
            p.ppmRange = c.ppmRange;
            encodeMainParams(p, block);
            EXPECT_EQ(readWord(block, ParamOffset::PpmUpper), c.upper);
            EXPECT_EQ(readWord(block, ParamOffset::PpmLower), c.lower);
            EXPECT_EQ(block[ParamOffset::ModeFlags] & 0x0C, c.bits)
                << "mode " << int(c.mode) << " from bits " << int(startBits);
        }
    }
}

// Sensitivity levels are written as 0x10..0x40, each inside the band that decodes back to the same
// level. Neutral n is written as n + 128. Angle is written to both Angle and AngleCopy, and 0 is
// raised to 1. AngleCopy starts at 7, so its case proves the copy is written.
TEST(EncodeMain, SingleByteFields) {
    const struct {
        const char* what;
        void (*set)(MainParams&);
        std::size_t offset;
        int expected;
    } cases[] = {
        {"sensitivity 0", [](MainParams& p) { p.sensitivity = 0; }, ParamOffset::Sensitivity, 0x10},
        {"sensitivity 1", [](MainParams& p) { p.sensitivity = 1; }, ParamOffset::Sensitivity, 0x20},
        {"sensitivity 2", [](MainParams& p) { p.sensitivity = 2; }, ParamOffset::Sensitivity, 0x30},
        {"sensitivity 3", [](MainParams& p) { p.sensitivity = 3; }, ParamOffset::Sensitivity, 0x40},
        {"neutral -127", [](MainParams& p) { p.neutral = -127; }, ParamOffset::Neutral, 1},
        {"neutral 0", [](MainParams& p) { p.neutral = 0; }, ParamOffset::Neutral, 0x80},
        {"neutral 127", [](MainParams& p) { p.neutral = 127; }, ParamOffset::Neutral, 255},
        {"angle", [](MainParams& p) { p.angle = 201; }, ParamOffset::Angle, 201},
        {"angle copy", [](MainParams& p) { p.angle = 201; }, ParamOffset::AngleCopy, 201},
        {"angle below range", [](MainParams& p) { p.angle = 0; }, ParamOffset::Angle, 1},
    };
    for (const auto& c : cases) {
        ServoParams block = blockWith({{ParamOffset::AngleCopy, 7}});
        MainParams p;
        c.set(p);
        encodeMainParams(p, block);
        EXPECT_EQ(block[c.offset], c.expected) << c.what;
    }
}

// The shown PWM goes into sets 1–3 while set 4's PWM byte ends at 180. The damping 0x0234 goes
// into all four sets, high byte first. SetSelect is left as it was.
TEST(EncodeMain, FourSetsGetTheShownPwmAndDamping) {
    ServoParams block = blockWith({{ParamOffset::SetSelect, 0x40}});
    MainParams p;
    p.pwm = 200;
    p.damping = 0x0234;
    encodeMainParams(p, block);
    EXPECT_EQ(block[ParamOffset::Set1Pwm], 200);
    EXPECT_EQ(block[ParamOffset::Set2Pwm], 200);
    EXPECT_EQ(block[ParamOffset::Set3Pwm], 200);
    EXPECT_EQ(block[ParamOffset::Set4Pwm], 180);
    for (std::size_t offset : {ParamOffset::Set1Damping, ParamOffset::Set2Damping,
                               ParamOffset::Set3Damping, ParamOffset::Set4Damping}) {
        EXPECT_EQ(block[offset], 0x02) << offset;
        EXPECT_EQ(block[offset + 1], 0x34) << offset;
    }
    EXPECT_EQ(block[ParamOffset::SetSelect], 0x40);
}

// Soft start is 0x10 and overload is 0x80. Lost signal sits in 0x60: 0 gives 0x00, 1 gives 0x40,
// and 2 or -1 gives 0x60. Each "off" case starts with the bit set, to prove the encoder clears it.
TEST(EncodeMain, ModeFlagBitsFromSettings) {
    const struct {
        const char* what;
        void (*set)(MainParams&);
        std::uint8_t start, expected;
    } cases[] = {
        {"soft start on", [](MainParams& p) { p.softStart = true; }, 0x00, 0x10},
        {"soft start off", [](MainParams&) {}, 0x10, 0x00},
        {"lost 0", [](MainParams& p) { p.lostSignal = 0; }, 0x60, 0x00},
        {"lost 1", [](MainParams& p) { p.lostSignal = 1; }, 0x20, 0x40},
        {"lost 2", [](MainParams& p) { p.lostSignal = 2; }, 0x00, 0x60},
        {"lost, no selection", [](MainParams& p) { p.lostSignal = -1; }, 0x00, 0x60},
        {"overload on", [](MainParams& p) { p.overloadProtection = true; }, 0x00, 0x80},
        {"overload off", [](MainParams&) {}, 0x80, 0x00},
    };
    for (const auto& c : cases) {
        ServoParams block = blockWith({{ParamOffset::ModeFlags, c.start}});
        MainParams p;
        c.set(p);
        encodeMainParams(p, block);
        EXPECT_EQ(block[ParamOffset::ModeFlags], c.expected) << c.what;
    }
}

// A default MainParams has protection off, so bytes 53..58 keep their old values. With protection
// on, the design values encode through the conversions above: 60 gives 153, 1.5 s gives 14, and 29
// gives 73.
TEST(EncodeMain, OverloadBytesWrittenOnlyWhileProtectionOn) {
    const ServoParams original = blockWith({{53, 1}, {54, 2}, {55, 3}, {56, 4}, {57, 5}, {58, 6}});
    MainParams p; // design values 60/1.5, 40/5, 29/10.5

    ServoParams block = original;
    encodeMainParams(p, block);
    for (std::size_t i = 53; i <= 58; ++i)
        EXPECT_EQ(block[i], original[i]) << "byte " << i << " with protection off";

    p.overloadProtection = true;
    encodeMainParams(p, block);
    const int expected[] = {153, 14, 102, 49, 73, 102};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(block[53 + i], expected[i]) << "byte " << 53 + i;
}

// Bit 0x02 is inversion and 0x01 its companion. When 0x02 has to change, 0x01 flips with it: 0x01
// with inverted true gives 0x02. When 0x02 already matches, both stay. The 0xF0 bits are carried
// through untouched, and a second call is a no-op.
TEST(Inversion, CompanionBitFlipsExactlyWhenInversionBitDoes) {
    const struct {
        std::uint8_t start;
        bool inverted;
        std::uint8_t expected;
    } cases[] = {
        {0x00, true, 0x03},  {0x01, true, 0x02},  {0x02, true, 0x02},  {0x03, true, 0x03},
        {0x02, false, 0x01}, {0x03, false, 0x00}, {0x00, false, 0x00}, {0x01, false, 0x01},
    };
    for (const auto& c : cases) {
        const std::uint8_t once = applyInversion(std::uint8_t(0xF0 | c.start), c.inverted);
        EXPECT_EQ(once, 0xF0 | c.expected) << "start " << int(c.start) << " inv " << c.inverted;
        EXPECT_EQ(applyInversion(once, c.inverted), once) << "a second encode changes nothing";
    }
}

// Each encode flips both bits when inversion changes, so off then on gives 0x02, then 0x01, then
// 0x02 again, and likewise for 0x03.
TEST(Inversion, OffThenOnRestoresBothBits) {
    for (std::uint8_t start : {0x02, 0x03}) {
        ServoParams block = blockWith({{ParamOffset::ModeFlags, start}});
        MainParams p;
        p.inversion = false;
        encodeMainParams(p, block);
        EXPECT_EQ(block[ParamOffset::ModeFlags] & 0x03, start ^ 0x03);
        p.inversion = true;
        encodeMainParams(p, block);
        EXPECT_EQ(block[ParamOffset::ModeFlags] & 0x03, start);
    }
}

// ---- the overlay rule ----

namespace {

/// Bytes encodeMainParams may rewrite (bytes 53..58 only with protection on).
std::set<std::size_t> mainFieldBytes(bool overload) {
    // These must match every byte the field tests above show encodeMainParams writing. A new
    // encoded field needs its bytes here, or the overlay test reports them as stray writes.
    std::set<std::size_t> bytes{0,  1,  2,  3,  4,  5,  6,  10, 11, 12, 15,
                                17, 18, 19, 37, 39, 40, 41, 42, 43, 44};
    if (overload)
        for (std::size_t i = 53; i <= 58; ++i)
            bytes.insert(i);
    return bytes;
}

// pick is inclusive at both ends. Overload percent runs 29.0..100.0 and time 0.0..10.5 in steps of
// 0.1, covering the design values.
MainParams randomMainParams(std::mt19937& rng) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    MainParams p;
    p.softStart = pick(0, 1);
    p.pulseMode = static_cast<PulseMode>(pick(0, 2));
    p.ppmRange = pick(0, 2);
    p.angle = pick(1, 255);
    p.inversion = pick(0, 1);
    p.overloadProtection = pick(0, 1);
    for (auto& level : p.overload)
        level = {pick(290, 1000) / 10.0, pick(0, 105) / 10.0};
    p.lostSignal = pick(0, 2);
    p.neutral = pick(-127, 127);
    p.sensitivity = pick(0, 3);
    p.pwm = pick(100, 255);
    p.damping = pick(50, 600);
    return p;
}

} // namespace

// 500 fixed-seed rounds. Any byte outside mainFieldBytes for that round's protection setting must
// keep its random original value.
TEST(Overlay, EncodeMainChangesNothingOutsideItsFields) {
    std::mt19937 rng(0x5E7A);
    for (int round = 0; round < 500; ++round) {
        const ServoParams original = randomBlock(rng);
        const MainParams p = randomMainParams(rng);
        ServoParams block = original;
        encodeMainParams(p, block);
        const auto fields = mainFieldBytes(p.overloadProtection);
        for (std::size_t i = 0; i < ServoParamsSize; ++i) {
            if (!fields.count(i)) {
                ASSERT_EQ(block[i], original[i]) << "byte " << i << " in round " << round;
            }
        }
    }
}

// Only Set1Pwm, Level1Time and the two low bits of ModeFlags may differ; the mask 0xFC compares
// the rest of that byte. The inversion bit must then match p.inversion.
TEST(Overlay, EncodeSecondKindChangesOnlyInversionBitsPwmAndProptl) {
    std::mt19937 rng(0x855);
    for (int round = 0; round < 500; ++round) {
        const ServoParams original = randomBlock(rng);
        SecondKindParams p;
        p.inversion = rng() & 1;
        p.pwm = std::uniform_int_distribution<int>(100, 255)(rng);
        p.proptl = std::uniform_int_distribution<int>(0, 255)(rng);
        ServoParams block = original;
        encodeSecondKindParams(p, block);
        for (std::size_t i = 0; i < ServoParamsSize; ++i) {
            if (i == ParamOffset::Set1Pwm || i == ParamOffset::Level1Time)
                continue;
            const std::uint8_t keep = i == ParamOffset::ModeFlags ? 0xFC : 0xFF;
            ASSERT_EQ(block[i] & keep, original[i] & keep) << "byte " << i << " round " << round;
        }
        EXPECT_EQ(block[ParamOffset::Set1Pwm], p.pwm);
        EXPECT_EQ(block[ParamOffset::Level1Time], p.proptl);
        EXPECT_EQ(bool(block[ParamOffset::ModeFlags] & ModeFlag::Inversion), p.inversion);
    }
}

// Runs both decoders on random blocks and requires every byte unchanged afterwards.
TEST(Overlay, DecodingLeavesTheBlockAlone) {
    std::mt19937 rng(0xDEC0);
    for (int round = 0; round < 100; ++round) {
        const ServoParams original = randomBlock(rng);
        ServoParams block = original;
        (void)decodeMainParams(block);
        (void)decodeSecondKindParams(block);
        ASSERT_EQ(block, original);
    }
}

// Encoding what was decoded rewrites the block only where the servo's copies are derived.
TEST(RoundTrip, DecodeThenEncodeRewritesOnlyDerivedBytes) {
    // A block whose values already sit on the encoders' grid: the Standard range-1 pair, the set 4
    // PWM of 180, and equal dampings. After decode then encode, only AngleCopy may differ from the
    // original.
    ServoParams block{};
    writeWord(block, ParamOffset::PpmUpper, 12862);
    writeWord(block, ParamOffset::PpmLower, 5512);
    block[ParamOffset::Angle] = 120;
    block[ParamOffset::AngleCopy] = 77; // derived: becomes 120
    block[ParamOffset::Neutral] = 140;
    block[ParamOffset::Sensitivity] = 0x30;
    block[ParamOffset::Set1Pwm] = 200;
    block[ParamOffset::Set2Pwm] = 200;
    block[ParamOffset::Set3Pwm] = 200;
    block[ParamOffset::Set4Pwm] = 180;
    for (std::size_t offset : {ParamOffset::Set1Damping, ParamOffset::Set2Damping,
                               ParamOffset::Set3Damping, ParamOffset::Set4Damping})
        writeWord(block, offset, 321);
    block[ParamOffset::ModeFlags] = 0xD3; // overload, keep-position, soft start, inverted
    const std::uint8_t overload[] = {153, 83, 102, 99, 73, 87};
    for (std::size_t i = 0; i < 6; ++i)
        block[53 + i] = overload[i];
    for (std::size_t i = 64; i < 72; ++i)
        block[i] = '*';

    ServoParams encoded = block;
    encodeMainParams(decodeMainParams(block), encoded);
    ServoParams expected = block;
    expected[ParamOffset::AngleCopy] = 120;
    EXPECT_EQ(encoded, expected);
}

// 0xFD has bit 0x02 clear, so inversion is off even with every other bit set, while 0x02 alone
// turns it on. PWM and proptl come back as the raw bytes.
TEST(SecondKind, DecodeReadsInversionPwmAndProptl) {
    const ServoParams block = blockWith({{ParamOffset::ModeFlags, 0xFD},
                                         {ParamOffset::Set1Pwm, 42},
                                         {ParamOffset::Level1Time, 250}});
    const SecondKindParams p = decodeSecondKindParams(block);
    EXPECT_FALSE(p.inversion);
    EXPECT_EQ(p.pwm, 42); // raw: the bar holds it to 100
    EXPECT_EQ(p.proptl, 250);
    EXPECT_TRUE(decodeSecondKindParams(blockWith({{ParamOffset::ModeFlags, 0x02}})).inversion);
}
