// Without /proc nothing tells who holds a lock: the caller tries the lock itself and falls
// back to the pid in the lock file.

#include "devicelockplatform.h"

namespace servoprog::devicelockplatform {

Held heldPerSystem(int, qint64*) {
    return Held::Unknown;
}

QString programOf(qint64) {
    return QString();
}

} // namespace servoprog::devicelockplatform
