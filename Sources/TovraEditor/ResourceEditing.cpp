// Atom paragraphs stay one U+FFFC and a terminator: edits next to them are redirected, and
// what still lands inside one is split back out after the edit.
#include "TovraEditor/ResourceEditing.h"

#include "TovraEditor/CaptionEditing.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/StructureEditing.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

namespace tovra {



namespace {

const QChar objectCharacter(Projection::attachmentCharacter);

BlockAttribute::Pointer atomBlock(const BlockKind &kind, std::optional<ListContext> list)
{
    return std::make_shared<const BlockAttribute>(kind, std::nullopt, false, std::move(list), std::nullopt);
}

void scrollToSelection(TovraTextView &view)
{
    if (view.host())
        view.host()->scrollRangeToVisible(view.selection().selectedRange());
}

// The atom paragraph holding the whole of `range`.
std::optional<TovraTextView::ResourceParagraph> resourceHolding(const TovraTextView &view, TextRange range)
{
    auto p = view.structure().resourceParagraph(range.location);
    // Measured against the content's end, so a caret on either side of the atom character counts,
    // while a selection that reaches over the terminator does not.
    if (!p || range.end() > p->paragraph.content.end())
        return std::nullopt;
    return p;
}

} // namespace

namespace ResourceEditing {

// Only a selection of exactly the atom character counts; a caret beside it or a longer selection
// gives nothing.
std::optional<TovraTextView::ResourceParagraph> selectedResource(const TovraTextView &view)
{
    const TextRange sel = view.selection().selectedRange();
    if (sel.length != 1)
        return std::nullopt;
    auto p = view.structure().resourceParagraph(sel.location);
    if (!p || p->paragraph.content != sel)
        return std::nullopt;
    return p;
}

// Builds one run of atom paragraphs, each with its own terminator, and places it after an atom, at
// a paragraph's start, or between the two halves of a split paragraph. Kinds that are not atoms
// are skipped, and if none is left the selection is not replaced.
void insertResources(TovraTextView &view, const std::vector<BlockKind> &kinds, const QString &actionName)
{
    using namespace StructureEditing;
    if (view.length() == 0)
        return;
    const TextRange S = view.selection().selectedRange();
    const auto P = view.structure().resourceParagraph(S.location);
    const Projection::Paragraph home = P ? P->paragraph : view.structure().paragraph(S.location);
    const auto list = continued(blockOf(view, home)->list());
    AttributedText replacement;
    for (const BlockKind &kind : kinds) {
        if (!kind.isAtom())
            continue;
        replacement.append(blockText(view, QString(objectCharacter) + newline, atomBlock(kind, list)));
    }
    if (replacement.isEmpty())
        return;
    // An atom that is selected or has the caret beside it is kept, and the new ones go below it.
    // The caret lands before the last new terminator: two atoms inserted at 2 fill 2 to 5, and the
    // caret at 5 sits right after the second.
    if (P && S.end() <= P->paragraph.content.end()) {
        const qsizetype at = P->paragraph.full().end();
        view.replaceStructure(TextRange(at, 0), replacement, actionName,
                              TextRange(at + replacement.length() - 1, 0));
        return;
    }
    const Projection::Paragraph first = view.structure().paragraph(S.location);
    // At a paragraph's start no split is needed: the atoms push the rest down and the caret stays
    // in front of that rest.
    if (S.location == first.content.location) {
        view.replaceStructure(S, replacement, actionName, TextRange(S.location + replacement.length(), 0));
    } else {
        // The text before the selection needs a terminator of its own, carrying its own block, or
        // the first atom would join that paragraph.
        AttributedText built = blockText(view, newline, blockOf(view, first));
        built.append(replacement);
        const Projection::Paragraph last = view.structure().paragraph(S.end());
        // When nothing follows the selection in its paragraph, the old terminator is replaced too,
        // otherwise an empty paragraph would remain below the atoms. For "ab" with the caret at 2,
        // range (2, 1) becomes three characters and the caret goes to 4, just after the atom.
        if (S.end() == last.content.end() && last.hasTerminator) {
            const TextRange range(S.location, last.full().end() - S.location);
            view.replaceStructure(range, built, actionName, TextRange(S.location + built.length() - 1, 0));
        } else {
            view.replaceStructure(S, built, actionName, TextRange(S.location + built.length(), 0));
        }
    }
    scrollToSelection(view);
}

// Puts an empty plain paragraph in the atom's place, in the same list, and leaves the caret there.
// An image takes its caption with it: the range is stretched to the caption's end, so both go in
// one replacement.
void deleteResource(TovraTextView &view, const Projection::Paragraph &paragraph, const BlockAttribute &block,
                    const QString &actionName)
{
    using namespace StructureEditing;
    TextRange range = paragraph.full();
    if (block.kind().isImage())
        if (const auto caption = CaptionEditing::captionParagraph(view, paragraph))
            range = TextRange(range.location, caption->full().end() - range.location);
    view.replaceStructure(range, blockText(view, newline, plainBlock(block.list())), actionName,
                          TextRange(range.location, 0));
}

bool handleReturnAtResource(TovraTextView &view)
{
    using namespace StructureEditing;
    const TextRange S = view.selection().selectedRange();
    const auto P = resourceHolding(view, S);
    if (!P)
        return false;
    const AttributedText empty = blockText(view, newline, plainBlock(continued(P->block->list())));
    const qsizetype start = P->paragraph.content.location;
    // With the caret before the atom, the empty paragraph goes above and the caret moves along
    // with the atom: inserted at 4, the atom shifts to 5 and so does the caret. In the other
    // cases, a selected atom included, the empty paragraph goes below and receives the caret.
    if (S.isEmpty() && S.location == start) {
        view.replaceStructure(TextRange(start, 0), empty, TextUndo::typingName, TextRange(start + 1, 0));
    } else {
        const qsizetype at = P->paragraph.full().end();
        view.replaceStructure(TextRange(at, 0), empty, TextUndo::typingName, TextRange(at, 0));
    }
    scrollToSelection(view);
    return true;
}

std::optional<TextRange> resourceHit(const TovraTextView &view, QPointF point)
{
    TextViewHost *host = view.host();
    const auto index = host ? host->characterIndex(point) : std::nullopt;
    if (!index)
        return std::nullopt;
    // An index at the text's end is pulled back to the last character, so that an atom there can
    // still be found.
    const auto p = view.structure().resourceParagraph(std::min(*index, std::max<qsizetype>(view.length() - 1, 0)));
    if (!p || p->paragraph.content.length != 1)
        return std::nullopt;
    const TextRange atom = p->paragraph.content;
    // The character index alone is not enough, as it may name the atom for a point beside it; the
    // point must lie within the drawn frame.
    const auto frame = host->attachmentFrame(atom.location);
    if (!frame || frame->isEmpty() || !frame->contains(point))
        return std::nullopt;
    return atom;
}

ResourceProvider *provider(const TovraTextView &view)
{
    const ResourceRenderingHook *hook = view.layoutHelpers().resourceRendering;
    return hook ? hook->provider() : nullptr;
}

// False means that nothing was ingested. Once the provider has run the result is true, even if it
// rejected all the items: what it accepted is inserted first, then the rejections are shown
// together.
bool ingestAndInsert(TovraTextView &view, const std::vector<IncomingResource> &items, const QString &actionName)
{
    ResourceProvider *source = provider(view);
    // Nothing is copied into the library for a note that can't take it.
    if (items.empty() || !source || !view.isEditable())
        return false;
    const ResourceIngestResult result = source->ingest(items);
    if (!result.blocks.empty())
        insertResources(view, result.blocks, actionName);
    if (!result.rejected.empty())
        presentRejected(view, result.rejected);
    return true;
}

// One rejection is named in the headline with its reason below; several give a count and one
// "name: reason" line each. The caller rules out an empty list.
RejectionAlert rejectionAlert(const std::vector<ResourceIngestResult::Rejection> &rejected)
{
    if (rejected.size() == 1)
        return {QStringLiteral("\u201C%1\u201D couldn't be added").arg(rejected.front().name), rejected.front().reason};
    QStringList lines;
    for (const auto &r : rejected)
        lines << r.name + QStringLiteral(": ") + r.reason;
    return {QStringLiteral("%1 items couldn't be added").arg(rejected.size()), lines.join(QLatin1Char('\n'))};
}

void presentRejected(const TovraTextView &view, const std::vector<ResourceIngestResult::Rejection> &rejected)
{
    if (rejected.empty())
        return;
    const RejectionAlert alert = rejectionAlert(rejected);
    QWidget *anchor = dynamic_cast<QWidget *>(view.host());
    QWidget *window = anchor ? anchor->window() : nullptr;
    auto *box = new QMessageBox(QMessageBox::Warning, alert.text, alert.text, QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("rejectedResources"));
    box->setInformativeText(alert.informativeText);
    // File names from elsewhere, shown as they are even where they look like markup.
    box->setTextFormat(Qt::PlainText);
    // Qt keeps the informative text in a label of its own, created by setInformativeText, so this
    // lookup has to come after that call. The label may be absent, hence the check.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    showDialog(box, window);
}

// Puts the blocks of the view's atoms back onto a text that corresponds to `from` character by
// character. An atom at 12 with `from` starting at 10 is written at offset 2; offsets outside the
// text are skipped.
void restoreResourceBlocks(const TovraTextView &view, AttributedText &into, TextRange from)
{
    for (const auto &c : view.structure().resourceCharacters(from)) {
        const qsizetype at = c.location - from.location;
        if (at >= 0 && at < into.length())
            into.addAttribute(AttributeKey::Block, AttributeValue(c.block), TextRange(at, 1));
    }
}

} // namespace ResourceEditing

// ---------------------------------------------------------------------------
// The text view's slots

bool TovraTextView::insertTextAtResource(const QString &text, std::optional<TextRange> replacementRange)
{
    using namespace StructureEditing;
    const TextRange range = (replacementRange ? *replacementRange : selectedRange()).clamped(length());
    const auto P = resourceHolding(*this, range);
    if (!P)
        return false;
    const Projection::Paragraph &p = P->paragraph;
    // A single space typed over a selected atom opens it instead of replacing it, provided there
    // is a provider; without one the space is ordinary text.
    if (text == QLatin1String(" ") && range == p.content && ResourceEditing::provider(*this)) {
        ResourceEditing::openSelectedResource(*this);
        return true;
    }
    if (range.isEmpty()) {
        const auto block = plainBlock(continued(P->block->list()));
        AttributedText built(text, style().typingAttributes(block, typingMarks(), std::nullopt, {}));
        built.append(blockText(*this, newline, block));
        // Text typed beside an atom gets a plain paragraph of its own, above if the caret was
        // before the atom and below otherwise. For an atom at 4 to 5 with the caret at 5, "a" is
        // inserted at 6 and the caret goes to 7.
        const qsizetype at = range.location == p.content.location ? p.content.location : p.full().end();
        replaceStructure(TextRange(at, 0), built, TextUndo::typingName, TextRange(at + text.size(), 0));
        return true;
    }
    // Here the atom is selected and the text takes its place, so the list is kept as it is rather
    // than continued.
    const auto block = plainBlock(P->block->list());
    AttributedText built(text, style().typingAttributes(block, typingMarks(), std::nullopt, {}));
    built.append(blockText(*this, newline, block));
    replaceStructure(p.full(), built, TextUndo::typingName, TextRange(p.content.location + text.size(), 0));
    return true;
}

// Makes an empty plain paragraph and puts the caret in it, so that what is entered next does not
// land in the atom's paragraph. The cases match insertTextAtResource: a selected atom is replaced,
// a caret beside one gets a paragraph above or below.
void TovraTextView::moveInputOffResource()
{
    using namespace StructureEditing;
    const TextRange S = selectedRange();
    const auto P = resourceHolding(*this, S);
    if (!P)
        return;
    const Projection::Paragraph &p = P->paragraph;
    const auto list = S.isEmpty() ? continued(P->block->list()) : P->block->list();
    const AttributedText empty = blockText(*this, newline, plainBlock(list));
    if (!S.isEmpty())
        replaceStructure(p.full(), empty, TextUndo::typingName, TextRange(p.content.location, 0));
    else if (S.location == p.content.location)
        replaceStructure(TextRange(p.content.location, 0), empty, TextUndo::typingName,
                         TextRange(p.content.location, 0));
    else
        replaceStructure(TextRange(p.full().end(), 0), empty, TextUndo::typingName, TextRange(p.full().end(), 0));
}

// True means the key is used up, even when only the selection moved or, before an atom at the
// text's start, nothing happened. False leaves the deletion to the caller. Text is not joined to
// an atom: where that would happen, the atom is selected or the caret moves instead.
bool TovraTextView::deleteBackwardAtResource()
{
    using namespace StructureEditing;
    const TextRange S = selectedRange();
    const QString deleteName = QStringLiteral("Delete");
    if (const auto P = resourceHolding(*this, S)) {
        const Projection::Paragraph &p = P->paragraph;
        if (!S.isEmpty() || S.location == p.content.end()) {
            ResourceEditing::deleteResource(*this, p, *P->block, deleteName);
        } else if (p.content.location > 0) {
            // The character before the atom is the terminator of the paragraph above. If that
            // paragraph is an atom it is selected, if it has text the caret goes to its end, and
            // if it is empty it is removed.
            const Projection::Paragraph q = paragraph(p.content.location - 1);
            if (resourceParagraph(q.content.location))
                setSelectedRange(q.content);
            else if (q.content.length > 0)
                setSelectedRange(TextRange(q.content.end(), 0));
            else
                replaceStructure(TextRange(q.content.location, 1), AttributedText(), deleteName,
                                 TextRange(q.content.location, 0));
        }
        return true;
    }
    if (!S.isEmpty())
        return false;
    const Projection::Paragraph c = paragraph(S.location);
    if (S.location != c.content.location || c.content.location == 0)
        return false;
    const auto q = resourceParagraph(c.content.location - 1);
    if (!q)
        return false;
    // A list item that is not a continuation is not handled here, even directly below an atom.
    if (const auto &list = blockOf(*this, c)->list(); list && !list->continuation)
        return false;
    // With text after the caret, the atom above is only selected, so removing it takes a second
    // press. An empty paragraph goes away by deleting the atom's terminator: for an atom at 4, the
    // character at 5 is removed and the caret stays at 5.
    if (c.content.length > 0)
        setSelectedRange(q->paragraph.content);
    else
        replaceStructure(TextRange(q->paragraph.content.end(), 1), AttributedText(), deleteName,
                         TextRange(q->paragraph.content.end(), 0));
    return true;
}

// Mirrors deleteBackwardAtResource with the same meaning of the result: before an atom it deletes
// it, after one it deals with the paragraph below, and at the end of ordinary text it looks for an
// atom that follows.
bool TovraTextView::deleteForwardAtResource()
{
    using namespace StructureEditing;
    const TextRange S = selectedRange();
    const QString deleteName = QStringLiteral("Delete");
    if (const auto P = resourceHolding(*this, S)) {
        const Projection::Paragraph &p = P->paragraph;
        if (!S.isEmpty() || S.location == p.content.location) {
            ResourceEditing::deleteResource(*this, p, *P->block, deleteName);
        } else if (const auto n = next(*this, p)) {
            if (resourceParagraph(n->content.location))
                setSelectedRange(n->content);
            else if (n->content.length > 0)
                setSelectedRange(TextRange(n->content.location, 0));
            else
                replaceStructure(TextRange(p.content.end(), 1), AttributedText(), deleteName,
                                 TextRange(p.content.end(), 0));
        }
        return true;
    }
    if (!S.isEmpty())
        return false;
    const Projection::Paragraph c = paragraph(S.location);
    const auto n = next(*this, c);
    if (S.location != c.content.end() || !n)
        return false;
    const auto atom = resourceParagraph(n->content.location);
    if (!atom)
        return false;
    // Text above the atom is kept and the atom gets selected. An empty paragraph is removed whole,
    // which leaves the caret directly before the atom.
    if (c.content.length > 0)
        setSelectedRange(atom->paragraph.content);
    else
        replaceStructure(c.full(), AttributedText(), deleteName, TextRange(c.content.location, 0));
    return true;
}

// ---------------------------------------------------------------------------
// The repair

namespace {

// One paragraph to be replaced, with its new text and a table that leads old caret offsets to new
// ones. Old offsets count from the paragraph's start, fresh ones from the start of the new text;
// an entry's length is the old one, strays included.
struct Rebuilt {
    Projection::Paragraph paragraph;
    AttributedText text;
    struct Entry {
        qsizetype old = 0;
        qsizetype length = 0;
        qsizetype fresh = 0;
        bool isText = false;
        std::vector<qsizetype> removed; // stray characters dropped from a text piece, as old offsets
    };
    std::vector<Entry> entries;

    qsizetype oldLength() const { return paragraph.full().length; }
    qsizetype map(qsizetype x) const
    {
        const qsizetype N = text.length();
        if (x >= oldLength())
            return N;
        // Where an atom and text touch, an offset belongs to both entries, and the first pass
        // prefers the text. If an atom followed by "ab" is split, old offset 1 maps to 2, before
        // the "a", and not to 1, behind the atom.
        for (int pass = 0; pass < 2; ++pass)
            for (const Entry &e : entries)
                if ((pass == 1 || e.isText) && e.old <= x && x <= e.old + e.length) {
                    // The caret stays on its character when strays before it went.
                    const auto gone = std::count_if(e.removed.begin(), e.removed.end(),
                                                    [x](qsizetype r) { return r < x; });
                    return std::min(N - 1, e.fresh + (x - e.old) - qsizetype(gone));
                }
        // Offsets in characters that were dropped go to the next piece that was kept, or else
        // before the last terminator.
        for (const Entry &e : entries)
            if (e.old >= x)
                return e.fresh;
        return std::max<qsizetype>(0, N - 1);
    }
};

} // namespace

// Restores the rule that an atom character stands alone in its paragraph. It collects the broken
// paragraphs near the edit, works out the caret from the old offsets, and only then replaces them.
// The selection is touched only if something was rebuilt, and then it becomes a caret.
void TovraTextView::repairResourceBlocks(TextRange around)
{
    using namespace StructureEditing;
    const qsizetype L = length();
    if (L == 0)
        return;
    const AttributedText &text = m_storage.text();
    // One character more on each side brings in the paragraphs that touch the edit: a caret at 5
    // in a text of 10 scans 4 to 5.
    const qsizetype start = std::max<qsizetype>(0, std::min(around.location, L) - 1);
    const qsizetype end = std::min(std::max(around.end(), around.location) + 1, L);
    const TextRange scanned(start, std::max<qsizetype>(0, end - start));
    // A real atom needs both the object character and an atom's block. The character without such
    // a block is a stray to be removed; other characters with such a block are text that took on
    // the atom's attributes.
    const auto validAtom = [&](qsizetype i) -> BlockAttribute::Pointer {
        if (text.characterAt(i) != objectCharacter)
            return nullptr;
        auto b = Projection::blockAttribute(text, i);
        return b->kind().isAtom() ? b : nullptr;
    };

    std::vector<Rebuilt> rebuilt;
    for (const auto &p : Projection::paragraphs(text, scanned)) {
        if (p.full().length == 0)
            continue;
        const TextRange C = p.content;
        const auto B = Projection::blockAttribute(text, C.location);
        if (!B->kind().isAtom()) {
            const TextRange seen = C.intersection(scanned);
            if (seen.isEmpty() || text.indexOf(QChar(objectCharacter), seen) < 0)
                continue;
        } else if (C.length == 1 && validAtom(C.location)) {
            continue;
        }
        struct Piece {
            qsizetype location;
            qsizetype length;
            BlockAttribute::Pointer atom; // null for text
        };
        // Cuts the content at its real atoms. "a", an atom and "b" give three pieces; strays stay
        // inside their text piece for now and are only noted.
        std::vector<Piece> pieces;
        std::vector<qsizetype> strays;
        qsizetype textStart = C.location;
        for (qsizetype i = C.location; i < C.end(); ++i) {
            if (text.characterAt(i) != objectCharacter)
                continue;
            if (auto a = validAtom(i)) {
                if (i > textStart)
                    pieces.push_back({textStart, i - textStart, nullptr});
                pieces.push_back({i, 1, std::move(a)});
                textStart = i + 1;
            } else {
                strays.push_back(i);
            }
        }
        if (C.end() > textStart)
            pieces.push_back({textStart, C.end() - textStart, nullptr});

        // The block for a first text piece that has none of its own: text must not keep an atom's
        // block, so a plain one in the same list stands in.
        const BlockAttribute::Pointer T = B->kind().isAtom() ? plainBlock(B->list()) : B;
        Rebuilt r{p, AttributedText(), {}};
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const Piece &piece = pieces[k];
            if (piece.atom) {
                // Only an atom that opens an atom paragraph keeps the list as it was; the others
                // continue it.
                const auto list = (k == 0 && B->kind().isAtom()) ? B->list() : continued(B->list());
                const auto block = withList(*piece.atom, list);
                AttributedText atom = text.attributedSubstring(TextRange(piece.location, 1));
                atom.addAttribute(AttributeKey::Block, AttributeValue(block), TextRange(0, 1));
                r.entries.push_back({piece.location - C.location, 1, r.text.length(), false, {}});
                r.text.append(atom);
                r.text.append(blockText(*this, newline, block));
                continue;
            }
            qsizetype i = piece.location;
            qsizetype n = piece.length;
            // Spaces right behind an atom are dropped if they carry an atom's block, while spaces
            // with a text block stay. A piece made only of dropped spaces disappears.
            if (k > 0 && pieces[k - 1].atom)
                while (n > 0 && text.characterAt(i) == QLatin1Char(' ') && Projection::blockAttribute(text, i)->kind().isAtom()) {
                    ++i;
                    --n;
                }
            if (n == 0)
                continue;
            BlockAttribute::Pointer block;
            // The first block in the piece that is not an atom's is given to all of it, since a
            // paragraph has one block.
            text.enumerateRuns(TextRange(i, n), [&](TextRange, const AttributeSet &a) {
                if (block)
                    return;
                auto b = TextAttributes::blockAttribute(a.value(AttributeKey::Block));
                if (!b->kind().isAtom())
                    block = std::move(b);
            });
            if (!block)
                block = k == 0 ? T : plainBlock(continued(B->list()));
            AttributedText copy = text.attributedSubstring(TextRange(i, n));
            copy.addAttribute(AttributeKey::Block, AttributeValue(block), TextRange(0, n));
            std::vector<qsizetype> removed;
            // Goes from the back so that the remaining offsets still hold: with strays at 3 and 7
            // in a piece starting at 2, offset 5 is removed before offset 1.
            for (auto it = strays.rbegin(); it != strays.rend(); ++it)
                if (*it >= i && *it < i + n) {
                    copy.replaceCharacters(TextRange(*it - i, 1), QString(), AttributeSet());
                    removed.push_back(*it - C.location);
                }
            if (copy.isEmpty())
                continue;
            r.entries.push_back({i - C.location, n, r.text.length(), true, std::move(removed)});
            r.text.append(copy);
            r.text.append(blockText(*this, newline, block));
        }
        // Nothing is left when, for instance, an atom paragraph has lost its character. It becomes
        // an empty plain paragraph instead of vanishing.
        if (r.text.isEmpty())
            r.text = blockText(*this, newline, T);
        rebuilt.push_back(std::move(r));
    }
    if (rebuilt.empty())
        return;

    const qsizetype L0 = selectedRange().location;
    qsizetype shift = 0;
    // Paragraphs wholly before the caret move it by their growth, the one that holds it by its
    // map, and later ones not at all. This has to be done while the old offsets still apply.
    for (const Rebuilt &r : rebuilt) {
        const qsizetype pStart = r.paragraph.content.location;
        if (L0 >= pStart + r.oldLength())
            shift += r.text.length() - r.oldLength();
        else if (L0 >= pStart)
            shift += r.map(L0 - pStart) - (L0 - pStart);
    }

    const auto guard = m_pipeline.repairingResources();
    // Read before the replacements, so that the undo step keeps the name of the action that led to
    // the repair.
    const QString name = m_undo.undoActionName().isEmpty() ? TextUndo::typingName : m_undo.undoActionName();
    // From the last paragraph to the first, because the stored ranges refer to the old text and an
    // earlier replacement would shift the later ones.
    for (auto it = rebuilt.rbegin(); it != rebuilt.rend(); ++it) {
        m_pipeline.markStructural();
        if (!shouldChangeText(it->paragraph.full(), it->text.string()))
            continue;
        replaceCharacters(it->paragraph.full(), it->text);
        didChangeText();
        if (!name.isEmpty())
            m_undo.setActionName(name);
    }
    // Leads the old starts to the new ones, front to back: if the first paragraph grew from 4 to 5
    // characters, one that started at 10 is recorded at 11.
    qsizetype delta = 0;
    for (const Rebuilt &r : rebuilt) {
        m_pipeline.recordCanonical(TextRange(r.paragraph.content.location + delta, r.text.length()));
        delta += r.text.length() - r.oldLength();
    }
    // The rebuilt paragraphs are sound: no second repair for them.
    m_pipeline.takeResource();
    const qsizetype caret = std::max<qsizetype>(0, std::min(L0 + shift, length() - 1));
    m_selectedRanges = {TextRange(caret, 0)};
}

} // namespace tovra
