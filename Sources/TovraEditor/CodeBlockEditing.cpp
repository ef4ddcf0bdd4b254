/*
 * Edits code blocks in the text view: starting one from a typed fence, Return and indentation
 * inside it, switching paragraphs to code and back, and choosing its language. A code block is a
 * single paragraph whose lines are parted by lineBreak instead of the paragraph terminator, and
 * codeLine finds one line within it. Text edits read the selection and the paragraph's block,
 * build replacement text carrying a block attribute, and hand it to replaceStructure with an undo
 * name and the new selection. A language change goes through rewriteBlocks instead.
 */
#include "TovraEditor/CodeBlockEditing.h"

#include "TovraEditor/StructureEditing.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace tovra::CodeBlockEditing {

using namespace StructureEditing;

namespace {

const QChar lineBreak(Projection::lineSeparator);
constexpr qsizetype maxLanguageLength = 32;
const QString fence = QStringLiteral("```");

BlockAttribute::Pointer codeBlock(std::optional<QString> language, std::optional<ListContext> list)
{
    return std::make_shared<const BlockAttribute>(BlockKind::codeBlock(std::move(language)), std::nullopt, false,
                                                  std::move(list), std::nullopt);
}

} // namespace

// Drops the innermost item levels, so that a new code block does not become a list item:
// [container, item, item] becomes [container], and [item] becomes nullopt. A continuation block,
// or one directly in a container, keeps its list unchanged.
std::optional<ListContext> leavingItems(const std::optional<ListContext> &list)
{
    if (!list || list->continuation || list->levels.empty() || list->levels.back().kind.isContainer())
        return list;
    ListContext out = *list;
    while (!out.levels.empty() && out.levels.back().kind.hasItems())
        out.levels.pop_back();
    if (out.levels.empty())
        return std::nullopt;
    out.continuation = false;
    out.checked = false;
    return out;
}

// Nullopt means no usable fence; an empty string means a fence without a language. "``` swift "
// gives "swift", while a space inside the name, a fourth backtick or more than 32 characters is
// refused.
std::optional<QString> fenceLanguage(QStringView text)
{
    if (!text.startsWith(fence))
        return std::nullopt;
    QStringView rest = text.mid(fence.size());
    while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
        rest = rest.mid(1);
    while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t'))
        rest.chop(1);
    if (rest.size() > maxLanguageLength)
        return std::nullopt;
    for (QChar c : rest)
        if (!c.isLetterOrNumber() && c != u'+' && c != u'#' && c != u'-' && c != u'_' && c != u'.')
            return std::nullopt;
    return rest.toString();
}

// Range of the line at location, without its line break. In "ab", break, "cd" at offset 0,
// location 4 gives start 3 and length 2. A location past the content counts as its end.
TextRange codeLine(const TovraTextView &view, qsizetype location)
{
    const Projection::Paragraph p = view.structure().paragraph(location);
    QString scratch;
    const QStringView content = view.textStorage().text().view(p.content, scratch);
    const qsizetype at = std::clamp<qsizetype>(location - p.content.location, 0, content.size());
    // lastIndexOf takes a start of -1 to mean the last character, so position 0 has to be handled
    // apart.
    const qsizetype before = at == 0 ? -1 : content.lastIndexOf(lineBreak, at - 1);
    const qsizetype start = before + 1;
    qsizetype end = content.indexOf(lineBreak, at);
    if (end < 0)
        end = content.size();
    return TextRange(p.content.location + start, end - start);
}

bool handleReturnInCode(TovraTextView &view, bool splitOnly)
{
    const TextRange sel = view.selection().selectedRange();
    const qsizetype L = sel.location;
    const Projection::Paragraph A = view.structure().paragraph(L);
    const auto X = blockOf(view, A);
    if (!X->kind().isCodeBlock() || sel.end() > A.content.end())
        return false;
    const TextRange W = codeLine(view, L);
    // Return on an empty last line leaves the block, unless splitOnly is set or that line is the
    // only one. For "ab" plus a break at offset 0, the range starts at 2 and covers the break and
    // the terminator; they give way to the code block's terminator and an empty plain paragraph at
    // 3, where the caret goes.
    if (sel.isEmpty() && !splitOnly && L == A.content.end() && W.isEmpty() && W.location > A.content.location) {
        AttributedText built = blockText(view, newline, X);
        std::optional<ListContext> list = X->list();
        if (list)
            list->continuation = false;
        built.append(blockText(view, newline, plainBlock(list)));
        const TextRange range(W.location - 1, A.full().end() - (W.location - 1));
        view.replaceStructure(range, built, TextUndo::typingName, TextRange(W.location, 0));
        return true;
    }
    const QString &s = view.string();
    qsizetype indent = W.location;
    // Carries over leading spaces and tabs, but only those before the caret. At the end of a line
    // with four spaces and "foo", the insert is a break and four spaces, and the caret moves by 5.
    while (indent < L && (s.at(indent) == u' ' || s.at(indent) == u'\t'))
        ++indent;
    const QString inserted = QString(lineBreak) + s.mid(W.location, indent - W.location);
    view.replaceStructure(sel, blockText(view, inserted, X), TextUndo::typingName,
                          TextRange(L + inserted.size(), 0));
    return true;
}

// Applies with the caret at the end of a plain paragraph that holds nothing but a fence. The whole
// paragraph, terminator included, is replaced by an empty code block, so the fence text
// disappears.
bool convertFenceToCodeBlock(TovraTextView &view, bool trailingSpace)
{
    const TextRange sel = view.selection().selectedRange();
    const Projection::Paragraph A = view.structure().paragraph(sel.location);
    const auto X = blockOf(view, A);
    if (!X->kind().isParagraph() || sel.location != A.content.end())
        return false;
    QString T = view.string().mid(A.content.location, A.content.length);
    if (trailingSpace && T.endsWith(u' '))
        T.chop(1);
    const auto language = fenceLanguage(T);
    if (!language)
        return false;
    const auto block = codeBlock(language->isEmpty() ? std::nullopt : std::optional<QString>(language->toLower()),
                                 leavingItems(X->list()));
    view.replaceStructure(A.full(), blockText(view, newline, block), QStringLiteral("Code Block"),
                          TextRange(A.content.location, 0));
    return true;
}

// A value of 1 or more indents, anything else outdents, by one step whatever its size. Indenting
// with a bare caret just inserts a tab; otherwise each line the selection touches in this
// paragraph changes and ends up selected.
void shiftCodeLines(TovraTextView &view, int by)
{
    const TextRange sel = view.selection().selectedRange();
    if (by >= 1 && sel.isEmpty()) {
        view.insertText(QStringLiteral("\t"));
        return;
    }
    const Projection::Paragraph A = view.structure().paragraph(sel.location);
    const auto X = blockOf(view, A);
    const qsizetype start = codeLine(view, sel.location).location;
    // Capped at the paragraph's end, so a selection running into later paragraphs changes this
    // block alone.
    const qsizetype end = codeLine(view, std::min(A.content.end(), sel.end())).end();
    QStringList lines = view.string().mid(start, end - start).split(lineBreak);
    for (QString &line : lines) {
        if (by >= 1) {
            line.prepend(u'\t');
        } else if (line.startsWith(u'\t')) {
            line.remove(0, 1);
        } else {
            qsizetype spaces = 0;
            // Without a leading tab, up to four spaces go: six become two, two become none.
            while (spaces < 4 && spaces < line.size() && line.at(spaces) == u' ')
                ++spaces;
            line.remove(0, spaces);
        }
    }
    const QString joined = lines.join(lineBreak);
    view.replaceStructure(TextRange(start, end - start), blockText(view, joined, X),
                          by >= 1 ? QStringLiteral("Indent") : QStringLiteral("Outdent"),
                          TextRange(start, joined.size()));
}

void toggleCodeBlock(TovraTextView &view)
{
    const auto P = view.structure().paragraphs(view.selection().selectedRange());
    if (P.empty())
        return;
    std::vector<Block> blocks;
    for (const auto &p : P)
        blocks.push_back(Projection::block(view.textStorage().text(), p));
    if (std::any_of(blocks.begin(), blocks.end(), [](const Block &b) { return b.kind.isAtom(); })) {
        if (view.host())
            view.host()->beep();
        return;
    }
    const TextRange range = span(P);
    AttributedText built;
    // One paragraph that is not code is enough to merge the whole selection into a single code
    // block without a language, placed by the first paragraph's list. Only if all are code does
    // each line become a plain paragraph.
    if (std::any_of(blocks.begin(), blocks.end(), [](const Block &b) { return !b.kind.isCodeBlock(); })) {
        QStringList texts;
        for (const Block &b : blocks)
            texts << b.plainText();
        QString joined = texts.join(newline);
        // Terminators left in the text would split the result into several paragraphs. The closing
        // newline is added after this step so that it stays a terminator.
        joined.replace(QChar(Projection::terminator), lineBreak);
        built = blockText(view, joined + newline, codeBlock(std::nullopt, leavingItems(blocks.front().list)));
    } else {
        for (const Block &b : blocks) {
            const auto plain = plainBlock(b.list);
            for (const QString &line : b.plainText().split(QChar(Projection::terminator)))
                built.append(blockText(view, line + newline, plain));
        }
    }
    view.replaceStructure(range, built, QStringLiteral("Code Block"), TextRange(range.location, 0));
}

// Nullopt clears the language. The block is looked up afresh from location, and nothing happens if
// it is not code.
void setCodeLanguage(TovraTextView &view, const std::optional<QString> &language, qsizetype location)
{
    const Projection::Paragraph p = view.structure().paragraph(location);
    const auto b = blockOf(view, p);
    if (!b->kind().isCodeBlock() || p.full().isEmpty())
        return;
    BlockAttribute::Changes changes;
    changes.kind = BlockKind::codeBlock(language);
    const auto changed = b->with(changes);
    view.rewriteBlocks(
        p.full(), [&](TextStorage &storage) { setBlock(view, storage, p.full(), changed); },
        QStringLiteral("Code Language"));
}

bool showLanguageMenu(TovraTextView &view, const TovraTextView::MouseEvent &event)
{
    TextViewHost *host = view.host();
    CodeHighlightingHook *highlighting = view.layoutHelpers().codeHighlighting;
    if (!highlighting || !host || !event.leftButton)
        return false;
    const auto at = host->codeLabelAt(event.point);
    if (!at)
        return false;
    const auto b = view.structure().block(*at);
    if (!b->kind().isCodeBlock())
        return false;
    std::unique_ptr<QMenu> menu = highlighting->languageMenu(b->kind().codeLanguage());
    if (!menu)
        return false;
    // A read-only note shows its language without offering to change it.
    if (!view.isEditable())
        for (QAction *item : menu->findChildren<QAction *>())
            item->setEnabled(false);
    const qsizetype location = view.structure().paragraph(*at).content.location;
    // Only the paragraph's start is captured, and the block is looked up again when an item is
    // chosen. The view is held by reference, so it must outlive the menu. An action whose data is
    // not a string clears the language.
    QObject::connect(menu.get(), &QMenu::triggered, menu.get(), [&view, location](QAction *item) {
        const QVariant data = item->data();
        setCodeLanguage(view, data.typeId() == QMetaType::QString ? std::optional<QString>(data.toString()) : std::nullopt,
                        location);
    });
    // Hands the menu over to the host, so the connection above has to be made first.
    host->popUpMenu(std::move(menu), event.point + QPointF(-10, 6));
    return true;
}

} // namespace tovra::CodeBlockEditing

namespace tovra {

bool TovraTextView::showLanguageMenuIfLabelClicked(const MouseEvent &event)
{
    return CodeBlockEditing::showLanguageMenu(*this, event);
}

} // namespace tovra
