// Text and highlight colours: the colour a selection shows, applying a picked colour as one
// undo step (through the valued-mark change), clearing formatting, and the recently used
// colours kept in a store the application gives (its settings). Main thread only.
#pragma once

#include "TovraEditor/EditorCommands.h"

#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <optional>

namespace tovra {

class TovraTextView;

enum class ColorKind { text, highlight };

// One colour throughout, no colour anywhere, or more than one (coloured and plain count as two).
struct ColorState {
    enum class Kind { none, color, mixed };
    Kind kind = Kind::none;
    QString color;

    static ColorState none() { return {}; }
    static ColorState mixed() { return {Kind::mixed, {}}; }
    static ColorState of(QString color) { return {Kind::color, std::move(color)}; }
    friend bool operator==(const ColorState &, const ColorState &) = default;
};

// Where the recent colours live: the application's settings.
class RecentColorStore {
public:
    virtual ~RecentColorStore() = default;
    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QStringList &colors) = 0;
};

// The last colours used per kind, most recent first, each once.
class RecentColors {
public:
    static constexpr qsizetype limit = 8;
    // "recentTextColors" or "recentHighlightColors".
    static QString key(ColorKind kind);

    explicit RecentColors(RecentColorStore &store) : m_store(store) {}
    // Stored entries that don't read as "#RRGGBB" are dropped; a plain string is a one-item list.
    QStringList colors(ColorKind kind) const;
    // Invalid colours are not recorded.
    void record(const QString &color, ColorKind kind);

private:
    RecentColorStore &m_store;
};

namespace ColorEditing {

// Of the selection, or of the typing attributes at a caret.
ColorState colorState(const TovraTextView &view, ColorKind kind);
// Sets (or with none or an invalid text removes) the colour: one undo step "Text Color" or
// "Highlight"; at a caret it changes the typing attributes, and beeps in code and atoms.
void applyColor(TovraTextView &view, const std::optional<QString> &color, ColorKind kind);
// Marks and valued marks off (links stay), code blocks and atoms untouched: "Clear Formatting".
void clearFormatting(TovraTextView &view);
// A menu item's represented string as a colour; none (remove) for anything else.
std::optional<QString> color(const CommandSender &sender);

} // namespace ColorEditing

} // namespace tovra
