/*
 * Follows pictures referred to by web address from paste to download. ingestRemote puts up an
 * importing placeholder, queues requests in the store and schedules wakeRemoteImages; the outcomes
 * go to handleRemote, which settles each id by updating pendingRemote, m_failedRemote and m_infos
 * together. loadRemoteImages refills the pending and failed records from the requests the store
 * still holds. Failures stay in m_failedRemote, where failedRemoteImages can list them, until
 * remoteImagesReplaced clears them both here and in the store.
 */
#include "TovraNotes/Services/ResourceLibrary.h"

#include "TovraPlatform/Continuation.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/RemoteImageRunner.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantMap>

namespace tovra {

namespace {

QVariantMap remotePayload(const PastedImage &image)
{
    QVariantMap map{{QStringLiteral("src"), image.src}};
    // The key is left out when there is no alt text, so a receiver can tell that apart from an
    // empty one.
    if (image.alt)
        map.insert(QStringLiteral("alt"), *image.alt);
    return map;
}

} // namespace

QFuture<void> ResourceLibrary::loadRemoteImages()
{
    if (!m_store)
        return QtFuture::makeReadyFuture();
    QPointer<ResourceLibrary> self(this);
    return whenDone(
        this, m_store->resources().remoteImages(),
        [self](const std::vector<RemoteImageRequest> &requests) {
            for (const RemoteImageRequest &request : requests) {
                // A failed request is kept whole because its src and alt are needed to report it
                // later; a pending one needs only its id.
                if (request.failed)
                    self->m_failedRemote[request.id] = request;
                else
                    self->pendingRemote.insert(request.id);
            }
        },
        [] {});
}

QFuture<void> ResourceLibrary::handleRemote(const std::vector<RemoteImageOutcome> &outcomes)
{
    QVariantMap failedImages;
    QSet<QString> failedIDs;
    QSet<QString> stored;
    for (const RemoteImageOutcome &outcome : outcomes) {
        switch (outcome.kind) {
        case RemoteImageOutcome::Kind::stored:
            pendingRemote.remove(outcome.id);
            // The entry may still be the importing placeholder. It goes together with the
            // requested mark, so the prefetch below starts with nothing remembered for this id.
            m_infos.erase(outcome.id);
            m_requested.remove(outcome.id);
            // A load still running may have read the library before the picture was stored.
            m_infoLoads.erase(outcome.id);
            stored.insert(outcome.id);
            break;
        case RemoteImageOutcome::Kind::failed: {
            // Without the request there is no src or alt to report, so the outcome changes nothing
            // and the id stays pending.
            if (!outcome.request)
                break;
            pendingRemote.remove(outcome.id);
            m_failedRemote[outcome.id] = *outcome.request;
            if (const auto info = m_infos.find(outcome.id); info != m_infos.end()) {
                info->second.state = ResourceDisplayInfo::State::failed;
                info->second.failure = QStringLiteral("Couldn't download");
            }
            failedImages.insert(outcome.id, remotePayload(outcome.request->image()));
            failedIDs.insert(outcome.id);
            break;
        }
        // Still waiting means the id stays in pendingRemote; a dropped one leaves it without being
        // recorded or reported as a failure.
        case RemoteImageOutcome::Kind::waiting: break;
        case RemoteImageOutcome::Kind::dropped: pendingRemote.remove(outcome.id); break;
        }
    }
    // Captures copies because it may run after this function has returned. With one stored and one
    // failed picture in a batch, the failure is reported once the prefetch of the stored one is
    // done; with no stored picture it is reported at once.
    auto reportFailures = [failedImages, failedIDs](ResourceLibrary *library) {
        if (failedImages.isEmpty())
            return;
        library->post(failedIDs);
        emit EditorNotifications::shared().remoteImagesFailed({{QStringLiteral("images"), failedImages}});
    };
    if (stored.isEmpty()) {
        reportFailures(this);
        return QtFuture::makeReadyFuture();
    }
    QPointer<ResourceLibrary> self(this);
    return whenDone(this, prefetch(stored), [self, reportFailures] { reportFailures(self.data()); }, [] {});
}

bool ResourceLibrary::acceptsRemoteImage(const QString &source)
{
    return m_fetcher->rules().downloadURL(source).has_value();
}

void ResourceLibrary::ingestRemote(const std::vector<std::pair<QString, PastedImage>> &images,
                                   const std::optional<QString> &noteID)
{
    if (images.empty())
        return;
    QSet<QString> ids;
    for (const auto &[id, image] : images) {
        ResourceDisplayInfo info;
        info.id = id;
        info.filename = image.alt.value_or(QString());
        info.kind = ResourceDisplayInfo::Kind::image;
        // A width without a height gets a height of 0.625 times the width: 400 wide gives 400 by
        // 250. Without a width the size stays unset, even if a height is known.
        if (image.width)
            info.pointSize = QSizeF(*image.width, image.height.value_or(*image.width * 0.625));
        info.state = ResourceDisplayInfo::State::importing;
        m_infos[id] = info;
        pendingRemote.insert(id);
        ids.insert(id);
    }
    post(ids);
    const Instant now = Instant::now();
    std::vector<RemoteImageRequest> requests;
    for (const auto &[id, image] : images)
        requests.push_back(RemoteImageRequest::make(id, image.src, image.alt, noteID, now));
    try {
        // A missing store is thrown so that it takes the same path as a queueing error: every
        // picture of the paste ends up failed instead of importing forever.
        if (!m_store)
            throw std::runtime_error("no library");
        m_store->resources().queueRemoteImagesSynchronously(requests);
    } catch (const std::exception &) {
        qCWarning(logApp, "Queueing pasted pictures failed");
        std::vector<RemoteImageOutcome> outcomes;
        for (RemoteImageRequest request : requests) {
            request.failed = true;
            outcomes.push_back(RemoteImageOutcome::failedFor(std::move(request)));
        }
        // Runs from the event loop, after the caller has finished, so the failure signal can't
        // arrive in the middle of the paste. With this as context, the call is dropped if the
        // library is destroyed first.
        QTimer::singleShot(0, this, [this, outcomes] { handleRemote(outcomes); });
        return;
    }
    QTimer::singleShot(0, this, [this] { wakeRemoteImages(); });
}

std::map<QString, PastedImage> ResourceLibrary::failedRemoteImages() const
{
    std::map<QString, PastedImage> images;
    for (const auto &[id, request] : m_failedRemote)
        images.emplace(id, request.image());
    return images;
}

void ResourceLibrary::remoteImagesReplaced(const QSet<QString> &ids)
{
    // The in-memory record goes at once, store or no store, so failedRemoteImages stops listing
    // these ids before the deferred store calls run.
    for (const QString &id : ids)
        m_failedRemote.erase(id);
    if (!m_store)
        return;
    QStringList sorted(ids.begin(), ids.end());
    // A QSet has no defined order; sorting makes the order of the store calls repeatable.
    sorted.sort();
    NoteStore *store = m_store;
    QTimer::singleShot(0, this, [store, sorted] {
        // The writer runs them one after another; a failure leaves the request to be reported again.
        for (const QString &id : sorted)
            store->resources().forgetRemoteImage(id);
    });
}

} // namespace tovra
