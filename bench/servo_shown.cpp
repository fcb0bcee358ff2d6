// How soon the servo is shown: from exec of servoprog with a simulated adapter whose replies
// take 2 ms (a servo in it from the start) to the first frame painted after the servo's name
// reached the window. Measured under X, on an Xvfb server of its own, as a user sees it, and
// offscreen for reference; rounds alternate. Goal: 150 ms under X.

#include "benchtable.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace servoprog::bench;

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

/// An X server of the benchmark's own, so that a desktop's other windows don't take part.
class XServer {
public:
    XServer() {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        const std::string fd = std::to_string(ready[1]);
        std::vector<const char*> argv = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                                         "1280x1024x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr,
                                         const_cast<char* const*>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        if (spawned != 0) {
            m_pid = 0;
            close(ready[0]);
            return;
        }
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        char c = 0;
        while (poll(&wait, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~XServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    /// Empty when no server could be started.
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

/// Runs servoprog on platform until it reports the servo shown; ms from just before the spawn,
/// or -1.
double measure(const char* platform, const std::string& display, const QString& scenario) {
    setenv("QT_QPA_PLATFORM", platform, 1);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray scenarioPath = scenario.toLocal8Bit();
    std::vector<char*> argv = {const_cast<char*>(SERVOPROG_PATH), const_cast<char*>("--simulate"),
                               const_cast<char*>(scenarioPath.constData()), nullptr};
    const long long started = monotonicNs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, SERVOPROG_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return -1;
    }
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const auto at = text.find("servo-shown-ns ");
    if (at == std::string::npos)
        return -1;
    return double(std::atoll(text.c_str() + at + 15) - started) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Table table(QCoreApplication::arguments());
    QTemporaryDir dir;
    // Settings and backups of the run's own, not the user's.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString scenario = dir.filePath(QStringLiteral("servo.json"));
    QFile file(scenario);
    if (!file.open(QIODevice::WriteOnly) || file.write(R"({"latency_ms": 2})") < 0) {
        std::fprintf(stderr, "can't write the scenario\n");
        return 1;
    }
    file.close();
    setenv("SERVOPROG_REPORT_SERVO_SHOWN", "1", 1);

    const XServer x;
    if (x.display().empty()) {
        std::fprintf(stderr, "can't start Xvfb\n");
        return 1;
    }
    std::vector<double> underX;
    std::vector<double> offscreen;
    for (int round = 0; round < 7; ++round) {
        const double shown = measure("xcb", x.display(), scenario);
        const double reference = measure("offscreen", std::string(), scenario);
        if (shown < 0 || reference < 0) {
            std::fprintf(stderr, "servoprog did not report the servo shown\n");
            return 1;
        }
        underX.push_back(shown);
        offscreen.push_back(reference);
    }
    table.add(QStringLiteral("exec to the servo's identity shown, under X (ms)"), underX, 150,
              QStringLiteral("ms"));
    table.add(QStringLiteral("exec to the servo's identity shown, offscreen (ms, for reference)"),
              offscreen, 0, QStringLiteral("ms"));
    return table.finish(QStringLiteral("servo_shown"));
}
