// The services the library model owns beside its store, as far as this build has them:
// the calendar mirror, the assistant,
// signatures, attachments, imports and the background-job runner. Each does the least the
// model's start-up, saving and quitting ask of it and is otherwise idle. Main thread only,
// except WorkerPerformer's values.
#pragma once

#include "TovraCore/Entities.h"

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

class QClipboard;

namespace tovra {

class NoteStore;

class CalendarService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QFuture<void> load(bool refreshing);
};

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

// Attachments: the pasteboard it copies through, notices, remote pictures, imports.
class ResourceLibrary : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QClipboard *pasteboard = nullptr; // Not owned.
    std::function<void(const QString &)> onNotice;
    void startRemoteImages() { ++m_remoteImageStarts; }
    int remoteImageStarts() const { return m_remoteImageStarts; }
    // No imports run in the background yet.
    bool finishImportsSynchronously() { return true; }

private:
    int m_remoteImageStarts = 0;
};

class SignatureService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QPointer<ResourceLibrary> resources;
};

// Progress of a file import.
struct ImportRun {
    bool running = false;
    int done = 0;
    int total = 0;
    QString current;
    QStringList results;
};

// How background jobs run.
class JobPerformer {
public:
    virtual ~JobPerformer() = default;
};

// Runs jobs in a child process: always the running executable itself with the job-worker
// switch, never a program named from outside.
class WorkerPerformer : public JobPerformer {
public:
    WorkerPerformer(QString executable, QStringList arguments, std::uint64_t memoryLimit,
                    std::chrono::seconds textTimeLimit, std::chrono::seconds thumbnailTimeLimit)
        : executable(std::move(executable)), arguments(std::move(arguments)), memoryLimit(memoryLimit),
          textTimeLimit(textTimeLimit), thumbnailTimeLimit(thumbnailTimeLimit) {}
    const QString executable;
    const QStringList arguments;
    const std::uint64_t memoryLimit;
    const std::chrono::seconds textTimeLimit;
    const std::chrono::seconds thumbnailTimeLimit;
};

} // namespace tovra
