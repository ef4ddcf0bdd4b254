#include "TovraNotes/Shell/ClipWake.h"

#include "TovraNotes/Shell/URLInbox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

namespace tovra::ClipWake {

Seams system()
{
    return Seams{[](const QString &directory, const QStringList &urls) {
                     return URLInbox::sendToRunning(directory, urls);
                 },
                 [](const QString &program, const QStringList &arguments) {
                     return QProcess::startDetached(program, arguments);
                 }};
}

void wake(const QString &url, const QString &dataDirectory, const Seams &seams)
{
    if (qEnvironmentVariableIsSet("TOVRANOTES_DATA_DIR"))
        return;
    if (seams.sendToRunning && seams.sendToRunning(dataDirectory, {url}))
        return;
    if (seams.startDetached)
        seams.startDetached(QCoreApplication::applicationFilePath(), {url});
}

} // namespace tovra::ClipWake
