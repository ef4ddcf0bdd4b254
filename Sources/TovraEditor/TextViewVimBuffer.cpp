/*
 * Lets Vim commands read and change a text view. Edits are marked structural, put to
 * `shouldChangeText`, applied, and finished with `didChangeText`; a refusal has to take the mark
 * back. Undo groups are counted in `m_groups`, so each begin needs its end. Undo and redo compare
 * the text before and after the step to place the cursor. Line numbers are counted from a
 * remembered line start that is tied to the storage revision.
 */
#include "TovraEditor/TextViewVimBuffer.h"

#include "TovraCore/TextSanitizer.h"
#include "TovraEditor/Clipboard.h"
#include "TovraEditor/Folding.h"
#include "TovraEditor/ListEditing.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/Projection.h"

namespace tovra {

namespace {

TextRange vimBufferRange(VimRange range) { return TextRange(range.location, range.length); }
VimRange vimBufferRange(TextRange range) { return VimRange{int(range.location), int(range.length)}; }

bool isVimLineBreak(QChar c)
{
    return c == QChar(Projection::terminator) || c == QChar(Projection::lineSeparator);
}

// Where Vim puts the cursor after an undo or redo step that turned `before` into `after`: on
// a line brought back or changed whole, its first non-blank; inside a line, where the change
// is; none when the step left no text behind (the caller keeps the selection then).
std::optional<int> cursorAfterStep(const QString &before, const QString &after)
{
    const qsizetype limit = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < limit && before[prefix] == after[prefix])
        ++prefix;
    // Stops short of the prefix so that no character is counted twice: from "aa" to "aaa" the
    // prefix is 2, the suffix 0, and the change is 2 to 3.
    qsizetype suffix = 0;
    while (suffix < limit - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    qsizetype start = prefix;
    const qsizetype end = after.size() - suffix;
    if (start >= end)
        return std::nullopt;
    // From "a\nc\n" to "a\nb\nc\n" the change is 2 to 4: it follows a break and ends with one, so
    // a whole line came back and the cursor goes to 2.
    bool wholeLines = (start == 0 || isVimLineBreak(after[start - 1])) && isVimLineBreak(after[end - 1]);
    // The break that ended the line above, and the lines after it.
    if (!wholeLines && start > 0 && !isVimLineBreak(after[start - 1]) && isVimLineBreak(after[start]) && end > start + 1
        && (end == after.size() || isVimLineBreak(after[end - 1]) || isVimLineBreak(after[end]))) {
        // From "a" to "a\n  b" the change is 1 to 5 and begins with the break. Stepping over it
        // gives 2, and skipping the blanks puts the cursor at 4.
        ++start;
        wholeLines = true;
    }
    if (!wholeLines)
        return int(start);
    qsizetype at = start;
    while (at < after.size() && (after[at] == QLatin1Char(' ') || after[at] == QLatin1Char('\t')))
        ++at;
    return int(at);
}

} // namespace

QString TextViewVimBuffer::text() const { return m_view.string(); }

VimRange TextViewVimBuffer::selection() const { return vimBufferRange(m_view.selection().selectedRange()); }

void TextViewVimBuffer::setSelection(VimRange range, bool scroll)
{
    m_view.selection().setSelectedRange(vimBufferRange(range).clamped(m_view.length()));
    // Only records the wish to scroll; passing false does not withdraw an earlier one.
    if (scroll)
        scrollPending = true;
}

VimRange TextViewVimBuffer::replace(VimRange range, const QString &text)
{
    // Cleaned first, because the returned range counts the characters that go in, which may differ
    // from those passed.
    const QString clean = TextSanitizer::sanitize(text);
    const TextRange target = vimBufferRange(range).clamped(m_view.length());
    m_view.pipeline().markStructural();
    if (!m_view.shouldChangeText(target, clean)) {
        // A refused change must not restyle the next edit as structural.
        m_view.pipeline().takeStructural();
        // The zero length tells the caller that nothing went in.
        return VimRange{range.location, 0};
    }
    if (target.isEmpty() && !clean.isEmpty()) {
        // The caret moves first so that the typing attributes are those of the insertion's place,
        // not of where it stood before.
        m_view.selection().setSelectedRange(target);
        m_view.replaceCharacters(target, AttributedText(clean, m_view.selection().typingAttributes()));
    } else {
        // Replaced text takes the style of its first character throughout: putting a word over a
        // bold letter and plain ones makes it all bold.
        const AttributeSet first = target.isEmpty() || target.location >= m_view.length()
                                       ? m_view.selection().typingAttributes()
                                       : m_view.textStorage().text().attributes(target.location);
        m_view.replaceCharacters(target, AttributedText(clean, first));
    }
    m_view.didChangeText();
    return VimRange{int(target.location), int(clean.size())};
}

void TextViewVimBuffer::replaceEach(const std::vector<Replacement> &replacements)
{
    // An insertion takes the typing attributes at its place and an edit reaching the final
    // line feed is rewritten by the gate: those go one by one.
    const qsizetype length = m_view.length();
    bool together = replacements.size() > 1;
    for (std::size_t i = 0; together && i < replacements.size(); ++i) {
        const VimRange r = replacements[i].range;
        // Ranges must be in order and apart, though they may touch: 2 to 4 and 4 to 6 go together,
        // 2 to 5 and 4 to 6 do not.
        together = r.location >= 0 && r.length > 0 && r.end() < length
            && (i == 0 || replacements[i - 1].range.end() <= r.location);
    }
    if (!together) {
        VimBuffer::replaceEach(replacements);
        return;
    }
    std::vector<TextRange> ranges;
    std::vector<QString> strings;
    ranges.reserve(replacements.size());
    strings.reserve(replacements.size());
    for (const Replacement &r : replacements) {
        ranges.push_back(vimBufferRange(r.range));
        strings.push_back(TextSanitizer::sanitize(r.text));
    }
    m_view.pipeline().markStructural();
    // The batch is asked about as a whole, so one refusal drops every replacement in it.
    if (!m_view.shouldChangeText(ranges, strings)) {
        m_view.pipeline().takeStructural();
        return;
    }
    // All ranges refer to the text as it is now, so attributes are read before any edit and the
    // edits are handed over in one call.
    const AttributedText &text = m_view.textStorage().text();
    std::vector<TextReplacement> edits;
    edits.reserve(replacements.size());
    for (std::size_t i = 0; i < ranges.size(); ++i)
        edits.push_back({ranges[i], AttributedText(strings[i], text.attributes(ranges[i].location))});
    m_view.replaceCharacters(edits);
    m_view.didChangeText();
}

VimPayload TextViewVimBuffer::payload(VimRange range, bool linewise)
{
    const TextRange target = vimBufferRange(range).clamped(m_view.length());
    VimPayload payload;
    payload.text = m_view.string().mid(target.location, target.length);
    payload.linewise = linewise;
    // The styled slice travels with the plain text, and `insert` prefers it.
    payload.rich = Clipboard::Fragment(FragmentCodec::slice(m_view.textStorage().text(), target));
    return payload;
}

VimRange TextViewVimBuffer::insert(const VimPayload &payload, int location)
{
    const qsizetype before = m_view.length();
    const qsizetype at = std::clamp<qsizetype>(location, 0, before);
    // `insertFragment` is given no location, so the caret has to be in place first.
    m_view.selection().setSelectedRange(TextRange(at, 0));
    // The pointer form of `any_cast` gives null when the payload holds no fragment; the plain text
    // is used then.
    const auto *rich = std::any_cast<Clipboard::Fragment>(&payload.rich);
    const Clipboard::Fragment fragment = rich ? *rich : Clipboard::fromPlainText(payload.text);
    m_view.insertFragment(fragment, QStringLiteral("Put"), payload.linewise, true);
    // Measured by the text's growth, since the insertion may differ in length from the payload:
    // from 10 to 17 characters gives 7.
    return VimRange{int(at), int(std::max<qsizetype>(0, m_view.length() - before))};
}

void TextViewVimBuffer::beginUndoGroup()
{
    // Coalescing is broken before the group opens, so the command does not join the typing before
    // it.
    m_view.undoManager().breakCoalescing();
    m_view.undoManager().beginGroup();
    ++m_groups;
}

void TextViewVimBuffer::endUndoGroup()
{
    // An end without a begin is ignored, which keeps the count from going negative.
    if (m_groups == 0)
        return;
    m_view.undoManager().endGroup();
    // Each Vim command is its own step, even when several arrive in one turn of the event loop.
    if (--m_groups == 0)
        m_view.undoManager().closeOpenGroup();
    m_view.undoManager().breakCoalescing();
}

std::optional<VimRange> TextViewVimBuffer::undo()
{
    TextUndo &undo = m_view.undoManager();
    if (!undo.canUndo())
        return std::nullopt;
    // A copy, because the step changes the view's string; Qt's implicit sharing makes it cheap.
    const QString before = m_view.string();
    undo.undo();
    if (const auto cursor = cursorAfterStep(before, m_view.string()))
        return VimRange{*cursor, 0};
    return selection();
}

std::optional<VimRange> TextViewVimBuffer::redo()
{
    TextUndo &undo = m_view.undoManager();
    // An open group is closed before asking, so the answer does not depend on a half-finished
    // step.
    undo.closeOpenGroup();
    if (!undo.canRedo())
        return std::nullopt;
    const QString before = m_view.string();
    undo.redo();
    if (const auto cursor = cursorAfterStep(before, m_view.string()))
        return VimRange{*cursor, 0};
    return selection();
}

void TextViewVimBuffer::insertNewline() { m_view.keys().splitParagraph(); }

void TextViewVimBuffer::shiftParagraphs(VimRange range, int levels)
{
    for (int i = 0; i < std::abs(levels); ++i) {
        // Read again for each level, as the pass before may have changed the paragraphs. The sign
        // picks the direction: -2 outdents twice.
        const auto paragraphs = m_view.structure().paragraphs(vimBufferRange(range).clamped(m_view.length()));
        if (levels > 0)
            ListEditing::indent(m_view, paragraphs);
        else
            ListEditing::outdent(m_view, paragraphs, QStringLiteral("Outdent"));
    }
}

std::optional<int> TextViewVimBuffer::displayLineMove(int location, int lines, std::optional<double> &goalX)
{
    const TextViewHost *host = m_view.host();
    if (!host)
        return std::nullopt;
    if (!goalX) {
        const QRectF caret = host->caretRect(location);
        // A host without layout answers with a null rectangle, which must not become a goal x of
        // 0.
        if (caret.isNull())
            return std::nullopt;
        goalX = caret.x();
    }
    const auto moved = host->verticalMove(location, lines, *goalX);
    if (!moved)
        return std::nullopt;
    return int(*moved);
}

VimRange TextViewVimBuffer::displayLineRange(int location)
{
    if (const TextViewHost *host = m_view.host())
        if (const auto line = host->displayLine(location))
            return vimBufferRange(*line);
    // Without layout the paragraph's content counts as one display line.
    const Projection::Paragraph paragraph = m_view.structure().paragraph(location);
    return vimBufferRange(paragraph.content);
}

bool TextViewVimBuffer::fold(VimFoldCommand command)
{
    switch (command) {
    // None toggles the fold; otherwise the flag says whether it should be closed.
    case VimFoldCommand::Toggle: return Folding::setFold(m_view, std::nullopt);
    case VimFoldCommand::Open: return Folding::setFold(m_view, false);
    case VimFoldCommand::Close: return Folding::setFold(m_view, true);
    case VimFoldCommand::OpenAll: Folding::expandAll(m_view); return true;
    case VimFoldCommand::CloseAll: Folding::collapseAllSections(m_view); return true;
    }
    return false;
}

std::optional<VimRange> TextViewVimBuffer::hiddenRange(int location) const
{
    if (const auto run = Folding::foldedRun(m_view, location))
        return vimBufferRange(*run);
    return std::nullopt;
}

void TextViewVimBuffer::reveal(int location) { Folding::reveal(m_view, location, QStringLiteral("Expand")); }

int TextViewVimBuffer::lineIndex(int location) const
{
    const QString &text = m_view.string();
    const int at = std::clamp(location, 0, int(text.size()));
    const quint64 revision = m_view.textStorage().revision();
    if (!m_line || m_line->revision != revision)
        m_line = LineMark{revision, 0, 0};
    const QStringView view(text);
    const int from = m_line->location;
    const int index = at >= from ? m_line->index + int(view.mid(from, at - from).count(u'\n'))
                                 : m_line->index - int(view.mid(at, from - at).count(u'\n'));
    // Zero is handled apart because `lastIndexOf` takes -1 as the last character. When no feed is
    // found, -1 plus 1 gives the text's start.
    const int start = at == 0 ? 0 : int(text.lastIndexOf(u'\n', at - 1)) + 1;
    m_line = LineMark{revision, start, index};
    return index;
}

// Carries the mark over edits that cannot shift it: attribute changes and character edits at or
// after its line start. It has to hear every revision in turn: a mark from 7 survives to 8, but is
// dropped at 9, and `lineIndex` then counts from the start again.
void TextViewVimBuffer::noteStorageEdit(int mask, qsizetype editedLocation)
{
    if (!m_line)
        return;
    // A report missed, or lines before the mark changed.
    const quint64 revision = m_view.textStorage().revision();
    if (m_line->revision + 1 != revision || ((mask & TextStorage::EditedCharacters) && editedLocation < m_line->location)) {
        m_line.reset();
        return;
    }
    m_line->revision = revision;
}

} // namespace tovra
