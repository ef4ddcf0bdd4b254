// Turning the high-risk mode on or off stopped at each durable step of the whole application
// process (its files, its SQLite writes, its keyring), then a launch as the application makes
// it: the data folder must hold the old library (readable, its storage files in place) or the
// mode (both libraries open with their PINs), never anything else. Runs on the desktop's
// keyring (a throw-away one: scripts/with-test-keyring); each run has a data folder, settings
// and keyring service names of its own.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <optional>

namespace tovra::kill {

enum class HighRiskOp { on, off };

QString name(HighRiskOp op);
std::optional<HighRiskOp> highRiskOpNamed(const QString &name);

class HighRiskHarness {
public:
    struct Run {
        int steps = -1;       // the durable steps of a run that finished
        bool stopped = false; // the child was killed at its step
        QString state;        // "readable" or "mode" when the folder was sound
        QString problem;      // empty when the folder was sound
    };

    // `work`: an empty folder for the runs.
    explicit HighRiskHarness(QString work);

    // A fresh data folder, the change stopped instead of durable step `stopAt` (0: never), then
    // the launch and the checks. A sound run's folder is removed; a failed one's is kept.
    // Without `writes` a single write into a file is no step: only name changes, syncs and
    // keyring changes are (a few times fewer runs).
    Run run(HighRiskOp op, int stopAt, bool writes = true);

private:
    QString m_work;
    std::atomic<int> m_runs{0};
};

// What the child writes and the checks expect.
inline QString highRiskPrivatePin() { return QStringLiteral("397150284613"); }
inline QString highRiskOtherPin() { return QStringLiteral("850261937402"); }
inline QString highRiskOwnTitle() { return QStringLiteral("My own note"); }
inline QStringList highRiskSampleTitles() { return {QStringLiteral("Groceries"), QStringLiteral("Weekend")}; }

} // namespace tovra::kill
