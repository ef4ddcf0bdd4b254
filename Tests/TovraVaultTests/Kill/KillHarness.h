// Library-wide changes stopped at a durable step or a random moment, then recovered the way
// the next launch recovers them and checked: the data folder must hold the old library or the
// new one, whole, never both and never neither, and no staging folder. One harness per
// process works in a folder of its own; its templates are made once.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <map>
#include <optional>
#include <vector>

namespace tovra::kill {

enum class Op { enable, disable, rekey, restore, held };

QString name(Op op);
std::optional<Op> opNamed(const QString &name);
std::vector<Op> allOps();

class Harness {
public:
    struct Run {
        int steps = -1;         // the durable steps of a run that finished
        bool stopped = false;   // the child was killed
        QString problem;        // empty when the folder was sound after recovery
    };

    // `work`: an empty folder for the templates and runs.
    explicit Harness(QString work);

    // A fresh copy of the op's starting folder, the child stopped before durable step `stopAt`
    // (0: never) or killed `killAfterMs` after it started, then recovery and the checks.
    Run run(Op op, int stopAt, std::optional<int> killAfterMs = std::nullopt);
    // Milliseconds of an uninterrupted run, measured once per op.
    int duration(Op op);

private:
    QString check(Op op, const QString &data) const;
    QString start(Op op) const;

    QString m_work;
    QByteArray m_root;
    QByteArray m_newRoot;
    std::map<QString, QString> m_plain;    // library A as readable
    std::map<QString, QString> m_small;    // library B, the readable one a restore replaces
    std::map<QString, QString> m_backup;   // the backup of A's vault
    std::map<QString, QByteArray> m_attachments; // A's attachments by hash
    std::map<Op, int> m_durations;
    int m_runs = 0;
};

// The child's side: runs `op` on `data` with the world's templates, stopping itself at step
// `stopAt` (0: never). Prints "steps: N" when it finishes. Keys come on stdin, one hex line each.
int childMain(int argc, char **argv);

} // namespace tovra::kill
