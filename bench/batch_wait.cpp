// servoctl batch while it waits: the processor time it takes waiting for the adapter to be
// plugged in, for a servo to be put in and for it to be taken out, against the time it waits,
// on a simulated adapter that answers at once (the case a spinning wait would burn a core in).
// Each wait is the stretch between two of batch's step lines; its processor time is read from
// every thread of the process. Goal: under 2 % of one core.

#include "benchtable.h"

#include "parameterfile.h"
#include "parameterfilewriter.h"
#include "scenario.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace servoprog;
using namespace servoprog::bench;

namespace {

/// Each wait lasts this long.
constexpr int WaitMs = 1500;

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

/// Nanoseconds on a processor so far, all threads of pid together (the scheduler's own count,
/// finer than the clock ticks of /proc/PID/stat).
long long cpuNs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    long long total = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        FILE* f = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
        if (!f)
            continue;
        long long ns = 0;
        if (std::fscanf(f, "%lld", &ns) == 1)
            total += ns;
        std::fclose(f);
    }
    closedir(dir);
    return total;
}

struct Waits {
    double cpuMs = 0;
    double wallMs = 0;
    int stretches = 0;
};

/// Runs batch and adds up the stretches that begin with a waiting step line: from that line to
/// the next one.
Waits runOnce(const QString& scenario, const QString& profile) {
    int err[2];
    if (pipe(err) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray s = scenario.toLocal8Bit();
    const QByteArray p = profile.toLocal8Bit();
    std::vector<char*> argv = {const_cast<char*>(SERVOCTL_PATH), const_cast<char*>("--simulate"),
                               const_cast<char*>(s.constData()), const_cast<char*>("batch"),
                               const_cast<char*>(p.constData()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, SERVOCTL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    if (spawned != 0) {
        close(err[0]);
        return {};
    }
    Waits waits;
    bool waiting = false;
    long long cpuAt = 0;
    long long wallAt = 0;
    std::string line;
    char c = 0;
    while (read(err[0], &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        const long long cpu = cpuNs(pid);
        const long long wall = monotonicNs();
        if (waiting && cpu >= 0) {
            waits.cpuMs += double(cpu - cpuAt) / 1e6;
            waits.wallMs += double(wall - wallAt) / 1e6;
            ++waits.stretches;
        }
        waiting = line.rfind("Waiting for", 0) == 0 || line.rfind("PASS: remove", 0) == 0;
        cpuAt = cpu;
        wallAt = wall;
        line.clear();
    }
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return waits;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Table table(QCoreApplication::arguments());
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());

    // The adapter comes after one wait, the servo after another, and is taken out after a
    // third; then nothing more comes and batch ends.
    const QString scenario = dir.filePath(QStringLiteral("waits.json"));
    QFile file(scenario);
    const QByteArray text =
        R"({"adapter": {"present": false},
            "events": [{"after_ms": )" +
        QByteArray::number(WaitMs) + R"(, "do": "insert-adapter"}],
            "servos": [{"insert_ms": )" +
        QByteArray::number(2 * WaitMs) + R"(, "remove_after_ms": )" + QByteArray::number(WaitMs) +
        "}]}";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        std::fprintf(stderr, "can't write the scenario\n");
        return 1;
    }
    file.close();
    const QString profile = dir.filePath(QStringLiteral("profile.svo"));
    ServoParams block{};
    const Scenario::Block def = Scenario::defaultBlock("PROFILE", 2023, 1, 1);
    std::copy(def.begin(), def.end(), block.begin());
    ParameterFileWriter writer(profile);
    QString error;
    if (!writer.open(&error) || !writer.write(block, &error)) {
        std::fprintf(stderr, "can't write the profile: %s\n", qPrintable(error));
        return 1;
    }

    std::vector<double> percent;
    for (int round = 0; round < 3; ++round) {
        const Waits w = runOnce(scenario, profile);
        if (w.stretches < 3 || w.wallMs < 2 * WaitMs) {
            std::fprintf(stderr, "batch did not wait as the scenario says (%d waits, %.0f ms)\n",
                         w.stretches, w.wallMs);
            return 1;
        }
        percent.push_back(100.0 * w.cpuMs / w.wallMs);
        if (qEnvironmentVariableIsSet("SERVOPROG_BENCH_DETAIL"))
            std::fprintf(stderr, "%d waits, %.0f ms, %.1f ms on a processor\n", w.stretches,
                         w.wallMs, w.cpuMs);
    }
    table.add(QStringLiteral("batch waiting: processor time / time waited (% of a core)"), percent,
              2.0, QStringLiteral("%"));
    return table.finish(QStringLiteral("batch_wait"));
}
