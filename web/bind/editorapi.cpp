// The page's editor: the kinds and settings tables it builds its controls from, every text its
// controls show (value labels, tooltips with their ranges and interlocks, change marks), the
// desktop's rules for what a change does to the other settings, and WRITE, SAVE, OPEN and the
// profiles with the values the page shows. The page keeps the values (and their undo history);
// nothing here keeps a second copy of them between calls.

#include "editorapi.h"

#include "adaptersession.h"
#include "factoryblock.h"
#include "jsontext.h"
#include "messages.h"
#include "parameterfile.h"
#include "plausibility.h"
#include "presence.h"
#include "profile.h"
#include "profileexport.h"
#include "servokinds.h"
#include "settingsdocument.h"
#include "settingstable.h"
#include "settingvalues.h"
#include "valuelabels.h"
#include "webbridge.h"

#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace servoprog::web {
namespace {

using Json = nlohmann::json;

// What the editor hears (Module.servoprogEditor in the page's editor).
// clang-format off
EM_JS(void, jsEditorLoaded, (int kindNumber, const char* values), {
    Module.servoprogEditor.loaded(kindNumber, UTF8ToString(values));
});
EM_JS(void, jsEditorReference, (), {
    Module.servoprogEditor.reference();
});
// Editing without a servo, a servo's block waits until the page has asked about unsaved edits
// (page_take_inserted_servo hands the editor to it).
EM_JS(void, jsEditorServoWaiting, (), {
    Module.servoprogEditor.servoWaiting();
});
// The page writes the file (a download, or the file the user picked to save to); "" when it
// did, else why not.
EM_ASYNC_JS(char*, jsEditorSave, (const char* name, const std::uint8_t* bytes, int length), {
    const error = await Module.servoprogEditor.save(UTF8ToString(name),
                                                    HEAPU8.slice(bytes, bytes + length));
    if (!error)
        return 0;
    return allocateUTF8(error);
});
// clang-format on

/// What the change marks compare with, and how they name it.
struct Reference {
    int kind = KindNone;
    ServoParams block{};
    const char* name = "the servo";
};

struct EditorState {
    int shownKind = KindNone;
    ServoParams shownBlock{};
    std::optional<Reference> servo;
    std::optional<Reference> reference;
    /// Editing without a servo, and for which kind.
    int editKind = KindNone;
    /// While OPEN of a file or a profile runs: the block it loads is the file's.
    bool opening = false;
    /// While editing without a servo starts: the block it loads is the mode's own.
    bool entering = false;
    /// A servo's block that came while editing without a servo, not shown yet.
    std::optional<std::pair<int, ServoParams>> inserted;
};

EditorState& state() {
    static EditorState instance;
    return instance;
}

const ServoKind* kindWithPage(int number) {
    const ServoKind* kind = kindByNumber(number);
    return kind && kind->page != EditorPage::None ? kind : nullptr;
}

/// The values the page sends as the kind's settings, each slot's own when the page has none.
ServoSettings settingsOf(const ServoKind& kind, const Json& values) {
    ServoSettings settings = decodeSettings(factoryBlock(kind.code));
    for (const SettingSlot slot : settingSlots(kind)) {
        if (!values.is_array())
            break;
        for (const Json& entry : values)
            if (entry.is_object() && entry.value("id", -1) == static_cast<int>(slot.id) &&
                entry.value("level", 0) == slot.level && entry.contains("value") &&
                entry["value"].is_number())
                setSettingValue(kind, settings, slot, entry["value"].get<double>());
    }
    return settings;
}

double valueIn(const Json& values, SettingSlot slot) {
    for (const Json& entry : values)
        if (entry.value("id", -1) == static_cast<int>(slot.id) &&
            entry.value("level", 0) == slot.level)
            return entry.value("value", 0.0);
    return 0;
}

void setValueIn(Json& values, SettingSlot slot, double value) {
    for (Json& entry : values)
        if (entry.value("id", -1) == static_cast<int>(slot.id) &&
            entry.value("level", 0) == slot.level)
            entry["value"] = value;
}

/// Whether another setting's box keeps the slot's control unavailable.
bool heldByInterlock(const Json& values, SettingSlot slot) {
    const Interlock& lock = setting(slot.id).interlock;
    if (lock.rule == Interlock::None)
        return false;
    const bool otherOn = valueIn(values, {lock.other, 0}) != 0;
    return lock.rule == Interlock::Requires ? !otherOn : otherOn;
}

/// "%1" of a level's words replaced by its number.
std::string withLevel(std::string text, int level) {
    const std::size_t at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(level));
    return text;
}

/// A spin edit's number as the desktop's edit shows it: one decimal.
std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

/// The tooltip: what the setting does, its range as its control shows it, and while another
/// setting keeps it unavailable, why.
std::string tipOf(const Setting& row, SettingSlot slot, bool held) {
    std::string text = withLevel(row.tip ? row.tip : "", slot.level);
    if (row.control == Control::TrackBar && row.valueText)
        text += " Range: " + row.valueText(static_cast<int>(row.range.low)) + " to " +
                row.valueText(static_cast<int>(row.range.high)) + ".";
    // The tip writes the unit as a sentence does ("s"); the edit shows it as the window
    // always has ("S").
    if (row.control == Control::SpinEdit)
        text += " Range: " + oneDecimal(row.range.low) + " to " + oneDecimal(row.range.high) + " " +
                lowered(row.unit) + ".";
    if (held)
        text += std::string("\n") + row.interlock.tip;
    return text;
}

/// The words a mark names a setting with: those its tooltip opens with ("SSR", "Level 2"),
/// the setting's name where the tip has none.
std::string markCaption(const Setting& row, int level) {
    const std::string tip = row.tip ? row.tip : "";
    const std::size_t colon = tip.find(": ");
    return withLevel(colon != std::string::npos && colon > 0 ? tip.substr(0, colon) : row.name,
                     level);
}

/// Everything the page shows of its values: per slot the label, the number it shows, whether
/// the control is available, its tip and its change mark; and how many settings differ.
Json viewOf(const ServoKind& kind, const Json& values) {
    const ServoSettings settings = settingsOf(kind, values);
    const std::optional<Reference>& reference = state().reference;
    std::optional<ServoSettings> before;
    std::optional<ServoSettings> written;
    if (reference && reference->kind == kind.code) {
        // What a WRITE (or SAVE) would leave there, read the way the editor reads a block.
        ServoParams block = reference->block;
        encodeSettings(kind.code, settings, block);
        before = decodeSettings(reference->block);
        written = decodeSettings(block);
    }
    Json slots = Json::array();
    std::vector<std::string> changed;
    for (const SettingSlot slot : settingSlots(kind)) {
        const Setting& row = setting(slot.id);
        const bool held = heldByInterlock(values, slot);
        const double value = settingValue(kind, settings, slot);
        Json view = {{"id", static_cast<int>(slot.id)},
                     {"level", slot.level},
                     // The standard pulse range follows the boxes; never the user's to set.
                     {"hidden", slot.id == SettingId::PulseRange},
                     {"enabled", !held},
                     {"tip", tipOf(row, slot, held)},
                     {"text", settingText(kind, settings, slot)}};
        if (row.control == Control::TrackBar && row.valueText)
            view["label"] = labelText(row, static_cast<int>(std::lround(value)));
        else
            view["label"] = withLevel(row.name, slot.level);
        if (row.control == Control::SpinEdit)
            view["shown"] = oneDecimal(value);
        const bool differs =
            before && slot.id != SettingId::PulseRange &&
            std::abs(settingValue(kind, *before, slot) - settingValue(kind, *written, slot)) > 1e-6;
        view["marked"] = differs;
        if (differs) {
            const std::string caption = markCaption(row, slot.level);
            view["mark"] = caption + " differs from " + reference->name;
            // A level's time and power share their caption: one setting to the user.
            if (std::find(changed.begin(), changed.end(), caption) == changed.end())
                changed.push_back(caption);
        }
        slots.push_back(view);
    }
    Json out = {{"slots", slots}, {"count", ""}, {"countTip", ""}, {"changed", changed}};
    if (!changed.empty()) {
        const std::string name = reference->name;
        out["count"] = changed.size() == 1
                           ? "1 setting differs from " + name
                           : std::to_string(changed.size()) + " settings differ from " + name;
        std::string list;
        for (const std::string& caption : changed)
            list += (list.empty() ? "" : ", ") + caption;
        out["countTip"] = std::string(name) == "the servo"
                              ? "Not yet in the servo: " + list +
                                    ".\nWRITE sends them; READ shows the servo's settings again."
                              : "Not yet in a file: " + list + ".\nSAVE stores them.";
    }
    return out;
}

/// The values after the user set one slot, with what the desktop's editor does to the others
/// on that change: a pulse range chosen rescales the angle with it.
Json changed(const ServoKind& kind, Json values, SettingSlot slot, double value) {
    const double was = valueIn(values, slot);
    if (heldByInterlock(values, slot) || was == value)
        return values;
    setValueIn(values, slot, value);
    const SettingSlot angle{SettingId::Angle, 0};
    const auto slots = settingSlots(kind);
    if (std::find(slots.begin(), slots.end(), angle) == slots.end())
        return values;
    const SettingRange range = setting(SettingId::Angle).range;
    const double a = valueIn(values, angle);
    auto hold = [&range](double v) { return std::clamp(v, range.low, range.high); };
    // Narrow band roughly halves the pulse range, so the angle halves with it and doubles again
    // on the way back. The SSR range scales it by 2.47: down with the reciprocal in extended
    // precision, up with the double 2.47, each truncated, so a round trip need not give the
    // angle back.
    if (slot.id == SettingId::NarrowBand)
        setValueIn(values, angle,
                   hold(value != 0 ? static_cast<int>(a) / 2 : static_cast<int>(a) * 2));
    else if (slot.id == SettingId::Ssr)
        setValueIn(values, angle,
                   hold(value != 0 ? static_cast<int>(static_cast<long double>(a) * (1.0L / 2.47L))
                                   : static_cast<int>(a * 2.47)));
    return values;
}

/// The block the page's values are laid over: the one the editor shows, else the factory's.
ServoParams baseFor(const ServoKind& kind) {
    return state().shownKind == kind.code ? state().shownBlock : factoryBlock(kind.code);
}

/// The editor's values laid over its block by the settings document; false with why not.
bool editorBlock(int kindNumber, const char* valuesText, ServoParams& block, std::string* error) {
    const ServoKind* kind = kindWithPage(kindNumber);
    if (!kind || state().shownKind == KindNone) {
        *error = "The editor shows no settings yet: READ the servo, OPEN a file or edit without "
                 "a servo first.";
        return false;
    }
    const Json values = Json::parse(valuesText ? valuesText : "", nullptr, false);
    block = baseFor(*kind);
    return applySettingValuesJson(values, kindNumber, block, error);
}

/// The editor's settings as WRITE leaves them in the servo (its own block with the settings
/// over it), one line for each the editor could not have set; "" when there is none.
std::string implausibleWrite(int kindNumber, const ServoParams& editorBlock) {
    const int kind = kindCode(kindNumber);
    const std::optional<Reference>& servo = state().servo;
    ServoParams block = servo && servo->kind == kind ? servo->block : factoryBlock(kind);
    encodeSettings(kind, decodeSettings(editorBlock), block);
    return describeImplausible(implausibleSettings(kind, block));
}

class PageFileSaver : public FileSaver {
public:
    bool open(const std::string& path, std::string* error) override {
        if (path.empty()) {
            *error = cannotCreateFileText(path, "no file name was given");
            return false;
        }
        m_name = path;
        return true;
    }
    bool write(const std::vector<std::uint8_t>& bytes, std::string* error) override {
        char* failed = jsEditorSave(m_name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
        if (!failed)
            return true;
        *error = cannotSaveFileText(m_name, failed);
        std::free(failed);
        return false;
    }

private:
    std::string m_name;
};

char* jsonOut(const Json& json) {
    return heapText(json.dump());
}

} // namespace

FileSaver& editorFileSaver() {
    static PageFileSaver saver;
    return saver;
}

void editorParametersLoaded(int kind, const ServoParams& block) {
    EditorState& s = state();
    // Editing without a servo, a block that is not the mode's own (a servo put in, a READ)
    // must not replace edits the user has not saved: the page asks first.
    if (s.editKind != KindNone && !s.opening && !s.entering) {
        s.inserted = std::make_pair(kind, block);
        jsEditorServoWaiting();
        return;
    }
    s.shownKind = kind;
    s.shownBlock = block;
    if (s.editKind != KindNone)
        s.reference = Reference{kind, block, s.opening ? "the file" : "the factory settings"};
    const Json values = settingValuesJson(block, kindNumber(kind));
    jsEditorLoaded(kindNumber(kind), values.dump().c_str());
}

void editorServoBlockChanged(int kind, const ServoParams& block) {
    EditorState& s = state();
    if (kind != KindNone)
        s.servo = Reference{kind, block, "the servo"};
    else
        s.servo.reset();
    // Editing without a servo, the marks keep comparing with the file until the page hands
    // the editor to the servo.
    if (s.editKind == KindNone)
        s.reference = s.servo;
    jsEditorReference();
}

void editorFileSaved(int kind, const ServoParams& block) {
    EditorState& s = state();
    if (s.editKind != KindNone && kind != KindNone) {
        s.reference = Reference{kind, block, "the file"};
        jsEditorReference();
    }
}

} // namespace servoprog::web

using servoprog::web::state;
using Json = nlohmann::json;

extern "C" {

/// The kinds and settings tables (settingsTablesJson), for the page to build its controls.
EMSCRIPTEN_KEEPALIVE char* editor_tables() {
    return servoprog::web::jsonOut(servoprog::settingsTablesJson());
}

/// What the page shows for values (a list of {id, level, value}) of a kind-N servo.
EMSCRIPTEN_KEEPALIVE char* editor_view(int kindNumber, const char* values) {
    const servoprog::ServoKind* kind = servoprog::web::kindWithPage(kindNumber);
    const Json parsed = Json::parse(values ? values : "", nullptr, false);
    if (!kind || !parsed.is_array())
        return nullptr;
    return servoprog::web::jsonOut(servoprog::web::viewOf(*kind, parsed));
}

/// The values after the user set one slot to value (the other settings as the change moves
/// them); the values as they were when the control is held by an interlock.
EMSCRIPTEN_KEEPALIVE char* editor_change(int kindNumber, const char* values, int id, int level,
                                         double value) {
    const servoprog::ServoKind* kind = servoprog::web::kindWithPage(kindNumber);
    const Json parsed = Json::parse(values ? values : "", nullptr, false);
    if (!kind || !parsed.is_array())
        return nullptr;
    return servoprog::web::jsonOut(servoprog::web::changed(
        *kind, parsed, {static_cast<servoprog::SettingId>(id), level}, value));
}

/// The question WRITE asks before it sends settings the editor could not have set (an opened
/// file's, a restored backup's); null when there is nothing to ask.
EMSCRIPTEN_KEEPALIVE char* page_write_question(int kindNumber, const char* values) {
    std::string error;
    servoprog::ServoParams block{};
    if (!servoprog::web::editorBlock(kindNumber, values, block, &error))
        return nullptr; // WRITE itself says why it can't send them
    const std::string odd = servoprog::web::implausibleWrite(kindNumber, block);
    if (odd.empty())
        return nullptr;
    return servoprog::web::heapText("These settings lie outside what the editor can set:\n\n" +
                                    odd + "\n\nWrite them into the servo anyway?");
}

/// WRITE with what the editor shows; null when it went to the session, else why not (nothing
/// was sent). Settings the editor could not have set go only when the user said yes to them
/// (confirmed).
EMSCRIPTEN_KEEPALIVE char* page_write_values(int kindNumber, const char* values, int confirmed) {
    servoprog::AdapterSession& session = servoprog::web::pageSession();
    std::string error;
    const int servoKind = servoprog::kindNumber(session.servoKind());
    if (servoKind != kindNumber) {
        error = "The editor shows a kind-" + std::to_string(kindNumber) +
                " servo's settings, but " +
                (servoKind ? "the servo in the adapter is kind " + std::to_string(servoKind)
                           : std::string("no servo is recognised in the adapter")) +
                "; nothing was written.";
        return servoprog::web::heapText(error);
    }
    servoprog::ServoParams block{};
    if (!servoprog::web::editorBlock(kindNumber, values, block, &error))
        return servoprog::web::heapText(error);
    if (!confirmed && !servoprog::web::implausibleWrite(kindNumber, block).empty())
        return servoprog::web::heapText(
            "These settings lie outside what the editor can set; nothing was written.");
    session.writeParameters(servoprog::decodeSettings(block));
    return nullptr;
}

/// SAVE of what the editor shows as a file named name; the session tells how it went.
EMSCRIPTEN_KEEPALIVE char* page_save(const char* name, int kindNumber, const char* values) {
    std::string error;
    servoprog::ServoParams block{};
    if (!servoprog::web::editorBlock(kindNumber, values, block, &error))
        return servoprog::web::heapText(error);
    servoprog::web::pageSession().saveParameterFile(
        name ? name : "", servoprog::decodeSettings(block), servoprog::kindCode(kindNumber));
    return nullptr;
}

/// OPEN of a file's leading bytes: on the page of kindNumber while editing without a servo,
/// else of the servo's kind.
EMSCRIPTEN_KEEPALIVE void page_open(const std::uint8_t* bytes, int length) {
    servoprog::web::EditorState& s = state();
    s.opening = true;
    servoprog::web::pageSession().openParameterBytes(
        std::vector<std::uint8_t>(bytes, bytes + std::max(length, 0)), s.editKind);
    s.opening = false;
}

/// The page could not read the file the user picked.
EMSCRIPTEN_KEEPALIVE char* page_open_failed(const char* name, const char* reason) {
    return servoprog::web::heapText(
        servoprog::parameterFileReadError(name ? name : "", reason ? reason : ""));
}

/// Editing without a servo: the factory settings of a kind-N servo, for OPEN and SAVE.
EMSCRIPTEN_KEEPALIVE void page_edit_without_servo(int kindNumber) {
    const int kind = servoprog::kindCode(kindNumber);
    if (!servoprog::hasEditorPage(kind))
        return;
    servoprog::web::EditorState& s = state();
    s.editKind = kind;
    s.entering = true;
    servoprog::web::pageSession().editWithoutServo(kind);
    s.entering = false;
}

/// Ends editing without a servo: the editor shows the servo's block that came meanwhile, and
/// its marks compare with the servo. The page has asked about unsaved edits first.
EMSCRIPTEN_KEEPALIVE void page_take_inserted_servo() {
    servoprog::web::EditorState& s = state();
    if (!s.inserted)
        return;
    const auto [kind, block] = *s.inserted;
    s.inserted.reset();
    s.editKind = servoprog::KindNone;
    s.reference = s.servo;
    servoprog::web::editorParametersLoaded(kind, block);
}

/// A profile of what the editor shows (the JSON servoctl export writes); {"error": why} when
/// there is none.
EMSCRIPTEN_KEEPALIVE char* page_profile_export(int kindNumber, const char* values) {
    std::string error;
    servoprog::ServoParams block{};
    if (!servoprog::web::editorBlock(kindNumber, values, block, &error))
        return servoprog::web::jsonOut({{"error", error}});
    return servoprog::web::jsonOut(
        {{"text", servoprog::jsonText(servoprog::exportProfile(block, kindNumber),
                                      servoprog::JsonStyle::Indented)}});
}

/// A profile's settings into the editor, as OPEN of the block it makes; null when it went to
/// the editor, else why not.
EMSCRIPTEN_KEEPALIVE char* page_profile_import(const char* name, const char* text) {
    const std::string file = name ? name : "";
    std::string refusal;
    int kindNumber = 0;
    const std::optional<servoprog::ServoParams> block =
        servoprog::importProfile(text ? text : "", &refusal, &kindNumber);
    if (!block)
        return servoprog::web::heapText(file + ": " + refusal);
    servoprog::web::EditorState& s = state();
    servoprog::AdapterSession& session = servoprog::web::pageSession();
    const int servoKind = servoprog::kindNumber(session.servoKind());
    const int editKind = servoprog::kindNumber(s.editKind);
    // A profile's settings mean something else to a servo of the other kind.
    if ((servoKind && servoKind != kindNumber) || (editKind && editKind != kindNumber)) {
        const int other = servoKind ? servoKind : editKind;
        return servoprog::web::heapText(
            file + " is a profile for a kind-" + std::to_string(kindNumber) + " servo, but " +
            (servoKind ? "the servo in the adapter is kind " : "the editor is for kind ") +
            std::to_string(other) + "; nothing was loaded");
    }
    // Without a servo the profile is edited as a file is.
    if (!servoKind)
        s.editKind = servoprog::kindCode(kindNumber);
    s.opening = true;
    session.openParameterBytes(servoprog::parameterFileBytes(*block),
                               servoprog::kindCode(kindNumber));
    s.opening = false;
    return nullptr;
}

} // extern "C"
