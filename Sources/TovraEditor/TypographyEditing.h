// Typography on a text view: superscript and subscript, font family, font size with the
// ladder steps, paragraph alignment, and the selection's current values that menus and
// formatting controls read. Main thread only.
#pragma once

#include "TovraEditor/EditorCommands.h"

#include <functional>
#include <optional>
#include <vector>

namespace tovra {

// The common value of a selection: uniform (every considered run has the same value,
// absent meaning none set) or mixed.
template <typename T>
class SelectionValue {
public:
    static SelectionValue uniform(std::optional<T> value) { return SelectionValue(false, std::move(value)); }
    static SelectionValue mixed() { return SelectionValue(true, std::nullopt); }
    // Distinct values in order of appearance: two or more are mixed, one is uniform, none
    // gives the fallback.
    SelectionValue(const std::vector<std::optional<T>> &values, std::optional<T> fallback)
    {
        std::vector<std::optional<T>> distinct;
        for (const auto &v : values)
            if (std::find(distinct.begin(), distinct.end(), v) == distinct.end())
                distinct.push_back(v);
        if (distinct.size() >= 2)
            m_mixed = true;
        else
            m_value = distinct.empty() ? fallback : distinct.front();
    }

    bool isMixed() const { return m_mixed; }
    // The uniform payload; absent for mixed.
    std::optional<T> value() const { return m_mixed ? std::nullopt : m_value; }
    // A mixed value equals no item; a uniform absent value equals the default item.
    bool matches(const std::optional<T> &item) const { return !m_mixed && m_value == item; }

    friend bool operator==(const SelectionValue &, const SelectionValue &) = default;

private:
    SelectionValue(bool mixed, std::optional<T> value) : m_mixed(mixed), m_value(std::move(value)) {}
    bool m_mixed = false;
    std::optional<T> m_value;
};

namespace TypographyEditing {

// Runs in code blocks, atoms and inline code carry no colour or font.
bool takesColor(const AttributeSet &attributes);
// The valued-mark change: each run's colours through `change` as one undo step named
// `actionName`, or the typing attributes with a caret (which beeps where nothing takes colour).
void changeValuedMarks(TovraTextView &view, const QString &actionName,
                       const std::function<void(TextColors &, const BlockKind &)> &change);

// The selection's runs through `rewrite` (none leaves a run alone) as one undo step, the
// selection kept. With `tableRun`, every run of every cell of the tables in the selection
// goes through it in the same step.
void rewriteSelectedRuns(TovraTextView &view, const QString &actionName,
                         const std::function<std::optional<AttributeSet>(const AttributeSet &)> &rewrite,
                         const std::function<Inline(const Inline &)> &tableRun = {});

// Removes superscript and subscript ("Use Default Baseline").
void unscript(TovraTextView &view);
void applyFontFamily(TovraTextView &view, std::optional<FontFamily> family);
// Sizes outside 8...72 remove the explicit size.
void applyFontSize(TovraTextView &view, std::optional<std::int64_t> size);
void stepFontSize(TovraTextView &view, bool bigger);
// Beeps when nothing in the selection can take an alignment.
void setAlignment(TovraTextView &view, std::optional<TextAlignment> alignment);

SelectionValue<FontFamily> fontFamilyState(const TovraTextView &view);
// The explicit size, else the block's default nominal size.
SelectionValue<std::int64_t> fontSizeState(const TovraTextView &view);
// Explicit sizes only.
SelectionValue<std::int64_t> fontSizeMarkState(const TovraTextView &view);
SelectionValue<TextAlignment> alignmentState(const TovraTextView &view);
bool selectionTakesTypography(const TovraTextView &view);

// A menu item's family by its represented string; absent for anything else.
std::optional<FontFamily> fontFamily(const CommandSender &sender);
// A menu item's or control's tag when it lies in 8...72.
std::optional<std::int64_t> fontSize(const CommandSender &sender);
// A menu item's represented string, case-insensitively; natural for anything else.
std::optional<TextAlignment> alignment(const CommandSender &sender);

} // namespace TypographyEditing

} // namespace tovra
