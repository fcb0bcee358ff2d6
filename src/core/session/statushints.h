#pragma once

#include "updatehost.h"

#include <string>
#include <vector>

namespace servoprog {

/// How a status-log line reads to its user: the window colours errors and warnings, and both
/// programs explain them. The line's text never changes.
enum class LineSeverity { Info, Warning, Error };

/// What a line means in plain words and what to do about it; empty for an info line.
struct LineHint {
    LineSeverity severity = LineSeverity::Info;
    std::string text;
};

/// One row of the table: a line, or the start of lines that go on with details.
struct StatusLineRule {
    enum class Match { Exact, Prefix };
    std::string line;
    Match match;
    /// Set: the row applies only to lines that also hold this.
    const char* alsoHolds;
    LineSeverity severity;
    /// The explanation when nothing more is known about the line.
    const char* hint;
    /// Where more is known (the models that differ, a refused byte), a sharper explanation;
    /// null when the row has none.
    std::string (*withFacts)(const LineFacts& facts);
};

/// Every error and warning line the programs can log, first match wins. A line no row matches
/// is an info line.
const std::vector<StatusLineRule>& statusLineRules();

/// The explanation of line; facts, where given, name what the outcome was about.
LineHint explainStatusLine(const std::string& line, const LineFacts* facts = nullptr);

/// "error", "warning" or "info".
std::string severityName(LineSeverity severity);

} // namespace servoprog
