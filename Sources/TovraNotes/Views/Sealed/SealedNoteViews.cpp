/*
 * Shows a sealed note being received, from reading the file through the PIN to the added note. The
 * SealedReceipt holds the stage, PIN, messages and arrival, and the sheet listens and draws them.
 * Changes of stage, failure or arrival go to rebuild(), which picks a page for the stage; PIN
 * changes go to updateEntry(), which refreshes the PIN page in place. Keys pass through typed()
 * into the receipt and return as signals. unlock() opens the note and then adds it, holding the
 * receipt itself, so that this work does not depend on the sheet.
 */
#include "TovraNotes/Views/Sealed/SealedNoteViews.h"
#include "TovraNotes/Views/Common/AccessibleHeading.h"
#include "TovraNotes/Views/Common/SchemeTint.h"

#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Library/SealedNotes.h"
#include "TovraNotes/Services/SealedLookups.h"
#include "TovraNotes/Services/SealingDevice.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraPlatform/Continuation.h"
#include "TovraTasks/DateStyles.h"

#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>


namespace tovra {

namespace {

using StageKind = SealedReceipt::StageKind;

// Judges by the window colour on the 0 to 255 lightness scale: 30 counts as dark, 240 as light. It
// is asked anew at each painting, so the drawing follows a change of appearance.
bool sealedViewsDark(const QWidget *widget)
{
    return widget->palette().color(QPalette::Window).lightness() < 128;
}

// A rounded plate of the primary colour at 5 % behind a box.
void paintSealedPlate(QWidget *widget, double radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sealedViewsAlpha(widget->palette().color(QPalette::WindowText), 0.05));
    painter.drawRoundedRect(QRectF(widget->rect()), radius, radius);
}

class SealedPreviewBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { paintSealedPlate(this, 12); }
};

// The lock or the check mark over the envelope, in the accent colour.
class SealedEnvelopeArt : public QWidget {
public:
    SealedEnvelopeArt(bool opened, QWidget *parent) : QWidget(parent), m_opened(opened)
    {
        setFixedSize(136, 100);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Leaves room inside the 136 × 100 widget for the shadow, which reaches 4 past the sides
        // and 9 below: the envelope ends at y = 82 and its shadow at 91.
        const QRectF envelope(10, 8, 116, 74);
        SealedEnvelope::paint(painter, envelope, sealedViewsDark(this));
        const QColor accent = palette().color(QPalette::Highlight);
        QLinearGradient fill(0, 0, 0, 1);
        // The gradient runs from 0 to 1 over the bounds of whatever is filled, so one brush fits
        // both the round plate of the check mark and the smaller body of the lock.
        fill.setCoordinateMode(QGradient::ObjectMode);
        fill.setColorAt(0, accent);
        fill.setColorAt(1, accent.darker(133));
        // With the envelope above this is (68, 49), a little below its middle. The glow, the check
        // mark and the lock are all placed from this point.
        const QPointF centre = envelope.center() + QPointF(0, 4);
        // Glow.
        QRadialGradient glow(centre, 26);
        glow.setColorAt(0, sealedViewsAlpha(accent, 0.5));
        // Fades to nothing at radius 26, the same as the circle drawn with it, so the glow has no
        // visible rim.
        glow.setColorAt(1, sealedViewsAlpha(accent, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, 26, 26);
        if (m_opened) {
            painter.setBrush(fill);
            painter.drawEllipse(centre, 16, 16);
            QPainterPath tick;
            tick.moveTo(centre + QPointF(-7, 0));
            tick.lineTo(centre + QPointF(-2, 5));
            tick.lineTo(centre + QPointF(8, -6));
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(tick);
        } else {
            painter.setPen(QPen(QBrush(fill), 3.5, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            // Angles are in sixteenths of a degree, so 180 * 16 is the upper half of the ellipse.
            // The arc ends 8 above the centre, where the two straight lines start; they run down
            // to 3 above it, where the body of the lock begins.
            painter.drawArc(QRectF(centre.x() - 8, centre.y() - 17, 16, 18), 0, 180 * 16);
            painter.drawLine(centre + QPointF(-8, -8), centre + QPointF(-8, -3));
            painter.drawLine(centre + QPointF(8, -8), centre + QPointF(8, -3));
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(centre.x() - 13, centre.y() - 3, 26, 19), 4, 4);
        }
    }

private:
    bool m_opened;
};

QToolButton *sealedCloseButton(QWidget *parent)
{
    auto *close = new QToolButton(parent);
    close->setObjectName(QStringLiteral("close"));
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setFixedSize(28, 28);
    return close;
}

QString sealedAddedTitle(const SealedArrival &arrival)
{
    // A title with nothing left to display falls back to "Untitled", so neither the preview nor
    // the card is left without a heading.
    const QString title = SealedNote::displayText(arrival.opened.note.title, 500);
    return title.isEmpty() ? QStringLiteral("Untitled") : title;
}

} // namespace

QLabel *sealedViewsLabel(const QString &text, QWidget *parent, const char *name, double scale, bool bold, bool secondary)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    // Titles and previews come from the received note. With the label's default format, text that
    // looks like markup would be rendered as such instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    // The role, not its colour now: the text follows a change of appearance.
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QColor sealedViewsAlpha(QColor color, double alpha)
{
    // Replaces the colour's alpha rather than scaling it: a half-transparent colour given 0.5
    // stays at 0.5. The colour is taken by value, so the caller's own is untouched.
    color.setAlphaF(float(alpha));
    return color;
}

// --- Envelope ---

QPainterPath SealedEnvelope::folds(const QRectF &r)
{
    // For the 116 × 74 envelope at (10, 8) the middle is (68, 45). The flap runs from (14, 12)
    // down to about (68, 50.9) and up to (122, 12); the lower folds start at (14, 78) and (122,
    // 78) and end near (54.1, 55.4) and (81.9, 55.4), short of the flap.
    const double w = r.width();
    const double h = r.height();
    const QPointF mid = r.center();
    QPainterPath path;
    path.moveTo(r.left() + 4, r.top() + 4);
    path.lineTo(mid.x(), mid.y() + 0.08 * h);
    path.lineTo(r.right() - 4, r.top() + 4);
    path.moveTo(r.left() + 4, r.bottom() - 4);
    path.lineTo(mid.x() - 0.12 * w, mid.y() + 0.14 * h);
    path.moveTo(r.right() - 4, r.bottom() - 4);
    path.lineTo(mid.x() + 0.12 * w, mid.y() + 0.14 * h);
    return path;
}

void SealedEnvelope::paint(QPainter &painter, const QRectF &rect, bool dark)
{
    // The caller goes on painting with the same painter, so its pen, brush and hints are put back
    // at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Shadow: black at 12 % (40 % dark), 8 soft, 5 down.
    const double shadow = dark ? 0.40 : 0.12;
    painter.setPen(Qt::NoPen);
    // Builds the soft edge from eight stacked layers that reach from 4 down to 0.5 beyond the
    // envelope. Each has alpha int(255 × 0.12 / 8) = 3, or 12 when dark; they add up under the
    // envelope and thin out towards the rim. The corner radius grows with the reach, so the layers
    // keep parallel corners.
    for (int i = 8; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, int(255 * shadow / 8)));
        painter.drawRoundedRect(rect.translated(0, 5).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), 9 + i / 2.0,
                                9 + i / 2.0);
    }
    QLinearGradient body(rect.topLeft(), rect.bottomLeft());
    const double top = dark ? 0.3 : 0.97;
    const double bottom = dark ? 0.17 : 0.86;
    body.setColorAt(0, QColor::fromRgbF(float(top), float(top), float(top)));
    body.setColorAt(1, QColor::fromRgbF(float(bottom), float(bottom), float(bottom)));
    painter.setBrush(body);
    painter.drawRoundedRect(rect, 9, 9);
    QPen folds(dark ? QColor(255, 255, 255, int(255 * 0.18)) : QColor(0, 0, 0, int(255 * 0.12)), 1.2, Qt::SolidLine,
               Qt::FlatCap, Qt::MiterJoin);
    folds.setMiterLimit(10);
    painter.setPen(folds);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(SealedEnvelope::folds(rect));
    painter.setPen(QPen(dark ? QColor(255, 255, 255, int(255 * 0.14)) : QColor(0, 0, 0, int(255 * 0.10)), 1));
    // Moved in by half a unit, so that the line of width 1 lies just inside the envelope's edge
    // instead of straddling it.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter.restore();
}

// `opened` chooses both the picture, check mark or lock, and the name the picture can be found by;
// the texts are fixed once the card is built.
SealedEnvelopeCard::SealedEnvelopeCard(const QString &title, const QString &subtitle, bool opened, QWidget *parent)
    : QWidget(parent), m_opened(opened)
{
    setObjectName(QStringLiteral("envelopeCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    m_art = new SealedEnvelopeArt(opened, this);
    m_art->setObjectName(opened ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("lock.fill"));
    column->addWidget(m_art, 0, Qt::AlignHCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    QLabel *heading = sealedViewsLabel(title, this, "title", 1.35, true);
    heading->setAlignment(Qt::AlignHCenter);
    markAsHeading(heading);
    texts->addWidget(heading);
    QLabel *below = sealedViewsLabel(subtitle, this, "subtitle", 1.0, false, true);
    below->setAlignment(Qt::AlignHCenter);
    // At most three lines.
    below->setMaximumHeight(below->fontMetrics().lineSpacing() * 3);
    texts->addWidget(below);
    column->addLayout(texts);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SealedEnvelopeCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    // A line of width 1 is drawn half to each side of its path. On a 412 wide card the path runs
    // from 0.5 to 411.5, so the border covers 0 to 412 and is not clipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, sealedViewsAlpha(accent, 0.16));
    fill.setColorAt(1, palette().color(QPalette::Base));
    painter.setBrush(fill);
    painter.setPen(QPen(sealedViewsAlpha(accent, 0.20), 1));
    painter.drawRoundedRect(r, 16, 16);
}

// --- Sender box and mark ---

SealedSenderBox::SealedSenderBox(const SealedArrival &arrival, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("senderBox"));
    // Only a sender whose verification is `checked` gets the check mark in the accent colour. Any
    // other outcome shows the orange warning sign, so a value added to the enumeration falls on
    // the cautious side.
    const bool checked = arrival.verification == SealedFile::Opened::Verification::checked;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    auto *symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setText(checked ? QStringLiteral("✔") : QStringLiteral("⚠"));
    symbol->setProperty("symbol", checked ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill"));
    QPalette tint = symbol->palette();
    tint.setColor(QPalette::WindowText, checked ? palette().color(QPalette::Highlight) : QColor(0xF0, 0x8A, 0x00));
    symbol->setPalette(tint);
    QFont big = symbol->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    symbol->setFont(big);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    texts->addWidget(sealedViewsLabel(arrival.senderTitle(), this, "senderTitle", 1.0, true));
    texts->addWidget(sealedViewsLabel(arrival.senderDetail(), this, "senderDetail", 0.85, false, true));
    // The sending time is in seconds with a fraction and is cut to whole milliseconds: 1.5 becomes
    // 1500.
    const QDateTime sent = QDateTime::fromMSecsSinceEpoch(qint64(arrival.opened.sent.secondsSince1970 * 1000));
    texts->addWidget(sealedViewsLabel(QStringLiteral("Sent ") + DateStyles::mediumDateTime(QLocale(), sent), this,
                                      "sent", 0.85, false, true));
    row->addLayout(texts, 1);
    setAccessibleName(arrival.senderTitle());
    setAccessibleDescription(arrival.senderDetail());
}

void SealedSenderBox::paintEvent(QPaintEvent *)
{
    paintSealedPlate(this, 12);
}

SealedReceiveMark::SealedReceiveMark(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("receiveMark"));
    setAccessibleName(QStringLiteral("TovraNotes"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(28, 28));
    // An icon may hand out a smaller picture than the one asked for, or none; the fixed size keeps
    // the name beside it in place.
    icon->setFixedSize(28, 28);
    row->addWidget(icon);
    QLabel *name = sealedViewsLabel(QStringLiteral("TovraNotes"), this, "name", 1.2, true);
    name->setWordWrap(false);
    row->addWidget(name);
}

// --- The sheet ---

ReceiveSealedNoteSheet::ReceiveSealedNoteSheet(std::shared_ptr<SealedReceipt> receipt,
                                               std::shared_ptr<const SealingDevice> device, AccountService *account,
                                               SealedNotes &notes, QWidget *parent)
    : QDialog(parent), m_receipt(std::move(receipt)), m_device(std::move(device)), m_account(account), m_notes(notes)
{
    setObjectName(QStringLiteral("sealedReceive"));
    setWindowTitle(QStringLiteral("Open Sealed Note"));
    setFixedWidth(460);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    auto *header = new QHBoxLayout();
    header->addWidget(new SealedReceiveMark(this));
    header->addStretch(1);
    m_close = sealedCloseButton(this);
    connect(m_close, &QAbstractButton::clicked, this, &ReceiveSealedNoteSheet::reject);
    header->addWidget(m_close);
    column->addLayout(header);
    column->addSpacing(18);
    m_content = new QVBoxLayout();
    column->addLayout(m_content);

    SealedReceipt *r = m_receipt.get();
    // Connected before start() below, so that changes of stage made while it runs are not missed.
    // Typing a digit changes only the PIN and takes the light path through updateEntry(), without
    // a new page.
    m_outside += connect(r, &SealedReceipt::stageChanged, this, &ReceiveSealedNoteSheet::rebuild);
    m_outside += connect(r, &SealedReceipt::pinChanged, this, &ReceiveSealedNoteSheet::updateEntry);
    m_outside += connect(r, &SealedReceipt::pinMessageChanged, this, &ReceiveSealedNoteSheet::updateEntry);
    m_outside += connect(r, &SealedReceipt::failureChanged, this, &ReceiveSealedNoteSheet::rebuild);
    m_outside += connect(r, &SealedReceipt::arrivalChanged, this, &ReceiveSealedNoteSheet::rebuild);
    // The not-for-this-computer notice advises signing in only while signed out.
    if (m_account)
        m_outside += connect(m_account, &AccountService::profileChanged, this, [this] {
            if (m_receipt->stage().kind == StageKind::notForThisMac)
                rebuild();
        });
    // Draws the receipt's present stage first; start() may then move it on, and the signals redraw
    // it.
    rebuild();
    m_receipt->start(m_device);
}

ReceiveSealedNoteSheet::~ReceiveSealedNoteSheet()
{
    // The receipt is shared and can outlive the sheet, so its signals are cut off here, before the
    // members that the slots use are destroyed.
    m_outside.cut();
}

bool ReceiveSealedNoteSheet::busy() const
{
    // The two stages with work under way. Closing, the unlock button and the Return and Escape
    // keys are all held back by this one test.
    const StageKind kind = m_receipt->stage().kind;
    return kind == StageKind::opening || kind == StageKind::adding;
}

void ReceiveSealedNoteSheet::reject()
{
    // The close button, Escape and the window's own close control all end up here, so this test is
    // enough to keep the sheet up during opening and adding. A close event is ignored as long as
    // the dialog stays visible.
    if (busy())
        return;
    m_secure.disappear();
    QDialog::reject();
}

// The page for the stages that leave nothing to do but close. Without `detail` the line below the
// heading is left out rather than kept empty.
QWidget *ReceiveSealedNoteSheet::notice(const QString &title, const std::optional<QString> &detail, const QString &symbol)
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("notice"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(14);
    auto *icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("symbol"));
    icon->setProperty("symbol", symbol);
    icon->setPixmap(paneSymbol(symbol, box).pixmap(38, 38));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);
    QLabel *heading = sealedViewsLabel(title, box, "title");
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    if (detail) {
        QLabel *more = sealedViewsLabel(*detail, box, "detail", 0.92, false, true);
        more->setAlignment(Qt::AlignHCenter);
        column->addWidget(more);
    }
    auto *close = new QPushButton(QStringLiteral("Close"), box);
    close->setObjectName(QStringLiteral("noticeClose"));
    connect(close, &QPushButton::clicked, this, &ReceiveSealedNoteSheet::reject);
    column->addWidget(close, 0, Qt::AlignHCenter);
    return box;
}

// Builds the page once for pin, opening and adding, and leaves m_boxes, m_shake, m_pinMessage and
// m_unlock pointing into it. The changing state, such as the message, the button's text and the
// progress bar, is not set here but in updateEntry(), which rebuild() calls afterwards.
QWidget *ReceiveSealedNoteSheet::pinEntry()
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("pinEntry"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(new SealedEnvelopeCard(QStringLiteral("Sealed Note Received"),
                                             QStringLiteral("Enter the PIN you were given to add it to your notes."),
                                             false, box));
    auto *middle = new QVBoxLayout();
    middle->setSpacing(10);
    m_boxes = new SealedPINBoxes(box);
    m_shake = new SealedShake(m_boxes);
    middle->addWidget(m_boxes);
    m_pinMessage = sealedViewsLabel(QString(), box, "pinMessage", 0.92);
    m_pinMessage->setAlignment(Qt::AlignHCenter);
    showInTint(m_pinMessage, TextTint::red);
    middle->addWidget(m_pinMessage);
    auto *encryptedRow = new QHBoxLayout();
    encryptedRow->setSpacing(4);
    encryptedRow->addStretch(1);
    auto *lock = new QLabel(box);
    lock->setProperty("symbol", QStringLiteral("lock.fill"));
    lock->setPixmap(paneSymbol(QStringLiteral("lock.fill"), box).pixmap(12, 12));
    encryptedRow->addWidget(lock);
    QLabel *encrypted = sealedViewsLabel(QStringLiteral("This note is end-to-end encrypted"), box, "encrypted", 0.85, false, true);
    encrypted->setWordWrap(false);
    encryptedRow->addWidget(encrypted);
    encryptedRow->addStretch(1);
    middle->addLayout(encryptedRow);
    column->addLayout(middle);
    // A single & in a button's text would mark a shortcut letter; the doubled one shows as
    // "Decrypt & Add".
    m_unlock = new QPushButton(QStringLiteral("Decrypt && Add"), box);
    m_unlock->setObjectName(QStringLiteral("unlock"));
    m_unlock->setDefault(true);
    m_unlock->setMinimumHeight(36);
    connect(m_unlock, &QPushButton::clicked, this, &ReceiveSealedNoteSheet::unlock);
    column->addWidget(m_unlock);
    auto *progress = new QProgressBar(box);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    column->addWidget(progress);
    return box;
}

// Brings the PIN page in line with the receipt without replacing any widget, so it can run on each
// key press. It may be called at any stage and does nothing before a PIN page has been made.
void ReceiveSealedNoteSheet::updateEntry()
{
    if (!m_boxes)
        return;
    const StageKind kind = m_receipt->stage().kind;
    const bool atPIN = kind == StageKind::pin;
    // The boxes get only the number of digits, never the digits themselves.
    m_boxes->setCount(int(m_receipt->pin().size()));
    m_boxes->setTaking(atPIN);
    m_pinMessage->setText(m_receipt->pinMessage().value_or(QString()));
    m_pinMessage->setVisible(m_receipt->pinMessage().has_value());
    // The same conditions as at the head of unlock(); change both together, or the button will be
    // enabled for a press that does nothing.
    m_unlock->setEnabled(atPIN && SealedNote::isWellFormedPIN(m_receipt->pin()) && !busy() && m_device);
    m_unlock->setText(busy() ? QStringLiteral("Opening…") : QStringLiteral("Decrypt && Add"));
    // Looked up by name in the page now shown. The bar of the reading page has no name, so it is
    // not found here and keeps running.
    if (auto *progress = m_shown ? m_shown->findChild<QProgressBar *>(QStringLiteral("progress")) : nullptr)
        progress->setVisible(busy());
    m_close->setEnabled(!busy());
    // Told both whether the PIN is being asked for and whether the window is active; changeEvent()
    // repeats this when only the second changes.
    m_secure.update(atPIN, isActiveWindow());
}

QWidget *ReceiveSealedNoteSheet::preview(const SealedArrival &arrival)
{
    auto *box = new SealedPreviewBox(this);
    box->setObjectName(QStringLiteral("preview"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    QLabel *title = sealedViewsLabel(sealedAddedTitle(arrival), box, "noteTitle", 1.0, true);
    // Caps the wrapped title at two lines; the preview text below is capped at four, so a long
    // note cannot stretch the sheet.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2);
    column->addWidget(title);
    if (const QString text = arrival.preview(); !text.isEmpty()) {
        QLabel *lines = sealedViewsLabel(text, box, "previewText", 1.0, false, true);
        lines->setMaximumHeight(lines->fontMetrics().lineSpacing() * 4);
        column->addWidget(lines);
    }
    // The row appears only from one attachment up: 1 gives "1 picture or file", 3 gives "3
    // pictures and files".
    if (const int files = arrival.attachments(); files > 0) {
        const QString text = files == 1 ? QStringLiteral("1 picture or file")
                                        : QString::number(files) + QStringLiteral(" pictures and files");
        auto *row = new QHBoxLayout();
        row->setSpacing(4);
        auto *clip = new QLabel(box);
        clip->setProperty("symbol", QStringLiteral("paperclip"));
        clip->setPixmap(paneSymbol(QStringLiteral("paperclip"), box).pixmap(14, 14));
        row->addWidget(clip);
        row->addWidget(sealedViewsLabel(text, box, "attachments", 0.92, false, true), 1);
        column->addLayout(row);
    }
    return box;
}

QWidget *ReceiveSealedNoteSheet::added(const SealedArrival &arrival, const QString &noteID)
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("added"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new SealedEnvelopeCard(QStringLiteral("Added to Your Notes"), sealedAddedTitle(arrival), true, box));
    column->addWidget(new SealedSenderBox(arrival, box));
    auto *openNote = new QPushButton(QStringLiteral("Open Note"), box);
    openNote->setObjectName(QStringLiteral("openNote"));
    openNote->setDefault(true);
    openNote->setMinimumHeight(36);
    SealedNotes *notes = &m_notes;
    // The sheet closes before the note is shown. `notes` and `noteID` are copied into the handler,
    // so it reads nothing from the page or the receipt after the closing.
    connect(openNote, &QPushButton::clicked, this, [this, notes, noteID] {
        accept();
        notes->showAddedNote(noteID);
    });
    column->addWidget(openNote);
    auto *done = new QPushButton(QStringLiteral("Done"), box);
    done->setObjectName(QStringLiteral("done"));
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(done);
    return box;
}

// The page for a note that is opened but not in the library. A failure on the receipt adds the red
// text and turns "Add to Notes" into "Try Again"; the press does the same in both cases and needs
// no PIN.
QWidget *ReceiveSealedNoteSheet::notAdded(const SealedArrival &arrival)
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("notAdded"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new SealedSenderBox(arrival, box));
    column->addWidget(preview(arrival));
    if (m_receipt->failure()) {
        QLabel *failure = sealedViewsLabel(*m_receipt->failure(), box, "failure");
        failure->setAlignment(Qt::AlignHCenter);
        showInTint(failure, TextTint::red);
        column->addWidget(failure);
    }
    auto *add = new QPushButton(m_receipt->failure() ? QStringLiteral("Try Again") : QStringLiteral("Add to Notes"), box);
    add->setObjectName(QStringLiteral("add"));
    add->setDefault(true);
    add->setMinimumHeight(36);
    std::shared_ptr<SealedReceipt> receipt = m_receipt;
    SealedNotes *notes = &m_notes;
    // Holds the receipt by shared pointer instead of going through the sheet, so the adding does
    // not lean on the sheet's members.
    connect(add, &QPushButton::clicked, this, [receipt, notes] {
        receipt->add([notes](const SealedArrival &a) { return notes->addSealedNote(a, std::nullopt); });
    });
    column->addWidget(add);
    return box;
}

// Runs on each change of stage, failure or arrival, also when the stage is the same as before, and
// must cope with being called twice in a row. It replaces the page where needed, then handles the
// shake and the focus, and leaves the details to updateEntry().
void ReceiveSealedNoteSheet::rebuild()
{
    const SealedReceipt::Stage &stage = m_receipt->stage();
    const bool entry = stage.kind == StageKind::pin || stage.kind == StageKind::opening || stage.kind == StageKind::adding;
    // pin, opening and adding share one page. Keeping it lets the boxes, the focus and the shake
    // survive an attempt: pin to opening and back to pin replaces no widget. Coming from the
    // opened page, adding finds another page shown and builds this one anew.
    const bool keepEntry = entry && m_shown && m_shown->objectName() == QLatin1String("pinEntry");
    if (!keepEntry) {
        if (m_shown) {
            // Later: the press that got here may come from a button inside it.
            m_content->removeWidget(m_shown);
            // deleteLater() acts only once control is back in the event loop, so the old page is
            // hidden now to keep it from showing beside the new one.
            m_shown->hide();
            m_shown->deleteLater();
            m_shown = nullptr;
        }
        const std::optional<SealedArrival> &arrival = m_receipt->arrival();
        switch (stage.kind) {
        case StageKind::reading: {
            m_shown = new QWidget(this);
            m_shown->setObjectName(QStringLiteral("reading"));
            auto *column = new QVBoxLayout(m_shown);
            column->setContentsMargins(0, 40, 0, 40);
            column->setSpacing(12);
            auto *progress = new QProgressBar(m_shown);
            progress->setRange(0, 0);
            progress->setTextVisible(false);
            progress->setMaximumHeight(6);
            column->addWidget(progress);
            QLabel *reading = sealedViewsLabel(QStringLiteral("Reading…"), m_shown, "readingText", 1.0, false, true);
            reading->setAlignment(Qt::AlignHCenter);
            column->addWidget(reading);
            break;
        }
        case StageKind::unreadable:
        case StageKind::refused:
            m_shown = notice(stage.value, std::nullopt, QStringLiteral("lock.trianglebadge.exclamationmark"));
            break;
        case StageKind::notForThisMac: {
            // Advice to sign in helps only someone signed out, so a signed-in user gets the notice
            // without a second line.
            const bool signedOut = !m_account || !m_account->profile();
            // A build without an account service can't sign in: it says so instead.
            const QString advice =
                m_account && !m_account->available() ? AccountService::unavailableText : signInText;
            m_shown = notice(notForThisText, signedOut ? std::optional<QString>(advice) : std::nullopt,
                             QStringLiteral("lock.slash"));
            break;
        }
        case StageKind::unavailable:
            // The stage may bring its own text; an empty one falls back to the general wording.
            m_shown = notice(stage.value.isEmpty() ? unavailableText : stage.value, std::nullopt,
                             QStringLiteral("lock.slash"));
            break;
        case StageKind::pin:
        case StageKind::opening:
        case StageKind::adding:
            m_shown = pinEntry();
            break;
        case StageKind::opened:
            // The stage and the arrival are reported by separate signals. If the stage comes first
            // there is nothing to show yet: m_shown stays null, and the rebuild on arrivalChanged
            // fills the page.
            if (arrival)
                m_shown = notAdded(*arrival);
            break;
        case StageKind::added:
            if (arrival)
                m_shown = added(*arrival, stage.value);
            break;
        }
        if (m_shown) {
            m_content->addWidget(m_shown);
            m_shown->show();
        }
        // The height follows the content, once its new widgets are laid out.
        QTimer::singleShot(0, this, [this] {
            // The pending layout is settled first, or the old page's height would be measured.
            // Wrapped labels make the height depend on the width, so it is asked for at the
            // sheet's fixed width; the plain size hint serves only when nothing wraps.
            layout()->activate();
            resize(width(), layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height());
        });
    }
    // m_shownKind is still the stage of the previous pass here. A wrong PIN goes pin, opening,
    // pin: the third pass sees opening as the stage before and shakes, while the first showing of
    // the PIN page does not.
    if (stage.kind == StageKind::pin && m_shownKind && *m_shownKind == StageKind::opening) {
        // An attempt ended back at the PIN: one shake.
        ++m_refusals;
        if (m_shake)
            m_shake->shakeTo(m_refusals);
    }
    // The PIN entry appearing, or the stage coming back to it: the boxes take the typing again.
    if (stage.kind == StageKind::pin && m_boxes && (!keepEntry || m_shownKind != StageKind::pin))
        m_boxes->setFocus(Qt::OtherFocusReason);
    // Set only after the two tests above, which compare the new stage with the previous one.
    m_shownKind = stage.kind;
    if (!m_boxes || !entry)
        m_secure.update(false, false);
    updateEntry();
}

// Returns true when the key was used for the PIN, and false when the dialog should handle it.
// Digits go only into the receipt; the boxes change when its signal comes back.
bool ReceiveSealedNoteSheet::typed(const QKeyEvent &event)
{
    if (m_receipt->stage().kind != StageKind::pin)
        return false;
    // Leaves shortcuts alone. Shift and the keypad flag are not in the list, so digits from the
    // numeric keypad count as well.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (event.key() == Qt::Key_Backspace) {
        m_receipt->deleteBackward();
        return true;
    }
    QString digits;
    // Takes the plain digits 0 to 9 only, not those of other scripts, and drops the rest: "12-34"
    // gives "1234". Return carries no digit, so it yields an empty text and goes on to press the
    // default button.
    for (const QChar c : event.text())
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    if (digits.isEmpty())
        return false;
    m_receipt->typeDigits(digits);
    return true;
}

void ReceiveSealedNoteSheet::keyPressEvent(QKeyEvent *event)
{
    if (typed(*event)) {
        event->accept();
        return;
    }
    // During opening and adding these keys stop here, so that they reach neither the default
    // button nor the closing of the dialog.
    if (busy() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ReceiveSealedNoteSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The stage does not change when the user switches windows, so no signal of the receipt would
    // pass this on.
    if (event->type() == QEvent::ActivationChange)
        m_secure.update(m_receipt->stage().kind == StageKind::pin, isActiveWindow());
}

// Opens the note with the typed PIN and, if that succeeds, adds it at once without another press.
// The conditions are tested again here, so a call at the wrong moment has no effect.
void ReceiveSealedNoteSheet::unlock()
{
    if (m_receipt->stage().kind != StageKind::pin || !SealedNote::isWellFormedPIN(m_receipt->pin()) || !m_device)
        return;
    // Runs to its end even when the sheet closes: the receipt is held, the sheet only looked at.
    std::shared_ptr<SealedReceipt> receipt = m_receipt;
    // The account is not owned and may be gone by the time the sender is looked up. The weak
    // pointer notices this, and the lookup then answers at once with an empty result instead of
    // failing.
    QPointer<AccountService> account = m_account;
    SealedNotes *notes = &m_notes;
    const SealedReceipt::SenderLookup sender = [account](const QString &email, const QString &keyID) {
        return account ? account->sealedSender(email, keyID) : QtFuture::makeReadyFuture(SealedSenderLookup{});
    };
    // Bound to the receipt and not to the sheet, and the handler holds a share of the receipt, so
    // it lives until the attempt has ended. `notes` is a plain pointer and must last as long.
    whenFinished(receipt.get(), receipt->open(m_device, sender), [receipt, notes](QFuture<void>) {
        // A refused PIN leads back to another stage and ends here; only an opened note goes on to
        // be added.
        if (receipt->stage().kind == StageKind::opened)
            receipt->add([notes](const SealedArrival &a) { return notes->addSealedNote(a, std::nullopt); });
    });
}

} // namespace tovra
