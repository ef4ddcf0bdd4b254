/*
 * Looks assistant commands up in one table by key, runs a chosen one through the view's delegate,
 * and writes a finished result into the note. Running and placing are separate steps: perform()
 * hands the command to the delegate and changes no text, while placeAssistantBlocks() takes blocks
 * and edits through the view's change calls. Placement first settles a range; an empty range means
 * insertion and a non-empty one means replacement, and that alone decides how headings and
 * reference blocks are treated. A placement below the selection gets its position from the list
 * and section structure around the selection's last character.
 */
#include "TovraEditor/AssistantEditing.h"

#include "TovraEditor/BlockMoving.h"

#include "TovraEditor/TovraTextView.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"

namespace tovra::AssistantEditing {

namespace {

struct AssistantCommandName {
    AssistantCommand command;
    const char *raw;
    const char *title;
};

// Both lookup directions scan this table, so a command without a row has an empty key and title
// and can't be reached from a menu string.
const AssistantCommandName kAssistantCommandNames[] = {
    {AssistantCommand::summarize, "summarize", "Summarize"},
    {AssistantCommand::actionItems, "actionItems", "Find Action Items"},
    {AssistantCommand::translate, "translate", "Translate\u2026"},
    {AssistantCommand::title, "title", "Suggest a Title"},
    {AssistantCommand::writingTools, "writingTools", "Proofread and Rewrite\u2026"},
};

// The end of the unit holding the selection's last character: a whole quote, callout or toggle;
// a top-level list item with everything nested under it; otherwise the paragraph.
qsizetype assistantBelowBoundary(const TovraTextView &view)
{
    const AttributedText &text = view.textStorage().text();
    const TextRange sel = view.selection().selectedRange();
    // A selection covering 5 to 8 ends on character 7. Using its end, 8, could pick the following
    // paragraph when the selection stops right after a terminator.
    const qsizetype last = sel.isEmpty() ? sel.location : sel.end() - 1;
    const auto paragraphs = Projection::paragraphs(text.string(), TextRange(0, text.length()));
    std::vector<Projection::Paragraph> all;
    // Empty paragraphs are dropped because the attribute lookups below need a first character to
    // read.
    for (const auto &p : paragraphs)
        if (!p.full().isEmpty())
            all.push_back(p);
    // Nothing matches when the caret stands after the last character of the text; the result then
    // goes at the very end.
    const auto at = std::find_if(all.begin(), all.end(), [&](const auto &p) { return p.full().contains(last); });
    if (at == all.end())
        return text.length();
    const auto listOf = [&](std::size_t i) { return Projection::blockAttribute(text, all[i].content.location)->list(); };
    const std::size_t index = std::size_t(at - all.begin());
    const auto list = listOf(index);
    if (!list || list->levels.empty()) {
        // The paragraph's own move unit: a collapsed heading goes with the section it hides.
        const auto table = BlockMoving::paragraphs(view);
        // The unit may reach past this paragraph but can't pull the boundary back before its end,
        // hence the max.
        if (const auto i = BlockMoving::paragraphIndex(all[index].content.location, table))
            if (const auto unit = BlockMoving::moveUnit(*i, table, false))
                return std::max(unit->range.end(), all[index].full().end());
        return all[index].full().end();
    }
    const ListLevel outer = list->levels.front();
    // Neighbours belong together when their outermost level has the same list ID, however deeply
    // they are nested inside it.
    const auto sameOuter = [&](std::size_t i) {
        const auto l = listOf(i);
        return l && !l->levels.empty() && l->levels.front().listID == outer.listID;
    };
    std::size_t end = index;
    // For a container the start doesn't matter: walking forward to the last paragraph with the
    // same outer ID finds its end.
    if (outer.kind.isContainer()) {
        while (end + 1 < all.size() && sameOuter(end + 1))
            ++end;
        return all[end].full().end();
    }
    // Walks back to the paragraph that starts the top-level item, passing nested items and
    // continuation paragraphs. If the list begins without such a paragraph, the selected paragraph
    // alone is the unit.
    std::size_t root = index;
    for (;;) {
        const auto l = listOf(root);
        if (l && l->depth() <= 1 && l->startsItem())
            break;
        if (root == 0 || !sameOuter(root - 1))
            return all[index].full().end();
        --root;
    }
    // Extends from the item's start to just before the next top-level item. With A, nested a1,
    // nested a2, then B, a selection in a1 goes back to A, forward to a2, and returns the end of
    // a2.
    end = root;
    while (end + 1 < all.size() && sameOuter(end + 1)) {
        const auto l = listOf(end + 1);
        if (l->depth() <= 1 && l->startsItem())
            break;
        ++end;
    }
    return all[end].full().end();
}

} // namespace

QString rawValue(AssistantCommand command)
{
    for (const auto &name : kAssistantCommandNames)
        if (name.command == command)
            return QLatin1String(name.raw);
    return {};
}

std::optional<AssistantCommand> command(const QString &raw)
{
    for (const auto &name : kAssistantCommandNames)
        if (raw == QLatin1String(name.raw))
            return name.command;
    return std::nullopt;
}

QString title(AssistantCommand command)
{
    // Titles contain an ellipsis outside ASCII, so they are decoded as UTF-8, while the plain
    // ASCII keys can be read as Latin-1.
    for (const auto &name : kAssistantCommandNames)
        if (name.command == command)
            return QString::fromUtf8(name.title);
    return {};
}

void perform(TovraTextView &view, const CommandSender &sender)
{
    const auto raw = sender.menuString();
    const auto chosen = raw ? command(*raw) : std::nullopt;
    if (!chosen)
        return;
    // A recognised command that can't run beeps, whereas a sender naming no known command is
    // ignored silently above. These conditions match isEnabled(), so change both together.
    if (!view.isEditable() || *chosen == AssistantCommand::writingTools || !view.delegate().offersAssistant()) {
        EditorCommands::beep(view);
        return;
    }
    view.delegate().runAssistant(*chosen);
}

bool isEnabled(const TovraTextView &view, const CommandSender &sender)
{
    const auto raw = sender.menuString();
    const auto chosen = raw ? command(*raw) : std::nullopt;
    if (!chosen || *chosen == AssistantCommand::writingTools)
        return false;
    return view.isEditable() && view.delegate().offersAssistant();
}

void placeAssistantBlocks(TovraTextView &view, std::vector<Block> blocks, AssistantPlacement placement,
                          const QString &actionName)
{
    const qsizetype length = view.length();
    // With zero length ruled out here, replaceNote always has a non-empty range and takes the
    // replacement branch below.
    if (blocks.empty() || !view.isEditable() || view.selection().hasMarkedText() || length == 0)
        return;
    TextRange range;
    switch (placement) {
    case AssistantPlacement::replaceSelection: {
        // The selection is widened to whole paragraphs, last terminator included, so that whole
        // blocks replace whole blocks.
        const auto touched = view.structure().paragraphs(view.selection().selectedRange());
        const qsizetype start = touched.front().content.location;
        range = TextRange(start, touched.back().full().end() - start);
        break;
    }
    case AssistantPlacement::belowSelection: range = TextRange(assistantBelowBoundary(view), 0); break;
    case AssistantPlacement::top: range = TextRange(0, 0); break;
    case AssistantPlacement::bottom: range = TextRange(length, 0); break;
    case AssistantPlacement::replaceNote: range = TextRange(0, length); break;
    }

    // Old anchors are handed out in document order, one per new heading. With old anchors A and B
    // and three new headings, the headings get A, B and a fresh ID; surplus old anchors are
    // dropped.
    if (!range.isEmpty()) {
        std::vector<QString> anchors;
        for (const Block &old : Projection::blocks(view.textStorage().text(), range))
            if (old.kind.isHeading() && old.anchorID)
                anchors.push_back(*old.anchorID);
        std::size_t next = 0;
        for (Block &b : blocks)
            if (b.kind.isHeading())
                b.anchorID = next < anchors.size() ? anchors[next++] : view.delegate().makeID();
    } else {
        // Filtering comes before the emptiness check, since a result made up of nothing but task
        // and event blocks has nothing left to insert.
        std::erase_if(blocks, [](const Block &b) {
            return b.kind.tag() == BlockKind::Tag::taskRef || b.kind.tag() == BlockKind::Tag::eventRef;
        });
        // The text already in the note keeps its anchors, so inserted headings take new ones, and
        // they start expanded so that they don't hide what follows them.
        for (Block &b : blocks) {
            if (b.kind.isHeading()) {
                b.anchorID = view.delegate().makeID();
                b.collapsed = false;
            }
        }
        if (blocks.empty()) {
            EditorCommands::beep(view);
            return;
        }
    }

    const AttributedText placed = Projection::attributedString(blocks, view.style());
    view.pipeline().markStructural();
    // The view may refuse the change; nothing has been replaced by then. An accepted edit must run
    // through replaceCharacters() and didChangeText() in this order.
    if (!view.shouldChangeText(range, placed.string()))
        return;
    view.replaceCharacters(range, placed);
    view.didChangeText();
    view.undoManager().setActionName(actionName);
    // Stops one character short of the placed text's end, before its last terminator: 12
    // characters placed at 40 put the caret at 51, not at 52 in the next paragraph.
    view.selection().setSelectedRange(TextRange(range.location + placed.length() - 1, 0));
}

} // namespace tovra::AssistantEditing
