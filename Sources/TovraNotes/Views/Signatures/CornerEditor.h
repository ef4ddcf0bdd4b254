// The photo of a signature being captured, with the four corners of its crop to drag or nudge.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Services/SignatureCapture.h"

#include <QtWidgets/QWidget>

namespace tovra {

// The photo with its shaded outside, the quadrilateral and one focusable handle per corner.
class CornerEditor : public QWidget {
    Q_OBJECT
public:
    explicit CornerEditor(SignatureCaptureModel &model, QWidget *parent = nullptr);
    ~CornerEditor() override;

    struct Fit {
        double scale = 0;
        QPointF origin;
        QPointF map(const PerspectiveCrop::Point &p) const { return origin + QPointF(p.x * scale, p.y * scale); }
    };
    // The photo scaled to fit `view` whole, centred.
    static Fit fit(QSizeF photo, QSizeF view);
    Fit fit() const;
    // "N% from the left, M% from the top".
    static QString position(const PerspectiveCrop::Point &point, QSizeF photo);
    QWidget *handle(SignatureCaptureModel::Corner corner) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeHandles();

    SignatureCaptureModel &m_model;
    QWidget *m_handles[4] = {};
    OutsideConnections m_outside;
};

} // namespace tovra
