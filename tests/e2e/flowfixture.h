#pragma once

// The whole window against a simulated adapter, driven by hand: the poll runs only when a test
// calls tick(), the 25 ms pauses are recorded instead of waited, and the file dialogs and error
// boxes answer from the test.

#include "commands.h"
#include "editorpages.h"
#include "mainwindow.h"
#include "manualcontroller.h"
#include "namedwidget.h"
#include "parameterfile.h"
#include "parameterfilewriter.h"
#include "scenario.h"
#include "sessionaccess.h"
#include "simcontroller.h"
#include "widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace servoprog::testing {

inline QStringList logLines(const MainWindow& form) {
    return form.statusLog->toPlainText().split(QLatin1Char('\n'));
}

/// Hooks a window's seams up to the test: recorded pauses, scripted dialog answers, recorded
/// error boxes, and a poll timer whose ticks never reach the window by themselves.
struct WindowSeams {
    std::vector<std::chrono::milliseconds> pauses;
    /// What the next file dialog answers: a path, or empty for cancel.
    QString dialogAnswer;
    /// Each dialog shown, with the filter it had selected when it was shown.
    std::vector<std::pair<QFileDialog*, QString>> dialogsShown;
    QStringList errors;
    /// What the kind question answers (KindNone: cancelled), and each question asked.
    int editKindAnswer = KindNone;
    QStringList editKindQuestions;
    /// What every other question answers, and each question asked. Yes by default, so a flow
    /// goes on as the user would mostly let it.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QStringList questions;

    void attach(MainWindow& form) {
        form.askEditKind = [this](const QString& text) {
            editKindQuestions << text;
            return editKindAnswer;
        };
        form.ask = [this](const QString& text, QMessageBox::StandardButtons) {
            questions << text;
            return answer;
        };
        exchange(form).setSleeper([this](std::chrono::milliseconds d) { pauses.push_back(d); });
        form.runFileDialog = [this](QFileDialog* dialog) {
            dialogsShown.emplace_back(dialog, dialog->selectedNameFilter());
            return dialogAnswer;
        };
        form.showError = [this](const QString&, const QString& text) { errors << text; };
        // The timer keeps running (tests look at isActive()), but only tick() polls.
        pollTimer(form).blockSignals(true);
    }
};

/// A window on a SimController, shown offscreen, with the scenario's adapter (if any)
/// announced.
struct SimWindow : WindowSeams {
    /// With run false the simulator is not started yet: start() and pump() are the test's.
    explicit SimWindow(const Scenario& scenario = Scenario(), bool run = true) : sim(scenario) {
        session = std::make_unique<ServoSession>(&sim, ToolSettings{});
        form = std::make_unique<MainWindow>(session.get());
        attach(*form);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        if (run) {
            sim.start();
            pump();
        }
    }

    /// Lets the simulator tell deferred plug notices.
    void pump() { QCoreApplication::processEvents(); }
    void tick() { poll(*form); }

    /// Requests the adapter received since the last clearWire(), in order.
    std::vector<Report> sent() const {
        std::vector<Report> out;
        for (const auto& entry : sim.wireLog())
            if (entry.toAdapter)
                out.push_back(entry.report);
        return out;
    }
    /// Command byte of each request since the last clearWire().
    std::vector<int> commands() const {
        std::vector<int> out;
        for (const Report& r : sent())
            out.push_back(r[1]);
        return out;
    }
    void clearWire() { sim.clearWireLog(); }

    /// Lines logged after the first `count` lines.
    QStringList linesAfter(qsizetype count) const { return logLines(*form).mid(count); }
    qsizetype lineCount() const { return logLines(*form).size(); }

    int page() const {
        QWidget* current = namedChild<QStackedWidget>(*form, "cxpgcntrl1")->currentWidget();
        return current == namedChild<QWidget>(*form, "cxtbsht1") ? 1
               : current == form->secondKindPage                 ? 4
                                                                 : 0;
    }
    EditorPages& editor() const { return *form->editor; }

    SimController sim;
    std::unique_ptr<ServoSession> session;
    std::unique_ptr<MainWindow> form;
};

/// The bytes a block read of the servo answers, chunk by chunk, as a reply report.
inline Report chunkReply(const ServoParams& block, int offset, int length) {
    Report r{};
    r[0] = ReportNumber;
    r[ReplyStatus] = 1;
    for (int i = 0; i < length; ++i)
        r[static_cast<std::size_t>(ReplyData + i)] = block[static_cast<std::size_t>(offset + i)];
    return r;
}

/// A read request of the servo-memory protocol with all data bytes zero.
inline Report readRequest(int command, int address, int length) {
    return report({ReportNumber, command, address >> 8, address & 0xFF, length});
}

/// block as the parameter file name in dir.
inline QString writeBlock(const QTemporaryDir& dir, const char* name, const ServoParams& block) {
    const QString path = dir.filePath(QLatin1String(name));
    ParameterFileWriter file(path);
    QString error;
    EXPECT_TRUE(file.open(&error) && file.write(block, &error)) << error.toStdString();
    return path;
}

} // namespace servoprog::testing
