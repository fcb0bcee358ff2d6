#pragma once

// Who holds an adapter's lock, as far as the system can say without touching the lock:
// devicelock_linux.cpp reads /proc; devicelock_other.cpp, for systems without it, knows
// nothing. Chosen by the build.

#include <QString>

namespace servoprog::devicelockplatform {

enum class Held { Yes, No, Unknown };

/// What the system's table of locks says of the file behind fd. Its pid is the locker's as
/// this process sees it (0 when it lives in a namespace this one can't see).
Held heldPerSystem(int fd, qint64* pid);

/// The name of the program running as pid; empty when the system doesn't say.
QString programOf(qint64 pid);

} // namespace servoprog::devicelockplatform
