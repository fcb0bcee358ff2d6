#pragma once

// servoctl run in-process with everything it would print or read captured.

#include "servoctl.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace servoprog::testing {

struct CliRun {
    int rc = -1;
    QStringList out;
    QStringList err;
    /// What the update's progress wrote to standard error.
    QString progress;
    /// What went to standard output as bytes (read -).
    QByteArray written;
};

struct CliInput {
    HidController* controller = nullptr;
    QString settingsPath;
    /// Whether a person is at a terminal, and what they answer.
    bool terminal = false;
    QString answer;
    /// Standard input for "-".
    QByteArray input;
    /// The termination signal received so far, asked with what the run has written (0: none).
    std::function<int(const CliRun&)> signal;
};

inline CliRun runCli(const QStringList& args, const CliInput& in) {
    CliRun r;
    ServoctlEnvironment env;
    env.out = [&r](const QString& line) { r.out << line; };
    env.err = [&r](const QString& line) { r.err << line; };
    env.progress = [&r](const QString& text) { r.progress += text; };
    env.interactive = [terminal = in.terminal] { return terminal; };
    env.readAnswer = [answer = in.answer] { return answer; };
    env.readInput = [input = in.input](qint64 limit) { return input.left(limit + 1); };
    env.writeOutput = [&r](const QByteArray& bytes) {
        r.written += bytes;
        return true;
    };
    env.settingsPath = in.settingsPath;
    env.controller = in.controller;
    env.sleeper = [](std::chrono::milliseconds) {};
    if (in.signal)
        env.signalReceived = [&r, signal = in.signal] { return signal(r); };
    r.rc = runServoctl(args, env);
    return r;
}

/// servoctl in-process with settings that don't exist (every default) and a folder of its own
/// for the files a test hands it.
class CliTest : public ::testing::Test {
protected:
    CliRun run(const QStringList& args, HidController* controller = nullptr) {
        CliInput in;
        in.controller = controller;
        in.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        return runCli(args, in);
    }
    /// name in the test's folder, holding bytes.
    QString writeFile(const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

} // namespace servoprog::testing
