// The library's one import of chosen files in progress, observed by the Import pane and run
// by File › Import Files… and the pane alike: its progress while the importer works on a pool
// thread (each report reaches this thread by a blocking queued call, so they arrive in order)
// and the items of the last run. A run goes on when the pane closes. Main thread only.
#pragma once

#include "TovraNotes/Services/FileImporter.h"

#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class AppModel;

class ImportRun : public QObject {
    Q_OBJECT

public:
    explicit ImportRun(AppModel &model, QObject *parent = nullptr);
    // Ends a run in progress after its current file, waiting for it.
    ~ImportRun() override;

    bool running() const { return m_running; }
    int done() const { return m_done; }
    int total() const { return m_total; }
    const QString &current() const { return m_current; }
    const std::vector<FileImporter::Item> &results() const { return m_results; }

    // Sealed-note files go to the sealed inbox; the rest are imported into `into` when it is
    // a loaded notebook (else the default one), then the lists and tasks reload. Empty, and
    // nothing changed, while a run is going on or when nothing but sealed files is left.
    QFuture<std::vector<FileImporter::Item>> run(const QList<QUrl> &urls, const std::optional<QString> &into);

    // Ends a run in progress after its current file, without waiting; the future ends with the
    // run, its lists reloaded (at once when none runs).
    QFuture<void> stop();

    // Called on the worker between a folder's files; true stops the folder there (tests).
    void setCancellation(std::function<bool()> cancelled) { m_cancellation = std::move(cancelled); }

    // The files a run stopped by stop() (a quit) left out, kept in the settings under the
    // library's database path (NoteStore::url) until that library's next start takes them to
    // tell the user; empty when none.
    static QStringList takeLeftOut(const QString &library);

signals:
    void runningChanged();
    void progressChanged();
    void resultsChanged();

private:
    void setRunning(bool running);
    void setProgress(int done, int total, const QString &current);
    void setResults(std::vector<FileImporter::Item> results);

    AppModel &m_model;
    bool m_running = false;
    int m_done = 0;
    int m_total = 0;
    QString m_current;
    std::vector<FileImporter::Item> m_results;
    std::function<bool()> m_cancellation;
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    QFuture<std::vector<FileImporter::Item>> m_work;
    QFuture<void> m_finished;
};

} // namespace tovra
