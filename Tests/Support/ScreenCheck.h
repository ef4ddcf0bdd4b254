// Screens written under build/screenshots to be looked at, each checked first: a test fails when
// a text on the screen is cut (a label shorter or narrower than its text, a button narrower than
// its text) or when two texts side by side overlap. Every test executable's screenshots go
// through here. Main thread only.
#pragma once

#include "Screenshots.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QStringList>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>
#include <initializer_list>
#include <optional>

namespace tovra::test {

inline QString shortened(const QString &text)
{
    QString line = text.simplified();
    return line.size() > 70 ? line.left(67) + QStringLiteral("...") : line;
}

// The text a button draws; empty for one that shows only its icon.
inline QString drawnText(const QAbstractButton &button)
{
    if (const auto *tool = qobject_cast<const QToolButton *>(&button))
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return {};
    return button.text();
}

// The size a button needs to draw its text whole. A check box's or radio button's size hint,
// which holds its mark; for other buttons their text and icon with a little room, since a push
// button's size hint has a floor of its own (wide enough to click) and a tool button may be
// placed smaller than its hint yet show its short text whole.
inline QSize neededSize(const QAbstractButton &button)
{
    // A button that wraps its text needs the height its lines take at its width.
    if (button.hasHeightForWidth())
        return {button.width(), button.heightForWidth(button.width())};
    const QSize hint = button.sizeHint();
    if (qobject_cast<const QCheckBox *>(&button) || qobject_cast<const QRadioButton *>(&button))
        return {hint.width(), 0};
    const QString text = QString(button.text()).remove(QLatin1Char('&'));
    const int icon = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
    const QFontMetrics metrics = button.fontMetrics();
    return {std::min(hint.width(), metrics.horizontalAdvance(text) + icon + 6), metrics.height()};
}

// How many labels under `window` show `text`; each must show it as typed, never as markup.
inline int linesShowingAsTyped(const QWidget &window, const QString &text)
{
    int lines = 0;
    for (const QLabel *label : window.findChildren<QLabel *>())
        if (label->text().contains(text)) {
            ++lines;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    return lines;
}

// Every visible text under `window` that is cut at its present size, as "what: text (needs WxH, has WxH)".
inline QStringList clippedTexts(const QWidget &window)
{
    QStringList found;
    const auto report = [&](const QWidget *widget, const QString &text, QSize needs) {
        found << QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
                     .arg(QString::fromLatin1(widget->metaObject()->className()), shortened(text))
                     .arg(needs.width())
                     .arg(needs.height())
                     .arg(widget->width())
                     .arg(widget->height());
    };
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (!label->isVisibleTo(&window) || label->text().trimmed().isEmpty())
            continue;
        if (label->wordWrap()) {
            const int needs = label->heightForWidth(label->width());
            if (needs > label->height() + 1)
                report(label, label->text(), {label->width(), needs});
        } else {
            const QSize needs = label->sizeHint();
            if (needs.width() > label->width() + 1 || needs.height() > label->height() + 1)
                report(label, label->text(), needs);
        }
    }
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(&window) || drawnText(*button).trimmed().isEmpty())
            continue;
        const QSize needs = neededSize(*button);
        if (needs.width() > button->width() + 1 || needs.height() > button->height() + 1)
            report(button, button->text(), needs);
    }
    return found;
}

// Where a text widget draws, in its parent's coordinates: a one-line label's text where its
// alignment puts it, any other text widget its whole box.
inline std::optional<QRect> textArea(const QWidget &widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(&widget)) {
        if (label->text().trimmed().isEmpty())
            return std::nullopt;
        if (label->wordWrap() || label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text()))
            return label->geometry();
        const QRect inside = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                            -label->margin());
        const QSize text = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
        const QRect drawn = QStyle::alignedRect(label->layoutDirection(), label->alignment(), text, inside);
        return drawn.translated(label->pos());
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(&widget))
        if (!drawnText(*button).trimmed().isEmpty())
            return button->geometry();
    return std::nullopt;
}

// Every two texts side by side under `window` (labels and buttons of one parent) that overlap.
inline QStringList overlappingTexts(const QWidget &window)
{
    QStringList found;
    const auto describe = [](const QWidget *w) {
        const auto *label = qobject_cast<const QLabel *>(w);
        const QString text = label ? label->text() : static_cast<const QAbstractButton *>(w)->text();
        return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), shortened(text));
    };
    QList<const QWidget *> parents{&window};
    for (const QWidget *child : window.findChildren<QWidget *>())
        if (child->isVisibleTo(&window))
            parents << child;
    for (const QWidget *parent : parents) {
        std::vector<std::pair<const QWidget *, QRect>> texts;
        for (const QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->isVisibleTo(&window) && !child->isWindow())
                if (const std::optional<QRect> area = textArea(*child))
                    texts.emplace_back(child, *area);
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                const QRect both = texts[i].second.intersected(texts[j].second);
                // Frames that only touch are no overlap.
                if (both.width() > 1 && both.height() > 1)
                    found << QStringLiteral("%1 overlaps %2 by %3x%4")
                                 .arg(describe(texts[i].first), describe(texts[j].first))
                                 .arg(both.width())
                                 .arg(both.height());
            }
    }
    return found;
}

// How much taller the wrapped labels under `window` want to be, added up.
inline int missingHeight(const QWidget &window)
{
    int missing = 0;
    for (const QLabel *label : window.findChildren<QLabel *>())
        if (label->isVisibleTo(&window) && label->wordWrap())
            missing += std::max(0, label->heightForWidth(label->width()) - label->height());
    return missing;
}

// Fails the test, naming `name`, for every cut or overlapping text of the widgets shown.
inline void expectTextsWhole(std::initializer_list<const QWidget *> shown, const QString &name)
{
    for (const QWidget *widget : shown) {
        EXPECT_EQ(clippedTexts(*widget), QStringList()) << name.toStdString();
        EXPECT_EQ(overlappingTexts(*widget), QStringList()) << name.toStdString();
    }
}

// The contrast of two colours, from 1 (the same) to 21 (black on white), by their relative
// luminance in sRGB.
inline double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// `top` laid over the opaque `bottom`.
inline QColor composed(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)), float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// What a widget paints under its children when it fills nothing from its palette (a capsule
// behind a chip's text); none for a widget that paints no background of its own.
using PaintedBackground = std::function<std::optional<QColor>(const QWidget &)>;

// The colour behind `widget`'s own drawing, read from palettes: the nearest of it and its
// ancestors that fills its background, with what those between paint over it.
inline QColor backgroundBehind(const QWidget &widget, const PaintedBackground &painted = {})
{
    std::vector<QColor> over;
    QColor base;
    for (const QWidget *w = &widget; w; w = w->parentWidget()) {
        if (painted)
            if (const std::optional<QColor> paint = painted(*w)) {
                over.push_back(*paint);
                continue;
            }
        if (w->autoFillBackground() || w->isWindow()) {
            base = w->palette().color(w->backgroundRole());
            if (base.alpha() == 255 || w->isWindow())
                break;
            over.push_back(base);
        }
    }
    if (!base.isValid())
        base = widget.palette().color(QPalette::Window);
    base.setAlpha(255);
    for (auto it = over.rbegin(); it != over.rend(); ++it)
        base = composed(*it, base);
    return base;
}

// Every enabled text shown under `window` whose colour, read from its palette, stands out from
// what is behind it by less than `least` (4.5:1, the least for reading small text), as
// "what "text" 2.1:1 (#fg on #bg)".
inline QStringList unreadableTexts(const QWidget &window, const PaintedBackground &painted = {}, double least = 4.5)
{
    QStringList found;
    const auto check = [&](const QWidget &widget, const QString &text, QPalette::ColorRole role, QColor behind) {
        const QColor ink = composed(widget.palette().color(role), behind);
        const double ratio = contrastRatio(ink, behind);
        if (ratio < least)
            found << QStringLiteral("%1 \"%2\" %3:1 (%4 on %5)")
                         .arg(QString::fromLatin1(widget.metaObject()->className()), shortened(text))
                         .arg(ratio, 0, 'f', 1)
                         .arg(ink.name(), behind.name());
    };
    for (const QWidget *widget : window.findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(&window) || !widget->isEnabled() || widget->size().isEmpty())
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            if (!label->text().trimmed().isEmpty())
                check(*label, label->text(), label->foregroundRole(), backgroundBehind(*label, painted));
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            if (drawnText(*button).trimmed().isEmpty())
                continue;
            const auto *tool = qobject_cast<const QToolButton *>(button);
            // A bevelled button draws its text on the button colour.
            const bool flat = qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button)
                || (tool && tool->autoRaise() && !tool->isChecked() && !tool->isDown());
            const QColor behind = flat ? backgroundBehind(*button, painted) : button->palette().color(QPalette::Button);
            check(*button, button->text(), button->foregroundRole(), behind);
        } else if (const auto *area = qobject_cast<const QAbstractScrollArea *>(widget)) {
            QString text;
            if (const auto *plain = qobject_cast<const QPlainTextEdit *>(area))
                text = plain->toPlainText();
            else if (const auto *rich = qobject_cast<const QTextEdit *>(area))
                text = rich->toPlainText();
            if (!text.trimmed().isEmpty())
                check(*area, text, QPalette::Text, backgroundBehind(*area->viewport(), painted));
        } else if (const auto *field = qobject_cast<const QLineEdit *>(widget)) {
            const QColor behind = composed(field->palette().color(QPalette::Base), backgroundBehind(*field, painted));
            if (!field->text().isEmpty())
                check(*field, field->text(), QPalette::Text, behind);
            else if (!field->placeholderText().isEmpty())
                check(*field, field->placeholderText(), QPalette::PlaceholderText, behind);
        }
    }
    return found;
}

// A picture made of the widgets `shown` (a window with its open menu painted in, two themes side
// by side): they are checked, and the picture written.
inline bool saveScreen(const QImage &picture, const QString &name, std::initializer_list<const QWidget *> shown)
{
    expectTextsWhole(shown, name);
    return writeScreenshot(picture, name);
}
inline bool saveScreen(const QPixmap &picture, const QString &name, std::initializer_list<const QWidget *> shown)
{
    return saveScreen(picture.toImage(), name, shown);
}

// Layouts settle over a few turns (a scroll area sizes its content after the content's own
// layout ran): the screen is taken once they have.
inline void settleLayouts()
{
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Whether a window is also written at the narrowest width it allows.
enum class Widths { narrowestToo, asShown };

// Writes the screen, and fails the test when a text on it is cut or runs into another. A window
// is also written and checked at the narrowest width it allows, as "<name>-narrow.png", unless
// told `asShown` (a part of a window shown alone, whose narrowest is its window's).
inline bool saveScreen(QWidget &widget, const QString &name, Widths widths = Widths::narrowestToo)
{
    settleLayouts();
    // Grabbing lays out a window that was never shown, so the check comes after it.
    const QPixmap screen = widget.grab();
    if (!saveScreen(screen, name, {&widget}))
        return false;
    if (widths == Widths::asShown || !widget.isWindow() || widget.windowType() == Qt::Popup)
        return true;
    const QSize size = widget.size();
    const int narrowest = std::max(widget.minimumWidth(), widget.minimumSizeHint().width());
    if (narrowest <= 0 || narrowest >= size.width())
        return true;
    // A user narrowing a window may make it taller to show what wraps.
    const int height = widget.hasHeightForWidth() ? std::max(size.height(), widget.heightForWidth(narrowest))
                                                  : size.height();
    widget.resize(narrowest, height);
    settleLayouts();
    // As tall as its wrapped texts need, where its layout doesn't say so itself.
    for (int pass = 0; pass < 4; ++pass) {
        const int missing = missingHeight(widget);
        if (missing == 0)
            break;
        widget.resize(narrowest, widget.height() + missing);
        settleLayouts();
    }
    const QString narrow = QString(name).replace(QStringLiteral(".png"), QStringLiteral("-narrow.png"));
    const bool saved = saveScreen(widget.grab(), narrow, {&widget});
    widget.resize(size);
    settleLayouts();
    return saved;
}

} // namespace tovra::test
