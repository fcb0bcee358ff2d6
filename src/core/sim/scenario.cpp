#include "scenario.h"

#include "safefile.h"

#include "commands.h"
#include "factoryblock.h"
#include "presence.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>

namespace servoprog {

namespace {

// Offsets of the fields the default block fills; the parameter codec owns their meaning.
constexpr int MadeDayOffset = 48;
constexpr int MadeMonthOffset = 49;
constexpr int MadeYearOffset = 50;
constexpr int NameOffset = 64;
constexpr int NameLength = 8;

constexpr std::uint8_t KnownCommands[] = {
    CmdPollPresence,    CmdReadBlock, CmdWriteBlock, CmdReadMarker, CmdWriteMarker,
    CmdRestoreDefaults, CmdEnterBoot, CmdChallenge,  CmdBootData,   CmdLeaveBoot};

struct NamedEffect {
    const char* name;
    FaultEffect effect;
};
constexpr NamedEffect Effects[] = {
    {"no-reply", FaultEffect::NoReply},     {"write-fails", FaultEffect::WriteFails},
    {"status-0", FaultEffect::Status0},     {"status-2", FaultEffect::Status2},
    {"error-byte", FaultEffect::ErrorByte}, {"bad-ack", FaultEffect::BadAck},
};

struct NamedAction {
    const char* name;
    SimAction action;
};
constexpr NamedAction Actions[] = {
    {"remove-servo", SimAction::RemoveServo},
    {"insert-servo", SimAction::InsertServo},
    {"remove-adapter", SimAction::RemoveAdapter},
    {"insert-adapter", SimAction::InsertAdapter},
};

/// Collects the first problem with a field; every check returns false once one is found.
class Parser {
public:
    explicit Parser(QString fileName) : m_fileName(std::move(fileName)) {}

    bool fail(const QString& field, const QString& what) {
        const QString where = qualified(field);
        if (m_error.isEmpty())
            m_error = where.isEmpty() ? QStringLiteral("%1: %2").arg(m_fileName, what)
                                      : QStringLiteral("%1: %2: %3").arg(m_fileName, where, what);
        return false;
    }
    QString error() const { return m_error; }

    /// Fields from here on belong to this entry of a list of adapters ("adapters[2]"); empty:
    /// to the file's top level.
    void setPrefix(const QString& prefix) { m_prefix = prefix; }
    QString qualified(const QString& field) const {
        if (m_prefix.isEmpty())
            return field;
        return field.isEmpty() ? m_prefix : m_prefix + QLatin1Char('.') + field;
    }

    /// Rejects keys this format doesn't know, so a misspelt field isn't silently ignored.
    bool onlyKeys(const QJsonObject& object, const QString& field, const QStringList& known) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!known.contains(it.key()))
                return fail(join(field, it.key()),
                            QStringLiteral("unknown field (expected one of: %1)")
                                .arg(known.join(QStringLiteral(", "))));
        }
        return true;
    }

    bool object(const QJsonValue& value, const QString& field, QJsonObject& out) {
        if (!value.isObject())
            return fail(field, QStringLiteral("must be an object"));
        out = value.toObject();
        return true;
    }

    bool boolean(const QJsonValue& value, const QString& field, bool& out) {
        if (!value.isBool())
            return fail(field, QStringLiteral("must be true or false"));
        out = value.toBool();
        return true;
    }

    bool integer(const QJsonValue& value, const QString& field, qint64 min, qint64 max,
                 qint64& out) {
        const QString range = QStringLiteral("must be an integer from %1 to %2").arg(min).arg(max);
        if (!value.isDouble())
            return fail(field, range);
        const double d = value.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(min) ||
            d > static_cast<double>(max))
            return fail(field, range + QStringLiteral(", not %1").arg(d, 0, 'g', 17));
        out = static_cast<qint64>(d);
        return true;
    }

    bool byte(const QJsonValue& value, const QString& field, std::uint8_t& out) {
        qint64 v = 0;
        if (!integer(value, field, 0, 255, v))
            return false;
        out = static_cast<std::uint8_t>(v);
        return true;
    }

    template <std::size_t N>
    bool bytes(const QJsonValue& value, const QString& field, std::array<std::uint8_t, N>& out) {
        if (!value.isArray() || value.toArray().size() != static_cast<int>(N))
            return fail(field, QStringLiteral("must be a list of %1 integers").arg(N));
        const QJsonArray list = value.toArray();
        for (std::size_t i = 0; i < N; ++i) {
            if (!byte(list.at(static_cast<int>(i)), index(field, static_cast<int>(i)), out[i]))
                return false;
        }
        return true;
    }

    bool string(const QJsonValue& value, const QString& field, QString& out) {
        if (!value.isString())
            return fail(field, QStringLiteral("must be a string"));
        out = value.toString();
        return true;
    }

    /// Printable ASCII only: these texts go into the servo's memory byte for byte.
    bool ascii(const QJsonValue& value, const QString& field, int minLength, int maxLength,
               QByteArray& out) {
        QString text;
        if (!string(value, field, text))
            return false;
        for (QChar c : text) {
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                return fail(field, QStringLiteral("must hold printable ASCII characters only"));
        }
        if (text.size() < minLength || text.size() > maxLength) {
            const QString want = minLength == maxLength
                                     ? QStringLiteral("exactly %1").arg(minLength)
                                     : QStringLiteral("at most %1").arg(maxLength);
            return fail(
                field,
                QStringLiteral("must have %1 characters, not %2").arg(want).arg(text.size()));
        }
        out = text.toLatin1();
        return true;
    }

    bool block(const QJsonValue& value, const QString& field, Scenario::Block& out) {
        constexpr int digits = static_cast<int>(std::tuple_size<Scenario::Block>::value) * 2;
        QString text;
        if (!string(value, field, text))
            return false;
        for (QChar c : text) {
            if (c.unicode() > 0x7F || !std::isxdigit(static_cast<unsigned char>(c.toLatin1())))
                return fail(field, QStringLiteral("must hold hex digits only"));
        }
        if (text.size() != digits)
            return fail(field, QStringLiteral("must be %1 hex digits (95 bytes), not %2")
                                   .arg(digits)
                                   .arg(text.size()));
        const QByteArray raw = QByteArray::fromHex(text.toLatin1());
        std::copy(raw.begin(), raw.end(), out.begin());
        return true;
    }

    static QString join(const QString& parent, const QString& key) {
        return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
    }
    static QString index(const QString& list, int i) {
        return QStringLiteral("%1[%2]").arg(list).arg(i);
    }

private:
    QString m_fileName;
    QString m_prefix;
    QString m_error;
};

/// Line and column of a byte offset, for JSON syntax errors.
QString position(const QByteArray& text, int offset) {
    int line = 1;
    int column = 1;
    for (int i = 0; i < offset && i < text.size(); ++i) {
        if (text.at(i) == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

bool parseAdapter(Parser& p, const QJsonValue& value, Scenario& s) {
    QJsonObject o;
    if (!p.object(value, QStringLiteral("adapter"), o) ||
        !p.onlyKeys(o, QStringLiteral("adapter"),
                    {QStringLiteral("present"), QStringLiteral("product"), QStringLiteral("marker"),
                     QStringLiteral("serial")}))
        return false;
    if (o.contains(QLatin1String("present")) &&
        !p.boolean(o.value(QLatin1String("present")), QStringLiteral("adapter.present"),
                   s.adapterPresent))
        return false;
    if (o.contains(QLatin1String("product"))) {
        QString product;
        if (!p.string(o.value(QLatin1String("product")), QStringLiteral("adapter.product"),
                      product))
            return false;
        // A USB string descriptor holds at most 126 UTF-16 code units.
        if (product.size() > 126)
            return p.fail(
                QStringLiteral("adapter.product"),
                QStringLiteral("must have at most 126 characters, not %1").arg(product.size()));
        s.product = product;
    }
    if (o.contains(QLatin1String("marker")) &&
        !p.byte(o.value(QLatin1String("marker")), QStringLiteral("adapter.marker"), s.marker))
        return false;
    if (o.contains(QLatin1String("serial"))) {
        const QString field = QStringLiteral("adapter.serial");
        QString serial;
        if (!p.string(o.value(QLatin1String("serial")), field, serial))
            return false;
        // The tool picks an adapter by it, so it has to be there to be picked by.
        if (serial.trimmed().isEmpty())
            return p.fail(field, QStringLiteral("must not be empty"));
        if (serial.size() > 126)
            return p.fail(
                field,
                QStringLiteral("must have at most 126 characters, not %1").arg(serial.size()));
        s.serial = serial;
    }
    return true;
}

/// The fields a servo has wherever it is described: alone in "servo" or in the queue.
QStringList servoKeys() {
    return {QStringLiteral("kind"),     QStringLiteral("version"), QStringLiteral("block"),
            QStringLiteral("name"),     QStringLiteral("made"),    QStringLiteral("factory"),
            QStringLiteral("restores"), QStringLiteral("stores")};
}

/// The servo's own fields of o, an object at field ("servo", "servos[2]").
bool parseServoFields(Parser& p, const QJsonObject& o, const QString& field,
                      Scenario::QueuedServo& s) {
    const auto at = [&](const char* key) { return Parser::join(field, QLatin1String(key)); };
    if (o.contains(QLatin1String("kind")) &&
        !p.byte(o.value(QLatin1String("kind")), at("kind"), s.kind))
        return false;
    if (o.contains(QLatin1String("version")) &&
        !p.bytes(o.value(QLatin1String("version")), at("version"), s.version))
        return false;

    QByteArray name = "SERVO***";
    if (o.contains(QLatin1String("name")) &&
        !p.ascii(o.value(QLatin1String("name")), at("name"), 0, NameLength, name))
        return false;

    int year = 2021;
    int month = 5;
    int day = 3;
    if (o.contains(QLatin1String("made"))) {
        const QJsonValue made = o.value(QLatin1String("made"));
        const QString madeField = at("made");
        if (!made.isArray() || made.toArray().size() != 3)
            return p.fail(madeField, QStringLiteral("must be a list [year, month, day]"));
        const QJsonArray list = made.toArray();
        qint64 y = 0;
        qint64 m = 0;
        qint64 d = 0;
        // The servo stores the year as an offset from 2000 in one byte.
        if (!p.integer(list.at(0), Parser::index(madeField, 0), 2000, 2255, y) ||
            !p.integer(list.at(1), Parser::index(madeField, 1), 1, 12, m) ||
            !p.integer(list.at(2), Parser::index(madeField, 2), 1, 31, d))
            return false;
        if (!QDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)).isValid())
            return p.fail(madeField, QStringLiteral("%1-%2-%3 is not a date").arg(y).arg(m).arg(d));
        year = static_cast<int>(y);
        month = static_cast<int>(m);
        day = static_cast<int>(d);
    }

    if (o.contains(QLatin1String("block"))) {
        if (!p.block(o.value(QLatin1String("block")), at("block"), s.block))
            return false;
        // Given beside a block, name and date are written into it; otherwise the block's own
        // bytes stand.
        if (o.contains(QLatin1String("name")) || o.contains(QLatin1String("made"))) {
            QByteArray keepName = name;
            if (!o.contains(QLatin1String("name")))
                keepName = QByteArray(reinterpret_cast<const char*>(s.block.data() + NameOffset),
                                      NameLength);
            if (!o.contains(QLatin1String("made"))) {
                year = 2000 + s.block[MadeYearOffset];
                month = s.block[MadeMonthOffset];
                day = s.block[MadeDayOffset];
            }
            Scenario::stampIdentity(s.block, keepName, year, month, day);
        }
    } else {
        s.block = Scenario::defaultBlock(name, year, month, day);
    }

    s.factory = s.block;
    if (o.contains(QLatin1String("factory")) &&
        !p.block(o.value(QLatin1String("factory")), at("factory"), s.factory))
        return false;
    if (o.contains(QLatin1String("restores")) &&
        !p.boolean(o.value(QLatin1String("restores")), at("restores"), s.restores))
        return false;
    if (o.contains(QLatin1String("stores")) &&
        !p.boolean(o.value(QLatin1String("stores")), at("stores"), s.stores))
        return false;
    return true;
}

bool parseServo(Parser& p, const QJsonValue& value, Scenario& s) {
    QJsonObject o;
    if (!p.object(value, QStringLiteral("servo"), o) ||
        !p.onlyKeys(o, QStringLiteral("servo"),
                    QStringList{QStringLiteral("present")} + servoKeys()))
        return false;
    if (o.contains(QLatin1String("present")) &&
        !p.boolean(o.value(QLatin1String("present")), QStringLiteral("servo.present"),
                   s.servoPresent))
        return false;
    Scenario::QueuedServo servo;
    if (!parseServoFields(p, o, QStringLiteral("servo"), servo))
        return false;
    s.kind = servo.kind;
    s.version = servo.version;
    s.block = servo.block;
    s.factory = servo.factory;
    s.restores = servo.restores;
    s.stores = servo.stores;
    return true;
}

bool parseServos(Parser& p, const QJsonValue& value, Scenario& s) {
    if (!value.isArray())
        return p.fail(QStringLiteral("servos"), QStringLiteral("must be a list"));
    const QJsonArray list = value.toArray();
    std::vector<Scenario::QueuedServo> queue;
    queue.reserve(static_cast<std::size_t>(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        const QString field = Parser::index(QStringLiteral("servos"), i);
        const QStringList removals = {
            QStringLiteral("remove_after_ms"), QStringLiteral("remove_after_reports"),
            QStringLiteral("remove_when_idle_ms"), QStringLiteral("remove_after_command")};
        QJsonObject o;
        if (!p.object(list.at(i), field, o) ||
            !p.onlyKeys(o, field,
                        servoKeys() + QStringList{QStringLiteral("insert_ms")} + removals))
            return false;
        Scenario::QueuedServo servo;
        if (!parseServoFields(p, o, field, servo))
            return false;
        if (o.contains(QLatin1String("insert_ms")) &&
            !p.integer(o.value(QLatin1String("insert_ms")),
                       Parser::join(field, QStringLiteral("insert_ms")), 0,
                       std::numeric_limits<qint32>::max(), servo.insertMs))
            return false;
        const auto given = std::count_if(removals.begin(), removals.end(),
                                         [&](const QString& key) { return o.contains(key); });
        if (given > 1)
            return p.fail(field, QStringLiteral("needs at most one of remove_after_ms, "
                                                "remove_after_reports, remove_when_idle_ms and "
                                                "remove_after_command"));
        struct Rule {
            const char* key;
            Scenario::Removal removal;
            qint64 min;
        };
        // A pull after no requests at all would come before the tool could see the servo.
        for (const Rule& rule : {Rule{"remove_after_ms", Scenario::Removal::AfterMs, 0},
                                 Rule{"remove_after_reports", Scenario::Removal::AfterReports, 1},
                                 Rule{"remove_when_idle_ms", Scenario::Removal::WhenIdle, 0}}) {
            if (!o.contains(QLatin1String(rule.key)))
                continue;
            servo.removal = rule.removal;
            if (!p.integer(o.value(QLatin1String(rule.key)),
                           Parser::join(field, QLatin1String(rule.key)), rule.min,
                           std::numeric_limits<qint32>::max(), servo.removeAfter))
                return false;
        }
        if (o.contains(QLatin1String("remove_after_command"))) {
            const QString commandField =
                Parser::join(field, QStringLiteral("remove_after_command"));
            std::uint8_t command = 0;
            if (!p.byte(o.value(QLatin1String("remove_after_command")), commandField, command))
                return false;
            if (std::find(std::begin(KnownCommands), std::end(KnownCommands), command) ==
                std::end(KnownCommands))
                return p.fail(commandField,
                              QStringLiteral("%1 is not a command of the adapter (one of 138, "
                                             "205, 203, 145, 144, 90, 128, 129, 130, 131)")
                                  .arg(command));
            servo.removal = Scenario::Removal::AfterCommand;
            servo.removeAfter = command;
        }
        queue.push_back(servo);
    }
    s.servos = std::move(queue);
    // The queue decides when a servo is there; none is until its first one goes in.
    s.servoPresent = false;
    return true;
}

bool parseBoot(Parser& p, const QJsonValue& value, Scenario& s) {
    QJsonObject o;
    if (!p.object(value, QStringLiteral("boot"), o) ||
        !p.onlyKeys(
            o, QStringLiteral("boot"),
            {QStringLiteral("version"), QStringLiteral("target"), QStringLiteral("erase_ms")}))
        return false;
    // Not required to start with "V": a scenario may show the tool a boot loader it refuses.
    if (o.contains(QLatin1String("version")) &&
        !p.ascii(o.value(QLatin1String("version")), QStringLiteral("boot.version"), 4, 4,
                 s.bootVersion))
        return false;
    if (o.contains(QLatin1String("target")) &&
        !p.bytes(o.value(QLatin1String("target")), QStringLiteral("boot.target"), s.bootTarget))
        return false;
    if (o.contains(QLatin1String("erase_ms"))) {
        qint64 erase = 0;
        if (!p.integer(o.value(QLatin1String("erase_ms")), QStringLiteral("boot.erase_ms"), 0,
                       Scenario::MaxBootEraseMs, erase))
            return false;
        s.bootEraseMs = static_cast<int>(erase);
    }
    return true;
}

bool parseFaults(Parser& p, const QJsonValue& value, Scenario& s) {
    if (!value.isArray())
        return p.fail(QStringLiteral("faults"), QStringLiteral("must be a list"));
    const QJsonArray list = value.toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QString field = Parser::index(QStringLiteral("faults"), i);
        QJsonObject o;
        if (!p.object(list.at(i), field, o) ||
            !p.onlyKeys(
                o, field,
                {QStringLiteral("command"), QStringLiteral("nth"), QStringLiteral("effect")}))
            return false;
        ScenarioFault fault;
        const QString commandField = Parser::join(field, QStringLiteral("command"));
        if (!o.contains(QLatin1String("command")))
            return p.fail(commandField, QStringLiteral("is missing"));
        if (!p.byte(o.value(QLatin1String("command")), commandField, fault.command))
            return false;
        if (std::find(std::begin(KnownCommands), std::end(KnownCommands), fault.command) ==
            std::end(KnownCommands))
            return p.fail(commandField,
                          QStringLiteral("%1 is not a command of the adapter (one of 138, 205, "
                                         "203, 145, 144, 90, 128, 129, 130, 131)")
                              .arg(fault.command));
        if (o.contains(QLatin1String("nth")) &&
            !p.integer(o.value(QLatin1String("nth")), Parser::join(field, QStringLiteral("nth")), 1,
                       std::numeric_limits<qint32>::max(), fault.nth))
            return false;
        const QString effectField = Parser::join(field, QStringLiteral("effect"));
        if (!o.contains(QLatin1String("effect")))
            return p.fail(effectField, QStringLiteral("is missing"));
        QString effect;
        if (!p.string(o.value(QLatin1String("effect")), effectField, effect))
            return false;
        const auto named =
            std::find_if(std::begin(Effects), std::end(Effects),
                         [&](const NamedEffect& e) { return effect == QLatin1String(e.name); });
        if (named == std::end(Effects))
            return p.fail(effectField,
                          QStringLiteral("\"%1\" is not an effect (one of no-reply, write-fails, "
                                         "status-0, status-2, error-byte, bad-ack)")
                              .arg(effect));
        fault.effect = named->effect;
        if (fault.effect == FaultEffect::BadAck && fault.command != CmdBootData)
            return p.fail(effectField,
                          QStringLiteral("bad-ack applies to boot data (command 130) only"));
        for (const ScenarioFault& other : s.faults) {
            if (other.command == fault.command && other.nth == fault.nth)
                return p.fail(field, QStringLiteral("a fault for the same command and nth is "
                                                    "already listed"));
        }
        s.faults.push_back(fault);
    }
    return true;
}

bool parseEvents(Parser& p, const QJsonValue& value, Scenario& s) {
    if (!value.isArray())
        return p.fail(QStringLiteral("events"), QStringLiteral("must be a list"));
    const QJsonArray list = value.toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QString field = Parser::index(QStringLiteral("events"), i);
        QJsonObject o;
        if (!p.object(list.at(i), field, o) ||
            !p.onlyKeys(o, field,
                        {QStringLiteral("after_ms"), QStringLiteral("after_reports"),
                         QStringLiteral("do")}))
            return false;
        ScenarioEvent event;
        const bool byTime = o.contains(QLatin1String("after_ms"));
        const bool byCount = o.contains(QLatin1String("after_reports"));
        if (byTime == byCount)
            return p.fail(field, QStringLiteral("needs exactly one of after_ms and after_reports"));
        qint64 n = 0;
        if (byTime) {
            if (!p.integer(o.value(QLatin1String("after_ms")),
                           Parser::join(field, QStringLiteral("after_ms")), 0,
                           std::numeric_limits<int>::max(), n))
                return false;
            event.afterMs = static_cast<int>(n);
        } else {
            if (!p.integer(o.value(QLatin1String("after_reports")),
                           Parser::join(field, QStringLiteral("after_reports")), 0,
                           std::numeric_limits<qint32>::max(), n))
                return false;
            event.afterReports = n;
        }
        const QString doField = Parser::join(field, QStringLiteral("do"));
        if (!o.contains(QLatin1String("do")))
            return p.fail(doField, QStringLiteral("is missing"));
        QString action;
        if (!p.string(o.value(QLatin1String("do")), doField, action))
            return false;
        const auto named =
            std::find_if(std::begin(Actions), std::end(Actions),
                         [&](const NamedAction& a) { return action == QLatin1String(a.name); });
        if (named == std::end(Actions))
            return p.fail(doField, QStringLiteral("\"%1\" is not an event (one of remove-servo, "
                                                  "insert-servo, remove-adapter, insert-adapter)")
                                       .arg(action));
        event.action = named->action;
        if (s.servos &&
            (event.action == SimAction::RemoveServo || event.action == SimAction::InsertServo))
            return p.fail(doField, QStringLiteral("%1 can't be used with servos (the queue puts "
                                                  "its servos in and takes them out)")
                                       .arg(action));
        s.events.push_back(event);
    }
    return true;
}

} // namespace

Scenario::Block Scenario::defaultBlock(const QByteArray& name, int year, int month, int day) {
    // A kind-3 servo as it leaves the factory, with the identity asked for.
    Block b = factoryBlock(KindMain);
    stampIdentity(b, name, year, month, day);
    return b;
}

void Scenario::stampIdentity(Block& block, const QByteArray& name, int year, int month, int day) {
    for (int i = 0; i < NameLength; ++i)
        block[static_cast<std::size_t>(NameOffset + i)] =
            i < name.size() ? static_cast<std::uint8_t>(name.at(i)) : '*';
    block[MadeDayOffset] = static_cast<std::uint8_t>(day);
    block[MadeMonthOffset] = static_cast<std::uint8_t>(month);
    block[MadeYearOffset] = static_cast<std::uint8_t>(year - 2000);
}

namespace {

/// The file's bytes, or nothing with error set.
std::optional<QByteArray> readScenarioFile(const QString& path, QString* error) {
    // A scenario is a few hundred bytes; refuse to slurp something that plainly isn't one,
    // be it a huge file, a device or a pipe that never ends.
    constexpr qint64 MaxSize = 1 << 20;
    QByteArray text;
    QString reason;
    switch (readBoundedFile(path, MaxSize, &text, &reason)) {
    case FileRead::Ok:
        return text;
    case FileRead::Unreadable:
        if (error)
            *error = QStringLiteral("%1: can't be read: %2").arg(path, reason);
        return std::nullopt;
    case FileRead::TooLarge:
        if (error)
            *error = QStringLiteral("%1: is too large for a scenario file (over 1 MiB)").arg(path);
        return std::nullopt;
    }
    return std::nullopt;
}

/// One adapter's scenario: the whole file, or one entry of its adapters.
bool parseOne(Parser& p, const QJsonObject& root, const QString& baseDir, Scenario& s) {
    if (!p.onlyKeys(root, QString(),
                    {QStringLiteral("adapter"), QStringLiteral("servo"), QStringLiteral("servos"),
                     QStringLiteral("boot"), QStringLiteral("latency_ms"),
                     QStringLiteral("latency_jitter_ms"), QStringLiteral("faults"),
                     QStringLiteral("events"), QStringLiteral("flash_out")}))
        return false;
    if (root.contains(QLatin1String("adapter")) &&
        !parseAdapter(p, root.value(QLatin1String("adapter")), s))
        return false;
    if (root.contains(QLatin1String("servo")) &&
        !parseServo(p, root.value(QLatin1String("servo")), s))
        return false;
    if (root.contains(QLatin1String("servos"))) {
        if (root.contains(QLatin1String("servo")))
            return p.fail(QStringLiteral("servos"),
                          QStringLiteral("can't be given together with servo (a servo that is "
                                         "there from the start is the first of servos)"));
        if (!parseServos(p, root.value(QLatin1String("servos")), s))
            return false;
    }
    if (root.contains(QLatin1String("boot")) && !parseBoot(p, root.value(QLatin1String("boot")), s))
        return false;
    for (const auto& [key, value] : {std::pair{"latency_ms", &s.latencyMs},
                                     std::pair{"latency_jitter_ms", &s.latencyJitterMs}}) {
        if (!root.contains(QLatin1String(key)))
            continue;
        qint64 latency = 0;
        // Beyond a second the tool's servo-memory reads would time out rather than wait.
        if (!p.integer(root.value(QLatin1String(key)), QLatin1String(key), 0,
                       Scenario::MaxLatencyMs, latency))
            return false;
        *value = static_cast<int>(latency);
    }
    if (root.contains(QLatin1String("faults")) &&
        !parseFaults(p, root.value(QLatin1String("faults")), s))
        return false;
    if (root.contains(QLatin1String("events")) &&
        !parseEvents(p, root.value(QLatin1String("events")), s))
        return false;
    if (root.contains(QLatin1String("flash_out"))) {
        QString path;
        if (!p.string(root.value(QLatin1String("flash_out")), QStringLiteral("flash_out"), path))
            return false;
        if (path.trimmed().isEmpty())
            return p.fail(QStringLiteral("flash_out"), QStringLiteral("must not be empty"));
        s.flashOut = QDir::cleanPath(QDir(baseDir).absoluteFilePath(path));
    }
    return true;
}

/// Each entry of "adapters" as a whole scenario of its own, told apart by path and serial.
bool parseAdapters(Parser& p, const QJsonObject& root, const QString& baseDir,
                   std::vector<Scenario>& out) {
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != QLatin1String("adapters"))
            return p.fail(it.key(), QStringLiteral("can't be given beside adapters (each entry "
                                                   "of adapters is a whole scenario)"));
    }
    const QJsonValue value = root.value(QLatin1String("adapters"));
    if (!value.isArray())
        return p.fail(QStringLiteral("adapters"), QStringLiteral("must be a list"));
    const QJsonArray list = value.toArray();
    if (list.isEmpty())
        return p.fail(QStringLiteral("adapters"), QStringLiteral("must list at least one adapter"));
    // Each simulated adapter is a controller with its own boot-loader flash: keep a bench
    // a bench.
    if (list.size() > Scenario::MaxAdapters)
        return p.fail(QStringLiteral("adapters"),
                      QStringLiteral("must list at most %1 adapters, not %2")
                          .arg(Scenario::MaxAdapters)
                          .arg(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        const QString field = Parser::index(QStringLiteral("adapters"), i);
        QJsonObject entry;
        if (!p.object(list.at(i), field, entry))
            return false;
        Scenario s;
        s.serial = QStringLiteral("SIM%1").arg(i + 1);
        s.devicePath = QStringLiteral("simulator:%1").arg(i + 1);
        p.setPrefix(field);
        if (!parseOne(p, entry, baseDir, s))
            return false;
        for (std::size_t j = 0; j < out.size(); ++j) {
            if (out[j].serial == s.serial)
                return p.fail(QStringLiteral("adapter.serial"),
                              QStringLiteral("\"%1\" is already the serial number of "
                                             "adapters[%2]")
                                  .arg(s.serial)
                                  .arg(j));
        }
        p.setPrefix(QString());
        out.push_back(std::move(s));
    }
    return true;
}

} // namespace

std::optional<Scenario> Scenario::load(const QString& path, QString* error) {
    const std::optional<QByteArray> text = readScenarioFile(path, error);
    if (!text)
        return std::nullopt;
    return parse(*text, path, QFileInfo(path).absolutePath(), error);
}

std::optional<std::vector<Scenario>> Scenario::loadAll(const QString& path, QString* error) {
    const std::optional<QByteArray> text = readScenarioFile(path, error);
    if (!text)
        return std::nullopt;
    return parseAll(*text, path, QFileInfo(path).absolutePath(), error);
}

std::optional<Scenario> Scenario::parse(const QByteArray& json, const QString& fileName,
                                        const QString& baseDir, QString* error) {
    std::optional<std::vector<Scenario>> all = parseAll(json, fileName, baseDir, error);
    if (!all)
        return std::nullopt;
    if (all->size() != 1) {
        if (error)
            *error = QStringLiteral("%1: lists %2 adapters, where one simulated adapter can be "
                                    "used")
                         .arg(fileName)
                         .arg(all->size());
        return std::nullopt;
    }
    return std::move(all->front());
}

std::optional<std::vector<Scenario>> Scenario::parseAll(const QByteArray& json,
                                                        const QString& fileName,
                                                        const QString& baseDir, QString* error) {
    Parser p(fileName);
    // Every failing check has recorded its message in p; this hands it out.
    auto failed = [&]() -> std::optional<std::vector<Scenario>> {
        if (error)
            *error = p.error();
        return std::nullopt;
    };

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        p.fail(QString(), QStringLiteral("not valid JSON at %1: %2")
                              .arg(position(json, parseError.offset), parseError.errorString()));
        return failed();
    }
    if (!doc.isObject()) {
        p.fail(QString(), QStringLiteral("must hold one JSON object"));
        return failed();
    }

    const QJsonObject root = doc.object();
    std::vector<Scenario> scenarios;
    if (root.contains(QLatin1String("adapters"))) {
        if (!parseAdapters(p, root, baseDir, scenarios))
            return failed();
        return scenarios;
    }
    Scenario s;
    if (!parseOne(p, root, baseDir, s))
        return failed();
    scenarios.push_back(std::move(s));
    return scenarios;
}

} // namespace servoprog
