#include "servoctl.h"

#include "aescipher.h"
#include "backupstore.h"
#include "cliarguments.h"
#include "commands.h"
#include "devicesetup.h"
#include "doctor.h"
#include "firmwarefile.h"
#include "firmwaresave.h"
#include "hiddevice.h"
#include "jsontext.h"
#include "messages.h"
#include "parameterfile.h"
#include "parameterfilewriter.h"
#include "paramtext.h"
#include "plausibility.h"
#include "printable.h"
#include "productionrun.h"
#include "profile.h"
#include "profileexport.h"
#include "qtbridge.h"
#include "safefile.h"
#include "scenario.h"
#include "servoflows.h"
#include "servokinds.h"
#include "servosession.h"
#include "settingvalues.h"
#include "statushints.h"
#include "toolsettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace servoprog {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("servoctl", text);
}

/// The most text a firmware file the tool will take can hold (its header block aside).
constexpr qint64 MaxFirmwareTextSize = MaxFirmwareFileSize - 16;

/// Every line leaves through here. Texts from the device and from files may hold control
/// characters, which a terminal would act on instead of showing. With --json, standard output
/// carries one JSON document instead: the status lines in its "log", the results in its
/// fields, and on failure the reason in "error".
class Console {
public:
    explicit Console(const ServoctlEnvironment& environment, bool json = false, bool quiet = false,
                     bool dataOnStdout = false)
        : m_env(environment), m_json(json), m_quiet(quiet), m_dataOnStdout(dataOnStdout) {}

    bool json() const { return m_json; }
    const ServoctlEnvironment& environment() const { return m_env; }

    /// A result for people; a JSON document carries it in its fields instead.
    void out(const QString& line) const {
        if (!m_json)
            people(line);
    }
    /// One of the system's status-log lines; an error or a warning is followed by its hint
    /// unless explain is false (the session tells its lines' hints itself).
    void status(const QString& line, bool explain = true) const {
        m_last = line;
        if (m_json)
            m_log.append(line);
        else if (!m_quiet)
            people(line);
        if (explain)
            hint(QString::fromStdString(explainStatusLine(line.toStdString()).text));
    }
    /// What a line just told means and what to do: standard error, never part of the log or
    /// of a JSON document.
    void hint(const QString& text) const {
        if (!text.isEmpty() && !m_quiet && m_env.err)
            m_env.err(QStringLiteral("hint: ") +
                      QString::fromStdString(printableText(text.toStdString())));
    }
    /// A verdict that ends a command unsuccessfully: standard output, or the document's error.
    void verdict(const QString& line) const {
        m_last = line;
        if (!m_json)
            people(line);
    }
    /// The one line a command that otherwise succeeds silently says; not with -q or --json.
    void done(const QString& line) const {
        if (!m_json && !m_quiet)
            people(line);
    }
    /// The command's data on standard output (a file named "-"), byte for byte as a file gets
    /// it: never through the filter that lines for people pass, since a servo's name may hold
    /// any byte and a pipe must carry it unchanged. False when it didn't get there.
    bool data(const QByteArray& bytes) const {
        return m_env.writeOutput && m_env.writeOutput(bytes);
    }
    /// A field of the JSON document.
    void set(const QString& key, const QJsonValue& value) const { m_result.insert(key, value); }
    /// The result stands whatever the status (diff's 1 means "different", not "failed").
    void resultForAnyStatus() const { m_resultForAnyStatus = true; }

    /// A diagnostic, named after the program.
    void err(const QString& line) const {
        m_last = line;
        if (m_env.err)
            m_env.err(QStringLiteral("servoctl: ") +
                      QString::fromStdString(printableText(line.toStdString())));
    }

    /// With --json, the one document for a command that ended with status rc.
    void finish(int rc) const {
        if (!m_json || !m_env.out)
            return;
        QJsonObject document;
        if (rc == ExitOk || (m_resultForAnyStatus && rc == ExitFailed)) {
            document = m_result;
            if (rc != ExitOk)
                document.insert(QStringLiteral("exit"), rc);
        } else {
            document.insert(QStringLiteral("error"),
                            m_last.isEmpty() ? QStringLiteral("failed") : m_last);
            document.insert(QStringLiteral("exit"), rc);
        }
        document.insert(QStringLiteral("log"), QJsonArray::fromStringList(m_log));
        // Compact: one line, whatever the strings hold (JSON escapes control characters). The
        // document is data: its strings stay as they are, a name's C1 controls included.
        m_env.out(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact)));
    }
    void errText(const QString& text) const {
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (m_env.err)
                m_env.err(QString::fromStdString(printableText(line.toStdString())));
    }
    void outText(const QString& text) const {
        for (const QString& line : text.split(QLatin1Char('\n')))
            out(line);
    }

private:
    /// Lines for people go to standard output, unless that carries the command's data.
    void people(const QString& line) const {
        const auto& stream = m_dataOnStdout ? m_env.err : m_env.out;
        if (stream)
            stream(QString::fromStdString(printableText(line.toStdString())));
    }

    const ServoctlEnvironment& m_env;
    bool m_json = false;
    bool m_quiet = false;
    bool m_dataOnStdout = false;
    mutable QJsonObject m_result;
    mutable QStringList m_log;
    mutable QString m_last;
    mutable bool m_resultForAnyStatus = false;
};

QString settingsPathOf(const ServoctlEnvironment& env) {
    return env.settingsPath.isEmpty() ? ToolSettings::defaultPath() : env.settingsPath;
}

/// The settings, each value that fell back to its default told on standard error.
ToolSettings loadSettings(const ServoctlEnvironment& env, const Console& console) {
    QStringList problems;
    ToolSettings settings = ToolSettings::load(settingsPathOf(env), &problems);
    for (const QString& problem : std::as_const(problems))
        console.err(problem);
    return settings;
}

/// A parameter file as write and decode take it: exactly the 95 bytes of a block. Anything
/// else is not a parameter file, and its bytes must not reach a servo as settings.
bool loadWholeParameterFile(const QString& path, ServoParams& block, QString* error) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *error = tr("\"%1\" is not a file").arg(path);
        return false;
    }
    std::string reason;
    if (!loadParameterFile(path.toStdString(), block, &reason)) {
        *error = QString::fromStdString(reason);
        return false;
    }
    const qint64 size = QFileInfo(path).size();
    if (size != qint64(ServoParamsSize)) {
        *error = tr("\"%1\" holds %2 bytes; a parameter file holds exactly %3")
                     .arg(path)
                     .arg(size)
                     .arg(ServoParamsSize);
        return false;
    }
    return true;
}

/// The most a profile, or a file that may be one, is read to.
constexpr qint64 MaxProfileSize = 1024 * 1024;

const QLatin1String StandardStream("-");

/// Reads path whole, or standard input for "-": at most limit + 1 bytes either way, so a
/// stream that never ends can't exhaust memory.
FileRead readInput(const Console& console, const QString& path, qint64 limit, QByteArray* data,
                   QString* reason) {
    if (path != StandardStream)
        return readBoundedFile(path, limit, data, reason);
    const auto& env = console.environment();
    QByteArray bytes = env.readInput ? env.readInput(limit) : QByteArray();
    if (bytes.size() > limit) {
        *reason = tr("larger than %1").arg(sizeText(limit));
        return FileRead::TooLarge;
    }
    *data = std::move(bytes);
    return FileRead::Ok;
}

/// Standard input kept in a file of its own while the command runs, for the steps that read
/// a file (the firmware checks and the update). The name is what their messages show.
class InputCopy {
public:
    /// False with the reason when standard input is too large or the copy can't be made.
    bool take(const Console& console, qint64 limit, QString* error) {
        QByteArray bytes;
        QString reason;
        if (readInput(console, StandardStream, limit, &bytes, &reason) != FileRead::Ok) {
            *error = tr("Can't read standard input: %1").arg(reason);
            return false;
        }
        QFile file(path());
        if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly) ||
            file.write(bytes) != bytes.size() || !file.flush()) {
            *error = tr("Can't keep standard input in a temporary file: %1")
                         .arg(m_dir.isValid() ? file.errorString() : m_dir.errorString());
            return false;
        }
        return true;
    }
    QString path() const { return m_dir.filePath(QStringLiteral("standard input")); }

private:
    QTemporaryDir m_dir;
};

/// What write and diff take: a parameter file of exactly 95 bytes, or a JSON profile.
struct SettingsSource {
    ServoParams block{};
    /// A profile's kind, 3 or 4; 0 for a parameter file, which doesn't say.
    int kind = 0;
};

/// A profile starts with "{"; so may a block (a first byte of 0x7B), which is taken as a
/// profile only when it is one.
bool looksLikeProfile(const QByteArray& bytes) {
    if (!bytes.trimmed().startsWith('{'))
        return false;
    if (bytes.size() != qsizetype(ServoParamsSize))
        return true;
    QJsonParseError parse{};
    QJsonDocument::fromJson(bytes, &parse);
    return parse.error == QJsonParseError::NoError;
}

std::optional<SettingsSource> loadSettingsSource(const Console& console, const QString& path,
                                                 QString* error) {
    const bool stdIn = path == StandardStream;
    if (!stdIn && QFileInfo::exists(path) && !QFileInfo(path).isFile()) {
        *error = tr("\"%1\" is not a file").arg(path);
        return std::nullopt;
    }
    QByteArray bytes;
    QString reason;
    if (readInput(console, path, MaxProfileSize, &bytes, &reason) != FileRead::Ok) {
        *error = stdIn ? tr("Can't read standard input: %1").arg(reason)
                       : tr("Can't read \"%1\": %2").arg(path, reason);
        return std::nullopt;
    }
    SettingsSource source;
    if (looksLikeProfile(bytes)) {
        std::string refusal;
        const std::optional<ServoParams> block =
            importProfile(bytes.toStdString(), &refusal, &source.kind);
        if (!block) {
            *error = tr("%1: %2").arg(path, QString::fromStdString(refusal));
            return std::nullopt;
        }
        source.block = *block;
        return source;
    }
    if (bytes.size() != qsizetype(ServoParamsSize)) {
        *error = stdIn ? tr("standard input held %1 bytes; a parameter file holds exactly %2")
                             .arg(bytes.size())
                             .arg(ServoParamsSize)
                       : tr("\"%1\" holds %2 bytes; a parameter file holds exactly %3")
                             .arg(path)
                             .arg(bytes.size())
                             .arg(ServoParamsSize);
        return std::nullopt;
    }
    std::copy(bytes.begin(), bytes.end(), source.block.begin());
    return source;
}

/// The kind (3 or 4) of the servo a simulated scenario holds, when every servo it lists is of
/// one kind with settings; 0 otherwise.
int scenarioKind(const CliArguments& cl) {
    if (!cl.simulate)
        return 0;
    if (cl.scenarioPath.isEmpty())
        return 3; // the built-in scenario: a kind-3 servo
    std::string error;
    const std::optional<std::vector<Scenario>> scenarios =
        Scenario::loadAll(cl.scenarioPath.toStdString(), &error);
    if (!scenarios)
        return 0;
    QSet<int> kinds;
    for (const Scenario& scenario : *scenarios) {
        if (scenario.servos) {
            for (const Scenario::QueuedServo& servo : *scenario.servos)
                kinds.insert(servo.kind);
        } else if (scenario.servoPresent) {
            kinds.insert(scenario.kind);
        }
    }
    if (kinds.size() != 1)
        return 0;
    const int kind = *kinds.begin();
    return hasEditorPage(kindCode(kind)) ? kind : 0;
}

/// The kind a block is read as: the one known from where it came (the servo, the scenario),
/// else --kind (default 3). Nothing, said, when --kind contradicts what is known.
std::optional<int> blockKind(const CliArguments& cl, int known, const QString& source,
                             const Console& console) {
    if (known && cl.kindGiven && cl.kind != known) {
        console.err(tr("--kind %1, but %2 is kind %3").arg(cl.kind).arg(source).arg(known));
        return std::nullopt;
    }
    return known ? known : cl.kind;
}

/// A block from a file, or from standard input when the name is "-".
bool loadBlock(const Console& console, const QString& path, ServoParams& block, QString* error) {
    if (path != QLatin1String("-"))
        return loadWholeParameterFile(path, block, error);
    const auto& env = console.environment();
    const QByteArray bytes = env.readInput ? env.readInput(qint64(ServoParamsSize)) : QByteArray();
    if (bytes.size() != qsizetype(ServoParamsSize)) {
        *error = tr("standard input held %1 bytes; a parameter file holds exactly %2")
                     .arg(bytes.size() > qsizetype(ServoParamsSize)
                              ? tr("more than %1").arg(ServoParamsSize)
                              : QString::number(bytes.size()))
                     .arg(ServoParamsSize);
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return true;
}

int decodeCommand(const CliArguments& cl, const Console& console) {
    ServoParams block{};
    QString error;
    if (!loadBlock(console, cl.files[0], block, &error)) {
        console.err(error);
        return ExitFailed;
    }
    const std::optional<int> kind =
        blockKind(cl, scenarioKind(cl), tr("the scenario's servo"), console);
    if (!kind)
        return ExitFailed;
    for (const QString& line : toQStringList(describeParams(block, *kind)))
        console.out(line);
    console.set(QStringLiteral("command"), QStringLiteral("decode"));
    console.set(QStringLiteral("file"), cl.files[0]);
    console.set(QStringLiteral("kind"), *kind);
    console.set(QStringLiteral("settings"), toQJsonObject(settingsJson(block, *kind)));
    return ExitOk;
}

/// session set: the block is read from the servo now ("export servo"), and its kind with it.
int exportCommand(const CliArguments& cl, const Console& console, ServoSession* session) {
    ServoParams block{};
    int known = 0;
    QString source;
    if (session) {
        const ReadOutcome read = session->readServo();
        if (!read.statusLine.empty())
            session->logStatus(QString::fromStdString(read.statusLine));
        if (!read.ok())
            return ExitFailed;
        if (!hasEditorPage(read.identity.kind)) {
            console.err(tr("a kind-2 servo has no settings a profile could hold"));
            return ExitFailed;
        }
        block = read.block;
        known = kindNumber(read.identity.kind);
        source = tr("the servo");
    } else {
        QString error;
        if (!loadBlock(console, cl.files[0], block, &error)) {
            console.err(error);
            return ExitFailed;
        }
        // A parameter file doesn't say which kind it is for; the scenario it was read from
        // may.
        known = scenarioKind(cl);
        source = tr("the scenario's servo");
    }
    const std::optional<int> kind = blockKind(cl, known, source, console);
    if (!kind)
        return ExitFailed;
    const nlohmann::json profile = exportProfile(block, *kind);
    console.set(QStringLiteral("command"), QStringLiteral("export"));
    console.set(QStringLiteral("file"), cl.files[0]);
    console.set(QStringLiteral("kind"), *kind);
    const QByteArray text = QByteArray::fromStdString(jsonText(profile, JsonStyle::Indented));
    if (cl.output.isEmpty() || cl.output == StandardStream) {
        if (console.json()) {
            console.set(QStringLiteral("profile"), toQJsonObject(profile));
            return ExitOk;
        }
        if (!console.data(text)) {
            console.err(tr("Can't write the profile to standard output"));
            return ExitFailed;
        }
        return ExitOk;
    }
    QString error;
    if (!checkSaveDestination(cl.output, &error)) {
        console.err(error);
        return ExitFailed;
    }
    QSaveFile file(cl.output);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush() ||
        !file.commit()) {
        console.err(tr("Can't write \"%1\": %2").arg(cl.output, file.errorString()));
        return ExitFailed;
    }
    console.set(QStringLiteral("output"), cl.output);
    console.done(tr("Wrote the kind-%1 profile to \"%2\".").arg(*kind).arg(cl.output));
    return ExitOk;
}

int importCommand(const CliArguments& cl, const Console& console) {
    QByteArray json;
    QString reason;
    switch (readInput(console, cl.files[0], MaxProfileSize, &json, &reason)) {
    case FileRead::Ok:
        break;
    case FileRead::TooLarge:
        if (cl.files[0] == StandardStream) {
            console.err(tr("standard input holds more than a profile can (1 MiB)"));
            return ExitFailed;
        }
        [[fallthrough]];
    case FileRead::Unreadable:
        console.err(tr("Can't read profile \"%1\": %2").arg(cl.files[0], reason));
        return ExitFailed;
    }
    std::string refusal;
    int kind = 3;
    const std::optional<ServoParams> block = importProfile(json.toStdString(), &refusal, &kind);
    if (!block) {
        // A profile that can't be used is a bad request, like a bad command line.
        console.err(
            tr("%1: %2; nothing was written").arg(cl.files[0], QString::fromStdString(refusal)));
        return ExitUsage;
    }
    if (cl.files[1] == StandardStream) {
        if (!console.data(QByteArray(reinterpret_cast<const char*>(block->data()),
                                     qsizetype(block->size())))) {
            console.err(tr("Can't write the block to standard output"));
            return ExitFailed;
        }
        return ExitOk;
    }
    ParameterFileWriter file(cl.files[1]);
    QString error;
    if (!file.open(&error) || !file.write(*block, &error)) {
        console.err(error);
        return ExitFailed;
    }
    console.set(QStringLiteral("command"), QStringLiteral("import"));
    console.set(QStringLiteral("profile"), cl.files[0]);
    console.set(QStringLiteral("file"), cl.files[1]);
    console.set(QStringLiteral("kind"), kind);
    console.done(tr("Wrote \"%1\" for a kind-%2 servo.").arg(cl.files[1]).arg(kind));
    return ExitOk;
}

/// One side of a diff: a parameter file, a profile, or "servo" (read from the servo now).
struct DiffSide {
    ServoParams block{};
    /// 3 or 4 when the side says which kind it is (a profile, the servo); 0 otherwise.
    int kind = 0;
};

std::optional<DiffSide> loadDiffSide(const QString& name, ServoSession* session,
                                     const Console& console) {
    DiffSide side;
    if (name == QLatin1String("servo") && session) {
        const ReadOutcome read = session->readServo();
        if (!read.ok()) {
            session->logStatus(QString::fromStdString(read.statusLine));
            return std::nullopt;
        }
        side.block = read.block;
        side.kind = pageKindOfNumber(kindNumber(read.identity.kind)).number;
        return side;
    }
    QString error;
    const std::optional<SettingsSource> source = loadSettingsSource(console, name, &error);
    if (!source) {
        console.err(error);
        return std::nullopt;
    }
    side.block = source->block;
    side.kind = source->kind;
    return side;
}

int diffCommand(const CliArguments& cl, const Console& console, ServoSession* session) {
    const std::optional<DiffSide> a = loadDiffSide(cl.files[0], session, console);
    if (!a)
        return ExitUsage;
    const std::optional<DiffSide> b = loadDiffSide(cl.files[1], session, console);
    if (!b)
        return ExitUsage;
    const int kind = a->kind                             ? a->kind
                     : b->kind                           ? b->kind
                     : !cl.kindGiven && scenarioKind(cl) ? scenarioKind(cl)
                                                         : cl.kind;

    // The settings, by the editor's words: a line that only one side has (an overload level
    // while the other's protection is off) is "(none)" on the other.
    const ServoKind& shown = pageKindOfNumber(kind);
    const std::vector<SettingLine> left = settingLines(shown, a->block);
    const std::vector<SettingLine> right = settingLines(shown, b->block);
    auto textIn = [](const std::vector<SettingLine>& lines, const std::string& caption) {
        for (const SettingLine& line : lines)
            if (line.caption == caption)
                return QString::fromStdString(line.text);
        return QStringLiteral("(none)");
    };
    std::vector<std::string> captions;
    for (const auto* lines : {&left, &right})
        for (const SettingLine& line : *lines)
            if (std::find(captions.begin(), captions.end(), line.caption) == captions.end())
                captions.push_back(line.caption);
    QJsonArray settings;
    for (const std::string& caption : captions) {
        const QString from = textIn(left, caption);
        const QString to = textIn(right, caption);
        if (from == to)
            continue;
        const QString name = QString::fromStdString(caption);
        console.out(QStringLiteral("%1: %2 -> %3").arg(name, from, to));
        settings.append(QJsonObject{{QStringLiteral("setting"), name},
                                    {QStringLiteral("from"), from},
                                    {QStringLiteral("to"), to}});
    }

    // Bytes the settings don't name: B's settings laid over A's bytes show which of B's bytes
    // no setting explains. Name and date are settings lines already.
    ServoParams explained = a->block;
    encodeSettings(shown.code, decodeSettings(b->block), explained);
    QJsonArray bytes;
    for (std::size_t i = 0; i < ServoParamsSize; ++i) {
        const bool identity = (i >= ParamOffset::ServoName &&
                               i < ParamOffset::ServoName + ParamOffset::ServoNameLength) ||
                              i == ParamOffset::MadeDay || i == ParamOffset::MadeMonth ||
                              i == ParamOffset::MadeYear;
        if (identity || explained[i] == b->block[i] || a->block[i] == b->block[i])
            continue;
        auto hex = [](std::uint8_t v) {
            return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
        };
        console.out(
            QStringLiteral("Byte %1: %2 -> %3").arg(i).arg(hex(a->block[i]), hex(b->block[i])));
        bytes.append(QJsonObject{{QStringLiteral("offset"), int(i)},
                                 {QStringLiteral("from"), a->block[i]},
                                 {QStringLiteral("to"), b->block[i]}});
    }
    const bool equal = a->block == b->block;
    if (equal)
        console.done(tr("The two blocks are equal."));
    console.set(QStringLiteral("command"), QStringLiteral("diff"));
    console.set(QStringLiteral("kind"), kind);
    console.set(QStringLiteral("equal"), equal);
    console.set(QStringLiteral("settings"), settings);
    console.set(QStringLiteral("bytes"), bytes);
    console.resultForAnyStatus();
    return equal ? ExitOk : ExitFailed;
}

int makeSfwCommand(const CliArguments& cl, const ServoctlEnvironment& env, const Console& console) {
    const QString& textPath = cl.files[0];
    const bool textFromStdin = textPath == StandardStream;
    const bool sfwToStdout = cl.files[1] == StandardStream;
    // The file for standard output is made aside and then sent whole.
    QTemporaryDir aside;
    const QString sfwPath =
        sfwToStdout ? aside.filePath(QStringLiteral("standard output")) : cl.files[1];
    const QFileInfo info(textPath);
    QString reason;
    if (!textFromStdin && !info.exists())
        reason = tr("no such file");
    else if (!textFromStdin && !info.isFile())
        reason = tr("not a file");
    if (!reason.isEmpty()) {
        console.err(tr("Can't open firmware text \"%1\": %2").arg(textPath, reason));
        return ExitFailed;
    }
    QByteArray plain;
    switch (readInput(console, textPath, MaxFirmwareTextSize, &plain, &reason)) {
    case FileRead::Ok:
        break;
    case FileRead::Unreadable:
        console.err(tr("Can't read firmware text \"%1\": %2").arg(textPath, reason));
        return ExitFailed;
    case FileRead::TooLarge:
        console.err(tr("\"%1\" is too large for a firmware text: at most %2 fit in a firmware "
                       "file")
                        .arg(textPath, sizeText(MaxFirmwareTextSize)));
        return ExitFailed;
    }
    // The encrypted file would replace the only copy of the text.
    const QString target = QFileInfo(sfwPath).canonicalFilePath();
    if (!textFromStdin && !target.isEmpty() && target == QFileInfo(textPath).canonicalFilePath()) {
        console.err(
            tr("\"%1\" would replace the firmware text itself; choose another name").arg(sfwPath));
        return ExitFailed;
    }

    // A file every update would refuse is still made (test files are made on purpose), but
    // its maker hears why.
    FirmwareText lines;
    lines.path = textPath.toStdString();
    lines.decryptResult = AesCipher::DecOk;
    lines.lines = splitFirmwareText(std::string_view(plain.constData(), std::size_t(plain.size())));
    const FirmwarePreflight verdict = preflightFirmware(lines);
    if (!verdict.ok)
        console.err(tr("warning: %1").arg(QString::fromStdString(verdict.message)));
    else if (!verdict.header.hasMarker)
        console.err(tr("warning: line 0 holds no \"@\"; an update would find no header"));

    const ToolSettings settings = loadSettings(env, console);
    AesCipher aes;
    QString error;
    if (sfwToStdout && !aside.isValid()) {
        console.err(tr("Can't make a temporary file: %1").arg(aside.errorString()));
        return ExitFailed;
    }
    if (!makeFirmwareFile(aes, plain, sfwPath, settings, &error)) {
        console.err(error);
        return ExitFailed;
    }
    if (sfwToStdout) {
        QByteArray sfw;
        if (readBoundedFile(sfwPath, MaxFirmwareFileSize, &sfw, &error) != FileRead::Ok ||
            !console.data(sfw)) {
            console.err(tr("Can't write the firmware file to standard output"));
            return ExitFailed;
        }
        return ExitOk;
    }
    console.set(QStringLiteral("command"), QStringLiteral("make-sfw"));
    console.set(QStringLiteral("text"), textPath);
    console.set(QStringLiteral("file"), sfwPath);
    console.done(tr("Made \"%1\" from \"%2\".").arg(sfwPath, textPath));
    return ExitOk;
}

int checkSfwCommand(const CliArguments& cl, const ServoctlEnvironment& env,
                    const Console& console) {
    InputCopy input;
    QString error;
    if (cl.files[0] == StandardStream && !input.take(console, MaxFirmwareFileSize, &error)) {
        console.err(error);
        return ExitFailed;
    }
    const QString path = cl.files[0] == StandardStream ? input.path() : cl.files[0];
    const ToolSettings settings = loadSettings(env, console);
    const FirmwarePreflight verdict = checkFirmwareFile(path.toStdString(), settings);
    if (!verdict.ok) {
        console.verdict(QString::fromStdString(verdict.message));
        return ExitFailed;
    }
    const QString name = QFileInfo(path).fileName();
    if (!verdict.header.hasMarker) {
        console.verdict(
            tr("Firmware file \"%1\" has no header: line 0 holds no \"@\", so an update "
               "would stop before erasing anything.")
                .arg(name));
        return ExitFailed;
    }
    int erase = 0;
    int records = 0;
    for (const FirmwareLineItems& items : verdict.items) {
        erase += items.erase ? 1 : 0;
        records += items.record ? 1 : 0;
    }
    auto hex = [](std::uint8_t b) {
        return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    };
    console.out(tr("Firmware file \"%1\" passed the pre-flight check.").arg(name));
    const QString model = QString::fromStdString(verdict.header.firmwareModel);
    console.out(tr("Model: %1").arg(model));
    console.out(tr("Target: %1 %2").arg(hex(verdict.header.targetA), hex(verdict.header.targetB)));
    console.set(QStringLiteral("command"), QStringLiteral("check-sfw"));
    console.set(QStringLiteral("file"), cl.files[0]);
    console.set(QStringLiteral("model"), model);
    console.set(QStringLiteral("target"),
                QJsonArray{int(verdict.header.targetA), int(verdict.header.targetB)});
    console.set(QStringLiteral("lines"), int(verdict.items.size()));
    console.set(QStringLiteral("eraseLines"), erase);
    console.set(QStringLiteral("records"), records);
    console.out(tr("Lines: %1, erase lines: %2, data records: %3")
                    .arg(verdict.items.size())
                    .arg(erase)
                    .arg(records));
    return ExitOk;
}

// --------------------------------------------------------------------- adapter commands

int infoCommand(ServoSession& session, const Console& console) {
    const ReadOutcome read = session.readServo();
    if (read.identity.kind == KindNone) {
        session.logStatus(QString::fromStdString(read.statusLine));
        return ExitFailed;
    }
    console.out(tr("Servo kind: %1").arg(read.identity.bytes[0]));
    console.out(QLatin1String(ServoIdentity::FirmwarePrefix) +
                QString::fromStdString(read.identity.versionText()));
    if (!read.ok()) {
        session.logStatus(QString::fromStdString(read.statusLine));
        return ExitFailed;
    }
    console.out(QLatin1String(ServoIdentity::NamePrefix) +
                QString::fromStdString(ServoIdentity::name(read.block.data())));
    console.out(QLatin1String(ServoIdentity::ManufacturePrefix) +
                QString::fromStdString(ServoIdentity::madeText(read.block.data())));
    const bool restores = ServoIdentity::offersDefault(read.identity.kind, read.block.data());
    console.out(restores ? tr("DEFAULT: available") : tr("DEFAULT: not available"));
    console.set(QStringLiteral("command"), QStringLiteral("info"));
    console.set(QStringLiteral("adapter"),
                QJsonObject{{QStringLiteral("product"), session.adapterProductName()}});
    console.set(
        QStringLiteral("servo"),
        QJsonObject{
            {QStringLiteral("kind"), int(read.identity.bytes[0])},
            {QStringLiteral("firmware"), QString::fromStdString(read.identity.versionText())},
            {QStringLiteral("name"),
             QString::fromStdString(ServoIdentity::trimmedName(read.block.data()))},
            {QStringLiteral("manufactured"),
             toQJsonObject(settingsJson(read.block, 3)).value(QStringLiteral("manufactured"))},
            {QStringLiteral("defaultAvailable"), restores}});
    return ExitOk;
}

/// file null: the block goes to standard output.
int readCommand(ServoSession& session, ParameterFileWriter* file, const Console& console) {
    const ReadOutcome read = session.readServo();
    if (!read.statusLine.empty())
        session.logStatus(QString::fromStdString(read.statusLine));
    if (!read.ok())
        return ExitFailed;
    if (read.identity.kind == KindReadOnly)
        console.err(tr("a kind-2 servo has no parameter page; its block is stored as read"));
    QString error;
    if (!file) {
        const auto& env = console.environment();
        const QByteArray bytes(reinterpret_cast<const char*>(read.block.data()),
                               qsizetype(read.block.size()));
        if (!env.writeOutput || !env.writeOutput(bytes)) {
            console.err(tr("Can't write the block to standard output"));
            return ExitFailed;
        }
        return ExitOk;
    }
    if (!file->write(read.block, &error)) {
        console.err(error);
        return ExitFailed;
    }
    console.set(QStringLiteral("command"), QStringLiteral("read"));
    console.set(QStringLiteral("file"), file->fileName());
    console.set(QStringLiteral("kind"), int(read.identity.bytes[0]));
    return ExitOk;
}

/// Settings the editor could not set are refused, naming them and what was left alone, unless
/// --force; forced, they are named all the same.
bool plausibleOrForced(const CliArguments& cl, int kind, const ServoParams& block,
                       const QString& untouched, const Console& console) {
    const std::vector<Implausible> implausible = implausibleSettings(kind, block);
    if (implausible.empty())
        return true;
    if (!cl.force) {
        console.err(
            tr("%1 holds settings the editor could not set: %2; %3 "
               "(--force writes them all the same)")
                .arg(cl.files[0], QString::fromStdString(implausibleText(implausible)), untouched));
        return false;
    }
    console.err(tr("writing settings the editor could not set (--force): %1")
                    .arg(QString::fromStdString(implausibleText(implausible))));
    return true;
}

int writeCommand(ServoSession& session, const SettingsSource& source, const CliArguments& cl,
                 const Console& console) {
    const IdentityAnswer identity = session.identifyServo();
    const int servoKind = kindNumber(identity.kind);
    console.set(QStringLiteral("command"), QStringLiteral("write"));
    console.set(QStringLiteral("file"), cl.files[0]);
    console.set(QStringLiteral("kind"), servoKind);
    // A profile's settings mean something else to a servo of the other kind.
    if (source.kind && servoKind && source.kind != servoKind) {
        console.err(tr("%1 is a profile for a kind-%2 servo, but the servo in the adapter is "
                       "kind %3; nothing was written")
                        .arg(cl.files[0])
                        .arg(source.kind)
                        .arg(servoKind));
        return ExitFailed;
    }
    if (!plausibleOrForced(cl, identity.kind, source.block, tr("nothing was written"), console))
        return ExitFailed;
    if (identity.kind == KindReadOnly)
        console.err(tr("a kind-2 servo has no parameter page: none of the file's settings apply, "
                       "its block goes back as read"));
    const WriteResult write = session.writeParameters(decodeSettings(source.block));
    if (write.verify)
        console.set(QStringLiteral("verified"), write.verify->ok);
    return write.ok() ? ExitOk : ExitFailed;
}

int defaultCommand(ServoSession& session, const Console& console) {
    // The window offers DEFAULT only for a servo it has identified as one that can restore its
    // factory parameters; the command line asks the same of the servo before sending it.
    const ReadOutcome read = session.readServo();
    if (!read.ok()) {
        console.err(tr("DEFAULT not sent: the servo could not be identified (%1)")
                        .arg(QString::fromStdString(read.statusLine)));
        return ExitFailed;
    }
    if (!ServoIdentity::offersDefault(read.identity.kind, read.block.data())) {
        console.err(tr("DEFAULT not sent: only kind-3 servos made in May 2020 or later can "
                       "restore their factory parameters"));
        return ExitFailed;
    }
    console.set(QStringLiteral("command"), QStringLiteral("default"));
    const DefaultResult result = session.restoreDefaults();
    if (session.lastVerify())
        console.set(QStringLiteral("verified"), session.lastVerify()->ok);
    return result.ok() ? ExitOk : ExitFailed;
}

int backupsCommand(const CliArguments& cl, const ServoctlEnvironment& env, const Console& console) {
    const ToolSettings settings = loadSettings(env, console);
    // Simulated servos' backups are listed only under --simulate, never among real ones.
    const BackupStore store(BackupStore::directoryFor(cl.simulate), settings.backupKeep);
    QString unreadable;
    const std::vector<BackupEntry> entries = store.list(&unreadable);
    console.set(QStringLiteral("command"), QStringLiteral("backups"));
    console.set(QStringLiteral("directory"), store.directory());
    if (!unreadable.isEmpty()) {
        // "No backups" here would be a lie a restore can't afford.
        console.err(BackupStore::unreadableText(store.directory(), unreadable));
        return ExitFailed;
    }
    QJsonArray list;
    for (const BackupEntry& entry : entries) {
        console.out(QStringLiteral("%1  %2  %3  %4")
                        .arg(entry.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                             entry.servoName.leftJustified(8), entry.action.leftJustified(7),
                             entry.path));
        list.append(QJsonObject{{QStringLiteral("time"), entry.time.toString(Qt::ISODate)},
                                {QStringLiteral("servo"), entry.servoName},
                                {QStringLiteral("action"), entry.action},
                                {QStringLiteral("file"), entry.path}});
    }
    if (list.isEmpty())
        console.err(tr("no backups in %1").arg(store.directory()));
    console.set(QStringLiteral("backups"), list);
    return ExitOk;
}

/// Starts the session's devices and runs the event loop until an adapter's arrival has been
/// handled or wait has passed (nothing then). An adapter the controller already lists is
/// taken at once.
std::optional<ServoSession::Arrival> waitForAdapter(ServoSession& session,
                                                    std::chrono::milliseconds wait) {
    std::optional<ServoSession::Arrival> result;
    QEventLoop loop;
    // A termination signal ends the wait at once.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &loop, [&] {
        if (session.stopRequested())
            loop.quit();
    });
    stopWatch.start(50);
    QObject::connect(&session, &ServoSession::adapterArrivalChecked, &loop,
                     [&](ServoSession::Arrival arrival) {
                         if (!result)
                             result = arrival;
                         loop.quit();
                     });
    session.start();
    if (HidController* controller = session.controller()) {
        for (HidDevice* device : controller->devices()) {
            if (isProgrammingAdapter(device) && !device->isCheckedOut() &&
                controller->accepts(device)) {
                session.onAdapterArrived(device);
                break;
            }
        }
    }
    if (!result) {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(wait);
        loop.exec();
    }
    return result;
}

QString adapterLine(const HidDevice* device) {
    const QString problem = QString::fromStdString(device->accessProblem());
    const std::optional<LockHolder> holder = HidController::heldElsewhere(device);
    const QString state =
        !problem.isEmpty() ? problem
        : holder ? QString::fromStdString(inUseText(holder->pid, holder->program.toStdString()))
                 : tr("can be opened");
    return QStringLiteral("%1  %2  %3  %4")
        .arg(device->path().empty() ? QStringLiteral("-") : QString::fromStdString(device->path()),
             device->serialNumber().empty() ? QStringLiteral("-")
                                            : QString::fromStdString(device->serialNumber()),
             QString::fromStdString(device->productName()), state);
}

/// Who holds an adapter, for --json: null when no other program does.
QJsonValue holderJson(const std::optional<LockHolder>& holder) {
    if (!holder)
        return QJsonValue();
    return QJsonObject{
        {QStringLiteral("pid"), holder->pid > 0 ? QJsonValue(holder->pid) : QJsonValue()},
        {QStringLiteral("program"), holder->program}};
}

bool adapterMatches(const HidDevice* device, const QString& wanted) {
    const std::string name = wanted.toStdString();
    return name.empty() || device->path() == name ||
           (!device->serialNumber().empty() && device->serialNumber() == name);
}

/// The devices with what is plugged in already announced: backends tell of it once the event
/// loop runs.
std::unique_ptr<DeviceSetup> startedDevices(const DeviceOptions& options, QString* error) {
    std::unique_ptr<DeviceSetup> devices = DeviceSetup::create(options, error);
    if (!devices)
        return nullptr;
    devices->controller()->start();
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    return devices;
}

int listCommand(const CliArguments& cl, const ServoctlEnvironment& env, const Console& console) {
    DeviceOptions options;
    options.simulate = cl.simulate;
    options.scenarioPath = cl.scenarioPath;
    options.settingsPath = env.settingsPath;
    options.controller = env.controller;
    QString error;
    const std::unique_ptr<DeviceSetup> devices = startedDevices(options, &error);
    if (!devices) {
        console.err(error);
        return ExitUsage;
    }
    QJsonArray list;
    for (HidDevice* device : programmingAdapters(devices->controller())) {
        console.out(adapterLine(device));
        const QString problem = QString::fromStdString(device->accessProblem());
        list.append(QJsonObject{
            {QStringLiteral("path"), QString::fromStdString(device->path())},
            {QStringLiteral("serial"), QString::fromStdString(device->serialNumber())},
            {QStringLiteral("product"), QString::fromStdString(device->productName())},
            {QStringLiteral("accessible"), problem.isEmpty()},
            {QStringLiteral("problem"), problem},
            {QStringLiteral("inUseBy"), holderJson(HidController::heldElsewhere(device))}});
    }
    if (list.isEmpty())
        console.err(tr("no adapter (USB %1:%2) is plugged in")
                        .arg(AdapterVendorId, 4, 16, QLatin1Char('0'))
                        .arg(AdapterProductId, 4, 16, QLatin1Char('0')));
    console.set(QStringLiteral("command"), QStringLiteral("list"));
    console.set(QStringLiteral("adapters"), list);
    return ExitOk;
}

/// The update's questions answered from the command line: the file is the one given, and the
/// model question is answered by --yes, by the person at the terminal, or refused.
class CliQuestions : public UpdateQuestions {
public:
    /// path: the firmware file as the update reads it (a copy of standard input for "-").
    CliQuestions(const CliArguments& cl, const ServoctlEnvironment& env, const Console& console,
                 QString path)
        : m_cl(cl), m_env(env), m_console(console), m_path(std::move(path)) {}

    std::string firmwareFile() override { return m_path.toStdString(); }

    bool confirmModel(const std::string& text) override {
        m_console.errText(QString::fromStdString(text));
        if (m_cl.yes) {
            m_console.err(tr("answered yes (--yes)"));
            return true;
        }
        if (!m_env.interactive || !m_env.interactive() || m_cl.files[0] == StandardStream) {
            m_console.err(tr("the servo's model can't be determined and nobody is there to "
                             "answer; give --yes to update anyway"));
            return false;
        }
        if (m_env.progress)
            m_env.progress(tr("Update anyway? [y/N] "));
        const QString answer =
            m_env.readAnswer ? m_env.readAnswer().trimmed().toLower() : QString();
        return answer == QLatin1String("y") || answer == QLatin1String("yes");
    }

private:
    const CliArguments& m_cl;
    const ServoctlEnvironment& m_env;
    const Console& m_console;
    QString m_path;
};

/// The transfer's progress on standard error: a bar with the percentage and the time left on
/// a terminal, one "NN%" line per whole 5 % otherwise, so a log stays short.
class UpdateProgress {
public:
    /// totalBytes: the firmware's data bytes, for the bar's "of" figure (0: not shown).
    UpdateProgress(const ServoctlEnvironment& env, bool terminal, qint64 totalBytes)
        : m_env(env), m_terminal(terminal), m_totalBytes(totalBytes) {}

    void show(int percent) {
        if (!m_env.progress)
            return;
        if (!m_clock.isValid())
            m_clock.start();
        if (!m_terminal) {
            const int step = percent / 5 * 5;
            if (step > m_lastStep) {
                m_lastStep = step;
                m_env.progress(QStringLiteral("%1%\n").arg(step));
            }
            return;
        }
        constexpr int Width = 30;
        const int filled = percent * Width / 100;
        QString left;
        if (m_totalBytes > 0)
            left = tr(", %1 of %2 KB")
                       .arg(double(m_totalBytes) * percent / 100.0 / 1024.0, 0, 'f', 1)
                       .arg(double(m_totalBytes) / 1024.0, 0, 'f', 1);
        if (percent > 0) {
            const qint64 elapsed = m_clock.elapsed();
            const qint64 remaining = elapsed * (100 - percent) / percent;
            left += tr(", %1 s left").arg((remaining + 999) / 1000);
        }
        m_env.progress(
            QStringLiteral("\r[%1%2] %3%%4   ")
                .arg(QString(filled, QLatin1Char('#')), QString(Width - filled, QLatin1Char(' ')))
                .arg(percent, 3)
                .arg(left));
        m_shown = true;
    }
    void finish() {
        if (m_terminal && m_shown && m_env.progress)
            m_env.progress(QStringLiteral("\n"));
    }

private:
    const ServoctlEnvironment& m_env;
    bool m_terminal;
    bool m_shown = false;
    qint64 m_totalBytes = 0;
    int m_lastStep = -5;
    QElapsedTimer m_clock;
};

/// totalBytes: the data bytes the transfer carries, for the bar.
int updateCommand(ServoSession& session, const CliArguments& cl, const ServoctlEnvironment& env,
                  const Console& console, const QString& firmwarePath, qint64 totalBytes) {
    CliQuestions questions(cl, env, console, firmwarePath);
    session.setQuestions(&questions);
    session.firmwareUpdate().setDryRun(cl.dryRun);
    UpdateProgress progress(env, env.interactive && env.interactive(), totalBytes);
    QObject context;
    QObject::connect(&session, &ServoSession::updateProgress, &context,
                     [&progress](int percent) { progress.show(percent); });
    QObject::connect(&session, &ServoSession::updateTransferFinished, &context,
                     [&progress] { progress.finish(); });
    // The window's poll has seen the servo before anyone can press UPF; one poll does that here,
    // so the header is judged against the servo's model as in the window.
    session.pollPresence();
    const UpdateResult result = session.updateFirmware();
    session.setQuestions(nullptr);
    console.set(QStringLiteral("command"), QStringLiteral("update"));
    console.set(QStringLiteral("file"), cl.files[0]);
    switch (result.outcome) {
    case UpdateResult::Outcome::Updated:
        console.set(QStringLiteral("result"), QStringLiteral("updated"));
        return ExitOk;
    case UpdateResult::Outcome::DryRunPassed:
        console.set(QStringLiteral("result"), QStringLiteral("dry-run-passed"));
        return ExitOk;
    case UpdateResult::Outcome::NotStarted:
    case UpdateResult::Outcome::BackupRefused:
    case UpdateResult::Outcome::Failed:
        break;
    }
    return ExitFailed;
}

QString seconds(std::chrono::milliseconds wait) {
    return QString::number(static_cast<double>(wait.count()) / 1000.0, 'g', 6);
}

int adapterCommand(const CliArguments& cl, const ServoctlEnvironment& env, const Console& console) {
    // Files are judged before the adapter is touched, so a typo costs no exchange.
    SettingsSource source;
    std::unique_ptr<ParameterFileWriter> readTarget;
    QString error;
    if (cl.command == CliArguments::Command::Write) {
        const std::optional<SettingsSource> loaded =
            loadSettingsSource(console, cl.files[0], &error);
        if (!loaded) {
            console.err(error);
            return ExitFailed;
        }
        source = *loaded;
    }
    qint64 firmwareBytes = 0;
    InputCopy firmwareInput;
    const QString firmwarePath =
        cl.files.value(0) == StandardStream ? firmwareInput.path() : cl.files.value(0);
    if (cl.command == CliArguments::Command::Update) {
        if (cl.files[0] == StandardStream &&
            !firmwareInput.take(console, MaxFirmwareFileSize, &error)) {
            console.err(error);
            return ExitFailed;
        }
        // A file every update would refuse costs no exchange: the same pre-flight, now. Settings
        // problems are told once, below, with the devices.
        const ToolSettings settings = ToolSettings::load(settingsPathOf(env), nullptr);
        const FirmwarePreflight verdict = checkFirmwareFile(firmwarePath.toStdString(), settings);
        if (!verdict.ok) {
            console.err(QString::fromStdString(verdict.message));
            return ExitFailed;
        }
        for (const FirmwareLineItems& items : verdict.items)
            firmwareBytes += items.record ? items.record->count() : 0;
    }
    if (cl.command == CliArguments::Command::Read) {
        // Nothing reaches the final name until the whole block is there.
        if (cl.files[0] != StandardStream)
            readTarget = std::make_unique<ParameterFileWriter>(cl.files[0]);
        if (readTarget && !readTarget->open(&error)) {
            console.err(error);
            return ExitFailed;
        }
    }

    DeviceOptions options;
    options.simulate = cl.simulate;
    options.scenarioPath = cl.scenarioPath;
    options.tracePath = cl.tracePath;
    options.settingsPath = env.settingsPath;
    options.controller = env.controller;
    if (cl.verbose)
        options.echo = [&console](const QString& line) { console.errText(line); };
    const std::unique_ptr<DeviceSetup> devices = DeviceSetup::create(options, &error);
    if (!devices) {
        console.err(error);
        return ExitUsage;
    }
    for (const QString& problem : devices->settingsProblems())
        console.err(problem);

    // The session the window uses, on this thread and without the presence poll: one command,
    // then the program ends.
    ServoSession::Options sessionOptions;
    sessionOptions.presencePoll = false;
    sessionOptions.backups = !cl.noBackup;
    // A script must not go on without the backup it expects: it is told and exits 1.
    sessionOptions.goOnWithoutBackup = false;
    sessionOptions.refusalAdvice = BackupAdvice::CommandLine;
    // No editor shows the servo's block: DEFAULT reads it back only to verify.
    sessionOptions.readBackAfterDefault = false;
    sessionOptions.backupDirectory = devices->backupDirectory();
    ServoSession session(devices->controller(), devices->settings(), sessionOptions);
    session.setVerify(cl.verify || devices->settings().verifyWrites);
    devices->setTraceFailureHandler([&console](const QString& text) { console.err(text); });
    if (env.sleeper)
        session.setSleeper(env.sleeper);
    QObject::connect(&session, &ServoSession::backupStored, &session,
                     [&console, verbose = cl.verbose](const QString& path) {
                         if (verbose)
                             console.errText(tr("backup: %1").arg(path));
                         console.set(QStringLiteral("backup"), path);
                     });
    QObject::connect(&session, &ServoSession::statusLine, &session,
                     [&console](const QString& line, ServoSession::LineKind kind) {
                         if (kind == ServoSession::LineKind::Status)
                             console.status(line, false);
                         else
                             console.err(line);
                     });
    QObject::connect(
        &session, &ServoSession::lineExplained, &session,
        [&console](const QString&, LineSeverity, const QString& hint) { console.hint(hint); });
    QObject::connect(&session, &ServoSession::notice, &session,
                     [&console](const QString& text) { console.err(text); });
    session.setStopCheck([&env] { return env.signalReceived && env.signalReceived() != 0; });
    const QString wanted = cl.adapter;
    devices->controller()->setCheckOutFilter(
        [wanted](const HidDevice* device) { return adapterMatches(device, wanted); });
    const std::optional<ServoSession::Arrival> arrival = waitForAdapter(session, cl.wait);
    // Several adapters and no word on which: none is the right guess.
    const std::vector<HidDevice*> present = programmingAdapters(devices->controller());
    if (cl.adapter.isEmpty() && present.size() > 1) {
        console.err(tr("%1 adapters are plugged in; choose one with --adapter PATH|SERIAL:")
                        .arg(present.size()));
        for (const HidDevice* device : present)
            console.errText(QStringLiteral("  ") + adapterLine(device));
        return ExitFailed;
    }
    if (session.stopRequested())
        return ExitFailed;
    if (!arrival && !cl.adapter.isEmpty()) {
        console.err(tr("no adapter \"%1\" found within %2 s").arg(cl.adapter, seconds(cl.wait)));
        return ExitFailed;
    }
    if (!arrival) {
        console.err(tr("no adapter (USB %1:%2) found within %3 s")
                        .arg(AdapterVendorId, 4, 16, QLatin1Char('0'))
                        .arg(AdapterProductId, 4, 16, QLatin1Char('0'))
                        .arg(seconds(cl.wait)));
        return ExitFailed;
    }
    switch (*arrival) {
    case ServoSession::Arrival::Ready:
        break;
    case ServoSession::Arrival::CheckOutFailed: {
        // One another program holds has been named with its holder already: that is the
        // reason, and all there is to say.
        HidController* const controller = devices->controller();
        const std::vector<HidDevice*> adapters = programmingAdapters(controller);
        if (std::none_of(adapters.begin(), adapters.end(), [controller](const HidDevice* device) {
                return controller->refusedBy(device).has_value();
            }))
            console.err(tr("the adapter is plugged in but can't be opened"));
        return ExitFailed;
    }
    case ServoSession::Arrival::MemoryCheckFailed:
        console.err(tr("the adapter failed its first memory check; unplug it and try again"));
        return ExitFailed;
    }

    switch (cl.command) {
    case CliArguments::Command::Info:
        return infoCommand(session, console);
    case CliArguments::Command::Read:
        return readCommand(session, readTarget.get(), console);
    case CliArguments::Command::Write:
        return writeCommand(session, source, cl, console);
    case CliArguments::Command::Default:
        return defaultCommand(session, console);
    case CliArguments::Command::Update:
        return updateCommand(session, cl, env, console, firmwarePath, firmwareBytes);
    case CliArguments::Command::Diff:
        return diffCommand(cl, console, &session);
    case CliArguments::Command::Export:
        return exportCommand(cl, console, &session);
    default:
        return ExitUsage;
    }
}

int doctorCommand(const CliArguments& cl, const ServoctlEnvironment& env, const Console& console) {
    DoctorOptions options;
    options.devices.simulate = cl.simulate;
    options.devices.scenarioPath = cl.scenarioPath;
    options.devices.tracePath = cl.tracePath;
    options.devices.settingsPath = env.settingsPath;
    options.devices.controller = env.controller;
    if (cl.verbose)
        options.devices.echo = [&console](const QString& line) { console.errText(line); };
    options.adapter = cl.adapter;
    options.wait = cl.wait;
    options.writeTest = cl.writeTest;
    // The write test keeps the servo's block where write keeps it.
    const ToolSettings settings = ToolSettings::load(settingsPathOf(env), nullptr);
    options.backup = [&settings, simulated = cl.simulate](const ServoParams& block, QString* where,
                                                          QString* error) {
        const BackupStore store(BackupStore::directoryFor(simulated), settings.backupKeep);
        return store.store(block, QString::fromStdString(ServoIdentity::name(block.data())),
                           BackupAction::Write, where, error);
    };
    options.sleeper = env.sleeper;
    options.stopRequested = [&env] { return env.signalReceived && env.signalReceived() != 0; };
    options.diagnostic = [&console](const QString& text) { console.err(text); };
    const DoctorReport report = runDoctor(options);
    if (!report.setupError.isEmpty()) {
        console.err(report.setupError);
        return ExitUsage;
    }
    for (const QString& line : report.lines)
        console.out(line);
    for (auto it = report.json.begin(); it != report.json.end(); ++it)
        console.set(it.key(), it.value());
    // A report with a problem in it is still the report.
    console.resultForAnyStatus();
    return report.problemFound ? ExitFailed : ExitOk;
}

/// servoctl batch: a production run on every adapter (or every --simulate), one line per unit
/// on standard output, the lanes' steps on standard error.
int batchCommand(const CliArguments& cl, const ServoctlEnvironment& env, const Console& console) {
    QString error;
    std::optional<ProductionJob> job;
    if (cl.files[0] == StandardStream) {
        const std::optional<SettingsSource> source =
            loadSettingsSource(console, cl.files[0], &error);
        if (source) {
            job = ProductionJob();
            job->profile = source->block;
            job->kind = pageKindOfNumber(source->kind).code;
        }
    } else {
        std::string why;
        job = ProductionJob::fromProfile(cl.files[0].toStdString(), &why);
        error = QString::fromStdString(why);
    }
    if (!job) {
        console.err(error);
        return ExitFailed;
    }
    // Every unit would get them: said before the first servo, not after the last.
    if (!plausibleOrForced(cl, job->kind, job->profile, tr("no servo was touched"), console))
        return ExitFailed;
    job->verify = !cl.noVerify;
    // Told once here: every lane reads the same file.
    const ToolSettings settings = loadSettings(env, console);
    InputCopy firmwareInput;
    if (!cl.firmware.isEmpty()) {
        const QString firmwarePath =
            cl.firmware == StandardStream ? firmwareInput.path() : cl.firmware;
        if (cl.firmware == StandardStream &&
            !firmwareInput.take(console, MaxFirmwareFileSize, &error)) {
            console.err(error);
            return ExitFailed;
        }
        std::string why;
        if (!job->setFirmware(firmwarePath.toStdString(), settings, &why)) {
            console.err(QString::fromStdString(why));
            return ExitFailed;
        }
    }

    std::vector<ProductionRun::Adapter> adapters;
    DeviceOptions base;
    base.settingsPath = env.settingsPath;
    if (cl.simulate) {
        // Every simulated adapter of every scenario given (a file may list several).
        std::vector<Scenario> scenarios;
        for (const QString& path :
             cl.scenarioPaths.isEmpty() ? QStringList{QString()} : cl.scenarioPaths) {
            if (path.isEmpty()) {
                scenarios.emplace_back();
                continue;
            }
            std::string why;
            const std::optional<std::vector<Scenario>> loaded =
                Scenario::loadAll(path.toStdString(), &why);
            if (!loaded) {
                console.err(QString::fromStdString(why));
                return ExitUsage;
            }
            scenarios.insert(scenarios.end(), loaded->begin(), loaded->end());
        }
        for (std::size_t i = 0; i < scenarios.size(); ++i) {
            ProductionRun::Adapter adapter;
            adapter.devices = base;
            adapter.devices.simulate = true;
            adapter.devices.scenario = scenarios[i];
            adapter.name = scenarios.size() == 1 ? QStringLiteral("simulator")
                                                 : QStringLiteral("simulator:%1").arg(i + 1);
            adapters.push_back(adapter);
        }
    } else if (env.controller) {
        // Tests hand over one controller: one lane on it.
        ProductionRun::Adapter adapter;
        adapter.devices = base;
        adapter.devices.controller = env.controller;
        adapter.name = QStringLiteral("adapter");
        adapters.push_back(adapter);
    } else {
        const std::unique_ptr<DeviceSetup> devices = startedDevices(base, &error);
        if (!devices) {
            console.err(error);
            return ExitUsage;
        }
        std::vector<PluggedAdapter> plugged;
        for (HidDevice* device : programmingAdapters(devices->controller()))
            if (cl.adapter.isEmpty() || adapterMatches(device, cl.adapter))
                plugged.push_back({QString::fromStdString(device->path()),
                                   QString::fromStdString(device->serialNumber())});
        adapters = pluggedRunAdapters(base, plugged);
        if (adapters.empty()) {
            console.err(tr("no adapter (USB %1) is plugged in").arg(adapterUsbId()));
            return ExitFailed;
        }
    }
    // One trace per adapter: FILE, or FILE.1, FILE.2, ... with several.
    if (!cl.tracePath.isEmpty())
        for (std::size_t i = 0; i < adapters.size(); ++i)
            adapters[i].devices.tracePath = adapters.size() == 1
                                                ? cl.tracePath
                                                : cl.tracePath + QStringLiteral(".%1").arg(i + 1);

    ProductionRun run(*job, adapters);
    run.setCount(cl.count);
    // A simulated bench with nothing more to bring ends the run: no lane waits for ever for a
    // servo that can't come.
    run.setEndWhenScenarioPlayedOut(cl.simulate);
    // The record on standard output goes line by line as units finish, with the unit lines on
    // standard error. Either way a line that can't be written ends the run with status 1.
    if (cl.csvPath == StandardStream) {
        if (!run.setRecordOutput([&console](const QByteArray& line) { return console.data(line); },
                                 tr("standard output"), &error)) {
            console.err(error);
            return ExitFailed;
        }
    } else if (!cl.csvPath.isEmpty()) {
        QString notice;
        if (!run.setRecord(cl.csvPath, &error, &notice)) {
            console.err(error);
            return ExitFailed;
        }
        if (!notice.isEmpty())
            console.err(notice);
    }
    QEventLoop loop;
    QObject::connect(&run, &ProductionRun::unitFinished, &loop, [&](int, const UnitRecord& record) {
        if (cl.json)
            env.out(QString::fromStdString(jsonText(record.json(), JsonStyle::Compact)));
        else
            console.out(
                QStringLiteral("%1  %2  %3  %4  %5%6")
                    .arg(record.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"),
                         QString::fromStdString(record.adapter),
                         QString::fromStdString(trimmedText(record.servoName)).leftJustified(8),
                         QString::fromStdString(record.firmwareAfter),
                         QString::fromStdString(record.made),
                         record.reason.empty()
                             ? QString()
                             : QStringLiteral("  ") + QString::fromStdString(record.reason)));
    });
    QObject::connect(&run, &ProductionRun::laneStep, &loop,
                     [&](int lane, LaneStep, const QString& text) {
                         if (cl.quiet)
                             return;
                         if (adapters.size() == 1)
                             console.errText(text);
                         else
                             console.errText(QStringLiteral("[%1] %2").arg(
                                 adapters[static_cast<std::size_t>(lane)].name, text));
                     });
    QObject::connect(&run, &ProductionRun::laneLine, &loop,
                     [&](int lane, const QString& text, ServoSession::LineKind kind) {
                         if (cl.verbose || kind == ServoSession::LineKind::Problem)
                             console.errText(QStringLiteral("[%1] %2").arg(
                                 adapters[static_cast<std::size_t>(lane)].name, text));
                     });
    QObject::connect(&run, &ProductionRun::problem, &loop,
                     [&](const QString& text) { console.err(text); });
    QObject::connect(&run, &ProductionRun::finished, &loop, &QEventLoop::quit);
    if (!run.start(&error)) {
        console.err(error);
        return ExitUsage;
    }
    // Ctrl+C ends the run once the units under way are done.
    int signal = 0;
    QTimer signalCheck;
    QObject::connect(&signalCheck, &QTimer::timeout, &loop, [&] {
        if (signal == 0 && env.signalReceived && (signal = env.signalReceived()) != 0) {
            console.err(tr("stopping once the units under way are done"));
            run.stop();
        }
    });
    signalCheck.start(100);
    loop.exec();
    const ProductionSummary summary = run.summary();
    if (cl.json) {
        nlohmann::json out = nlohmann::json::object();
        out["summary"] = summary.json();
        env.out(QString::fromStdString(jsonText(out, JsonStyle::Compact)));
    } else {
        console.errText(QString::fromStdString(summary.text()));
    }
    if (signal != 0)
        return 128 + signal;
    return summary.failed == 0 && !run.recordFailed() ? ExitOk : ExitFailed;
}

int runCommand(const CliArguments& cl, const ServoctlEnvironment& environment,
               const Console& console) {
    switch (cl.command) {
    case CliArguments::Command::Help: {
        const QString text =
            (cl.files.isEmpty() ? cliUsageText() : cliCommandHelp(cl.files[0])).chopped(1);
        console.outText(text);
        console.set(QStringLiteral("command"), QStringLiteral("help"));
        console.set(QStringLiteral("text"), text);
        return ExitOk;
    }
    case CliArguments::Command::Version:
        console.out(QStringLiteral("servoctl ") + QLatin1String(ServoctlVersion));
        console.set(QStringLiteral("command"), QStringLiteral("version"));
        console.set(QStringLiteral("version"), QLatin1String(ServoctlVersion));
        return ExitOk;
    case CliArguments::Command::Decode:
        return decodeCommand(cl, console);
    case CliArguments::Command::MakeSfw:
        return makeSfwCommand(cl, environment, console);
    case CliArguments::Command::Export:
        if (cl.needsAdapter())
            return adapterCommand(cl, environment, console);
        return exportCommand(cl, console, nullptr);
    case CliArguments::Command::Import:
        return importCommand(cl, console);
    case CliArguments::Command::List:
        return listCommand(cl, environment, console);
    case CliArguments::Command::Diff:
        if (!cl.needsAdapter())
            return diffCommand(cl, console, nullptr);
        return adapterCommand(cl, environment, console);
    case CliArguments::Command::CheckSfw:
        return checkSfwCommand(cl, environment, console);
    case CliArguments::Command::Backups:
        return backupsCommand(cl, environment, console);
    case CliArguments::Command::Batch:
        return batchCommand(cl, environment, console);
    case CliArguments::Command::Doctor:
        return doctorCommand(cl, environment, console);
    default:
        return adapterCommand(cl, environment, console);
    }
}

} // namespace

int runServoctl(const QStringList& arguments, const ServoctlEnvironment& environment) {
    QString error;
    const std::optional<CliArguments> cl = parseCliArguments(arguments, &error);
    if (!cl) {
        // Scripts that asked for JSON get their document even for a bad command line.
        const Console console(environment, arguments.contains(QStringLiteral("--json")));
        console.err(error);
        console.errText(tr("Try 'servoctl --help' for the commands and options."));
        console.finish(ExitUsage);
        return ExitUsage;
    }
    // batch writes JSON lines of its own, not one document; --help and --version end the
    // parse before --json is seen.
    const bool helpOrVersion =
        cl->command == CliArguments::Command::Help || cl->command == CliArguments::Command::Version;
    const bool json =
        (cl->json || (helpOrVersion && arguments.contains(QStringLiteral("--json")))) &&
        cl->command != CliArguments::Command::Batch;
    const Console console(environment, json, cl->quiet, cl->dataOnStandardOutput());
    // Once, for people: what a simulated adapter did reached no servo.
    if (cl->simulate && !cl->json && !cl->quiet &&
        (cl->needsAdapter() || cl->command == CliArguments::Command::Batch ||
         cl->command == CliArguments::Command::Doctor ||
         cl->command == CliArguments::Command::List ||
         cl->command == CliArguments::Command::Backups))
        console.err(tr("SIMULATED: the adapter is the simulator; no real servo is read or "
                       "written, and backups go to %1")
                        .arg(BackupStore::simulatedDirectory()));
    const int rc = runCommand(*cl, environment, console);
    console.finish(rc);
    return rc;
}

} // namespace servoprog
