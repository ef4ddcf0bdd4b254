/*
 * Reacts to each storage report by restyling the edited text and then passing the range to the
 * view's layout helpers and the highlighter, in that order. The range grows to whole paragraphs
 * for structural edits, undo and redo, and the helpers receive the grown range. The flags in the
 * header guard the restyling pass, so reports raised while one is set get no further than the
 * first notification and the gutter. The static functions work only from the text and ranges they
 * are given, and probe paragraphs through Projection.
 */
#include "TovraEditor/EditorTextSystem.h"

#include "TovraEditor/TovraTextView.h"
#include "TovraText/Projection.h"

namespace tovra {

void EditorTextSystem::processEditing(TextStorage &storage, const TextStorage::EditReport &report)
{
    TovraTextView *view = textView;
    if (view)
        view->notify(&TextViewObserver::storageReported, report);
    if (view && view->layoutHelpers().lineNumberGutter)
        view->layoutHelpers().lineNumberGutter->redisplay();
    // The first observer call and the gutter redraw above run even for reports that stop here. The
    // pending restyleOnly is taken only after this check, so a nested report cannot use it up.
    if (restyling || applyingSyntax || applyingDisplayAttributes || !view)
        return;
    // Meant for this report only.
    const auto restyleOnly = std::exchange(this->restyleOnly, std::nullopt);
    // Stays set until the helpers below have finished, so a report caused by their own attribute
    // writes returns at the check above instead of starting another pass.
    restyling = true;
    const bool undoOrRedo = storage.undoOrRedoInProgress || (undoManager && undoManager->isReplaying());
    const bool structural = view->pipeline().takeStructural();
        std::optional<TextRange> skip;
    // The paragraph holding an input method's marked text is handed to the style as a range to
    // skip, while the composition is still open.
    if (view->selection().hasMarkedText())
        skip = view->structure().paragraph(view->selection().markedRange().location).full();

    TextRange range = report.editedRange;
    // Undo and redo ignore the narrowed list and take the full paragraph route below.
    if (restyleOnly && !undoOrRedo) {
        style().restyle(storage, *restyleOnly, true);
    } else if (undoOrRedo || structural) {
        range = restyleRange(report.editedRange, storage.text());
        style().restyle(storage, range, skip, true, false);
        // The run starts where the restyled range ends, so list paragraphs after the edit get
        // their markers refreshed without being restyled in full.
        if (const auto run = followingListRun(range.end(), storage.text()))
            style().refreshMarkers(storage, *run);
    } else if (!range.isEmpty()) {
        style().restyle(storage, range, skip, false, true);
    }
    // Observers get the range as reported, not the widened one, and only when characters changed,
    // not for attribute edits alone.
    if (report.mask & TextStorage::EditedCharacters)
        view->notify(&TextViewObserver::charactersEdited, report.editedRange, report.changeInLength);
    if (view->layoutHelpers().resourceRendering)
        view->layoutHelpers().resourceRendering->attach(range, storage);
    if (view->layoutHelpers().foldLayout)
        view->layoutHelpers().foldLayout->noteEdit(range, undoOrRedo || structural, storage);
    if (view->layoutHelpers().floatLayout)
        view->layoutHelpers().floatLayout->noteEdit(range, storage);
    if (view->layoutHelpers().tableOfContents)
        view->layoutHelpers().tableOfContents->noteEdit(range, undoOrRedo || structural, storage);
    if (highlighting)
        highlighting->textChanged(range);
    restyling = false;
}

// Starts at the beginning of the paragraph holding the edit and ends just past the first
// terminator found from the edit's end.
TextRange EditorTextSystem::restyleRange(TextRange edited, const AttributedText &string)
{
    const qsizetype length = string.length();
    if (length <= 0)
        return TextRange(0, 0);
    const qsizetype start = Projection::paragraphStart(string, std::min(length, edited.location));
    const qsizetype end0 = edited.end();
    // The unit after the edit is included. For an edit at 5 of length 1 in 20 units, capped is 7
    // and the search starts at 6; a terminator at 9 gives an end of 10. An edit ending at 20 is
    // capped to 20 and searches from 19.
    const qsizetype capped = std::min(end0 + 1, length);
    const auto terminator = Projection::nextTerminator(string, end0 + 1 > 0 ? capped - 1 : 0);
    const qsizetype end = terminator ? std::min(*terminator + 1, length) : capped;
    return TextRange(start, std::max<qsizetype>(0, end - start));
}

std::optional<TextRange> EditorTextSystem::followingListRun(qsizetype location, const AttributedText &text)
{
    qsizetype position = location;
    while (position < text.length()) {
        if (!Projection::blockAttribute(text, position)->list())
            break;
        const auto terminator = Projection::nextTerminator(text, position);
        if (!terminator)
            break;
        position = *terminator + 1;
    }
    if (position <= location)
        return std::nullopt;
    return TextRange(location, position - location);
}

namespace {

// The request's probe range: at least one unit, inside the text.
TextRange probeRange(qsizetype length, TextRange checked)
{
    // A caret request at the end still needs a unit to look at: in 10 units, location 10 with
    // length 0 becomes location 9 with length 1. For empty text the intersection leaves nothing.
    const qsizetype location = std::min(std::max<qsizetype>(length - 1, 0), checked.location);
    return TextRange(location, std::max<qsizetype>(checked.length, 1)).intersection(TextRange(0, length));
}

bool touchesCode(const AttributedText &text, TextRange probe)
{
    for (const auto &p : Projection::paragraphs(text, probe))
        if (Projection::blockAttribute(text, p.content.location)->kind().isCodeBlock())
            return true;
    return false;
}

} // namespace

bool EditorTextSystem::shouldCheck(const AttributedText &text, TextRange checked)
{
    // Empty text has no paragraph to look up, so it counts as checkable.
    if (text.isEmpty())
        return true;
    // One paragraph outside code is enough to let a mixed request through; keptResults then drops
    // the results that touch code.
    for (const auto &p : Projection::paragraphs(text, probeRange(text.length(), checked)))
        if (!Projection::blockAttribute(text, p.content.location)->kind().isCodeBlock())
            return true;
    return false;
}

// Returns positions in ascending order rather than ranges, so the caller can pick the matching
// entries from its own list.
std::vector<std::size_t> EditorTextSystem::keptResults(const AttributedText &text,
                                                       const std::vector<TextRange> &results)
{
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (text.isEmpty() || !touchesCode(text, probeRange(text.length(), results[i])))
            kept.push_back(i);
    return kept;
}

AttributeSet EditorTextSystem::normalisedTypingAttributes(const AttributeSet &proposed) const
{
    const BlockAttribute::Pointer block = TextAttributes::blockAttribute(proposed.value(AttributeKey::Block));
    const MarkSet marks = TextAttributes::marks(proposed.value(AttributeKey::Marks));
    std::optional<QString> link;
    // A link value that is not a string is treated as no link.
    if (const AttributeValue *v = proposed.value(AttributeKey::Link); v && v->asString())
        link = *v->asString();
    return style().typingAttributes(block, marks, link, TextAttributes::colors(proposed));
}

} // namespace tovra
