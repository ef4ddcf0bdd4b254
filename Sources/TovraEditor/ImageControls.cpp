/*
 * Shows a toolbar and a resize handle over the selected picture, and the line and outlines seen
 * while something is dragged. Button clicks and handle drags end in editing commands or
 * ResourceEditing calls on the text view, after which update() reads the selection again and
 * places everything anew. Picture frames and outlines are kept in document coordinates; the scroll
 * offset is taken off only when a widget is placed or an outline painted. The widgets are children
 * of the canvas's viewport, while the outlines are painted by the canvas through paintOverlays.
 */
#include "TovraEditor/ImageControls.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/TovraTextView.h"

#include <QtGui/QAccessible>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace tovra {

namespace {

// The lower limit both for a drag and for the widest width allowed, so the range between them is
// never inverted.
constexpr double smallestPictureWidth = 32;

QColor controlsAccent(const QWidget &widget)
{
    return widget.palette().color(QPalette::Highlight);
}

// Holds a pixmap of 20 by 16 pixels and one of 40 by 32, both with a logical size of 20 by 16, so
// the same drawing stays sharp on a high-density screen.
QIcon positionIconFor(ImagePosition position, const QColor &colour)
{
    QIcon icon;
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(20, 16) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        PositionIcon::paint(painter, position, QRectF(0, 0, 20, 16), colour);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QFrame *toolbarSeparator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(16);
    return line;
}

} // namespace

namespace PositionIcon {

// Draws on a grid of 20 by 16 units stretched to the target: a target of 40 by 32 doubles every
// measure. The painter's state is restored at the end.
void paint(QPainter &painter, ImagePosition position, const QRectF &target, const QColor &colour)
{
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / 20, target.height() / 16);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const auto textLine = [&](double x, double y, double w) { painter.drawRoundedRect(QRectF(x, y, w, 1.6), 0.8, 0.8); };
    const auto block = [&](double x, double y, double w, double h) { painter.drawRoundedRect(QRectF(x, y, w, h), 1.5, 1.5); };
    switch (position.value()) {
    case ImagePosition::left:
    case ImagePosition::center:
    case ImagePosition::right:
        textLine(1, 1.5, 18);
        // The picture is 10 units wide, so it spans 1 to 11, 5 to 15 or 9 to 19, between a full
        // line of text above and one below.
        block(position == ImagePosition::left ? 1 : position == ImagePosition::center ? 5 : 9, 4.5, 10, 7);
        textLine(1, 13.5, 18);
        break;
    case ImagePosition::wrapLeft:
    case ImagePosition::wrapRight: {
        const bool left = position == ImagePosition::wrapLeft;
        // The picture takes one half of the grid and three short lines the other, with a full line
        // underneath.
        block(left ? 1 : 11, 2, 8, 7);
        for (const double y : {2.0, 5.0, 8.0})
            textLine(left ? 11 : 1, y, 8);
        textLine(1, 12, 18);
        break;
    }
    }
    painter.restore();
}

} // namespace PositionIcon

// ---------------------------------------------------------------------------
// Toolbar

namespace {

// Name of the dynamic property that marks a button box and carries its label; the accessibility
// factory recognises the boxes by it, as they are plain widgets.
constexpr char groupProperty[] = "tovraImageToolbarGroup";

// The toolbar is announced as one, its position and size buttons as two labelled groups.
QAccessibleInterface *imageToolbarAccessibilityFactory(const QString &, QObject *object)
{
    if (qobject_cast<ImageToolbar *>(object))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::ToolBar, QStringLiteral("Image"));
    // Objects of other kinds get null, which lets Qt go on to its other factories.
    if (object && object->isWidgetType() && object->property(groupProperty).isValid())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping,
                                     object->property(groupProperty).toString());
    return nullptr;
}

QWidget *buttonGroupBox(const QString &label, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setProperty(groupProperty, label);
    box->setAccessibleName(label);
    return box;
}

} // namespace

ImageToolbar::ImageToolbar(QWidget *parent) : QWidget(parent)
{
    // A static local, so the factory is installed once however many toolbars are made.
    static const bool installed = [] {
        QAccessible::installFactory(imageToolbarAccessibilityFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("imageToolbar"));
    setAccessibleName(QStringLiteral("Image"));
    // Neither the bar nor its buttons take the focus. ImageControls::update hides the controls
    // when the canvas has lost it, so a click would otherwise make the bar vanish.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(8);
    const auto button = [this](const QString &tip) {
        auto *b = new QToolButton(this);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        return b;
    };
    auto *positions = new QButtonGroup(this);
    QWidget *positionBox = buttonGroupBox(QStringLiteral("Position"), this);
    auto *positionRow = new QHBoxLayout(positionBox);
    positionRow->setContentsMargins(0, 0, 0, 0);
    positionRow->setSpacing(0);
    for (std::size_t i = 0; i < m_positions.size(); ++i) {
        const ImagePosition position(ImagePosition::allCases[i]);
        QToolButton *b = button(position.title());
        b->setCheckable(true);
        b->setIconSize(QSize(20, 16));
        b->setFixedWidth(30);
        // The button's id is its index in allCases, which choosePosition turns back into a
        // position.
        positions->addButton(b, int(i));
        positionRow->addWidget(b);
        m_positions[i] = b;
    }
    // Not exclusive, as the checks are set from the picture by update(). An exclusive group would
    // refuse to uncheck its last checked button.
    positions->setExclusive(false);
    connect(positions, &QButtonGroup::idClicked, this, &ImageToolbar::positionChosen);
    row->addWidget(positionBox);
    row->addWidget(toolbarSeparator(this));
    auto *sizes = new QButtonGroup(this);
    // Not exclusive here either: a width reached by dragging may match no preset, and then no size
    // button is checked.
    sizes->setExclusive(false);
    QWidget *sizeBox = buttonGroupBox(QStringLiteral("Size"), this);
    auto *sizeRow = new QHBoxLayout(sizeBox);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(0);
    for (std::size_t i = 0; i < sizePresets.size(); ++i) {
        const SizePreset &preset = sizePresets[i];
        QToolButton *b = button(preset.width ? QStringLiteral("%1 points wide").arg(*preset.width)
                                             : QStringLiteral("Natural size, up to the text width"));
        b->setText(QString::fromLatin1(preset.label));
        b->setCheckable(true);
        sizes->addButton(b, int(i));
        sizeRow->addWidget(b);
        m_sizes[i] = b;
    }
    connect(sizes, &QButtonGroup::idClicked, this, &ImageToolbar::sizeChosen);
    row->addWidget(sizeBox);
    row->addWidget(toolbarSeparator(this));
    QToolButton *more = button(QStringLiteral("More"));
    more->setText(QStringLiteral("\u2026"));
    m_more = more;
    connect(more, &QToolButton::clicked, this, &ImageToolbar::moreChosen);
    row->addWidget(more);
    paintPositionIcons();
    resize(sizeHint());
}

// The icons are drawn in the text colour, so they are drawn again when the scheme changes.
void ImageToolbar::paintPositionIcons()
{
    const QColor ink = palette().color(QPalette::WindowText);
    for (std::size_t i = 0; i < m_positions.size(); ++i)
        m_positions[i]->setIcon(positionIconFor(ImagePosition(ImagePosition::allCases[i]), ink));
}

// Setting icons does not change the palette, so the redraw doesn't call itself again.
void ImageToolbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintPositionIcons();
}

// Makes the buttons show the picture's state. Positions from index 3 on are disabled for a picture
// with a caption, in line with choosePosition, which refuses wrapping there. A picture without a
// width of its own checks the preset that has none.
void ImageToolbar::update(ImagePosition position, std::optional<double> width, bool captioned)
{
    for (std::size_t i = 0; i < m_positions.size(); ++i) {
        m_positions[i]->setChecked(ImagePosition::allCases[i] == position.value());
        m_positions[i]->setEnabled(i < 3 || !captioned);
    }
    for (std::size_t i = 0; i < m_sizes.size(); ++i)
        m_sizes[i]->setChecked(sizePresets[i].width == width);
}

// Index of the first checked button, in the order of allCases; none when no button is checked.
std::optional<int> ImageToolbar::checkedPosition() const
{
    for (std::size_t i = 0; i < m_positions.size(); ++i)
        if (m_positions[i]->isChecked())
            return int(i);
    return std::nullopt;
}

std::optional<int> ImageToolbar::checkedSize() const
{
    for (std::size_t i = 0; i < m_sizes.size(); ++i)
        if (m_sizes[i]->isChecked())
            return int(i);
    return std::nullopt;
}

void ImageToolbar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opaque: the bar often lies over the line of text above the picture.
    const QColor panel = palette().color(QPalette::Window);
    QColor border = palette().color(QPalette::Mid);
    painter.setPen(QPen(border, 0.5));
    painter.setBrush(panel);
    // Half a pixel inwards, so the thin border is not cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---------------------------------------------------------------------------
// Resize handle

ResizeHandle::ResizeHandle(ImageControls &controls, QWidget *parent) : QWidget(parent), m_controls(controls)
{
    setObjectName(QStringLiteral("imageResizeHandle"));
    setFixedSize(11, 11);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

// The cursor follows the corner the handle sits on: the bottom left one for a picture that grows
// to the left, else the bottom right one. Without a picture, presses are ignored.
void ResizeHandle::setImage(std::optional<Image> image)
{
    m_image = std::move(image);
    setCursor(m_image && m_image->growsLeft ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor);
}

void ResizeHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(controlsAccent(*this), 1.5));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 2.5, 2.5);
}

void ResizeHandle::mousePressEvent(QMouseEvent *event)
{
    if (!m_image || event->button() != Qt::LeftButton)
        return;
    m_resizing = true;
    m_start = event->globalPosition();
    // Starts at the present width, so a click without a move changes nothing on release.
    m_width = m_image->frame.width();
    event->accept();
}

// Works out the new width from the whole distance since the press, not from the last move, so
// rounding doesn't add up. Only the outline changes during the drag; the text is edited on
// release.
void ResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_resizing || !m_image || !m_controls.anchor())
        return;
    const QRectF frame = m_image->frame;
    double dx = event->globalPosition().x() - m_start.x();
    if (m_image->growsLeft)
        dx = -dx;
    const bool centered = !m_image->attributes.wrap && m_image->attributes.alignment == ImageAttributes::Alignment::center;
    // A centred picture grows on both sides, so its width changes by twice the distance and the
    // edge stays under the pointer. From 200 wide, 30 to the right gives 260; a picture fixed on
    // one side gets 230.
    const double proposed = frame.width() + (centered ? 2 : 1) * dx;
    m_width = std::round(std::clamp(proposed, smallestPictureWidth,
                                    std::max(smallestPictureWidth, m_controls.maximumWidth(*m_controls.anchor()))));
    // Keeps the proportions: 200 by 100 drawn out to 260 becomes 130 high. The divisor is at least
    // 1, so an empty frame can't divide by zero.
    const double height = std::round(m_width * frame.height() / std::max(frame.width(), 1.0));
    // The edge or centre that alignment holds still stays put: the right edge when growing left,
    // the centre when centred, else the left edge.
    double x = frame.left();
    if (m_image->growsLeft)
        x = frame.right() - m_width;
    else if (centered)
        x = frame.center().x() - m_width / 2;
    m_controls.setOutline(QRectF(x, frame.top(), m_width, height).adjusted(-2, -2, 2, 2).toAlignedRect(),
                          QStringLiteral("%1 \u00D7 %2").arg(m_width).arg(height));
    event->accept();
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_resizing)
        return;
    // Cleared before commitWidth, whose closing update() returns early as long as the handle is
    // resizing.
    m_resizing = false;
    event->accept();
    // A change of less than one point is no resize: no command is run and the outline is taken
    // away.
    if (m_image && std::abs(m_width - m_image->frame.width()) >= 1)
        m_controls.commitWidth(m_width);
    else
        m_controls.setOutline(std::nullopt, {});
}

// ---------------------------------------------------------------------------
// Drop line

DropIndicatorView::DropIndicatorView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dropIndicator"));
    // Mouse events pass through to what lies beneath the line.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    // Hidden explicitly, so that showing the viewport doesn't show it too.
    hide();
}

void DropIndicatorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(controlsAccent(*this));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0.5, 0, -0.5), 1.5, 1.5);
}

// ---------------------------------------------------------------------------
// The controls

ImageControls::ImageControls(TovraTextView &view, EditorCanvas &canvas)
    : QObject(canvas.viewport()), m_view(view), m_canvas(canvas)
{
    setObjectName(QStringLiteral("imageControls"));
    // These are siblings of this object, not its children: the viewport owns all four.
    m_drop = new DropIndicatorView(canvas.viewport());
    m_toolbar = new ImageToolbar(canvas.viewport());
    m_handle = new ResizeHandle(*this, canvas.viewport());
    m_toolbar->hide();
    m_handle->hide();
    connect(m_toolbar, &ImageToolbar::positionChosen, this, &ImageControls::choosePosition);
    connect(m_toolbar, &ImageToolbar::sizeChosen, this, &ImageControls::chooseSize);
    connect(m_toolbar, &ImageToolbar::moreChosen, this, &ImageControls::showMenu);
    // The widgets sit in viewport coordinates, so scrolling and layout both call for placing them
    // again.
    connect(canvas.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    connect(&canvas, &EditorCanvas::laidOut, this, [this] { update(); });
}

ImageControls::~ImageControls() = default;

// One set of controls per canvas, found among the viewport's direct children and made only when
// asked for. Without `create` the result may be null.
ImageControls *ImageControls::of(EditorCanvas &canvas, bool create)
{
    auto *controls = canvas.viewport()->findChild<ImageControls *>(QString(), Qt::FindDirectChildrenOnly);
    if (!controls && create)
        controls = new ImageControls(canvas.textView(), canvas);
    return controls;
}

void ImageControls::update(TovraTextView &view)
{
    auto *canvas = dynamic_cast<EditorCanvas *>(view.host());
    if (!canvas)
        return;
    // Controls are first made when a picture is selected in an editable view. Those already there
    // are updated in either case, which is how they go away when the selection moves on.
    const bool wanted = view.isEditable() && ResourceEditing::selectedResource(view)
                        && ResourceEditing::selectedResource(view)->block->kind().isImage();
    if (ImageControls *controls = of(*canvas, wanted))
        controls->update();
}

// Dropping the anchor also stops a drag in progress from drawing further outlines, as the handle's
// moves need one.
void ImageControls::hide()
{
    m_anchor.reset();
    m_toolbar->hide();
    m_handle->hide();
    m_handle->setImage(std::nullopt);
    setOutline(std::nullopt, {});
}

// Shows and places the controls for the selected picture, or hides them when the view is
// read-only, the canvas lacks the focus or the picture has no frame.
void ImageControls::update()
{
    const auto selected = ResourceEditing::selectedResource(m_view);
    const ImageAttributes *image = selected ? selected->block->kind().imageAttributes() : nullptr;
    const auto frame = image ? m_canvas.attachmentFrame(selected->paragraph.content.location) : std::nullopt;
    const bool applies = m_view.isEditable() && m_canvas.hasFocus() && image && frame && !frame->isEmpty();
    // During a drag everything stays as it was at the press, since the handle measures from that
    // frame; a layout pass must not replace it.
    if (m_handle->isResizing())
        return;
    if (!applies) {
        if (m_anchor || m_toolbar->isVisible())
            hide();
        return;
    }
    m_anchor = selected->paragraph.content.location;
    m_toolbar->update(ImagePosition(*image), image->displayWidth, ResourceEditing::selectionHasCaption(m_view));

    const QPointF offset = m_canvas.scrollOffset();
    // The visible part of the document, to compare with the picture's frame in the same
    // coordinates.
    const QRectF v(offset, QSizeF(m_canvas.viewport()->size()));
    const QRectF f = *frame;
    const QSizeF s = m_toolbar->sizeHint();
    double x = f.left();
    double y = f.top() - s.height() - 8;
    // The bar goes above the picture when there is room. With the picture's top at 100, a bar 32
    // high and the view's top at 80, y is 60, less than 82, so it doesn't fit. It then goes
    // inside, at 108, if the picture is at least 16 wider and 40 higher than the bar, else 8 below
    // the picture.
    if (y < v.top() + 2) {
        if (f.width() >= s.width() + 16 && f.height() >= s.height() + 40) {
            x = f.left() + 8;
            y = std::max(f.top(), v.top()) + 8;
        } else {
            x = f.left();
            y = f.bottom() + 8;
        }
    }
    // Keeps 8 from both sides of the view. When the view is too narrow for that, the left margin
    // wins.
    x = std::min(std::max(x, v.left() + 8), std::max(v.left() + 8, v.right() - s.width() - 8));
    const QRect toolbarFrame = QRectF(QPointF(x, y) - offset, s).toAlignedRect();
    if (m_toolbar->geometry() != toolbarFrame)
        m_toolbar->setGeometry(toolbarFrame);
    m_toolbar->show();
    // Widgets of hosted objects are children of the same viewport, so the bar is raised in front
    // of them.
    m_toolbar->raise();

    // The handle belongs on the edge that is free to move: the left one for a picture aligned or
    // wrapped to the right.
    const bool growsLeft = (!image->wrap && image->alignment == ImageAttributes::Alignment::right)
                           || image->wrap == ImageAttributes::Wrap::right;
    const double hx = growsLeft ? f.left() : f.right();
    // Half of the handle's 11 points, which centres it on the corner.
    m_handle->move((QPointF(hx - 5.5, f.bottom() - 5.5) - offset).toPoint());
    m_handle->setImage(ResizeHandle::Image{f, *image, growsLeft});
    m_handle->show();
    m_handle->raise();
}

// Widest picture for the paragraph at `location`: the text container less the padding on both
// sides and the indent of the block's depth. With a container of 700, padding of 5 and 24 per
// level, depth 2 leaves 642. Without a host there is nothing to measure, and 600 is used.
double ImageControls::maximumWidth(qsizetype location) const
{
    TextViewHost *host = m_view.host();
    if (!host)
        return 600;
    const double depth = double(m_view.structure().block(location)->depth());
    return std::max(host->textContainerWidth() - 2 * BlockDecoration::linePadding - depth * m_view.style().indentPerLevel(),
                    smallestPictureWidth);
}

// Ends a drag: the outline goes first, then the width is sent as text with the same command the
// size buttons use, and the controls are placed around the result.
void ImageControls::commitWidth(double width)
{
    setOutline(std::nullopt, {});
    EditorCommands::run(m_view, EditorCommand::tovraSetImageWidth,
                        CommandSender::menuItem(0, QString::number(std::round(width))));
    update();
}

// Only stores the outline, in document coordinates, and asks for a repaint; paintOverlays draws
// it. An empty optional removes it.
void ImageControls::setOutline(std::optional<QRectF> rect, const QString &label)
{
    m_outline = rect;
    m_outlineLabel = label;
    m_canvas.viewport()->update();
}

void ImageControls::choosePosition(int index)
{
    if (index < 0 || index >= int(ImagePosition::allCases.size()))
        return;
    const ImagePosition position(ImagePosition::allCases[std::size_t(index)]);
    if (position.wraps() && ResourceEditing::selectionHasCaption(m_view))
        EditorCommands::beep(m_view);
    else
        ResourceEditing::setImagePosition(m_view, position);
    // The click has already toggled the button, so the checks are set again from the picture, also
    // after a refusal.
    update();
}

void ImageControls::chooseSize(int index)
{
    if (index < 0 || index >= int(ImageToolbar::sizePresets.size()))
        return;
    const auto width = ImageToolbar::sizePresets[std::size_t(index)].width;
    // The natural size has no number, so its sender carries no text.
    EditorCommands::run(m_view, EditorCommand::tovraSetImageWidth,
                        CommandSender::menuItem(0, width ? std::optional(QString::number(*width)) : std::nullopt));
    update();
}

void ImageControls::showMenu()
{
    std::unique_ptr<QMenu> menu = ResourceEditing::resourceMenu(m_view);
    if (!menu)
        return;
    QAbstractButton *more = m_toolbar->moreButton();
    // popup() returns while the menu is still open, so the unique_ptr must give it up. From here
    // the button owns it, and it deletes itself on closing.
    QMenu *shown = menu.release();
    // The Popup flag is passed along because setParent without flags would turn the menu into an
    // ordinary child widget.
    shown->setParent(more, Qt::Popup);
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(more->mapToGlobal(QPoint(0, more->height() + 4)));
}

void ImageControls::showDropFeedback(EditorCanvas &canvas)
{
    const auto frame = canvas.textView().mouse().dropIndicatorFrame();
    // Controls are made only when there is a line to show. With no frame, existing ones just hide
    // their line.
    ImageControls *controls = of(canvas, frame.has_value());
    if (!controls)
        return;
    if (frame) {
        // The toolbar and handle would lie over the place where the drop is shown.
        controls->hide();
        controls->m_drop->setGeometry((frame->translated(-canvas.scrollOffset())).toAlignedRect());
        controls->m_drop->show();
        controls->m_drop->raise();
    } else {
        controls->m_drop->hide();
    }
    // The outline of a drop is painted on the viewport, not by the line's widget, so it needs its
    // own repaint.
    canvas.viewport()->update();
}

void ImageControls::paintOutline(QPainter &painter, const QRectF &rect, const QString &label, const QColor &accent)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(accent, 2);
    // Dashes are measured in pen widths: with a pen of 2 they are 5 long with gaps of 3.
    pen.setDashPattern({2.5, 1.5});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the pen's width, so the stroke stays within the rectangle.
    painter.drawRect(rect.adjusted(1, 1, -1, -1));
    if (!label.isEmpty()) {
        QFont font = painter.font();
        font.setPointSizeF(11 * 0.75);
        font.setWeight(QFont::Medium);
        font.setStyleHint(QFont::Monospace);
        painter.setFont(font);
        const QSizeF text = QFontMetricsF(font).size(Qt::TextSingleLine, label);
        // The badge is the text plus 4 at each side and 2 above and below, 6 in from the bottom
        // right corner. For a text of 60 by 12 in a rectangle ending at 300, 200, it starts at
        // 226, 178 and ends at 294, 194.
        const QRectF badge(rect.right() - text.width() - 14, rect.bottom() - text.height() - 10, text.width() + 8,
                           text.height() + 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(badge, 4, 4);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(badge.topLeft() + QPointF(4, 2), text), Qt::AlignCenter, label);
    }
    painter.restore();
}

void ImageControls::paintOverlays(QPainter &painter, EditorCanvas &canvas, QPointF offset)
{
    const QColor accent = controlsAccent(canvas);
    // Asks for existing controls only, so painting never makes widgets.
    if (const ImageControls *controls = of(canvas, false); controls && controls->m_outline)
        paintOutline(painter, controls->m_outline->translated(-offset), controls->m_outlineLabel, accent);
    if (const auto outline = canvas.textView().mouse().dropOutlineFrame())
        paintOutline(painter, outline->translated(-offset), QString(), accent);
}

} // namespace tovra
