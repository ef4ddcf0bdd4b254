/*
 * Turns frame ticks and input events into calls on the model, then paints from the state the model
 * reports. Each frame measures the time since the last one and passes it to `step`, which ticks
 * the model, lays the text out again if its size changed, and moves the shown offset. Keys and
 * drags end in `step(0)`, so their effect appears without waiting for the clock. The last layout,
 * the rounded offset and the countdown's fade are kept here between paints; the playback position
 * stays in the model.
 */
#include "TovraNotes/Views/Teleprompter/TeleprompterScreen.h"

#include "TovraNotes/Views/Teleprompter/TeleprompterControls.h"
#include "TovraText/Teleprompter/TeleprompterModel.h"
#include "TovraText/Teleprompter/TeleprompterText.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>

#include <algorithm>
#include <cmath>

namespace tovra {

TeleprompterScreen::TeleprompterScreen(TeleprompterModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // `paintEvent` fills the whole widget first, which this attribute requires because Qt then
    // skips erasing the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is held, and a blanked cursor would not
    // come back when the mouse moves.
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Teleprompter text"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, TeleprompterText::background());
    setPalette(palette);
    m_controls = new TeleprompterControls(m_model, this);
    // A screen reader keeps the controls on screen.
    m_model.setKeepsControlsVisible(QAccessible::isActive());
    m_frame.setTimerType(Qt::PreciseTimer);
    connect(&m_frame, &QTimer::timeout, this, &TeleprompterScreen::frame);
    m_outside += connect(&m_model, &TeleprompterModel::shownChanged, this, &TeleprompterScreen::countdownChanged);
    // The controls showing or hiding moves where the text ends.
    m_outside += connect(&m_model, &TeleprompterModel::shownChanged, this, qOverload<>(&QWidget::update));
    // Created after the controls, so it lies above them and must let the mouse through to whatever
    // is underneath.
    m_countdownName = new QWidget(this);
    m_countdownName->setObjectName(QStringLiteral("countdown"));
    m_countdownName->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_countdownName->hide();
    m_outside += connect(&m_model, &TeleprompterModel::showsSidewaysHintChanged, this, qOverload<>(&QWidget::update));
    resize(1280, 800);
}

// The model outlives the screen, so its connections are cut while the members their slots use
// still exist.
TeleprompterScreen::~TeleprompterScreen() { m_outside.cut(); }

void TeleprompterScreen::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    m_controls->setReduceMotion(reduce);
}

void TeleprompterScreen::start()
{
    if (m_frame.isActive())
        return;
    // A missing screen or a reported rate of 1 Hz or less falls back to 60 Hz. The interval is cut
    // to whole milliseconds, so 60 Hz gives 16; the pace doesn't suffer, since `frame` measures
    // the real time.
    const double rate = screen() && screen()->refreshRate() > 1 ? screen()->refreshRate() : 60.0;
    m_frame.setInterval(std::max(1, int(1000.0 / rate)));
    m_firstFrame = true;
    m_frame.start();
}

void TeleprompterScreen::stop()
{
    m_frame.stop();
    m_firstFrame = true;
}

void TeleprompterScreen::frame()
{
    // The first frame after a start counts as zero seconds, so time spent hidden or stopped never
    // moves the text.
    double seconds = 0;
    if (!m_firstFrame)
        seconds = double(m_clock.nsecsElapsed()) / 1e9;
    m_clock.start();
    m_firstFrame = false;
    step(seconds);
}

void TeleprompterScreen::step(double seconds)
{
    // A late frame advances at most 0.1 s: after a stall of 0.5 s the text goes on from where it
    // was instead of jumping. Negative or non-finite input counts as 0.
    seconds = std::isfinite(seconds) ? std::clamp(seconds, 0.0, maxFrameSeconds) : 0.0;
    // Read before the tick, so that the end of this method can tell the frame in which the
    // controls went away.
    const bool wasVisible = m_model.shown().controlsVisible;
    m_model.tick(seconds);
    const TeleprompterModel::Shown &shown = m_model.shown();
    // A scale or mirror command takes effect here.
    if (!m_laidOut || Teleprompter::textSize(width(), shown.textScale) != m_laidOut->size || m_mirrored != shown.mirrored) {
        // This records the new size and mirroring, which makes the condition above false again on
        // the next frame. The bar is placed again too, and the explicit update covers a change of
        // mirroring alone, which needs no new layout.
        layoutIfNeeded();
        placeControls();
        update();
    }
    // During a touchpad gesture `wheelEvent` shows the offset itself.
    if (!m_liveScrolling)
        showOffset();
    if (wasVisible && !m_model.shown().controlsVisible)
        setCursor(Qt::BlankCursor); // until the mouse moves
}

void TeleprompterScreen::showOffset()
{
    // Rounds to whole device pixels and repaints only when that changes the result. At a scale of
    // 2, an offset of 10.3 becomes 20.6, then 21, and is shown as 10.5.
    const double scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 2.0;
    const double rounded = std::round(m_model.playback().offset * scale) / scale;
    if (rounded == m_shownOffset)
        return;
    m_shownOffset = rounded;
    update();
}

void TeleprompterScreen::layoutIfNeeded()
{
    const TeleprompterModel::Shown &shown = m_model.shown();
    // Taken over before the early return, because mirroring affects only painting and never forces
    // a layout.
    m_mirrored = shown.mirrored;
    const double size = Teleprompter::textSize(width(), shown.textScale);
    if (m_laidOut && m_laidOut->width == width() && m_laidOut->height == height() && m_laidOut->size == size)
        return;
    m_laidOut = LaidOut{width(), height(), size};
    // At 1280 by 800 the reading line is at 267, the margin is 89.6 and the text is 1100.8 wide.
    // Below about 457 of width the margin stays at 32, and the text never gets narrower than 100.
    m_readingLineY = std::round(height() / 3.0);
    m_margin = std::max(width() * 0.07, 32.0);
    m_textWidth = std::max(width() - 2 * m_margin, 100.0);
    m_text = std::make_unique<TeleprompterText>(m_model.script(), size, m_textWidth);
    const double lineHeight = TeleprompterText::lineHeight(size);
    m_readingLine = TeleprompterReadingLine{m_readingLineY, lineHeight, m_margin};
    // The model must have the new travel and line height before the offset is read back for
    // display.
    m_model.layout(m_text->travel(), lineHeight);
    showOffset();
    // `showOffset` does nothing when the offset is unchanged, yet the text itself is new and needs
    // painting.
    update();
}

void TeleprompterScreen::placeControls()
{
    const int available = std::max(0, width() - 24);
    // `arrange` comes first because it chooses one row or two, and the height used below depends
    // on that.
    const QSize fitting = m_controls->arrange(available);
    const int w = std::min(available, fitting.width());
    m_controls->setGeometry(int(std::round((width() - w) / 2.0)), height() - 28 - fitting.height(), w, fitting.height());
}

void TeleprompterScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutIfNeeded();
    placeControls();
}

void TeleprompterScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutIfNeeded();
    placeControls();
    start();
}

void TeleprompterScreen::hideEvent(QHideEvent *event)
{
    stop();
    QWidget::hideEvent(event);
}

void TeleprompterScreen::countdownChanged()
{
    const std::optional<int> number = m_model.shown().countdownNumber;
    // `shownChanged` also arrives for other changes; without this check each of them would restart
    // the fade of the same number.
    if (number == m_countdownShown)
        return;
    m_countdownShown = number;
    if (number) {
        m_countdownName->setAccessibleName(QStringLiteral("Starting in %1").arg(*number));
        m_countdownName->setGeometry(QRect(0, 0, 200, 200).translated(rect().center() - QPoint(100, 100)));
        m_countdownName->show();
        QAccessibleEvent named(m_countdownName, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    } else {
        m_countdownName->hide();
    }
    // The fade deletes itself once stopped, and the guarded pointer then becomes null. Stopping it
    // first keeps an old fade from writing the appearance of the new number.
    if (m_countdownFade)
        m_countdownFade->stop();
    m_countdownAppearance = 1;
    if (number && !m_reduceMotion) {
        // Each new number grows from 90 % and fades in.
        auto *fade = new QVariantAnimation(this);
        fade->setDuration(200);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_countdownAppearance = value.toDouble();
            update();
        });
        m_countdownAppearance = 0;
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        m_countdownFade = fade;
    }
    update();
}

void TeleprompterScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), TeleprompterText::background());
    if (m_text) {
        p.save();
        // Only the text is mirrored; the reading line, overlay and controls never are.
        if (m_mirrored) {
            p.translate(width(), 0);
            p.scale(-1, 1);
        }
        // At offset 0 the top of the text sits on the reading line, and a growing offset moves it
        // up.
        const QPointF origin(m_margin, m_readingLineY - m_shownOffset);
        // Over the controls, the text ends at the last whole line above them, so that no line
        // is half hidden behind the bar.
        if (m_model.shown().controlsVisible) {
            // The limit is 8 above the bar. With it at 700, a line from 680 to 720 moves the clip
            // up to 680; if no line crosses it, the clip stays at 700.
            const double barTop = m_controls->geometry().top() - 8.0;
            double clipAt = height();
            for (const TeleprompterText::Line &line : m_text->lines()) {
                const double top = origin.y() + line.top;
                if (top < barTop && origin.y() + line.bottom > barTop) {
                    clipAt = top;
                    break;
                }
            }
            p.setClipRect(QRectF(0, 0, width(), std::max(0.0, std::min(clipAt, barTop))));
        }
        // The widget's height in the text's own coordinates: with the reading line at 267 and an
        // offset of 100, it starts at -167.
        const QRectF visible(0, m_shownOffset - m_readingLineY, width(), height());
        m_text->draw(p, origin, visible);
        p.restore();
    }
    m_readingLine.paint(p, width());
    TeleprompterOverlay{m_model.shown().countdownNumber, m_model.showsSidewaysHint(), m_countdownAppearance}.paint(p, rect());
}

void TeleprompterScreen::keyPressEvent(QKeyEvent *event)
{
    // Chords go on to the menus.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        event->ignore();
        return;
    }
    using N = TeleprompterKey::Named;
    std::optional<TeleprompterKey> key;
    switch (event->key()) {
    case Qt::Key_Space:
        key = TeleprompterKey::named(N::space);
        break;
    case Qt::Key_Escape:
        key = TeleprompterKey::named(N::escape);
        break;
    case Qt::Key_PageUp:
        key = TeleprompterKey::named(N::pageUp);
        break;
    case Qt::Key_PageDown:
        key = TeleprompterKey::named(N::pageDown);
        break;
    case Qt::Key_Left:
        key = TeleprompterKey::named(N::left);
        break;
    case Qt::Key_Right:
        key = TeleprompterKey::named(N::right);
        break;
    case Qt::Key_Down:
        key = TeleprompterKey::named(N::down);
        break;
    case Qt::Key_Up:
        key = TeleprompterKey::named(N::up);
        break;
    default:
        if (!event->text().isEmpty())
            key = TeleprompterKey::character(event->text());
        break;
    }
    // A key the model doesn't take is ignored, so Qt offers it to the parent widget.
    if (!key || !m_model.press(*key)) {
        event->ignore();
        return;
    }
    event->accept();
    step(0);
}

void TeleprompterScreen::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // Only the primary button plays, pauses or drags the text.
    if (event->button() != Qt::LeftButton)
        return;
    // Whether this is a click or a drag is decided later, by the distance moved before release.
    m_press = std::make_pair(event->position(), m_model.playback().offset);
    m_dragging = false;
}

void TeleprompterScreen::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_press || !(event->buttons() & Qt::LeftButton)) {
        unsetCursor();
        m_model.interact();
        return;
    }
    // Moving up gives a positive distance: a press at 400 with offset 100, moved to 380, scrolls
    // to 120. It is measured from the press, not from the last move, so rounding can't add up.
    const double dy = m_press->first.y() - event->position().y();
    if (!m_dragging) {
        // Under 4 the press still counts as a click. Once past it, moving back doesn't turn the
        // drag into a click again.
        if (std::abs(dy) < dragThreshold)
            return;
        m_dragging = true;
        m_model.beginDrag();
    }
    // The text follows the pointer.
    m_model.scrolled(m_press->second + dy);
    step(0);
}

void TeleprompterScreen::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_press || event->button() != Qt::LeftButton)
        return;
    if (m_dragging)
        m_model.endDrag();
    else
        m_model.perform(TeleprompterCommand::togglePlay);
    m_press.reset();
    m_dragging = false;
    update();
}

void TeleprompterScreen::wheelEvent(QWheelEvent *event)
{
    m_model.interact();
    // A touchpad gesture is a live scroll: the reading pauses while it lasts.
    if (event->phase() == Qt::ScrollBegin && !m_liveScrolling) {
        m_liveScrolling = true;
        m_model.beginDrag();
    }
    // Pixel deltas are used as they come; otherwise one notch of 120 moves one line. Turning the
    // wheel down gives a negative value, which raises the offset.
    const double dy = !event->pixelDelta().isNull() ? event->pixelDelta().y()
                                                    : event->angleDelta().y() / 120.0 * m_readingLine.lineHeight;
    if (dy != 0)
        m_model.scrolled(m_model.playback().offset - dy);
    // Handled after the scrolling, so a distance carried by the last event still belongs to the
    // gesture.
    if (event->phase() == Qt::ScrollEnd && m_liveScrolling) {
        m_liveScrolling = false;
        m_model.endDrag();
    }
    showOffset();
    event->accept();
}

} // namespace tovra
