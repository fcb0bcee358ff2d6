// Decryption speed of the firmware file format against OpenSSL's own figure for AES-128-CBC
// decryption, taken by `openssl speed` in the same run, alternately. Goal: at least 0.9 of it,
// shown as OpenSSL's speed over ours (at most 1.11).

#include "aescipher.h"
#include "benchtable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <random>
#include <vector>

using namespace servoprog;
using namespace servoprog::bench;

namespace {

/// MB/s that `openssl speed` reports for 64 KiB blocks, or -1.
double opensslSpeed() {
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("speed"), QStringLiteral("-evp"), QStringLiteral("aes-128-cbc"),
             QStringLiteral("-decrypt"), QStringLiteral("-seconds"), QStringLiteral("1"),
             QStringLiteral("-bytes"), QStringLiteral("65536")});
    if (!p.waitForFinished(30000))
        return -1;
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("AES-128-CBC\\s+([0-9.]+)k")).match(out);
    return m.hasMatch() ? m.captured(1).toDouble() / 1000.0 : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Table table(QCoreApplication::arguments());

    // 192 KiB: about the text of a whole 64 KB flash image, the largest firmware there is.
    std::vector<std::uint8_t> plain(192 * 1024);
    std::mt19937 rng(1);
    for (auto& b : plain)
        b = static_cast<std::uint8_t>(rng());
    const std::uint8_t key[16] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a,
                                  0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
    AesCipher aes;
    std::vector<std::uint8_t> encrypted;
    if (!aes.encryptData(plain.data(), plain.size(), key, 0xA5, &encrypted)) {
        std::fprintf(stderr, "can't encrypt\n");
        return 1;
    }

    std::vector<double> ratios;
    std::vector<double> ours;
    // Five rounds: single seconds of either side swing by a third on a shared machine.
    for (int round = 0; round < 5; ++round) {
        const double reference = opensslSpeed();
        std::vector<std::uint8_t> out;
        QElapsedTimer clock;
        clock.start();
        int passes = 0;
        while (clock.elapsed() < 1000) {
            if (aes.decryptData(encrypted.data(), encrypted.size(), key, 0xA5, &out) !=
                AesCipher::DecOk) {
                std::fprintf(stderr, "decryption failed\n");
                return 1;
            }
            ++passes;
        }
        const double speed =
            double(passes) * double(plain.size()) / 1e6 / (double(clock.nsecsElapsed()) / 1e9);
        if (reference <= 0) {
            std::fprintf(stderr, "openssl speed gave no figure\n");
            return 1;
        }
        ours.push_back(speed);
        ratios.push_back(reference / speed);
    }
    table.add(QStringLiteral("decryption of the firmware format (MB/s, for reference)"), ours, 0,
              QStringLiteral("MB/s"));
    table.add(QStringLiteral("openssl speed aes-128-cbc decrypt / ours"), ratios, 1.0 / 0.9,
              QStringLiteral("x"));
    return table.finish(QStringLiteral("cipher"));
}
