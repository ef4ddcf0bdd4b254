// The place in a note's editor (text, selection, scroll point, focus) kept across the reload
// that shows a rebased save, and the small editor interface it is taken from and put back
// into. A plain value; main thread for taking and restoring.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraText/TextRange.h"

#include <QtCore/QPoint>
#include <QtCore/QString>

#include <vector>

namespace tovra {

// What an open text editor offers the session for rebased saves; the editor view implements it.
class RebasableEditor {
public:
    virtual ~RebasableEditor() = default;
    // The whole editor text, UTF-16.
    virtual QString text() const = 0;
    virtual TextRange selectedRange() const = 0;
    virtual void setSelectedRange(TextRange range) = 0;
    // The origin of the visible area of the scrolled text.
    virtual QPoint scrollOrigin() const = 0;
    // Scrolls to the origin and lets the scroll bars follow.
    virtual void scrollTo(QPoint origin) = 0;
    // The editor's text view has its window's keyboard focus.
    virtual bool hasKeyboardFocus() const = 0;
    virtual void focus() = 0;
    virtual void layoutIfNeeded() = 0;
    // The editor's current blocks, as it would save them.
    virtual std::vector<Block> blocks() const = 0;
};

struct RebasedView {
    QString text; // UTF-16 units
    TextRange selection;
    QPoint scroll;
    bool focused = false;

    RebasedView() = default;
    // Takes the editor's current place.
    explicit RebasedView(const RebasableEditor &editor);
    // Puts the place back into a (new) editor, the selection moved through the text change.
    void restore(RebasableEditor &editor) const;

    friend bool operator==(const RebasedView &, const RebasedView &) = default;
};

} // namespace tovra
