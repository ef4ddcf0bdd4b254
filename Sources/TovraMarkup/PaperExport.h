// A paper note for the outside: the standalone HTML page (a page writer draws each page's
// picture), the version-history preview document, and the compact page SVG drawn straight
// from the stored nodes. Works on the node tree, not the typed model. Pure; any thread.
#pragma once

#include "TovraCore/DocNode.h"

#include <functional>
#include <map>

namespace tovra {

// What a page writer needs from outside; either function may be empty.
struct PaperDrawingContext {
    // Every entry of the ink chunk stored as that resource, or none.
    std::function<std::optional<std::vector<QByteArray>>(const QString &)> inkEntries;
    // The link written for a picture's resource, or none.
    std::function<std::optional<QString>(const QString &)> resourceLink;
};

// Draws one "paperPage" node as SVG; `number` counts from 1.
class PaperSVGWriting {
public:
    virtual ~PaperSVGWriting() = default;
    // True when the writer draws text boxes itself.
    virtual bool drawsText() const = 0;
    virtual QString pageSVG(const DocNode &page, int number, const DocNode &paper,
                            const PaperDrawingContext &context) const = 0;
};

// The compact writer: strokes as polylines through their stored points, no text boxes.
class MinimalPaperSVG : public PaperSVGWriting {
public:
    bool drawsText() const override { return false; }
    QString pageSVG(const DocNode &page, int number, const DocNode &paper,
                    const PaperDrawingContext &context) const override;
};

struct PaperExport {
    static const std::map<QString, QString> &stickies();
    static const std::map<QString, QString> &tints();

    // The HTML page of a paper note: one section per page, screen and print styles.
    static QString page(const QString &title, const std::optional<QString> &subtitle, bool forPrint,
                        const DocNode &document, const PaperDrawingContext &context, const PaperSVGWriting &writer);
    // Headings with page summaries and the text boxes' paragraphs; none for other notes.
    static std::optional<DocNode> previewDocument(const DocNode &document);
    // The Markdown of a paper note: the title, then each page's heading, picture link and text
    // boxes in reading order; `pageImageLink` gives a page's picture link from its number (from 1).
    static QString markdown(const std::optional<QString> &title, const DocNode &document,
                            const std::function<std::optional<QString>(int)> &pageImageLink);
    // The HTML of a text box's paragraphs.
    static QString bodyHTML(const std::vector<DocNode> &paragraphs);
    // Half-up fixed point with at most `digits` decimals.
    static QString number(double value, int digits);
    static std::optional<std::pair<double, double>> firstPageSize(const DocNode &document);
    // & < > " and, unless told otherwise, ' as entities.
    static QString escapeHTML(const QString &text, bool apostrophe = true);
};

} // namespace tovra
