#pragma once

#include "settingstable.h"

#include <cstddef>
#include <string>
#include <vector>

namespace servoprog {

/// Which of the editor's pages shows a kind's settings.
enum class EditorPage { None, Main, SecondKind };

/// One kind of servo: how the presence reply names it, how people number it, and what the
/// editor, the codec, profiles and DEFAULT do with it.
struct ServoKind {
    /// The kind as the presence reply and READ's identity give it (KindMain...).
    int code;
    /// The kind as people, profiles, records and servoctl number it: 3, 4, 2.
    int number;
    EditorPage page;
    /// DEFAULT is offered for this kind when the servo can restore its factory parameters.
    bool restoresDefaults;
    /// Its settings in the order the editor's page and servoctl's decode show them; empty for
    /// a kind without a page. A profile's "settings" holds their JSON keys and "name" and
    /// "manufactured".
    std::vector<SettingId> settings;
    /// The lines of decode and the backups list for its block (describeMainParams...); null
    /// for a kind without a page.
    std::vector<std::string> (*describe)(const ServoParams& block);
};

/// Every kind the program knows.
const std::vector<ServoKind>& servoKinds();
/// The kind of a presence code, or of a number; null for one the program doesn't know.
const ServoKind* kindByCode(int code);
const ServoKind* kindByNumber(int number);

/// 3, 4, 2 for a presence code; 0 for none.
int kindNumber(int code);
/// KindMain, KindSecond, KindReadOnly for a number; KindNone for any other.
int kindCode(int number);
/// Whether the editor has a page for the kind (a presence code).
bool hasEditorPage(int code);
/// The kind whose page reads a block the program has to show somehow: the kind of number when
/// it has a page, else the main page's kind. Numbers come from --kind, a profile or the servo.
const ServoKind& pageKindOfNumber(int number);

} // namespace servoprog
