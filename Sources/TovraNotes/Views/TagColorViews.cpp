#include "TovraNotes/Views/TagColorViews.h"

#include "TovraCore/TagColor.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

std::optional<QColor> parsed(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const auto c = TagColor::components(*text);
    if (!c)
        return std::nullopt;
    return QColor::fromRgbF(float(c->red), float(c->green), float(c->blue));
}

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
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF oval = QRectF(0, 0, diameter, diameter).adjusted(0.5, 0.5, -0.5, -0.5);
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
    auto *menu = new QMenu(QStringLiteral("Color"), parent);
    for (const TagColor::Swatch &swatch : TagColor::palette()) {
        QAction *choice = menu->addAction(tagSwatch(swatch.hex, 12), swatch.name);
        choice->setCheckable(true);
        choice->setChecked(tag.color == swatch.hex);
        QObject::connect(choice, &QAction::triggered, menu, [setColor, hex = swatch.hex] { setColor(hex); });
    }
    menu->addSeparator();
    QAction *none = menu->addAction(QStringLiteral("No Color"));
    none->setCheckable(true);
    none->setChecked(!tag.color);
    QObject::connect(none, &QAction::triggered, menu, [setColor] { setColor(std::nullopt); });
    const bool named = !tag.color || TagColor::name(*tag.color);
    menu->addAction(named ? QStringLiteral("Custom\u2026") : QStringLiteral("Custom (") + *tag.color + QStringLiteral(")\u2026"),
                    menu, [custom] {
                        if (custom)
                            custom();
                    });
    return menu;
}

TagColorSheet::TagColorSheet(const Tag &tag, Store store, QWidget *parent)
    : QDialog(parent), m_tag(tag), m_store(std::move(store)), m_selection(tag.color)
{
    setObjectName(QStringLiteral("tagColorSheet"));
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

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    for (std::size_t i = 0; i < TagColor::palette().size(); ++i) {
        const TagColor::Swatch &swatch = TagColor::palette()[i];
        auto *button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setIcon(tagSwatch(swatch.hex, 26));
        button->setIconSize(QSize(26, 26));
        button->setToolTip(swatch.name);
        button->setAccessibleName(swatch.name);
        connect(button, &QToolButton::clicked, this, [this, hex = swatch.hex] { select(hex); });
        grid->addWidget(button, int(i / 5), int(i % 5), Qt::AlignCenter);
        m_swatches.push_back(button);
    }
    column->addLayout(grid);

    auto *customRow = new QHBoxLayout;
    auto *custom = new QPushButton(QStringLiteral("Custom color"), this);
    custom->setAutoDefault(false);
    connect(custom, &QPushButton::clicked, this, [this] {
        const auto start = m_selection ? TagColor::components(*m_selection) : std::nullopt;
        const QColor initial = start ? QColor::fromRgbF(float(start->red), float(start->green), float(start->blue)) : QColor(Qt::white);
        const QColor chosen = QColorDialog::getColor(initial, this, QStringLiteral("Custom color"));
        if (chosen.isValid())
            select(TagColor::hex(chosen.redF(), chosen.greenF(), chosen.blueF()));
    });
    customRow->addWidget(custom);
    customRow->addStretch();
    m_preview = new QLabel(tag.name, this);
    m_preview->setAccessibleName(QStringLiteral("Preview"));
    m_preview->setContentsMargins(8, 2, 8, 2);
    customRow->addWidget(m_preview);
    column->addLayout(customRow);

    auto *buttons = new QHBoxLayout;
    m_noColor = new QPushButton(QStringLiteral("No Color"), this);
    m_noColor->setAutoDefault(false);
    connect(m_noColor, &QPushButton::clicked, this, [this] { select(std::nullopt); });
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
    showSelection();
}

void TagColorSheet::select(const std::optional<QString> &hex)
{
    m_selection = hex;
    showSelection();
}

void TagColorSheet::showSelection()
{
    for (std::size_t i = 0; i < m_swatches.size(); ++i)
        m_swatches[i]->setChecked(m_selection == TagColor::palette()[i].hex);
    m_noColor->setEnabled(m_selection.has_value());
    const auto fill = parsed(m_selection);
    const QString text = fill && TagColor::prefersDarkText(*m_selection) ? QStringLiteral("black") : QStringLiteral("white");
    m_preview->setStyleSheet(fill ? QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; }").arg(fill->name(), text)
                                  : QStringLiteral("QLabel { background: rgba(128, 128, 128, 38); border-radius: 8px; }"));
}

void TagColorSheet::finish()
{
    if (m_selection != m_tag.color && m_store)
        m_store(m_selection);
    accept();
}

} // namespace tovra
