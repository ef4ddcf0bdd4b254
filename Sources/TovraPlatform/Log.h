// The application's log categories and the redaction of private values. Thread-safe.
// Note contents and identifiers go through `privateValue` so they never reach the log
// in the clear unless TOVRANOTES_LOG_PRIVATE=1 is set for a debugging session.
#pragma once

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

namespace tovra {

Q_DECLARE_LOGGING_CATEGORY(logApp)
Q_DECLARE_LOGGING_CATEGORY(logSave)
Q_DECLARE_LOGGING_CATEGORY(logStore)
Q_DECLARE_LOGGING_CATEGORY(logAI)
Q_DECLARE_LOGGING_CATEGORY(logClipper)
Q_DECLARE_LOGGING_CATEGORY(logSync)
Q_DECLARE_LOGGING_CATEGORY(logStorage)
Q_DECLARE_LOGGING_CATEGORY(logAccount)
Q_DECLARE_LOGGING_CATEGORY(logSealed)
Q_DECLARE_LOGGING_CATEGORY(logTasks)
Q_DECLARE_LOGGING_CATEGORY(logReminders)
Q_DECLARE_LOGGING_CATEGORY(logCalendar)
Q_DECLARE_LOGGING_CATEGORY(logPaperEngine)
// The library settings file's exchange: its own area, never the paper editor's.
Q_DECLARE_LOGGING_CATEGORY(logSettings)
// The encrypted library and the high-risk mode.
Q_DECLARE_LOGGING_CATEGORY(logVault)
Q_DECLARE_LOGGING_CATEGORY(logAuth)

// "<private>" unless private logging was switched on for this process.
QString privateValue(const QString &value);

} // namespace tovra
