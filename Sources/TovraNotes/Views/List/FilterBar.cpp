/*
 * Shows the active list filters as a row of removable chips, followed by a Clear button.
 * filterChips() turns the filter values into chip descriptions, each with a function that returns
 * the filters without that one entry. FilterBar builds widgets from them and throws the whole row
 * away and builds it anew when the filters, the tags or the palette change. A click only passes
 * new filters to the list controller; the row itself changes when the controller's signal comes
 * back to rebuild().
 */
#include "TovraNotes/Views/List/FilterBar.h"

#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Views/List/ListSymbols.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

namespace tovra {
namespace {

// The weight is set either way, so with the default argument a bold base font comes out as not
// bold.
QFont scaled(const QFont &base, double factor, bool bold = false)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// A capsule in the accent at 15%.
class Capsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.15f);
        QPainterPath shape;
        // Half the height as the radius makes both ends full half circles: a chip 20 high gets a
        // radius of 10.
        const qreal r = height() / 2.0;
        shape.addRoundedRect(QRectF(rect()), r, r);
        painter.fillPath(shape, fill);
    }
};

} // namespace

// Chips come in a fixed order: the flags as listed in the table, then the tags in the order of
// tagIDs. With no filter set the result is empty.
std::vector<FilterChip> filterChips(const ListFilters &filters, const std::function<QString(const QString &)> &tagName)
{
    std::vector<FilterChip> chips;
    const std::tuple<bool ListFilters::*, const char *, const char *> flags[] = {
        {&ListFilters::pinned, "pin", "Pinned"},
        {&ListFilters::images, "photo", "With Images"},
        {&ListFilters::attachments, "paperclip", "With Attachments"},
        {&ListFilters::paper, "pencil.and.scribble", "Paper Notes"}};
    for (const auto &[flag, symbol, title] : flags) {
        if (!(filters.*flag))
            continue;
        // The function edits the filters it is given, not the ones the chip was made from. With
        // Pinned and With Images on, removing Pinned clears that flag and keeps the images flag
        // and the tags.
        chips.push_back({QString::fromLatin1(symbol), QString::fromLatin1(title), [flag = flag](ListFilters next) {
                             next.*flag = false;
                             return next;
                         }});
    }
    for (const QString &id : filters.tagIDs) {
        // The name is looked up now and stored as text, so a renamed tag shows only after the
        // chips are made again.
        chips.push_back({QStringLiteral("tag"), tagName(id), [id](ListFilters next) {
                             std::erase(next.tagIDs, id);
                             return next;
                         }});
    }
    return chips;
}

FilterBar::FilterBar(NoteListController &list, OrganizationController &organization, QWidget *parent)
    : QWidget(parent), m_list(&list), m_organization(&organization)
{
    setObjectName(QStringLiteral("filterBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(10, 6, 10, 6);
    m_layout->setSpacing(6);
    m_scroll->setWidget(m_row);
    outer->addWidget(m_scroll);
    m_outside += connect(&list, &NoteListController::filtersChanged, this, &FilterBar::rebuild);
    // Chip titles hold tag names, so a change to the tags needs new chips even when the filters
    // stay the same.
    m_outside += connect(&organization, &OrganizationController::tagsChanged, this, &FilterBar::rebuild);
    rebuild();
}

void FilterBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The chips' symbols and the link colour of Clear are drawn in the scheme's colours.
    if (event->type() == QEvent::PaletteChange && m_layout)
        rebuild();
}

void FilterBar::rebuild()
{
    // A chip's own button may be what changed the filters: its widget goes later.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        // The trailing stretch is an item without a widget, hence the check.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it doesn't delete the widget it
        // managed.
        delete item;
    }
    // Checked after the row is emptied, so a bar that has lost one of its controllers shows no
    // stale chips.
    if (!m_list || !m_organization)
        return;
    OrganizationController &organization = *m_organization;
    // Each shown as it goes in, not on a later turn as the layout would: the bar's height below
    // counts only what is shown.
    const auto add = [this](QWidget *widget) {
        m_layout->addWidget(widget, 0, Qt::AlignVCenter);
        widget->show();
    };
    // A tag id the controller doesn't know gives a chip with an empty title, which can still be
    // removed. The lambda may capture by reference because it is only used during this call.
    for (const FilterChip &filter : filterChips(m_list->filters(), [&](const QString &id) {
             const auto tag = organization.tag(id);
             return tag ? tag->name : QString();
         }))
        add(chip(filter));
    auto *clear = new QToolButton(m_row);
    clear->setObjectName(QStringLiteral("clearFilters"));
    clear->setText(QStringLiteral("Clear"));
    clear->setAutoRaise(true);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setFont(scaled(font(), 0.85));
    QPalette link = clear->palette();
    link.setColor(QPalette::ButtonText, palette().color(QPalette::Link));
    clear->setPalette(link);
    // The click handler holds the controller weakly, so a click after the controller is gone does
    // nothing.
    QPointer<NoteListController> list = m_list;
    connect(clear, &QToolButton::clicked, this, [list] {
        if (list)
            list->setFilters(ListFilters{});
    });
    add(clear);
    m_layout->addStretch();
    // Measured only after every chip and Clear are in the row. The scroll area has no scroll bars
    // to reach hidden parts, so its height is fixed to what the row asks for.
    const int height = m_row->sizeHint().height();
    m_scroll->setFixedHeight(height);
}

QWidget *FilterBar::chip(const FilterChip &filter)
{
    auto *chip = new Capsule(m_row);
    chip->setObjectName(QStringLiteral("filterChip"));
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(4);
    const QFont caption2 = scaled(font(), 0.8);
    const QColor text = palette().color(QPalette::Text);
    auto *symbol = new QLabel(chip);
    // The symbol is sized by the small font's line height, so it grows and shrinks with the
    // widget's font.
    const int size = QFontMetrics(caption2).height();
    symbol->setPixmap(listSymbolIcon(filter.symbol, text, size).pixmap(size, size));
    layout->addWidget(symbol);
    auto *title = new QLabel(filter.title, chip);
    // Tag names are free text. Left to detect the format itself, QLabel could render a name such
    // as <b>x</b> as markup and not show it as typed.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(scaled(font(), 0.85));
    layout->addWidget(title);
    auto *remove = new QToolButton(chip);
    remove->setObjectName(QStringLiteral("remove"));
    remove->setAutoRaise(true);
    remove->setIcon(listSymbolIcon(QStringLiteral("xmark"), text, size));
    // Two pixels smaller than the leading symbol: 14 where that one is 16.
    remove->setIconSize(QSize(size - 2, size - 2));
    // The button has only an icon, so this name is what tells a screen reader which filter it
    // removes.
    remove->setAccessibleName(QStringLiteral("Remove filter ") + filter.title);
    remove->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    QPointer<NoteListController> list = m_list;
    // Reads the filters at the time of the click, so changes made since the chip was built are
    // kept. The removal function is copied, since the chip description is gone once rebuild()
    // returns.
    connect(remove, &QToolButton::clicked, this, [list, removed = filter.removed] {
        if (list)
            list->setFilters(removed(list->filters()));
    });
    layout->addWidget(remove);
    return chip;
}

// Cuts the controllers' signals first, so no rebuild() can run on a partly destroyed bar.
FilterBar::~FilterBar() { m_outside.cut(); }

} // namespace tovra
