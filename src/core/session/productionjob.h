#pragma once

#include "coresettings.h"
#include "presence.h"
#include "servoparams.h"

#include <optional>
#include <string>

namespace servoprog {

/// What a production run puts onto every servo. Paths and texts are UTF-8.
struct ProductionJob {
    /// The profile as a block: WRITE lays its settings over each servo's own block, so name
    /// and date stay the servo's.
    ServoParams profile{};
    /// The servo kind the profile is for (KindMain or KindSecond); a servo of another kind is
    /// a failed unit.
    int kind = KindMain;
    /// The firmware to put on every servo first; empty: the firmware stays.
    std::string firmwarePath;
    /// Read every written block back and compare (on unless the user turns it off).
    bool verify = true;

    /// Profiles are small; anything near this is not one.
    static constexpr std::size_t ProfileLimit = 1024 * 1024;

    /// A *.svo file (read as a kind-3 profile) or, when its name ends in .json, a JSON profile
    /// (its own kind). Nothing, with the reason, when the file can't be used.
    static std::optional<ProductionJob> fromProfile(const std::string& path, std::string* error);
    /// The same from the file's bytes; path names the file in the reason.
    static std::optional<ProductionJob> fromProfileBytes(const std::string& bytes, bool json,
                                                         const std::string& path,
                                                         std::string* error);
    /// Puts the firmware at path on every servo, once it has passed the same pre-flight every
    /// update makes: a file every update would refuse costs no servo. False with the reason
    /// when it fails; the job is unchanged then.
    bool setFirmware(const std::string& path, const CoreSettings& settings, std::string* error);
};

} // namespace servoprog
