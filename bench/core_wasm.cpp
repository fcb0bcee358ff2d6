// The core built with emscripten and run under node against the same code built natively: the
// core's own processor time per exchange (ReportExchange reading and writing a 95-byte block
// against an adapter that answers at once, no pauses), and the portable AES block cipher's
// decryption speed. bench_core_worker measures; this runs its two builds alternately, round by
// round, and sets each round's figures side by side. Goal: WebAssembly takes at most 3 times the
// native time.
//
// --node-worker FILE names the emscripten build of bench_core_worker (bench/run builds it);
// without it, or without node, the WebAssembly half is skipped with the reason on standard
// error.

#include "benchtable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <optional>
#include <vector>

using namespace servoprog::bench;

namespace {

constexpr double Goal = 3.0;
constexpr int Rounds = 5;

/// A number, or a text (the block cipher's name).
struct Figure {
    std::optional<double> value;
    QString text;
};

using Figures = QMap<QString, Figure>;

struct Worker {
    QString program;
    QStringList arguments;
};

/// Runs a worker once; its figures, or an error.
std::optional<Figures> measure(const Worker& worker, QString* error) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(worker.program, worker.arguments);
    if (!p.waitForFinished(180000)) {
        *error = QStringLiteral("%1 did not finish: %2").arg(worker.program, p.errorString());
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    Figures figures;
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (rest.startsWith(QLatin1String("! "))) {
            *error = QStringLiteral("%1: %2 is wrong: %3").arg(worker.program, name, rest.mid(2));
            return std::nullopt;
        }
        Figure figure;
        bool ok = false;
        const double value = rest.toDouble(&ok);
        if (ok)
            figure.value = value;
        else
            figure.text = rest;
        figures.insert(name, figure);
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("%1 failed (exit status %2)").arg(worker.program).arg(p.exitCode());
        return std::nullopt;
    }
    return figures;
}

/// node, with the flag that lets emscripten's loader read the wasm file from disk where node
/// knows it (node 18 and later fetch() it otherwise, which can't read a local path).
std::optional<Worker> nodeWorker(const QString& script, QString* why) {
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    if (node.isEmpty()) {
        *why = QStringLiteral("node is not installed");
        return std::nullopt;
    }
    if (script.isEmpty() || !QFileInfo(script).isFile()) {
        *why = script.isEmpty() ? QStringLiteral("no emscripten build named (--node-worker FILE)")
                                : QStringLiteral("%1 is not there").arg(script);
        return std::nullopt;
    }
    Worker worker{node, {script}};
    const int flag = QProcess::execute(
        node, {QStringLiteral("--no-experimental-fetch"), QStringLiteral("-e"), QString()});
    if (flag == 0)
        worker.arguments.prepend(QStringLiteral("--no-experimental-fetch"));
    return worker;
}

struct Series {
    std::vector<double> native;
    std::vector<double> wasm;
    std::vector<double> ratio;
    /// Why a side has no figures.
    QString nativeSkipped;
    QString skipped;
};

/// Adds a round's figure to its series; the ratio is WebAssembly's time over the native time
/// (for a speed, the native speed over WebAssembly's).
void add(Series& series, const QString& name, const Figures& native,
         const std::optional<Figures>& wasm, bool speed) {
    const Figure n = native.value(name);
    if (n.value)
        series.native.push_back(*n.value);
    else
        series.nativeSkipped = QStringLiteral("the native worker gave no figure");
    if (!wasm)
        return;
    const Figure w = wasm->value(name);
    if (!w.value) {
        series.skipped = QStringLiteral("the worker under node gave no figure");
        return;
    }
    series.wasm.push_back(*w.value);
    if (n.value && *n.value > 0 && *w.value > 0)
        series.ratio.push_back(speed ? *n.value / *w.value : *w.value / *n.value);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    Table table(arguments);
    const qsizetype at = arguments.indexOf(QStringLiteral("--node-worker"));
    const QString script = at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();

    const Worker native{QStringLiteral(NATIVE_WORKER_PATH), {}};
    QString noNode;
    const std::optional<Worker> node = nodeWorker(script, &noNode);

    Series exchange;
    Series aes;
    for (int round = 0; round < Rounds; ++round) {
        // Alternating, so a noisy moment hits both sides alike.
        std::optional<Figures> n;
        std::optional<Figures> w;
        QString error;
        for (int side = 0; side < 2; ++side) {
            const bool nativeNow = (side == 0) == (round % 2 == 0);
            if (nativeNow) {
                n = measure(native, &error);
                if (!n) {
                    std::fprintf(stderr, "%s\n", qPrintable(error));
                    return 1;
                }
            } else if (node) {
                w = measure(*node, &error);
                if (!w) {
                    std::fprintf(stderr, "%s\n", qPrintable(error));
                    return 1;
                }
            }
        }
        if (n->value(QStringLiteral("aes-backend")).text != QLatin1String("portable") ||
            (w && w->value(QStringLiteral("aes-backend")).text != QLatin1String("portable"))) {
            std::fprintf(stderr, "the workers must both use the portable block cipher\n");
            return 1;
        }
        add(exchange, QStringLiteral("exchange-us"), *n, w, false);
        add(aes, QStringLiteral("aes-mbps"), *n, w, true);
    }
    if (!node) {
        exchange.skipped = noNode;
        aes.skipped = noNode;
    }

    if (exchange.native.empty()) {
        std::fprintf(stderr, "core's own cost per exchange, native: skipped: %s\n",
                     qPrintable(exchange.nativeSkipped));
    } else {
        table.add(QStringLiteral("core's own cost per exchange, native (us)"), exchange.native, 0,
                  QStringLiteral("us"));
    }
    if (!exchange.wasm.empty()) {
        table.add(QStringLiteral("core's own cost per exchange, wasm under node (us)"),
                  exchange.wasm, 0, QStringLiteral("us"));
        table.add(QStringLiteral("core's own cost per exchange, wasm / native"), exchange.ratio,
                  Goal, QStringLiteral("x"));
    } else {
        std::fprintf(stderr, "core's own cost per exchange under node: skipped: %s\n",
                     qPrintable(exchange.skipped));
    }
    table.add(QStringLiteral("AES-128-CBC decryption, portable, native (MB/s)"), aes.native, 0,
              QStringLiteral("MB/s"));
    if (!aes.wasm.empty()) {
        table.add(QStringLiteral("AES-128-CBC decryption, portable, wasm under node (MB/s)"),
                  aes.wasm, 0, QStringLiteral("MB/s"));
        table.add(QStringLiteral("AES-128-CBC decryption, native / wasm speed"), aes.ratio, Goal,
                  QStringLiteral("x"));
    } else {
        std::fprintf(stderr, "AES decryption under node: skipped: %s\n", qPrintable(aes.skipped));
    }
    return table.finish(QStringLiteral("core_wasm"));
}
