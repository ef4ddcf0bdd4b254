// A process diagram laid out and drawn for the screen: the shared layout (ProcessLayout) with
// text measured by QTextLayout, drawn with QPainter in the light or dark palette, with hit tests
// for steps and linked-note arrows, and the small shape icons of the diagram editor. An immutable
// value once built; build and draw it on the thread that shows it (main thread for widgets).
#pragma once

#include "TovraDiagrams/ProcessLayout.h"
#include "TovraCore/ProcessDiagram.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPainterPath>
#include <QtCore/QRectF>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTextLayout;

namespace tovra {

class ProcessDiagramLayout {
public:
    // A text laid out in lines at a width, lines centred within the measured width.
    struct Text {
        std::shared_ptr<QTextLayout> layout;
        QColor color;
    };
    struct Node {
        QRectF frame;  // view units: the layout rectangle times `scale`
        Text text;
        QSizeF textSize;  // layout units
        bool hasText = false;
    };
    struct Label {
        QRectF rect;  // layout units
        Text text;
        QSizeF textSize;
    };
    struct Colors {
        QColor fill;
        QColor stroke;
        QColor text;
    };
    struct Paths {
        QPainterPath outline;
        std::optional<QPainterPath> details;
    };
    struct Measured {
        Text text;
        QSizeF size;
    };

    // A width of 0 or less never scales.
    ProcessDiagramLayout(const ProcessDiagram &diagram, double width, double fontSize, bool dark);

    const ProcessDiagram &diagram() const { return m_diagram; }
    const std::vector<Node> &nodes() const { return m_nodes; }
    std::vector<Node> &nodes() { return m_nodes; }
    QSizeF size() const { return m_size; }
    const ProcessLayout::Result &layout() const { return m_layout; }
    double scale() const { return m_scale; }
    const std::vector<std::optional<Label>> &labels() const { return m_labels; }
    double fontSize() const { return m_fontSize; }

    // Draws at the painter's origin, in view units.
    void draw(QPainter &painter, bool dark) const;
    // The first step whose frame grown by 4 contains the point (view units).
    std::optional<int> step(QPointF point) const;
    std::optional<QRectF> noteArrowRect(int index) const;
    std::optional<int> noteStep(QPointF point, double slop) const;

    static void drawIcon(const ProcessShape &shape, QRectF rect, std::optional<ProcessColor> color, bool filled,
                         bool dark, QPainter &painter);
    static Colors colors(const ProcessStep &step, bool dark);
    static Paths paths(const ProcessShape &shape, QRectF rect, double fontSize, double lineWidth);
    static QRectF textArea(const ProcessShape &shape, QRectF rect, double fontSize);
    static QRectF noteArrow(const ProcessShape &shape, QRectF rect, double fontSize);
    // "#RRGGBB"; an unreadable text gives black. Each channel moves `lighten` of the way to white.
    static QColor cgColor(QStringView hex, double alpha = 1, double lighten = 0);
    // Broken at each line feed and wrapped at `width`, centred; both dimensions rounded up.
    // Remembered per thread.
    static Measured measure(const QString &text, const QFont &font, const QColor &color, double width);
    static Measured measureUncached(const QString &text, const QFont &font, const QColor &color, double width);
    // The system font at a pixel size (fractions rounded up to whole pixels).
    static QFont font(double pixelSize);
    // Tests pin the font family; an empty family restores the system font.
    static void setFontFamily(const QString &family);

private:
    void drawStep(QPainter &painter, int index, QRectF rect, bool dark) const;
    static void drawArrow(QPainter &painter, const std::vector<ProcessLayout::Point> &points, const QColor &color);
    static void drawText(QPainter &painter, const Text &text, QRectF rect);

    ProcessDiagram m_diagram;
    std::vector<Node> m_nodes;
    QSizeF m_size;
    ProcessLayout::Result m_layout;
    double m_scale = 1;
    std::vector<std::optional<Label>> m_labels;
    double m_fontSize = 13;
};

} // namespace tovra
