// The processes this test process started that still run the executable `name`, as the kernel
// lists them (/proc): to see that a helper was started, and that it is gone again.
#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace tovra::test {

inline std::vector<pid_t> childProcesses(const QString &name)
{
    std::vector<pid_t> found;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid.toInt() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the name may hold spaces, so read after its last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QLatin1Char('/') + name))
            found.push_back(pid_t(pid.toInt()));
    }
    return found;
}

} // namespace tovra::test
