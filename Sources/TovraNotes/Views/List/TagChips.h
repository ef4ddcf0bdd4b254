// The tag chips at the foot of a note row: the note's first three tags in the localized
// standard order as coloured capsules, and "+n" for the rest. Main thread (reads the model's
// tags through a lookup; paints).
#pragma once

#include "TovraCore/Entities.h"

#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace tovra {

// The tags `tag` finds for the identifiers, in the localized standard order (letter case aside,
// numbers by their value); names that compare equal keep the identifiers' order.
std::vector<Tag> sortedTags(const std::vector<QString> &tagIDs,
                            const std::function<std::optional<Tag>(const QString &)> &tag);

struct TagChipRow {
    std::vector<Tag> shown; // at most three
    int overflow = 0;       // tags past the three shown
    QString accessibleLabel; // "Tags: " and every name, not only the shown ones
    bool isEmpty() const { return shown.empty(); }

    // Unknown identifiers and empty names are dropped; equal names keep the identifiers' order.
    static TagChipRow make(const std::vector<QString> &tagIDs,
                           const std::function<std::optional<Tag>(const QString &)> &tag);
    // "+2" for two more.
    QString overflowText() const;
};

// The look of one tag chip: a capsule in the tag's colour, or the neutral one.
struct TagChipLook {
    QColor fill;
    std::optional<QColor> text; // absent: the surrounding text colour
    static TagChipLook make(const std::optional<QString> &color, double neutralOpacity, const QPalette &palette);
};

// A capsule in a tag's chip look behind what the caller lays out in it; the text colour of
// the look goes to its children. Main thread only.
class TagChipFrame : public QWidget {
public:
    TagChipFrame(const std::optional<QString> &color, double neutralOpacity, QWidget *parent = nullptr);
    void setColor(const std::optional<QString> &color);
    TagChipLook look() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void applyTextColor();

    std::optional<QString> m_color;
    double m_neutralOpacity;
    bool m_applying = false;
};

namespace TagChips {
// What of the row fits in `maxWidth`: the first `chips` chips, then "+more" for every tag
// left out, whether past the three or for want of room. Nothing when not even "+n" fits.
struct Fit {
    int chips = 0;
    int more = 0;
    qreal width = 0;
    friend bool operator==(const Fit &, const Fit &) = default;
};
Fit fit(const TagChipRow &row, const QFont &font, qreal maxWidth);
// Draws the row from `at` (its left and top edge) as `fit` lays it out; returns the width used.
qreal paint(QPainter *painter, const TagChipRow &row, QPointF at, const QFont &font, const QPalette &palette,
            const QColor &secondary, qreal maxWidth);
qreal height(const QFont &font);
} // namespace TagChips

} // namespace tovra
