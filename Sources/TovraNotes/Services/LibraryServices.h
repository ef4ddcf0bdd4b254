// The services the library model owns beside its store, as far as this build has them:
// the assistant,
// signatures, attachments and imports (the background-job runner and its performers live
// with the store). Each does the least the model's start-up, saving and quitting ask of it
// and is otherwise idle. Main thread only.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraNotes/Services/SignatureService.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tovra {

class NoteStore;

// The on-device assistant. Without an on-device model it offers no related words.
class AIService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void start() { m_started = true; }
    bool started() const { return m_started; }
    // Related words for a search text, or nothing.
    QFuture<std::optional<std::vector<QString>>> expansion(const QString &text);
    // Stands in for the on-device model where one is available (tests).
    std::function<std::optional<std::vector<QString>>(const QString &)> expander;

    // Notebooks whose notes the assistant never sees.
    const QSet<QString> &keptOut() const { return m_keptOut; }
    void setNotebook(const QString &notebookID, bool keptOut);
    // How many notes the topic index has described; none without a topic index.
    std::optional<int> describedCount() const { return m_described; }
    void setDescribedCount(std::optional<int> count);
    // Notes about the same things as `noteID`, best first; none without a topic index.
    QFuture<std::vector<NoteSummary>> relatedNotes(NoteStore &store, const QString &noteID, int limit);
    std::function<std::vector<NoteSummary>(const QString &, int)> relatedFinder;

signals:
    void keptOutChanged();
    void statusChanged();

private:
    bool m_started = false;
    QSet<QString> m_keptOut;
    std::optional<int> m_described;
};

// Progress of a file import.
struct ImportRun {
    bool running = false;
    int done = 0;
    int total = 0;
    QString current;
    QStringList results;
};

} // namespace tovra
