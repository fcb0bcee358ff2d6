// Start-up: from exec to the main window's first painted frame, and the peak memory, for
// servoprog with its simulated adapter and for a bare Qt window of the same size, alternately,
// several rounds each. Goals: at most 2x the bare window's time and 1.5x its memory. For
// reference, the bare window with one line of text: the font set-up any text costs.

#include "benchtable.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace servoprog::bench;

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Start {
    double ms = -1;
    double peakMb = -1;
};

/// Runs program until it reports its first frame; time from just before the spawn.
Start measure(const char* program, const std::vector<const char*>& args) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    const long long started = monotonicNs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return {};
    }
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Start s;
    const auto at = text.find("first-frame-ns ");
    if (at == std::string::npos)
        return s;
    const long long frame = std::atoll(text.c_str() + at + 15);
    s.ms = double(frame - started) / 1e6;
    s.peakMb = double(usage.ru_maxrss) / 1024.0;
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Table table(QCoreApplication::arguments());
    setenv("SERVOPROG_REPORT_FIRST_FRAME", "1", 1);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::vector<double> timeRatios;
    std::vector<double> memoryRatios;
    std::vector<double> textRatios;
    std::vector<double> ours;
    std::vector<double> bare;
    for (int round = 0; round < 7; ++round) {
        const Start b = measure(BARE_WINDOW_PATH, {});
        const Start t = measure(BARE_WINDOW_PATH, {"--text"});
        const Start s = measure(SERVOPROG_PATH, {"--simulate"});
        if (b.ms < 0 || t.ms < 0 || s.ms < 0) {
            std::fprintf(stderr, "a program did not report its first frame\n");
            return 1;
        }
        ours.push_back(s.ms);
        bare.push_back(b.ms);
        timeRatios.push_back(s.ms / b.ms);
        memoryRatios.push_back(s.peakMb / b.peakMb);
        textRatios.push_back(t.ms / b.ms);
    }
    table.add(QStringLiteral("start-up to first frame, servoprog (ms, for reference)"), ours, 0,
              QStringLiteral("ms"));
    table.add(QStringLiteral("start-up to first frame, bare window (ms, for reference)"), bare, 0,
              QStringLiteral("ms"));
    table.add(QStringLiteral("bare window with one line of text / bare (for reference)"),
              textRatios, 0, QStringLiteral("x"));
    table.add(QStringLiteral("start-up time / bare window's"), timeRatios, 2.0,
              QStringLiteral("x"));
    table.add(QStringLiteral("start-up peak memory / bare window's"), memoryRatios, 1.5,
              QStringLiteral("x"));
    return table.finish(QStringLiteral("startup"));
}
