#include "TovraPlatform/Log.h"

namespace tovra {

Q_LOGGING_CATEGORY(logApp, "tovranotes.app")
Q_LOGGING_CATEGORY(logSave, "tovranotes.save")
Q_LOGGING_CATEGORY(logStore, "tovranotes.store")
Q_LOGGING_CATEGORY(logAI, "tovranotes.ai")
Q_LOGGING_CATEGORY(logClipper, "tovranotes.clipper")
Q_LOGGING_CATEGORY(logSync, "tovranotes.sync")
Q_LOGGING_CATEGORY(logStorage, "tovranotes.storage")
Q_LOGGING_CATEGORY(logAccount, "tovranotes.account")
Q_LOGGING_CATEGORY(logSealed, "tovranotes.sealed")
Q_LOGGING_CATEGORY(logTasks, "tovranotes.tasks")
Q_LOGGING_CATEGORY(logReminders, "tovranotes.reminders")
Q_LOGGING_CATEGORY(logCalendar, "tovranotes.calendar")
Q_LOGGING_CATEGORY(logPaperEngine, "tovranotes.paper.engine")
Q_LOGGING_CATEGORY(logSettings, "tovranotes.settings")
Q_LOGGING_CATEGORY(logVault, "tovranotes.vault")
Q_LOGGING_CATEGORY(logAuth, "tovranotes.auth")

QString privateValue(const QString &value)
{
    static const bool showPrivate = qEnvironmentVariable("TOVRANOTES_LOG_PRIVATE") == QLatin1String("1");
    return showPrivate ? value : QStringLiteral("<private>");
}

} // namespace tovra
