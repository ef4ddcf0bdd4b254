// Finding text in a note without a widget: every match of a string (case and diacritics
// folded), the next and previous one from the selection, and the matches painted as
// overlays (at most 2,000). Main thread only.
#pragma once

#include "TovraText/TextRange.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace tovra {

class TovraTextView;

class TextFinder {
public:
    static constexpr std::size_t maxPainted = 2000;

    explicit TextFinder(TovraTextView &view) : m_view(view) {}
    TovraTextView &view() { return m_view; }

    // Every match of any of the terms in the text, in text order, not overlapping.
    static std::vector<TextRange> matches(const QString &text, const QStringList &terms);

    // Sets the string searched for and paints its matches; empty clears them.
    void setSearchString(const QString &string);
    const QString &searchString() const { return m_string; }
    std::size_t matchCount() const { return m_matches.size(); }
    // Selects the next or previous match from the selection, wrapping; false without one.
    bool findNext();
    bool findPrevious();
    // Selects the first match at or after `location`, wrapping.
    bool findFrom(qsizetype location);
    // Takes the selected text (`selected` when given, else the view's) as the search string;
    // refused under private typing or with nothing selected.
    bool useSelectionForFind(const std::optional<QString> &selected = std::nullopt);
    void clear();

private:
    bool select(std::optional<std::size_t> index);

    TovraTextView &m_view;
    QString m_string;
    std::vector<TextRange> m_matches;
};

} // namespace tovra
