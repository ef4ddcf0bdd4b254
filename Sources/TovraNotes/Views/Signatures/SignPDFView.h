// Views/Signatures/ holds the signatures' screens: capturing one, keeping them, and signing a PDF with one.
// The PDF signing window: the pages in one continuous column (`PDFPageView`), the placements
// drawn and edited above them (`SignaturePlacementOverlay`), the toolbar, the footer with the
// save, and the failure screen for a file that can't be signed. Main thread only.
#pragma once

#include "TovraCore/Signatures.h"
#include "TovraInk/PDFSigner.h"
#include "TovraNotes/Services/PDFSigningSession.h"

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QDialog>

#include <functional>
#include <map>
#include <optional>
#include <utility>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace tovra {

class SignatureService;

// Pages of a PDF fitted to the width, one under the other; pictures are drawn on the shared
// pool at the current scale and kept per page and width. Coordinates on a page are shown page
// points (lower-left origin, y upwards); view coordinates are the viewport's.
class PDFPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // `sizes`: each page's shown size in points.
    PDFPageView(std::shared_ptr<PDFPageSource> source, std::vector<QSizeF> sizes, QWidget *parent = nullptr);

    int pageCount() const { return int(m_sizes.size()); }
    double scale() const;
    // The page under a viewport point; with `nearest`, the closest page when it is between pages.
    std::optional<int> pageAt(QPointF viewPoint, bool nearest) const;
    QRectF viewRect(int page, const QRectF &shownRect) const;
    QPointF shownPoint(int page, QPointF viewPoint) const;
    // Scrolls so that the rectangle on the page is in view.
    void goTo(int page, const QRectF &shownRect);
    // The middle of the visible part of the page at the viewport's centre (or the page's middle
    // when no more than a point of it shows).
    std::optional<std::pair<int, QPointF>> visibleCenter() const;
    // Pages whose pictures at the current scale have been painted.
    const QSet<int> &paintedPages() const { return m_painted; }

signals:
    void geometryChanged(); // scrolled or rescaled: what lies above the pages follows
    void pagePainted(int page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QRectF pageFrame(int page) const; // in viewport coordinates
    void relayout();
    void request(int page, int pixelWidth);
    void requestVisible();
    int wantedWidth(const QRectF &frame) const;
    bool hasPicture(int page, int wanted) const; // one made for this size (or blank paper)

    std::shared_ptr<PDFPageSource> m_source;
    std::vector<QSizeF> m_sizes;
    std::vector<double> m_tops; // page tops in document pixels at the current scale
    std::map<int, QImage> m_pictures;
    QSet<int> m_pending;
    QSet<int> m_painted;
};

class SignaturePlacementOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr double handleSide = 10;
    static constexpr double handleSlop = 4;

    SignaturePlacementOverlay(PDFSigningSession &session, PDFPageView &pages,
                              std::function<std::optional<QImage>(const QString &)> pictures, QWidget *parent);

    // Signature id to name, for the spoken labels.
    std::function<std::map<QString, QString>()> names;

    PDFSigningSession &session() const { return m_session; }
    std::optional<QRectF> viewRect(const PDFSigningSession::Placement &placement) const;
    std::optional<std::pair<int, QPointF>> shownPoint(QPointF point) const;
    struct Hit {
        PDFSigningSession::Placement placement;
        bool onHandle = false;
    };
    std::optional<Hit> hit(QPointF point) const;
    void revealSelection();
    // Keyboard focus to the placements and the selection into view.
    void focusPlacements();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    void updateCursor(QPointF point);
    void syncFocusPolicy();

    PDFSigningSession &m_session;
    QPointer<PDFPageView> m_pages;
    std::function<std::optional<QImage>(const QString &)> m_pictures;
    struct Drag {
        QUuid id;
        bool resizing = false;
        bool free = false;
        QPointF grab;
    };
    std::optional<Drag> m_drag;
};

class PDFSigningWindow : public QDialog {
    Q_OBJECT
public:
    // The name of the saved copy; fails with PDFSignerError, SignatureService::SigningError or
    // another error.
    using Save = std::function<QFuture<QString>()>;

    // Window-modal over `parent`'s window, else centred. `completion` gets the saved copy's
    // name or none (Cancel, OK); never twice, and not when the window is closed otherwise.
    static PDFSigningWindow *present(PDFSigningSession *session, SignatureService &service, QWidget *parent, Save save,
                                     std::function<void(std::optional<QString>)> completion);

    PDFSigningWindow(PDFSigningSession *session, SignatureService &service, Save save, QWidget *parent);

    static QString failureText(PDFSignerError::Failure failure);
    static QString failureSymbol(PDFSignerError::Failure failure);
    static inline const QString goneText =
        QStringLiteral("The PDF is no longer in this note, so the signed copy wasn't added.");

    PDFSigningSession &session() { return *m_session; }
    PDFPageView *pageView() const { return m_pageView; }
    SignaturePlacementOverlay *overlay() const { return m_overlay; }

    // Places the signature at the visible centre and focuses the placements.
    void place(const Signature &signature);
    // Add Signature: none saved opens the capture, one is placed, more show the menu.
    void addSignature();
    void saveCopy();

    // Seams for tests: the capture window and where the picker menu shows.
    std::function<void(std::function<void(std::optional<Signature>)>)> capture;
    std::function<void(QMenu *)> showMenu;

public slots:
    void reject() override;

private:
    QWidget *buildEditor();
    QWidget *buildFailure(PDFSignerError::Failure failure);
    void finish(std::optional<QString> name);
    void sync();

    QPointer<PDFSigningSession> m_session;
    SignatureService &m_service;
    Save m_save;
    std::function<void(std::optional<QString>)> m_completion;
    bool m_finished = false;
    PDFPageView *m_pageView = nullptr;
    SignaturePlacementOverlay *m_overlay = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_error = nullptr;
    QProgressBar *m_busy = nullptr;
};

// Gives the signature service its windows (capture and signing); once, at start.
void installSignatureWindows();

} // namespace tovra
