#pragma once

// A firmware text for the default simulated servo (target 01 02, model SERVO): header, one
// erase line, then 16-byte records up to the given size.

#include <QByteArray>

namespace servoprog::bench {

inline QByteArray hex2(int value) {
    return QByteArray::number(value & 0xFF, 16).rightJustified(2, '0').toUpper();
}

inline QByteArray firmwareText(int bytes) {
    QByteArray text = "@0102SERVO   \r\n$0000\r\n";
    for (int address = 0; address < bytes; address += 16) {
        QByteArray line = ":10" + hex2(address >> 8) + hex2(address) + "00";
        int sum = 0x10 + (address >> 8) + (address & 0xFF);
        for (int i = 0; i < 16; ++i) {
            const int b = (address / 16 + i * 7) & 0xFF;
            line += hex2(b);
            sum += b;
        }
        text += line + hex2(-sum) + "\r\n";
    }
    return text;
}

} // namespace servoprog::bench
