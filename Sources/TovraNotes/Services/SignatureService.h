// The library's one list of saved signatures with their pictures (and the pictures' dark
// variants), adding, renaming, replacing and deleting them with undo steps on the caller's
// QUndoStack, and the picker menu that offers them. Also the text views' signature provider.
// Main thread only; store work runs on the store's executors and lands back here.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraCore/Signatures.h"
#include "TovraText/TextRange.h"
#include "TovraEditor/SignatureProvider.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMenu;
class QUndoStack;
class QWidget;

namespace tovra {

class NoteStore;
class PDFSigningSession;
class SignatureService;

// A new attachment the store made for a note, with the block that shows it.
struct SignaturePlaced {
    QString resourceID;
    QString filename;
    Block block;
};

// What the signature flows do in a note; the text view's own, or a fake in tests. Main thread.
class SignatureNote {
public:
    virtual ~SignatureNote() = default;
    // False once the note's view is gone.
    virtual bool alive() const = 0;
    // The window alerts and windows attach to; null when gone or shown in none.
    virtual QWidget *window() const = 0;
    virtual void focus() = 0;
    virtual void insertSignatureImage(const Block &block) = 0;
    // The copy's paragraph after the original's; none when the original isn't in the note.
    virtual std::optional<TextRange> insertSignedCopy(const Block &block, const QString &originalID,
                                                      std::optional<qsizetype> near) = 0;
    // The note of a text view in the editor's canvas, as the view's own commands use it.
    static std::shared_ptr<SignatureNote> of(TovraTextView &view);
};

// The windows the flows open, installed once by the views (the service sits below them).
struct SignatureWindows {
    // The capture window for a signature to use; `done` gets it, or none after Cancel.
    std::function<void(SignatureService &, QWidget *parent, std::function<void(std::optional<Signature>)> done)> capture;
    // The signing window over the session (it takes the session); `save` gives the copy's name.
    std::function<void(PDFSigningSession *, SignatureService &, QWidget *parent, std::function<QFuture<QString>()> save,
                       std::function<void(std::optional<QString>)> completion)>
        sign;

    static void install(SignatureWindows windows);
    static const SignatureWindows &installed();
};

// The store operations the service uses; the store's own by default, a failing stand-in in tests.
struct SignatureBackend {
    std::function<QFuture<std::vector<Signature>>(bool includingDeleted)> list;
    std::function<QFuture<Signature>(const QByteArray &png, const QString &name, const QString &id)> add;
    std::function<QFuture<Signature>(const QString &id, const QString &name)> rename;
    std::function<QFuture<std::vector<Signature>>(const std::vector<QString> &ids)> reorder;
    std::function<QFuture<Signature>(const QString &id)> remove;
    std::function<QFuture<Signature>(const QString &id)> restore;
    std::function<QFuture<QByteArray>(const QString &id)> png;
    // A copy of the picture as an attachment of its own.
    std::function<QFuture<SignaturePlaced>(const QString &id, double displayWidth)> image;
    // The signed bytes as a new attachment named after `original`.
    std::function<QFuture<SignaturePlaced>(const QByteArray &pdf, const QString &original)> importSignedPDF;
    // An attachment's file name and bytes; fails when it is gone or unreadable.
    std::function<QFuture<std::pair<QString, QByteArray>>(const QString &resourceID)> readPDF;

    // REQUIRES: the store outlives every call.
    static SignatureBackend of(NoteStore &store);
};

class SignatureService : public QObject, public SignatureProvider {
    Q_OBJECT
public:
    static inline const QString deleteActionName = QStringLiteral("Delete Signature");
    static inline const QString replaceActionName = QStringLiteral("Replace Signature");
    static constexpr int menuTitleLimit = 60;
    static constexpr QSize menuPictureSize{72, 24};

    // A signed copy that can no longer go into the note: the original or its note is gone.
    class SigningError : public AppError {
    public:
        SigningError() : AppError("signed copy: the original is gone") {}
    };

    // `store` may be null (no library): every operation then fails quietly.
    explicit SignatureService(NoteStore *store, QObject *parent = nullptr);
    SignatureService(SignatureBackend backend, QObject *parent = nullptr);
    ~SignatureService() override;

    // The application's attachment service; set by the library model. Not owned.
    QPointer<ResourceLibrary> resources;

    // The live signatures in the store's order, as last read.
    const std::vector<Signature> &signatures() const { return m_signatures; }
    bool loaded() const { return m_loaded; }
    // Pictures by signature id, at full size; entries are never removed.
    const std::map<QString, QImage> &pictures() const { return m_pictures; }
    const std::map<QString, QImage> &darkPictures() const { return m_darkPictures; }
    const std::optional<Signature> &recentlyDeleted() const { return m_recentlyDeleted; }
    void setRecentlyDeleted(std::optional<Signature> signature);
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // Reads the list, then the pictures not cached yet, one after another. Never fails; a failed
    // read is logged and changes nothing. Of overlapping refreshes the last one started wins.
    QFuture<void> refresh();
    // `refresh()` only once the list has been loaded (after syncs and taken conflict versions).
    void refreshIfLoaded();
    // Fails with the store's error; shows no text of its own.
    QFuture<Signature> add(const QByteArray &png, const QString &name);
    QFuture<void> rename(const QString &id, const QString &name);
    // `replacement` was added already; it takes `oldID`'s place. `undo` may be null.
    QFuture<void> replace(const QString &oldID, const Signature &replacement, QUndoStack *undo);
    QFuture<void> deleteSignature(const QString &id, QUndoStack *undo);
    // Brings back `recentlyDeleted`: through `undo` when its top step is that delete, else directly.
    QFuture<void> undoDelete(QUndoStack *undo);

    // The picture scaled to fit `size`, centred on transparency: the dark variant when the
    // application's palette is dark and one exists. None while the picture isn't cached.
    std::optional<QPixmap> adaptivePicture(const QString &id, QSize size) const;
    // "Signature": one item per signature (data: its id), a separator and "New Signature…".
    // `choose` gets the signature, or none for a new one. The caller owns the menu.
    QMenu *pickerMenu(std::function<void(std::optional<Signature>)> choose, QWidget *parent = nullptr);
    // At most `limit` grapheme clusters: the head and tail around "…", each trimmed of spaces and tabs.
    static QString menuTitle(const QString &name, int limit);

    // ---- Signatures in notes and signed PDFs ----
    static inline const QString insertFailedText = QStringLiteral("The signature couldn't be inserted.");
    static inline const QString unreadablePDFText = QStringLiteral("This PDF can't be signed: TovraNotes couldn't read it.");
    static constexpr int menuGap = 4;

    void insertSignature(TovraTextView &view, QWidget *relativeTo, QRectF rect) override;
    void signPDF(const QString &resourceID, qsizetype location, TovraTextView &view) override;
    // The flows over any note: 0 signatures capture one, 1 is inserted, more pop the menu
    // `menuGap` below the line.
    void insertSignature(const std::shared_ptr<SignatureNote> &note, QWidget *relativeTo, QRectF rect);
    QFuture<void> insert(const Signature &signature, const std::shared_ptr<SignatureNote> &note);
    void captureAndInsert(const std::shared_ptr<SignatureNote> &note);
    // Opens the signing window, also over a file that can't be signed (it says why).
    QFuture<void> signPDF(const QString &resourceID, std::optional<qsizetype> location,
                          const std::shared_ptr<SignatureNote> &note);
    // The copy's file name; fails with PDFSignerError, SigningError or the store's error.
    // Cancelled, it ends with no result and puts no copy into the note.
    QFuture<QString> saveSignedCopy(PDFSigningSession &session, const std::shared_ptr<SignatureNote> &note,
                                    std::optional<qsizetype> near);

    // The windows of this service (tests); the installed ones while these are empty.
    SignatureWindows windows;
    // A message box with one button, window-modal on `window`, else application-modal.
    std::function<void(QWidget *window, const QString &text)> alert;
    // Shows the picker menu at a point of `relativeTo`.
    std::function<void(QMenu *menu, QWidget *relativeTo, QPoint at)> popUp;

    // The store work of an undo or redo step. Public for the steps.
    QFuture<void> apply(const std::optional<QString> &restoring, const std::optional<QString> &deleting);

signals:
    void signaturesChanged();
    void loadedChanged();
    void picturesChanged();
    void darkPicturesChanged();
    void recentlyDeletedChanged();
    void errorMessageChanged();

private:
    void setSignatures(std::vector<Signature> signatures);
    void setErrorMessage(std::optional<QString> message);
    struct Decoded {
        QImage picture, dark;
    };
    // The stored picture and its dark variant; none when the bytes don't decode. Any thread.
    static std::optional<Decoded> decode(const QByteArray &png);
    void show(const Decoded &decoded, const QString &id);
    void loadPictures(std::vector<QString> ids, quint64 generation, std::shared_ptr<QPromise<void>> done);
    void registerUndo(const std::optional<QString> &restoring, const std::optional<QString> &deleting,
                      const QString &actionName, QUndoStack *undo);

    const SignatureWindows &shownWindows() const;

    SignatureBackend m_backend;
    std::vector<Signature> m_signatures;
    bool m_loaded = false;
    std::map<QString, QImage> m_pictures;
    std::map<QString, QImage> m_darkPictures;
    std::optional<Signature> m_recentlyDeleted;
    std::optional<QString> m_errorMessage;
    quint64 m_generation = 0;
    QFuture<void> m_lastStep; // the store work of the step applied last
};

} // namespace tovra
