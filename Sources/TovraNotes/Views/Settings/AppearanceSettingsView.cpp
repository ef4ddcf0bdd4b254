/*
 * Offers the appearances as cards, each with a miniature window painted in its colours, and stores
 * the one clicked. A click writes the raw value to the settings; their change signal leads to
 * load(), which matches the cards to the stored value, so a change made elsewhere shows here too.
 * The miniatures are plain painting from a small palette, so a card can show an appearance that
 * isn't in force.
 */
#include "TovraNotes/Views/Settings/AppearanceSettingsView.h"

#include "TovraCore/TagColor.h"
#include "TovraNotes/Support/Phosphor.h"
#include "TovraNotes/Support/Settings.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// Used by both sizeHint() and paintEvent(), which have to agree, or the caption would be cut off.
constexpr qreal previewHeight = 92;
constexpr qreal captionSpacing = 8;

QColor grey(qreal white, qreal opacity = 1)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(opacity));
}

// Replaces the alpha instead of multiplying it. The colour comes by value, so the caller's stays
// as it was.
QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// Falls back to plain blue if the string doesn't parse. An opacity below 1 lets the miniature's
// background show through the chip.
QColor chipColour(qreal opacity)
{
    const auto parts = TagColor::components(QStringLiteral("#BEDCF4"));
    const QColor colour = parts ? QColor::fromRgbF(float(parts->red), float(parts->green), float(parts->blue))
                                : QColor(Qt::blue);
    return withOpacity(colour, opacity);
}

// Sets only the brush and relies on the caller having turned the pen off, or each bar would get an
// outline. A radius of half the height gives round ends, as with 3 and 1.5.
void bar(QPainter &p, qreal x, qreal y, qreal w, qreal h, qreal radius, const QColor &colour)
{
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(x, y, w, h), radius, radius);
}

// Uses fixed sizes from the top left corner of r; only the sidebar's height and the content's size
// follow r. A card 300 wide has a preview of 297, which leaves 245 for the content beside the
// sidebar's 52.
void window(QPainter &p, const QRectF &r, const AppearancePreview::Palette &c)
{
    p.save();
    p.setPen(Qt::NoPen);
    const qreal sidebarWidth = 52;
    const QRectF sidebar(r.left(), r.top(), sidebarWidth, r.height());
    const QRectF content(sidebar.right(), r.top(), r.width() - sidebarWidth, r.height());
    p.fillRect(sidebar, c.sidebar);
    p.fillRect(content, c.window);

    p.save();
    p.setClipRect(sidebar);
    // y walks down the column by each shape's height plus a gap of 5. Measured from the top, the
    // circle is at 7, the accent bar at 21 and the lines at 32, 40, 48 and 56, ending at 59 of the
    // preview's 92.
    qreal x = sidebar.left() + 7, y = sidebar.top() + 7;
    p.setBrush(c.line);
    p.drawEllipse(QRectF(x, y, 9, 9));
    y += 9 + 5;
    bar(p, x, y, 34, 6, 2, c.accent);
    y += 6 + 5;
    for (const qreal width : {30.0, 30.0, 22.0, 30.0}) {
        bar(p, x, y, width, 3, 1.5, c.line);
        y += 3 + 5;
    }
    p.restore();

    // Narrows the clip in force instead of replacing it, so the card's rounded corners still hold
    // for the content's bars.
    p.setClipRect(content, Qt::IntersectClip);
    x = content.left() + 8;
    // The same walk from 8: the strong bar, lines at 18, 26 and 34, the chip at 42, and lines at
    // 54 and 62, ending at 65.
    y = content.top() + 8;
    bar(p, x, y, 70, 5, 1.5, c.strong);
    y += 5 + 5;
    for (const qreal width : {110.0, 96.0, 60.0}) {
        bar(p, x, y, width, 3, 1.5, c.line);
        y += 3 + 5;
    }
    bar(p, x, y, 26, 7, 3.5, c.chip);
    y += 7 + 5;
    for (const qreal width : {100.0, 74.0}) {
        bar(p, x, y, width, 3, 1.5, c.line);
        y += 3 + 5;
    }
    p.restore();
}

} // namespace

// Light and dark take the accent passed in. Green ignores it and puts the bright phosphor colour
// in its place, with the same colour at lower opacities for the other shapes.
AppearancePreview::Palette AppearancePreview::palette(Kind kind, const QColor &accent)
{
    switch (kind) {
    case Kind::light: return {grey(0.97), grey(0.91), grey(0.78), grey(0.55), accent, chipColour(1)};
    case Kind::dark: return {grey(0.13), grey(0.19), grey(0.34), grey(0.6), accent, chipColour(0.45)};
    case Kind::green:
        break;
    }
    const QColor bright = Phosphor::bright();
    return {Phosphor::dark(),
            QColor::fromRgbF(0.03f, 0.11f, 0.05f),
            withOpacity(bright, 0.35),
            withOpacity(bright, 0.85),
            bright,
            withOpacity(bright, 0.3)};
}

// Leaves the painter as it was found: the render hint and any clip set here end with the
// restore().
void AppearancePreview::paint(QPainter &p, const QRectF &r, AppAppearance option, const QColor &accent)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (option) {
    case AppAppearance::light: window(p, r, palette(Kind::light, accent)); break;
    case AppAppearance::dark: window(p, r, palette(Kind::dark, accent)); break;
    case AppAppearance::greenScreen: window(p, r, palette(Kind::green, accent)); break;
    case AppAppearance::system: {
        window(p, r, palette(Kind::light, accent));
        // The slanted edge runs from 62 % of the width at the top to 38 % at the bottom; for a
        // preview 297 wide that is about 184 and 113 from its left side.
        QPainterPath slant;
        slant.moveTo(r.left() + 0.62 * r.width(), r.top());
        slant.lineTo(r.right(), r.top());
        slant.lineTo(r.right(), r.bottom());
        slant.lineTo(r.left() + 0.38 * r.width(), r.bottom());
        slant.closeSubpath();
        p.setClipPath(slant, Qt::IntersectClip);
        window(p, r, palette(Kind::dark, accent));
        break;
    }
    }
    p.restore();
}

// Connected to clicked and not to toggled, so only a user's click calls choose(). When load()
// checks a card through setSelected(), nothing is written back to the settings.
AppearanceCard::AppearanceCard(AppAppearance option, std::function<void()> choose, QWidget *parent)
    : QAbstractButton(parent), m_option(option)
{
    setObjectName(rawValue(option));
    setText(title(option));
    setAccessibleName(title(option));
    // Checked stands for the selected trait; the cards beside it are one exclusive choice, read as
    // radio buttons.
    setCheckable(true);
    // Works among buttons with the same parent, so the cards have to share one parent widget.
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [choose = std::move(choose)] { choose(); });
}

QString AppearanceCard::title(AppAppearance option)
{
    switch (option) {
    case AppAppearance::system: return QStringLiteral("Use System Setting");
    case AppAppearance::light: return QStringLiteral("Light");
    case AppAppearance::dark: return QStringLiteral("Dark");
    case AppAppearance::greenScreen: return QStringLiteral("Green Screen");
    }
    return {};
}

// load() calls this for each card on every settings change; cards that keep their state aren't
// repainted.
void AppearanceCard::setSelected(bool selected)
{
    if (selected != isChecked()) {
        setChecked(selected);
        update();
    }
}

// 92 for the preview and 8 for the gap, then one line of text and 4 to spare, part of which takes
// up the preview's offset of 1.5. A font 17 high gives 121.
QSize AppearanceCard::sizeHint() const
{
    return QSize(300, int(previewHeight + captionSpacing) + fontMetrics().height() + 4);
}

void AppearanceCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const bool on = isChecked();

    const QRectF preview(1.5, 1.5, width() - 3.0, previewHeight);
    QPainterPath rounded;
    rounded.addRoundedRect(preview, 7, 7);
    // The rounded clip is for the miniature alone; it has to be gone before the caption, which
    // lies below it.
    p.save();
    p.setClipPath(rounded);
    AppearancePreview::paint(p, preview, m_option, accent);
    p.restore();
    // The border sits inside the rounded shape.
    const qreal lineWidth = on ? 2.5 : 1;
    QPen border(on ? accent : withOpacity(secondary, 0.35), lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    border.setMiterLimit(10);
    p.setPen(border);
    p.setBrush(Qt::NoBrush);
    // Half the pen's width, so the stroke's outer edge meets the edge of the preview. The radius
    // shrinks by the same amount to keep the curves parallel: a selected card has an inset of 1.25
    // and a radius of 5.75.
    const qreal inset = lineWidth / 2;
    p.drawRoundedRect(preview.adjusted(inset, inset, -inset, -inset), 7 - inset, 7 - inset);

    // Caption: the radio mark, then the title.
    const int line = fontMetrics().height();
    const qreal top = preview.bottom() + captionSpacing;
    const QRectF mark(preview.left() + 1, top + (line - 13) / 2.0, 13, 13);
    p.setPen(QPen(on ? accent : secondary, 1.2));
    p.drawEllipse(mark);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(mark.center(), 3.5, 3.5);
    }
    // drawText() draws with the pen, which a selected card has just turned off for the dot, so it
    // is set again.
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(mark.right() + 6, top, width() - mark.right() - 6, line), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

AppearanceSettingsView::AppearanceSettingsView(QWidget *parent)
    : AppearanceSettingsView(std::make_unique<Settings>(), parent)
{
}

AppearanceSettingsView::AppearanceSettingsView(std::unique_ptr<Settings> settings, QWidget *parent)
    : QWidget(parent), m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("appearance"));
    auto *outer = new QVBoxLayout(this);
    auto *box = new QGroupBox(QStringLiteral("Appearance"), this);
    outer->addWidget(box);
    auto *inner = new QVBoxLayout(box);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(18);
    grid->setContentsMargins(0, 6, 0, 6);
    inner->addLayout(grid);
    int index = 0;
    for (const AppAppearance option : allAppearances) {
        // Only stores the choice. The click has already checked the card, and load() then confirms
        // it from the stored value.
        auto *card = new AppearanceCard(
            option, [this, option] { m_settings->setAppearance(rawValue(option)); }, box);
        // Two cards to a row: index 3 lands in row 1, column 1.
        grid->addWidget(card, index / 2, index % 2);
        m_cards.push_back(card);
        ++index;
    }
    auto *footer = new QLabel(QStringLiteral("Green Screen shows TovraNotes as green phosphor on black, like an old "
                                             "terminal: text, colors and images included. Notes keep their colors and "
                                             "show them again in the other appearances."),
                              this);
    footer->setWordWrap(true);
    footer->setForegroundRole(QPalette::PlaceholderText);
    outer->addWidget(footer);
    outer->addStretch(1);

    // The signal comes from an object reached through the class, not from m_settings, and can
    // outlive this page, so the connection is kept for the destructor to cut.
    m_outside += connect(&Settings::changes(), &SettingsSignals::changed, this, &AppearanceSettingsView::load);
    load();
}

AppearanceSettingsView::~AppearanceSettingsView() { m_outside.cut(); }

void AppearanceSettingsView::load()
{
    const AppAppearance chosen = appearanceFromRaw(m_settings->appearance());
    // The order of the cards doesn't matter. Qt refuses to uncheck the checked button of an
    // exclusive group, so going from Light to Dark the call for Light may do nothing, but checking
    // Dark then unchecks Light.
    for (AppearanceCard *card : m_cards)
        card->setSelected(card->option() == chosen);
}

} // namespace tovra
