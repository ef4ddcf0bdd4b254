#include "TovraPaperEditor/PaperTextBoxView.h"

#include "TovraCore/Blocks.h"
#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/Clipboard.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/TextClipboard.h"
#include "TovraEditor/TextSelectionController.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/TypographyEditing.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/PrivateTyping.h"
#include "TovraText/Projection.h"

#include <QtCore/QMimeData>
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
// The committed box's text starts this far in from its left, right and top edges (page points).
constexpr double boxTextInset = 4;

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

// What a box keeps of a block: its text runs and alignment, as a plain paragraph.
Block boxParagraph(const Block &block)
{
    Block plain;
    plain.inlines = block.inlines;
    plain.textAlign = block.textAlign;
    return plain;
}

// A paste or drop into the box: the paragraphs' text with its marks, links and colours, and
// their alignment. Plain text goes in as written, no Markdown read into it; copied headings,
// lists and tasks land as the plain paragraphs the box keeps, and pictures and tables stay
// out. False when the data holds no text.
bool pasteIntoBox(TovraTextView &view, const QMimeData *data, bool matchingStyle)
{
    if (!data || !view.isEditable())
        return false;
    const auto fragment = Clipboard::read(*data, Clipboard::fragmentType(), false);
    if (!fragment)
        return false;
    const MarkSet marks = view.selection().typingMarks();
    const TextColors colors = TextAttributes::colors(view.selection().typingAttributes());
    const auto align = view.structure().block(view.selection().selectedRange().location)->textAlign();
    std::vector<Block> paragraphs;
    for (const Block &block : Clipboard::resolvingTasks(*fragment).blocks) {
        if (block.kind.isAtom())
            continue;
        Block plain = boxParagraph(block);
        if (matchingStyle) {
            for (Inline &run : plain.inlines) {
                if (run.isHardBreak())
                    continue;
                run.marks = marks;
                run.colors = colors;
                run.link.reset();
            }
            plain.textAlign = align;
        }
        paragraphs.push_back(std::move(plain));
    }
    if (paragraphs.empty())
        return false;
    view.insertFragment(FragmentCodec::Fragment{std::move(paragraphs), fragment->closedEnd},
                        matchingStyle ? QStringLiteral("Paste and Match Style") : QStringLiteral("Paste"));
    return true;
}

// The mark a Format menu toggle sets or clears.
std::optional<MarkSet> typingMark(EditorCommand command)
{
    using enum EditorCommand;
    switch (command) {
    case tovraToggleBold:
    case toggleBoldface: return MarkSet::bold;
    case tovraToggleItalic:
    case toggleItalics: return MarkSet::italic;
    case tovraToggleUnderline:
    case underline: return MarkSet::underline;
    case tovraToggleStrikethrough: return MarkSet::strike;
    case tovraToggleCode: return MarkSet::code;
    case tovraToggleSuperscript: return MarkSet::superscript;
    case tovraToggleSubscript: return MarkSet::subscript;
    default: return std::nullopt;
    }
}

// The box's text is a plain text view: what is typed stays as typed. The note's typing
// triggers (line markers, a rule, fence or slash command with Return, typed web addresses
// made links) have no place in a box, whose paragraphs keep nothing but their alignment.
class BoxTextView final : public TovraTextView {
public:
    using TovraTextView::TovraTextView;

protected:
    void applyMarkdownShortcut() override {}
    void autolinkWord(qsizetype) override {}
    void noteLinkTriggerTyped() override {}
    // Return only splits the paragraph.
    bool handleReturn(bool) override { return TovraTextView::handleReturn(true); }
};

// Pastes and drops from elsewhere go in as the box's paragraphs, whichever route sends them
// (the keys, the context menu, a drag).
class BoxPasting final : public TextViewDelegate {
public:
    explicit BoxPasting(TovraTextView &view) : m_view(view) {}
    bool interceptCommand(EditorCommand command) override
    {
        using enum EditorCommand;
        if (command != paste && command != pasteAsRichText && command != pasteAsPlainText)
            return false;
        pasteIntoBox(m_view, AppPasteboard::forPaste(), command == pasteAsPlainText);
        return true;
    }
    std::optional<bool> acceptsDrop(const QMimeData &data) override
    {
        const QMimeData *contents = AppPasteboard::dragContents(&data);
        return contents && (contents->hasFormat(Clipboard::fragmentType()) || contents->hasHtml() || contents->hasText());
    }
    std::optional<bool> interceptDrop(const QMimeData &data, qsizetype index) override
    {
        m_view.selection().setSelectedRange(TextRange(std::clamp<qsizetype>(index, 0, std::max<qsizetype>(m_view.length() - 1, 0)), 0));
        return pasteIntoBox(m_view, AppPasteboard::dragContents(&data), false);
    }

private:
    TovraTextView &m_view;
};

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
    : QWidget(parent), m_width(width)
{
    m_style = std::make_unique<EditorStyle>(stylePointSize(1), false);
    m_style->setPlainLines(true);
    setObjectName(QStringLiteral("paperTextBox"));
    std::vector<DocNode> content = paragraphs.empty() ? std::vector<DocNode>{plainBoxParagraph()} : paragraphs;
    const DocNode doc(QStringLiteral("doc"), std::nullopt, std::move(content));
    m_view = std::make_unique<BoxTextView>(*m_style, Projection::attributedString(Blocks::flatten(doc), *m_style));
    m_view->undoManager().removeAllActions();
    m_pasting = std::make_unique<BoxPasting>(*m_view);
    m_view->setDelegate(m_pasting.get());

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
    placeTextColumn();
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
    auto style = std::make_unique<EditorStyle>(stylePointSize(zoom), false);
    style->setPlainLines(true);
    m_view->setStyle(*style);
    TextStorage &storage = m_view->textStorage();
    storage.beginEditing();
    style->restyle(storage, TextRange(0, storage.length()), std::nullopt, true, false);
    storage.endEditing();
    m_view->selection().refreshTypingAttributes();
    m_style = std::move(style);
    placeTextColumn();
    setFixedWidth(int(std::ceil(m_width * zoom)));
}

double PaperTextBoxView::stylePointSize(double zoom) const
{
    // The page draws the box's text at 14 page points, a page point being one pixel at zoom 1; the
    // style counts in typographic points, which the screen's resolution turns into pixels.
    return boxTextSize * zoom * 72.0 / std::max(logicalDpiY(), 1);
}

void PaperTextBoxView::placeTextColumn()
{
    // The column the page draws the text in: inset from both sides, the canvas's own line padding
    // taken back.
    const double inset = boxTextInset * m_zoom;
    m_canvas->setTextColumn(inset - BlockDecoration::linePadding,
                            std::max(m_width * m_zoom - 2 * inset, 1.0) + 2 * BlockDecoration::linePadding);
}

double PaperTextBoxView::textTopOffset() const { return EditorCanvas::topInset - boxTextInset * m_zoom; }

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
    if (const auto mark = typingMark(command); mark && sel.isEmpty() && !view.selection().hasMarkedText()) {
        // With the caret alone a mark joins the typing style beside the others, code too:
        // bold and code type as bold code. Superscript and subscript still replace each other.
        MarkSet marks = view.selection().typingMarks();
        if (marks.contains(*mark)) {
            marks = marks.subtracting(*mark);
        } else {
            if (*mark == MarkSet::superscript)
                marks = marks.subtracting(MarkSet::subscript);
            if (*mark == MarkSet::subscript)
                marks = marks.subtracting(MarkSet::superscript);
            marks = marks.united(*mark);
        }
        const AttributeSet &typing = view.selection().typingAttributes();
        const TextColors colors = TextAttributes::colors(typing);
        AttributeSet next = view.style().typingAttributes(view.structure().block(sel.location), marks, std::nullopt, colors);
        if (const AttributeValue *block = typing.value(AttributeKey::Block))
            next = next.with(AttributeKey::Block, *block);
        view.selection().setTypingAttributes(next);
        view.selection().setStoredTypingStyle(TovraTextView::StoredTypingStyle{sel.location, marks, colors});
        return true;
    }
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

namespace {

// The text items of the box's own context menu, sent by the main menus and their keys.
bool isTextCommand(EditorCommand command)
{
    using enum EditorCommand;
    static const std::set<EditorCommand> text{cut,       copy,          paste,         pasteAsPlainText, pasteAsRichText,
                                              selectAll, uppercaseWord, lowercaseWord, capitalizeWord,   transpose};
    return text.contains(command);
}

} // namespace

bool PaperTextBoxView::takeCommand(EditorCommand command, const CommandSender &sender)
{
    if (takesCommand(command)) {
        perform(command, sender);
        return true;
    }
    // Checked and run as the context menu runs them, pastes through the box's own reading.
    if (!isTextCommand(command))
        return false;
    EditorRoute::send(*m_view, command, sender);
    return true;
}

bool PaperTextBoxView::canTake(EditorCommand command, const CommandSender &sender) const
{
    if (takesCommand(command))
        return true;
    return isTextCommand(command) && EditorRoute::validate(*m_view, command, sender).enabled;
}

void PaperTextBoxView::undo() { m_view->undo(); }
void PaperTextBoxView::redo() { m_view->redo(); }
void PaperTextBoxView::cut() { m_view->clipboard().cutThroughAppPasteboard(); }
void PaperTextBoxView::copy() { m_view->clipboard().copyThroughAppPasteboard(); }
void PaperTextBoxView::paste() { pasteIntoBox(*m_view, AppPasteboard::forPaste(), false); }
void PaperTextBoxView::selectAll() { m_view->selection().selectAll(); }

std::vector<DocNode> PaperTextBoxView::paragraphs() const
{
    std::vector<Block> blocks = Projection::blocks(m_view->textStorage().text());
    if (blocks.size() >= 2 && blocks.back().inlines.empty())
        blocks.pop_back();
    std::vector<Block> plain;
    plain.reserve(blocks.size());
    for (const Block &block : blocks)
        plain.push_back(boxParagraph(block));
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
        // A menu, or the menu bar taking the keys, borrows the focus for a command to the box;
        // another window in front borrows it too, the box staying its own window's focus.
        const auto reason = event->type() == QEvent::FocusOut ? static_cast<QFocusEvent *>(event)->reason()
                                                              : Qt::OtherFocusReason;
        if (event->type() == QEvent::FocusOut && reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason
            && reason != Qt::ActiveWindowFocusReason) {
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
