// What the headless text view asks of whatever lays its text out and shows it: the
// editor widget in the application, a fake in tests. Every answer has a default, so a
// host without layout (tests, benchmarks) implements nothing. Main thread only.
#pragma once

#include "TovraText/TextRange.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtWidgets/QMenu>

#include <memory>
#include <optional>

namespace tovra {

class TextViewHost {
public:
    virtual ~TextViewHost() = default;

    // The caret's rectangle at a location, in view coordinates.
    virtual QRectF caretRect(qsizetype /*location*/) const { return QRectF(); }
    // The character under a point in view coordinates; absent outside the text.
    virtual std::optional<qsizetype> characterIndex(QPointF /*point*/) const { return std::nullopt; }
    // The display line holding a location, as a character range; absent without layout.
    virtual std::optional<TextRange> displayLine(qsizetype /*location*/) const { return std::nullopt; }
    // The location one display line up (negative) or down from `location`, keeping `goalX`.
    virtual std::optional<qsizetype> verticalMove(qsizetype /*location*/, int /*lines*/, double /*goalX*/) const
    {
        return std::nullopt;
    }
    // Scrolls one page up (negative) or down and gives the location now at the place on screen
    // that `location` had; absent without a viewport.
    virtual std::optional<qsizetype> pageMove(qsizetype /*location*/, int /*direction*/) { return std::nullopt; }
    // The x where the text container starts and its width.
    virtual double textContainerX() const { return 0; }
    virtual double textContainerWidth() const { return 0; }

    // The paragraph whose checkbox, grown by `slop` on every side, holds a point in view coordinates.
    virtual std::optional<qsizetype> checkboxAt(QPointF /*point*/, double /*slop*/) const { return std::nullopt; }
    // The heading or toggle chevron, grown by `slop` on every side, under a point in view
    // coordinates: the paragraph it belongs to and, for a toggle, its id and state.
    struct FoldChevron {
        qsizetype paragraph = 0;
        std::optional<QString> toggle;
        bool open = false;
    };
    virtual std::optional<FoldChevron> foldChevronAt(QPointF /*point*/, double /*slop*/) const { return std::nullopt; }
    // The code paragraph whose language label holds a point in view coordinates.
    virtual std::optional<qsizetype> codeLabelAt(QPointF /*point*/) const { return std::nullopt; }
    // The frame an atom paragraph's object is drawn in, in view coordinates; absent without layout.
    virtual std::optional<QRectF> attachmentFrame(qsizetype /*location*/) const { return std::nullopt; }
    // The paragraph drawn at a y in view coordinates (the last one below the text): its range
    // with the terminator, top and bottom; absent above the text or without layout.
    struct ParagraphFrame {
        TextRange range;
        double top = 0;
        double bottom = 0;
    };
    virtual std::optional<ParagraphFrame> paragraphFrameAt(double /*y*/) const { return std::nullopt; }
    // Shows a menu at a point in view coordinates; the host keeps it until it closes.
    virtual void popUpMenu(std::unique_ptr<QMenu> /*menu*/, QPointF /*point*/) {}

    virtual void scrollRangeToVisible(TextRange /*range*/) {}
    // Lays out the text and scrolls so the caret at `location` sits `margin` below the top of
    // the visible area, or as close as the text allows.
    virtual void scrollLocationToTop(qsizetype location, double /*margin*/) { scrollRangeToVisible(TextRange(location, 0)); }
    // Flashes a marker over the range for a moment, to show where a jump landed; an empty range
    // takes away one that still shows.
    virtual void showFindIndicator(TextRange /*range*/) {}
    virtual void invalidateLayout(TextRange /*range*/) {}
    virtual void needsDisplay() {}
    virtual void beep() {}
    virtual bool isInWindow() const { return false; }
};

} // namespace tovra
