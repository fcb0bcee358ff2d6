// Every exchange of READ, WRITE, DEFAULT and a firmware update, disturbed in turn: the adapter
// pulled before it, the servo pulled before it, or each fault the simulator knows injected into
// it. Whatever happens, the operation ends with exactly one line of its own, and a block or an
// image is never reported as written unless all of it arrived.
#include "aescipher.h"
#include "commands.h"
#include "firmwaresave.h"
#include "servosession.h"
#include "simcontroller.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace servoprog;

namespace {

enum class Operation { Read, Write, Default, Update };

struct Disturbance {
    std::string name;
    std::function<void(Scenario&, std::uint8_t command, qint64 nth, qint64 before)> apply;
};

std::vector<Disturbance> disturbances() {
    std::vector<Disturbance> out;
    // Each removal event carries no command and the exchange's index in the request log, so it is
    // keyed by position alone and lands just before that exchange.
    out.push_back({"adapterPulled", [](Scenario& s, std::uint8_t, qint64, qint64 before) {
                       s.events.push_back({std::nullopt, before, SimAction::RemoveAdapter});
                   }});
    out.push_back({"servoPulled", [](Scenario& s, std::uint8_t, qint64, qint64 before) {
                       s.events.push_back({std::nullopt, before, SimAction::RemoveServo});
                   }});
    const std::pair<const char*, FaultEffect> faults[] = {
        {"noReply", FaultEffect::NoReply},     {"writeFails", FaultEffect::WriteFails},
        {"status0", FaultEffect::Status0},     {"status2", FaultEffect::Status2},
        {"errorByte", FaultEffect::ErrorByte}, {"badAck", FaultEffect::BadAck},
    };
    // Each fault the simulator knows becomes one disturbance, aimed at the nth use of the
    // disturbed exchange's command.
    for (const auto& [name, effect] : faults)
        out.push_back(
            {name, [effect = effect](Scenario& s, std::uint8_t command, qint64 nth, qint64) {
                 // BadAck is applied only to boot-data exchanges. Elsewhere the scenario stays
                 // empty and the sweep skips that pair instead of counting a run.
                 if (effect == FaultEffect::BadAck && command != CmdBootData)
                     return;
                 s.faults.push_back({command, nth, effect});
             }});
    return out;
}

// These are the status lines that count as the operation's own ending, success first.
// linesOfOperation filters on them, so presence or setup lines never count against the one-line
// rule.
QStringList operationLines(Operation op) {
    switch (op) {
    case Operation::Read:
        return {"Success read parameter!", "Error 01:Please check connect of module!",
                "Error 02:Please check connect of module!", "Error 03:Can't read parameter!"};
    case Operation::Write:
        return {"Success write parameter!", "Error 05:Please check connect or module",
                "Error 04:Can't read parameter!", "Error 06:Can't write parameter!"};
    case Operation::Default:
        return {"Success to default!", "Error! Can't set default!"};
    case Operation::Update:
        return {"Success Update!", "Error Update,please check connect.",
                "Error Update-01 please check connect.", "Boot Version:ERROR!",
                "Error :Please check connect of module!"};
    }
    return {};
}

// Each success line is the first entry of operationLines for the same operation.
const char* successLine(Operation op) {
    return op == Operation::Read      ? "Success read parameter!"
           : op == Operation::Write   ? "Success write parameter!"
           : op == Operation::Default ? "Success to default!"
                                      : "Success Update!";
}

// The firmware prompt is answered with the test's file and every model question with yes, so
// Update never stops on a question.
struct Questions : UpdateQuestions {
    QString file;
    std::string firmwareFile() override { return file.toStdString(); }
    bool confirmModel(const std::string&) override { return true; }
};

/// One run of an operation on a fresh simulator with a servo already identified.
struct SweepRun {
    // Setup runs in this order. The sleeper is replaced first so retries cost no real time.
    // statusLine is connected before start() so no line is missed. The events are then processed
    // and presence is polled once, so the servo is identified before perform() is called.
    SweepRun(const Scenario& scenario, const QString& firmware)
        : sim(scenario), session(&sim, ToolSettings()) {
        questions.file = firmware;
        session.setQuestions(&questions);
        session.exchange().setSleeper([](std::chrono::milliseconds) {});
        QObject::connect(&session, &ServoSession::statusLine,
                         [this](const QString& text) { lines << text; });
        session.start();
        QCoreApplication::processEvents();
        session.pollPresence();
    }

    void perform(Operation op) {
        // The write starts from what the servo holds, with the angle changed, so a successful
        // write must really alter servo memory.
        ServoSettings settings = decodeSettings(sim.adapter().servoMemory());
        settings.main.angle = 99; // something the servo doesn't hold yet
        // Lines and requests from the setup poll are counted here and excluded later, so only the
        // operation's own output and exchanges are judged.
        before = lines.size();
        requestsBefore = requests();
        switch (op) {
        case Operation::Read:
            session.readParameters();
            break;
        case Operation::Write:
            session.writeParameters(settings);
            break;
        case Operation::Default:
            session.restoreDefaults();
            break;
        case Operation::Update:
            session.updateFirmware();
            break;
        }
        // Queued work is run until the operation has posted its ending line.
        QCoreApplication::processEvents();
    }

    /// Each request the adapter received so far: its command and which use of it it was.
    std::vector<std::pair<std::uint8_t, qint64>> requestLog() const {
        // Requests are numbered per command, counting from 1. For example, requests with commands
        // A, B, A give (A,1), (B,1), (A,2). report[1] is taken as the command byte.
        std::vector<std::pair<std::uint8_t, qint64>> out;
        std::map<std::uint8_t, qint64> uses;
        for (const auto& entry : sim.wireLog())
            if (entry.toAdapter)
                out.emplace_back(entry.report[1], ++uses[entry.report[1]]);
        return out;
    }
    qint64 requests() const { return static_cast<qint64>(requestLog().size()); }
    QStringList linesOfOperation(Operation op) const {
        QStringList own;
        for (const QString& line : lines.mid(before))
            if (operationLines(op).contains(line))
                own << line;
        return own;
    }

    SimController sim;
    ServoSession session;
    Questions questions;
    QStringList lines;
    qsizetype before = 0;
    qint64 requestsBefore = 0;
};

// The flash must hold at least size bytes; the first size bytes are compared with the expected
// image.
std::vector<std::uint8_t> imageOf(const std::vector<std::uint8_t>& flash, std::size_t size) {
    return {flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(size)};
}

class FaultSweep : public ::testing::TestWithParam<Operation> {};

TEST_P(FaultSweep, EveryExchangeDisturbedEndsWithOneLineAndNoFalseSuccess) {
    const Operation op = GetParam();
    QTemporaryDir dir;
    // Header, erase, two records of 16 bytes: counting bytes from 0x10.
    QByteArray text = "@0102SERVO   \r\n$0000\r\n";
    for (int address : {0x00, 0x10}) {
        // The checksum covers the byte count and the address; the address high byte is zero for
        // both records.
        int sum = 0x10 + address;
        QByteArray line =
            QByteArray(":10") + QByteArray::number(address, 16).rightJustified(4, '0') + "00";
        for (int i = 0; i < 16; ++i) {
            const int b = 0x10 + address + i;
            line += QByteArray::number(b, 16).rightJustified(2, '0');
            sum += b;
        }
        // The checksum is the two's complement of the low byte of the sum. For address 0x00 the
        // sum is 0x10 + 0x10..0x1F = 0x188, so the checksum is 0x100 - 0x88 = 0x78.
        line += QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0');
        text += line.toUpper() + "\r\n";
    }
    const QString firmware = dir.filePath(QStringLiteral("fw.sfw"));
    {
        AesCipher aes;
        QString error;
        ASSERT_TRUE(makeFirmwareFile(aes, text, firmware, ToolSettings(), &error))
            << error.toStdString();
    }
    // The expected image is the data of both records in order: bytes 0x10 to 0x2F, 32 in all.
    std::vector<std::uint8_t> image;
    for (int b = 0x10; b < 0x30; ++b)
        image.push_back(static_cast<std::uint8_t>(b));

    // The undisturbed run tells which exchanges the operation makes.
    SweepRun clean(Scenario(), firmware);
    // The undisturbed run must succeed with exactly one line; its request log then supplies every
    // exchange to disturb.
    clean.perform(op);
    ASSERT_EQ(clean.linesOfOperation(op), QStringList{QLatin1String(successLine(op))});
    const auto log = clean.requestLog();
    ASSERT_GT(log.size(), std::size_t(clean.requestsBefore));

    int runs = 0;
    int failures = 0;
    // index counts requests since the session started, so starting at requestsBefore skips the
    // setup exchanges. The same index is what removal events are keyed on.
    for (std::size_t index = std::size_t(clean.requestsBefore); index < log.size(); ++index) {
        const auto [command, nth] = log[index];
        for (const Disturbance& d : disturbances()) {
            Scenario scenario;
            d.apply(scenario, command, nth, static_cast<qint64>(index));
            if (scenario.faults.empty() && scenario.events.empty())
                continue;
            ++runs;
            const std::string what = d.name + " at exchange " + std::to_string(index) +
                                     " (command " + std::to_string(command) + ")";
            SweepRun run(scenario, firmware);
            // Servo memory is captured before the operation, so a Read can be checked to have
            // changed nothing.
            const ServoParams servoBefore = run.sim.adapter().servoMemory();
            run.perform(op);
            const QStringList own = run.linesOfOperation(op);
            // With any disturbance, the operation must end with exactly one line of its own. All
            // lines are printed on failure to show what went wrong.
            ASSERT_EQ(own.size(), 1) << what << ": " << run.lines.join('|').toStdString();
            const bool success = own[0] == QLatin1String(successLine(op));
            failures += success ? 0 : 1;
            // A reported write must leave the servo holding exactly the session's parameter
            // buffer.
            if (op == Operation::Write && success) {
                EXPECT_EQ(run.sim.adapter().servoMemory(), run.session.parameterBuffer())
                    << what << ": reported written, but the servo holds something else";
            }
            // A reported update must leave the whole image in flash, not just a prefix of it.
            if (op == Operation::Update && success) {
                EXPECT_EQ(imageOf(run.sim.adapter().bootLoader().flash(), image.size()), image)
                    << what << ": reported updated, but the flash holds something else";
            }
            if (op == Operation::Read) {
                EXPECT_EQ(run.sim.adapter().servoMemory(), servoBefore) << what << ": READ wrote";
            }
            // Whatever the ending, the session must not be left busy.
            EXPECT_FALSE(run.session.busy()) << what;
        }
    }
    // At least one disturbance must cause a failure, and at least one must leave the operation
    // succeeding.
    EXPECT_GT(failures, 0) << "the disturbances reached the operation";
    EXPECT_LT(failures, runs) << "some disturbances are harmless (a status 2 on a read)";
}

// The suite runs once per operation, and each run is named after its operation.
INSTANTIATE_TEST_SUITE_P(Sweep, FaultSweep,
                         ::testing::Values(Operation::Read, Operation::Write, Operation::Default,
                                           Operation::Update),
                         [](const auto& info) {
                             switch (info.param) {
                             case Operation::Read:
                                 return std::string("read");
                             case Operation::Write:
                                 return std::string("write");
                             case Operation::Default:
                                 return std::string("defaults");
                             case Operation::Update:
                                 return std::string("update");
                             }
                             return std::string();
                         });

} // namespace
