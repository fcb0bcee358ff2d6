// OPEN and SAVE through the window: what a saved file holds after READ, WRITE or nothing, the
// partial overlay of short files, decoding by the servo kind, and a save that fails without
// losing the earlier file.
#include "flowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>

#include "floatspinedit.h"

#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

QByteArray bytesOf(const ServoParams& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()),
                      static_cast<qsizetype>(block.size()));
}

ServoParams blockOf(const QByteArray& bytes) {
    ServoParams block{};
    std::copy_n(bytes.begin(), std::min<qsizetype>(bytes.size(), 95), block.begin());
    return block;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

QByteArray filePattern(int size, int start) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>(start + 3 * i));
    return bytes;
}

/// Every editor value a file can carry, both pages, to see whether anything changed.
QStringList editorState(const EditorPages& e) {
    QStringList s;
    for (const QSlider* bar : {e.angleBar, e.neutralBar, e.dampingBar, e.pwmBar, e.sensitivityBar,
                               e.ppmRangeBar, e.secondPwmBar, e.proptlBar})
        s << QString::number(bar->value());
    for (const QCheckBox* box : {e.softStartBox, e.inversionBox, e.narrowBandBox, e.ssrBox,
                                 e.overloadBox, e.secondInversionBox})
        s << QString::number(box->isChecked()) + QString::number(box->isEnabled());
    s << QString::number(e.lostSignalBox->currentIndex());
    for (const FloatSpinEdit* edit : {e.level1PwmEdit, e.level1TimeEdit, e.level2PwmEdit,
                                      e.level2TimeEdit, e.level3PwmEdit, e.level3TimeEdit})
        s << QString::number(edit->value(), 'g', 17);
    return s;
}

/// Offsets a kind-3 encoding writes with overload protection on.
std::set<std::size_t> mainEncodedWithOverload() {
    std::set<std::size_t> s = {0,  1,  2,  3,  4,  5,  6,  10, 11, 12, 15, 17, 18, 19,
                               37, 39, 40, 41, 42, 43, 44, 53, 54, 55, 56, 57, 58};
    return s;
}

struct FileWindow : SimWindow {
    explicit FileWindow(const Scenario& s = Scenario()) : SimWindow(s) {
        EXPECT_TRUE(dir.isValid());
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    void save(const QString& target) {
        dialogAnswer = target;
        form->onSaveClicked();
    }
    void open(const QString& source) {
        dialogAnswer = source;
        form->onOpenClicked();
    }
    QTemporaryDir dir;
};

Scenario withoutServo() {
    Scenario s;
    s.servoPresent = false;
    return s;
}

// Nothing read and nothing opened: the buffer is no one's settings, and a file of 95 zeros
// (Angle 0, PWM 0 %, made 2000/0/0) would go into a servo by a later write. SAVE says why not.
TEST(ParamFile, SaveWithNoServoAndNothingReadOrOpenedIsRefused) {
    FileWindow w(withoutServo());
    w.tick();
    const qsizetype lines = w.lineCount();
    w.save(w.path("zero"));
    EXPECT_TRUE(QDir(w.dir.path()).entryList(QDir::Files).isEmpty()) << "no file is made";
    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_TRUE(w.errors[0].contains(QStringLiteral("Nothing to save")))
        << w.errors[0].toStdString();
    EXPECT_TRUE(w.errors[0].contains(QStringLiteral("Edit without a servo")));
    EXPECT_EQ(w.form->saveDialog()->defaultSuffix(), QStringLiteral("svo"));
    ASSERT_EQ(w.dialogsShown.size(), 1u);
    EXPECT_EQ(w.dialogsShown[0].first, w.form->saveDialog());
    EXPECT_EQ(w.dialogsShown[0].second, QStringLiteral("Servo config file(*.svo)"));
    EXPECT_EQ(w.lineCount(), lines) << "SAVE writes no status line";
}

// Once a WRITE has filled the buffer, SAVE without a servo stores it as it is, and a name
// typed without an extension gets the parameter files' own; one with an extension keeps it.
TEST(ParamFile, SaveWithNoServoStoresTheBufferOnceItHoldsABlock) {
    FileWindow w;
    w.tick();
    w.form->onWriteClicked();
    const ServoParams written = paramBuffer(*w.form);
    w.sim.removeServo();
    w.tick();
    w.save(w.path("kept"));
    EXPECT_EQ(readFile(w.path("kept.svo")), bytesOf(written));
    w.save(w.path("kept.bin"));
    EXPECT_EQ(readFile(w.path("kept.bin")), bytesOf(written));
    EXPECT_TRUE(w.errors.isEmpty());
}

// READ leaves the working buffer alone; a SAVE with nothing written or opened before used to
// lay the settings over its zeros, making a file without the servo's name and date. The bytes
// the editor doesn't set come from the servo's block instead.
TEST(ParamFile, SaveAfterReadTakesTheServosOwnBytesWhereverEncodingDoesNotWrite) {
    const Scenario scenario;
    FileWindow w(scenario);
    w.form->onReadClicked();
    w.save(w.path("read.svo"));
    const QByteArray file = readFile(w.path("read.svo"));
    ASSERT_EQ(file.size(), 95);
    const auto encoded = mainEncodedWithOverload();
    for (int i = 0; i < 95; ++i) {
        if (!encoded.count(static_cast<std::size_t>(i))) {
            EXPECT_EQ(static_cast<std::uint8_t>(file[i]),
                      scenario.block[static_cast<std::size_t>(i)])
                << "byte " << i << " (name, date and the servo's own)";
        }
    }
    EXPECT_EQ(static_cast<std::uint8_t>(file[ParamOffset::Angle]), 180);
    EXPECT_EQ(static_cast<std::uint8_t>(file[ParamOffset::AngleCopy]), 180);
    EXPECT_EQ(static_cast<std::uint8_t>(file[ParamOffset::ModeFlags]), 0xC0);
    EXPECT_EQ(static_cast<std::uint8_t>(file[ParamOffset::Level1Pwm]), 153);
}

TEST(ParamFile, SaveAfterWriteCarriesTheServosOwnBytes) {
    Scenario s;
    for (std::size_t i : {7u, 20u, 45u, 51u, 60u, 80u, 94u})
        s.block[i] = static_cast<std::uint8_t>(0xA0 + i);
    FileWindow w(s);
    w.tick();
    w.editor().angleBar->setValue(111);
    w.form->onWriteClicked();
    ASSERT_EQ(w.linesAfter(4), QStringList{QStringLiteral("Success write parameter!")});

    w.save(w.path("written.svo"));
    const QByteArray file = readFile(w.path("written.svo"));
    EXPECT_EQ(file, bytesOf(w.sim.adapter().servoMemory()));
    EXPECT_EQ(file.mid(ParamOffset::ServoName, 8), QByteArray("SERVO***"));
    EXPECT_EQ(static_cast<std::uint8_t>(file[ParamOffset::Angle]), 111);
    EXPECT_EQ(static_cast<std::uint8_t>(file[94]), 0xA0 + 94);
}

TEST(ParamFile, SavedKindThreeSettingsComeBackOnOpen) {
    FileWindow w;
    w.tick();
    EditorPages& e = w.editor();
    e.narrowBandBox->setChecked(true);
    e.angleBar->setValue(120);
    e.neutralBar->setValue(-5);
    e.dampingBar->setValue(333);
    e.pwmBar->setValue(180);
    e.sensitivityBar->setValue(1);
    e.softStartBox->setChecked(true);
    e.inversionBox->setChecked(true);
    e.lostSignalBox->setCurrentIndex(2);
    e.level1TimeEdit->setValue(1.5);
    e.level2PwmEdit->setValue(60);
    w.save(w.path("round.svo"));

    e.narrowBandBox->setChecked(false);
    e.angleBar->setValue(30);
    e.neutralBar->setValue(40);
    e.dampingBar->setValue(60);
    e.pwmBar->setValue(101);
    e.sensitivityBar->setValue(3);
    e.softStartBox->setChecked(false);
    e.inversionBox->setChecked(false);
    e.lostSignalBox->setCurrentIndex(0);
    e.level1TimeEdit->setValue(7);
    e.level2PwmEdit->setValue(90);
    w.open(w.path("round.svo"));

    EXPECT_TRUE(e.narrowBandBox->isChecked());
    EXPECT_FALSE(e.ssrBox->isChecked());
    EXPECT_FALSE(e.ssrBox->isEnabled());
    EXPECT_EQ(e.angleBar->value(), 120);
    EXPECT_EQ(e.neutralBar->value(), -5);
    EXPECT_EQ(e.dampingBar->value(), 333);
    EXPECT_EQ(e.pwmBar->value(), 180);
    EXPECT_EQ(e.sensitivityBar->value(), 1);
    EXPECT_TRUE(e.softStartBox->isChecked());
    EXPECT_TRUE(e.inversionBox->isChecked());
    EXPECT_EQ(e.lostSignalBox->currentIndex(), 2);
    EXPECT_NEAR(e.level1TimeEdit->value(), 1.428, 1e-9) << "1.5 s is stored as 14 units of 0.102 s";
    EXPECT_NEAR(e.level2PwmEdit->value(), 60.0, 1e-5);
    EXPECT_TRUE(w.errors.isEmpty());
}

struct OpenSizeCase {
    int size;
};

void PrintTo(const OpenSizeCase& c, std::ostream* os) {
    *os << c.size << " bytes";
}

class OpenFileOfSize : public ::testing::TestWithParam<OpenSizeCase> {};

// A file replaces as many leading bytes as it has, at most 95; the rest of ParamBuffer stays.
TEST_P(OpenFileOfSize, OverlaysItsLeadingBytesAndDecodes) {
    const int size = GetParam().size;
    FileWindow w;
    w.tick();
    w.form->onWriteClicked(); // ParamBuffer now holds the servo's block
    const ServoParams before = paramBuffer(*w.form);
    ASSERT_EQ(before[ParamOffset::ServoName], 'S');
    const QByteArray content = filePattern(size, 40);
    writeFile(w.path("sized.svo"), content);

    w.open(w.path("sized.svo"));
    ServoParams expected = before;
    std::copy_n(content.begin(), std::min(size, 95), expected.begin());
    EXPECT_EQ(paramBuffer(*w.form), expected);
    EXPECT_EQ(w.editor().angleBar->value(), expected[ParamOffset::Angle]);
    EXPECT_TRUE(w.errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ParamFile, OpenFileOfSize,
                         ::testing::Values(OpenSizeCase{0}, OpenSizeCase{10}, OpenSizeCase{95},
                                           OpenSizeCase{200}));

// With no servo, OPEN doesn't fill the buffer behind the user's back: it asks which kind the
// file is for and shows it for editing without a servo. WRITE still needs a servo.
TEST(ParamFile, OpenWithNoServoShowsTheFileForTheKindAsked) {
    FileWindow w(withoutServo());
    w.tick();
    ServoParams block = Scenario::defaultBlock("FILE", 2022, 1, 1);
    block[ParamOffset::Angle] = block[ParamOffset::AngleCopy] = 99;
    const QByteArray content = bytesOf(block);
    writeFile(w.path("any.svo"), content);

    w.editKindAnswer = KindMain;
    w.open(w.path("any.svo"));
    EXPECT_EQ(w.editKindQuestions.size(), 1);
    EXPECT_EQ(paramBuffer(*w.form), blockOf(content));
    EXPECT_EQ(w.editor().angleBar->value(), 99);
    EXPECT_TRUE(w.editor().angleBar->isEnabled());

    w.form->onWriteClicked();
    EXPECT_EQ(w.linesAfter(3),
              QStringList{QStringLiteral("Error 05:Please check connect or module")});
    w.save(w.path("copy.svo"));
    EXPECT_EQ(readFile(w.path("copy.svo")), content) << "unedited, stored unchanged";
}

TEST(ParamFile, OpenWithAKindFourServoDecodesOnlyTheSecondKindFields) {
    Scenario s;
    s.kind = 4;
    FileWindow w(s);
    w.tick();
    ASSERT_EQ(w.page(), 4);
    const QStringList mainBefore = editorState(w.editor()).mid(0, 6);

    ServoParams file = Scenario::defaultBlock("KIND3", 2021, 1, 1);
    file[ParamOffset::ModeFlags] = 0xC2;
    file[ParamOffset::Set1Pwm] = 222;
    file[ParamOffset::Level1Time] = 66;
    file[ParamOffset::Angle] = 33;
    writeFile(w.path("k3.svo"), bytesOf(file));
    w.open(w.path("k3.svo"));

    EXPECT_TRUE(w.editor().secondInversionBox->isChecked());
    EXPECT_EQ(w.editor().secondPwmBar->value(), 222);
    EXPECT_EQ(w.editor().proptlBar->value(), 66);
    EXPECT_EQ(editorState(w.editor()).mid(0, 6), mainBefore) << "main page bars untouched";
}

TEST(ParamFile, OpenStartsOnParameterFilesAndTakesAnyFile) {
    FileWindow w(withoutServo());
    w.form->openDialog()->selectNameFilter(w.form->openDialog()->nameFilters().at(1));
    const QByteArray content = filePattern(120, 7);
    writeFile(w.path("update.sfw"), content);

    // No servo: the file is shown for the kind the user names.
    w.editKindAnswer = KindMain;
    w.open(w.path("update.sfw"));
    ASSERT_EQ(w.dialogsShown.size(), 1u);
    EXPECT_EQ(w.dialogsShown[0].first, w.form->openDialog());
    EXPECT_EQ(w.dialogsShown[0].second, QStringLiteral("Servo config file(*.svo)"));
    EXPECT_EQ(paramBuffer(*w.form), blockOf(content));
}

class CancelledDialog : public ::testing::TestWithParam<bool> {};

TEST_P(CancelledDialog, ChangesNothing) {
    const bool opening = GetParam();
    FileWindow w;
    w.tick();
    w.editor().angleBar->setValue(77); // a SAVE that went ahead would encode this
    const ServoParams buffer = Scenario::defaultBlock("BUF", 2020, 1, 1);
    paramBuffer(*w.form) = buffer;
    const QStringList controls = editorState(w.editor());
    const qsizetype lines = w.lineCount();

    w.dialogAnswer.clear();
    if (opening)
        w.form->onOpenClicked();
    else
        w.form->onSaveClicked();
    EXPECT_EQ(w.dialogsShown.size(), 1u);
    EXPECT_EQ(paramBuffer(*w.form), buffer);
    EXPECT_EQ(editorState(w.editor()), controls);
    EXPECT_EQ(w.lineCount(), lines);
    EXPECT_TRUE(w.errors.isEmpty());
    EXPECT_TRUE(QDir(w.dir.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ParamFile, CancelledDialog, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "open" : "save"; });

TEST(ParamFile, OpenOfAMissingFileShowsTheErrorAndChangesNothing) {
    FileWindow w;
    w.tick();
    const ServoParams buffer = Scenario::defaultBlock("BUF", 2020, 1, 1);
    paramBuffer(*w.form) = buffer;
    const QStringList controls = editorState(w.editor());

    w.open(w.path("gone.svo"));
    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_TRUE(w.errors[0].contains(w.path("gone.svo"))) << w.errors[0].toStdString();
    EXPECT_EQ(paramBuffer(*w.form), buffer);
    EXPECT_EQ(editorState(w.editor()), controls);
}

// ----------------------------------------------------------------------- saves that fail

/// Runs f with root's permission bypass dropped, so that a read-only folder binds root too:
/// folder and file are handed to an ordinary user first, as if they were that user's own.
template <typename F> bool asOrdinaryUser(const QString& folder, const QString& file, F f) {
    if (::geteuid() != 0) {
        f();
        return true;
    }
    constexpr uid_t Nobody = 65534;
    if (::chown(QFile::encodeName(folder).constData(), Nobody, Nobody) != 0 ||
        ::chown(QFile::encodeName(file).constData(), Nobody, Nobody) != 0)
        return false;
    if (::setegid(Nobody) != 0)
        return false;
    if (::seteuid(Nobody) != 0) {
        (void)::setegid(0);
        return false;
    }
    f();
    const bool restored = ::seteuid(0) == 0 && ::setegid(0) == 0;
    EXPECT_TRUE(restored);
    return restored;
}

const QByteArray Earlier =
    QByteArray("an earlier parameter set that must survive").leftJustified(95, '#');

TEST(ParamFile, SaveIntoAFolderThatDoesNotExistShowsTheErrorAndChangesNothing) {
    FileWindow w;
    w.tick();
    const ServoParams buffer = paramBuffer(*w.form);
    const QString target = w.path("missing/settings.svo");
    const qsizetype lines = w.lineCount();

    w.save(target);
    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_TRUE(w.errors[0].contains(target)) << w.errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(paramBuffer(*w.form), buffer);
    EXPECT_EQ(w.lineCount(), lines);
}

TEST(ParamFile, SaveOverAFileInAReadOnlyFolderKeepsTheEarlierFile) {
    FileWindow w;
    w.tick();
    const QString folder = w.path("locked");
    const QString target = folder + QStringLiteral("/settings.svo");
    ASSERT_TRUE(QDir().mkdir(folder));
    writeFile(target, Earlier);
    // The ordinary user must reach the folder through the test's own private one.
    ASSERT_EQ(::chmod(QFile::encodeName(w.dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const ServoParams buffer = paramBuffer(*w.form);

    const bool ran = asOrdinaryUser(folder, target, [&] { w.save(target); });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(ran) << "could not drop root's permission bypass";

    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_TRUE(w.errors[0].contains(target)) << w.errors[0].toStdString();
    EXPECT_EQ(readFile(target), Earlier);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.svo"});
    EXPECT_EQ(paramBuffer(*w.form), buffer) << "nothing was encoded";
}

} // namespace
