// The editor helpers the text system and the text view notify after edits: attachment
// rendering, folds, floating pictures, code highlighting and the line-number gutter.
// Each is optional and owned elsewhere; their issues fill them in. Main thread only.
#pragma once

#include "TovraText/TextStorage.h"

#include <QtCore/QRectF>
#include <QtWidgets/QMenu>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace tovra {

class ResourceProvider;

// Puts the drawn objects on the atoms of restyled text; `ResourceRendering` is the editor's.
class ResourceRenderingHook {
public:
    virtual ~ResourceRenderingHook() = default;
    virtual void attach(TextRange range, TextStorage &storage) = 0;
    virtual void selectionChanged() = 0;
    // The attachment service, when there is one.
    virtual ResourceProvider *provider() const { return nullptr; }
};

class FoldLayout {
public:
    virtual ~FoldLayout() = default;
    virtual void noteEdit(TextRange range, bool structural, const TextStorage &storage) = 0;
    virtual void update() = 0;
    // Sets (or clears) the heading paragraph whose chevron shows.
    virtual void hover(std::optional<qsizetype> paragraph) = 0;
    bool needsUpdate = false;
};

class FloatLayout {
public:
    virtual ~FloatLayout() = default;
    virtual void noteEdit(TextRange range, const TextStorage &storage) = 0;
    virtual void layout() = 0;
    virtual void selectionChanged() = 0;
    // The frame of the wrapped picture on the character at `location`, in text coordinates
    // (x from the text column's edge, y from the text's top).
    virtual std::optional<QRectF> frame(qsizetype /*location*/) const { return std::nullopt; }
    // The characters of the placed pictures, in text order.
    virtual std::vector<qsizetype> placedPictures() const { return {}; }
    // The lowest bottom of the wrapped pictures, in text coordinates; 0 without any.
    virtual double bottom() const { return 0; }
    // Draws the wrapped pictures, `origin` being where text coordinates start.
    virtual void paint(QPainter & /*painter*/, QPointF /*origin*/, bool /*dark*/) const {}
    // Attachment data changed: a picture's size may have with it.
    virtual void resourcesChanged() {}
    bool needsLayout = false;
};

class CodeHighlightingHook {
public:
    virtual ~CodeHighlightingHook() = default;
    virtual void textChanged(TextRange range) = 0;
    // The "Language" menu with `current` on; each item's data is its language, none for detection.
    virtual std::unique_ptr<QMenu> languageMenu(const std::optional<QString> & /*current*/) { return nullptr; }
};

class LineNumberGutter {
public:
    virtual ~LineNumberGutter() = default;
    virtual void redisplay() = 0;
    virtual void checkWidth() = 0;
};

// Keeps the table-of-contents blocks in step with the note's headings.
class TableOfContentsHook {
public:
    virtual ~TableOfContentsHook() = default;
    virtual void noteEdit(TextRange range, bool structural, const TextStorage &storage) = 0;
    // Lays the blocks out again (run by the view's deferred layout).
    virtual void redraw() = 0;
};

// The helpers one text view notifies; not owned, each optional.
struct LayoutHelpers {
    ResourceRenderingHook *resourceRendering = nullptr;
    FoldLayout *foldLayout = nullptr;
    FloatLayout *floatLayout = nullptr;
    CodeHighlightingHook *codeHighlighting = nullptr;
    LineNumberGutter *lineNumberGutter = nullptr;
    TableOfContentsHook *tableOfContents = nullptr;
};

} // namespace tovra
