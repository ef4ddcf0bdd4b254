/*
 * Shows the teleprompter's control bar and keeps it in step with the model. A click sends a
 * command to TeleprompterModel, and refresh then copies the model's shown state into the buttons
 * and labels, as it also does on shownChanged. The constructor builds the groups of controls and
 * the separators once; arrange spreads them over one row or two, depending on the width it is
 * given. fadeTo shows or hides the whole bar through an opacity effect, while the widgets
 * themselves stay in place.
 */
#include "TovraNotes/Views/Teleprompter/TeleprompterControls.h"

#include "TovraText/Teleprompter/TeleprompterModel.h"

#include <QtCore/QPropertyAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

namespace tovra {

namespace {

const QColor barFill = QColor::fromRgbF(0.12f, 0.12f, 0.12f);
const QColor barOutline = QColor::fromRgbF(1, 1, 1, 0.12f);

// The bar's symbols, drawn in a 24-point box like the list's own symbols.
void drawSymbol(QPainter &p, const QString &name, const QRectF &box, const QColor &color)
{
    p.save();
    // Moves the origin to the middle of the box, so the coordinates below run from -12 to 12. In a
    // 20-pixel box the scale is 20/24, which also thins the 2.2 pen to about 1.8 pixels. A name
    // that matches no branch draws nothing.
    p.translate(box.center());
    p.scale(box.width() / 24, box.height() / 24);
    QPen pen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Fills without the pen, whose round stroke would make the shape larger. The inner save and
    // restore bring the outline pen and the empty brush back for whatever is drawn next.
    auto filled = [&](const QPolygonF &shape) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(shape);
        p.restore();
    };
    if (name == u"xmark") {
        p.drawLine(QPointF(-6, -6), QPointF(6, 6));
        p.drawLine(QPointF(6, -6), QPointF(-6, 6));
    } else if (name == u"backward.end.fill") {
        p.drawLine(QPointF(-7, -7), QPointF(-7, 7));
        filled(QPolygonF({QPointF(7, -7), QPointF(-4, 0), QPointF(7, 7)}));
    } else if (name == u"play.fill") {
        filled(QPolygonF({QPointF(-6, -8), QPointF(8, 0), QPointF(-6, 8)}));
    } else if (name == u"pause.fill") {
        p.fillRect(QRectF(-7, -8, 5, 16), color);
        p.fillRect(QRectF(2, -8, 5, 16), color);
    } else if (name == u"minus") {
        p.drawLine(QPointF(-7, 0), QPointF(7, 0));
    } else if (name == u"plus") {
        p.drawLine(QPointF(-7, 0), QPointF(7, 0));
        p.drawLine(QPointF(0, -7), QPointF(0, 7));
    } else if (name.startsWith(u"textformat.size")) {
        const bool larger = name.endsWith(u"larger");
        QFont font = p.font();
        font.setWeight(QFont::DemiBold);
        font.setPixelSize(larger ? 18 : 12);
        // The letter is drawn as a path, so it scales with the box like the other symbols; its
        // pixel sizes are units of the 24-point box. The path holds finished outlines, so the font
        // can be resized afterwards for the small sign.
        QPainterPath glyph;
        glyph.addText(QPointF(larger ? -9 : -8, larger ? 7 : 6), font, QStringLiteral("A"));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(glyph);
        font.setPixelSize(larger ? 9 : 8);
        QPainterPath small;
        small.addText(QPointF(larger ? 3 : 1, 7), font, larger ? QStringLiteral("+") : QStringLiteral("-"));
        p.drawPath(small);
    } else if (name.startsWith(u"arrow.left.and.right")) {
        p.drawLine(QPointF(0, -9), QPointF(0, 9));
        filled(QPolygonF({QPointF(-3, -5), QPointF(-10, 0), QPointF(-3, 5)}));
        // Drawn after filled has restored the pen and the empty brush, so this triangle is only an
        // outline beside the solid left one.
        p.drawPolygon(QPolygonF({QPointF(3, -5), QPointF(10, 0), QPointF(3, 5)}));
    } else if (name == u"timer") {
        p.drawEllipse(QPointF(0, 1), 8, 8);
        p.drawLine(QPointF(0, 1), QPointF(0, -4));
        p.drawLine(QPointF(-2, -9), QPointF(2, -9));
    }
    p.restore();
}

class ControlButton : public QAbstractButton {
public:
    ControlButton(const QString &symbol, bool prominent, QWidget *parent)
        : QAbstractButton(parent), m_symbol(symbol), m_prominent(prominent)
    {
        // A click on the bar leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setMinimumSize(prominent ? 44 : 36, 36);
    }
    void setSymbol(const QString &symbol)
    {
        m_symbol = symbol;
        update();
    }
    const QString &symbol() const { return m_symbol; }
    QSize sizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Only buttons made checkable can get this backdrop, which here means Mirror and
        // Countdown.
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(1, 1, 1, 0.22f));
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        // Centres the symbol in whatever size the button has: at 44 by 36 a prominent symbol of
        // side 24 starts at x 10 and y 6.
        const double side = m_prominent ? 24 : 20;
        const QColor color = isEnabled() ? QColor(Qt::white) : QColor::fromRgbF(1, 1, 1, 0.3f);
        drawSymbol(p, m_symbol, QRectF(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side), color);
    }

private:
    QString m_symbol;
    bool m_prominent;
};

QWidget *separator(QWidget *parent)
{
    // The line sits at x 4 in a holder 9 wide, which leaves 4 pixels free on either side. The line
    // is a plain widget and shows its colour only because autoFillBackground is on.
    auto *holder = new QWidget(parent);
    holder->setFixedSize(9, 22);
    holder->setAccessibleName(QString());
    auto *line = new QWidget(holder);
    line->setGeometry(4, 0, 1, 22);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(1, 1, 1, 0.2f));
    line->setPalette(palette);
    return holder;
}

QHBoxLayout *row(QWidget *group)
{
    auto *layout = new QHBoxLayout(group);
    // Without margins, a group's size hint is just its controls and the gaps between them, which
    // is what wideSize adds up. The first group comes to 36 + 6 + 36 + 6 + 44 = 128.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return layout;
}

} // namespace

TeleprompterControls::TeleprompterControls(TeleprompterModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setAccessibleName(QStringLiteral("Teleprompter controls"));
    setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    setPalette(palette);
    for (QWidget *&group : m_groups)
        group = new QWidget(this);
    for (QWidget *&line : m_separators)
        line = separator(this);

    using enum TeleprompterCommand;
    // The bare names passed as commands are TeleprompterCommand values; inside this constructor
    // close means the command and not QWidget::close.
    QHBoxLayout *transport = row(m_groups[0]);
    addButton(transport, QStringLiteral("Close"), QStringLiteral("xmark"), close, false);
    addButton(transport, QStringLiteral("Restart"), QStringLiteral("backward.end.fill"), restart, false);
    m_play = addButton(transport, QStringLiteral("Play"), QStringLiteral("play.fill"), togglePlay, true);

    QHBoxLayout *pace = row(m_groups[1]);
    m_slower = addButton(pace, QStringLiteral("Slower"), QStringLiteral("minus"), slower, false);
    m_speed = new QLabel(m_groups[1]);
    QFont speedFont = font();
    speedFont.setWeight(QFont::DemiBold);
    speedFont.setStyleHint(QFont::Monospace);
    m_speed->setFont(speedFont);
    // The minimum width keeps Faster from shifting when the speed goes from two digits to three,
    // as long as the text fits in it.
    m_speed->setMinimumWidth(72);
    m_speed->setAlignment(Qt::AlignCenter);
    m_speed->setAccessibleName(QStringLiteral("Speed"));
    pace->addWidget(m_speed);
    m_faster = addButton(pace, QStringLiteral("Faster"), QStringLiteral("plus"), faster, false);

    QHBoxLayout *appearance = row(m_groups[2]);
    m_smaller = addButton(appearance, QStringLiteral("Smaller Text"), QStringLiteral("textformat.size.smaller"), smaller, false);
    m_larger = addButton(appearance, QStringLiteral("Larger Text"), QStringLiteral("textformat.size.larger"), larger, false);
    m_mirror = addButton(appearance, QStringLiteral("Mirror"),
                         QStringLiteral("arrow.left.and.right.righttriangle.left.righttriangle.right"), toggleMirror, false);
    m_countdown = addButton(appearance, QStringLiteral("Countdown"), QStringLiteral("timer"), toggleCountdown, false);
    m_mirror->setCheckable(true);
    m_countdown->setCheckable(true);

    QHBoxLayout *times = row(m_groups[3]);
    m_times = new QLabel(m_groups[3]);
    QPalette dim = m_times->palette();
    dim.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.75f));
    m_times->setPalette(dim);
    m_times->setMinimumWidth(130);
    m_times->setAlignment(Qt::AlignCenter);
    times->addWidget(m_times);

    auto *rows = new QVBoxLayout(this);
    rows->setSpacing(6);
    // These layouts stay for the life of the bar and start empty; arrange fills them and later
    // only moves the groups and separators between them.
    for (QBoxLayout *&r : m_rows) {
        r = new QHBoxLayout;
        r->setSpacing(6);
        r->setAlignment(Qt::AlignCenter);
        rows->addLayout(r);
    }

    // The effect covers the bar together with its child widgets, so a single opacity value fades
    // everything at once.
    m_effect = new QGraphicsOpacityEffect(this);
    m_effect->setOpacity(1);
    setGraphicsEffect(m_effect);

    m_outside += connect(&m_model, &TeleprompterModel::shownChanged, this, &TeleprompterControls::refresh);
    // refresh uses the buttons, labels and effect through their pointers, so it can run only after
    // all of them exist. The unlimited width then makes the first arrangement a single row.
    refresh();
    arrange(QWIDGETSIZE_MAX);
}

// The layout must already be installed on its group, because the button takes its parent from it;
// row sees to that. The title becomes the tooltip, which is also what button searches by.
QAbstractButton *TeleprompterControls::addButton(QBoxLayout *into, const QString &title, const QString &symbol,
                                                 TeleprompterCommand command, bool prominent)
{
    auto *button = new ControlButton(symbol, prominent, into->parentWidget());
    button->setToolTip(title);
    button->setAccessibleName(title);
    // Toggles show the model's state, not their own click.
    connect(button, &QAbstractButton::clicked, this, [this, command] {
        // Qt flips a checkable button before it emits clicked. The refresh after the command sets
        // it back to the model's value if the model did not follow.
        m_model.perform(command);
        refresh();
    });
    into->addWidget(button);
    return button;
}

// Matches the current tooltip, and refresh changes that of the play button: while the text is
// running it is found as Pause and not as Play. Without a match the result is null.
QAbstractButton *TeleprompterControls::button(const QString &title) const
{
    for (QAbstractButton *b : findChildren<QAbstractButton *>())
        if (b->toolTip() == title)
            return b;
    return nullptr;
}

// During a fade this is the value reached so far, not the target.
double TeleprompterControls::opacity() const
{
    return m_effect->opacity();
}

void TeleprompterControls::refresh()
{
    const TeleprompterModel::Shown &shown = m_model.shown();
    const QString play = shown.running ? QStringLiteral("Pause") : QStringLiteral("Play");
    m_play->setToolTip(play);
    m_play->setAccessibleName(play);
    // The cast holds because addButton creates nothing but ControlButtons.
    static_cast<ControlButton *>(m_play)->setSymbol(shown.running ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    // The ends of the speed range: at 60 words per minute Slower is disabled, and at 250 Faster
    // is.
    m_slower->setEnabled(shown.wordsPerMinute >= 61);
    m_faster->setEnabled(shown.wordsPerMinute <= 249);
    m_smaller->setEnabled(shown.textScale > Teleprompter::minTextScale);
    m_larger->setEnabled(shown.textScale < Teleprompter::maxTextScale);
    // setChecked emits toggled but not clicked, so copying the state here does not send the
    // command again.
    m_mirror->setChecked(shown.mirrored);
    m_countdown->setChecked(shown.countdown);
    m_speed->setText(QStringLiteral("%1 wpm").arg(shown.wordsPerMinute));
    m_speed->setAccessibleDescription(QStringLiteral("%1 words per minute").arg(shown.wordsPerMinute));
    const QString elapsed = shown.elapsedText();
    const QString remaining = shown.remainingText();
    m_times->setText(QStringLiteral("%1 \u00B7 %2 left").arg(elapsed, remaining));
    m_times->setAccessibleName(QStringLiteral("%1 elapsed, about %2 left").arg(elapsed, remaining));
    // refresh runs for every change of the shown state, so a fade starts only when the visibility
    // differs from the last one asked for.
    if (shown.controlsVisible != m_visible)
        fadeTo(shown.controlsVisible);
}

void TeleprompterControls::fadeTo(bool visible)
{
    m_visible = visible;
    // Hidden controls let clicks through to the text.
    setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    // Stopped before either path below, so that an older fade cannot go on writing to the opacity.
    // The effect keeps the value it had reached.
    if (m_fade)
        m_fade->stop();
    if (m_reduceMotion) {
        m_effect->setOpacity(visible ? 1 : 0);
        return;
    }
    // No start value is set, so the animation begins at the current opacity: a fade reversed at
    // 0.4 goes on from 0.4 without a jump.
    auto *fade = new QPropertyAnimation(m_effect, "opacity", this);
    fade->setDuration(fadeMilliseconds);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setEndValue(visible ? 1.0 : 0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    m_fade = fade;
}

// Measures the single-row form from the groups themselves, so the result is the same while the bar
// has two rows. A separator adds 9 + 2 * 6 = 21. The 14, 6 and 16 here must match the margins and
// spacings that arrange and the constructor set.
QSize TeleprompterControls::wideSize() const
{
    int width = 14 * 2;
    int height = 0;
    for (int i = 0; i < 4; ++i) {
        const QSize hint = m_groups[i]->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        if (i < 3)
            width += m_separators[i]->width() + 2 * 6;
    }
    return {width, height + 16};
}

QSize TeleprompterControls::arrange(int available)
{
    // A bar that fits exactly stays in one row.
    const bool narrow = wideSize().width() > available;
    for (QBoxLayout *r : m_rows)
        while (r->count() > 0)
            delete r->takeAt(0); // the item only; its widget is placed again below
    auto place = [](QBoxLayout *r, std::initializer_list<QWidget *> widgets) {
        for (QWidget *w : widgets)
            r->addWidget(w);
    };
    if (narrow) {
        place(m_rows[0], {m_groups[0], m_separators[0], m_groups[1]});
        place(m_rows[1], {m_groups[2], m_separators[2], m_groups[3]});
        // This separator would stand at the break between the rows. It is in neither layout now,
        // so it would stay visible at its old position if it were not hidden.
        m_separators[1]->hide();
        layout()->setContentsMargins(12, 8, 12, 8);
    } else {
        place(m_rows[0], {m_groups[0], m_separators[0], m_groups[1], m_separators[1], m_groups[2], m_separators[2], m_groups[3]});
        m_separators[1]->show();
        layout()->setContentsMargins(14, 8, 14, 8);
    }
    m_narrow = narrow;
    // Applies the new arrangement at once and not at the next layout event, so the size hint
    // returned below already belongs to it.
    layout()->invalidate();
    layout()->activate();
    update();
    return layout()->sizeHint();
}

void TeleprompterControls::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on whole pixels and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height gives one row fully round ends. Two rows of 36 with the gap and margins are
    // about 94 high, where the same rule would round by some 46, so a fixed radius is used.
    const double radius = m_narrow ? 22 : box.height() / 2;
    p.setPen(QPen(barOutline, 1));
    p.setBrush(barFill);
    p.drawRoundedRect(box, radius, radius);
}

// Runs while the child widgets that refresh writes to still exist; m_outside holds the connection
// to the model made in the constructor.
TeleprompterControls::~TeleprompterControls() { m_outside.cut(); }

} // namespace tovra
