#include "TovraNotes/Library/ImportRun.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteImport.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QThread>

namespace tovra {

namespace {
// Kept per library: another library opened next has nothing to do with this run's files.
QString leftOutKey(const QString &library)
{
    const QByteArray where = QFileInfo(library).absoluteFilePath().toUtf8();
    return QStringLiteral("import.leftOutAtQuit/")
           + QString::fromLatin1(QCryptographicHash::hash(where, QCryptographicHash::Sha256).toHex());
}
} // namespace

QStringList ImportRun::takeLeftOut(const QString &library)
{
    Settings settings;
    const QString key = leftOutKey(library);
    const QStringList left = settings.backing().value(key).toStringList();
    if (!left.isEmpty())
        settings.backing().remove(key);
    return left;
}

ImportRun::ImportRun(AppModel &model, QObject *parent) : QObject(parent), m_model(model) {}

ImportRun::~ImportRun()
{
    m_closing->store(true);
    // The worker may be waiting on a progress call to this thread: deliver those while waiting.
    while (m_work.isStarted() && !m_work.isFinished()) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        QThread::msleep(2);
    }
}

QFuture<void> ImportRun::stop()
{
    m_closing->store(true);
    return m_running ? m_finished : QtFuture::makeReadyFuture();
}

void ImportRun::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    emit runningChanged();
}

void ImportRun::setProgress(int done, int total, const QString &current)
{
    if (m_done == done && m_total == total && m_current == current)
        return;
    m_done = done;
    m_total = total;
    m_current = current;
    emit progressChanged();
}

void ImportRun::setResults(std::vector<FileImporter::Item> results)
{
    if (m_results == results)
        return;
    m_results = std::move(results);
    emit resultsChanged();
}

QFuture<std::vector<FileImporter::Item>> ImportRun::run(const QList<QUrl> &urls, const std::optional<QString> &into)
{
    const QList<QUrl> rest = NoteImport::takeSealedFiles(urls);
    QStringList paths;
    for (const QUrl &url : rest)
        if (url.isLocalFile())
            paths << url.toLocalFile();
    auto promise = std::make_shared<QPromise<std::vector<FileImporter::Item>>>();
    promise->start();
    if (m_running || paths.isEmpty()) {
        promise->addResult(std::vector<FileImporter::Item>{});
        promise->finish();
        return promise->future();
    }
    setRunning(true);
    setResults({});
    setProgress(0, int(paths.size()), QFileInfo(paths.front()).fileName());

    std::optional<QString> notebook;
    if (into)
        for (const Notebook &known : m_model.organization().notebooks())
            if (known.id == *into)
                notebook = into;

    QPointer<ImportRun> self(this);
    // A run stopped before this one doesn't stop it.
    m_closing = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> closing = m_closing;
    const std::function<bool()> cancellation = m_cancellation;
    FileImporter importer(m_model.store());
    importer.setCancelled([closing, cancellation] { return closing->load() || (cancellation && cancellation()); });
    const FileImporter::Progress progress = [self, closing](int done, int total, const QString &current) {
        if (closing->load() || !self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, done, total, current] {
                if (self)
                    self->setProgress(done, total, current);
            },
            Qt::BlockingQueuedConnection);
    };
    // On a thread of its own: the importer waits on the media worker (a minute at most a file),
    // which as a pool job would hold the pool's only thread on one core.
    m_work = workAlone<std::vector<FileImporter::Item>>(
        [importer, paths, notebook, progress] { return importer.importItems(paths, notebook, progress); });
    AppModel *model = &m_model;
    const QString library = m_model.store().url();
    whenFinished(this, m_work, [this, model, promise, closing, library](QFuture<std::vector<FileImporter::Item>> finished) {
        // The importer throws nothing; a failure here is a thread that didn't start.
        std::vector<FileImporter::Item> items;
        if (finished.isValid() && finished.resultCount() > 0)
            items = resultOf(finished);
        else
            model->presentation().setErrorMessage(QString::fromLatin1(NoteImport::notStarted));
        // The run wrote notes far past what the user reads; the store's caches needn't keep them.
        model->store().releaseCacheMemory();
        // Stopped by a quit: no one sees these results, so the next start names what was left out.
        QStringList leftOut;
        for (const FileImporter::Item &item : items)
            leftOut += item.leftOut;
        if (closing->load() && !leftOut.isEmpty()) {
            Settings settings;
            const QString key = leftOutKey(library);
            settings.backing().setValue(key, settings.backing().value(key).toStringList() + leftOut);
            settings.backing().sync();
        }
        QPointer<ImportRun> self(this);
        NoteImport::refreshAfterImport(*model, [self, promise, items] {
            if (self) {
                self->setResults(items);
                self->setRunning(false);
            }
            promise->addResult(items);
            promise->finish();
        });
    });
    m_finished = QFuture<void>(promise->future());
    return promise->future();
}

} // namespace tovra
