// The library's one list of saved signatures with their pictures (and the pictures' dark
// variants), adding, renaming, replacing and deleting them with undo steps on the caller's
// QUndoStack, and the picker menu that offers them. Also the text views' signature provider.
// Main thread only; store work runs on the store's executors and lands back here.
#pragma once

#include "TovraCore/Signatures.h"
#include "TovraEditor/SignatureProvider.h"
#include "TovraNotes/Services/ResourceLibrary.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QUndoStack;
class QWidget;

namespace tovra {

class NoteStore;

// The store operations the service uses; the store's own by default, a failing stand-in in tests.
struct SignatureBackend {
    std::function<QFuture<std::vector<Signature>>(bool includingDeleted)> list;
    std::function<QFuture<Signature>(const QByteArray &png, const QString &name, const QString &id)> add;
    std::function<QFuture<Signature>(const QString &id, const QString &name)> rename;
    std::function<QFuture<std::vector<Signature>>(const std::vector<QString> &ids)> reorder;
    std::function<QFuture<Signature>(const QString &id)> remove;
    std::function<QFuture<Signature>(const QString &id)> restore;
    std::function<QFuture<QByteArray>(const QString &id)> png;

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
