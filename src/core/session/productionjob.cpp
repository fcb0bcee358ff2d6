/*
 * Turns a profile file into a ProductionJob and accepts a firmware file for it. fromProfile reads
 * at most ProfileLimit bytes, then passes them to fromProfileBytes, together with whether the
 * file's name ends in ".json". A JSON profile is imported with its own kind; any other file must
 * be exactly one raw servo block. setFirmware sets firmwarePath only after the update pre-flight
 * accepts the file.
 */
#include "productionjob.h"

#include "boundedread.h"
#include "commands.h"
#include "firmwarefile.h"
#include "profile.h"
#include "servokinds.h"

#include <algorithm>

namespace servoprog {

namespace {

/// Whether the file's name (not a folder's on its way) ends in ".json", in any case.
bool namesJson(const std::string& path) {
    // Only the part after the last '/' counts. For example, "set.json/profile" gives name
    // "profile", which has no dot, so it is read as a raw block.
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    std::string suffix = name.substr(dot + 1);
    // The fold covers only ASCII, so ".JSON" and ".Json" match.
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return suffix == "json";
}

} // namespace

std::optional<ProductionJob> ProductionJob::fromProfile(const std::string& path,
                                                        std::string* error) {
    std::string bytes;
    std::string reason;
    // A TooLarge result's text says 1 MiB, which is ProfileLimit, 1024 * 1024 bytes.
    switch (readBoundedBytes(path, ProfileLimit, &bytes, &reason)) {
    case BoundedRead::Ok:
        break;
    case BoundedRead::TooLarge:
        *error = "Can't read the profile \"" + path + "\": larger than 1 MiB";
        return std::nullopt;
    case BoundedRead::Unreadable:
        *error = "Can't read the profile \"" + path + "\": " + reason;
        return std::nullopt;
    }
    return fromProfileBytes(bytes, namesJson(path), path, error);
}

std::optional<ProductionJob> ProductionJob::fromProfileBytes(const std::string& bytes, bool json,
                                                             const std::string& path,
                                                             std::string* error) {
    ProductionJob job;
    if (json) {
        // kind starts at 3 and is passed by address to importProfile; job.kind is then kindCode of
        // whatever it holds afterwards.
        int kind = 3;
        std::string refusal;
        const std::optional<ServoParams> block = importProfile(bytes, &refusal, &kind);
        if (!block) {
            *error = "The profile \"" + path + "\" can't be used: " + refusal;
            return std::nullopt;
        }
        job.profile = *block;
        job.kind = kindCode(kind);
        return job;
    }
    if (bytes.size() != ServoBlockLength) {
        *error = "The profile \"" + path +
                 "\" is not a parameter file: " + std::to_string(bytes.size()) + " bytes, not 95";
        return std::nullopt;
    }
    // A raw block leaves job.kind at its default.
    std::copy(bytes.begin(), bytes.end(), job.profile.begin());
    return job;
}

bool ProductionJob::setFirmware(const std::string& path, const CoreSettings& settings,
                                std::string* error) {
    // On failure firmwarePath stays as it was, so an earlier accepted firmware remains in the job.
    const FirmwarePreflight verdict = checkFirmwareFile(path, settings);
    if (!verdict.ok) {
        *error = verdict.message;
        return false;
    }
    firmwarePath = path;
    return true;
}

} // namespace servoprog
