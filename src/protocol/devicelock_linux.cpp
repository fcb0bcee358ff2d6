// Who holds an adapter's lock, from /proc.

#include "devicelockplatform.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace servoprog::devicelockplatform {

Held heldPerSystem(int fd, qint64* pid) {
    struct stat st {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (::fstat(fd, &st) != 0 || !locks.open(QIODevice::ReadOnly))
        return Held::Unknown;
    // "1: FLOCK  ADVISORY  WRITE 4242 00:1a:1234 0 EOF"; a waiter's line has "->" after the
    // number.
    // A file of /proc has no size: it ends where a read gives nothing.
    for (int i = 0; i < 100000; ++i) {
        const QByteArray line = locks.readLine(512);
        if (line.isEmpty())
            break;
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f[1] != "FLOCK" || f[3] != "WRITE")
            continue;
        const QList<QByteArray> id = f[5].split(':');
        bool ok[3] = {};
        if (id.size() != 3 || id[0].toUInt(&ok[0], 16) != major(st.st_dev) ||
            id[1].toUInt(&ok[1], 16) != minor(st.st_dev) ||
            id[2].toULongLong(&ok[2]) != static_cast<qulonglong>(st.st_ino) || !ok[0] || !ok[1] ||
            !ok[2])
            continue;
        const qint64 locker = f[4].toLongLong();
        *pid = locker > 0 ? locker : 0;
        return Held::Yes;
    }
    return Held::No;
}

QString programOf(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}

} // namespace servoprog::devicelockplatform
