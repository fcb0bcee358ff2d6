/*
 * Reads a scenario for the adapter simulator from a JSON file and checks it field by field into
 * one Scenario, or into one Scenario per entry when the file lists adapters. load and loadAll read
 * at most 1 MiB, then parse and parseAll hand the text to parseOne or parseAdapters, which parse
 * each top-level section in a fixed order. Every check goes through one Parser, which keeps the
 * first failure only, qualified with the file name and a dotted field path, and returns false so
 * each caller can stop at once. Relative file names in the scenario are resolved against the
 * folder the scenario file is in.
 */
#include "scenario.h"

#include "boundedread.h"
#include "filepath.h"
#include "jsonread.h"

#include "commands.h"
#include "factoryblock.h"
#include "presence.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace servoprog {

namespace {

using Json = nlohmann::json;

// Offsets of the fields the default block fills; the parameter codec owns their meaning.
constexpr int MadeDayOffset = 48;
// Byte offsets into the servo's block where stampIdentity writes the date and name; day, month and
// year take one byte each, the name NameLength bytes.
constexpr int MadeMonthOffset = 49;
constexpr int MadeYearOffset = 50;
constexpr int NameOffset = 64;
constexpr int NameLength = 8;
/// A USB string descriptor holds at most 126 UTF-16 code units.
constexpr std::size_t MaxUsbString = 126;

// The commands a fault or a queued servo's removal may name; the message in notACommand spells out
// its list of values as literal text instead of building it from this table.
constexpr std::uint8_t KnownCommands[] = {
    CmdPollPresence,    CmdReadBlock, CmdWriteBlock, CmdReadMarker, CmdWriteMarker,
    CmdRestoreDefaults, CmdEnterBoot, CmdChallenge,  CmdBootData,   CmdLeaveBoot};

struct NamedEffect {
    const char* name;
    FaultEffect effect;
};
// Effect names as a scenario writes them, matched exactly and case-sensitively; the parseFaults
// message repeats them as literal text.
constexpr NamedEffect Effects[] = {
    {"no-reply", FaultEffect::NoReply},     {"write-fails", FaultEffect::WriteFails},
    {"status-0", FaultEffect::Status0},     {"status-2", FaultEffect::Status2},
    {"error-byte", FaultEffect::ErrorByte}, {"bad-ack", FaultEffect::BadAck},
};

struct NamedAction {
    const char* name;
    SimAction action;
};
// Event names as a scenario writes them, matched exactly; the parseEvents message repeats them as
// literal text.
constexpr NamedAction Actions[] = {
    {"remove-servo", SimAction::RemoveServo},
    {"insert-servo", SimAction::InsertServo},
    {"remove-adapter", SimAction::RemoveAdapter},
    {"insert-adapter", SimAction::InsertAdapter},
};

using Keys = std::vector<std::string>;

// Joins keys with ", " for the messages that list what was expected.
std::string joined(const Keys& keys) {
    std::string text;
    for (const std::string& key : keys)
        text += (text.empty() ? "" : ", ") + key;
    return text;
}

bool isKnownCommand(std::uint8_t command) {
    return std::find(std::begin(KnownCommands), std::end(KnownCommands), command) !=
           std::end(KnownCommands);
}

std::string notACommand(std::uint8_t command) {
    return std::to_string(command) +
           " is not a command of the adapter (one of 138, 205, 203, 145, 144, 90, 128, 129, "
           "130, 131)";
}

/// A number as the messages show it: the shortest form that reads back as the same double.
std::string numberText(double d) {
    // %.17g prints enough significant digits for any double to read back unchanged, so 0.1 shows
    // as 0.10000000000000001.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", d);
    return text;
}

// month must already be 1 to 12 because it indexes Days; February has 29 days in a leap year: 2000
// is one, 2100 isn't, so 2100-02-29 is refused.
bool isDate(std::int64_t year, std::int64_t month, std::int64_t day) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int inMonth = Days[month - 1] + (month == 2 && leap ? 1 : 0);
    return day >= 1 && day <= inMonth;
}

/// Collects the first problem with a field; every check returns false once one is found.
class Parser {
public:
    // One Parser serves a whole file, so its first error and the prefix set by parseAdapters carry
    // across every section parsed with it.
    explicit Parser(std::string fileName) : m_fileName(std::move(fileName)) {}

    // Only the first message is kept and later failures leave it alone; returning false lets
    // callers write return p.fail(...). A message reads "s.json: adapters[1].servo.kind: must be
    // an integer from 0 to 255, not 300", or "s.json: must hold one JSON object" with no field.
    bool fail(const std::string& field, const std::string& what) {
        const std::string where = qualified(field);
        if (m_error.empty())
            m_error =
                where.empty() ? m_fileName + ": " + what : m_fileName + ": " + where + ": " + what;
        return false;
    }
    const std::string& error() const { return m_error; }

    /// Fields from here on belong to this entry of a list of adapters ("adapters[2]"); empty:
    /// to the file's top level.
    void setPrefix(const std::string& prefix) { m_prefix = prefix; }
    // With prefix "adapters[2]", the field "servo.kind" becomes "adapters[2].servo.kind".
    std::string qualified(const std::string& field) const {
        if (m_prefix.empty())
            return field;
        return field.empty() ? m_prefix : m_prefix + '.' + field;
    }

    /// Rejects keys this format doesn't know, so a misspelt field isn't silently ignored.
    bool onlyKeys(const Json& object, const std::string& field, const Keys& known) {
        // The first unknown key in the object's iteration order is reported (key order for
        // nlohmann::json's default object type), named by field and key joined, or by the key
        // alone at the top level.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (std::find(known.begin(), known.end(), it.key()) == known.end())
                return fail(join(field, it.key()),
                            "unknown field (expected one of: " + joined(known) + ")");
        }
        return true;
    }

    bool object(const Json& value, const std::string& field) {
        if (!value.is_object())
            return fail(field, "must be an object");
        return true;
    }

    bool boolean(const Json& value, const std::string& field, bool& out) {
        if (!value.is_boolean())
            return fail(field, "must be true or false");
        out = value.get<bool>();
        return true;
    }

    bool integer(const Json& value, const std::string& field, std::int64_t min, std::int64_t max,
                 std::int64_t& out) {
        const std::string range =
            "must be an integer from " + std::to_string(min) + " to " + std::to_string(max);
        // is_number is false for true and false, so a boolean gets the range message.
        if (!value.is_number())
            return fail(field, range);
        // Every JSON number is taken as a double, so 3.0 is the integer 3 and a huge integer
        // is out of range rather than cut short.
        const double d = value.get<double>();
        // NaN, infinities, fractions and values outside [min, max] fail with the number shown, as
        // in "must be an integer from 0 to 255, not 2.5"; the cast runs only on a whole number in
        // range.
        if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(min) ||
            d > static_cast<double>(max))
            return fail(field, range + ", not " + numberText(d));
        out = static_cast<std::int64_t>(d);
        return true;
    }

    bool byte(const Json& value, const std::string& field, std::uint8_t& out) {
        std::int64_t v = 0;
        if (!integer(value, field, 0, 255, v))
            return false;
        out = static_cast<std::uint8_t>(v);
        return true;
    }

    template <std::size_t N>
    bool bytes(const Json& value, const std::string& field, std::array<std::uint8_t, N>& out) {
        // The list must have exactly N entries before any is read; a bad entry is named by its
        // index, as "servo.version[1]".
        if (!value.is_array() || value.size() != N)
            return fail(field, "must be a list of " + std::to_string(N) + " integers");
        for (std::size_t i = 0; i < N; ++i) {
            if (!byte(value[i], index(field, i), out[i]))
                return false;
        }
        return true;
    }

    bool string(const Json& value, const std::string& field, std::string& out) {
        if (!value.is_string())
            return fail(field, "must be a string");
        out = value.get<std::string>();
        return true;
    }

    /// Printable ASCII only: these texts go into the servo's memory byte for byte.
    bool ascii(const Json& value, const std::string& field, std::size_t minLength,
               std::size_t maxLength, std::string& out) {
        // Characters are checked before the length, so a text failing both checks reports its
        // characters.
        std::string text;
        if (!string(value, field, text))
            return false;
        for (unsigned char c : text) {
            if (c < 0x20 || c > 0x7E)
                return fail(field, "must hold printable ASCII characters only");
        }
        if (text.size() < minLength || text.size() > maxLength) {
            // "exactly" fits a fixed length such as the four of boot.version, "at most" the
            // others, such as a name of 0 to 8.
            const std::string want = minLength == maxLength
                                         ? "exactly " + std::to_string(minLength)
                                         : "at most " + std::to_string(maxLength);
            return fail(field,
                        "must have " + want + " characters, not " + std::to_string(text.size()));
        }
        out = text;
        return true;
    }

    bool block(const Json& value, const std::string& field, Scenario::Block& out) {
        // Two hex digits per byte, so the required length follows from the Block type.
        constexpr std::size_t digits = std::tuple_size<Scenario::Block>::value * 2;
        std::string text;
        if (!string(value, field, text))
            return false;
        // Bytes above 0x7F are refused before isxdigit is asked, which keeps non-ASCII bytes out
        // whatever the locale; the length is checked only once every character is a hex digit.
        for (unsigned char c : text) {
            if (c > 0x7F || !std::isxdigit(c))
                return fail(field, "must hold hex digits only");
        }
        if (text.size() != digits)
            return fail(field, "must be " + std::to_string(digits) +
                                   " hex digits (95 bytes), not " + std::to_string(text.size()));
        const auto nibble = [](char c) {
            return static_cast<std::uint8_t>(std::isdigit(static_cast<unsigned char>(c))
                                                 ? c - '0'
                                                 : std::tolower(static_cast<unsigned char>(c)) -
                                                       'a' + 10);
        };
        // Each byte is its high nibble then its low one: "A5" or "a5" gives 0xA5, as tolower folds
        // the letters.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
        return true;
    }

    // Build the paths the messages show: join("servo", "kind") is "servo.kind", join("", "kind")
    // is "kind", and index("servos", 2) is "servos[2]".
    static std::string join(const std::string& parent, const std::string& key) {
        return parent.empty() ? key : parent + '.' + key;
    }
    static std::string index(const std::string& list, std::size_t i) {
        return list + '[' + std::to_string(i) + ']';
    }

private:
    std::string m_fileName;
    std::string m_prefix;
    std::string m_error;
};

bool parseAdapter(Parser& p, const Json& o, Scenario& s) {
    // Every field is optional and an absent one leaves the Scenario's current value.
    if (!p.object(o, "adapter") ||
        !p.onlyKeys(o, "adapter", {"present", "product", "marker", "serial"}))
        return false;
    if (o.contains("present") && !p.boolean(o["present"], "adapter.present", s.adapterPresent))
        return false;
    if (o.contains("product")) {
        std::string product;
        if (!p.string(o["product"], "adapter.product", product))
            return false;
        // The length counts UTF-16 code units, as a USB string descriptor stores them, not bytes.
        if (const std::size_t units = utf16Length(product); units > MaxUsbString)
            return p.fail("adapter.product",
                          "must have at most 126 characters, not " + std::to_string(units));
        s.product = product;
    }
    if (o.contains("marker") && !p.byte(o["marker"], "adapter.marker", s.marker))
        return false;
    if (o.contains("serial")) {
        const std::string field = "adapter.serial";
        std::string serial;
        if (!p.string(o["serial"], field, serial))
            return false;
        // The tool picks an adapter by it, so it has to be there to be picked by.
        if (isBlank(serial))
            return p.fail(field, "must not be empty");
        if (const std::size_t units = utf16Length(serial); units > MaxUsbString)
            return p.fail(field, "must have at most 126 characters, not " + std::to_string(units));
        s.serial = serial;
    }
    return true;
}

/// The fields a servo has wherever it is described: alone in "servo" or in the queue.
Keys servoKeys() {
    // Shared by parseServo, which adds "present", and parseServos, which adds insert_ms and the
    // removal keys, so both accept the same servo fields.
    return {"kind", "version", "block", "name", "made", "factory", "restores", "stores"};
}

/// The servo's own fields of o, an object at field ("servo", "servos[2]").
bool parseServoFields(Parser& p, const Json& o, const std::string& field,
                      Scenario::QueuedServo& s) {
    const auto at = [&](const char* key) { return Parser::join(field, key); };
    if (o.contains("kind") && !p.byte(o["kind"], at("kind"), s.kind))
        return false;
    if (o.contains("version") && !p.bytes(o["version"], at("version"), s.version))
        return false;

    // Used when name or made is absent and no block is given: "SERVO***" made on 2021-05-03.
    std::string name = "SERVO***";
    if (o.contains("name") && !p.ascii(o["name"], at("name"), 0, NameLength, name))
        return false;

    int year = 2021;
    int month = 5;
    int day = 3;
    if (o.contains("made")) {
        const Json& made = o["made"];
        const std::string madeField = at("made");
        // made must be exactly [year, month, day]; each part is range-checked under its own index
        // before isDate checks the whole, so [2023, 2, 30] fails as "2023-2-30 is not a date".
        if (!made.is_array() || made.size() != 3)
            return p.fail(madeField, "must be a list [year, month, day]");
        std::int64_t y = 0;
        std::int64_t m = 0;
        std::int64_t d = 0;
        // The servo stores the year as an offset from 2000 in one byte.
        if (!p.integer(made[0], Parser::index(madeField, 0), 2000, 2255, y) ||
            !p.integer(made[1], Parser::index(madeField, 1), 1, 12, m) ||
            !p.integer(made[2], Parser::index(madeField, 2), 1, 31, d))
            return false;
        if (!isDate(y, m, d))
            return p.fail(madeField, std::to_string(y) + '-' + std::to_string(m) + '-' +
                                         std::to_string(d) + " is not a date");
        year = static_cast<int>(y);
        month = static_cast<int>(m);
        day = static_cast<int>(d);
    }

    if (o.contains("block")) {
        if (!p.block(o["block"], at("block"), s.block))
            return false;
        // Given beside a block, name and date are written into it; otherwise the block's own
        // bytes stand.
        if (o.contains("name") || o.contains("made")) {
            // With only one of name and made given, the other is read back from the block so
            // stampIdentity rewrites it unchanged; the year byte is taken as an offset from 2000.
            std::string keepName = name;
            if (!o.contains("name"))
                keepName.assign(s.block.begin() + NameOffset,
                                s.block.begin() + NameOffset + NameLength);
            if (!o.contains("made")) {
                year = 2000 + s.block[MadeYearOffset];
                month = s.block[MadeMonthOffset];
                day = s.block[MadeDayOffset];
            }
            Scenario::stampIdentity(s.block, keepName, year, month, day);
        }
    } else {
        // Without a block, the default factory block gets the name and date, given or defaulted.
        s.block = Scenario::defaultBlock(name, year, month, day);
    }

    // The factory copy is taken after stamping, so a servo without a factory block of its own
    // restores to exactly the block it started with; a given factory block replaces the copy.
    s.factory = s.block;
    if (o.contains("factory") && !p.block(o["factory"], at("factory"), s.factory))
        return false;
    if (o.contains("restores") && !p.boolean(o["restores"], at("restores"), s.restores))
        return false;
    if (o.contains("stores") && !p.boolean(o["stores"], at("stores"), s.stores))
        return false;
    return true;
}

bool parseServo(Parser& p, const Json& o, Scenario& s) {
    // A lone servo also takes present, while insert_ms and the removal keys are refused here as
    // unknown fields.
    Keys keys{"present"};
    for (std::string& key : servoKeys())
        keys.push_back(std::move(key));
    if (!p.object(o, "servo") || !p.onlyKeys(o, "servo", keys))
        return false;
    if (o.contains("present") && !p.boolean(o["present"], "servo.present", s.servoPresent))
        return false;
    Scenario::QueuedServo servo;
    if (!parseServoFields(p, o, "servo", servo))
        return false;
    // Only the servo's own fields are copied to the scenario; insertMs and the removal settings of
    // the parsed servo go no further.
    s.kind = servo.kind;
    s.version = servo.version;
    s.block = servo.block;
    s.factory = servo.factory;
    s.restores = servo.restores;
    s.stores = servo.stores;
    return true;
}

bool parseServos(Parser& p, const Json& list, Scenario& s) {
    if (!list.is_array())
        return p.fail("servos", "must be a list");
    const Keys removals = {"remove_after_ms", "remove_after_reports", "remove_when_idle_ms",
                           "remove_after_command"};
    Keys keys = servoKeys();
    keys.push_back("insert_ms");
    keys.insert(keys.end(), removals.begin(), removals.end());
    // The queue is built aside and assigned only once every entry has passed.
    std::vector<Scenario::QueuedServo> queue;
    queue.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string field = Parser::index("servos", i);
        const Json& o = list[i];
        if (!p.object(o, field) || !p.onlyKeys(o, field, keys))
            return false;
        Scenario::QueuedServo servo;
        if (!parseServoFields(p, o, field, servo))
            return false;
        if (o.contains("insert_ms") &&
            !p.integer(o["insert_ms"], Parser::join(field, "insert_ms"), 0,
                       std::numeric_limits<std::int32_t>::max(), servo.insertMs))
            return false;
        // Two removal keys on one entry are refused before either is read.
        const auto given = std::count_if(removals.begin(), removals.end(),
                                         [&](const std::string& key) { return o.contains(key); });
        if (given > 1)
            return p.fail(field, "needs at most one of remove_after_ms, remove_after_reports, "
                                 "remove_when_idle_ms and remove_after_command");
        // A numeric removal stores its kind and count in removeAfter; with at most one key
        // present, at most one rule applies. remove_after_reports must be at least 1, the other
        // two may be 0.
        struct Rule {
            const char* key;
            Scenario::Removal removal;
            std::int64_t min;
        };
        // A pull after no requests at all would come before the tool could see the servo.
        for (const Rule& rule : {Rule{"remove_after_ms", Scenario::Removal::AfterMs, 0},
                                 Rule{"remove_after_reports", Scenario::Removal::AfterReports, 1},
                                 Rule{"remove_when_idle_ms", Scenario::Removal::WhenIdle, 0}}) {
            if (!o.contains(rule.key))
                continue;
            servo.removal = rule.removal;
            if (!p.integer(o[rule.key], Parser::join(field, rule.key), rule.min,
                           std::numeric_limits<std::int32_t>::max(), servo.removeAfter))
                return false;
        }
        // This removal stores the command byte itself in removeAfter, once it is found among
        // KnownCommands.
        if (o.contains("remove_after_command")) {
            const std::string commandField = Parser::join(field, "remove_after_command");
            std::uint8_t command = 0;
            if (!p.byte(o["remove_after_command"], commandField, command))
                return false;
            if (!isKnownCommand(command))
                return p.fail(commandField, notACommand(command));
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

bool parseBoot(Parser& p, const Json& o, Scenario& s) {
    if (!p.object(o, "boot") || !p.onlyKeys(o, "boot", {"version", "target", "erase_ms"}))
        return false;
    // Not required to start with "V": a scenario may show the tool a boot loader it refuses.
    if (o.contains("version") && !p.ascii(o["version"], "boot.version", 4, 4, s.bootVersion))
        return false;
    if (o.contains("target") && !p.bytes(o["target"], "boot.target", s.bootTarget))
        return false;
    if (o.contains("erase_ms")) {
        std::int64_t erase = 0;
        // erase_ms runs from 0 to Scenario::MaxBootEraseMs.
        if (!p.integer(o["erase_ms"], "boot.erase_ms", 0, Scenario::MaxBootEraseMs, erase))
            return false;
        s.bootEraseMs = static_cast<int>(erase);
    }
    return true;
}

bool parseFaults(Parser& p, const Json& list, Scenario& s) {
    if (!list.is_array())
        return p.fail("faults", "must be a list");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string field = Parser::index("faults", i);
        const Json& o = list[i];
        if (!p.object(o, field) || !p.onlyKeys(o, field, {"command", "nth", "effect"}))
            return false;
        ScenarioFault fault;
        const std::string commandField = Parser::join(field, "command");
        // command and effect are required; nth is optional and otherwise keeps ScenarioFault's own
        // default.
        if (!o.contains("command"))
            return p.fail(commandField, "is missing");
        if (!p.byte(o["command"], commandField, fault.command))
            return false;
        // A byte outside KnownCommands is refused by value, as in "7 is not a command of the
        // adapter (one of ...)".
        if (!isKnownCommand(fault.command))
            return p.fail(commandField, notACommand(fault.command));
        if (o.contains("nth") && !p.integer(o["nth"], Parser::join(field, "nth"), 1,
                                            std::numeric_limits<std::int32_t>::max(), fault.nth))
            return false;
        const std::string effectField = Parser::join(field, "effect");
        if (!o.contains("effect"))
            return p.fail(effectField, "is missing");
        std::string effect;
        if (!p.string(o["effect"], effectField, effect))
            return false;
        const auto named = std::find_if(std::begin(Effects), std::end(Effects),
                                        [&](const NamedEffect& e) { return effect == e.name; });
        if (named == std::end(Effects))
            return p.fail(effectField, '"' + effect +
                                           "\" is not an effect (one of no-reply, write-fails, "
                                           "status-0, status-2, error-byte, bad-ack)");
        fault.effect = named->effect;
        // bad-ack is accepted only on the boot-data command; this runs after the name lookup, so
        // an unknown name is reported first.
        if (fault.effect == FaultEffect::BadAck && fault.command != CmdBootData)
            return p.fail(effectField, "bad-ack applies to boot data (command 130) only");
        // A second fault for the same command and nth is refused, compared with the faults already
        // added to this scenario, an nth left at its default included.
        for (const ScenarioFault& other : s.faults) {
            if (other.command == fault.command && other.nth == fault.nth)
                return p.fail(field, "a fault for the same command and nth is already listed");
        }
        s.faults.push_back(fault);
    }
    return true;
}

bool parseEvents(Parser& p, const Json& list, Scenario& s) {
    if (!list.is_array())
        return p.fail("events", "must be a list");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string field = Parser::index("events", i);
        const Json& o = list[i];
        if (!p.object(o, field) || !p.onlyKeys(o, field, {"after_ms", "after_reports", "do"}))
            return false;
        ScenarioEvent event;
        const bool byTime = o.contains("after_ms");
        const bool byCount = o.contains("after_reports");
        // after_ms and after_reports exclude each other and one is required: both or neither give
        // the same message.
        if (byTime == byCount)
            return p.fail(field, "needs exactly one of after_ms and after_reports");
        std::int64_t n = 0;
        if (byTime) {
            // after_ms is bounded by int to fit event.afterMs; after_reports by the 32-bit
            // maximum.
            if (!p.integer(o["after_ms"], Parser::join(field, "after_ms"), 0,
                           std::numeric_limits<int>::max(), n))
                return false;
            event.afterMs = static_cast<int>(n);
        } else {
            if (!p.integer(o["after_reports"], Parser::join(field, "after_reports"), 0,
                           std::numeric_limits<std::int32_t>::max(), n))
                return false;
            event.afterReports = n;
        }
        const std::string doField = Parser::join(field, "do");
        if (!o.contains("do"))
            return p.fail(doField, "is missing");
        std::string action;
        if (!p.string(o["do"], doField, action))
            return false;
        const auto named = std::find_if(std::begin(Actions), std::end(Actions),
                                        [&](const NamedAction& a) { return action == a.name; });
        if (named == std::end(Actions))
            return p.fail(doField, '"' + action +
                                       "\" is not an event (one of remove-servo, insert-servo, "
                                       "remove-adapter, insert-adapter)");
        event.action = named->action;
        // parseOne parses servos before events, so a queue is known here whatever the order of
        // keys in the file, and it bars the two servo events.
        if (s.servos &&
            (event.action == SimAction::RemoveServo || event.action == SimAction::InsertServo))
            return p.fail(doField, action + " can't be used with servos (the queue puts its "
                                            "servos in and takes them out)");
        s.events.push_back(event);
    }
    return true;
}

} // namespace

Scenario::Block Scenario::defaultBlock(const std::string& name, int year, int month, int day) {
    // A kind-3 servo as it leaves the factory, with the identity asked for.
    Block b = factoryBlock(KindMain);
    stampIdentity(b, name, year, month, day);
    return b;
}

// The name fills NameLength bytes, cut at eight and padded with '*': "AB" becomes "AB******". The
// year is stored as an offset from 2000 in one byte, 2021 as 21, which fits for the years 2000 to
// 2255 that made accepts.
void Scenario::stampIdentity(Block& block, const std::string& name, int year, int month, int day) {
    for (std::size_t i = 0; i < NameLength; ++i)
        block[NameOffset + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : '*';
    block[MadeDayOffset] = static_cast<std::uint8_t>(day);
    block[MadeMonthOffset] = static_cast<std::uint8_t>(month);
    block[MadeYearOffset] = static_cast<std::uint8_t>(year - 2000);
}

namespace {

/// The file's bytes, or nothing with error set.
std::optional<std::string> readScenarioFile(const std::string& path, std::string* error) {
    // A scenario is a few hundred bytes; refuse to slurp something that plainly isn't one,
    // be it a huge file, a device or a pipe that never ends.
    constexpr std::size_t MaxSize = 1 << 20;
    // 1 << 20 is the 1 MiB named in the TooLarge message.
    std::string text;
    std::string reason;
    // Each case listed returns; the return after the switch covers a value outside them.
    switch (readBoundedBytes(path, MaxSize, &text, &reason)) {
    case BoundedRead::Ok:
        return text;
    case BoundedRead::Unreadable:
        if (error)
            *error = path + ": can't be read: " + reason;
        return std::nullopt;
    case BoundedRead::TooLarge:
        if (error)
            *error = path + ": is too large for a scenario file (over 1 MiB)";
        return std::nullopt;
    }
    return std::nullopt;
}

/// One adapter's scenario: the whole file, or one entry of its adapters.
bool parseOne(Parser& p, const Json& root, const std::string& baseDir, Scenario& s) {
    // Sections are parsed in this fixed order whatever the file's key order: servo before servos
    // so their clash is caught, and servos before events, which look for a queue.
    if (!p.onlyKeys(root, std::string(),
                    {"adapter", "servo", "servos", "boot", "latency_ms", "latency_jitter_ms",
                     "faults", "events", "flash_out"}))
        return false;
    if (root.contains("adapter") && !parseAdapter(p, root["adapter"], s))
        return false;
    if (root.contains("servo") && !parseServo(p, root["servo"], s))
        return false;
    if (root.contains("servos")) {
        if (root.contains("servo"))
            return p.fail("servos", "can't be given together with servo (a servo that is there "
                                    "from the start is the first of servos)");
        if (!parseServos(p, root["servos"], s))
            return false;
    }
    if (root.contains("boot") && !parseBoot(p, root["boot"], s))
        return false;
    // Both latencies share one check: each pair names the key and the Scenario field it fills,
    // bounded by Scenario::MaxLatencyMs.
    for (const auto& [key, value] : {std::pair{"latency_ms", &s.latencyMs},
                                     std::pair{"latency_jitter_ms", &s.latencyJitterMs}}) {
        if (!root.contains(key))
            continue;
        std::int64_t latency = 0;
        // Beyond a second the tool's servo-memory reads would time out rather than wait.
        if (!p.integer(root[key], key, 0, Scenario::MaxLatencyMs, latency))
            return false;
        *value = static_cast<int>(latency);
    }
    if (root.contains("faults") && !parseFaults(p, root["faults"], s))
        return false;
    if (root.contains("events") && !parseEvents(p, root["events"], s))
        return false;
    if (root.contains("flash_out")) {
        std::string path;
        if (!p.string(root["flash_out"], "flash_out", path))
            return false;
        if (isBlank(path))
            return p.fail("flash_out", "must not be empty");
        // flash_out is resolved against baseDir, the scenario file's folder for load and loadAll,
        // then cleaned: with baseDir "/bench", "out/../flash.bin" becomes "/bench/flash.bin", and
        // an absolute path is only cleaned.
        s.flashOut = cleanPath(absoluteFilePath(baseDir, path));
    }
    return true;
}

/// Each entry of "adapters" as a whole scenario of its own, told apart by path and serial.
bool parseAdapters(Parser& p, const Json& root, const std::string& baseDir,
                   std::vector<Scenario>& out) {
    // adapters must be the only top-level key; the first other key found is refused by name.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != "adapters")
            return p.fail(it.key(), "can't be given beside adapters (each entry of adapters is a "
                                    "whole scenario)");
    }
    const Json& list = root["adapters"];
    if (!list.is_array())
        return p.fail("adapters", "must be a list");
    if (list.empty())
        return p.fail("adapters", "must list at least one adapter");
    // Each simulated adapter is a controller with its own boot-loader flash: keep a bench
    // a bench.
    if (list.size() > static_cast<std::size_t>(Scenario::MaxAdapters))
        return p.fail("adapters", "must list at most " + std::to_string(Scenario::MaxAdapters) +
                                      " adapters, not " + std::to_string(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string field = Parser::index("adapters", i);
        const Json& entry = list[i];
        if (!p.object(entry, field))
            return false;
        // Serial and device path are set before the entry is parsed, so the entry's own
        // adapter.serial overrides them: the third entry starts as "SIM3" on "simulator:3".
        Scenario s;
        s.serial = "SIM" + std::to_string(i + 1);
        s.devicePath = "simulator:" + std::to_string(i + 1);
        // With the prefix set, every message about this entry's fields begins "adapters[i]."; it
        // is cleared only after the serial check, so that message names the entry too.
        p.setPrefix(field);
        if (!parseOne(p, entry, baseDir, s))
            return false;
        // Serials must differ across entries, defaults included: if adapters[0] sets "SIM2",
        // adapters[1] left at its default "SIM2" fails here.
        for (std::size_t j = 0; j < out.size(); ++j) {
            if (out[j].serial == s.serial)
                return p.fail("adapter.serial", '"' + s.serial +
                                                    "\" is already the serial number of "
                                                    "adapters[" +
                                                    std::to_string(j) + "]");
        }
        p.setPrefix(std::string());
        out.push_back(std::move(s));
    }
    return true;
}

} // namespace

std::optional<Scenario> Scenario::load(const std::string& path, std::string* error) {
    const std::optional<std::string> text = readScenarioFile(path, error);
    if (!text)
        return std::nullopt;
    // The scenario file's own folder becomes baseDir, so relative paths inside it don't depend on
    // where the program was started.
    return parse(*text, path, folderOf(path), error);
}

std::optional<std::vector<Scenario>> Scenario::loadAll(const std::string& path,
                                                       std::string* error) {
    const std::optional<std::string> text = readScenarioFile(path, error);
    if (!text)
        return std::nullopt;
    return parseAll(*text, path, folderOf(path), error);
}

std::optional<Scenario> Scenario::parse(const std::string& json, const std::string& fileName,
                                        const std::string& baseDir, std::string* error) {
    // A single scenario goes through the same parser, so an adapters list of exactly one entry is
    // accepted as well.
    std::optional<std::vector<Scenario>> all = parseAll(json, fileName, baseDir, error);
    if (!all)
        return std::nullopt;
    if (all->size() != 1) {
        if (error)
            *error = fileName + ": lists " + std::to_string(all->size()) +
                     " adapters, where one simulated adapter can be used";
        return std::nullopt;
    }
    return std::move(all->front());
}

std::optional<std::vector<Scenario>> Scenario::parseAll(const std::string& json,
                                                        const std::string& fileName,
                                                        const std::string& baseDir,
                                                        std::string* error) {
    Parser p(fileName);
    // Every failing check has recorded its message in p; this hands it out.
    auto failed = [&]() -> std::optional<std::vector<Scenario>> {
        if (error)
            *error = p.error();
        return std::nullopt;
    };

    Json root;
    // A syntax error reports its place through textPosition from the byte offset, with the file
    // name and no field.
    const JsonSyntaxError syntax = parseJsonText(json, root);
    if (syntax.failed) {
        p.fail(std::string(),
               "not valid JSON at " + textPosition(json, syntax.offset) + ": " + syntax.reason);
        return failed();
    }
    if (!root.is_object()) {
        p.fail(std::string(), "must hold one JSON object");
        return failed();
    }

    std::vector<Scenario> scenarios;
    // The adapters key alone chooses the form with several adapters; otherwise the whole file is
    // one scenario.
    if (root.contains("adapters")) {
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
