#include "TovraPaperEditor/PaperTextBoxView.h"

#include "TovraCore/Blocks.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/TextClipboard.h"
#include "TovraEditor/TextSelectionController.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/TypographyEditing.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/PrivateTyping.h"
#include "TovraText/Projection.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <set>

namespace tovra {

namespace {

DocNode plainBoxParagraph() { return DocNode(QStringLiteral("paragraph")); }

constexpr std::int64_t boxTextSize = 14;

// The light palette on the box's own background, whatever the application's palette is.
QPalette textBoxPalette(const QColor &background)
{
    QPalette palette;
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(179, 215, 255));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    return palette;
}

} // namespace

// Tells the box of every change of its text.
class PaperTextBoxView::Watcher : public TextViewObserver {
public:
    explicit Watcher(PaperTextBoxView &owner) : m_owner(owner) {}
    void textChanged() override
    {
        if (m_owner.onResize)
            m_owner.onResize();
    }

private:
    PaperTextBoxView &m_owner;
};

PaperTextBoxView::PaperTextBoxView(const std::vector<DocNode> &paragraphs, double width,
                                   const std::optional<QString> &sticky, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_style(std::make_unique<EditorStyle>(boxTextSize, false)), m_width(width)
{
    setObjectName(QStringLiteral("paperTextBox"));
    std::vector<DocNode> content = paragraphs.empty() ? std::vector<DocNode>{plainBoxParagraph()} : paragraphs;
    const DocNode doc(QStringLiteral("doc"), std::nullopt, std::move(content));
    m_view = std::make_unique<TovraTextView>(*m_style, Projection::attributedString(Blocks::flatten(doc), *m_style));
    m_view->undoManager().removeAllActions();

    QColor background = sticky ? PaperPalette::sticky(*sticky) : tint;
    if (!background.isValid())
        background = Qt::white;
    setAutoFillBackground(true);
    setPalette(textBoxPalette(background));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_canvas = new EditorCanvas(*m_view, this);
    m_canvas->setPalette(textBoxPalette(background));
    m_canvas->setFrameShape(QFrame::NoFrame);
    m_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas->setIdleLayout(false);
    m_canvas->setTextColumn(0, width);
    m_canvas->setAccessibleName(sticky ? QStringLiteral("Sticky note") : QStringLiteral("Text box"));
    layout->addWidget(m_canvas);
    setFocusProxy(m_canvas);
    PrivateTyping::apply(m_canvas);
    m_canvas->installEventFilter(this);
    m_watcher = std::make_unique<Watcher>(*this);
    m_view->addObserver(m_watcher.get());
    setFixedWidth(int(std::ceil(width)));
    setFixedHeight(int(std::ceil(contentHeight())));
}

PaperTextBoxView::~PaperTextBoxView()
{
    m_view->removeObserver(m_watcher.get());
    // The canvas refers to the text view: it goes first.
    delete m_canvas;
}

void PaperTextBoxView::setZoom(double zoom)
{
    if (!(zoom > 0) || zoom == m_zoom)
        return;
    m_zoom = zoom;
    // Every size of the text follows the style's base size; the old style goes once the text
    // has been styled anew with the new one.
    auto style = std::make_unique<EditorStyle>(boxTextSize * zoom, false);
    m_view->setStyle(*style);
    TextStorage &storage = m_view->textStorage();
    storage.beginEditing();
    style->restyle(storage, TextRange(0, storage.length()), std::nullopt, true, false);
    storage.endEditing();
    m_view->selection().refreshTypingAttributes();
    m_style = std::move(style);
    m_canvas->setTextColumn(0, m_width * zoom);
    setFixedWidth(int(std::ceil(m_width * zoom)));
}

double PaperTextBoxView::contentHeight() const
{
    m_canvas->layoutNow();
    return m_canvas->layoutEngine().documentHeight() + 2 * EditorCanvas::topInset;
}

bool PaperTextBoxView::perform(EditorCommand command, const CommandSender &sender)
{
    using enum EditorCommand;
    TovraTextView &view = *m_view;
    const TextRange sel = view.selection().selectedRange();
    switch (command) {
    case tovraBiggerFont:
    case tovraSmallerFont: {
        // One step for the whole selection, from its start, counted from the box's own 14 pt.
        const AttributeSet at = sel.isEmpty() || sel.location >= view.length()
            ? view.selection().typingAttributes()
            : view.textStorage().text().attributes(sel.location);
        const std::int64_t size = TextAttributes::colors(at).fontSize().value_or(boxTextSize);
        TypographyEditing::applyFontSize(view, FontSize::step(size, command == tovraBiggerFont));
        return true;
    }
    case tovraClearFormatting:
        // Only a selection, and its links go too; the caret's typing style stays.
        if (sel.isEmpty() || view.selection().hasMarkedText())
            return true;
        TypographyEditing::rewriteSelectedRuns(view, QStringLiteral("Clear Formatting"),
                                               [](const AttributeSet &a) -> std::optional<AttributeSet> {
                                                   AttributeSet cleared = TextAttributes::applying(TextColors::none(), a)
                                                                              .with(AttributeKey::Marks,
                                                                                    TextAttributes::marksValue(MarkSet()))
                                                                              .without(AttributeKey::Link);
                                                   if (cleared == a)
                                                       return std::nullopt;
                                                   return cleared;
                                               },
                                               {});
        return true;
    case tovraSetAlignment:
    case alignLeft:
    case alignCenter:
    case alignRight:
    case alignJustified:
        // Nothing but the last paragraph's end: no text to align.
        if (view.length() <= 1)
            return true;
        break;
    default:
        break;
    }
    return EditorCommands::perform(view, command, sender);
}

bool PaperTextBoxView::takesCommand(EditorCommand command)
{
    using enum EditorCommand;
    static const std::set<EditorCommand> format{
        tovraToggleBold,   tovraToggleItalic,  tovraToggleUnderline, tovraToggleStrikethrough, tovraToggleCode,
        tovraToggleSuperscript, tovraToggleSubscript, tovraSetTextColor, tovraSetHighlight,   tovraSetFontFamily,
        tovraSetFontSize,  tovraBiggerFont,    tovraSmallerFont,     tovraClearFormatting,     tovraSetAlignment,
        toggleBoldface,    toggleItalics,      underline,            alignLeft,                alignCenter,
        alignRight,        alignJustified};
    return format.contains(command);
}

bool PaperTextBoxView::takeCommand(EditorCommand command, const CommandSender &sender)
{
    if (!takesCommand(command))
        return false;
    perform(command, sender);
    return true;
}

void PaperTextBoxView::undo() { m_view->undo(); }
void PaperTextBoxView::redo() { m_view->redo(); }
void PaperTextBoxView::cut() { m_view->clipboard().cutThroughAppPasteboard(); }
void PaperTextBoxView::copy() { m_view->clipboard().copyThroughAppPasteboard(); }
void PaperTextBoxView::paste() { m_view->clipboard().pasteThroughAppPasteboard(); }
void PaperTextBoxView::selectAll() { m_view->selection().selectAll(); }

std::vector<DocNode> PaperTextBoxView::paragraphs() const
{
    std::vector<Block> blocks = Projection::blocks(m_view->textStorage().text());
    if (blocks.size() >= 2 && blocks.back().inlines.empty())
        blocks.pop_back();
    std::vector<Block> plain;
    plain.reserve(blocks.size());
    for (const Block &block : blocks) {
        Block p;
        p.inlines = block.inlines;
        p.textAlign = block.textAlign;
        plain.push_back(std::move(p));
    }
    const DocNode doc = Blocks::build(plain);
    std::vector<DocNode> result;
    for (const DocNode &node : doc.content.value_or(std::vector<DocNode>{})) {
        DocNode paragraph(QStringLiteral("paragraph"), std::nullopt, node.content, node.marks, node.text);
        if (const JSONValue *align = node.attr(QStringLiteral("textAlign")); align && !align->isNull()) {
            Attrs attrs;
            attrs.insert_or_assign(QStringLiteral("textAlign"), *align);
            paragraph.attrs = std::move(attrs);
        }
        result.push_back(std::move(paragraph));
    }
    if (result.empty())
        result.push_back(plainBoxParagraph());
    return result;
}

void PaperTextBoxView::end()
{
    if (onEnd)
        onEnd();
}

bool PaperTextBoxView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_canvas) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            end();
            return true;
        }
        // A menu, or the menu bar taking the keys, borrows the focus for a command to the box.
        const auto reason = event->type() == QEvent::FocusOut ? static_cast<QFocusEvent *>(event)->reason()
                                                              : Qt::OtherFocusReason;
        if (event->type() == QEvent::FocusOut && reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason) {
            // On the next turn, so a menu or the owner can settle first; nothing once the box is gone.
            QPointer<PaperTextBoxView> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self && !self->m_canvas->hasFocus())
                    self->end();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tovra
