/*
 * Turns a note's tag identifiers into coloured capsules, either painted straight into a row or as
 * a widget that frames other widgets. For the row, the tags are looked up, sorted and cut to
 * three, then fit decides how many have room and paint draws exactly that many. Both ways take
 * their colours from TagChipLook::make, so a tag looks alike in each. The collator lives in
 * function statics that are rebuilt when the default locale changes, so sorting belongs on one
 * thread.
 */
#include "TovraNotes/Views/List/TagChips.h"

#include "TovraNotes/Views/List/NoteRowBackground.h"
#include "TovraCore/TagColor.h"

#include <QtCore/QCollator>
#include <QtCore/QLocale>
#include <QtCore/QStringList>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtCore/QEvent>

#include <algorithm>

namespace tovra {
namespace {

// The order of file names in a file manager: letter case aside, numbers by their value.
const QCollator &standardOrder()
{
    // madeFor starts empty and so differs from any locale name, which makes the first call build
    // the collator. Later calls reuse it until the default locale's name changes. The returned
    // reference is to this one object, so a later call may change its rules.
    static QString madeFor;
    static QCollator collator;
    if (madeFor != QLocale().name()) {
        // The C locale's collator ignores numeric mode; English orders the same way otherwise.
        const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
        collator = QCollator(locale);
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        madeFor = QLocale().name();
    }
    return collator;
}

// Counted on both sides: a name 30 wide gives a chip 42 wide. fit and paint each work out this sum
// and must agree.
constexpr qreal chipPaddingX = 6;
constexpr qreal chipPaddingY = 1;
constexpr qreal spacing = 4;

} // namespace

std::vector<Tag> sortedTags(const std::vector<QString> &tagIDs,
                            const std::function<std::optional<Tag>(const QString &)> &tag)
{
    std::vector<Tag> tags;
    // An identifier the lookup doesn't know is skipped, while one that is listed twice gives two
    // tags.
    for (const QString &id : tagIDs)
        if (std::optional<Tag> found = tag(id))
            tags.push_back(std::move(*found));
    const QCollator &order = standardOrder();
    // "work 2" comes before "Work 10". "Home" and "home" compare equal, and only a stable sort
    // keeps them in the order of the identifiers.
    std::stable_sort(tags.begin(), tags.end(),
                     [&](const Tag &a, const Tag &b) { return order.compare(a.name, b.name) < 0; });
    return tags;
}

TagChipRow TagChipRow::make(const std::vector<QString> &tagIDs,
                            const std::function<std::optional<Tag>(const QString &)> &tag)
{
    std::vector<Tag> tags = sortedTags(tagIDs, tag);
    // Done before the counting, so a nameless tag neither takes one of the three places nor adds
    // to the overflow.
    std::erase_if(tags, [](const Tag &each) { return each.name.isEmpty(); });
    TagChipRow row;
    QStringList names;
    for (const Tag &each : tags)
        names << each.name;
    // Built while the list is still whole, since the cut below drops the names that only "+n"
    // stands for.
    if (!names.isEmpty())
        row.accessibleLabel = QStringLiteral("Tags: ") + names.join(QStringLiteral(", "));
    // Five tags give 2, and two tags give max(0, -1) = 0. The cast to int matters because an
    // unsigned size would wrap round instead of going below zero.
    row.overflow = std::max(0, int(tags.size()) - 3);
    // Guarded because resize would also lengthen a shorter list, with blank tags.
    if (tags.size() > 3)
        tags.resize(3);
    row.shown = std::move(tags);
    return row;
}

QString TagChipRow::overflowText() const
{
    return QStringLiteral("+%1").arg(overflow);
}

TagChipLook TagChipLook::make(const std::optional<QString> &color, double neutralOpacity, const QPalette &palette)
{
    // Text that can't be read as a colour ends up like no colour at all, in the neutral look. From
    // here on, parts being set also means that color is set.
    const std::optional<TagColor::Components> parts = color ? TagColor::components(*color) : std::nullopt;
    if (!parts) {
        QColor fill = palette.color(QPalette::PlaceholderText);
        // This replaces the alpha the palette's colour came with; the two are not multiplied.
        fill.setAlphaF(float(neutralOpacity));
        return {fill, std::nullopt};
    }
    QColor fill = QColor::fromRgbF(float(parts->red), float(parts->green), float(parts->blue));
    // On a dark scheme the fill lets the background through and the text is white for every hue.
    // On a light one the fill is opaque, so the text has to be chosen to suit the colour.
    if (NoteListOrange::isDark(palette)) {
        fill.setAlphaF(0.38f);
        return {fill, QColor(Qt::white)};
    }
    return {fill, TagColor::prefersDarkText(*color) ? QColor(Qt::black) : QColor(Qt::white)};
}

TagChipFrame::TagChipFrame(const std::optional<QString> &color, double neutralOpacity, QWidget *parent)
    : QWidget(parent), m_color(color), m_neutralOpacity(neutralOpacity)
{
    applyTextColor();
}

void TagChipFrame::setColor(const std::optional<QString> &color)
{
    if (color == m_color)
        return;
    m_color = color;
    applyTextColor();
    // Needed besides the palette change: two colours can share the same text colour and differ
    // only in the fill, which is no part of the palette.
    update();
}

TagChipLook TagChipFrame::look() const
{
    // The frame's own palette already carries the text colours applyTextColor put there, so the
    // look is worked out from the parent's. Only a frame without a parent falls back on its own.
    return TagChipLook::make(m_color, m_neutralOpacity, parentWidget() ? parentWidget()->palette() : palette());
}

void TagChipFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look().fill);
    // The half pixel inset keeps the smoothed edge inside the widget. A frame 20 high gives a box
    // 19 high with a radius of 9.5, so the ends are half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

void TagChipFrame::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new palette from above (a scheme change) may change the look; ours set here is no news.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange
        || (event->type() == QEvent::PaletteChange && !m_applying))
        applyTextColor();
}

void TagChipFrame::childEvent(QChildEvent *event)
{
    // Waits for the polished event because a child that has just been added may still be under
    // construction, with its style sheet not yet set. The type check comes before the cast since a
    // child need not be a widget.
    QWidget::childEvent(event);
    // A child with a style sheet of its own inherits no palette: it is given the chip's colours.
    if (event->polished() && event->child()->isWidgetType() && static_cast<QWidget *>(event->child())->testAttribute(Qt::WA_StyleSheet))
        applyTextColor();
}

void TagChipFrame::applyTextColor()
{
    const TagChipLook chip = look();
    // Only the roles set here override what the chip inherits.
    QPalette colors;
    // Without a text colour the palette stays blank, and setting it clears the roles of an earlier
    // look so that they are inherited again.
    if (chip.text) {
        colors.setColor(QPalette::WindowText, *chip.text);
        colors.setColor(QPalette::ButtonText, *chip.text);
        colors.setColor(QPalette::Text, *chip.text);
    }
    // setPalette delivers PaletteChange before it returns, and without this flag changeEvent would
    // call back into this method.
    m_applying = true;
    setPalette(colors);
    m_applying = false;
    // A child under a style sheet inherits no palette from its parent: it is given the text
    // colours.
    const QPalette now = palette();
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->testAttribute(Qt::WA_StyleSheet)) {
            // The colours come from the resolved palette, so the child gets the chip's text colour
            // if there is one and the surrounding one if not.
            QPalette text;
            for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                text.setColor(role, now.color(role));
            child->setPalette(text);
        }
}

qreal TagChips::height(const QFont &font)
{
    return QFontMetricsF(font).height() + 2 * chipPaddingY;
}

// With chips 40, 50 and 60 wide, an overflow of 2, "+n" 14 wide and 130 to fill: three chips need
// 158 + 4 + 14 = 176, too much; two need 94 + 4 + 14 = 112, so the result is two chips and "+3".
TagChips::Fit TagChips::fit(const TagChipRow &row, const QFont &font, qreal maxWidth)
{
    const QFontMetricsF metrics(font);
    const int count = int(row.shown.size());
    std::vector<qreal> widths;
    for (const Tag &tag : row.shown)
        widths.push_back(metrics.horizontalAdvance(tag.name) + 2 * chipPaddingX);
    // The most chips that fit together with the "+n" of what they leave out.
    for (int chips = count; chips >= 0; --chips) {
        qreal width = 0;
        for (int i = 0; i < chips; ++i)
            width += widths[std::size_t(i)] + (i > 0 ? spacing : 0);
        const int more = count - chips + row.overflow;
        // Measured anew for each count, because the text can grow as chips are left out, as from
        // "+9" to "+10".
        if (more > 0)
            width += (chips > 0 ? spacing : 0) + metrics.horizontalAdvance(QStringLiteral("+%1").arg(more));
        if (width <= maxWidth)
            return Fit{chips, more, width};
    }
    return Fit{};
}

qreal TagChips::paint(QPainter *painter, const TagChipRow &row, QPointF at, const QFont &font,
                      const QPalette &palette, const QColor &secondary, qreal maxWidth)
{
    if (row.isEmpty())
        return 0;
    const Fit layout = fit(row, font, maxWidth);
    const QFontMetricsF metrics(font);
    const qreal h = height(font);
    qreal x = at.x();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(font);
    for (int i = 0; i < layout.chips; ++i) {
        const Tag &tag = row.shown[std::size_t(i)];
        const TagChipLook look = TagChipLook::make(tag.color, 0.15, palette);
        const qreal w = metrics.horizontalAdvance(tag.name) + 2 * chipPaddingX;
        const QRectF chip(x, at.y(), w, h);
        painter->setPen(Qt::NoPen);
        painter->setBrush(look.fill);
        painter->drawRoundedRect(chip, h / 2, h / 2);
        // A neutral chip has no text colour of its own and takes the caller's secondary one.
        painter->setPen(look.text.value_or(secondary));
        painter->drawText(chip, Qt::AlignCenter, tag.name);
        // The gap added here also separates the last chip from "+n". With no chips x is still at
        // the left edge, which matches fit adding no gap in that case.
        x += w + spacing;
    }
    if (layout.more > 0) {
        const QString more = QStringLiteral("+%1").arg(layout.more);
        const qreal w = metrics.horizontalAdvance(more);
        painter->setPen(secondary);
        // The extra 1 is slack for the text's box only and is not part of the returned width.
        painter->drawText(QRectF(x, at.y(), w + 1, h), Qt::AlignVCenter | Qt::AlignLeft, more);
    }
    painter->restore();
    return layout.width;
}

} // namespace tovra
