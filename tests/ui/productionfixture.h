#pragma once

// The main window on a simulated adapter whose session runs on an I/O thread of its own, as the
// program runs it, the program's device options handed to it, and its production window with
// the test's file choices.

#include "mainwindow.h"
#include "productionwindow.h"
#include "sessionthread.h"
#include "widgets.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace servoprog::testing {

struct ProductionWindowFixture : ::testing::Test {
    static constexpr int Patience = 20000;

    QTemporaryDir dir;
    DeviceOptions options;
    std::unique_ptr<SessionThread> io;
    std::unique_ptr<MainWindow> form;
    ProductionWindow* window = nullptr;
    /// What the file dialogs answer.
    QString dialogAnswer;

    void SetUp() override {
        options.simulate = true;
        options.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        io = std::make_unique<SessionThread>(
            [this] { return SessionThread::makeParts(options, QString()); });
        ASSERT_NE(io->session(), nullptr) << io->error().toStdString();
        form = std::make_unique<MainWindow>(io->session());
        form->deviceOptions = options;
        form->show();
        QMetaObject::invokeMethod(io->session(), &ServoSession::start);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return form->connectedIndicator->isVisible(); }, Patience));
        window = form->productionWindow();
        window->runFileDialog = [this](QFileDialog*) { return dialogAnswer; };
        window->pollInterval = std::chrono::milliseconds(20);
    }
    void TearDown() override {
        form.reset();
        io.reset();
    }
};

} // namespace servoprog::testing
