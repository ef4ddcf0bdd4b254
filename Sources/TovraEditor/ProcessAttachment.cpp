/*
 * Shows a process diagram in the text through an object held as an attribute on one attachment
 * character, and a widget that paints it. Attaching either stores a new object or updates the one
 * already at that character, while sizing lays the diagram out and remembers the width for later
 * painting and hit-testing. The widget shares ownership of the attachment and reads the diagram
 * and the cached layout from it. Clicks, the context menu and accessibility actions first check
 * that the text view still lives, then hand over to the editing and link code.
 */
#include "TovraEditor/ProcessAttachment.h"

#include "TovraCore/LinkPolicy.h"
#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/NoteLinkEditing.h"
#include "TovraEditor/ProcessEditing.h"
#include "TovraEditor/SignatureInk.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/BlockAttribute.h"
#include "TovraText/Diagrams/ProcessDiagramLayout.h"
#include "TovraText/Projection.h"

#include <QtGui/QAccessible>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QMenu>

#include <algorithm>

namespace tovra {

namespace ProcessInText {

// The padding comes off both sides; the result never falls below the minimum, even when the room
// is zero or negative.
double layoutWidth(double available)
{
    return std::max(available - 2 * BlockDecoration::linePadding, minimumWidth);
}

} // namespace ProcessInText

namespace {

const QString openLinkedNote = QStringLiteral("Open Linked Note: ");

std::optional<NoteLink> stepLink(const ProcessStep &step)
{
    return step.note ? NoteLink::fromHref(*step.note) : std::nullopt;
}

// The diagram as one picture for assistive technologies, with an action per linked step.
class ProcessDiagramAccessible final : public QAccessibleWidget {
public:
    explicit ProcessDiagramAccessible(ProcessDiagramView *view) : QAccessibleWidget(view, QAccessible::Graphic) {}
    ProcessDiagramView *diagramView() const { return static_cast<ProcessDiagramView *>(widget()); }
    QStringList actionNames() const override
    {
        // The press action opens the editor. Names come back unchanged to
        // performAccessibilityAction(), which finds the step by comparing them with a freshly
        // built list.
        return QStringList{pressAction()} + diagramView()->accessibilityActions();
    }
    void doAction(const QString &name) override { diagramView()->performAccessibilityAction(name); }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

QAccessibleInterface *processAccessibilityFactory(const QString &, QObject *object)
{
    // Qt offers objects of other classes here too; null leaves them to the other factories.
    if (auto *view = qobject_cast<ProcessDiagramView *>(object))
        return new ProcessDiagramAccessible(view);
    return nullptr;
}

} // namespace

ProcessAttachment::ProcessAttachment(ProcessDiagram diagram, TovraTextView *textView)
    : m_diagram(std::move(diagram)), m_textView(textView),
      m_textViewLifetime(textView ? textView->eventLifetime() : std::weak_ptr<const int>())
{
}

ProcessAttachment::~ProcessAttachment() = default;

TovraTextView *ProcessAttachment::textView() const
{
    // The view is held as a raw pointer, so the lifetime token decides whether it may be used. An
    // attachment made without a view has an empty token, which also counts as expired.
    return m_textViewLifetime.expired() ? nullptr : m_textView;
}

std::optional<qsizetype> ProcessAttachment::location() const
{
    TovraTextView *view = textView();
    if (!view)
        return std::nullopt;
    const AttributedText &text = view->textStorage().text();
    // Compares identity, not content, so two equal diagrams are told apart. The range check allows
    // a hint left over from a longer text.
    const auto isHere = [&](qsizetype i) {
        const AttributeValue *v = i >= 0 && i < text.length() ? text.attribute(AttributeKey::Attachment, i) : nullptr;
        return v && v->object() == this;
    };
    // The hint goes stale when text before the diagram changes. With a hint of 40 and ten
    // characters inserted earlier, the test at 40 fails, the scan finds 50 and stores it for the
    // next call.
    if (isHere(m_locationHint))
        return m_locationHint;
    const QString &string = text.string();
    for (qsizetype i = string.indexOf(QChar(Projection::attachmentCharacter)); i >= 0;
         i = string.indexOf(QChar(Projection::attachmentCharacter), i + 1))
        if (isHere(i)) {
            m_locationHint = i;
            return i;
        }
    return std::nullopt;
}

const ProcessDiagramLayout &ProcessAttachment::layout(double fallbackWidth, bool dark) const
{
    // Once size() has set a width it wins over the caller's. The widget can be narrower than the
    // layout width, and laying out again at its own width could move the steps.
    const double width = m_layoutWidth > 0 ? m_layoutWidth : fallbackWidth;
    // Only one layout is kept, so a call with another width or appearance destroys the one
    // returned before.
    if (!m_layout || m_cachedWidth != width || m_cachedDark != dark) {
        m_layout = std::make_unique<ProcessDiagramLayout>(m_diagram, width, ProcessInText::fontSize, dark);
        m_cachedWidth = width;
        m_cachedDark = dark;
    }
    return *m_layout;
}

QSizeF ProcessAttachment::size(double available) const
{
    bool hidden = m_folded;
    // The storage's answer overrides the remembered fold state whenever the attachment is found in
    // the text.
    if (TovraTextView *view = textView())
        if (const auto at = location())
            hidden = view->textStorage().isHidden(*at);
    if (hidden)
        return QSizeF(ProcessInText::foldedSide, ProcessInText::foldedSide);
    const double width = ProcessInText::layoutWidth(available);
    if (width != m_layoutWidth) {
        m_layoutWidth = width;
        if (m_view)
            m_view->update();
    }
    // Sizing reuses the last appearance, so it doesn't discard a layout over colours; painting
    // asks for the right one.
    const ProcessDiagramLayout &laid = layout(width, m_cachedDark);
    // With a width of 600, a diagram 240 wide takes 240 and one 700 wide is held to 600. The
    // height isn't limited.
    return QSizeF(std::min(std::max(laid.size().width(), 1.0), width), laid.size().height());
}

QWidget *ProcessAttachment::createWidget(QWidget *parent) const
{
    // An existing widget is returned as it is, and `parent` is then ignored.
    if (m_view)
        return m_view;
    auto *view = new ProcessDiagramView(shared_from_this(), parent);
    m_view = view;
    view->setVisible(!m_folded);
    return view;
}

void ProcessAttachment::setFolded(QWidget *widget, bool folded) const
{
    // Kept here as well, for a widget created later and for size() when the location is unknown.
    m_folded = folded;
    HostedObject::setFolded(widget, folded);
}

void ProcessAttachment::update(const ProcessDiagram &diagram) const
{
    if (diagram == m_diagram)
        return;
    m_diagram = diagram;
    m_layout.reset();
    if (m_view) {
        m_view->update();
        m_view->updateAccessibility();
    }
    TovraTextView *view = textView();
    if (!view || !view->host())
        return;
    // The new diagram may need another height, so the text around its one character is laid out
    // again.
    if (const auto at = location())
        view->host()->invalidateLayout(TextRange(*at, 1));
}

void ProcessAttachment::attach(TovraTextView *textView, TextStorage &storage, qsizetype location,
                               const BlockAttribute &block)
{
    const ProcessDiagram *diagram = block.kind().processDiagram();
    if (!diagram)
        return;
    if (const AttributeValue *existing = storage.text().attribute(AttributeKey::Attachment, location))
        if (const auto *current = existing->as<ProcessAttachment>()) {
            // Keeping the object keeps its widget and fold state. The hint is set first because
            // update() looks up the location.
            current->m_locationHint = location;
            current->update(*diagram);
            return;
        }
    auto attachment = std::make_shared<const ProcessAttachment>(*diagram, textView);
    attachment->m_locationHint = location;
    storage.addAttribute(AttributeKey::Attachment, AttributeValue(std::shared_ptr<const ProcessAttachment>(attachment)),
                         TextRange(location, 1));
}

ProcessDiagramView::ProcessDiagramView(std::shared_ptr<const ProcessAttachment> attachment, QWidget *parent)
    : QWidget(parent), m_attachment(std::move(attachment))
{
    static const bool installed = [] {
        QAccessible::installFactory(processAccessibilityFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("processDiagram"));
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    updateAccessibility();
}

ProcessDiagramView::~ProcessDiagramView() = default;

bool ProcessDiagramView::dark() const
{
    return SignatureInk::isDark(palette());
}

const ProcessDiagramLayout &ProcessDiagramView::diagramLayout() const
{
    return m_attachment->layout(width(), dark());
}

QStringList ProcessDiagramView::accessibilityActions() const
{
    QStringList names;
    const auto &steps = m_attachment->diagram().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!stepLink(steps[i]))
            continue;
        QString text = steps[i].text;
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // A linked step without text is named by position: index 2 becomes "Step 3".
        names << openLinkedNote + (text.isEmpty() ? QStringLiteral("Step %1").arg(i + 1) : text);
    }
    return names;
}

bool ProcessDiagramView::performAccessibilityAction(const QString &name)
{
    TovraTextView *view = m_attachment->textView();
    if (!view)
        return false;
    if (name == QAccessibleActionInterface::pressAction()) {
        ProcessEditing::editProcessDiagram(*view, *m_attachment, std::nullopt);
        return true;
    }
    const QStringList names = accessibilityActions();
    const qsizetype wanted = names.indexOf(name);
    if (wanted < 0)
        return false;
    // Counts linked steps only, as the name list does. If A has no link but B and C do, C is name
    // 1: B is seen as 0, C as 1.
    qsizetype seen = 0;
    for (const ProcessStep &step : m_attachment->diagram().steps)
        if (const auto link = stepLink(step); link && seen++ == wanted) {
            NoteLinkEditing::openNoteLink(*view, *link);
            return true;
        }
    return false;
}

void ProcessDiagramView::updateAccessibility()
{
    setAccessibleName(QStringLiteral("Process diagram: ") + m_attachment->diagram().spokenText());
    setAccessibleDescription(QStringLiteral("Double-click to edit its steps."));
}

void ProcessDiagramView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool isDark = dark();
    m_attachment->layout(width(), isDark).draw(painter, isDark);
}

void ProcessDiagramView::click(QPointF point, bool primary, int clickCount)
{
    TovraTextView *view = m_attachment->textView();
    if (!view)
        return;
    const ProcessDiagramLayout &laid = diagramLayout();
    // With the primary modifier the whole step opens its link; without it only the arrow does. An
    // arrow hit replaces the step found under the point.
    std::optional<int> step = primary ? laid.step(point) : std::nullopt;
    if (const auto arrow = laid.noteStep(point, ProcessInText::arrowSlop))
        step = arrow;
    const auto &steps = m_attachment->diagram().steps;
    if (step && *step >= 0 && std::size_t(*step) < steps.size())
        if (const auto link = stepLink(steps[std::size_t(*step)])) {
            NoteLinkEditing::openNoteLink(*view, *link);
            return;
        }
    ProcessEditing::selectDiagram(*view, *m_attachment);
    if (clickCount >= 2)
        ProcessEditing::editProcessDiagram(*view, *m_attachment, laid.step(point));
}

void ProcessDiagramView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Qt reports the Command key as ControlModifier on macOS.
    click(event->position(), event->modifiers().testFlag(Qt::ControlModifier), 1);
}

void ProcessDiagramView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        click(event->position(), event->modifiers().testFlag(Qt::ControlModifier), 2);
}

void ProcessDiagramView::mouseMoveEvent(QMouseEvent *event)
{
    const ProcessDiagramLayout &laid = diagramLayout();
    bool overArrow = false;
    for (int i = 0; i < int(m_attachment->diagram().steps.size()) && !overArrow; ++i)
        if (const auto rect = laid.noteArrowRect(i))
            overArrow = rect->adjusted(-ProcessInText::arrowSlop, -ProcessInText::arrowSlop, ProcessInText::arrowSlop,
                                       ProcessInText::arrowSlop)
                            .contains(event->position());
    setCursor(overArrow ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void ProcessDiagramView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    TovraTextView *view = m_attachment->textView();
    if (!view)
        return;
    ProcessEditing::selectDiagram(*view, *m_attachment);
    std::unique_ptr<QMenu> menu = ProcessEditing::processMenu(*view, *m_attachment);
    // popup() returns at once, so the menu must outlive this function; it deletes itself on
    // closing.
    QMenu *shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

void ProcessDiagramView::changeEvent(QEvent *event)
{
    // A repaint is enough, since paintEvent() reads the palette again and a changed appearance
    // replaces the layout.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace tovra
