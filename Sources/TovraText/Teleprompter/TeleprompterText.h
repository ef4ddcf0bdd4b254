// A teleprompter script laid out for the screen: white on black in large type, one QTextLayout
// per script line with its fonts, colours, hanging list markers, line height 1.12 and spacing
// before and after that add up, then the centred "End" line. Measures how far the text must
// scroll (`travel`) and where each screen line lies. Coordinates are the text's own: x from the
// left margin, y from the top of the first line. Main thread only (Qt's text engine).
#pragma once

#include "TovraTeleprompter/TeleprompterScript.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtCore/QRectF>

#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

namespace tovra {

class TeleprompterText {
public:
    static inline const QString endMarker = QStringLiteral("End");
    static QColor background() { return Qt::black; }
    static QColor textColor() { return Qt::white; }
    static QColor quotedColor() { return QColor::fromRgbF(0.8f, 0.8f, 0.8f); }
    static QColor markerColor() { return QColor::fromRgbF(0.62f, 0.62f, 0.62f); }
    static QColor endColor() { return QColor::fromRgbF(0.45f, 0.45f, 0.45f); }

    // The application font's family at `size` (in the screen's units): heavy when bold, else medium.
    static QFont font(double size, bool bold, bool italic);
    // One reading line of the medium font: (ascent + descent + leading) × 1.12.
    static double lineHeight(double size);

    struct Line {
        double top = 0;
        double bottom = 0;
        std::int64_t words = 0; // markers and the end line count nothing
    };

    // Lays out `script` at base size `size` in `width` points.
    TeleprompterText(const TeleprompterScript &script, double size, double width);
    ~TeleprompterText();
    TeleprompterText(const TeleprompterText &) = delete;
    TeleprompterText &operator=(const TeleprompterText &) = delete;

    double size() const { return m_size; }
    double width() const { return m_width; }
    // From the top of the first line to the top of the "End" line, never below 0.
    double travel() const;
    // Height of everything laid out, spacing included.
    double height() const { return m_height; }
    // Every screen line in layout order.
    std::vector<Line> lines() const;
    // Paragraphs in order (the end line last); for tests and measuring.
    std::size_t paragraphCount() const { return m_paragraphs.size(); }
    // The x where paragraph `index`'s text starts, after its marker.
    double textX(std::size_t index) const;
    // The x where line `line` of paragraph `index` starts (a marker, when it has one).
    double lineX(std::size_t index, int line) const;
    int lineCount(std::size_t index) const;
    // The point size of paragraph `index`'s text.
    double fontSize(std::size_t index) const;
    // Draws the paragraphs that meet `visible` (text coordinates) with the text's origin at `origin`.
    void draw(QPainter &painter, QPointF origin, const QRectF &visible) const;

private:
    struct Paragraph;
    void add(Paragraph paragraph);

    std::vector<std::unique_ptr<Paragraph>> m_paragraphs;
    double m_size = 0;
    double m_width = 0;
    double m_height = 0;
    double m_pendingAfter = 0;
};

} // namespace tovra
