/*
 * Holds the fixed table of servo kinds and looks kinds up in it by presence code or by number.
 * Every lookup is a linear scan of that one table, so a returned pointer or reference points into
 * it and stays valid for the whole run. The number and code helpers fall back to 0 and KindNone,
 * and the page helpers count a kind with EditorPage::None as having no page.
 */
#include "servokinds.h"

#include "paramtext.h"
#include "presence.h"

namespace servoprog {

const std::vector<ServoKind>& servoKinds() {
    // Built once, on the first call; this order is the order in which servoKinds() and
    // settingsTablesJson() list the kinds.
    static const std::vector<ServoKind> kinds{
        {KindMain,
         3,
         EditorPage::Main,
         true,
         {SettingId::Angle, SettingId::Neutral, SettingId::Damping, SettingId::PwmPower,
          SettingId::Sensitivity, SettingId::PulseRange, SettingId::SoftStart, SettingId::Inversion,
          SettingId::NarrowBand, SettingId::Ssr, SettingId::LostSignal,
          SettingId::OverloadProtection, SettingId::OverloadTime, SettingId::OverloadPwm},
         describeMainParams},
        {KindSecond,
         4,
         EditorPage::SecondKind,
         false,
         {SettingId::SecondKindPwm, SettingId::Proptl, SettingId::Inversion},
         describeSecondKindParams},
        // Known to READ only: no page, no settings a profile could hold.
        {KindReadOnly, 2, EditorPage::None, false, {}, nullptr},
    };
    return kinds;
}

const ServoKind* kindByCode(int code) {
    for (const ServoKind& kind : servoKinds())
        if (kind.code == code)
            return &kind;
    return nullptr;
}

const ServoKind* kindByNumber(int number) {
    for (const ServoKind& kind : servoKinds())
        if (kind.number == number)
            return &kind;
    return nullptr;
}

int kindNumber(int code) {
    const ServoKind* kind = kindByCode(code);
    return kind ? kind->number : 0;
}

int kindCode(int number) {
    const ServoKind* kind = kindByNumber(number);
    return kind ? kind->code : KindNone;
}

bool hasEditorPage(int code) {
    const ServoKind* kind = kindByCode(code);
    return kind && kind->page != EditorPage::None;
}

const ServoKind& pageKindOfNumber(int number) {
    const ServoKind* kind = kindByNumber(number);
    // Falls back to the KindMain entry when number is unknown or names a kind without a page. For
    // example, 2 gives the kind-3 entry, while 4 gives its own. Dereferencing kindByCode(KindMain)
    // relies on that entry staying in the table.
    return kind && kind->page != EditorPage::None ? *kind : *kindByCode(KindMain);
}

} // namespace servoprog
