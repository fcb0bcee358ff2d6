#pragma once

namespace servoprog {

class EditorPages;

/// Gives every control and value label of both editor pages a tooltip: what the setting does
/// to the servo, its unit and range, and for the interlocked pulse ranges why one is refused
/// while the other is chosen (kept up to date as they change).
void applyEditorToolTips(EditorPages& editor);

} // namespace servoprog
