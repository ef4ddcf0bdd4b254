// The signature service as the text views' provider: a signature into a note, and a signed
// copy of a PDF attachment right after the original.
#include "TovraEditor/SignatureEditing.h"
#include "TovraNotes/Services/PDFSigningSession.h"
#include "TovraNotes/Services/SignatureService.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/SignatureWriter.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QException>
#include <QtCore/QSet>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

namespace tovra {

namespace {

// The set is built on the first call, so install() and installed() see a ready object whichever of
// them runs first, even during static initialisation. The reference is mutable because install()
// writes through it.
SignatureWindows &installedSignatureWindows()
{
    static SignatureWindows windows;
    return windows;
}

// A text view in the editor's canvas: gone with the canvas (the view outlives it).
class TextViewSignatureNote : public SignatureNote {
public:
    // The view is kept as a plain pointer and its anchor widget as a QPointer, which turns null
    // when the widget is destroyed. That null is the only sign that the canvas is gone, so use
    // m_view only after alive() has returned true.
    explicit TextViewSignatureNote(TovraTextView &view) : m_view(&view), m_anchor(static_cast<TaskTextView &>(view).anchorWidget()) {}
    bool alive() const override { return !m_anchor.isNull(); }
    QWidget *window() const override { return m_anchor ? m_anchor->window() : nullptr; }
    void focus() override
    {
        if (m_anchor)
            m_anchor->setFocus(Qt::OtherFocusReason);
    }
    void insertSignatureImage(const Block &block) override
    {
        if (alive())
            SignatureEditing::insertSignatureImage(*m_view, block);
    }
    std::optional<TextRange> insertSignedCopy(const Block &block, const QString &originalID,
                                              std::optional<qsizetype> near) override
    {
        // An empty result covers two cases, a canvas that is gone and an insertion that gave no
        // range. saveSignedCopy treats both as a failed save.
        return alive() ? SignatureEditing::insertSignedCopy(*m_view, block, originalID, near) : std::nullopt;
    }

private:
    TovraTextView *m_view;
    QPointer<QWidget> m_anchor;
};

// Gives a finished future that carries the error, so a missing backend function goes down the same
// whenFinished path as a call that really failed, and callers need no second error branch.
template <typename T>
QFuture<T> signatureFlowFailure(std::exception_ptr error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::move(error));
    promise.finish();
    return promise.future();
}

// The value of a finished store call; none when it failed.
template <typename T>
std::optional<T> signatureFlowValue(const QFuture<T> &done)
{
    // The three caught kinds all become an empty value and their cause is dropped, which is why
    // the callers log and show one general text. An exception of another type passes through to
    // the caller.
    try {
        return resultOf(done);
    } catch (const AppError &) {
    } catch (const SignatureError &) {
    } catch (const QException &) {
    }
    return std::nullopt;
}

QWidget *noteWindow(const std::shared_ptr<SignatureNote> &note)
{
    // Null when there is no note or its canvas is gone; callers then pass that null on as the
    // parent of an alert or window.
    return note && note->alive() ? note->window() : nullptr;
}

} // namespace

std::shared_ptr<SignatureNote> SignatureNote::of(TovraTextView &view)
{
    return std::make_shared<TextViewSignatureNote>(view);
}

void SignatureWindows::install(SignatureWindows windows)
{
    // Replaces the whole set, so a handler left empty in the new one is not kept from the old.
    installedSignatureWindows() = std::move(windows);
}

const SignatureWindows &SignatureWindows::installed()
{
    return installedSignatureWindows();
}

const SignatureWindows &SignatureService::shownWindows() const
{
    // The two sets are not mixed. If the service's own set has only capture, it is still the one
    // used, and sign stays empty even when an installed one exists.
    return windows.capture || windows.sign ? windows : SignatureWindows::installed();
}

void SignatureService::insertSignature(TovraTextView &view, QWidget *relativeTo, QRectF rect)
{
    insertSignature(std::make_shared<TextViewSignatureNote>(view), relativeTo, rect);
}

void SignatureService::signPDF(const QString &resourceID, qsizetype location, TovraTextView &view)
{
    // The plain location becomes a filled optional here, so this path always hands a position on
    // to the placing of the signed copy.
    signPDF(resourceID, location, std::make_shared<TextViewSignatureNote>(view));
}

void SignatureService::insertSignature(const std::shared_ptr<SignatureNote> &note, QWidget *relativeTo, QRectF rect)
{
    // The widget can be destroyed while the list refreshes; the QPointer then reads null instead
    // of dangling.
    QPointer<QWidget> reference(relativeTo);
    // The choice waits for the refreshed list: with 0 signatures the capture opens, with 1 it goes
    // in at once, and from 2 on a menu asks.
    whenFinished(this, refresh(), [this, note, reference, rect](QFuture<void>) {
        if (!note->alive())
            return;
        if (m_signatures.empty()) {
            captureAndInsert(note);
            return;
        }
        if (m_signatures.size() == 1) {
            insert(m_signatures.front(), note);
            return;
        }
        // The menu stays open after this function returns, so its callback checks both the service
        // and the note again before using them.
        QPointer<SignatureService> self(this);
        QMenu *menu = pickerMenu(
            [self, note](std::optional<Signature> chosen) {
                if (!self || !note->alive())
                    return;
                // An empty choice stands for making a new signature, not for closing the menu
                // without choosing.
                if (chosen)
                    self->insert(*chosen, note);
                else
                    self->captureAndInsert(note);
            },
            reference);
        // Nothing here keeps the menu, so it has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        popUp(menu, reference, QPoint(int(rect.left()), int(rect.bottom()) + menuGap));
    });
}

QFuture<void> SignatureService::insert(const Signature &signature, const std::shared_ptr<SignatureNote> &note)
{
    // QPromise can only be moved, while the continuation needs to share it with this function,
    // hence the shared pointer.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<SignaturePlaced> copied =
        m_backend.image ? m_backend.image(signature.id, Signature::displayWidth)
                        : signatureFlowFailure<SignaturePlaced>(std::make_exception_ptr(StoreError(StoreError::Kind::sqlite)));
    whenFinished(this, copied, [this, note, promise](QFuture<SignaturePlaced> done) {
        const std::optional<SignaturePlaced> placed = signatureFlowValue(done);
        // A failure is told by the alert, not by the future: it finishes normally here too, so a
        // caller learns that the work is over, not that something was inserted.
        if (!placed) {
            qCCritical(logApp, "Inserting a signature failed");
            alert(noteWindow(note), insertFailedText);
            promise->finish();
            return;
        }
        if (resources)
            resources->prefetch({placed->resourceID});
        // The note may have closed while the image was being copied. The block is then left out
        // and the promise still finishes.
        if (note->alive()) {
            note->focus();
            note->insertSignatureImage(placed->block);
        }
        promise->finish();
    });
    return promise->future();
}

void SignatureService::captureAndInsert(const std::shared_ptr<SignatureNote> &note)
{
    // Without a capture window the request ends quietly, with no alert.
    if (!shownWindows().capture)
        return;
    QPointer<SignatureService> self(this);
    shownWindows().capture(*this, noteWindow(note), [self, note](std::optional<Signature> saved) {
        // An empty result inserts nothing. A saved one goes through insert(), so it gets its own
        // copy at the display width like a signature picked from the list.
        if (self && saved && note->alive())
            self->insert(*saved, note);
    });
}

QFuture<void> SignatureService::signPDF(const QString &resourceID, std::optional<qsizetype> location,
                                        const std::shared_ptr<SignatureNote> &note)
{
    using Read = std::pair<QString, QByteArray>;
    // This promise finishes once the sign handler has been called and has returned, or earlier on
    // failure. It says nothing about a saved copy.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<Read> read = m_backend.readPDF
                             ? m_backend.readPDF(resourceID)
                             : signatureFlowFailure<Read>(std::make_exception_ptr(StoreError(StoreError::Kind::notFound)));
    whenFinished(this, read, [this, resourceID, location, note, promise](QFuture<Read> done) {
        const std::optional<Read> file = signatureFlowValue(done);
        if (!file) {
            qCCritical(logApp, "Opening a PDF to sign failed");
            alert(noteWindow(note), unreadablePDFText);
            promise->finish();
            return;
        }
        // The list and the file's pages are read side by side, both off the window thread.
        QFuture<void> listed = refresh();
        // Started before the wait for the list, so neither read delays the other. The nested waits
        // below only make sure both are over, in whichever order they end.
        QFuture<PDFSigningSession::Opening> opening = PDFSigningSession::opening(file->second);
        whenFinished(this, listed, [this, resourceID, location, note, promise, file, opening](QFuture<void>) {
            whenFinished(this, opening,
                         [this, resourceID, location, note, promise, file](QFuture<PDFSigningSession::Opening> opened) {
                PDFSigningSession::Opening found;
                // Asking a cancelled or empty future for its value is avoided. The session is
                // still made and handed to the window, carrying the unreadable failure.
                if (!opened.isCanceled() && opened.resultCount() > 0)
                    found = resultOf(opened);
                else
                    found.failure = PDFSignerError::Failure::unreadable;
                // The session has no parent. It is deleted here if there is no sign window;
                // otherwise only the weak pointer below is kept, and the handler receives the raw
                // pointer.
                auto *session = new PDFSigningSession(resourceID, file->first, file->second, found);
                if (!shownWindows().sign) {
                    delete session;
                    promise->finish();
                    return;
                }
                QPointer<SignatureService> self(this);
                QPointer<PDFSigningSession> held(session);
                shownWindows().sign(
                    session, *this, noteWindow(note),
                    [self, held, note, location]() -> QFuture<QString> {
                        // The save can be asked for long after the window opened. If the service,
                        // session or note is gone, the window gets a failed future, the same form
                        // as any other failed save.
                        if (!self || !held || !note->alive())
                            return signatureFlowFailure<QString>(std::make_exception_ptr(SigningError()));
                        return self->saveSignedCopy(*held, note, location);
                    },
                    [self, note](std::optional<QString> name) {
                        // Without a name there is no message. The name "Lease.pdf" gives: Saved
                        // “Lease.pdf” next to the original.
                        if (!name || !self)
                            return;
                        self->alert(noteWindow(note),
                                    QStringLiteral("Saved \u201C") + *name + QStringLiteral("\u201D next to the original."));
                    });
                promise->finish();
            });
        });
    });
    return promise->future();
}

QFuture<QString> SignatureService::saveSignedCopy(PDFSigningSession &session, const std::shared_ptr<SignatureNote> &note,
                                                  std::optional<qsizetype> near)
{
    // The work runs as pictures, signing, storing, inserting, but the lambdas are written from the
    // last step back, since each one captures the step that follows it.
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    // Ends the promise, so every path that calls it must return straight away and start no further
    // step.
    const auto fail = [promise](std::exception_ptr error) {
        promise->setException(std::move(error));
        promise->finish();
    };
    // The window cancels the save when the user cancels: each step then ends it, with no result.
    const auto stopped = [promise] {
        // Checked between steps only; a backend call already running is not interrupted, its
        // outcome is just not used.
        if (!promise->isCanceled())
            return false;
        promise->finish();
        return true;
    };
    // Keeps the order of first use without repeats: placements using A, B, A give A, B, so A's
    // picture is fetched once.
    std::vector<QString> ids;
    for (const PDFSigningSession::Placement &placement : session.placements())
        if (std::find(ids.begin(), ids.end(), placement.signatureID) == ids.end())
            ids.push_back(placement.signatureID);
    // The session may be destroyed between steps, so each later use checks this pointer first.
    QPointer<PDFSigningSession> held(&session);
    auto images = std::make_shared<QHash<QString, QByteArray>>();

    // Stores the signed bytes and puts the copy after the original.
    auto store = [this, held, note, near, promise, fail, stopped](QByteArray signedPDF) {
        if (stopped())
            return;
        if (!held || !m_backend.importSignedPDF)
            return fail(std::make_exception_ptr(SigningError()));
        whenFinished(this, m_backend.importSignedPDF(signedPDF, held->resourceID()),
                     [this, held, note, near, promise, fail, stopped](QFuture<SignaturePlaced> done) {
                         std::optional<SignaturePlaced> placed;
                         try {
                             placed = resultOf(done);
                         } catch (const AppError &) {
                             return fail(std::current_exception());
                         } catch (const SignatureError &) {
                             return fail(std::current_exception());
                         } catch (const QException &) {
                             return fail(std::current_exception());
                         }
                         // A copy cancelled here, or that found no original, stays for the
                         // attachments' clean-up.
                         if (stopped())
                             return;
                         if (resources)
                             resources->prefetch({placed->resourceID});
                         // The last point where the save can fail. Once the copy is in the note, a
                         // cancel no longer takes it out.
                         if (!held || !note->alive() ||
                             !note->insertSignedCopy(placed->block, held->resourceID(), near))
                             return fail(std::make_exception_ptr(SigningError()));
                         promise->addResult(placed->filename);
                         promise->finish();
                     });
    };
    // Runs after the last picture has arrived, so the shared map holds an entry for each signature
    // placed.
    auto sign = [this, held, images, store, fail, stopped] {
        if (stopped())
            return;
        if (!held)
            return fail(std::make_exception_ptr(SigningError()));
        whenFinished(this, held->signedPDF(*images), [store, fail](QFuture<QByteArray> done) {
            try {
                store(resultOf(done));
            } catch (const AppError &) {
                fail(std::current_exception());
            } catch (const SignatureError &) {
                fail(std::current_exception());
            } catch (const QException &) {
                fail(std::current_exception());
            }
        });
    };
    // Each picture once, one after another.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [this, ids, images, sign, fail, stopped, weakNext = std::weak_ptr(next)](std::size_t index) {
        if (stopped())
            return;
        // With two ids, indexes 0 and 1 fetch pictures and 2 starts the signing. With no
        // placements, 0 already equals the size and signing starts with an empty map.
        if (index == ids.size())
            return sign();
        // The function holds only a weak pointer to itself, as a strong one would form a cycle
        // that is never freed. Locking works because the caller still holds it: first the local
        // pointer below, then the continuation that is running.
        whenFinished(this, m_backend.png(ids[index]),
                     [ids, images, fail, index, step = weakNext.lock()](QFuture<QByteArray> done) {
                         try {
                             // A failed fetch throws before anything is inserted, and the chain
                             // stops without asking for the remaining pictures.
                             images->insert(ids[index], resultOf(done));
                         } catch (const AppError &) {
                             return fail(std::current_exception());
                         } catch (const SignatureError &) {
                             return fail(std::current_exception());
                         } catch (const QException &) {
                             return fail(std::current_exception());
                         }
                         (*step)(index + 1);
                     });
    };
    // Each step's continuation holds the chain.
    (*next)(0);
    return promise->future();
}

} // namespace tovra
