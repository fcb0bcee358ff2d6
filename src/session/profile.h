#pragma once

#include "servoparams.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace servoprog {

/// A profile: a parameter block's settings by name, in the units the editor shows, with the
/// servo's name, its date and the raw 95 bytes, so nothing is lost (docs/servoctl.md).
QJsonObject exportProfile(const ServoParams& block, int kind);

/// Builds a block from a profile: the raw bytes (or, without them, the factory default block),
/// then every named setting that differs from what those bytes decode to laid over them, so
/// an unedited export gives its block back byte for byte. Nothing on a bad profile, and error
/// names the field and what it may hold. kind, when given, receives the profile's kind (3 or 4).
std::optional<ServoParams> importProfile(const QByteArray& json, QString* error,
                                         int* kind = nullptr);

} // namespace servoprog
