/*
 * Turns the core's nlohmann JSON and string vectors into Qt's types for the front ends.
 * toQStringList converts each UTF-8 text in order. toQJsonValue and toQJsonObject recurse into
 * each other, so nested arrays and objects come through at any depth.
 */
#include "qtbridge.h"

#include <QJsonArray>

namespace servoprog {

QStringList toQStringList(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(qsizetype(texts.size()));
    for (const std::string& text : texts)
        list << QString::fromStdString(text);
    return list;
}

QJsonValue toQJsonValue(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    // A discarded value is treated the same as null.
    case nlohmann::json::value_t::discarded:
        return QJsonValue(QJsonValue::Null);
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return qint64(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        // Unsigned integers are cast to qint64, so QJsonValue holds them as integers rather than
        // doubles.
        return qint64(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return value.get<double>();
    case nlohmann::json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case nlohmann::json::value_t::array: {
        QJsonArray array;
        for (const nlohmann::json& item : value)
            array.append(toQJsonValue(item));
        return array;
    }
    case nlohmann::json::value_t::object:
        return toQJsonObject(value);
    // Binary data has no JSON counterpart in Qt; it falls through to the null returned below.
    case nlohmann::json::value_t::binary:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

QJsonObject toQJsonObject(const nlohmann::json& value) {
    QJsonObject object;
    // Guards direct calls; from toQJsonValue only objects arrive here.
    if (!value.is_object())
        return object;
    for (auto it = value.begin(); it != value.end(); ++it)
        object.insert(QString::fromStdString(it.key()), toQJsonValue(it.value()));
    return object;
}

} // namespace servoprog
