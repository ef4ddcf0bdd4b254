// Inserting copied blocks at the selection as one undoable edit: whether the first block
// merges into the paragraph at the caret, whether the last one closes its paragraph, and
// how pasted blocks join the list or container the caret is in.
#include "TovraEditor/TovraTextView.h"

namespace tovra {

namespace {

constexpr std::size_t maxListLevels = 32;

QString asLines(QString text)
{
    text.replace(QChar(Projection::terminator), QChar(Projection::lineSeparator));
    return text;
}

} // namespace

void TovraTextView::insertFragment(const FragmentCodec::Fragment &fragment, const QString &actionName,
                                   bool wholeBlocks, bool exact, const std::map<QString, TaskRecord> *taskSnapshots)
{
    static const std::map<QString, TaskRecord> noSnapshots;
    std::vector<Block> blocks = prepareTaskBlocksForPaste(fragment.blocks, taskSnapshots ? *taskSnapshots : noSnapshots);
    if (blocks.empty())
        return;
    const bool closedEnd = fragment.closedEnd;
    const AttributedText &text = m_storage.text();
    const TextRange selection = selectedRange();
    const Projection::Paragraph target = paragraph(selection.location);
    const qsizetype u = target.content.location;
    const qsizetype n = target.content.length;
    const BlockAttribute::Pointer A = Projection::blockAttribute(text, u);
    const bool hasAtom = std::any_of(blocks.begin(), blocks.end(), [](const Block &b) { return b.kind.isAtom(); });

    // Into a code block: the fragment's text becomes lines of it.
    if (A->kind().isCodeBlock() && !exact && !hasAtom) {
        QStringList texts;
        for (const Block &b : blocks)
            texts << b.plainText();
        QString joined = texts.join(QChar(Projection::terminator));
        if (closedEnd)
            joined += QChar(Projection::terminator);
        joined = asLines(joined);
        m_pipeline.markStructural();
        if (shouldChangeText(selection, joined)) {
            replaceCharacters(selection, AttributedText(joined, style().typingAttributes(A, {}, std::nullopt, {})));
            m_selectedRanges = {TextRange(selection.location + joined.size(), 0)};
            didChangeText();
            m_undo.setActionName(actionName);
            setSelectedRanges(m_selectedRanges);
        }
        createTasks();
        return;
    }

    const bool empty = n == 0;
    const bool atStart = selection.location == u;
    const bool same = Projection::paragraphStart(m_storage.text(), std::min(selection.end(), std::max<qsizetype>(length() - 1, 0))) == u;
    const std::size_t count = blocks.size();
    const Block &first = blocks.front();
    const bool whole = wholeBlocks || (!exact && (closedEnd || count > 1));
    const bool own = first.kind.isAtom() || (atStart && whole) || (empty && same && first.kind.isCodeBlock());
    const bool replace = empty && same;
    const bool terminate = atStart && !exact && !closedEnd && count > 1 && (!empty || !same);

    for (Block &b : blocks) {
        if (b.kind.isHeading()) {
            b.anchorID = delegate().makeID();
            b.collapsed = false;
        }
    }
    if (const auto &list = A->list(); list && !wholeBlocks) {
        const std::vector<ListLevel> &V = list->levels;
        for (Block &b : blocks)
            if (b.kind.isParagraph() && !b.list)
                b.list = ListContext{V, false, false};
        for (Block &b : blocks)
            if (!b.list && b.kind.isAtom())
                b.list = ListContext{V, true, list->checked};
        if (!V.empty() && !V.back().kind.hasItems()) {
            for (Block &b : blocks) {
                if (!b.list) {
                    b.list = ListContext{V, false, false};
                    continue;
                }
                const auto &levels = b.list->levels;
                if (!levels.empty() && levels.front().listID == V.front().listID)
                    continue;
                if (levels.size() + V.size() > maxListLevels)
                    continue;
                std::vector<ListLevel> joined = V;
                joined.insert(joined.end(), levels.begin(), levels.end());
                b.list->levels = std::move(joined);
            }
        }
    }

    // The text, block by block.
    AttributedText built;
    const auto plainRuns = [&](const BlockAttribute::Pointer &attribute) {
        return style().typingAttributes(attribute, {}, std::nullopt, {});
    };
    for (std::size_t i = 0; i < count; ++i) {
        const Block &b = blocks[i];
        const BlockAttribute::Pointer attribute = (i == 0 && !own) ? A : BlockAttribute::make(b);
        const bool code = attribute->kind().isCodeBlock();
        if (b.kind.isAtom())
            built.append(QString(QChar(Projection::attachmentCharacter)), plainRuns(attribute));
        for (const Inline &run : b.inlines) {
            if (run.isHardBreak()) {
                built.append(QString(QChar(Projection::lineSeparator)), plainRuns(attribute));
                continue;
            }
            built.append(asLines(run.text), style().typingAttributes(attribute, code ? MarkSet() : run.marks, run.link,
                                                                     run.colors));
        }
        if (i + 1 < count || closedEnd || terminate)
            built.append(QString(QChar(Projection::terminator)), plainRuns(attribute));
    }

    m_pipeline.markStructural();
    TextRange range = selection;
    qsizetype caret = selection.location + built.length();
    if (closedEnd && replace && !exact && !built.isEmpty()) {
        range = target.full();
        caret = u + built.length() - 1;
    }
    if (shouldChangeText(range, built.string())) {
        replaceCharacters(range, built);
        m_selectedRanges = {TextRange(caret, 0)};
        didChangeText();
        m_undo.setActionName(actionName);
        setSelectedRanges(m_selectedRanges);
    }
    if (m_host)
        m_host->scrollRangeToVisible(selectedRange());
    createTasks();
}

} // namespace tovra
