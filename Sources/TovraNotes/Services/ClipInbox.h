// The web clipper's inbox in the data folder: the notebook list the clipper offers, and
// the clips it leaves. Clips are not taken in yet; publishing the notebooks is real.
// Main thread, except publishNotebooks (any thread).
#pragma once

#include "TovraCore/Entities.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tovra {


class ClipInbox : public QObject {
    Q_OBJECT
public:
    // `directory`: the data folder whose "Clips" folder is the inbox; none without one.
    explicit ClipInbox(std::optional<QString> directory, QObject *parent = nullptr)
        : QObject(parent), m_directory(std::move(directory)) {}

    const std::optional<QString> &directory() const { return m_directory; }
    void start() { m_started = true; }
    bool started() const { return m_started; }
    void takeSoon() { ++m_wakeUps; }
    int wakeUps() const { return m_wakeUps; }

    // Writes Clips/notebooks.json under `dataDirectory`: the default notebook first, then the
    // others by lower-cased name. A failure is logged and leaves the old file.
    static void publishNotebooks(const std::vector<Notebook> &notebooks, const QString &dataDirectory);


private:
    std::optional<QString> m_directory;
    bool m_started = false;
    int m_wakeUps = 0;
};

} // namespace tovra
