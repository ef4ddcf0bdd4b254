// The line-number gutter beside the text column: one number per paragraph (absolute,
// relative to the cursor line, or both), none for folded paragraphs, which relative numbers
// do not count. Display only: it takes no clicks and is not shown to accessibility.
// A child of the canvas's viewport, placed by its owner. Main thread only.
#pragma once

#include "TovraEditor/EditorLayoutHooks.h"

#include <QtCore/QRectF>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tovra {

class EditorCanvas;
class TovraTextView;

class LineNumberGutterView final : public QWidget, public LineNumberGutter {
    Q_OBJECT
public:
    struct Label {
        QString text;
        qsizetype line = 0;
        QPointF origin; // gutter coordinates: where the text starts, y its baseline
        bool current = false;
        friend bool operator==(const Label &, const Label &) = default;
    };

    // Both must outlive the gutter; the gutter sits on the canvas's viewport.
    LineNumberGutterView(TovraTextView &view, EditorCanvas &canvas);
    ~LineNumberGutterView() override;

    bool number() const { return m_number; }
    bool relative() const { return m_relative; }
    // Redisplays when either changed.
    void setOptions(bool number, bool relative);
    qsizetype cursorLocation() const { return m_cursorLocation; }
    // Recomputes the cursor line and redisplays when it changed.
    void setCursorLocation(qsizetype location);
    qsizetype cursorLine();

    // The line holding a character index; 0 with one line.
    qsizetype lineIndex(qsizetype location);
    // Three digits at least, plus 10 points.
    double requiredWidth();
    // The text of one line's number; none when both options are off.
    std::optional<QString> label(qsizetype line);
    // The labels of the lines meeting a rectangle in gutter coordinates, in text order.
    std::vector<Label> labels(QRectF rect);
    // Called when the needed width moved by more than half a point.
    std::function<void()> onWidthChange;

    QFont labelFont(bool current) const;

    void redisplay() override;
    void checkWidth() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshCache();
    // The width of one digit cell: the widest of the ten digits.
    double digitCell(const QFont &font) const;
    double textWidth(const QString &text, const QFont &font) const;

    TovraTextView &m_view;
    EditorCanvas &m_canvas;
    bool m_number = false;
    bool m_relative = false;
    qsizetype m_cursorLocation = 0;
    qsizetype m_cursorLine = 0;
    std::vector<qsizetype> m_lineStarts{0};
    std::vector<qsizetype> m_hiddenBefore{0};
    std::optional<quint64> m_cachedEdits;
    std::optional<quint64> m_checkedEdits;
};

} // namespace tovra
