#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// What the core hands up, in Qt's types, for the front ends that show or save it.

namespace servoprog {

/// Each text (UTF-8) as a QString.
QStringList toQStringList(const std::vector<std::string>& texts);

/// The core's JSON as Qt's: the same keys, strings (UTF-8), integers as integers and other
/// numbers as doubles, so a QJsonDocument writes it as it wrote the Qt-built one.
QJsonValue toQJsonValue(const nlohmann::json& value);
/// An object's members; empty for anything that is not an object.
QJsonObject toQJsonObject(const nlohmann::json& value);

} // namespace servoprog
