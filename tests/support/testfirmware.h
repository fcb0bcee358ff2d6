#pragma once

// A small firmware file the simulated servo takes, for tests that run an update as one step of
// something larger (a production unit, a backup before the erase).

#include "aescipher.h"
#include "firmwaresave.h"
#include "toolsettings.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace servoprog::testing {

/// fw.sfw in dir: for servos of the model SERVO behind a boot loader with targets 1, 2 (the
/// simulator's defaults), one erase and one record of 16 bytes counting from 0x10.
inline QString writeServoFirmware(const QTemporaryDir& dir) {
    QByteArray text = "@0102SERVO   \r\n$0000\r\n";
    int sum = 0x10;
    QByteArray line = ":10000000";
    for (int i = 0; i < 16; ++i) {
        line += QByteArray::number(0x10 + i, 16).rightJustified(2, '0');
        sum += 0x10 + i;
    }
    line += QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0');
    text += line.toUpper() + "\r\n";
    const QString path = dir.filePath(QStringLiteral("fw.sfw"));
    AesCipher aes;
    QString error;
    EXPECT_TRUE(makeFirmwareFile(aes, text, path, ToolSettings(), &error)) << error.toStdString();
    return path;
}

} // namespace servoprog::testing
