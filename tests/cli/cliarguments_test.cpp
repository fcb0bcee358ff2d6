// servoctl's command line: what each form asks for, and every way a command line is refused.
#include "cliarguments.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

using namespace servoprog;
using Command = CliArguments::Command;
using namespace std::chrono_literals;

namespace {

// One command line and what parseCliArguments should give for it. The defaults (no simulation,
// empty scenario and trace, a wait of 3 s, kind 3) are what the parser must give when no option
// sets a field. Cases fill fields by position, so a case that sets only wait must still spell out
// simulate, scenario and trace first, as the 500ms case does.
struct GoodCase {
    QStringList args;
    Command command;
    QStringList files;
    bool simulate = false;
    QString scenario{};
    QString trace{};
    std::chrono::milliseconds wait = 3s;
    int kind = 3;
};

// GoogleTest finds this overload through argument-dependent lookup, so a failing case is named by
// its arguments joined with spaces rather than by a byte dump.
void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << c.args.join(QLatin1Char(' ')).toStdString();
}

class GoodCommandLine : public ::testing::TestWithParam<GoodCase> {};

// Every field is compared, so a case that leaves an option out also checks that the parser left
// that field at its default.
TEST_P(GoodCommandLine, GivesWhatItAsks) {
    const GoodCase& c = GetParam();
    QString error;
    // The result is tested as a boolean and then used through ->; the ASSERT stops the test before
    // a failed parse is dereferenced.
    const auto cl = parseCliArguments(c.args, &error);
    ASSERT_TRUE(cl) << error.toStdString();
    EXPECT_EQ(cl->command, c.command);
    EXPECT_EQ(cl->files, c.files);
    EXPECT_EQ(cl->simulate, c.simulate);
    EXPECT_EQ(cl->scenarioPath, c.scenario);
    EXPECT_EQ(cl->tracePath, c.trace);
    // Wait is compared as milliseconds, so "0.5" must give 500ms and "3600" must give 3600s
    // exactly.
    EXPECT_EQ(cl->wait, c.wait);
    EXPECT_EQ(cl->kind, c.kind);
}

// The expected scenario path and file name, shared by many cases below.
const QString S = QStringLiteral("s.json");
const QString A = QStringLiteral("a.svo");

// "--simulate=info" takes "info" as the scenario because the = form always binds its value, while
// a bare --simulate before a command name takes none. "-h" yields Help even with an unknown option
// after it. "--" ends options, so "--odd.sfw" is a file, and "-" passes as a file name.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodCommandLine,
    ::testing::Values(
        GoodCase{{"info"}, Command::Info, {}}, GoodCase{{"default"}, Command::Default, {}},
        GoodCase{{"read", "a.svo"}, Command::Read, {A}},
        GoodCase{{"write", "a.svo"}, Command::Write, {A}},
        GoodCase{{"--simulate", "info"}, Command::Info, {}, true},
        // A command name right after --simulate is the command, not a scenario.
        GoodCase{{"--simulate", "read", "a.svo"}, Command::Read, {A}, true},
        GoodCase{{"--simulate", "s.json", "info"}, Command::Info, {}, true, S},
        GoodCase{{"--simulate=s.json", "read", "a.svo"}, Command::Read, {A}, true, S},
        GoodCase{{"--simulate=info", "info"}, Command::Info, {}, true, "info"},
        GoodCase{{"read", "a.svo", "--simulate"}, Command::Read, {A}, true},
        GoodCase{{"--trace", "t.txt", "info"}, Command::Info, {}, false, {}, "t.txt"},
        GoodCase{{"info", "--trace=t.txt"}, Command::Info, {}, false, {}, "t.txt"},
        GoodCase{{"--wait", "0.5", "info"}, Command::Info, {}, false, {}, {}, 500ms},
        GoodCase{{"--wait=0", "default"}, Command::Default, {}, false, {}, {}, 0ms},
        GoodCase{{"--wait", "3600", "info"}, Command::Info, {}, false, {}, {}, 3600s},
        GoodCase{{"decode", "a.svo"}, Command::Decode, {A}},
        GoodCase{{"decode", "--kind", "4", "a.svo"}, Command::Decode, {A}, false, {}, {}, 3s, 4},
        GoodCase{{"--kind=3", "decode", "a.svo"}, Command::Decode, {A}},
        GoodCase{{"make-sfw", "f.txt", "f.sfw"}, Command::MakeSfw, {"f.txt", "f.sfw"}},
        GoodCase{{"check-sfw", "f.sfw"}, Command::CheckSfw, {"f.sfw"}},
        GoodCase{{"check-sfw", "--", "--odd.sfw"}, Command::CheckSfw, {"--odd.sfw"}},
        GoodCase{{"read", "-"}, Command::Read, {"-"}}, GoodCase{{"--help"}, Command::Help, {}},
        GoodCase{{"info", "-h", "--bogus"}, Command::Help, {}},
        GoodCase{{"--version"}, Command::Version, {}},
        GoodCase{{"doctor", "--write-test", "--json"}, Command::Doctor, {}},
        GoodCase{{"--simulate", "doctor"}, Command::Doctor, {}, true}));

// A command line the parser must refuse, with the part of the message it must contain.
struct BadCase {
    QStringList args;
    const char* error; // a part of the message that names the problem
};

// As for GoodCase, this names a failing case by its command line.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.args.join(QLatin1Char(' ')).toStdString();
}

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

// The parse must fail and the message must hold the expected part; the test checks both,
// independently.
TEST_P(BadCommandLine, IsRefusedWithItsReason) {
    const BadCase& c = GetParam();
    QString error;
    // Only a substring is checked, so wording around the reason can change without breaking these
    // cases.
    EXPECT_FALSE(parseCliArguments(c.args, &error));
    EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
}

// The --wait cases fix the range at 0 to 3600 inclusive: -1, nan, inf and 3600.5 are out of range,
// while "abc" fails as not a number. "--trace --wait" shows that an option right after --trace is
// not taken as its file name. Every option given twice is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLine,
    ::testing::Values(BadCase{{}, "no command"}, BadCase{{"--simulate"}, "no command"},
                      BadCase{{"frobnicate"}, "unknown command \"frobnicate\""},
                      BadCase{{"read"}, "read needs one file"},
                      BadCase{{"read", "a.svo", "b.svo"}, "read needs one file"},
                      BadCase{{"info", "a.svo"}, "info takes no file"},
                      BadCase{{"make-sfw", "f.txt"}, "make-sfw needs two files"},
                      BadCase{{"read", ""}, "needs a file name"},
                      BadCase{{"--bogus", "info"}, "unknown option \"--bogus\""},
                      BadCase{{"-x", "info"}, "unknown option \"-x\""},
                      BadCase{{"--simulate", "--simulate", "info"}, "--simulate given twice"},
                      BadCase{{"--simulate=", "info"}, "needs a scenario file"},
                      BadCase{{"--trace", "--wait", "1", "info"}, "--trace needs a file name"},
                      BadCase{{"--trace=", "info"}, "--trace needs a file name"},
                      BadCase{{"--trace", "a", "--trace", "b", "info"}, "--trace given twice"},
                      BadCase{{"info", "--wait"}, "--wait needs a number"},
                      BadCase{{"--wait", "-1", "info"}, "from 0 to 3600"},
                      BadCase{{"--wait", "abc", "info"}, "not \"abc\""},
                      BadCase{{"--wait", "nan", "info"}, "from 0 to 3600"},
                      BadCase{{"--wait", "inf", "info"}, "from 0 to 3600"},
                      BadCase{{"--wait", "3600.5", "info"}, "from 0 to 3600"},
                      BadCase{{"--wait", "1", "--wait", "2", "info"}, "--wait given twice"},
                      BadCase{{"--kind", "5", "decode", "a.svo"}, "--kind needs 3 or 4"},
                      BadCase{{"--kind", "4", "info"},
                              "--kind applies to decode, export and diff only"},
                      BadCase{{"doctor", "a.svo"}, "doctor takes no file"},
                      BadCase{{"--write-test", "info"}, "--write-test applies to doctor only"},
                      BadCase{{"--force", "default"}, "--force applies to write and batch only"},
                      BadCase{{"--json", "make-sfw", "t.txt", "-"}, "which --json needs"},
                      BadCase{{"--json", "export", "a.svo", "-o", "-"}, "which --json needs"},
                      BadCase{{"batch", "-", "--firmware", "-"}, "can be read only once"}));

} // namespace
