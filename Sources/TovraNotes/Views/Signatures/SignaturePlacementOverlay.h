// The signatures placed on a PDF's pages: drawn above them, moved, resized and read out.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Services/PDFSigningSession.h"
#include "TovraNotes/Views/Signatures/PDFPageView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace tovra {

class SignaturePlacementOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr double handleSide = 10;
    static constexpr double handleSlop = 4;

    SignaturePlacementOverlay(PDFSigningSession &session, PDFPageView &pages,
                              std::function<std::optional<QImage>(const QString &)> pictures, QWidget *parent);
    ~SignaturePlacementOverlay() override;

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
    // After a key that came while a placement was selected: the selection in view, drawn anew,
    // and assistive technologies told the placements' layout changed.
    void afterKey();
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
    OutsideConnections m_outside;
};

} // namespace tovra
