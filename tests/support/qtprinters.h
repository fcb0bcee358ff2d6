/*
 * Gives gtest PrintTo overloads for QString and QStringList, declared in Qt's namespace so that
 * gtest finds them and failures print quoted text such as {"a", "b"}.
 */
#pragma once

// Readable gtest failure messages for Qt's string types.
#include <QString>
#include <QStringList>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "{";
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << "}";
}
QT_END_NAMESPACE
