// The editor's mutable text with editing batches: changes made between
// beginEditing/endEditing are reported once, as one edit report, when the outermost
// batch ends (or at once outside a batch). Main thread only; snapshots are O(1)
// copies that may be read anywhere.
#pragma once

#include "TovraText/AttributedText.h"

#include <functional>
#include <optional>
#include <vector>

namespace tovra {

class TextStorage {
public:
    enum EditMask : int { EditedAttributes = 1, EditedCharacters = 2 };

    // What a batch changed: the edited range in final coordinates and the net change in length.
    struct EditReport {
        int mask = 0;
        TextRange editedRange;
        qsizetype changeInLength = 0;
        friend bool operator==(const EditReport &, const EditReport &) = default;
    };

    TextStorage() = default;
    explicit TextStorage(AttributedText text) : m_text(std::move(text)) {}

    const AttributedText &text() const { return m_text; }
    const QString &string() const { return m_text.string(); }
    qsizetype length() const { return m_text.length(); }
    AttributedText snapshot() const { return m_text; }
    // Counts the edit reports: two equal revisions of one storage hold the same text and
    // attributes. Snapshots, layout and saves carry it to tell which text they were made from.
    quint64 revision() const { return m_revision; }
    // Counts character replacements, at once (also inside a batch): two equal values of one
    // storage hold the same characters, whatever the attributes did.
    quint64 charactersRevision() const { return m_charactersRevision; }

    void beginEditing();
    void endEditing();
    bool isEditing() const { return m_depth > 0; }

    void replaceCharacters(TextRange range, const AttributedText &replacement);
    void replaceCharacters(TextRange range, const QString &text, const AttributeSet &attributes);
    // Many replacements (see AttributedText's), reported as one edit.
    void replaceCharacters(const std::vector<TextReplacement> &replacements);
    void setAttributes(TextRange range, const AttributeSet &attributes);
    void addAttribute(AttributeKey key, const AttributeValue &value, TextRange range);
    void removeAttribute(AttributeKey key, TextRange range);
    // Many ranges at once (see AttributedText's batch writes), reported as one edit.
    void setAttributes(const std::vector<AttributedText::AttributeWrite> &writes);
    void addAttribute(AttributeKey key, const AttributeValue &value, const std::vector<TextRange> &ranges);
    void addAttribute(AttributeKey key, const std::vector<std::pair<TextRange, AttributeValue>> &writes);
    void removeAttribute(AttributeKey key, const std::vector<TextRange> &ranges);
    // Replaces everything (one character edit over the whole old text).
    void setText(const AttributedText &text);

    // Paragraphs a fold hides: display state kept beside the text, never in it or in its
    // snapshots. Ascending, disjoint and merged ranges; character edits move them, and a
    // replacement that changes the length shows what it replaced until the folds say again.
    bool isHidden(qsizetype location) const;
    // The merged hidden range holding the location; none when it shows.
    std::optional<TextRange> hiddenRun(qsizetype location) const;
    const std::vector<TextRange> &hiddenRanges() const { return m_hidden; }
    // Hides (true) or shows ranges in order, each reported as an attribute edit.
    void setHidden(const std::vector<std::pair<TextRange, bool>> &changes);
    void setHidden(TextRange range, bool hidden) { setHidden({{range, hidden}}); }

    // Called once per finished batch that changed something.
    void setProcessEditingHandler(std::function<void(const EditReport &)> handler) { m_handler = std::move(handler); }

    // Set by the undo machinery while it replays; the text system reads it.
    bool undoOrRedoInProgress = false;

private:
    void noteEdit(int mask, TextRange oldRange, qsizetype newLength);
    void noteAttributeEdit(TextRange range);
    void flushIfOutside();
    void moveHidden(TextRange old, qsizetype newLength);
    void writeHidden(TextRange range, bool hidden);

    AttributedText m_text;
    int m_depth = 0;
    bool m_pending = false;
    quint64 m_revision = 0;
    quint64 m_charactersRevision = 0;
    EditReport m_report;
    std::vector<TextRange> m_hidden;
    std::function<void(const EditReport &)> m_handler;
};

} // namespace tovra
