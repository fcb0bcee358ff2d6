// The example scenarios under docs/scenarios: each one loads, the one that spells out the
// defaults holds exactly the built-in ones, and the user documentation describes each.
#include "scenario.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

using namespace servoprog;

namespace {

QDir examplesDir() {
    return QDir(QStringLiteral(SERVOPROG_DOCS "/scenarios"));
}

QStringList exampleFiles() {
    // Only the scenarios: using an example may leave a flash image beside it.
    return examplesDir().entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
}

TEST(SimExamples, EveryExampleLoads) {
    const QStringList files = exampleFiles();
    ASSERT_FALSE(files.isEmpty()) << "no examples in " << examplesDir().path().toStdString();
    for (const QString& name : files) {
        QString error;
        // Every adapter of a file that lists several.
        EXPECT_TRUE(Scenario::loadAll(examplesDir().filePath(name), &error))
            << name.toStdString() << ": " << error.toStdString();
    }
}

TEST(SimExamples, ProductionBenchIsFourAdaptersOfFiveServosWithItsBadUnits) {
    QString error;
    const auto bench = Scenario::loadAll(
        examplesDir().filePath(QStringLiteral("production-4-adapters.json")), &error);
    ASSERT_TRUE(bench) << error.toStdString();
    ASSERT_EQ(bench->size(), 4u);
    int wrongKind = 0;
    int pulledMidWay = 0;
    int notStoring = 0;
    QStringList serials;
    for (const Scenario& adapter : *bench) {
        serials << adapter.serial;
        ASSERT_TRUE(adapter.servos);
        EXPECT_EQ(adapter.servos->size(), 5u);
        for (const Scenario::QueuedServo& servo : *adapter.servos) {
            wrongKind += servo.kind != 3;
            pulledMidWay += servo.removal == Scenario::Removal::AfterReports;
            notStoring += !servo.stores;
        }
    }
    EXPECT_EQ(serials.removeDuplicates(), 0);
    EXPECT_EQ(wrongKind, 1);
    EXPECT_EQ(pulledMidWay, 1);
    EXPECT_EQ(notStoring, 1);
}

TEST(SimExamples, DefaultExampleHoldsTheBuiltInDefaults) {
    QString error;
    const auto s = Scenario::load(examplesDir().filePath(QStringLiteral("default.json")), &error);
    ASSERT_TRUE(s) << error.toStdString();
    const Scenario d;
    EXPECT_EQ(s->adapterPresent, d.adapterPresent);
    EXPECT_EQ(s->product, d.product);
    EXPECT_EQ(s->marker, d.marker);
    EXPECT_EQ(s->serial, d.serial);
    EXPECT_EQ(s->devicePath, d.devicePath);
    EXPECT_EQ(s->servoPresent, d.servoPresent);
    EXPECT_EQ(s->kind, d.kind);
    EXPECT_EQ(s->version, d.version);
    EXPECT_EQ(s->block, d.block);
    EXPECT_EQ(s->factory, d.factory);
    EXPECT_EQ(s->restores, d.restores);
    EXPECT_EQ(s->stores, d.stores);
    EXPECT_FALSE(s->servos);
    EXPECT_EQ(s->bootVersion, d.bootVersion);
    EXPECT_EQ(s->bootTarget, d.bootTarget);
    EXPECT_EQ(s->bootEraseMs, d.bootEraseMs);
    EXPECT_EQ(s->latencyMs, d.latencyMs);
    EXPECT_EQ(s->latencyJitterMs, d.latencyJitterMs);
    EXPECT_TRUE(s->faults.empty());
    EXPECT_TRUE(s->events.empty());
    EXPECT_EQ(s->flashOut, d.flashOut);
}

TEST(SimExamples, EveryExampleIsDescribed) {
    QFile doc(QStringLiteral(SERVOPROG_DOCS "/scenario.md"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly)) << doc.errorString().toStdString();
    const QByteArray text = doc.readAll();
    for (const QString& name : exampleFiles()) {
        EXPECT_TRUE(text.contains("scenarios/" + name.toUtf8()))
            << name.toStdString() << " is not described in docs/scenario.md";
    }
}

} // namespace
