#include "profile.h"

#include "factoryblock.h"
#include "paramcodec.h"
#include "paramtext.h"
#include "plausibility.h"
#include "presence.h"
#include "profileexport.h"
#include "qtbridge.h"
#include "servokinds.h"
#include "settingstable.h"

#include <QCoreApplication>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace servoprog {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("profile", text);
}

/// Every key at the top of a profile.
constexpr const char* ProfileKeys[] = {"format", "version", "kind", "settings", "raw"};

/// A setting that failed its check; the message names the field and what it may hold.
struct Refusal {
    QString message;
};

[[noreturn]] void refuse(const QString& field, const QString& allowed) {
    throw Refusal{tr("%1: must be %2").arg(field, allowed)};
}

double number(const QJsonValue& v, const QString& field, double low, double high) {
    if (!v.isDouble() || v.toDouble() < low || v.toDouble() > high)
        refuse(field, tr("a number from %1 to %2").arg(low).arg(high));
    return v.toDouble();
}

int whole(const QJsonValue& v, const QString& field, int low, int high) {
    const double d = number(v, field, low, high);
    if (d != std::floor(d))
        refuse(field, tr("a whole number from %1 to %2").arg(low).arg(high));
    return static_cast<int>(d);
}

bool flag(const QJsonValue& v, const QString& field) {
    if (!v.isBool())
        refuse(field, tr("true or false"));
    return v.toBool();
}

int choice(const QJsonValue& v, const QString& field, const QStringList& names) {
    const qsizetype at = names.indexOf(v.toString());
    if (!v.isString() || at < 0)
        refuse(field, tr("one of %1").arg(names.join(QStringLiteral(", "))));
    return static_cast<int>(at);
}

/// PWM power in percent back to the track bar's position (100 to 255).
int pwmPosition(const QJsonValue& v, const QString& field) {
    // The lowest position as the one decimal a profile shows it (39.2), so an exported value
    // imports; rounding lands it on the position again.
    const SettingRange& bar = EditorRange::PwmPosition;
    const double percent =
        number(v, field, std::floor(bar.low * 1000.0 / 255.0) / 10.0, bar.high * 100.0 / 255.0);
    return std::clamp(static_cast<int>(std::lround(percent * 255.0 / 100.0)), int(bar.low),
                      int(bar.high));
}

/// An overload level's value as the servo stores it: the byte a profile's value names,
/// decoded again so that encoding gives that byte. Every value an export shows is one byte's
/// (28.6 % is byte 73, the editor's 29 %; 1.4 s is byte 14), and gives that byte back rather than
/// the one the editor would make of it typed in (72 and 13), so a value copied from an export
/// stays what it was; any other value is converted as the editor converts it. Judged by the
/// byte, as a block is, so the range holds what the editor's limits read back as.
double levelValue(const QJsonValue& v, const QString& field, SettingRange editor,
                  SettingRange bytes, double (*fromByte)(std::uint8_t),
                  std::uint8_t (*toByte)(double)) {
    const int low = int(bytes.low);
    const int high = int(bytes.high);
    const auto shown = [fromByte](int byte) {
        return std::round(fromByte(std::uint8_t(byte)) * 10.0) / 10.0;
    };
    const double value =
        number(v, field, std::min(shown(low), editor.low), std::max(shown(high), editor.high));
    int byte = std::clamp(int(toByte(value)), low, high);
    for (int b = low; b <= high; ++b)
        if (shown(b) == value)
            byte = b;
    return fromByte(std::uint8_t(byte));
}

double percentFromByte(std::uint8_t byte) {
    // The float the codec decodes to, so that the editor's one decimal is the export's.
    return double(overloadPwmFromByte(byte));
}

/// Fields other than these are refused by name, as they are at the top of a profile.
void onlyFields(const QJsonObject& object, const QString& field, const QStringList& known,
                const char* what) {
    for (const QString& key : object.keys())
        if (!known.contains(key))
            throw Refusal{tr("%1.%2: is not a field of %3").arg(field, key, tr(what))};
}

void applyName(const QJsonValue& v, ServoParams& block) {
    const QString name = v.toString();
    bool printable = v.isString() && name.size() <= 8;
    for (QChar c : name)
        printable = printable && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (!printable)
        refuse(QStringLiteral("settings.name"), tr("at most 8 printable ASCII characters"));
    // The servo pads its name with asterisks.
    const QByteArray bytes = name.toLatin1().leftJustified(8, '*');
    for (int i = 0; i < 8; ++i)
        block[ParamOffset::ServoName + std::size_t(i)] = static_cast<std::uint8_t>(bytes[i]);
}

void applyDate(const QJsonValue& v, ServoParams& block) {
    const QDate date = QDate::fromString(v.toString(), Qt::ISODate);
    if (!v.isString() || !date.isValid() || date.year() < 2000 || date.year() > 2255)
        refuse(QStringLiteral("settings.manufactured"), tr("a date YYYY-MM-DD from 2000 to 2255"));
    block[ParamOffset::MadeYear] = static_cast<std::uint8_t>(date.year() - 2000);
    block[ParamOffset::MadeMonth] = static_cast<std::uint8_t>(date.month());
    block[ParamOffset::MadeDay] = static_cast<std::uint8_t>(date.day());
}

QStringList jsonValues(const Setting& s) {
    QStringList names;
    for (std::size_t i = 0; i < s.valueCount; ++i)
        names << QLatin1String(s.jsonValues[i]);
    return names;
}

/// "a, b or c" (last: " or "), "a, b and c" (last: " and ").
QString listed(const QStringList& items, const QString& last) {
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + last + items.last();
}

/// The setting a key at the top of a profile's "settings" names for a kind; null for none. The
/// overload levels' own keys are only theirs within a level.
const Setting* settingOfKey(int kind, const QString& key) {
    for (const SettingId id : pageKindOfNumber(kind).settings) {
        const Setting& s = setting(id);
        if (s.control != Control::SpinEdit && key == QLatin1String(s.jsonKey))
            return &s;
    }
    return nullptr;
}

void applyPulseRange(const QJsonValue& v, const QString& field, MainParams& p) {
    const QString mode = QLatin1String(PulseRangeKeys[0]);
    const QString lower = QLatin1String(PulseRangeKeys[1]);
    const QString upper = QLatin1String(PulseRangeKeys[2]);
    if (!v.isObject())
        refuse(field, tr("an object with %1").arg(listed({mode, lower, upper}, tr(" and "))));
    const QJsonObject r = v.toObject();
    onlyFields(r, field, {mode, lower, upper}, "a pulse range");
    QStringList modes;
    QStringList allowed;
    for (const PulseRangeChoice& c : pulseRangeChoices()) {
        const QString name = QLatin1String(c.jsonMode);
        if (!modes.contains(name))
            modes << name;
    }
    for (const QString& name : modes) {
        QStringList ranges;
        for (const PulseRangeChoice& c : pulseRangeChoices())
            if (name == QLatin1String(c.jsonMode))
                ranges << QStringLiteral("%1~%2").arg(c.lowerUs).arg(c.upperUs);
        allowed << name + QLatin1Char(' ') + listed(ranges, tr(" or ")) + QStringLiteral(" us");
    }
    const int chosen = choice(r.value(mode), field + QLatin1Char('.') + mode, modes);
    const int lowerUs = whole(r.value(lower), field + QLatin1Char('.') + lower, 0, 3000);
    const int upperUs = whole(r.value(upper), field + QLatin1Char('.') + upper, 0, 3000);
    for (const PulseRangeChoice& c : pulseRangeChoices()) {
        if (modes[chosen] == QLatin1String(c.jsonMode) && c.lowerUs == lowerUs &&
            c.upperUs == upperUs) {
            p.pulseMode = c.mode;
            if (c.mode == PulseMode::Standard)
                p.ppmRange = c.standard;
            return;
        }
    }
    refuse(field, listed(allowed, tr(" or ")));
}

void applyOverload(const QJsonValue& v, const QString& field, const QJsonValue& was,
                   MainParams& p) {
    const Setting& timeRow = setting(SettingId::OverloadTime);
    const Setting& pwmRow = setting(SettingId::OverloadPwm);
    const QString timeKey = QLatin1String(timeRow.jsonKey);
    const QString pwmKey = QLatin1String(pwmRow.jsonKey);
    const QJsonArray levels = v.toArray();
    const int count = int(p.overload.size());
    if (!v.isArray() || levels.size() != count)
        refuse(field, tr("a list of %1 levels").arg(count));
    // Level by level and value by value: an edit of one leaves the others as their bytes
    // are, whatever the editor would make of them now. Without protection in the bytes
    // there is nothing to compare with, and every value is judged.
    const QJsonArray before = was.toArray();
    for (int i = 0; i < count; ++i) {
        const QString at = QStringLiteral("%1[%2]").arg(field).arg(i);
        if (!levels[i].isObject())
            refuse(at, tr("an object with %1").arg(listed({timeKey, pwmKey}, tr(" and "))));
        const QJsonObject level = levels[i].toObject();
        onlyFields(level, at, {timeKey, pwmKey}, "an overload level");
        const QJsonObject old = before.at(i).toObject();
        OverloadLevel& into = p.overload[std::size_t(i)];
        const QJsonValue time = level.value(timeKey);
        if (time != old.value(timeKey))
            into.timeSeconds =
                levelValue(time, at + QLatin1Char('.') + timeKey, timeRow.range,
                           overloadTimeBytes(), overloadTimeFromByte, overloadTimeToByte);
        const QJsonValue percent = level.value(pwmKey);
        if (percent != old.value(pwmKey))
            into.pwmPercent = levelValue(percent, at + QLatin1Char('.') + pwmKey, pwmRow.range,
                                         overloadPwmBytes(), percentFromByte, overloadPwmToByte);
    }
}

/// Lays one changed setting of a kind-3 or kind-4 profile over the decoded settings. was: the
/// setting as the bytes hold it now; only what differs from it is judged and laid over them.
void applySetting(int kind, const QString& key, const QJsonValue& v, const QJsonValue& was,
                  ServoSettings& into) {
    const QString field = QStringLiteral("settings.") + key;
    MainParams& p = into.main;
    SecondKindParams& second = into.secondKind;
    const ServoKind& shown = pageKindOfNumber(kind);
    const bool levels = std::find(shown.settings.begin(), shown.settings.end(),
                                  SettingId::OverloadProtection) != shown.settings.end();
    if (levels && key == QLatin1String(OverloadLevelsKey)) {
        applyOverload(v, field, was, p);
        return;
    }
    const Setting* s = settingOfKey(kind, key);
    if (!s)
        throw Refusal{tr("%1: is not a setting of a kind-%2 servo").arg(field).arg(kind)};
    const int low = int(s->range.low);
    const int high = int(s->range.high);
    switch (s->id) {
    case SettingId::Angle:
        p.angle = whole(v, field, low, high);
        break;
    case SettingId::Neutral:
        p.neutral = whole(v, field, low, high);
        break;
    case SettingId::Damping:
        p.damping = whole(v, field, low, high);
        break;
    case SettingId::PwmPower:
        p.pwm = pwmPosition(v, field);
        break;
    case SettingId::SecondKindPwm:
        second.pwm = pwmPosition(v, field);
        break;
    case SettingId::Sensitivity:
        p.sensitivity = choice(v, field, jsonValues(*s));
        break;
    case SettingId::LostSignal:
        p.lostSignal = choice(v, field, jsonValues(*s));
        break;
    case SettingId::SoftStart:
        p.softStart = flag(v, field);
        break;
    case SettingId::Inversion:
        (shown.page == EditorPage::SecondKind ? second.inversion : p.inversion) = flag(v, field);
        break;
    case SettingId::OverloadProtection:
        p.overloadProtection = flag(v, field);
        break;
    case SettingId::PulseRange:
    case SettingId::NarrowBand:
    case SettingId::Ssr:
        applyPulseRange(v, field, p);
        break;
    case SettingId::Proptl:
        // The bar counts tenths of a second; a profile gives seconds.
        second.proptl = static_cast<int>(
            std::lround(number(v, field, s->range.low / 10, s->range.high / 10) * 10));
        break;
    case SettingId::OverloadTime:
    case SettingId::OverloadPwm:
        break; // only within a level
    }
}

} // namespace

std::optional<ServoParams> importProfile(const QByteArray& json, QString* error, int* kindOut) {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = parse.error != QJsonParseError::NoError
                     ? tr("not JSON: %1 at offset %2").arg(parse.errorString()).arg(parse.offset)
                     : tr("a profile is a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    try {
        // Another program's JSON, or a later form of this one, is not read as if it were ours.
        if (root.contains(QStringLiteral("format")) &&
            root.value(QStringLiteral("format")) != QJsonValue(QLatin1String(ProfileFormat)))
            refuse(QStringLiteral("format"),
                   QStringLiteral("\"%1\"").arg(QLatin1String(ProfileFormat)));
        if (root.contains(QStringLiteral("version")) &&
            root.value(QStringLiteral("version")) != QJsonValue(ProfileVersion))
            refuse(QStringLiteral("version"), QString::number(ProfileVersion));
        for (const QString& key : root.keys())
            if (std::none_of(std::begin(ProfileKeys), std::end(ProfileKeys),
                             [&key](const char* known) { return key == QLatin1String(known); }))
                throw Refusal{tr("%1: is not a field of a profile").arg(key)};
        const int kind =
            root.contains(QStringLiteral("kind"))
                ? whole(root.value(QStringLiteral("kind")), QStringLiteral("kind"), 3, 4)
                : 3;
        // Bytes a profile doesn't name come from the factory block.
        ServoParams block = factoryBlock(KindMain);
        if (root.contains(QStringLiteral("raw"))) {
            const QString hex = root.value(QStringLiteral("raw")).toString();
            const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
            bool digits = hex.size() == 190;
            for (QChar c : hex)
                digits = digits && QStringLiteral("0123456789abcdefABCDEF").contains(c);
            if (!digits || raw.size() != 95)
                refuse(QStringLiteral("raw"), tr("190 hex digits (the 95 bytes of the block)"));
            std::copy(raw.begin(), raw.end(), block.begin());
        }
        const QJsonObject settings = root.value(QStringLiteral("settings")).toObject();
        if (root.contains(QStringLiteral("settings")) &&
            !root.value(QStringLiteral("settings")).isObject())
            refuse(QStringLiteral("settings"), tr("an object"));

        // What the bytes say now; only what the profile changes is laid over them.
        const QJsonObject current = toQJsonObject(settingsJson(block, kind));
        ServoSettings edited = decodeSettings(block);
        bool changed = false;
        ServoParams identity = block;
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            const QString key = it.key();
            // Name and date as exported stay as the bytes hold them, even bytes no profile
            // could spell; only a changed one is written.
            if (key == QLatin1String("name")) {
                if (it.value() != current.value(key))
                    applyName(it.value(), identity);
                continue;
            }
            if (key == QLatin1String("manufactured")) {
                if (it.value() != current.value(key))
                    applyDate(it.value(), identity);
                continue;
            }
            // A value as the bytes decode to it is theirs, whatever it is; a changed one must be
            // one the editor could set.
            if (it.value() == current.value(key))
                continue;
            applySetting(kind, key, it.value(), current.value(key), edited);
            changed = true;
        }
        if (changed)
            encodeSettings(kindCode(kind), edited, block);
        for (std::size_t i = 0; i < 8; ++i)
            block[ParamOffset::ServoName + i] = identity[ParamOffset::ServoName + i];
        for (std::size_t offset :
             {ParamOffset::MadeYear, ParamOffset::MadeMonth, ParamOffset::MadeDay})
            block[offset] = identity[offset];
        if (kindOut)
            *kindOut = kind;
        return block;
    } catch (const Refusal& refusal) {
        *error = refusal.message;
        return std::nullopt;
    }
}

} // namespace servoprog
