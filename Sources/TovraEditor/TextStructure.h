// Read-only questions about the paragraphs and blocks of one text view's text: paragraph
// ranges, block attributes, attachment and table characters, task rows, headings and folds.
// Reached as `TovraTextView::structure()`; main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"

namespace tovra {

class TextStructure {
public:
    using ResourceParagraph = TovraTextView::ResourceParagraph;
    using ResourceCharacter = TovraTextView::ResourceCharacter;
    using TableCharacter = TovraTextView::TableCharacter;

    explicit TextStructure(const TovraTextView &view) : m_view(view) {}
    TextStructure(const TextStructure &) = delete;
    TextStructure &operator=(const TextStructure &) = delete;

    std::vector<Projection::Paragraph> paragraphs(TextRange range) const { return m_view.paragraphs(range); }
    Projection::Paragraph paragraph(qsizetype location) const { return m_view.paragraph(location); }
    BlockAttribute::Pointer block(qsizetype location) const { return m_view.block(location); }
    std::optional<ResourceParagraph> resourceParagraph(qsizetype location) const
    {
        return m_view.resourceParagraph(location);
    }
    std::vector<ResourceCharacter> resourceCharacters(TextRange range) const { return m_view.resourceCharacters(range); }
    std::vector<TableCharacter> tableCharacters(TextRange range) const { return m_view.tableCharacters(range); }
    std::vector<TaskBlock> taskBlocks(TextRange range) const { return m_view.taskBlocks(range); }
    qsizetype blockIndex(qsizetype location) const { return m_view.blockIndex(location); }
    std::optional<qsizetype> headingLocation(const QString &anchorID) const { return m_view.headingLocation(anchorID); }
    bool isFolded(qsizetype location) const { return m_view.isFolded(location); }

private:
    const TovraTextView &m_view;
};

} // namespace tovra
