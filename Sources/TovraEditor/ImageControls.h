// The controls of a selected picture in the editor: a floating toolbar (the five positions,
// the S / M / L / Fit sizes and More, which opens the attachment menu), a resize handle on
// the picture's bottom corner and the dashed outline with the size a resize proposes, one
// width change per resize. And the drop line an attachment drag shows. They live in the
// canvas's viewport, made the first time a picture is selected. Main thread only.
#pragma once

#include "TovraEditor/ImagePosition.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtWidgets/QWidget>

#include <array>
#include <optional>

class QAbstractButton;
class QPainter;

namespace tovra {

class EditorCanvas;
class TovraTextView;

namespace PositionIcon {
// The 20 x 16 point icon of a position, drawn into `target` in `colour`.
void paint(QPainter &painter, ImagePosition position, const QRectF &target, const QColor &colour);
}

class ImageToolbar : public QWidget {
    Q_OBJECT
public:
    struct SizePreset {
        const char *label;
        std::optional<double> width;
    };
    static constexpr std::array<SizePreset, 4> sizePresets{
        {{"S", 240.0}, {"M", 400.0}, {"L", 600.0}, {"Fit", std::nullopt}}};

    explicit ImageToolbar(QWidget *parent);
    // Checks the position and the size preset of this width (none off the presets); the wrap
    // positions are off for a captioned picture.
    void update(ImagePosition position, std::optional<double> width, bool captioned);
    std::optional<int> checkedPosition() const;
    std::optional<int> checkedSize() const;
    QAbstractButton *positionButton(int index) const { return m_positions[std::size_t(index)]; }
    QAbstractButton *sizeButton(int index) const { return m_sizes[std::size_t(index)]; }
    QAbstractButton *moreButton() const { return m_more; }

signals:
    void positionChosen(int index);
    void sizeChosen(int index);
    void moreChosen();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void paintPositionIcons();

    std::array<QAbstractButton *, 5> m_positions{};
    std::array<QAbstractButton *, 4> m_sizes{};
    QAbstractButton *m_more = nullptr;
};

class ImageControls;

class ResizeHandle : public QWidget {
public:
    ResizeHandle(ImageControls &controls, QWidget *parent);
    struct Image {
        QRectF frame; // view coordinates
        ImageAttributes attributes;
        bool growsLeft = false;
    };
    void setImage(std::optional<Image> image);
    const std::optional<Image> &image() const { return m_image; }
    bool isResizing() const { return m_resizing; }
    double proposedWidth() const { return m_width; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ImageControls &m_controls;
    std::optional<Image> m_image;
    bool m_resizing = false;
    QPointF m_start;
    double m_width = 0;
};

// The line where a dragged block lands; it takes no input.
class DropIndicatorView : public QWidget {
public:
    explicit DropIndicatorView(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class ImageControls : public QObject {
    Q_OBJECT
public:
    ImageControls(TovraTextView &view, EditorCanvas &canvas);
    ~ImageControls() override;

    // The canvas's controls; made when `create`.
    static ImageControls *of(EditorCanvas &canvas, bool create);
    // Shows and places the controls for the selection, or hides them (not while resizing).
    static void update(TovraTextView &view);
    // Places the drop line and outline of an attachment drag, or hides them.
    static void showDropFeedback(EditorCanvas &canvas);
    // Paints the resize outline and a drag's picture outline (view coordinates less `offset`).
    static void paintOverlays(QPainter &painter, EditorCanvas &canvas, QPointF offset);
    // The dashed outline with an optional "W × H" badge.
    static void paintOutline(QPainter &painter, const QRectF &rect, const QString &label, const QColor &accent);

    void update();
    // The widest a picture at `location` may become: the text width less its list indent.
    double maximumWidth(qsizetype location) const;
    // One "Image Size" change to `width` points.
    void commitWidth(double width);
    // The resize outline while a resize runs (view coordinates) and its label.
    void setOutline(std::optional<QRectF> rect, const QString &label);
    std::optional<QRectF> outline() const { return m_outline; }
    QString outlineLabel() const { return m_outlineLabel; }
    std::optional<qsizetype> anchor() const { return m_anchor; }
    void hide();

    ImageToolbar &toolbar() { return *m_toolbar; }
    ResizeHandle &handle() { return *m_handle; }
    DropIndicatorView &dropIndicator() { return *m_drop; }

private:
    void choosePosition(int index);
    void chooseSize(int index);
    void showMenu();

    TovraTextView &m_view;
    EditorCanvas &m_canvas;
    ImageToolbar *m_toolbar;
    ResizeHandle *m_handle;
    DropIndicatorView *m_drop;
    std::optional<qsizetype> m_anchor;
    std::optional<QRectF> m_outline;
    QString m_outlineLabel;
};

} // namespace tovra
