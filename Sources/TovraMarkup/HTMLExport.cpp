/*
 * Writes blocks as HTML, either as a fragment or as a whole page with its style sheets. The body
 * walk goes through the blocks once, keeps a stack of open lists and hands each block to the
 * element writer, which puts marks and colours around the text runs. A caller's atom function is
 * asked first for each block; the page uses it to write images, files, tasks and events from its
 * sources. Table cells with richer content go back through the body walk. A paper document is
 * passed to PaperExport instead. Text is escaped where it enters the markup, and the helpers that
 * assemble tags expect it escaped.
 */
#include "TovraMarkup/HTMLExport.h"

#include "TovraDiagrams/ProcessSVG.h"
#include "TovraCore/HTMLEscape.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraMarkup/PaperExport.h"
#include "TovraPaperModel/PaperModel.h"

#include <QtCore/QStringList>

#include <cmath>

namespace tovra {

namespace {

// Starts with a space so that it can be appended straight to a tag. The value is written as it is:
// pass escaped text, a number or a fixed word.
QString htmlAttribute(const char *name, const QString &value)
{
    return QLatin1Char(' ') + QLatin1String(name) + QStringLiteral("=\"") + value + QLatin1Char('"');
}

// Family names are in single quotes because the result ends up inside a double-quoted style
// attribute.
QString fontStack(FontFamily family)
{
    switch (family) {
    case FontFamily::serif:
        return QStringLiteral("ui-serif, 'New York', Georgia, serif");
    case FontFamily::slabSerif:
        return QStringLiteral("'Roboto Slab', Rockwell, 'American Typewriter', serif");
    case FontFamily::monospace:
        return QStringLiteral("ui-monospace, Menlo, Consolas, monospace");
    case FontFamily::script:
        return QStringLiteral("'Dancing Script', 'Snell Roundhand', 'Segoe Script', cursive");
    case FontFamily::handwritten:
        return QStringLiteral("'Comic Neue', Noteworthy, 'Bradley Hand', 'Segoe Print', cursive");
    }
    return {};
}

QString wrap(const QString &inner, const QString &open, const QString &close) { return open + inner + close; }

// The style isn't escaped, so it may only be built from checked parts, as textRun does with a
// normalized colour, a fixed font stack or a number in range.
QString styledSpan(const QString &inner, const QString &style)
{
    return QStringLiteral("<span style=\"") + style + QStringLiteral("\">") + inner + QStringLiteral("</span>");
}

// Builds the run from the inside out: each step wraps what the steps before it made, so the link,
// added last, is the outermost element. The order here is the nesting order of the output.
QString textRun(const Inline &run, bool relativeSizes)
{
    QString html = HTMLExport::escape(run.text);
    const MarkSet marks = run.marks;
    // Code takes no colours, font, size or raised and lowered text, but the marks further down and
    // the link still apply to it.
    if (marks.contains(MarkSet::code)) {
        html = wrap(html, QStringLiteral("<code>"), QStringLiteral("</code>"));
    } else {
        // Only a colour that normalize() accepts is written, so a malformed one is left out and
        // the text stays.
        if (auto color = run.colors.text ? TextColors::normalize(QStringView(*run.colors.text)) : std::nullopt)
            html = styledSpan(html, QStringLiteral("color:") + *color);
        if (auto color =
                run.colors.highlight ? TextColors::normalize(QStringView(*run.colors.highlight)) : std::nullopt)
            html = QStringLiteral("<mark style=\"background-color:") + *color + QStringLiteral("\">") + html
                + QStringLiteral("</mark>");
        if (run.colors.fontFamily)
            html = styledSpan(html, QStringLiteral("font-family:") + fontStack(*run.colors.fontFamily));
        if (auto size = run.colors.fontSize(); size && FontSize::inRange(*size)) {
            // A page counts 12 points as one rem, so size 18 becomes 1.5rem and follows the
            // reader's base size. A fragment keeps the absolute 18pt.
            const QString value = relativeSizes ? QStringLiteral("calc(%1rem / 12)").arg(*size)
                                                : QStringLiteral("%1pt").arg(*size);
            html = styledSpan(html, QStringLiteral("font-size:") + value);
        }
        // A run marked as both is written as superscript.
        if (marks.contains(MarkSet::superscript))
            html = wrap(html, QStringLiteral("<sup>"), QStringLiteral("</sup>"));
        else if (marks.contains(MarkSet::subscript))
            html = wrap(html, QStringLiteral("<sub>"), QStringLiteral("</sub>"));
    }
    if (marks.contains(MarkSet::strike))
        html = wrap(html, QStringLiteral("<s>"), QStringLiteral("</s>"));
    if (marks.contains(MarkSet::underline))
        html = wrap(html, QStringLiteral("<u>"), QStringLiteral("</u>"));
    if (marks.contains(MarkSet::italic))
        html = wrap(html, QStringLiteral("<em>"), QStringLiteral("</em>"));
    if (marks.contains(MarkSet::bold))
        html = wrap(html, QStringLiteral("<strong>"), QStringLiteral("</strong>"));
    // When the policy refuses the address, the text is written without a link rather than dropped.
    // The address is escaped because it stands in an attribute.
    if (run.link && LinkPolicy::isAllowed(*run.link))
        html = QStringLiteral("<a href=\"") + HTMLExport::escape(*run.link) + QStringLiteral("\">") + html
            + QStringLiteral("</a>");
    return html;
}

// Has to name the same element as HTMLExport::openingTag for each kind, or the nesting breaks.
QString closingTag(const ListLevel &level)
{
    switch (level.kind.tag()) {
    case ListKind::Tag::callout:
        return QStringLiteral("</aside>");
    case ListKind::Tag::toggle:
        return QStringLiteral("</details>");
    case ListKind::Tag::ordered:
        return QStringLiteral("</ol>");
    case ListKind::Tag::quote:
        return QStringLiteral("</blockquote>");
    case ListKind::Tag::bullet:
    case ListKind::Tag::task:
        return QStringLiteral("</ul>");
    }
    return {};
}

QString imageAlignment(ImageAttributes::Alignment alignment) { return rawValue(alignment); }

// Spans of 1 or less are left out. A cell's formula is kept as an attribute beside its shown text.
QString table(const TableData &data, const HTMLExport::ResourceText &resourceText, bool relativeSizes)
{
    QString html = QStringLiteral("<table><tbody>");
    for (const auto &row : data.rows) {
        html += QStringLiteral("<tr>");
        for (const TableCell &cell : row) {
            const QString tag = cell.header ? QStringLiteral("th") : QStringLiteral("td");
            html += QLatin1Char('<') + tag;
            if (cell.colspan > 1)
                html += htmlAttribute("colspan", QString::number(cell.colspan));
            if (cell.rowspan > 1)
                html += htmlAttribute("rowspan", QString::number(cell.rowspan));
            if (cell.formula)
                html += htmlAttribute("data-formula", HTMLExport::escape(*cell.formula));
            html += QLatin1Char('>');
            const bool plain = std::all_of(cell.lines.begin(), cell.lines.end(),
                                           [](const CellLine &line) { return line.isPlain(); });
            // A cell whose lines are all plain is written directly as paragraphs. Otherwise its
            // blocks go through HTMLExport::body, so lists in it nest as they do elsewhere. No
            // atom function is passed on, so images or tasks in such a cell come out as their
            // resource text.
            if (plain) {
                for (std::size_t i = 0; i < cell.paragraphs.size(); ++i)
                    html += QStringLiteral("<p") + HTMLExport::blockStyle({}, cell.alignment(i)) + QLatin1Char('>')
                        + HTMLExport::inlines(cell.paragraphs[i], relativeSizes) + QStringLiteral("</p>");
            } else {
                html += HTMLExport::body(cell.blocks(), resourceText, {}, relativeSizes);
            }
            html += QStringLiteral("</") + tag + QLatin1Char('>');
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</tbody></table>");
}

// What a page writes for the atoms it can reach beyond their plain text.
std::optional<QString> pageAtom(const Block &block, const HTMLExport::PageSources &sources)
{
    // Treats a source function that isn't set like one that has no answer, so each source is
    // optional.
    const auto find = [](const auto &function, const auto &key) -> decltype(function(key)) {
        if (!function)
            return std::nullopt;
        return function(key);
    };
    if (const ImageAttributes *image = block.kind.imageAttributes()) {
        // An alt text that is set wins even when it is empty; the resource's name and then "Image"
        // are used only when there is none.
        QString label = image->alt ? *image->alt
                                   : find(sources.resourceName, image->resourceID).value_or(QStringLiteral("Image"));
        const auto link = find(sources.resourceLink, image->resourceID);
        // Without a link there is nothing to show, so the label stands in brackets as text.
        if (!link)
            return QStringLiteral("<p>") + HTMLExport::escape(QLatin1Char('[') + label + QLatin1Char(']'))
                + QStringLiteral("</p>");
        // HTMLExport::body recognises a picture by this exact start and by the closing p tag, and
        // strips both for a captioned figure. Change them together.
        QString html = QStringLiteral("<p><img src=\"") + HTMLExport::escape(*link) + QStringLiteral("\" alt=\"")
            + HTMLExport::escape(label) + QLatin1Char('"');
        // The bounds keep the cast to an integer defined for NaN, infinities and huge widths.
        if (image->displayWidth && std::isfinite(*image->displayWidth) && std::fabs(*image->displayWidth) < 1e15)
            html += htmlAttribute("width", QString::number(static_cast<long long>(std::round(*image->displayWidth))));
        if (image->alignment)
            html += htmlAttribute("data-align", imageAlignment(*image->alignment));
        return html + QStringLiteral("></p>");
    }
    if (const AttachmentAttributes *file = block.kind.attachmentAttributes()) {
        const QString name =
            file->filename ? *file->filename
                           : find(sources.resourceName, file->resourceID).value_or(QStringLiteral("Attachment"));
        const QString shown = HTMLExport::escape(QStringLiteral("\U0001F4CE ") + name);
        if (const auto link = find(sources.resourceLink, file->resourceID))
            return QStringLiteral("<p><a class=\"attachment\" href=\"") + HTMLExport::escape(*link)
                + QStringLiteral("\">") + shown + QStringLiteral("</a></p>");
        return QStringLiteral("<p>") + shown + QStringLiteral("</p>");
    }
    if (const ProcessDiagram *diagram = block.kind.processDiagram()) {
        // The drawing and the list are made from the same normalized diagram, so that they agree.
        // The list carries the steps as text and data attributes beside the picture.
        const ProcessDiagram normal = diagram->normalized();
        const auto [svg, tall] = ProcessSVG::drawing(normal);
        return QStringLiteral("<figure class=\"process\" data-type=\"process-diagram-drawing\"")
            + (tall ? QStringLiteral(" data-tall=\"true\"") : QString()) + QLatin1Char('>') + svg
            + HTMLExport::processList(normal) + QStringLiteral("</figure>");
    }
    if (const TaskBlock *taskBlock = block.kind.taskBlock()) {
        // A task without a record still shows an empty, disabled checkbox.
        const auto record = find(sources.task, *taskBlock);
        if (!record)
            return QStringLiteral("<p class=\"task\"><input type=\"checkbox\" disabled></p>");
        const bool done = record->status == TaskStatus::completed;
        QString text = HTMLExport::escape(record->exportText());
        if (done)
            text = QStringLiteral("<s>") + text + QStringLiteral("</s>");
        return QStringLiteral("<p class=\"task\"><input type=\"checkbox\" disabled")
            + (done ? QStringLiteral(" checked") : QString()) + QStringLiteral("> ") + text + QStringLiteral("</p>");
    }
    if (const EventBlock *event = block.kind.eventBlock()) {
        // An event without text vanishes from the page. Returning an absent value here would make
        // element() write its fallback text instead.
        const auto text = find(sources.event, *event);
        if (!text || text->isEmpty())
            return QString();
        return QStringLiteral("<p class=\"event\">") + HTMLExport::escape(QStringLiteral("\U0001F4C5 ") + *text)
            + QStringLiteral("</p>");
    }
    return std::nullopt;
}

// Leaves the head element open: page() adds the style sheets and closes it.
QString pageHead(const QString &title)
{
    return QStringLiteral("<!doctype html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                          "content=\"width=device-width, initial-scale=1\">\n<meta name=\"generator\" "
                          "content=\"TovraNotes\">\n<title>")
        + (title.isEmpty() ? QStringLiteral("Untitled") : HTMLExport::escape(title)) + QStringLiteral("</title>\n");
}

} // namespace

QString HTMLExport::escape(QStringView text) { return HTMLEscape::escape(text); }

// An empty block gets a br, since an empty paragraph would collapse to no height.
QString HTMLExport::inlines(const std::vector<Inline> &runs, bool relativeSizes)
{
    if (runs.empty())
        return QStringLiteral("<br>");
    QString html;
    for (const Inline &run : runs)
        html += run.isHardBreak() ? QStringLiteral("<br>") : textRun(run, relativeSizes);
    // Browsers don't show a br at the very end of a block as an empty line, so a final break is
    // doubled: "a" and a break become "a" with two br.
    if (runs.back().isHardBreak())
        html += QStringLiteral("<br>");
    return html;
}

// Gives a whole style attribute with its leading space, or nothing when no declaration is needed.
QString HTMLExport::blockStyle(const std::vector<Inline> &runs, std::optional<TextAlignment> align)
{
    const QString text = plainText(runs);
    QStringList declarations;
    // HTML folds runs of white space and drops it at the edges of a line. Text that would lose
    // something that way asks for pre-wrap: "a  b" does, "a b" doesn't.
    if (text.contains(QLatin1String("  ")) || text.contains(QLatin1Char('\t')) || text.contains(QLatin1String("\n "))
        || text.contains(QLatin1String(" \n")) || text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' ')))
        declarations.append(QStringLiteral("white-space:pre-wrap"));
    if (align)
        declarations.append(QStringLiteral("text-align:") + rawValue(*align));
    if (declarations.isEmpty())
        return {};
    return QStringLiteral(" style=\"") + declarations.join(QLatin1Char(';')) + QLatin1Char('"');
}

// Every kind has its counterpart in closingTag(). For lists with items this opens only the list;
// body() opens the items.
QString HTMLExport::openingTag(const ListLevel &level)
{
    switch (level.kind.tag()) {
    case ListKind::Tag::callout:
        return QStringLiteral("<aside data-type=\"callout\" data-tone=\"") + rawValue(level.kind.tone())
            + QStringLiteral("\">");
    case ListKind::Tag::toggle:
        return QStringLiteral("<details data-type=\"toggle\"") + (level.kind.isOpen() ? QStringLiteral(" open") : QString())
            + QLatin1Char('>');
    case ListKind::Tag::bullet:
        return QStringLiteral("<ul>");
    case ListKind::Tag::ordered: {
        QString tag = QStringLiteral("<ol");
        // 1 is the default of the start attribute and is left out.
        if (level.start != 1)
            tag += htmlAttribute("start", QString::number(level.start));
        // Only the five types HTML knows are passed on, which is also why the value needs no
        // escaping.
        if (level.orderedType.isString()) {
            const QString type = *level.orderedType.stringValue();
            if (type == QLatin1String("a") || type == QLatin1String("A") || type == QLatin1String("i")
                || type == QLatin1String("I") || type == QLatin1String("1"))
                tag += htmlAttribute("type", type);
        }
        return tag + QLatin1Char('>');
    }
    case ListKind::Tag::task:
        return QStringLiteral("<ul data-type=\"taskList\" class=\"contains-task-list\">");
    case ListKind::Tag::quote:
        return QStringLiteral("<blockquote>");
    }
    return {};
}

// Writes a single block without its surroundings; lists and captioned figures are the business of
// body(). Blocks of the same kind may look different depending on whether an atom function is
// given.
QString HTMLExport::element(const Block &block, const ResourceText &resourceText, const Atom &atom,
                            bool relativeSizes)
{
    // Any answer is final, even an empty one; only an absent one leads to the default markup
    // below.
    if (atom)
        if (auto html = atom(block))
            return *html;
    const BlockKind &kind = block.kind;
    switch (kind.tag()) {
    case BlockKind::Tag::heading: {
        const QString n = QString::number(*kind.headingLevel());
        return QStringLiteral("<h") + n + blockStyle(block.inlines, block.textAlign) + QLatin1Char('>')
            + inlines(block.inlines, relativeSizes) + QStringLiteral("</h") + n + QLatin1Char('>');
    }
    case BlockKind::Tag::codeBlock: {
        QString html = QStringLiteral("<pre><code");
        if (auto language = kind.codeLanguage())
            html += QStringLiteral(" class=\"language-") + escape(*language) + QLatin1Char('"');
        html += QLatin1Char('>');
        const QString text = block.plainText();
        if (text.startsWith(QLatin1Char('\n')))
            html += QLatin1Char('\n');
        return html + escape(text) + QStringLiteral("\n</code></pre>");
    }
    case BlockKind::Tag::image:
    case BlockKind::Tag::attachment:
    case BlockKind::Tag::taskRef:
    case BlockKind::Tag::eventRef: {
        // Without a resourceText function the block's own plain text is used. Empty text writes no
        // paragraph at all.
        const QString text = resourceText ? resourceText(block) : block.plainText();
        if (text.isEmpty())
            return {};
        return QStringLiteral("<p>") + escape(text) + QStringLiteral("</p>");
    }
    case BlockKind::Tag::table:
        return table(*kind.tableData(), resourceText, relativeSizes);
    case BlockKind::Tag::process:
        return processList(kind.processDiagram()->normalized());
    case BlockKind::Tag::divider:
        return QStringLiteral("<hr>");
    case BlockKind::Tag::tableOfContents:
        return {};
    // A caption arrives here only when it belongs to no image, and is then an ordinary paragraph.
    case BlockKind::Tag::paragraph:
    case BlockKind::Tag::caption:
        break;
    }
    return QStringLiteral("<p") + blockStyle(block.inlines, block.textAlign) + QLatin1Char('>')
        + inlines(block.inlines, relativeSizes) + QStringLiteral("</p>");
}

// Blocks are a flat list, each carrying its path of list levels. For each block the walk closes
// the levels it no longer shares, opens the new ones and then writes it. Item A, a nested item B
// and a plain paragraph give: ul, li, A, ul, li, B, then the closing li, ul, li, ul before the
// paragraph.
QString HTMLExport::body(const std::vector<Block> &blocks, const ResourceText &resourceText, const Atom &atom,
                         bool relativeSizes)
{
    QString out;
    std::vector<ListLevel> open;
    // Runs parallel to open: whether that level has an li that is not yet closed. The two are
    // pushed and popped together.
    std::vector<bool> itemOpen;
    bool figurePending = false;
    std::size_t captionIndex = 0;
    // Closes from the innermost level outwards, each level's pending item before its list.
    const auto closeTo = [&](std::size_t depth) {
        while (open.size() > depth) {
            if (itemOpen.back())
                out += QStringLiteral("</li>");
            out += closingTag(open.back());
            open.pop_back();
            itemOpen.pop_back();
        }
    };
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block &block = blocks[i];
        const std::vector<ListLevel> &levels = block.levels();
        std::size_t common = 0;
        // Levels are the same only when their listID is, so two neighbouring lists of the same
        // kind stay two lists.
        while (common < open.size() && common < levels.size() && open[common].listID == levels[common].listID)
            ++common;
        closeTo(common);

        bool startsItem = false;
        // A continuation block doesn't start an item; it is added to the one still open.
        if (block.list && !block.list->continuation && !levels.empty() && levels.back().kind.hasItems()) {
            startsItem = true;
            // At this point open holds exactly the common levels, so itemOpen.back() belongs to
            // the block's own list. If the block goes deeper or further out, there is no earlier
            // item at its level to end here, or the check on itemOpen decides.
            if (common == levels.size() && itemOpen.back()) {
                out += QStringLiteral("</li>");
                itemOpen.back() = false;
            }
        }
        bool opened = false;
        while (open.size() < levels.size()) {
            // A nested list has to stand inside an item of its parent. When the parent has none
            // open, as when a block begins two levels deep at once, a bare li is opened to hold
            // it.
            if (!open.empty() && open.back().kind.hasItems() && !itemOpen.back()) {
                out += QStringLiteral("<li>");
                itemOpen.back() = true;
            }
            out += openingTag(levels[open.size()]);
            open.push_back(levels[open.size()]);
            itemOpen.push_back(false);
            opened = true;
        }
        if (!open.empty()) {
            const ListLevel &inner = open.back();
            // Reached by the first block of an item and also by a continuation whose list has no
            // open item, so that content never stands directly in the list.
            if (inner.kind.hasItems() && !itemOpen.back()) {
                itemOpen.back() = true;
                if (inner.kind.tag() == ListKind::Tag::task) {
                    // A continuation has no state of its own here and gives an unchecked box.
                    // Testing startsItem first also ensures that block.list is set before it is
                    // read.
                    const bool checked = startsItem && block.list->checked;
                    out += QStringLiteral("<li data-type=\"taskItem\" data-checked=\"")
                        + (checked ? QStringLiteral("true") : QStringLiteral("false"))
                        + QStringLiteral("\"><input type=\"checkbox\" disabled")
                        + (checked ? QStringLiteral(" checked") : QString()) + QLatin1Char('>');
                } else {
                    out += QStringLiteral("<li>");
                }
            }
            // The paragraph or heading that opens a toggle becomes its summary. Later blocks of
            // the same toggle find it already open and are written as its content. A paragraph
            // loses its p tag, so its alignment moves to the summary; a heading keeps its own tag.
            if (opened && inner.kind.isToggle() && (block.kind.isParagraph() || block.kind.isHeading())) {
                out += QStringLiteral("<summary") + blockStyle({}, block.textAlign) + QLatin1Char('>')
                    + (block.kind.isParagraph() ? inlines(block.inlines, relativeSizes)
                                                : element(block, resourceText, atom, relativeSizes))
                    + QStringLiteral("</summary>");
                continue;
            }
        }
        // The caption of the image written just before. It closes the figure that the image left
        // open.
        if (figurePending && i == captionIndex) {
            out += QStringLiteral("<figcaption>") + inlines(block.inlines, relativeSizes)
                + QStringLiteral("</figcaption></figure>");
            figurePending = false;
            continue;
        }
        // captionFollows() has to be asked before the next block is read, because the image may be
        // the last block.
        if (block.kind.isImage() && Blocks::captionFollows(blocks, i) && !blocks[i + 1].inlines.empty()) {
            QString picture = element(block, resourceText, atom, relativeSizes);
            // Takes off the 3 characters of the opening p tag and the 4 of the closing one, so
            // that the picture stands directly in the figure. Resource text in a paragraph doesn't
            // match and keeps its tags.
            if (picture.startsWith(QLatin1String("<p><img ")) && picture.endsWith(QLatin1String("</p>")))
                picture = picture.mid(3, picture.size() - 7);
            out += QStringLiteral("<figure data-type=\"figure\"");
            if (const auto alignment = block.kind.imageAttributes()->alignment)
                out += htmlAttribute("data-align", imageAlignment(*alignment));
            out += QLatin1Char('>') + picture;
            figurePending = true;
            captionIndex = i + 1;
            continue;
        }
        // An empty caption after an image opened no figure and is dropped here. The test on i
        // keeps i - 1 from wrapping round at the first block.
        if (block.kind.isCaption() && i > 0 && Blocks::captionFollows(blocks, i - 1))
            continue;
        out += element(block, resourceText, atom, relativeSizes);
    }
    closeTo(0);
    return out;
}

// A fragment without a style sheet. With no atom function, images, files, tasks and events are
// written as the caller's resource text, and sizes are in points because rem would depend on the
// page that receives it.
QString HTMLExport::html(const std::vector<Block> &blocks, const ResourceText &resourceText)
{
    return QStringLiteral("<meta charset=\"utf-8\">") + body(blocks, resourceText, {}, false);
}

// One object for each link, such as {"to":"s2","label":"Yes"}, with the label left out when there
// is none. The result is plain JSON and still needs HTML escaping before it goes into an
// attribute.
QString HTMLExport::linksJSON(const std::vector<ProcessLink> &links)
{
    const auto quoted = [](QString text) {
        // Backslashes go first; the other way round, those added in front of quotes would be
        // doubled too.
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        text.replace(QLatin1Char('"'), QLatin1String("\\\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    };
    QStringList ways;
    for (const ProcessLink &link : links) {
        QString way = QStringLiteral("{\"to\":") + quoted(link.to);
        if (link.label)
            way += QStringLiteral(",\"label\":") + quoted(*link.label);
        ways.append(way + QLatin1Char('}'));
    }
    return QLatin1Char('[') + ways.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Writes each step as a list item with its properties in data attributes. The default shape
// "process" and unset properties are left out. The callers here pass a normalized diagram.
QString HTMLExport::processList(const ProcessDiagram &diagram)
{
    QString html = QStringLiteral("<ol data-type=\"process-diagram\"");
    if (diagram.direction == ProcessDirection::down)
        html += QStringLiteral(" data-direction=\"down\"");
    html += QLatin1Char('>');
    for (std::size_t k = 0; k < diagram.steps.size(); ++k) {
        const ProcessStep &step = diagram.steps[k];
        html += QStringLiteral("<li");
        if (step.id)
            html += htmlAttribute("data-id", escape(*step.id));
        if (step.shape.rawValue != QLatin1String("process"))
            html += htmlAttribute("data-shape", escape(step.shape.rawValue));
        if (step.color)
            html += htmlAttribute("data-color", rawValue(*step.color));
        if (step.filled)
            html += htmlAttribute("data-filled", QStringLiteral("true"));
        if (step.links)
            html += htmlAttribute("data-links", escape(linksJSON(*step.links)));
        if (step.note)
            html += htmlAttribute("data-note", escape(*step.note));
        // Escaping comes before the line breaks are put in, otherwise the br tags would be escaped
        // as well.
        html += QLatin1Char('>') + escape(step.text).replace(QLatin1Char('\n'), QLatin1String("<br>"));
        // The hint is derived from the diagram and not part of the step's text; its own data-type
        // lets a reader of the markup tell the two apart.
        const QString hint = diagram.flowHint(int(k));
        if (!hint.isEmpty())
            html += QStringLiteral("<span data-type=\"process-flow\">") + escape(hint) + QStringLiteral("</span>");
        html += QStringLiteral("</li>");
    }
    return html + QStringLiteral("</ol>");
}

QString HTMLExport::page(const QString &title, const std::optional<QString> &subtitle, bool forPrint,
                         const std::vector<Block> &blocks, const PageSources &sources)
{
    QString html = pageHead(title) + QStringLiteral("<style>") + screenStyleSheet();
    // For printing, the print rules apply at once; on screen they wait inside a media query until
    // the reader prints.
    html += forPrint ? printStyleSheet() : QStringLiteral("@media print{") + printStyleSheet() + QLatin1Char('}');
    html += QStringLiteral("</style></head>\n<body");
    if (forPrint)
        html += QStringLiteral(" class=\"print\"");
    html += QStringLiteral(">\n");
    // An empty title gives no heading, though the title element in the head then says "Untitled".
    if (!title.isEmpty())
        html += QStringLiteral("<h1 class=\"title\">") + escape(title) + QStringLiteral("</h1>\n");
    if (subtitle && !subtitle->isEmpty())
        html += QStringLiteral("<p class=\"subtitle\">") + escape(*subtitle) + QStringLiteral("</p>\n");
    // pageAtom() gets each block first. The plain-text function serves blocks inside table cells,
    // where the atom function isn't handed on. Capturing sources by reference is enough because
    // body() is done before this returns.
    html += body(
        blocks, [](const Block &block) { return block.plainText(); },
        [&sources](const Block &block) { return pageAtom(block, sources); }, true);
    return html + QStringLiteral("\n</body></html>\n");
}

QString HTMLExport::page(const QString &title, const std::optional<QString> &subtitle, bool forPrint,
                         const DocNode &document, const PageSources &sources)
{
    // Paper notes are drawn rather than walked as blocks, so this test has to come first.
    if (PaperNote::isPaper(document))
        return PaperExport::page(title, subtitle, forPrint, document,
                                 PaperDrawingContext{sources.inkEntries, sources.resourceLink}, MinimalPaperSVG());
    std::vector<Block> blocks;
    // A document without content leaves the list empty and still gives a complete page with its
    // title and subtitle.
    if (document.content)
        Blocks::walk(*document.content, {}, false, false, blocks);
    return page(title, subtitle, forPrint, blocks, sources);
}

} // namespace tovra
