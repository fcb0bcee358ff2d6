// Large and hostile inputs are judged fast: the pre-flight of a 1 MB and a 16 MB firmware file
// (the second is over the limit and refused unread) and a scenario file at its 1 MiB limit.
// Each is loaded and judged several times; the figure is the median time.

#include "aescipher.h"
#include "benchtable.h"
#include "firmwarefile.h"
#include "firmwaresave.h"
#include "scenario.h"
#include "toolsettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace servoprog;
using namespace servoprog::bench;

namespace {

std::vector<double> timeRounds(int rounds, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return ms;
}

/// A firmware text of about `bytes`: header, erase line, then 16-byte records.
QByteArray firmwareText(qint64 bytes) {
    QByteArray text = "@0102SERVO   \r\n$0000\r\n";
    const QByteArray record = ":10000000000102030405060708090A0B0C0D0E0F78\r\n";
    text.reserve(bytes + record.size());
    while (text.size() + record.size() <= bytes)
        text += record;
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Table table(QCoreApplication::arguments());
    QTemporaryDir dir;
    const ToolSettings settings;

    // 1 MB: the largest file taken; its text just under the limit.
    const QString oneMb = dir.filePath(QStringLiteral("1mb.sfw"));
    {
        AesCipher aes;
        QString error;
        if (!makeFirmwareFile(aes, firmwareText(MaxFirmwareFileSize - 16), oneMb, settings,
                              &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    const QString sixteenMb = dir.filePath(QStringLiteral("16mb.sfw"));
    {
        QFile f(sixteenMb);
        f.open(QIODevice::WriteOnly);
        f.resize(16 * 1024 * 1024);
    }
    auto preflight = [&settings](const QString& path) {
        return [&settings, path = path.toStdString()] {
            AesCipher aes;
            const FirmwarePreflight verdict =
                preflightFirmware(loadFirmwareLines(aes, path, settings));
            if (verdict.items.empty() && verdict.message.empty())
                std::fprintf(stderr, "no verdict\n");
        };
    };
    table.add(QStringLiteral("pre-flight of a 1 MB firmware file (ms)"),
              timeRounds(5, preflight(oneMb)), 100.0, QStringLiteral("ms"));
    table.add(QStringLiteral("pre-flight of a 16 MB firmware file, refused (ms)"),
              timeRounds(5, preflight(sixteenMb)), 100.0, QStringLiteral("ms"));

    // A scenario at its limit: a valid one, padded with white space to 1 MiB.
    const QString scenario = dir.filePath(QStringLiteral("big.json"));
    {
        QByteArray json = R"({"latency_ms": 2, "events": [)";
        const QByteArray event = R"({"after_ms": 1000, "do": "remove-servo"},)";
        while (json.size() + event.size() < 512 * 1024)
            json += event;
        json += R"({"after_ms": 1000, "do": "insert-servo"}]})";
        json += QByteArray(1024 * 1024 - json.size(), ' ');
        QFile f(scenario);
        f.open(QIODevice::WriteOnly);
        f.write(json);
    }
    table.add(QStringLiteral("scenario file at its 1 MiB limit (ms)"),
              timeRounds(5,
                         [&] {
                             std::string error;
                             if (!Scenario::load(scenario.toStdString(), &error))
                                 std::fprintf(stderr, "%s\n", error.c_str());
                         }),
              100.0, QStringLiteral("ms"));
    return table.finish(QStringLiteral("inputs"));
}
