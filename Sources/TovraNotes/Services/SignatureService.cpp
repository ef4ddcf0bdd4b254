/*
 * Keeps a main-thread copy of the saved signatures in step with the store and runs each change as
 * a chain of futures. Calls go out through the function table m_backend, and their callbacks
 * update the cached list, pictures, error text and undo state. A successful change ends in a
 * refresh, which rereads the list and then fetches the pictures not cached yet. A store failure
 * arrives as a future holding an exception, which Qt also reports as cancelled, so the isCanceled
 * checks are the failure checks. Undo steps hold only ids and come back in through apply, while
 * menus and pixmaps are built from the caches alone.
 */
#include "TovraNotes/Services/SignatureService.h"

#include "TovraFoundation/UserText.h"
#include "TovraNotes/Support/MenuItemNames.h"

#include "TovraFoundation/ID.h"
#include "TovraInk/InkExtractor.h"
#include "TovraInk/PNG.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QUndoCommand>
#include <QtGui/QUndoStack>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProxyStyle>

namespace tovra {

namespace {

// Gives a future that has already finished with a StoreError, so callers handle it on the same
// path as a real store failure. Setting the exception also marks the future as cancelled.
template <typename T>
QFuture<T> failedFuture()
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(StoreError(StoreError::Kind::sqlite)));
    promise.finish();
    return promise.future();
}

// One undo step: undoing it applies (restoring, deleting), redoing the reverse. Pushed after the
// operation already ran, so the stack's first redo does nothing.
class SignatureStep : public QUndoCommand {
public:
    // A delete of A is stored as restoring A and deleting nothing. A replacement of A by B is
    // stored as restoring A and deleting B. Redo passes the same two values swapped.
    SignatureStep(SignatureService *service, std::optional<QString> restoring, std::optional<QString> deleting,
                  const QString &actionName)
        : QUndoCommand(actionName), m_service(service), m_restoring(std::move(restoring)),
          m_deleting(std::move(deleting))
    {
    }
    void undo() override
    {
        if (m_service)
            m_service->apply(m_restoring, m_deleting);
    }
    void redo() override
    {
        // QUndoStack::push calls redo at once. Without this flag the operation that has just
        // completed would be sent to the store a second time.
        if (m_pushed && m_service)
            m_service->apply(m_deleting, m_restoring);
        m_pushed = true;
    }

private:
    // The stack belongs to the caller and may outlive the service. The pointer then turns null and
    // the step does nothing.
    QPointer<SignatureService> m_service;
    std::optional<QString> m_restoring, m_deleting;
    bool m_pushed = false;
};

// Menu item pictures at their own 72 x 24 rather than the small icon square.
class MenuPictureStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // This metric is a single number used for both sides of a square, so the longer side, 72,
        // is returned. A smaller value would shrink the wide pictures.
        if (metric == PM_SmallIconSize)
            return SignatureService::menuPictureSize.width();
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Judges by the window background: a lightness of 0.12 counts as dark, 0.95 as light. The palette
// is read on each call, so a pixmap made earlier keeps the variant it was drawn with.
bool darkPalette()
{
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

// Spaces and tabs only.
QString trimmedOfBlanks(QString text)
{
    // The range is [start, end). Two blanks, "Jo" and one blank give start 2 and end 4. With
    // nothing but blanks, start reaches end, the second loop doesn't run and the result is empty.
    // Line breaks are kept.
    qsizetype start = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// The functions are matched to the struct's fields by position alone. Several share a signature,
// such as remove and restore, so swapping two of those entries would still compile and do the
// wrong operation.
SignatureBackend SignatureBackend::of(NoteStore &store)
{
    NoteStoreSignatures *s = &store.signatures();
    return {
        [s](bool deleted) { return s->signatures(deleted); },
        [s](const QByteArray &png, const QString &name, const QString &id) { return s->addSignature(png, name, id); },
        [s](const QString &id, const QString &name) { return s->renameSignature(id, name); },
        [s](const std::vector<QString> &ids) { return s->reorderSignatures(ids); },
        [s](const QString &id) { return s->deleteSignature(id); },
        [s](const QString &id) { return s->restoreSignature(id); },
        [s](const QString &id) { return s->signaturePNG(id); },
        [s](const QString &id, double width) {
            // Only the attachment's id, its file name and the block go on to the service; the
            // store's own record type stays behind this table.
            return tovra::then(s->signatureImage(id, width), [](const NoteStoreSignatures::PlacedResource &placed) {
                return SignaturePlaced{placed.resource.id, placed.resource.filename, placed.block};
            });
        },
        [s](const QByteArray &pdf, const QString &original) {
            return tovra::then(s->importSignedPDF(pdf, original), [](const NoteStoreSignatures::PlacedResource &placed) {
                return SignaturePlaced{placed.resource.id, placed.resource.filename, placed.block};
            });
        },
        [r = &store.resources()](const QString &id) {
            using Read = std::pair<QString, QByteArray>;
            // The read takes two steps, the record and then its bytes, and either may end it. The
            // shared promise lets both callbacks complete the one future that is returned right
            // away.
            auto promise = std::make_shared<QPromise<Read>>();
            promise->start();
            tovra::then(r->resource(id), [r, promise](QFuture<std::optional<ResourceRecord>> found) {
                try {
                    const std::optional<ResourceRecord> record = resultOf(found);
                    // A missing record isn't an error for the lookup itself, so it is turned into
                    // one here and reaches the caller through the catch below.
                    if (!record)
                        throw StoreError(StoreError::Kind::notFound);
                    // The name is copied into the callback because the record is local to the
                    // outer one and is gone by the time the bytes arrive.
                    tovra::then(r->resourceData(*record), [promise, name = record->filename](QFuture<QByteArray> data) {
                                                      try {
                                                          promise->addResult(Read{name, resultOf(data)});
                                                      } catch (const std::exception &) {
                                                          promise->setException(std::current_exception());
                                                      }
                                                      promise->finish();
                                                  });
                } catch (const std::exception &) {
                    // Covers a failed lookup and a missing record. The inner callback never runs
                    // in those cases, so the promise has to be finished here.
                    promise->setException(std::current_exception());
                    promise->finish();
                }
            });
            return promise->future();
        },
    };
}

// Without a store the service gets a table whose functions all return failed futures, so no method
// below needs a null check. The entries follow the same field order as in SignatureBackend::of.
SignatureService::SignatureService(NoteStore *store, QObject *parent)
    : SignatureService(store ? SignatureBackend::of(*store)
                             : SignatureBackend{[](bool) { return failedFuture<std::vector<Signature>>(); },
                                                [](const QByteArray &, const QString &, const QString &) {
                                                    return failedFuture<Signature>();
                                                },
                                                [](const QString &, const QString &) { return failedFuture<Signature>(); },
                                                [](const std::vector<QString> &) {
                                                    return failedFuture<std::vector<Signature>>();
                                                },
                                                [](const QString &) { return failedFuture<Signature>(); },
                                                [](const QString &) { return failedFuture<Signature>(); },
                                                [](const QString &) { return failedFuture<QByteArray>(); },
                                                [](const QString &, double) { return failedFuture<SignaturePlaced>(); },
                                                [](const QByteArray &, const QString &) {
                                                    return failedFuture<SignaturePlaced>();
                                                },
                                                [](const QString &) {
                                                    return failedFuture<std::pair<QString, QByteArray>>();
                                                }},
                       parent)
{
}

SignatureService::SignatureService(SignatureBackend backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
    // The box is shown without blocking, so the caller carries on at once. It deletes itself on
    // closing, which also frees it when there is no window to own it.
    alert = [](QWidget *window, const QString &text) {
        auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        box->show();
    };
    // QMenu::popup returns before anything is chosen; the choice arrives through the menu's
    // signal. Without a widget the point is taken as a global position.
    popUp = [](QMenu *menu, QWidget *relativeTo, QPoint at) {
        menu->popup(relativeTo ? relativeTo->mapToGlobal(at) : at);
    };
}

SignatureService::~SignatureService() = default;

// The new list is stored before the signal goes out, so a slot that reads signatures() sees it. An
// equal list emits nothing, which keeps repeated refreshes from redrawing views. The two setters
// below work the same way.
void SignatureService::setSignatures(std::vector<Signature> signatures)
{
    if (signatures == m_signatures)
        return;
    m_signatures = std::move(signatures);
    emit signaturesChanged();
}

void SignatureService::setRecentlyDeleted(std::optional<Signature> signature)
{
    if (signature == m_recentlyDeleted)
        return;
    m_recentlyDeleted = std::move(signature);
    emit recentlyDeletedChanged();
}

void SignatureService::setErrorMessage(std::optional<QString> message)
{
    // Operations clear the message when they start. This check makes that silent when there was
    // none.
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

std::optional<SignatureService::Decoded> SignatureService::decode(const QByteArray &png)
{
    std::optional<RGBAImage> picture;
    try {
        // Only PNGError becomes "no picture"; any other exception leaves the function and ends up
        // in the future of whoever ran it. No member is touched, which is what lets the decoding
        // run on the pool.
        picture = PNG::decode(png);
    } catch (const PNGError &) {
        return std::nullopt;
    }
    return Decoded{picture->toImage(), InkExtractor::darkAppearanceVariant(*picture).toImage()};
}

void SignatureService::show(const Decoded &decoded, const QString &id)
{
    // For an id not seen before, the lookup inserts a null image, which differs from any real
    // picture, so the first picture is stored and announced too.
    if (m_pictures[id] != decoded.picture) {
        m_pictures[id] = decoded.picture;
        emit picturesChanged();
    }
    // A picture without a dark variant removes the one cached earlier. Otherwise a dark palette
    // would go on showing the old variant beside the new picture.
    if (!decoded.dark.isNull()) {
        if (m_darkPictures[id] != decoded.dark) {
            m_darkPictures[id] = decoded.dark;
            emit darkPicturesChanged();
        }
    } else if (m_darkPictures.erase(id)) {
        emit darkPicturesChanged();
    }
}

QFuture<void> SignatureService::refresh()
{
    // Each refresh takes the next number. If number 2 starts while read 1 is still running, read 1
    // finds 1 != 2 when it lands and only finishes its own future, whichever read comes back
    // first.
    const quint64 generation = ++m_generation;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    whenFinished(this, m_backend.list(false), [this, generation, done](QFuture<std::vector<Signature>> read) {
        // The failure goes to the log alone and the future still finishes normally, so operations
        // that end in a refresh complete even when the reread fails. List, pictures and loaded
        // state stay as they were.
        if (read.isCanceled()) {
            qCCritical(logApp, "Loading signatures failed");
            done->finish();
            return;
        }
        // A newer refresh started meanwhile: its read is the one that counts.
        if (generation != m_generation) {
            done->finish();
            return;
        }
        std::vector<Signature> list = resultOf(read);
        // Collected before the list is moved into the member, as the local one can't be read after
        // that.
        std::vector<QString> missing;
        for (const Signature &signature : list)
            if (!m_pictures.count(signature.id))
                missing.push_back(signature.id);
        setSignatures(std::move(list));
        // Set once, after the list is in place, so a slot for loadedChanged already finds the
        // signatures. An empty list counts as loaded too.
        if (!m_loaded) {
            m_loaded = true;
            emit loadedChanged();
        }
        loadPictures(std::move(missing), generation, done);
    });
    // Finished when the service goes first.
    return result;
}

// Handles one id per call and then calls itself with the rest: [a, b] fetches a, then [b] fetches
// b, then [] finishes the promise. A refresh with nothing missing therefore finishes at once, and
// otherwise only after the last picture has been tried.
void SignatureService::loadPictures(std::vector<QString> ids, quint64 generation, std::shared_ptr<QPromise<void>> done)
{
    if (ids.empty()) {
        done->finish();
        return;
    }
    const QString id = ids.front();
    ids.erase(ids.begin());
    // Fetched and decoded off the main thread; one that can't be shows no picture and the next
    // is tried.
    auto decoding = std::make_shared<QPromise<std::optional<Decoded>>>();
    decoding->start();
    QFuture<std::optional<Decoded>> decoded = decoding->future();
    // This callback uses nothing but the promise, so it isn't tied to the service; the one below
    // touches members and is.
    afterFinished(m_backend.png(id), [decoding](QFuture<QByteArray> png) {
        if (png.isCanceled()) { // a failure: no value, the next is tried
            decoding->finish();
            return;
        }
        SharedPool::post([decoding, bytes = resultOf(png)] {
            try {
                decoding->addResult(decode(bytes));
            } catch (...) {
                // A throw must not leave the pool's task. Stored in the promise, it reaches the
                // callback below as a cancelled future.
                decoding->setException(std::current_exception());
            }
            decoding->finish();
        });
    });
    whenFinished(this, decoded,
                 [this, id, ids = std::move(ids), generation, done](QFuture<std::optional<Decoded>> finished) mutable {
                     // The cache is checked again because add may have stored this picture while
                     // the fetch was running. The picture already there is kept.
                     if (!finished.isCanceled() && resultOf(finished) && !m_pictures.count(id))
                         show(*resultOf(finished), id);
                     // Runs whatever became of this picture, so one failure can't keep the others
                     // from loading or leave the refresh's future open.
                     loadPictures(std::move(ids), generation, std::move(done));
                 });
}

void SignatureService::refreshIfLoaded()
{
    if (m_loaded)
        refresh();
}

// The steps run in order: store the signature, decode and cache its picture, refresh, then deliver
// the result. By then the list has normally been reread, so the caller can look the signature up.
QFuture<Signature> SignatureService::add(const QByteArray &png, const QString &name)
{
    setErrorMessage(std::nullopt);
    auto promise = std::make_shared<QPromise<Signature>>();
    promise->start();
    QFuture<Signature> result = promise->future();
    whenFinished(this, m_backend.add(png, name, ID::make()), [this, png, promise](QFuture<Signature> added) {
        try {
            // The future has already finished, so this doesn't block. It is called because it
            // rethrows the stored exception, which is then handed on unchanged.
            added.waitForFinished();
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        // A future cancelled without an exception gets past the wait above but holds no signature.
        // Reading its result would be invalid, so it is reported as a store error.
        if (added.resultCount() == 0) {
            promise->setException(std::make_exception_ptr(StoreError(StoreError::Kind::sqlite)));
            promise->finish();
            return;
        }
        const Signature signature = resultOf(added);
        // The picture is cached before the list reloads.
        whenFinished(this, SharedPool::async([png] { return decode(png); }),
                     [this, promise, signature](QFuture<std::optional<Decoded>> decoded) {
                         // A picture that doesn't decode isn't a failure of the add: the signature
                         // is already stored, so the list is refreshed and the signature delivered
                         // all the same.
                         if (!decoded.isCanceled() && resultOf(decoded))
                             show(*resultOf(decoded), signature.id);
                         whenFinished(this, refresh(), [promise, signature](QFuture<void>) {
                             promise->addResult(signature);
                             promise->finish();
                         });
                     });
    });
    return result;
}

QFuture<void> SignatureService::rename(const QString &id, const QString &name)
{
    setErrorMessage(std::nullopt);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    whenFinished(this, m_backend.rename(id, name), [this, done](QFuture<Signature> renamed) {
        // The failure is told only through errorMessage; the returned future finishes normally
        // either way. The refresh follows in both cases, so the list shows the name the store
        // holds.
        if (renamed.isCanceled())
            setErrorMessage(QStringLiteral("The signature couldn't be renamed."));
        whenFinished(this, refresh(), [done](QFuture<void>) { done->finish(); });
    });
    return result;
}

QFuture<void> SignatureService::deleteSignature(const QString &id, QUndoStack *undo)
{
    setErrorMessage(std::nullopt);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    // The caller's stack may be destroyed while the store works. The pointer is then null and
    // registerUndo skips the step.
    QPointer<QUndoStack> stack(undo);
    whenFinished(this, m_backend.remove(id), [this, id, stack, done](QFuture<Signature> deleted) {
        // Nothing was deleted, so no undo step is added, recentlyDeleted keeps its value and the
        // list needs no reread.
        if (deleted.isCanceled()) {
            setErrorMessage(QStringLiteral("The signature couldn't be deleted."));
            done->finish();
            return;
        }
        setRecentlyDeleted(resultOf(deleted));
        registerUndo(id, std::nullopt, deleteActionName, stack.data());
        whenFinished(this, refresh(), [done](QFuture<void>) { done->finish(); });
    });
    return result;
}

void SignatureService::registerUndo(const std::optional<QString> &restoring, const std::optional<QString> &deleting,
                                    const QString &actionName, QUndoStack *undo)
{
    // The stack takes ownership of the step. Without a stack the change stands but has no undo
    // step.
    if (undo)
        undo->push(new SignatureStep(this, restoring, deleting, actionName));
}

// Restores first and deletes second. Undoing a replacement of A by B restores A, then removes B.
// If the removal fails, both are live, the message is set and the refresh shows what the store
// holds.
QFuture<void> SignatureService::apply(const std::optional<QString> &restoring, const std::optional<QString> &deleting)
{
    setErrorMessage(std::nullopt);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    // QUndoCommand::undo returns nothing, so undoDelete picks up the future of the step it
    // triggered from here.
    m_lastStep = result;
    auto finish = [this, done](bool ok) {
        if (!ok)
            setErrorMessage(QStringLiteral("The signature couldn't be changed."));
        whenFinished(this, refresh(), [done](QFuture<void>) { done->finish(); });
    };
    // The arguments are captured as copies, because the references passed in may be gone when the
    // restore completes.
    auto remove = [this, restoring, deleting, finish]() {
        if (!deleting) {
            finish(true);
            return;
        }
        whenFinished(this, m_backend.remove(*deleting), [this, restoring, finish](QFuture<Signature> deleted) {
            if (deleted.isCanceled()) {
                finish(false);
                return;
            }
            // Only a plain delete is offered for bringing back. When the step also restored a
            // signature, it was a swap and the offer is left as it is.
            if (!restoring)
                setRecentlyDeleted(resultOf(deleted));
            finish(true);
        });
    };
    if (!restoring) {
        remove();
        return result;
    }
    whenFinished(this, m_backend.restore(*restoring), [this, restoring, remove, finish](QFuture<Signature> restored) {
        // A failed restore deletes nothing.
        if (restored.isCanceled()) {
            finish(false);
            return;
        }
        // Withdraws the offer once that signature is back, for example after an undo from the
        // stack. An offer for another signature stays.
        if (m_recentlyDeleted && m_recentlyDeleted->id == *restoring)
            setRecentlyDeleted(std::nullopt);
        remove();
    });
    return result;
}

QFuture<void> SignatureService::undoDelete(QUndoStack *undo)
{
    if (!m_recentlyDeleted)
        return tasks_internal::readyFuture();
    // Copied first, since the next line clears the member. Clearing it before the store work
    // starts means a second call returns at once and doesn't restore twice.
    const Signature deleted = *m_recentlyDeleted;
    setRecentlyDeleted(std::nullopt);
    if (undo && undo->canUndo() && undo->undoText() == deleteActionName) {
        // The step's own undo restores it and leaves the redo behind.
        undo->undo();
        // The undo above runs apply before it returns, so m_lastStep is already the future of this
        // very restore.
        return ownFuture(m_lastStep); // the caller's own: the step's work may be continued elsewhere too
    }
    // This way works without the stack, so it adds no redo step.
    return apply(deleted.id, std::nullopt);
}

QFuture<void> SignatureService::replace(const QString &oldID, const Signature &replacement, QUndoStack *undo)
{
    setErrorMessage(std::nullopt);
    std::vector<QString> order;
    for (const Signature &signature : m_signatures)
        order.push_back(signature.id == oldID ? replacement.id : signature.id);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    QPointer<QUndoStack> stack(undo);
    // Shared by both outcomes and captured by value, since the callbacks run after replace has
    // returned. The undo step is pushed before the refresh, so it is on the stack when the
    // returned future finishes.
    auto finish = [this, oldID, replacement, stack, done](bool ok) {
        if (!ok)
            setErrorMessage(QStringLiteral("The old signature couldn't be removed."));
        // Registered either way: undoing keeps the old one and removes the new one.
        registerUndo(oldID, replacement.id, replaceActionName, stack.data());
        whenFinished(this, refresh(), [done](QFuture<void>) { done->finish(); });
    };
    whenFinished(this, m_backend.remove(oldID), [this, order, finish](QFuture<Signature> deleted) {
        if (deleted.isCanceled()) {
            finish(false);
            return;
        }
        // The new order is sent only after the removal succeeded. It was built from the list as it
        // stood when replace was called, so a refresh in between doesn't alter it.
        whenFinished(this, m_backend.reorder(order),
                     [finish](QFuture<std::vector<Signature>> reordered) { finish(!reordered.isCanceled()); });
    });
    return result;
}

std::optional<QPixmap> SignatureService::adaptivePicture(const QString &id, QSize size) const
{
    const auto picture = m_pictures.find(id);
    // An empty size has no pixels to paint on, so it gives none, like a picture that isn't cached.
    if (picture == m_pictures.end() || size.isEmpty())
        return std::nullopt;
    const QImage *chosen = &picture->second;
    // A signature without a dark variant falls back to its normal picture, so it still shows under
    // a dark palette.
    if (darkPalette())
        if (const auto dark = m_darkPictures.find(id); dark != m_darkPictures.end())
            chosen = &dark->second;
    QPixmap out(size);
    out.fill(Qt::transparent);
    // A side below 2 pixels counts as 1.
    const double w = chosen->width() < 2 ? 1 : chosen->width();
    const double h = chosen->height() < 2 ? 1 : chosen->height();
    // The smaller ratio keeps the whole picture visible in its proportions. A 300 x 50 picture in
    // 72 x 24 gives min(0.24, 0.48) = 0.24, so it is drawn 72 x 12 and starts 6 pixels down.
    // Pictures smaller than the area are scaled up.
    const double scale = std::min(size.width() / w, size.height() / h);
    const QSizeF drawn(w * scale, h * scale);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn),
                      *chosen);
    return out;
}

QString SignatureService::menuTitle(const QString &name, int limit)
{
    limit = std::max(1, limit);
    // Cutting only at these positions keeps an emoji or a letter with combining accents whole.
    std::vector<qsizetype> bounds; // start of each grapheme cluster, then the end
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    // The end of the name is left out here so that the number of entries equals the number of
    // clusters. An empty name gives none and is returned unchanged below.
    for (qsizetype at = 0; at >= 0 && at < name.size(); at = finder.toNextBoundary())
        bounds.push_back(at);
    const qsizetype count = qsizetype(bounds.size());
    if (count <= limit)
        return name;
    // Added after counting, so that index count is valid when the tail is empty. With limit 1,
    // head and tail are both 0 and the result is the ellipsis alone.
    bounds.push_back(name.size());
    // One cluster is set aside for the ellipsis and an odd one goes to the tail. With limit 6,
    // "Signature" has head 2 and tail 3 and becomes "Si…ure"; limit 60 gives 29 and 30.
    const qsizetype head = (limit - 1) / 2, tail = limit - 1 - head;
    return trimmedOfBlanks(name.left(bounds[size_t(head)])) + QStringLiteral("\u2026")
        + trimmedOfBlanks(name.mid(bounds[size_t(count - tail)]));
}

QMenu *SignatureService::pickerMenu(std::function<void(std::optional<Signature>)> choose, QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Signature"), parent);
    // The handler lives exactly as long as the menu; the list is the one of this moment.
    auto *handler = new QObject(menu);
    // A copy of the signatures offered. A refresh while the menu is open can't leave an item
    // pointing at something gone, and the choice is delivered as it was when the menu was built.
    std::map<QString, Signature> byID;
    for (const Signature &signature : m_signatures) {
        const QString title = menuTitle(signature.name, menuTitleLimit);
        // A name's "&" is a plain character here, not a keyboard accelerator.
        QAction *action = menu->addAction(asMenuText(title));
        action->setData(signature.id);
        MenuItemNames::setSpokenName(action, signature.name + QStringLiteral(", signature"));
        // The full name is given only where the title was shortened, as it would repeat the item's
        // text otherwise.
        if (title != signature.name)
            action->setToolTip(asPlainToolTip(signature.name));
        // An item whose picture isn't cached yet goes without an icon; a picture that loads later
        // isn't added to an open menu.
        if (const std::optional<QPixmap> picture = adaptivePicture(signature.id, menuPictureSize))
            action->setIcon(QIcon(*picture));
        byID.emplace(signature.id, signature);
    }
    menu->addSeparator();
    QAction *fresh = menu->addAction(QStringLiteral("New Signature\u2026"));
    // Carries no id, so the lookup in the handler finds no signature and choose gets none, which
    // stands for a new one.
    fresh->setData(QVariant());
    // QMenu doesn't show its actions' tooltips unless asked to, so the full names set above would
    // never appear.
    menu->setToolTipsVisible(true);
    auto *style = new MenuPictureStyle;
    // QWidget::setStyle doesn't take ownership. Making the menu the parent frees the style
    // together with it.
    style->setParent(menu);
    menu->setStyle(style);
    // Nothing is called when the menu is dismissed without a choice, so the caller can't count on
    // choose running.
    connect(menu, &QMenu::triggered, handler,
            [choose = std::move(choose), byID = std::move(byID)](QAction *action) {
                const auto found = byID.find(action->data().toString());
                choose(found == byID.end() ? std::nullopt : std::optional<Signature>(found->second));
            });
    return menu;
}

} // namespace tovra
