/*
 * Draws tag colours as icons, builds the menu that picks one, and runs the sheet for choosing any
 * colour with a live preview. Colour text becomes a QColor in one helper, so missing and
 * unreadable text are treated alike throughout the drawing. In the sheet a swatch, "No Color" and
 * the colour panel all change the one selection and then refresh the swatches and the preview from
 * it. The panel and the well follow each other, with a flag that stops a move made by code from
 * counting as a pick. Only finish passes the selection to the store.
 */
#include "TovraNotes/Views/List/TagColorViews.h"

#include "TovraCore/TagColor.h"
#include "TovraNotes/Views/List/TagChips.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// None stands for both missing text and text that isn't a colour, so callers have a single case to
// handle.
std::optional<QColor> parsed(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const auto c = TagColor::components(*text);
    if (!c)
        return std::nullopt;
    return QColor::fromRgbF(float(c->red), float(c->green), float(c->blue));
}

// In a 16 by 16 box the body runs from x 1.6 to 9.6 and from y 4 to 12, with the tip at x 14.72.
// The small circle lies inside the outline, and the path's default odd-even rule leaves it as a
// hole when the shape is filled.
QPainterPath tagShape(const QRectF &box)
{
    const double w = box.width(), h = box.height();
    QPainterPath path;
    path.moveTo(box.left() + w * 0.1, box.top() + h * 0.25);
    path.lineTo(box.left() + w * 0.6, box.top() + h * 0.25);
    path.lineTo(box.left() + w * 0.92, box.top() + h * 0.5);
    path.lineTo(box.left() + w * 0.6, box.top() + h * 0.75);
    path.lineTo(box.left() + w * 0.1, box.top() + h * 0.75);
    path.closeSubpath();
    path.addEllipse(QPointF(box.left() + w * 0.6, box.top() + h * 0.5), w * 0.06, w * 0.06);
    return path;
}

} // namespace

QIcon tagSwatch(const QString &hex, int diameter)
{
    QPixmap image(diameter, diameter);
    // A new pixmap holds undefined pixels, so it has to be cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side: at 12 across the oval is 11 wide, and its 1 wide edge reaches
    // exactly to the pixmap's border.
    const QRectF oval = QRectF(0, 0, diameter, diameter).adjusted(0.5, 0.5, -0.5, -0.5);
    // Otherwise the painter keeps its default of no brush, which leaves just the ring.
    if (const auto color = parsed(hex))
        painter.setBrush(*color);
    painter.setPen(QPen(QColor(0, 0, 0, 64), 1));
    painter.drawEllipse(oval);
    return QIcon(image);
}

QIcon tagIcon(const std::optional<QString> &color)
{
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QPainterPath shape = tagShape(QRectF(0, 0, 16, 16));
    if (const auto fill = parsed(color)) {
        // Filled first so that the edge goes on top. The brush is off, so drawPath below strokes
        // and doesn't fill.
        painter.fillPath(shape, *fill);
        painter.setPen(QPen(QColor(128, 128, 128), 1));
    } else {
        painter.setPen(QPen(QColor(110, 110, 110), 1.2));
    }
    painter.drawPath(shape);
    return QIcon(image);
}

QMenu *tagColorMenu(const Tag &tag, std::function<void(const std::optional<QString> &)> setColor,
                    std::function<void()> custom, QWidget *parent)
{
    // The check marks show the tag as it is now and are not updated later, so the menu has to be
    // built afresh for each showing. A parent, if given, owns it.
    auto *menu = new QMenu(QStringLiteral("Color"), parent);
    for (const TagColor::Swatch &swatch : TagColor::palette()) {
        QAction *choice = menu->addAction(tagSwatch(swatch.hex, 12), swatch.name);
        choice->setCheckable(true);
        choice->setChecked(tag.color == swatch.hex);
        // The callback and the hex are copied into the connection, since the menu outlives this
        // call. Choosing the entry that is already checked triggers too, so setColor can be given
        // the colour the tag has.
        QObject::connect(choice, &QAction::triggered, menu, [setColor, hex = swatch.hex] { setColor(hex); });
    }
    menu->addSeparator();
    QAction *none = menu->addAction(QStringLiteral("No Color"));
    none->setCheckable(true);
    none->setChecked(!tag.color);
    QObject::connect(none, &QAction::triggered, menu, [setColor] { setColor(std::nullopt); });
    // Also true when there is no colour, so the colour is read below only when it exists. A tag
    // with "#123456", if that has no name, gets "Custom (#123456)…".
    const bool named = !tag.color || TagColor::name(*tag.color);
    menu->addAction(named ? QStringLiteral("Custom\u2026") : QStringLiteral("Custom (") + *tag.color + QStringLiteral(")\u2026"),
                    menu, [custom] {
                        if (custom)
                            custom();
                    });
    return menu;
}

namespace {

// A round swatch 26 across with the accent ring 4 outside it while it is the selection.
class TagSwatchButton : public QAbstractButton {
public:
    TagSwatchButton(const QString &hex, QWidget *parent) : QAbstractButton(parent), m_color(parsed(hex))
    {
        setCheckable(true);
        // The ring's outer edge is 18.25 + 1.25 = 19.5 from the centre, 39 across, so 40 is just
        // enough.
        setFixedSize(40, 40);
        // A click leaves the keyboard focus where it was; only Tab brings it here.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        painter.setPen(QPen(QColor(0, 0, 0, 46), 1));
        painter.setBrush(m_color ? QBrush(*m_color) : QBrush(Qt::transparent));
        // Half of the 1 wide pen lies outside the radius, which makes the swatch 12.5 + 0.5 = 13
        // in radius, the 26 across.
        painter.drawEllipse(centre, 12.5, 12.5);
        if (isChecked()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2.5));
            painter.setBrush(Qt::NoBrush);
            // The radius is to the middle of the 2.5 wide pen. The ring's inner edge is therefore
            // at 18.25 - 1.25 = 17, which is 4 beyond the swatch's 13.
            painter.drawEllipse(centre, 13 + 4 + 1.25, 13 + 4 + 1.25);
        }
        // The window carries this attribute once the focus has been moved by keyboard, so mouse
        // users don't see the dotted frame.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    std::optional<QColor> m_color;
};

QIcon wellIcon(const QColor &color)
{
    // Has to match the icon size set on the well's button.
    QPixmap image(28, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 64), 1));
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 27, 15), 3, 3);
    return QIcon(image);
}

} // namespace

std::optional<QString> tagColorHex(const QColor &color)
{
    if (!color.isValid())
        return std::nullopt;
    // A colour picked as hue and saturation is converted first. Its alpha is dropped, as the text
    // has no place for it.
    const QColor rgb = color.toRgb();
    return TagColor::hex(rgb.redF(), rgb.greenF(), rgb.blueF());
}

// The selection starts as the tag's own colour text, so pressing Done straight away stores
// nothing.
TagColorSheet::TagColorSheet(const Tag &tag, Store store, QWidget *parent)
    : QDialog(parent), m_tag(tag), m_store(std::move(store)), m_selection(tag.color)
{
    setObjectName(QStringLiteral("tagColorSheet"));
    const std::optional<QColor> own = parsed(tag.color);
    const std::optional<QColor> first = TagColor::palette().empty() ? std::nullopt : parsed(TagColor::palette().front().hex);
    // The tag's colour, else the first preset, else white. This fills the well only: a tag without
    // a colour still starts with no selection.
    m_custom = own ? *own : first ? *first : QColor(Qt::white);

    const QString title = QStringLiteral("Color for \u201c") + tag.name + QStringLiteral("\u201d");
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(320);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto *headline = new QLabel(title, this);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    column->addWidget(headline);

    // 30-wide columns 12 apart: the 40-wide buttons leave room for the ring.
    auto *grid = new QGridLayout;
    // 40 wide buttons with a gap of 2 are 42 from one to the next, the same as 30 wide columns 12
    // apart.
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    for (std::size_t i = 0; i < TagColor::palette().size(); ++i) {
        const TagColor::Swatch &swatch = TagColor::palette()[i];
        auto *button = new TagSwatchButton(swatch.hex, this);
        button->setToolTip(swatch.name);
        button->setAccessibleName(swatch.name);
        connect(button, &QAbstractButton::clicked, this, [this, hex = swatch.hex] { select(hex); });
        // Five to a row: index 7 goes to row 1, column 2.
        grid->addWidget(button, int(i / 5), int(i % 5), Qt::AlignCenter);
        // Kept in palette order, because showSelection matches button i with palette entry i.
        m_swatches.push_back(button);
    }
    auto *centred = new QHBoxLayout;
    centred->addStretch();
    centred->addLayout(grid);
    centred->addStretch();
    column->addLayout(centred);

    auto *customRow = new QHBoxLayout;
    m_well = new QPushButton(QStringLiteral("Custom color"), this);
    m_well->setObjectName(QStringLiteral("colorWell"));
    m_well->setAccessibleName(QStringLiteral("Custom color"));
    // Off here and on the other side buttons, so Return presses Done whichever of them has the
    // focus.
    m_well->setAutoDefault(false);
    m_well->setIconSize(QSize(28, 16));
    m_well->setIcon(wellIcon(m_custom));
    connect(m_well, &QPushButton::clicked, this, &TagColorSheet::openPanel);
    customRow->addWidget(m_well);
    customRow->addStretch();
    m_preview = new TagChipFrame(m_selection, 0.15, this);
    m_preview->setAccessibleName(QStringLiteral("Preview"));
    auto *previewRow = new QHBoxLayout(m_preview);
    previewRow->setContentsMargins(8, 2, 8, 2);
    auto *name = new QLabel(tag.name, m_preview);
    // A tag name that looks like markup is shown as it was typed.
    name->setTextFormat(Qt::PlainText);
    previewRow->addWidget(name);
    customRow->addWidget(m_preview);
    column->addLayout(customRow);

    auto *buttons = new QHBoxLayout;
    m_noColor = new QPushButton(QStringLiteral("No Color"), this);
    m_noColor->setAutoDefault(false);
    connect(m_noColor, &QPushButton::clicked, this, [this] {
        // Clears the selection but leaves the well at its last colour.
        m_selection.reset();
        showSelection();
    });
    buttons->addWidget(m_noColor);
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto *doneButton = new QPushButton(QStringLiteral("Done"), this);
    doneButton->setDefault(true);
    connect(doneButton, &QPushButton::clicked, this, &TagColorSheet::finish);
    buttons->addWidget(doneButton);
    column->addLayout(buttons);
    // Comes last because it touches the swatches, the "No Color" button and the preview, which
    // must all exist by then.
    showSelection();
}

void TagColorSheet::select(const std::optional<QString> &hex)
{
    m_selection = hex;
    // None or unreadable text has no colour to show, so the well stays where it is.
    if (const std::optional<QColor> color = parsed(hex))
        moveWell(*color);
    showSelection();
}

QColorDialog *TagColorSheet::colorPanel() const { return m_panel; }

void TagColorSheet::openPanel()
{
    // Made on first use and then kept; closing only hides it, and a later press shows the same
    // panel.
    if (!m_panel) {
        m_panel = new QColorDialog(this);
        m_panel->setObjectName(QStringLiteral("colorPanel"));
        m_panel->setWindowTitle(QStringLiteral("Custom color"));
        // Our own panel: it tells every change as it happens, and has no alpha.
        m_panel->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        m_panel->setWindowModality(Qt::NonModal);
        // Runs before the connection, so giving the panel its first colour is not taken for a
        // pick. A tag with no colour stays that way until the user changes something.
        moveWell(m_custom);
        connect(m_panel, &QColorDialog::currentColorChanged, this, &TagColorSheet::wellChanged);
    }
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void TagColorSheet::moveWell(const QColor &color)
{
    m_custom = color;
    m_well->setIcon(wellIcon(color));
    if (m_panel && m_panel->currentColor() != color) {
        // The panel reports the new colour before setCurrentColor returns, and the flag makes
        // wellChanged ignore that report.
        m_movingWell = true;
        m_panel->setCurrentColor(color);
        m_movingWell = false;
    }
}

void TagColorSheet::wellChanged(const QColor &color)
{
    if (m_movingWell || !color.isValid())
        return;
    m_custom = color;
    m_well->setIcon(wellIcon(color));
    const std::optional<QString> hex = tagColorHex(color);
    // Small moves in the panel can round to the same hex and then need no refresh.
    if (hex && hex != m_selection) {
        m_selection = hex;
        showSelection();
    }
}

void TagColorSheet::showSelection()
{
    for (std::size_t i = 0; i < m_swatches.size(); ++i) {
        const bool selected = m_selection == TagColor::palette()[i].hex;
        // A click on the swatch that is already selected has just unchecked it, as checkable
        // buttons do; this checks it again. With a custom colour all of them end up unchecked.
        m_swatches[i]->setChecked(selected);
    }
    m_noColor->setEnabled(m_selection.has_value());
    m_preview->setColor(m_selection);
}

void TagColorSheet::finish()
{
    // An unchanged colour closes the sheet without a store, and so does a missing callback.
    if (m_selection != m_tag.color && m_store)
        m_store(m_selection);
    accept();
}

void TagColorSheet::done(int result)
{
    // Both accept and reject end here, so the panel can't stay open after the sheet however it is
    // closed.
    if (m_panel)
        m_panel->close();
    QDialog::done(result);
}

} // namespace tovra
