#include "TovraEditor/Diagrams/ProcessEditorControls.h"
#include "TovraEditor/Popover.h"

#include "TovraFoundation/UserText.h"

#include "TovraPlatform/Unicode.h"
#include "TovraText/Diagrams/ProcessDiagramLayout.h"
#include "TovraText/FieldText.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMimeData>
#include <QtWidgets/QAccessibleWidget>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtGui/QActionGroup>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyleOptionToolButton>
#include <QtWidgets/QStylePainter>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

using Target = ProcessEditorModel::Target;

QColor secondary(const QWidget *w) { return w->palette().color(QPalette::PlaceholderText); }

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QLabel *secondaryLabel(const QString &text, QWidget *parent, bool italic = false)
{
    auto *label = new QLabel(text, parent);
    QFont f = processCalloutFont();
    f.setItalic(italic);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, secondary(parent));
    label->setPalette(pal);
    return label;
}

// Step and note names go on buttons and menus as they are: an "&" there is no accelerator.
QString asButtonText(const QString &text)
{
    return asMenuText(text);
}

QToolButton *plainButton(QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setMinimumSize(24, 24);
    b->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    return b;
}

// The step text: wraps and grows with its lines; Return asks for a new step.
class StepTextField : public QPlainTextEdit {
public:
    explicit StepTextField(std::function<void()> submit, QWidget *parent)
        : QPlainTextEdit(parent), m_submit(std::move(submit))
    {
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
        fitHeight();
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
                m_submit();
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight()
    {
        int lines = 0;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
        const int h = std::max(1, lines) * fontMetrics().lineSpacing() + 2 * frameWidth()
                      + int(2 * document()->documentMargin());
        if (h != height())
            setFixedHeight(h);
    }

    std::function<void()> m_submit;
};

// The follow-on line: as high as its flow of chips needs at its width (nested box layouts
// hand their children their plain size hint).
class FlowLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fitHeight();
    }
    // A chip whose text changed asks for another height at the same width.
    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest)
            fitHeight();
        return handled;
    }

private:
    void fitHeight()
    {
        if (layout()) {
            const int h = layout()->heightForWidth(width());
            if (h != minimumHeight())
                setMinimumHeight(h);
        }
    }
};

// One target of the way picker: number, shape icon, name and a checkmark when linked. The
// numbers of a picker's rows share one column, `numberWidth` wide, right-aligned.
class TargetRow : public QAbstractButton {
public:
    TargetRow(Target target, int numberWidth, QWidget *parent)
        : QAbstractButton(parent), m_target(std::move(target)), m_numberWidth(numberWidth)
    {
        setEnabled(!m_target.linked);
        setAccessibleName(m_target.name);
        if (m_target.linked)
            setAccessibleDescription(QStringLiteral("Already a way"));
        setMinimumHeight(24);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {260, 26}; }
    const Target &target() const { return m_target; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() && isEnabled())
            p.fillRect(rect(), withAlpha(palette().color(QPalette::Highlight), 0.12));
        const int cy = height() / 2;
        p.setPen(secondary(this));
        const QRect number(4, 0, m_numberWidth, height());
        p.drawText(number, Qt::AlignRight | Qt::AlignVCenter, QString::number(m_target.index + 1));
        const int icon = number.right() + 1 + 8;
        ProcessDiagramLayout::drawIcon(m_target.shape, QRectF(icon, cy - 9, 28, 18), m_target.color, m_target.filled,
                                       processDark(this), p);
        p.setPen(palette().color(isEnabled() ? QPalette::WindowText : QPalette::PlaceholderText));
        const int left = icon + 28 + 8;
        const int right = m_target.linked ? width() - 26 : width() - 4;
        p.drawText(QRect(left, 0, right - left, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(m_target.name, Qt::ElideRight, right - left));
        if (m_target.linked)
            p.drawPixmap(width() - 22, cy - 8, processSymbol(QStringLiteral("checkmark"), secondary(this)).pixmap(16));
    }

private:
    Target m_target;
    int m_numberWidth;
};

// One cell of the shape grid.
class ShapeCell : public QAbstractButton {
public:
    ShapeCell(ProcessShape shape, std::optional<ProcessColor> color, bool filled, bool current, QWidget *parent)
        : QAbstractButton(parent), m_shape(std::move(shape)), m_color(color), m_filled(filled)
    {
        setCheckable(true);
        setChecked(current);
        setAccessibleName(m_shape.title());
        setMinimumHeight(66 + 8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont f = font();
        f.setPixelSize(11);
        setFont(f);
    }
    QSize sizeHint() const override { return {76, 74}; }
    void nextCheckState() override {}

protected:
    // Return on the cell Tab has reached chooses it, as a dialog's focused button does.
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        if (isChecked()) {
            QPainterPath path;
            path.addRoundedRect(r, 8, 8);
            p.fillPath(path, withAlpha(accent, 0.16));
            p.strokePath(path, QPen(accent, 1.5));
        }
        // The cell the keys would choose, once Tab moves through the grid.
        if (hasFocus()) {
            QPainterPath ring;
            ring.addRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
            p.strokePath(ring, QPen(accent, 2.5));
        }
        const double left = (width() - 46) / 2.0;
        ProcessDiagramLayout::drawIcon(m_shape, QRectF(left, 8, 46, 28), m_color, m_filled, processDark(this), p);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(2, 40, width() - 4, height() - 42), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   m_shape.title());
    }

private:
    ProcessShape m_shape;
    std::optional<ProcessColor> m_color;
    bool m_filled;
};

// A move drag of one payload, begun once the pointer is far enough from where it was pressed.
void dragFrom(QWidget *source, bool &pressed, QPoint pressPos, QMouseEvent *event, const char *type,
              const QByteArray &payload)
{
    if (!pressed || (event->position().toPoint() - pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    pressed = false;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(type), payload);
    auto *drag = new QDrag(source);
    drag->setMimeData(data);
    drag->setPixmap(source->grab());
    drag->exec(Qt::MoveAction);
}

QString fold(const QString &text) { return Unicode::caseFolded(Unicode::diacriticsFolded(text)); }

QString trimmedSpaces(const QString &text)
{
    qsizetype a = 0, b = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (a < b && blank(text[a]))
        ++a;
    while (b > a && blank(text[b - 1]))
        --b;
    return text.mid(a, b - a);
}

} // namespace

bool processDark(const QWidget *widget) { return widget->palette().color(QPalette::Window).lightness() < 128; }

QFont processCalloutFont()
{
    QFont f = QApplication::font();
    f.setPixelSize(12);
    return f;
}

QPixmap processSwatch(std::optional<ProcessColor> color, bool filled)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor full = ProcessDiagramLayout::cgColor(hex(color.value_or(ProcessColor::gray)), 1, 0);
    const QRectF inner(0.75, 0.75, 14.5, 14.5);
    p.setPen(QPen(full, 1.5));
    p.setBrush(filled ? full : withAlpha(full, 0.18));
    p.drawEllipse(inner);
    return pixmap;
}

QIcon processSymbol(const QString &name, const QColor &color, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    auto arrow = [&](QPointF from, QPointF to) {
        p.drawLine(from, to);
        const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
        const QPointF n(-d.y(), d.x());
        p.drawLine(to, to - 4 * d + 3 * n);
        p.drawLine(to, to - 4 * d - 3 * n);
    };
    if (name == QLatin1String("arrow.right") || name == QLatin1String("arrow.forward")) {
        arrow({2, 8}, {14, 8});
    } else if (name == QLatin1String("arrow.down")) {
        arrow({8, 2}, {8, 14});
    } else if (name == QLatin1String("arrow.up")) {
        arrow({8, 14}, {8, 2});
    } else if (name == QLatin1String("arrow.up.right")) {
        p.drawLine(QPointF(4, 12), QPointF(12, 4));
        p.drawLine(QPointF(6, 4), QPointF(12, 4));
        p.drawLine(QPointF(12, 4), QPointF(12, 10));
    } else if (name == QLatin1String("ellipsis.circle")) {
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(color);
        for (double x : {5.0, 8.0, 11.0})
            p.drawEllipse(QPointF(x, 8), 0.6, 0.6);
    } else if (name == QLatin1String("plus") || name == QLatin1String("plus.circle")) {
        if (name == QLatin1String("plus.circle"))
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
    } else if (name == QLatin1String("xmark")) {
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    } else if (name == QLatin1String("xmark.circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    } else if (name == QLatin1String("checkmark")) {
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    } else if (name == QLatin1String("doc.on.doc")) {
        p.drawRoundedRect(QRectF(5, 2, 8, 10), 1.5, 1.5);
        p.drawPolyline(QPolygonF({QPointF(3, 5), QPointF(3, 14), QPointF(10, 14)}));
    } else if (name == QLatin1String("stop")) {
        p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
    } else if (name == QLatin1String("trash")) {
        p.drawLine(QPointF(3, 4), QPointF(13, 4));
        p.drawPolyline(QPolygonF({QPointF(4.5, 4), QPointF(5.5, 14), QPointF(10.5, 14), QPointF(11.5, 4)}));
        p.drawLine(QPointF(6.5, 4), QPointF(7, 2));
        p.drawLine(QPointF(7, 2), QPointF(9, 2));
        p.drawLine(QPointF(9, 2), QPointF(9.5, 4));
    }
    return QIcon(pixmap);
}

std::optional<ProcessEditorField> processField(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant row = w->property(fieldRowProperty);
        if (row.isValid()) {
            const int way = w->property(fieldWayProperty).toInt();
            const QUuid id(row.toString());
            return way < 0 ? ProcessEditorField::text(id) : ProcessEditorField::label(id, way);
        }
        if (qobject_cast<const ProcessStepRow *>(w))
            break;
    }
    return std::nullopt;
}

// Shape icon ------------------------------------------------------------------------------------

ProcessShapeIcon::ProcessShapeIcon(ProcessShape shape, std::optional<ProcessColor> color, bool filled, QWidget *parent)
    : QWidget(parent), m_shape(std::move(shape)), m_color(color), m_filled(filled)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProcessShapeIcon::set(ProcessShape shape, std::optional<ProcessColor> color, bool filled)
{
    if (shape == m_shape && color == m_color && filled == m_filled)
        return;
    m_shape = std::move(shape);
    m_color = color;
    m_filled = filled;
    update();
}

void ProcessShapeIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    ProcessDiagramLayout::drawIcon(m_shape, QRectF(rect()), m_color, m_filled, processDark(this), p);
}

// Drag payload ----------------------------------------------------------------------------------

std::optional<int> ProcessWayDrag::wayIn(QUuid rowID) const
{
    return rowID == row ? std::optional(way) : std::nullopt;
}

QByteArray ProcessWayDrag::encoded() const
{
    QJsonObject o;
    o.insert(QStringLiteral("row"), row.toString(QUuid::WithoutBraces).toUpper());
    o.insert(QStringLiteral("way"), way);
    // Keys of a QJsonObject come out sorted, which puts "row" before "way".
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<ProcessWayDrag> ProcessWayDrag::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue row = o.value(QStringLiteral("row"));
    const QJsonValue way = o.value(QStringLiteral("way"));
    if (!row.isString() || !way.isDouble())
        return std::nullopt;
    const QString text = row.toString();
    const QUuid id = QUuid::fromString(text);
    const double w = way.toDouble();
    if (text.size() != 36 || id.isNull() || w != std::floor(w) || std::abs(w) > 1e9)
        return std::nullopt;
    return ProcessWayDrag{id, int(w)};
}

std::optional<ProcessWayDrag> ProcessWayDrag::from(const QMimeData *data)
{
    if (!data || !data->hasFormat(QString::fromLatin1(mimeType)))
        return std::nullopt;
    return decode(data->data(QString::fromLatin1(mimeType)));
}

// Target menu -----------------------------------------------------------------------------------

void ProcessTargetMenuItems::fill(QMenu &menu, const std::vector<Target> &back, const std::vector<Target> &on,
                                  const std::optional<QString> &current,
                                  const std::function<void(const QString &)> &choose)
{
    auto add = [&](const Target &t) {
        QAction *a = menu.addAction(asButtonText(QStringLiteral("%1. %2").arg(t.index + 1).arg(t.name)));
        if (current && *current == t.id) {
            a->setIcon(processSymbol(QStringLiteral("checkmark"), menu.palette().color(QPalette::WindowText)));
            a->setEnabled(false);
            return;
        }
        a->setEnabled(!t.linked);
        const QString id = t.id;
        QObject::connect(a, &QAction::triggered, &menu, [choose, id] { choose(id); });
    };
    if (!back.empty()) {
        menu.addSection(QStringLiteral("Back to (loop)"));
        for (const Target &t : back)
            add(t);
    }
    if (!on.empty()) {
        menu.addSection(QStringLiteral("On to"));
        for (const Target &t : on)
            add(t);
    }
}

// Way picker ------------------------------------------------------------------------------------

ProcessWayPicker::ProcessWayPicker(std::vector<Target> back, std::vector<Target> on,
                                   std::function<void(const QString &)> choose, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_back(std::move(back)), m_on(std::move(on)), m_choose(std::move(choose))
{
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(300, 340);
    Popover::install(this, QStringLiteral("Add Way"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(QStringLiteral("Go to step…"));
    m_filter->setAccessibleName(QStringLiteral("Go to step…"));
    auto *filterBox = new QWidget(this);
    auto *filterLayout = new QVBoxLayout(filterBox);
    filterLayout->setContentsMargins(10, 10, 10, 10);
    filterLayout->addWidget(m_filter);
    layout->addWidget(filterBox);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(8, 0, 8, 8);
    m_listLayout->setSpacing(0);
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);
    connect(m_filter, &QLineEdit::textChanged, this, [this] { rebuild(); });
    connect(m_filter, &QLineEdit::returnPressed, this, [this] { chooseFirst(); });
    rebuild();
    m_filter->setFocus();
}

std::vector<Target> ProcessWayPicker::matching(const std::vector<Target> &targets) const
{
    const QString filter = trimmedSpaces(m_filter->text());
    if (filter.isEmpty())
        return targets;
    const QString key = fold(filter);
    std::vector<Target> out;
    for (const Target &t : targets)
        if (fold(t.name).contains(key) || QString::number(t.index + 1) == filter)
            out.push_back(t);
    return out;
}

void ProcessWayPicker::chooseFirst()
{
    std::vector<Target> candidates = matching(m_on);
    for (Target &t : matching(m_back))
        candidates.push_back(std::move(t));
    for (const Target &t : candidates) {
        if (!t.linked) {
            m_choose(t.id);
            return;
        }
    }
}

void ProcessWayPicker::rebuild()
{
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_empty = nullptr;
    const std::vector<Target> back = matching(m_back), on = matching(m_on);
    auto section = [&](const QString &title, const std::vector<Target> &targets) {
        if (targets.empty())
            return;
        auto *header = secondaryLabel(title, m_list);
        header->setContentsMargins(4, 8, 0, 4);
        m_listLayout->addWidget(header);
        for (const Target &t : targets) {
            auto *row = new TargetRow(t, numberColumnWidth(), m_list);
            const QString id = t.id;
            connect(row, &QAbstractButton::clicked, this, [this, id] { m_choose(id); });
            m_listLayout->addWidget(row);
        }
    };
    section(QStringLiteral("Back to (loop)"), back);
    section(QStringLiteral("On to"), on);
    if (back.empty() && on.empty()) {
        m_empty = secondaryLabel(QStringLiteral("No matching steps"), m_list);
        m_empty->setAlignment(Qt::AlignCenter);
        m_listLayout->addWidget(m_empty, 1);
    } else {
        m_listLayout->addStretch(1);
    }
}

int ProcessWayPicker::numberColumnWidth() const
{
    const QFontMetrics metrics(m_list->font());
    int widest = 18;
    for (const std::vector<Target> *targets : {&m_back, &m_on})
        for (const Target &t : *targets)
            widest = std::max(widest, metrics.horizontalAdvance(QString::number(t.index + 1)));
    return widest;
}

std::vector<QAbstractButton *> ProcessWayPicker::rowButtons() const
{
    std::vector<QAbstractButton *> out;
    for (int i = 0; i < m_listLayout->count(); ++i)
        if (auto *b = qobject_cast<QAbstractButton *>(m_listLayout->itemAt(i)->widget()))
            out.push_back(b);
    return out;
}

bool ProcessWayPicker::showsNoMatches() const { return m_empty != nullptr; }

// Shape grid ------------------------------------------------------------------------------------

ProcessShapeGrid::ProcessShapeGrid(ProcessShape current, std::optional<ProcessColor> color, bool filled,
                                   std::function<void(const ProcessShape &)> choose, bool largeText, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_columns(largeText ? 2 : 4)
{
    setFrameShape(QFrame::StyledPanel);
    Popover::install(this, QStringLiteral("Shape"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFixedSize(360, 296);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The keys go to the cells, starting at the step's shape; the scroll area follows the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget(scroll);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    auto *heading = new QLabel(QStringLiteral("Shape"), content);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    stack->addWidget(heading);
    auto *grid = new QGridLayout;
    grid->setSpacing(6);
    const ProcessShape currentDrawn = current.drawn();
    int i = 0;
    for (const ProcessShape &shape : ProcessEditorModel::shapes()) {
        auto *cell = new ShapeCell(shape, color, filled, shape.drawn() == currentDrawn, content);
        connect(cell, &QAbstractButton::clicked, this, [choose, shape] { choose(shape); });
        grid->addWidget(cell, i / m_columns, i % m_columns, Qt::AlignTop);
        m_cells.push_back(cell);
        ++i;
    }
    for (int c = 0; c < m_columns; ++c)
        grid->setColumnStretch(c, 1);
    stack->addLayout(grid);
    stack->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // Once the content is in the scroll area: moving it there lets go of the focus.
    for (QAbstractButton *cell : m_cells)
        if (cell->isChecked()) {
            cell->setFocus(Qt::PopupFocusReason);
            break;
        }
}

// Target button -----------------------------------------------------------------------------------

namespace {

constexpr int targetPadX = 4;
constexpr int targetPadY = 3;

} // namespace

ProcessTargetButton::ProcessTargetButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // Not its whole text's width: it takes the lines the room it gets asks for.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString ProcessTargetButton::shownText() const
{
    // Names come as button text, an "&" doubled so that it is no accelerator.
    return text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

QStringList ProcessTargetButton::lines(int width) const
{
    const QString text = shownText();
    const QFontMetrics metrics(font());
    const int room = std::max(1, width - 2 * targetPadX);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList out;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        if (out.size() == maxLines - 1) {
            // The last line takes the rest, cut where it no longer fits.
            out << metrics.elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, room);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

QSize ProcessTargetButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int oneLine = metrics.horizontalAdvance(shownText()) + 2 * targetPadX + 1;
    return {oneLine, std::max(24, heightForWidth(oneLine))};
}

QSize ProcessTargetButton::minimumSizeHint() const
{
    // Room for the name's longest word, within reason: a word is broken only when it is long.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &word : shownText().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    const int letters = metrics.averageCharWidth();
    const int narrowest = std::clamp(widest, 4 * letters, 12 * letters) + 2 * targetPadX + 1;
    return {std::min(sizeHint().width(), narrowest), 24};
}

int ProcessTargetButton::heightForWidth(int width) const
{
    const int count = std::max<qsizetype>(1, lines(width).size());
    return std::max(24, int(count) * QFontMetrics(font()).lineSpacing() + 2 * targetPadY);
}

void ProcessTargetButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QColor ink = option.palette.color(group, QPalette::ButtonText);
    // The face and its hover as the style draws them; the lines are ours.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    const QStringList shown = lines(width());
    const int step = fontMetrics().lineSpacing();
    int y = (height() - int(shown.size()) * step) / 2;
    painter.setPen(ink);
    for (const QString &line : shown) {
        painter.drawText(QRect(targetPadX, y, width() - 2 * targetPadX, step), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += step;
    }
}

// Way chip --------------------------------------------------------------------------------------

namespace {

const QString moveEarlierName = QStringLiteral("Move Earlier");
const QString moveLaterName = QStringLiteral("Move Later");
const QString removeWayName = QStringLiteral("Remove Way");

// A screen reader gets the context menu's moves as the chip's own actions, offered at the
// ends too: there the model keeps the order.
class WayChipAccessible final : public QAccessibleWidget {
public:
    explicit WayChipAccessible(ProcessWayChip *chip) : QAccessibleWidget(chip, QAccessible::Grouping) {}
    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() + QStringList{moveEarlierName, moveLaterName, removeWayName};
    }
    void doAction(const QString &action) override
    {
        auto *chip = static_cast<ProcessWayChip *>(widget());
        if (action == moveEarlierName)
            chip->moveBy(-1);
        else if (action == moveLaterName)
            chip->moveBy(1);
        else if (action == removeWayName)
            chip->removeWay();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *wayChipAccessibleFactory(const QString &, QObject *object)
{
    if (auto *chip = qobject_cast<ProcessWayChip *>(object))
        return new WayChipAccessible(chip);
    return nullptr;
}

} // namespace

ProcessWayChip::ProcessWayChip(ProcessEditorModel *model, QUuid rowID, int way, ProcessFocusHost *focus,
                               QWidget *parent)
    : QFrame(parent), m_model(model), m_row(rowID), m_way(way), m_focus(focus)
{
    static const bool installed = [] {
        QAccessible::installFactory(wayChipAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setAcceptDrops(true);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(9, 3, 5, 3);
    outer->setSpacing(4);
    const bool large = focus && focus->largeText();
    QBoxLayout *group = large ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
    group->setSpacing(large ? 2 : 4);
    m_label = new QLineEdit(this);
    m_label->setFrame(false);
    m_label->setFont(processCalloutFont());
    m_label->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_label->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_label->setProperty(fieldRowProperty, rowID.toString());
    m_label->setProperty(fieldWayProperty, way);
    m_label->setAccessibleName(QStringLiteral("Label of way %1").arg(way + 1));
    connect(m_label, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setLabel(text, m_row, m_way); });
    m_target = new ProcessTargetButton(this);
    m_target->setFont(processCalloutFont());
    m_target->setPopupMode(QToolButton::InstantPopup);
    m_target->setAccessibleDescription(QStringLiteral("Chooses another step"));
    m_menu = new QMenu(m_target);
    m_target->setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        m_menu->clear();
        const auto targets = m_model->targets(m_row);
        const std::vector<ProcessLink> ways = m_model->ways(m_row);
        std::optional<QString> current;
        if (m_way < int(ways.size()))
            current = ways[std::size_t(m_way)].to;
        ProcessTargetMenuItems::fill(*m_menu, targets.back, targets.on, current,
                                     [this](const QString &id) { m_model->retargetWay(m_row, m_way, id); });
    });
    group->addWidget(m_label);
    group->addWidget(m_target);
    outer->addLayout(group);
    m_remove = plainButton(this);
    m_remove->setMinimumSize(18, 18);
    m_remove->setIcon(processSymbol(QStringLiteral("xmark.circle.fill"), secondary(this)));
    m_remove->setAccessibleName(QStringLiteral("Remove Way"));
    connect(m_remove, &QToolButton::clicked, this, [this] { m_model->removeWay(m_row, m_way); });
    outer->addWidget(m_remove);

    m_earlier = new QAction(moveEarlierName, this);
    m_later = new QAction(moveLaterName, this);
    auto *divider = new QAction(this);
    divider->setSeparator(true);
    m_removeAction = new QAction(removeWayName, this);
    connect(m_earlier, &QAction::triggered, this, [this] { moveBy(-1); });
    connect(m_later, &QAction::triggered, this, [this] { moveBy(1); });
    connect(m_removeAction, &QAction::triggered, this, [this] { removeWay(); });
    addActions({m_earlier, m_later, divider, m_removeAction});
    setContextMenuPolicy(Qt::ActionsContextMenu);
    refresh();
}

QList<QAction *> ProcessWayChip::chipActions() const { return {m_earlier, m_later, m_removeAction}; }

void ProcessWayChip::moveBy(int step)
{
    m_model->moveWay(m_row, m_way, m_way + step);
}

void ProcessWayChip::removeWay()
{
    m_model->removeWay(m_row, m_way);
}

std::optional<int> ProcessWayChip::labelFieldWidth(const QString &label)
{
    const double w = QFontMetricsF(processCalloutFont()).horizontalAdvance(label);
    return w > 180 ? std::optional(180) : std::nullopt;
}

void ProcessWayChip::refresh()
{
    const std::vector<ProcessLink> ways = m_model->ways(m_row);
    const ProcessLink link = m_way < int(ways.size()) ? ways[std::size_t(m_way)] : ProcessLink{};
    const QString label = link.label.value_or(QString());
    if (m_label->text() != label)
        m_label->setText(label);
    m_label->setPlaceholderText(m_model->labelPrompt(m_row, m_way));
    const std::optional<int> fixed = labelFieldWidth(label);
    const QFontMetrics fm(m_label->font());
    const int ideal = fm.horizontalAdvance(label.isEmpty() ? m_label->placeholderText() : label) + 8;
    m_label->setFixedWidth(fixed.value_or(ideal));
    const QString name = m_model->targetName(link, m_row);
    m_target->setText(asButtonText(QStringLiteral("→ ") + name));
    m_target->setAccessibleName(QStringLiteral("Goes to ") + name);
    m_earlier->setEnabled(m_way > 0);
    m_later->setEnabled(m_way + 1 < int(ways.size()));
    setAccessibleName(m_model->wayLabel(m_row, m_way));
}

void ProcessWayChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const double radius = m_focus && m_focus->largeText() ? 14 : r.height() / 2;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    const QColor c = secondary(this);
    p.fillPath(path, withAlpha(c, 0.13));
    p.strokePath(path, QPen(withAlpha(c, 0.22), 0.5));
}

void ProcessWayChip::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPos = event->position().toPoint();
    QFrame::mousePressEvent(event);
}

void ProcessWayChip::mouseMoveEvent(QMouseEvent *event)
{
    dragFrom(this, m_pressed, m_pressPos, event, ProcessWayDrag::mimeType, ProcessWayDrag{m_row, m_way}.encoded());
}

void ProcessWayChip::dragEnterEvent(QDragEnterEvent *event)
{
    if (ProcessWayDrag::from(event->mimeData()))
        event->acceptProposedAction();
}

void ProcessWayChip::dropEvent(QDropEvent *event)
{
    if (drop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool ProcessWayChip::drop(const QMimeData *data)
{
    const std::optional<ProcessWayDrag> item = ProcessWayDrag::from(data);
    if (!item || !item->wayIn(m_row))
        return false;
    m_model->moveWay(m_row, item->way, m_way);
    return true;
}

// Step row --------------------------------------------------------------------------------------

ProcessStepRow::ProcessStepRow(ProcessEditorModel *model, QUuid rowID, ProcessFocusHost *focus,
                               std::function<void(QUuid)> addStep, QWidget *parent)
    : QWidget(parent), m_model(model), m_row(rowID), m_focus(focus), m_addStep(std::move(addStep))
{
    m_stacked = focus && focus->largeText();

    m_shapeButton = plainButton(this);
    m_shapeButton->setToolTip(QStringLiteral("Shape (Ctrl+Alt+S)"));
    m_shapeButton->setAccessibleDescription(QStringLiteral("Chooses the step's shape"));
    m_shapeButton->setFixedSize(34, 26);
    m_shapeIcon = new ProcessShapeIcon(ProcessShape(), std::nullopt, false, m_shapeButton);
    m_shapeIcon->setGeometry(2, 3, 30, 20);
    connect(m_shapeButton, &QToolButton::clicked, this, [this] { m_model->setShapePicker(m_row); });

    m_swatch = plainButton(this);
    m_swatch->setPopupMode(QToolButton::InstantPopup);
    m_swatch->setIconSize(QSize(16, 16));
    m_colorMenu = new QMenu(m_swatch);
    m_colorMenu->addSection(QStringLiteral("Color"));
    auto *group = new QActionGroup(m_colorMenu);
    auto addColor = [&](const QString &text, std::optional<ProcessColor> color) {
        QAction *a = m_colorMenu->addAction(text);
        a->setCheckable(true);
        a->setData(color ? int(*color) : -1);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, color] { m_model->setColor(color, m_row); });
    };
    addColor(QStringLiteral("No Color"), std::nullopt);
    for (ProcessColor c : allProcessColors)
        addColor(title(c), c);
    m_colorMenu->addSeparator();
    QAction *filledAction = m_colorMenu->addAction(QStringLiteral("Filled"));
    filledAction->setCheckable(true);
    filledAction->setObjectName(QStringLiteral("filled"));
    connect(filledAction, &QAction::triggered, this, [this](bool on) { m_model->setFilled(on, m_row); });
    m_swatch->setMenu(m_colorMenu);

    m_text = new StepTextField([this] { m_addStep(m_row); }, this);
    m_text->setProperty(fieldRowProperty, rowID.toString());
    m_text->setProperty(fieldWayProperty, -1);
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        const std::optional<int> i = m_model->index(m_row);
        if (i && m_model->rows()[std::size_t(*i)].step.text != fieldText(*m_text->document()))
            m_model->setText(fieldText(*m_text->document()), m_row);
    });

    m_actions = plainButton(this);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_actions->setIcon(processSymbol(QStringLiteral("ellipsis.circle"), secondary(this)));
    m_actionsMenu = new QMenu(m_actions);
    m_actions->setMenu(m_actionsMenu);
    connect(m_actionsMenu, &QMenu::aboutToShow, this, [this] { rebuildActions(); });

    m_details = new QWidget(this);
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(6);

    arrange();
    refresh();
}

void ProcessStepRow::arrange()
{
    auto *textAndDetails = new QVBoxLayout;
    textAndDetails->setSpacing(6);
    if (!m_stacked) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 3, 0, 3);
        row->setSpacing(8);
        row->setAlignment(Qt::AlignTop);
        row->addWidget(m_shapeButton, 0, Qt::AlignTop);
        row->addWidget(m_swatch, 0, Qt::AlignTop);
        textAndDetails->addWidget(m_text);
        textAndDetails->addWidget(m_details);
        row->addLayout(textAndDetails, 1);
        row->addWidget(m_actions, 0, Qt::AlignTop);
    } else {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 3, 0, 3);
        column->setSpacing(8);
        auto *controls = new QHBoxLayout;
        controls->setSpacing(8);
        controls->addWidget(m_shapeButton);
        controls->addWidget(m_swatch);
        controls->addStretch(1);
        controls->addWidget(m_actions);
        column->addLayout(controls);
        column->addWidget(m_text);
        column->addWidget(m_details);
        delete textAndDetails;
    }
}

QString ProcessStepRow::prompt() const
{
    const std::optional<int> i = m_model->index(m_row);
    const ProcessShape shape = i ? m_model->rows()[std::size_t(*i)].step.shape : ProcessShape();
    if (shape.isGate())
        return shape.title() + QStringLiteral(" (text optional)");
    return QStringLiteral("Step %1").arg(i.value_or(0) + 1);
}

void ProcessStepRow::refresh()
{
    const std::optional<int> i = m_model->index(m_row);
    if (!i)
        return;
    const ProcessStep &step = m_model->rows()[std::size_t(*i)].step;
    const int number = *i + 1;
    const QString spoken = m_model->spokenRow(m_row);
    // Everything the row shows, so that an edit elsewhere costs the other rows one comparison.
    const QString shown = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                              .arg(spoken, step.shape.rawValue, step.text)
                              .arg(step.color ? int(*step.color) : -1)
                              .arg(step.filled)
                              .arg(int(m_model->rows().size()))
                              .arg(int(m_model->shapePicker() == m_row) + 2 * int(m_model->wayPicker() == m_row))
                              .arg(bool(m_model->pickNote()))
                              .arg(m_model->noteTitle(m_row).value_or(QString()) + step.note.value_or(QString()));
    if (shown == m_shown)
        return;
    m_shown = shown;
    m_shapeIcon->set(step.shape, step.color, step.filled);
    m_shapeButton->setAccessibleName(m_model->shapeLabel(m_row));
    const std::pair<std::optional<ProcessColor>, bool> swatchKey{step.color, step.filled};
    if (m_swatch->property("swatchKey").toString()
        != QStringLiteral("%1/%2").arg(step.color ? int(*step.color) : -1).arg(step.filled)) {
        m_swatch->setIcon(QIcon(processSwatch(swatchKey.first, swatchKey.second)));
        m_swatch->setProperty("swatchKey",
                              QStringLiteral("%1/%2").arg(step.color ? int(*step.color) : -1).arg(step.filled));
        for (QAction *a : m_colorMenu->actions()) {
            if (a->objectName() == QLatin1String("filled"))
                a->setChecked(step.filled);
            else if (a->isCheckable())
                a->setChecked(a->data().toInt() == (step.color ? int(*step.color) : -1));
        }
    }
    m_swatch->setAccessibleName(m_model->colorLabel(m_row));
    if (fieldText(*m_text->document()) != step.text) {
        const QSignalBlocker block(m_text);
        const int caret = m_text->textCursor().position();
        m_text->setPlainText(step.text);
        QTextCursor c = m_text->textCursor();
        c.setPosition(std::min(caret, int(step.text.size())));
        m_text->setTextCursor(c);
    }
    const QString placeholder = prompt();
    if (m_text->placeholderText() != placeholder)
        m_text->setPlaceholderText(placeholder);
    m_text->setAccessibleName(QStringLiteral("Step %1 text").arg(number));
    m_actions->setAccessibleName(QStringLiteral("Step %1 Actions").arg(number));
    setAccessibleName(spoken);
    rebuildNoteLine();
    rebuildFollowOn();
    syncPopups();
}

void ProcessStepRow::rebuildActions()
{
    m_actionsMenu->clear();
    const std::optional<int> i = m_model->index(m_row);
    if (!i)
        return;
    const ProcessStep step = m_model->rows()[std::size_t(*i)].step;
    const int number = *i + 1, count = int(m_model->rows().size());
    const QColor ink = palette().color(QPalette::WindowText);
    if (m_model->pickNote()) {
        QAction *a = m_actionsMenu->addAction(processSymbol(QStringLiteral("arrow.up.right"), ink),
                                              step.note ? QStringLiteral("Change Linked Note…")
                                                        : QStringLiteral("Link to Note…"));
        connect(a, &QAction::triggered, this, [this] { linkNote(); });
    }
    if (step.note) {
        QAction *a = m_actionsMenu->addAction(processSymbol(QStringLiteral("xmark"), ink), QStringLiteral("Remove Link"));
        connect(a, &QAction::triggered, this, [this] { m_model->setNote(std::nullopt, std::nullopt, m_row); });
    }
    m_actionsMenu->addSeparator();
    if (!step.shape.isEnd() && !(step.links && step.links->empty())) {
        QAction *a = m_actionsMenu->addAction(processSymbol(QStringLiteral("stop"), ink), QStringLiteral("Stops Here"));
        connect(a, &QAction::triggered, this, [this] { m_model->stopHere(m_row); });
    }
    if (step.links) {
        QAction *a = m_actionsMenu->addAction(processSymbol(QStringLiteral("arrow.forward"), ink),
                                              number < count ? QStringLiteral("On to the Next Step")
                                                             : QStringLiteral("Remove Ways"));
        connect(a, &QAction::triggered, this, [this] { m_model->goOnToNextStep(m_row); });
    }
    m_actionsMenu->addSeparator();
    QAction *up = m_actionsMenu->addAction(processSymbol(QStringLiteral("arrow.up"), ink), QStringLiteral("Move Up"));
    up->setEnabled(number > 1);
    connect(up, &QAction::triggered, this, [this] { m_model->moveStep(m_row, -1); });
    QAction *down = m_actionsMenu->addAction(processSymbol(QStringLiteral("arrow.down"), ink), QStringLiteral("Move Down"));
    down->setEnabled(number < count);
    connect(down, &QAction::triggered, this, [this] { m_model->moveStep(m_row, 1); });
    m_actionsMenu->addSeparator();
    QAction *remove = m_actionsMenu->addAction(processSymbol(QStringLiteral("trash"), ink), QStringLiteral("Remove Step"));
    remove->setEnabled(count >= 2);
    connect(remove, &QAction::triggered, this, [this] { m_model->removeStep(m_row); });
}

void ProcessStepRow::linkNote() { m_model->linkNote(m_row); }

void ProcessStepRow::rebuildNoteLine()
{
    const std::optional<int> i = m_model->index(m_row);
    const ProcessStep &step = m_model->rows()[std::size_t(*i)].step;
    const std::optional<QString> title = m_model->noteTitle(m_row);
    const bool picker = bool(m_model->pickNote());
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(step.note.value_or(QString()), title.value_or(QString()))
                            .arg(title.has_value())
                            .arg(picker)
                            .arg(m_model->offersNoteFirst(m_row));
    if (key == m_noteKey && (m_noteLine || !step.note))
        return;
    m_noteKey = key;
    if (m_noteLine) {
        m_noteLine->hide();
        m_noteLine->deleteLater();
        m_noteLine = nullptr;
    }
    const QColor ink = palette().color(QPalette::Highlight);
    if (step.note) {
        m_noteLine = new QWidget(m_details);
        auto *line = new QHBoxLayout(m_noteLine);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto *open = plainButton(m_noteLine);
        open->setFont(processCalloutFont());
        open->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        open->setIcon(processSymbol(QStringLiteral("arrow.up.right"), ink));
        open->setText(asButtonText(title.value_or(QStringLiteral("Linked note"))));
        open->setEnabled(picker);
        open->setAccessibleName(QStringLiteral("Linked note: ") + title.value_or(QStringLiteral("a note")));
        open->setAccessibleDescription(QStringLiteral("Chooses another note"));
        connect(open, &QToolButton::clicked, this, [this] { linkNote(); });
        auto *remove = plainButton(m_noteLine);
        remove->setMinimumSize(18, 18);
        remove->setIcon(processSymbol(QStringLiteral("xmark.circle.fill"), secondary(this)));
        remove->setAccessibleName(QStringLiteral("Remove Link"));
        connect(remove, &QToolButton::clicked, this,
                [this] { m_model->setNote(std::nullopt, std::nullopt, m_row); });
        line->addWidget(open);
        line->addWidget(remove);
        line->addStretch(1);
    } else if (m_model->offersNoteFirst(m_row) && picker) {
        m_noteLine = new QWidget(m_details);
        auto *line = new QHBoxLayout(m_noteLine);
        line->setContentsMargins(0, 0, 0, 0);
        auto *link = plainButton(m_noteLine);
        link->setFont(processCalloutFont());
        link->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        link->setIcon(processSymbol(QStringLiteral("arrow.up.right"), ink));
        link->setText(QStringLiteral("Link to Note…"));
        connect(link, &QToolButton::clicked, this, [this] { linkNote(); });
        line->addWidget(link);
        line->addStretch(1);
    }
    if (m_noteLine)
        static_cast<QVBoxLayout *>(m_details->layout())->insertWidget(0, m_noteLine);
}

void ProcessStepRow::rebuildFollowOn()
{
    const ProcessEditorModel::Then flow = m_model->then(m_row);
    const std::vector<ProcessLink> ways = m_model->ways(m_row);
    const bool canAdd = m_model->canAddWay(m_row);
    const QString key = QStringLiteral("%1|%2|%3").arg(int(flow.kind)).arg(ways.size()).arg(canAdd);
    if (key == m_followKey && m_followOn) {
        for (ProcessWayChip *chip : m_chips)
            chip->refresh();
        return;
    }
    m_followKey = key;
    const std::optional<ProcessEditorField> focused = m_focus ? m_focus->focusField() : std::nullopt;
    const bool labelFocused = focused && focused->kind == ProcessEditorField::Kind::label && focused->row == m_row
                              && m_chips.size() > std::size_t(focused->way)
                              && m_chips[std::size_t(focused->way)]->labelField()->hasFocus();
    if (m_followOn) {
        m_followOn->hide();
        m_followOn->deleteLater();
    }
    m_chips.clear();
    m_addWay = nullptr;
    m_followOn = new FlowLine(m_details);
    auto *flowLayout = new FlowLayout(6, 6, m_followOn);
    switch (flow.kind) {
    case ProcessEditorModel::Then::Kind::endsHere:
        flowLayout->addWidget(secondaryLabel(QStringLiteral("Ends here"), m_followOn));
        break;
    case ProcessEditorModel::Then::Kind::stopsHere:
        flowLayout->addWidget(secondaryLabel(QStringLiteral("Then"), m_followOn));
        flowLayout->addWidget(secondaryLabel(QStringLiteral("Stops here"), m_followOn, true));
        break;
    case ProcessEditorModel::Then::Kind::nextStep:
        flowLayout->addWidget(secondaryLabel(QStringLiteral("Then → next step"), m_followOn));
        break;
    case ProcessEditorModel::Then::Kind::ways:
        flowLayout->addWidget(secondaryLabel(QStringLiteral("Then"), m_followOn));
        for (int k = 0; k < int(ways.size()); ++k) {
            auto *chip = new ProcessWayChip(m_model, m_row, k, m_focus, m_followOn);
            flowLayout->addWidget(chip);
            m_chips.push_back(chip);
        }
        break;
    }
    if (canAdd) {
        auto *add = plainButton(m_followOn);
        add->setFont(processCalloutFont());
        add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        add->setIcon(processSymbol(QStringLiteral("plus"), palette().color(QPalette::Highlight)));
        add->setText(QStringLiteral("Add Way"));
        add->setToolTip(QStringLiteral("Add Way (Ctrl+Alt+L)"));
        add->setAccessibleName(QStringLiteral("Add Way"));
        add->setAccessibleDescription(QStringLiteral("Adds a way on from this step"));
        connect(add, &QToolButton::clicked, this, [this] { m_model->setWayPicker(m_row); });
        flowLayout->addWidget(add);
        m_addWay = add;
    }
    static_cast<QVBoxLayout *>(m_details->layout())->addWidget(m_followOn);
    if (labelFocused && m_focus)
        m_focus->setFocusField(focused);
}

void ProcessStepRow::syncPopups()
{
    const std::optional<int> i = m_model->index(m_row);
    if (!i)
        return;
    const ProcessStep &step = m_model->rows()[std::size_t(*i)].step;
    const bool shapeOpen = m_model->shapePicker() == m_row;
    if (shapeOpen && !m_shapePopup) {
        m_shapePopup = new ProcessShapeGrid(
            step.shape, step.color, step.filled, [this](const ProcessShape &s) { m_model->setShape(s, m_row); },
            m_focus && m_focus->largeText(), this);
        m_shapePopup->installEventFilter(this);
        m_shapePopup->adjustSize();
        Popover::keepBeside(m_shapePopup, m_shapeButton);
        m_shapePopup->show();
    } else if (!shapeOpen && m_shapePopup) {
        ProcessShapeGrid *popup = std::exchange(m_shapePopup, nullptr);
        popup->hide();
        popup->deleteLater();
    }
    const bool wayOpen = m_model->wayPicker() == m_row && m_model->canAddWay(m_row);
    if (wayOpen && !m_wayPopup) {
        const auto targets = m_model->targets(m_row);
        m_wayPopup = new ProcessWayPicker(targets.back, targets.on,
                                          [this](const QString &id) { m_model->addWay(m_row, id); }, this);
        m_wayPopup->installEventFilter(this);
        QWidget *anchor = m_addWay ? static_cast<QWidget *>(m_addWay) : m_text;
        m_wayPopup->adjustSize();
        Popover::keepBeside(m_wayPopup, anchor);
        m_wayPopup->show();
        m_wayPopup->filterField()->setFocus();
    } else if (!wayOpen && m_wayPopup) {
        ProcessWayPicker *popup = std::exchange(m_wayPopup, nullptr);
        popup->hide();
        popup->deleteLater();
    }
}

bool ProcessStepRow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide) {
        // Dismissing a popover closes only this row's picker, never one another row took over.
        if (watched == m_shapePopup) {
            ProcessShapeGrid *popup = std::exchange(m_shapePopup, nullptr);
            popup->deleteLater();
            if (m_model->shapePicker() == m_row)
                m_model->setShapePicker({});
        } else if (watched == m_wayPopup) {
            ProcessWayPicker *popup = std::exchange(m_wayPopup, nullptr);
            popup->deleteLater();
            if (m_model->wayPicker() == m_row)
                m_model->setWayPicker({});
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProcessStepRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Secondary texts and icons take their colours from the palette when they are made.
    if (event->type() == QEvent::PaletteChange) {
        m_shown.clear();
        m_noteKey.clear();
        m_followKey.clear();
        m_actions->setIcon(processSymbol(QStringLiteral("ellipsis.circle"), secondary(this)));
        refresh();
    }
}

void ProcessStepRow::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPos = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void ProcessStepRow::mouseMoveEvent(QMouseEvent *event)
{
    dragFrom(this, m_pressed, m_pressPos, event, rowMimeType, m_row.toString(QUuid::WithoutBraces).toLatin1());
}

} // namespace tovra
