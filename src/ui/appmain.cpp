#include "appmain.h"

#include "scenario.h"

#include "mainwindow.h"
#include "safefile.h"
#include "sessionthread.h"
#include "terminationsignals.h"
#include "theme.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <ctime>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace servoprog {

QString usageText() {
    return QStringLiteral(
        "Usage: servoprog [--simulate [SCENARIO.json]] [--trace FILE] [--log FILE]\n"
        "\n"
        "Programs digital RC servos through the USB programming adapter.\n"
        "\n"
        "  --simulate [FILE]  use a simulated adapter instead of the real one; FILE is a\n"
        "                     scenario (JSON); without it a ready adapter with a servo\n"
        "  --trace FILE       write every report sent to or read from the adapter to FILE\n"
        "  --log FILE         append every status-log line to FILE\n"
        "  --help             show this text\n"
        "  --version          show the version\n"
        "\n"
        "Qt's standard options (-platform, -style, -stylesheet, -reverse, ...) are taken too.\n");
}

namespace {

/// Qt's own options, which the application object takes (with one dash or two): -1 for an
/// argument that is none of them, otherwise how many arguments follow it as its value.
int qtOptionValues(const QString& arg) {
    if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-"))
        return -1;
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    const bool inline_ = name.contains(QLatin1Char('='));
    name = name.section(QLatin1Char('='), 0, 0);
    static const QStringList withValue = {
        QStringLiteral("platform"),
        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowtitle"),
        QStringLiteral("qwindowicon"),
        QStringLiteral("display"),
        QStringLiteral("geometry"),
        QStringLiteral("title"),
        QStringLiteral("name"),
        QStringLiteral("style"),
        QStringLiteral("stylesheet"),
        QStringLiteral("session"),
        QStringLiteral("qmljsdebugger"),
        QStringLiteral("fn"),
        QStringLiteral("font"),
        QStringLiteral("bg"),
        QStringLiteral("background"),
        QStringLiteral("fg"),
        QStringLiteral("foreground"),
        QStringLiteral("btn"),
        QStringLiteral("button"),
        QStringLiteral("im"),
        QStringLiteral("visual"),
        QStringLiteral("ncols"),
        QStringLiteral("cmap"),
    };
    static const QStringList flags = {
        QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
        QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("testability"),
    };
    if (withValue.contains(name))
        return inline_ ? 0 : 1;
    if (flags.contains(name) && !inline_)
        return 0;
    return -1;
}

} // namespace

std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString* error,
                                            bool* helpShown) {
    CommandLine cl;
    *helpShown = false;
    auto fail = [&](const QString& text) {
        *error = text;
        return std::nullopt;
    };
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        auto valueOf = [&](const QString& option, QString* out) {
            const QString prefix = option + QLatin1Char('=');
            if (arg.startsWith(prefix)) {
                *out = arg.mid(prefix.size());
                return !out->isEmpty();
            }
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-'))) {
                *out = arguments[++i];
                return !out->isEmpty();
            }
            return false;
        };
        auto is = [&](const char* option) {
            const QString o = QLatin1String(option);
            return arg == o || arg.startsWith(o + QLatin1Char('='));
        };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            *helpShown = true;
            return cl;
        } else if (arg == QLatin1String("--version")) {
            *helpShown = true;
            *error = QStringLiteral("servoprog 0.1");
            return cl;
        } else if (is("--simulate")) {
            if (cl.simulate)
                return fail(QStringLiteral("--simulate given twice"));
            cl.simulate = true;
            if (arg.startsWith(QLatin1String("--simulate="))) {
                cl.scenarioPath = arg.mid(11);
                if (cl.scenarioPath.isEmpty())
                    return fail(QStringLiteral("--simulate= needs a scenario file"));
            } else if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-'))) {
                cl.scenarioPath = arguments[++i];
            }
        } else if (is("--trace")) {
            if (!valueOf(QStringLiteral("--trace"), &cl.tracePath))
                return fail(QStringLiteral("--trace needs a file name"));
        } else if (is("--log")) {
            if (!valueOf(QStringLiteral("--log"), &cl.logPath))
                return fail(QStringLiteral("--log needs a file name"));
        } else if (const int values = qtOptionValues(arg); values >= 0) {
            // The application object reads it from argv; here it is only stepped over.
            if (i + values >= arguments.size())
                return fail(QStringLiteral("%1 needs a value").arg(arg));
            i += values;
        } else {
            return fail(QStringLiteral("unknown argument \"%1\"").arg(arg));
        }
    }
    return cl;
}

namespace {

/// No exception may cross the event loop: one that escapes a handler is shown to the user
/// and the program goes on, like the framework's own error report.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            report(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            report(QStringLiteral("unknown error"));
        }
        return false;
    }

private:
    static void report(const QString& text) {
        std::fprintf(stderr, "servoprog: %s\n", qPrintable(text));
        QMessageBox::critical(nullptr, QStringLiteral("Program Software"), text);
    }
};

/// Runs an action once, after the window's first frame: queued behind its first paint, so the
/// paint handlers have run and the frame has gone out. With a deadline, at the latest then,
/// for a window that isn't drawn at all (one mapped on another desktop).
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QWidget* window, std::function<void()> action, int deadlineMs = -1)
        : QObject(window), m_window(window), m_action(std::move(action)) {
        window->installEventFilter(this);
        if (deadlineMs >= 0)
            QTimer::singleShot(deadlineMs, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_action)
            QTimer::singleShot(0, this, [this] { run(); });
        return QObject::eventFilter(watched, event);
    }

private:
    void run() {
        if (!m_action)
            return;
        m_window->removeEventFilter(this);
        const std::function<void()> action = std::exchange(m_action, nullptr);
        action();
    }

    QWidget* m_window;
    std::function<void()> m_action;
};

/// For the start-up benchmarks: prints what and the monotonic clock on standard output and
/// ends the program.
void reportAndExit(const char* what) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%s %lld\n", what, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

void reportFirstFrame() {
    reportAndExit("first-frame-ns");
}

/// For the benchmark of how soon a servo is shown: once the session has told the servo's name,
/// the first frame painted after it (any widget's: the name's label is one of many) is the one
/// the user sees it in.
class ReportServoShown : public QObject {
public:
    ReportServoShown(ServoSession* session, QObject* parent) : QObject(parent) {
        connect(session, &ServoSession::identityFieldChanged, this,
                [this](IdentityField field, const QString& text) {
                    if ((field == IdentityField::MainName || field == IdentityField::SecondName) &&
                        !text.isEmpty() && !m_named) {
                        m_named = true;
                        qApp->installEventFilter(this);
                    }
                });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_reported) {
            m_reported = true;
            QTimer::singleShot(0, this, [] { reportAndExit("servo-shown-ns"); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_named = false;
    bool m_reported = false;
};

void fatal(const QString& text) {
    std::fprintf(stderr, "servoprog: %s\n", qPrintable(text));
    // Nobody could answer a box on a platform without a screen; the console has the message.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("Program Software"), text);
}

} // namespace

int runApplication(int argc, char** argv) {
    // The command line is judged before any window system is needed, so --help and a bad
    // argument work on a console without a display.
    QStringList arguments;
    QString error;
    for (int i = 1; i < argc; ++i) {
        // A file name that can't be carried through unchanged would name some other file.
        QString argument;
        if (!fileNameFromArgument(QByteArray(argv[i]), &argument, &error)) {
            std::fprintf(stderr, "servoprog: %s\n", qPrintable(error));
            return 2;
        }
        arguments << argument;
    }
    bool help = false;
    const auto cl = parseCommandLine(arguments, &error, &help);
    if (help) {
        std::fputs(qPrintable(error.isEmpty() ? usageText() : error + QLatin1Char('\n')), stdout);
        return 0;
    }
    if (!cl) {
        std::fprintf(stderr, "servoprog: %s\n\n%s", qPrintable(error), qPrintable(usageText()));
        return 2;
    }

    // Before any thread exists: a termination signal must reach the window as an event, never
    // cut an exchange or a save in half.
    TerminationSignals::block();
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("servoprog"));
    QApplication::setOrganizationName(QStringLiteral("servoprog"));
    QApplication::setApplicationVersion(QStringLiteral("0.1"));
    QApplication::setApplicationDisplayName(QStringLiteral("Program Software"));
    QApplication::setWindowIcon(QIcon(theme::appIcon(64)));

    DeviceOptions devices;
    devices.simulate = cl->simulate;
    devices.scenarioPath = cl->scenarioPath;
    devices.tracePath = cl->tracePath;
    // A scenario of several adapters: the window's own session plays the first; a production
    // run plays them all.
    if (cl->simulate && !cl->scenarioPath.isEmpty()) {
        std::string ignored;
        const std::optional<std::vector<Scenario>> all =
            Scenario::loadAll(cl->scenarioPath.toStdString(), &ignored);
        if (all && all->size() > 1)
            devices.scenario = all->front();
    }
    SessionThread io([&devices, &cl] { return SessionThread::makeParts(devices, cl->logPath); });
    ServoSession* session = io.session();
    if (!session) {
        fatal(io.error());
        return 2;
    }

    std::unique_ptr<ReportServoShown> reportServoShown;
    // Devices are looked for as soon as the window listens, on the I/O thread, while the window
    // builds its pages and draws its first frame: the adapter's check and the servo's identity
    // read are mostly the protocol's pauses, and waiting for the window first would show the
    // servo that much later.
    MainWindow mainWindow(session, [&] {
        // After the window's version line, in the order they happened.
        for (const QString& problem : io.startupProblems())
            QMetaObject::invokeMethod(session, [session, problem] { session->logStatus(problem); });
        // Connected after the window's own receivers: the label has its text when this hears
        // of it.
        if (qEnvironmentVariableIsSet("SERVOPROG_REPORT_SERVO_SHOWN"))
            reportServoShown = std::make_unique<ReportServoShown>(session, nullptr);
        QMetaObject::invokeMethod(session, &ServoSession::start);
    });
    mainWindow.deviceOptions = devices;
    mainWindow.markSimulated(devices.simulated());
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::signalled, &mainWindow,
                     [&mainWindow](int signal) {
                         mainWindow.quitWhenIdle(TerminationSignals::exitStatus(signal));
                     });
    if (qEnvironmentVariableIsSet("SERVOPROG_REPORT_FIRST_FRAME"))
        new AfterFirstFrame(&mainWindow, reportFirstFrame);
    mainWindow.show();
    const int rc = QApplication::exec();
    mainWindow.releaseSession();
    return rc;
}

} // namespace servoprog
