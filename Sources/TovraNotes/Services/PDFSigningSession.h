// One PDF attachment while signatures are placed on it: the pages' geometry from our own
// reader, the pages' pictures through poppler (a `PDFPageSource`), the placements in shown
// page space (points from the crop box's lower-left corner after rotation, y upwards), and
// the signed copy made on the shared pool. Never writes anything itself. Main thread only.
#pragma once

#include "TovraCore/Signatures.h"
#include "TovraInk/PDFSigner.h"
#include "TovraInk/SignaturePlacements.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtGui/QUndoStack>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

// The pictures of a PDF's pages for the signing window. Any thread, one call at a time or
// several.
class PDFPageSource {
public:
    virtual ~PDFPageSource() = default;
    virtual int pageCount() const = 0;
    // The page upright on white with its long side `maxPixelSize`; none when it can't be drawn.
    virtual std::optional<QImage> render(int page, int maxPixelSize) const = 0;
    // poppler, in the media worker when one is installed; none when the bytes don't open or
    // stay locked.
    static std::shared_ptr<PDFPageSource> open(const QByteArray &pdf);
};

class PDFSigningSession : public QObject {
    Q_OBJECT
public:
    using Placement = SignaturePlacements::Placement;

    // Never fails: a file that can't be signed leaves `openFailure` set. The display document
    // is opened from the bytes, or given (null: it didn't open).
    PDFSigningSession(QString resourceID, QString filename, QByteArray pdf, QObject *parent = nullptr);
    PDFSigningSession(QString resourceID, QString filename, QByteArray pdf, std::shared_ptr<PDFPageSource> display,
                      QObject *parent = nullptr);

    // What reading a PDF for signing found: our reader's pages, or why the file can't be signed,
    // and the display document.
    struct Opening {
        std::optional<PDFSignerError::Failure> failure;
        std::vector<PDFSigner::PageSize> sizes;
        std::shared_ptr<PDFPageSource> document;
    };
    // Both readings of the bytes, on a thread of its own: opening the display document may wait
    // on the media worker, which the window thread never does.
    static QFuture<Opening> opening(QByteArray pdf);
    PDFSigningSession(QString resourceID, QString filename, QByteArray pdf, const Opening &opened,
                      QObject *parent = nullptr);

    const QString &resourceID() const { return m_resourceID; }
    const QString &filename() const { return m_filename; }
    const QByteArray &original() const { return m_original; }
    const std::vector<SignaturePageGeometry> &pages() const { return m_model.pages(); }
    const std::optional<PDFSignerError::Failure> &openFailure() const { return m_openFailure; }
    // The display document; none when the file failed to open.
    const std::shared_ptr<PDFPageSource> &document() const { return m_document; }

    const std::vector<Placement> &placements() const { return m_model.placements(); }
    const std::optional<QUuid> &selection() const { return m_model.selection(); }
    void setSelection(std::optional<QUuid> id);
    bool saving() const { return m_saving; }
    void setSaving(bool saving);
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);

    // The new placement, selected; none for a page that doesn't exist or has no room.
    std::optional<Placement> add(const Signature &signature, int page, std::optional<QPointF> around = std::nullopt);
    // Onto `page` (default: its own) and clamped to it; the aspect stays.
    void move(const QUuid &id, const QRectF &rect, std::optional<int> page = std::nullopt);
    void nudge(const QUuid &id, double dx, double dy);
    // Top-left corner fixed, at least 16 points; no height keeps the aspect.
    void resize(const QUuid &id, double width, std::optional<double> height = std::nullopt);
    void remove(const QUuid &id);
    void selectNext(bool forward);
    // Each change of the placements is one step here, the selection with it; a gesture's
    // changes (a drag) are one step named `name`.
    QUndoStack *undoStack() { return &m_undo; }
    void beginGesture(const QString &name);
    void endGesture();
    std::optional<Placement> selected() const { return m_model.selected(); }
    std::vector<PDFPlacement> pdfPlacements() const { return m_model.pdfPlacements(); }
    // Signs a snapshot of the original and the placements on the shared pool; fails with
    // PDFSignerError.
    QFuture<QByteArray> signedPDF(const QHash<QString, QByteArray> &images) const;
    // "<name> on page <n>".
    static QString accessibilityLabel(const Placement &placement, const std::map<QString, QString> &names);


signals:
    void placementsChanged();
    void selectionChanged();
    void savingChanged();
    void errorMessageChanged();

private:
    using Opener = std::function<std::shared_ptr<PDFPageSource>(const QByteArray &)>;
    PDFSigningSession(QString resourceID, QString filename, QByteArray pdf, const Opener &open, QObject *parent);
    static Opening read(const QByteArray &pdf, const Opener &open);
    void apply(const Opening &opened);
    void changed(int changes);
    class Step;
    // One step from `before` to now, when the placements changed and no gesture is open.
    void record(const QString &name, const SignaturePlacements &before);
    void restore(const SignaturePlacements &model);

    QString m_resourceID;
    QString m_filename;
    QByteArray m_original;
    SignaturePlacements m_model;
    std::optional<PDFSignerError::Failure> m_openFailure;
    std::shared_ptr<PDFPageSource> m_document;
    bool m_saving = false;
    std::optional<QString> m_errorMessage;
    QUndoStack m_undo;
    struct Gesture {
        QString name;
        SignaturePlacements before;
    };
    std::optional<Gesture> m_gesture;
};

} // namespace tovra
