/*
 * Builds the dialog that takes a photo of a signature from drop, paste or file to a finished
 * signature. Four pages sit in one stack over a single model: user actions call into the model,
 * and its signals decide which page shows and what the page says. The window holds no result of
 * its own; an answer leaves through the model's onFinish, which present() sets up to hide the
 * window before passing the answer on. The model has to exist before the pages are built, because
 * they read it while being built. A page's position in the stack is also its slot in m_defaults,
 * so the two orders must stay in step.
 */
#include "TovraNotes/Views/Signatures/SignatureCaptureView.h"
#include "TovraEditor/FileDialogFolder.h"

#include "TovraNotes/Services/SignatureService.h"
#include "TovraNotes/Views/Common/AccessibleHeading.h"
#include "TovraNotes/Views/List/ListSymbols.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Views/FileDialogText.h"
#include "TovraNotes/Views/Signatures/CornerEditor.h"
#include "TovraNotes/Views/WindowUndo.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtGui/QShortcut>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace tovra {

namespace {

using Model = SignatureCaptureModel;
using Stage = Model::Stage;
using Corner = Model::Corner;

// Shared by the source page, the file dialog and the failure page, so the user reads the same
// advice in all three.
const QString instruction = QStringLiteral("Sign on plain white paper with a dark pen. Fill the frame with the signature.");

// The colour is set as a palette role, not as a fixed colour, so the caption follows a change
// between light and dark themes.
QLabel *signatureCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The red message under a step, hidden while the model has none.
QWidget *messageRow(Model &model, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("message"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor redInk(0xD7, 0x26, 0x1E);
    auto *icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("messageSymbol"));
    // Drawn, not the theme's warning icon, so that it is red like the text on every desktop.
    const int side = icon->fontMetrics().height();
    // A pixmap can't be asked which symbol it shows, so the name is kept beside it as a property.
    icon->setProperty("symbol", QStringLiteral("exclamationmark.triangle"));
    icon->setPixmap(listSymbolIcon(QStringLiteral("exclamationmark.triangle"), redInk, side).pixmap(side, side));
    auto *text = new QLabel(row);
    text->setWordWrap(true);
    QPalette red = text->palette();
    red.setColor(QPalette::WindowText, redInk);
    text->setPalette(red);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    // The row is the connection's context object, so the updates end when the row is destroyed.
    auto update = [&model, row, text] {
        row->setVisible(model.message().has_value());
        text->setText(model.message().value_or(QString()));
    };
    QObject::connect(&model, &Model::messageChanged, row, update);
    // The signal reports only changes, so the first state is set by hand. Without this call the
    // icon would show beside an empty text until the first message came.
    update();
    return row;
}

QPushButton *cancelButton(Model &model, QWidget *parent)
{
    auto *button = new QPushButton(QStringLiteral("Cancel"), parent);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one then
    // takes Return from the step's own default button.
    button->setAutoDefault(false);
    // Cancelling goes through the model, not straight to the window, so it ends by the same
    // onFinish path as a finished signature, with no value in place of one.
    QObject::connect(button, &QPushButton::clicked, &model, [&model] { model.finish(std::nullopt); });
    return button;
}

// Puts one group of buttons at the start of the row and the other at its end. Adding them to the
// layout makes them children of the row, so callers can disable the whole group, Cancel included,
// with one setEnabled() on the row.
QWidget *buttonRow(QWidget *parent, std::initializer_list<QWidget *> before, std::initializer_list<QWidget *> after)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget *w : before)
        layout->addWidget(w);
    layout->addStretch(1);
    for (QWidget *w : after)
        layout->addWidget(w);
    return row;
}

// The top margin is zero because the title above the stack already brings 12 points of space below
// itself.
QVBoxLayout *stepLayout(QWidget *step, int spacing)
{
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(20, 0, 20, 20);
    layout->setSpacing(spacing);
    return layout;
}

// A turning arc, shown while a photo is read; it turns only while shown.
class ReadingSpinner;

// A screen reader hears the spinner as a busy animation, not as a plain pane.
class ReadingSpinnerAccessible : public QAccessibleWidget {
public:
    explicit ReadingSpinnerAccessible(QWidget *spinner) : QAccessibleWidget(spinner, QAccessible::Animation) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = true;
        return s;
    }
};

// Declared ahead because the spinner's constructor installs it, while its body needs the complete
// spinner class for the cast.
QAccessibleInterface *readingSpinnerFactory(const QString &, QObject *object);

// The timer is tied to the show and hide events, so whoever shows or hides the spinner, or a page
// around it, needs no separate start or stop.
class ReadingSpinner : public QWidget {
public:
    explicit ReadingSpinner(QWidget *parent) : QWidget(parent)
    {
        // The static local makes the installation run once per process, however many spinners are
        // created.
        static const bool installed = [] {
            QAccessible::installFactory(readingSpinnerFactory);
            return true;
        }();
        (void)installed;
        setObjectName(QStringLiteral("readingPhoto"));
        setAccessibleName(QStringLiteral("Reading the photo\u2026"));
        setFixedSize(28, 28);
        m_turn.setInterval(40);
        // 12 degrees every 40 ms makes a full turn in 30 steps, or 1.2 seconds. The remainder
        // keeps the angle within 0 to 348.
        connect(&m_turn, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }
    bool isTurning() const { return m_turn.isActive(); }

protected:
    void showEvent(QShowEvent *) override { m_turn.start(); }
    void hideEvent(QHideEvent *) override { m_turn.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor track = palette().color(QPalette::PlaceholderText);
        track.setAlphaF(0.3);
        // The inset leaves room for the 3 point pen, which reaches 1.5 points beyond the ring on
        // either side; without it the widget's edge would cut the stroke.
        const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
        painter.setPen(QPen(track, 3));
        painter.drawEllipse(ring);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at 90 puts angle 0 at the top, and the minus signs make it run clockwise: at
        // m_angle 12 the arc starts at 78 degrees (1248) and spans 100 degrees clockwise (-1600).
        painter.drawArc(ring, (90 - m_angle) * 16, -100 * 16);
    }

private:
    QTimer m_turn;
    int m_angle = 0;
};

// The class name is ignored and the object is cast instead: the spinner has no Q_OBJECT, so Qt
// reports it under its base class's name, and qobject_cast couldn't tell it apart. Null for other
// objects lets Qt go on to its usual interfaces.
QAccessibleInterface *readingSpinnerFactory(const QString &, QObject *object)
{
    if (auto *spinner = dynamic_cast<ReadingSpinner *>(object))
        return new ReadingSpinnerAccessible(spinner);
    return nullptr;
}

// The dashed area that takes drops.
class DropArea : public QWidget {
public:
    explicit DropArea(Model &model, QWidget *parent)
        : QWidget(parent), m_model(model), m_spinner(new ReadingSpinner(this))
    {
        setObjectName(QStringLiteral("dropArea"));
        setAcceptDrops(true);
        setAccessibleName(QStringLiteral("Drop area for a photo of your signature"));
        // Both the spinner and the painted text depend on the stage, so a change has to refresh
        // the two together.
        connect(&model, &Model::stageChanged, this, [this] {
            showSpinner();
            update();
        });
        showSpinner();
    }
    bool targeted() const { return m_targeted; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        const QMimeData *data = event->mimeData();
        // What the drop takes: a file first, else a PDF's or a picture's data. A web address is
        // no file, and the area doesn't light up for it.
        const QList<QUrl> urls = data->urls();
        // Only the first address counts. A web link alone leaves this false, but a picture dragged
        // from a browser with both a web address and image/png data is still taken, by the loop
        // below.
        bool usable = (!urls.isEmpty() && urls.front().isLocalFile()) || data->hasFormat(QStringLiteral("application/pdf"));
        for (const QString &format : data->formats())
            usable = usable || format.startsWith(QLatin1String("image/"));
        // Accepting here is what makes Qt deliver the later drop. Unaccepted data leaves the area
        // unlit, and dropEvent() isn't called for it.
        if (usable) {
            setTargeted(true);
            event->acceptProposedAction();
        }
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { setTargeted(false); }
    void dropEvent(QDropEvent *event) override
    {
        // A drop brings no leave event, so the highlight has to be cleared here too.
        setTargeted(false);
        // The model decides whether it can use the data, and its answer is passed back to the
        // drag's source as accepted or ignored.
        if (m_model.loadDrop(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        QColor border = m_targeted ? accent : palette().color(QPalette::PlaceholderText);
        if (!m_targeted)
            border.setAlphaF(0.5);
        // Half of the 2 point pen lies outside the path, so the box is pulled in by 1 to keep the
        // border whole.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // Only the lit state sets a brush. Otherwise the painter's default, no fill, leaves the
        // area transparent.
        if (m_targeted) {
            QColor tint = accent;
            tint.setAlphaF(0.08);
            painter.setBrush(tint);
        }
        QPen pen(border, 2);
        pen.setDashPattern({3.5, 2.5}); // 7 and 5 points at width 2
        painter.setPen(pen);
        painter.drawRoundedRect(box, 12, 12);

        QFont headline = font();
        headline.setBold(true);
        // While loading, the invitation is left out, and the label hangs from the spinner's real
        // position. In an area 300 high the 28 point spinner sits at 118, its bottom() is 145, and
        // the label starts at 153.
        if (m_model.stage().kind == Stage::Kind::loading) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(QRect(0, m_spinner->geometry().bottom() + 8, width(), 22), Qt::AlignHCenter | Qt::AlignTop,
                             QStringLiteral("Reading the photo\u2026"));
            return;
        }
        // The three parts are stacked around the centre without overlapping: the glyph from 60 to
        // 16 above it, the headline from 6 above to 16 below, and the hint from 20 to 42 below.
        const QPoint centre = rect().center();
        paintSignatureGlyph(painter, QRectF(centre.x() - 22, centre.y() - 60, 44, 44),
                            palette().color(QPalette::PlaceholderText), 2);
        painter.setFont(headline);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(0, centre.y() - 6, width(), 22), Qt::AlignCenter,
                         QStringLiteral("Drop a photo or scan of your signature here"));
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRect(0, centre.y() + 20, width(), 22), Qt::AlignCenter,
                         QStringLiteral("Or choose a file, or paste."));
    }

    void resizeEvent(QResizeEvent *) override { placeSpinner(); }

private:
    void setTargeted(bool targeted)
    {
        m_targeted = targeted;
        update();
    }
    // The position is set before the visibility, so the spinner doesn't appear at a stale place.
    // Showing it also starts its timer, by way of showEvent().
    void showSpinner()
    {
        placeSpinner();
        m_spinner->setVisible(m_model.stage().kind == Stage::Kind::loading);
    }
    // Centred, with the label under it.
    void placeSpinner() { m_spinner->move((width() - m_spinner->width()) / 2, height() / 2 - m_spinner->height() - 4); }
    Model &m_model;
    ReadingSpinner *m_spinner;
    bool m_targeted = false;
};

// Over the photo while the ink is found: a busy bar and "Finding the ink…" on a translucent
// rounded panel, kept centred on the editor as the window is resized.
class FindingInkBox : public QWidget {
public:
    explicit FindingInkBox(QWidget *editor) : QWidget(editor)
    {
        setObjectName(QStringLiteral("findingInk"));
        setAttribute(Qt::WA_TranslucentBackground);
        // The crop handles under it can still be dragged while the ink is found.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(18, 14, 18, 14);
        column->setSpacing(8);
        auto *busy = new QProgressBar(this);
        busy->setObjectName(QStringLiteral("findingInkProgress"));
        // An empty range turns the bar into a moving busy indicator, since there is no progress to
        // measure.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedWidth(120);
        column->addWidget(busy, 0, Qt::AlignHCenter);
        auto *text = new QLabel(QStringLiteral("Finding the ink\u2026"), this);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text, 0, Qt::AlignHCenter);
        // The box lies over the editor without being in a layout, so nothing would move it when
        // the editor changes size. Watching the editor's events takes that part.
        editor->installEventFilter(this);
        // A child widget is shown along with its parent unless hidden explicitly, so without this
        // the box would appear as soon as the crop page does.
        hide();
    }
    // The size is settled first because the centring uses it. raise() keeps the box above the
    // editor's other children.
    void place()
    {
        adjustSize();
        move(parentWidget()->rect().center() - rect().center());
        raise();
    }

protected:
    // Only watches: the base class's answer is returned, so the editor still handles its own
    // resize. The editor already has its new size when the event arrives, so place() centres on
    // the right rectangle.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.86);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.15);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// The ink on a light or dark swatch with its caption.
class InkSwatch : public QWidget {
public:
    // Two of these stand side by side on the preview page, each with its own image from the model,
    // since ink that reads well on white may not do so on near black.
    InkSwatch(Model &model, bool dark, QWidget *parent)
        : QWidget(parent), m_model(model), m_dark(dark)
    {
        setObjectName(dark ? QStringLiteral("darkSwatch") : QStringLiteral("lightSwatch"));
        setAccessibleName(dark ? QStringLiteral("Your signature on a dark background")
                               : QStringLiteral("Your signature on a light background"));
        setMinimumSize(160, 100);
        connect(&model, &Model::inkChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int caption = fontMetrics().height() + 6;
        // The half-point offset puts the 1 point outline on pixel centres, so it is drawn sharp.
        // The strip below, one text line plus 6, is kept for the caption.
        const QRectF swatch = QRectF(0.5, 0.5, width() - 1, height() - caption - 1);
        QColor outline = palette().color(QPalette::PlaceholderText);
        outline.setAlphaF(0.35);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(m_dark ? QColor::fromRgbF(0.12f, 0.12f, 0.12f) : QColor(Qt::white));
        painter.drawRoundedRect(swatch, 10, 10);
        const QImage &image = m_dark ? m_model.inkDarkImage() : m_model.inkImage();
        // With no ink yet the swatch and its caption are still drawn, just empty. The check also
        // keeps the divisions below from dividing by a zero width or height.
        if (!image.isNull()) {
            const QRectF room = swatch.adjusted(14, 14, -14, -14);
            // The smaller ratio fits the whole image without distorting it. In a room of 132 by
            // 66, an image of 600 by 200 gives 0.22 and 0.33, so it is drawn at 0.22 as 132 by 44.
            // A small image is enlarged the same way, as the factor may exceed 1.
            const double s = std::min(room.width() / image.width(), room.height() / image.height());
            const QSizeF size(image.width() * s, image.height() * s);
            painter.drawImage(QRectF(room.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
        }
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRectF(0, height() - caption + 6, width(), caption - 6), Qt::AlignHCenter | Qt::AlignTop,
                         m_dark ? QStringLiteral("On dark") : QStringLiteral("On light"));
    }

private:
    Model &m_model;
    bool m_dark;
};

} // namespace

// Draws a scribble over a baseline, with each point a fraction of the box, so it scales to any
// size; only the pen width is absolute. In a 44 by 44 box the stroke starts at (2.2, 30.8) and the
// baseline lies at 39.6. The painter's state is saved and restored, so callers keep their pen and
// brush.
void paintSignatureGlyph(QPainter &painter, const QRectF &box, const QColor &color, double width)
{
    const double w = box.width(), h = box.height();
    QPainterPath path(box.topLeft() + QPointF(0.05 * w, 0.7 * h));
    path.cubicTo(box.topLeft() + QPointF(0.25 * w, 0.1 * h), box.topLeft() + QPointF(0.35 * w, 0.9 * h),
                 box.topLeft() + QPointF(0.5 * w, 0.45 * h));
    path.cubicTo(box.topLeft() + QPointF(0.62 * w, 0.15 * h), box.topLeft() + QPointF(0.7 * w, 0.85 * h),
                 box.topLeft() + QPointF(0.95 * w, 0.4 * h));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    // drawPath() fills with the current brush, even for an open curve, so a brush left set by the
    // caller would turn the scribble into a blot.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.drawLine(box.topLeft() + QPointF(0.05 * w, 0.9 * h), box.topLeft() + QPointF(0.95 * w, 0.9 * h));
    painter.restore();
}

// The window

SignatureCaptureWindow *SignatureCaptureWindow::present(SignatureService &service,
                                                        SignatureCaptureModel::Purpose purpose, QWidget *parent,
                                                        std::function<void(std::optional<Signature>)> completion)
{
    auto *window = new SignatureCaptureWindow(service, std::move(purpose), parent);
    // Covers the close button: closeEvent() accepts, and Qt then deletes the window. The onFinish
    // path hides the window instead of closing it, so it needs the deleteLater() of its own.
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (parent)
        window->m_model->undoStack = windowUndoStack(parent->window());
    QPointer<SignatureCaptureWindow> held(window);
    // The guarded pointer covers a finish that arrives after the window is gone; then nothing
    // happens and the completion isn't called.
    window->m_model->onFinish = [held, completion = std::move(completion)](std::optional<Signature> signature) {
        if (!held)
            return;
        // The window goes first, then the completion runs.
        held->hide();
        // Deletion is deferred because this can run inside a button's click handler or the model's
        // own code, and both belong to the window. Deleting at once would destroy objects still in
        // use further up the call stack.
        held->deleteLater();
        if (completion)
            completion(std::move(signature));
    };
    if (parent) {
        // The modality has to be set before show(); changing it on a visible window has no effect
        // until it is hidden and shown again.
        window->setWindowModality(Qt::WindowModal);
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Lines up the two centres. On an available area of 1920 by 1040 at the origin, with the
        // window at 640 by 560, that is (959, 519) minus (319, 279), so the window goes to (640,
        // 240).
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

SignatureCaptureWindow::SignatureCaptureWindow(SignatureService &service, SignatureCaptureModel::Purpose purpose,
                                               QWidget *parent)
    : QDialog(parent), beep(&QApplication::beep), m_model(new SignatureCaptureModel(service, std::move(purpose), this))
{
    setObjectName(QStringLiteral("signatureCapture"));
    setWindowTitle(QStringLiteral("New Signature"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);
    setMinimumSize(560, 480);
    resize(640, 560);
    // Drops are left to the dashed area on the source page; the window around it takes none.
    setAcceptDrops(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    markAsHeading(m_title);
    QFont big = m_title->font();
    big.setPointSizeF(big.pointSizeF() * 1.35);
    big.setWeight(QFont::DemiBold);
    m_title->setFont(big);
    auto *titleBox = new QVBoxLayout;
    titleBox->setContentsMargins(20, 20, 20, 12);
    titleBox->addWidget(m_title);
    layout->addLayout(titleBox);
    m_steps = new QStackedWidget(this);
    layout->addWidget(m_steps, 1);
    m_source = sourceStep();
    m_crop = cropStep();
    m_preview = previewStep();
    m_failure = failureStep();
    // The order fixes the indexes that stageChanged() uses with m_defaults: source 0, crop 1,
    // preview 2, failure 3. The page builders write their default button into those same slots, so
    // a page added or moved here needs its slot changed as well.
    for (QWidget *step : {m_source, m_crop, m_preview, m_failure})
        m_steps->addWidget(step);

    // Works on each page, not just where a Paste button shows. When the name field has the focus
    // it claims the key for itself, so text is still pasted into the name.
    auto *paster = new QShortcut(QKeySequence::Paste, this, this, &SignatureCaptureWindow::paste);
    paster->setContext(Qt::WindowShortcut);
    // Connected after the pages have connected their own updates. Qt calls slots in the order of
    // connection, so a page has its new text before it is brought to the front. The direct call
    // that follows sets up the first stage, for which no signal comes.
    connect(m_model, &Model::stageChanged, this, &SignatureCaptureWindow::stageChanged);
    stageChanged();
}

// A busy stage shares the title of the page it runs on, so the heading doesn't flicker while a
// photo is read, the ink is found or the signature is saved.
QString SignatureCaptureWindow::title(const SignatureCaptureModel::Stage &stage)
{
    switch (stage.kind) {
    case Stage::Kind::source:
    case Stage::Kind::loading: return QStringLiteral("New Signature");
    case Stage::Kind::crop:
    case Stage::Kind::extracting: return QStringLiteral("Place the Corners");
    case Stage::Kind::preview:
    case Stage::Kind::saving: return QStringLiteral("Your Signature");
    case Stage::Kind::failed:
        // The failure is looked at only in the failed stage. A value that no case covers falls
        // through to the empty title at the end.
        switch (stage.failure) {
        case InkError::Failure::noInk: return QStringLiteral("No Signature Found");
        case InkError::Failure::allInk: return QStringLiteral("Photo Too Dark");
        case InkError::Failure::lowContrast: return QStringLiteral("Ink Too Faint");
        }
    }
    return {};
}

QString SignatureCaptureWindow::failureMessage(InkError::Failure failure)
{
    switch (failure) {
    case InkError::Failure::noInk:
        return QStringLiteral("No signature found. Sign on plain white paper with a dark pen, then take the photo again.");
    case InkError::Failure::allInk:
        return QStringLiteral(
            "The photo is too dark to tell the ink from the paper. Take it again on white paper in good light.");
    case InkError::Failure::lowContrast:
        return QStringLiteral("The ink is too faint. Use a darker pen, or take the photo in brighter light.");
    }
    return {};
}

// Gives a symbol name, not an image; failureStep() draws it. Too little and too much ink share the
// magnifier, and only faint ink gets the pencil.
QString SignatureCaptureWindow::failureSymbol(InkError::Failure failure)
{
    return failure == InkError::Failure::lowContrast ? QStringLiteral("pencil.and.scribble")
                                                     : QStringLiteral("exclamationmark.magnifyingglass");
}

void SignatureCaptureWindow::stageChanged()
{
    const Stage &stage = m_model->stage();
    m_title->setText(title(stage));
    QWidget *step = m_source;
    // The working stages stay on the page that started them: loading on the source page,
    // extracting on the crop page, saving on the preview. Each page then shows its own progress or
    // disables its own buttons.
    switch (stage.kind) {
    case Stage::Kind::source:
    case Stage::Kind::loading: step = m_source; break;
    case Stage::Kind::crop:
    case Stage::Kind::extracting: step = m_crop; break;
    case Stage::Kind::preview:
    case Stage::Kind::saving: step = m_preview; break;
    case Stage::Kind::failed: step = m_failure; break;
    }
    m_steps->setCurrentWidget(step);
    // A dialog has one default button: the shown step's takes Return.
    for (QPushButton *button : m_defaults)
        if (button)
            button->setDefault(false);
    // The source page registers no button, so its slot is null and after the loop above no button
    // is the default there.
    if (QPushButton *button = m_defaults[m_steps->indexOf(step)])
        button->setDefault(true);
}

void SignatureCaptureWindow::reject()
{
    // While saving the save completes: Escape waits like the disabled Cancel.
    if (m_model->stage().kind == Stage::Kind::saving)
        return;
    // QDialog::reject() isn't called. The model's finish leads to onFinish, which hides the
    // window, so Escape and the Cancel buttons take one and the same route.
    m_model->finish(std::nullopt);
}

void SignatureCaptureWindow::closeEvent(QCloseEvent *event)
{
    // The close button ends the capture with no answer at all; a save under way finishes first,
    // as with Escape.
    if (m_model->stage().kind == Stage::Kind::saving) {
        event->ignore();
        return;
    }
    // Clearing the callback before the window closes means that the completion given to present()
    // isn't run, unlike with Cancel, which calls it without a signature.
    m_model->onFinish = nullptr;
    event->accept();
}

void SignatureCaptureWindow::paste()
{
    const Stage::Kind kind = m_model->stage().kind;
    // The stage is tested first, so on other pages the clipboard isn't even offered to the model.
    // On the failure page a paste starts over with a new picture; on the preview, or while a photo
    // is read, it only beeps.
    if ((kind == Stage::Kind::source || kind == Stage::Kind::failed)
        && m_model->loadClipboard(QGuiApplication::clipboard()->mimeData()))
        return;
    if (beep)
        beep();
}

// Doesn't wait for the choice: open() returns at once and the path comes later by signal. The
// dialog therefore lives on the heap and deletes itself when closed. Cancelling it sends no
// fileSelected, so the capture stays as it was.
void SignatureCaptureWindow::chooseFile()
{
    auto *dialog = new QFileDialog(this, QString(), QString(),
                                   QStringLiteral("Pictures and PDF (*.png *.jpg *.jpeg *.heic *.heif *.tif *.tiff "
                                                  "*.gif *.webp *.bmp *.pdf)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    FileDialogFolder::follow(*dialog);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    dialog->setWindowModality(Qt::WindowModal);
    setFileDialogText(*dialog, instruction, QStringLiteral("Choose File"));
    // The guarded pointer and the connection's context, this window, both keep a late answer from
    // reaching a model that no longer exists.
    QPointer<SignatureCaptureModel> model(m_model);
    connect(dialog, &QFileDialog::fileSelected, this, [model](const QString &path) {
        if (model && !path.isEmpty())
            model->loadFile(path);
    });
    dialog->open();
}

QWidget *SignatureCaptureWindow::sourceStep()
{
    auto *step = new QWidget(this);
    step->setObjectName(QStringLiteral("sourceStep"));
    QVBoxLayout *layout = stepLayout(step, 16);
    layout->addWidget(signatureCaption(instruction, step));
    layout->addWidget(new DropArea(*m_model, step), 1);
    layout->addWidget(messageRow(*m_model, step));
    auto *choose = new QPushButton(QStringLiteral("Choose File\u2026"), step);
    choose->setObjectName(QStringLiteral("chooseFile"));
    // A button's shortcut works only while the button is visible and enabled, so the key does
    // nothing on the other pages or while a photo is read.
    choose->setShortcut(QKeySequence::Open);
    connect(choose, &QPushButton::clicked, this, &SignatureCaptureWindow::chooseFile);
    auto *paste = new QPushButton(QStringLiteral("Paste"), step);
    paste->setObjectName(QStringLiteral("paste"));
    connect(paste, &QPushButton::clicked, this, &SignatureCaptureWindow::paste);
    for (QPushButton *button : {choose, paste})
        button->setAutoDefault(false);
    QWidget *row = buttonRow(step, {choose, paste}, {cancelButton(*m_model, step)});
    layout->addWidget(row);
    // Reading a photo disables the whole row, Cancel included, so no second file can be started
    // from it. Escape still ends the capture then, as reject() holds back only during a save.
    connect(m_model, &Model::stageChanged, row,
            [row, this] { row->setEnabled(m_model->stage().kind != Stage::Kind::loading); });
    // Paste stays enabled whatever the clipboard holds; one it can't use beeps (paste()).
    return step;
}

QWidget *SignatureCaptureWindow::cropStep()
{
    auto *step = new QWidget(this);
    step->setObjectName(QStringLiteral("cropStep"));
    QVBoxLayout *layout = stepLayout(step, 14);
    QLabel *hint = signatureCaption(QString(), step);
    hint->setObjectName(QStringLiteral("cropInstruction"));
    layout->addWidget(hint);
    auto *editor = new CornerEditor(*m_model, step);
    layout->addWidget(editor, 1);
    // A child of the editor, deliberately in no layout, so that it floats over the photo; it
    // centres itself.
    auto *busy = new FindingInkBox(editor);
    layout->addWidget(messageRow(*m_model, step));

    auto *retake = new QPushButton(QStringLiteral("Retake"), step);
    connect(retake, &QPushButton::clicked, m_model, &Model::retake);
    auto *reset = new QPushButton(QStringLiteral("Reset"), step);
    reset->setToolTip(QStringLiteral("Put the corners back where they started"));
    connect(reset, &QPushButton::clicked, m_model, &Model::resetCorners);
    auto *next = new QPushButton(QStringLiteral("Continue"), step);
    next->setObjectName(QStringLiteral("continue"));
    // Slot 1 matches the crop page's place in the stack; stageChanged() makes this button the
    // default when the page shows.
    m_defaults[1] = next;
    connect(next, &QPushButton::clicked, m_model, [this] { m_model->extract(); });
    for (QPushButton *button : {retake, reset})
        button->setAutoDefault(false);
    QWidget *row = buttonRow(step, {retake, reset}, {cancelButton(*m_model, step), next});
    layout->addWidget(row);

    // One function serves both signals: the hint depends on whether corners were detected, the
    // buttons and the busy box on the stage.
    auto update = [this, hint, row, busy, editor] {
        hint->setText(m_model->detected()
                          ? QStringLiteral("The paper's corners were found. Drag them closer to the signature to leave "
                                           "out printed lines.")
                          : QStringLiteral("Drag the corners around the signature. Leave out printed lines, like a "
                                           "form's signature line."));
        const bool extracting = m_model->stage().kind == Stage::Kind::extracting;
        // Disabling the row while the ink is found keeps a second Continue, a Retake or a Reset
        // from cutting into the running work.
        row->setEnabled(!extracting);
        busy->setVisible(extracting);
        // The box may not have been placed since the editor was laid out, so it is centred on each
        // update and not only on a resize.
        busy->place();
    };
    connect(m_model, &Model::detectedChanged, step, update);
    connect(m_model, &Model::stageChanged, step, update);
    update();
    return step;
}

QWidget *SignatureCaptureWindow::previewStep()
{
    auto *step = new QWidget(this);
    step->setObjectName(QStringLiteral("previewStep"));
    QVBoxLayout *layout = stepLayout(step, 14);
    layout->addWidget(signatureCaption(QStringLiteral("Only the ink is kept, on a transparent background."), step));
    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(12);
    swatches->addWidget(new InkSwatch(*m_model, false, step));
    swatches->addWidget(new InkSwatch(*m_model, true, step));
    layout->addLayout(swatches, 1);

    auto *colorRow = new QWidget(step);
    auto *colorLayout = new QHBoxLayout(colorRow);
    colorLayout->setContentsMargins(0, 0, 0, 0);
    colorLayout->setSpacing(8);
    auto *chip = new QLabel(colorRow);
    chip->setFixedSize(16, 16);
    auto *colorText = signatureCaption(QString(), colorRow);
    colorText->setObjectName(QStringLiteral("inkColor"));
    colorLayout->addWidget(chip);
    colorLayout->addWidget(colorText, 1);
    layout->addWidget(colorRow);

    auto *nameRow = new QFormLayout;
    auto *name = new QLineEdit(step);
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(Signature::defaultName);
    name->setMaximumWidth(260);
    name->setText(m_model->name());
    // textEdited comes only from typing, not from setText(), so a name set by the model isn't sent
    // back to it as an edit.
    connect(name, &QLineEdit::textEdited, m_model, &Model::setName);
    connect(m_model, &Model::nameChanged, name, [this, name] {
        // Typing comes back here as nameChanged with the same text. Setting it again would throw
        // the cursor to the end of the field in the middle of a word, so equal text is left alone.
        if (name->text() != m_model->name())
            name->setText(m_model->name());
    });
    // Return reaches the step's default button, "Save Signature" or "Use Signature".
    nameRow->addRow(QStringLiteral("Name"), name);
    layout->addLayout(nameRow);
    layout->addWidget(messageRow(*m_model, step));

    auto *retake = new QPushButton(QStringLiteral("Retake"), step);
    connect(retake, &QPushButton::clicked, m_model, &Model::retake);
    auto *adjust = new QPushButton(QStringLiteral("Adjust Crop"), step);
    connect(adjust, &QPushButton::clicked, m_model, &Model::adjustCrop);
    // The purpose is read once, while the page is built, so the button's label stays the same for
    // the life of the window.
    const bool use = m_model->purpose().kind == Model::Purpose::Kind::use;
    auto *save = new QPushButton(use ? QStringLiteral("Use Signature") : QStringLiteral("Save Signature"), step);
    save->setObjectName(QStringLiteral("save"));
    m_defaults[2] = save;
    connect(save, &QPushButton::clicked, m_model, [this] { m_model->save(nullptr); });
    for (QPushButton *button : {retake, adjust})
        button->setAutoDefault(false);
    QWidget *row = buttonRow(step, {retake, adjust}, {cancelButton(*m_model, step), save});
    row->setObjectName(QStringLiteral("previewButtons"));
    layout->addWidget(row);

    // Runs on both signals: new ink repaints the colour chip and its description, and a stage
    // change switches the buttons.
    auto update = [this, chip, colorRow, colorText, row] {
        const std::optional<InkExtractor::ExtractedInk> &ink = m_model->ink();
        // Without ink there is no colour to name, so the row disappears instead of showing an old
        // one.
        colorRow->setVisible(ink.has_value());
        if (ink) {
            QPixmap swatch(16, 16);
            swatch.fill(Qt::transparent);
            QPainter painter(&swatch);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(chip->palette().color(QPalette::Mid), 1));
            painter.setBrush(QColor(ink->inkColor.r, ink->inkColor.g, ink->inkColor.b));
            painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
            // The painter has to let go of the pixmap before it is handed to the label; a pixmap
            // shouldn't be shared while it is still being painted on.
            painter.end();
            chip->setPixmap(swatch);
            colorText->setText(QStringLiteral("Ink color: ") + m_model->inkColorDescription());
        }
        // Saving locks Retake, Adjust Crop, Cancel and the save button together. reject() and
        // closeEvent() hold to the same rule, so a running save can't be interrupted from the
        // window.
        row->setEnabled(m_model->stage().kind != Stage::Kind::saving);
    };
    connect(m_model, &Model::inkChanged, step, update);
    connect(m_model, &Model::stageChanged, step, update);
    update();
    return step;
}

QWidget *SignatureCaptureWindow::failureStep()
{
    auto *step = new QWidget(this);
    step->setObjectName(QStringLiteral("failureStep"));
    QVBoxLayout *layout = stepLayout(step, 16);
    // This stretch and its twin after the hint share the spare height, which keeps the symbol and
    // its texts vertically centred above the buttons.
    layout->addStretch(1);
    auto *symbol = new QLabel(step);
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    auto *message = new QLabel(step);
    message->setObjectName(QStringLiteral("failureMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    message->setFixedWidth(420);
    QFont title3 = message->font();
    title3.setPointSizeF(title3.pointSizeF() * 1.15);
    message->setFont(title3);
    layout->addWidget(message, 0, Qt::AlignHCenter);
    QLabel *hint = signatureCaption(instruction, step);
    hint->setObjectName(QStringLiteral("failureHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setFixedWidth(420);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    auto *adjust = new QPushButton(QStringLiteral("Adjust Crop"), step);
    adjust->setAutoDefault(false);
    connect(adjust, &QPushButton::clicked, m_model, &Model::adjustCrop);
    auto *retake = new QPushButton(QStringLiteral("Retake"), step);
    // Slot 3, the failure page's place in the stack. Return therefore goes for a new photo, not
    // for another try at the crop.
    m_defaults[3] = retake;
    connect(retake, &QPushButton::clicked, m_model, &Model::retake);
    layout->addWidget(buttonRow(step, {adjust}, {cancelButton(*m_model, step), retake}));

    // Unlike the other pages' updates this one isn't called while the page is built: a failure has
    // meaning only in the failed stage, and entering that stage sends the signal that fills the
    // page.
    auto update = [this, symbol, message, hint] {
        if (m_model->stage().kind != Stage::Kind::failed)
            return;
        const InkError::Failure failure = m_model->stage().failure;
        const QString name = failureSymbol(failure);
        symbol->setProperty("symbol", name);
        symbol->setPixmap(paneSymbol(name, symbol).pixmap(40, 40));
        message->setText(failureMessage(failure));
        // The message for noInk already says to sign on white paper with a dark pen, so the
        // general advice would only repeat it. The other two failures show both.
        hint->setVisible(failure != InkError::Failure::noInk);
    };
    connect(m_model, &Model::stageChanged, step, update);
    return step;
}

} // namespace tovra
