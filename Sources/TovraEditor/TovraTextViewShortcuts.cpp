// Markdown line prefixes typed at the start of a plain paragraph turn it into the block they
// stand for the moment the space after them is typed: headings, lists, tasks, quotes and
// the code fence. One undo step, "Format".
#include "TovraEditor/TovraTextView.h"

#include "TovraEditor/CodeBlockEditing.h"
#include "TovraEditor/ListEditing.h"
#include "TovraEditor/StructureEditing.h"

namespace tovra {



namespace {

// Compares the text between the paragraph's start and the caret with the known prefixes, as a
// whole, so a prefix later in the line does not count. A match yields either a list context or a
// heading level, and from it the block attribute for the rebuilt paragraph. That paragraph holds
// what stood after the caret plus a line end, and replaces the old one in a single structural
// change. The fence goes its own way through the code block conversion, and text that matches
// nothing leaves the note as it is.
constexpr qsizetype maxDigits = 9;

} // namespace

// insertText calls this once the space is in the text, so the caret must already stand behind it.
void TovraTextView::applyMarkdownShortcut()
{
    using namespace StructureEditing;
    const qsizetype L = selectedRange().location;
    const Projection::Paragraph A = paragraph(L);
    const qsizetype S = A.content.location;
    const qsizetype E = A.content.end();
    const auto X = blockOf(*this, A);
    // A heading or another block that is not a plain paragraph is left alone, as is a caret with
    // nothing before it.
    if (!X->kind().isParagraph() || S >= L)
        return;
    const QString T = m_storage.text().substring(TextRange(S, L - S));
    // The fence may carry more text, as in "```swift ", but is taken only when nothing follows the
    // caret in the paragraph.
    if (T.startsWith(QLatin1String("```")) && L == E) {
        CodeBlockEditing::convertFenceToCodeBlock(*this, true);
        return;
    }
    const auto &list = X->list();
    bool room = false;
    // A new level fits inside the current one when the innermost level is a container, the depth
    // is within the nesting limit and the paragraph is not a toggle's title.
    if (list && !list->levels.empty() && list->levels.back().kind.isContainer()
        && list->depth() <= maxLevelsForNesting)
        room = !(list->levels.back().kind.isToggle() && isToggleTitle(*this, A, list->levels.back().listID));
    const auto nested = [&](const ListLevel &level, bool checked) {
        ListContext out{list->levels, false, checked};
        out.levels.push_back(level);
        return out;
    };

    // A new top-level item joins the list of the paragraph above when it is of the same kind.
    const auto topLevel = [&](ListKind kind, std::int64_t start = 1) {
        // The start number counts only for a new list: "5. " below an ordered list that can be
        // joined takes that list's level, and the 5 is dropped.
        if (auto joined = ListEditing::previousLevel(*this, A, kind))
            return *joined;
        return newLevel(*this, kind, start);
    };
    std::optional<ListContext> N;
    std::optional<std::int64_t> headingLevel;
    static const QStringList tasks = {QStringLiteral("[] "), QStringLiteral("[ ] "), QStringLiteral("[x] "),
                                      QStringLiteral("[X] ")};
    static const QStringList headings = {QStringLiteral("# "), QStringLiteral("## "), QStringLiteral("### "),
                                         QStringLiteral("#### ")};
    static const QStringList bullets = {QStringLiteral("- "), QStringLiteral("* "), QStringLiteral("+ ")};
    // "12. " loses its last two characters and gives 12. The limit of nine digits keeps the value
    // far inside 64 bits, and the check for 0 to 9 refuses digits of other scripts.
    const auto ordered = [&]() -> std::optional<std::int64_t> {
        if (!T.endsWith(QLatin1String(". ")))
            return std::nullopt;
        const QStringView digits = QStringView(T).chopped(2);
        if (digits.isEmpty() || digits.size() > maxDigits)
            return std::nullopt;
        for (QChar c : digits)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        return digits.toLongLong();
    }();

    if (T == QLatin1String("> ")) {
        if (list)
            return;
        N = ListContext{{newLevel(*this, ListKind::quote())}, false, false};
    } else if (tasks.contains(T)) {
        const bool K = T.contains(u'x', Qt::CaseInsensitive);
        // "- [x] " works in two steps: "- " has already made a bullet item, and "[x] " now swaps
        // its innermost level for a checked task, keeping the outer levels.
        if (list && list->startsItem() && list->levels.back().kind.tag() == ListKind::Tag::bullet) {
            ListContext out = *list;
            out.levels.back() = newLevel(*this, ListKind::task());
            out.continuation = false;
            out.checked = K;
            N = out;
        } else if (list) {
            if (!room)
                return;
            N = nested(newLevel(*this, ListKind::task()), K);
        } else {
            N = ListContext{{topLevel(ListKind::task())}, false, K};
        }
    } else if (headings.contains(T)) {
        // A heading keeps the paragraph's list context. It is refused on a list item's own first
        // paragraph unless that level has room for nested blocks.
        if (list && !list->continuation && !room)
            return;
        // The prefix length without its space is the level: "## " has 3 characters and gives 2.
        headingLevel = T.size() - 1;
    } else if (bullets.contains(T)) {
        if (room)
            N = nested(newLevel(*this, ListKind::bullet()), false);
        else if (list)
            return;
        else
            N = ListContext{{topLevel(ListKind::bullet())}, false, false};
    } else if (ordered) {
        if (room)
            N = nested(newLevel(*this, ListKind::ordered(), *ordered), false);
        else if (list)
            return;
        else
            N = ListContext{{topLevel(ListKind::ordered(), *ordered)}, false, false};
    } else {
        return;
    }

    const BlockAttribute::Pointer made =
        headingLevel ? std::make_shared<const BlockAttribute>(BlockKind::heading(*headingLevel), delegate().makeID(), false, list,
                                                              X->textAlign())
                     : std::make_shared<const BlockAttribute>(BlockKind::paragraph(), std::nullopt, false, N,
                                                              X->textAlign());
    // Taking the text from the caret on is what removes the prefix: "## Plan" becomes "Plan" and a
    // line end, with the caret back at the paragraph's start.
    AttributedText R = retagged(*this, TextRange(L, E - L), made);
    AttributedText end = blockText(*this, QString(QChar(Projection::terminator)), made);
    if (R.isEmpty())
        end.addAttribute(AttributeKey::Marks, TextAttributes::marksValue(MarkSet()), TextRange(0, 1));
    R.append(end);
    replaceStructure(A.full(), R, QStringLiteral("Format"), TextRange(S, 0));
}

} // namespace tovra
