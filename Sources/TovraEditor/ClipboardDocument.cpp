// Rich documents (a QTextDocument filled by a reader) turned into blocks.

#include "TovraEditor/Clipboard.h"

#include "TovraCore/LinkPolicy.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraEditor/ResourceProvider.h"
#include "TovraMarkup/CSSColor.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

#include <algorithm>
#include <cmath>

namespace tovra::Clipboard {

namespace {

// The property id later Qt versions give the list's first number; readers may set it.
constexpr int docListStartProperty = QTextFormat::ListNumberSuffix + 1;
constexpr std::int64_t docMaxListStart = 999'999'999;
constexpr qsizetype docMaxHeadingLength = 199;
constexpr QChar docLineSeparator(0x2028);

// Vertical bits are masked off first. Left, like no horizontal bit at all, gives nullopt, so the
// block then carries no explicit alignment.
std::optional<TextAlignment> docAlignment(Qt::Alignment alignment)
{
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignHCenter)
        return TextAlignment::center;
    if ((horizontal & Qt::AlignJustify) == Qt::AlignJustify)
        return TextAlignment::justify;
    if (horizontal & Qt::AlignRight)
        return TextAlignment::right;
    return std::nullopt;
}

// Only the three drawn markers make a bullet list; every other style, such as decimal, letters,
// roman or unset, becomes ordered.
ListKind docListKind(const QTextListFormat &format)
{
    switch (format.style()) {
    case QTextListFormat::ListDisc:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListSquare:
        return ListKind::bullet();
    default:
        return ListKind::ordered();
    }
}

// Gives 1 when the reader set no start or one that is not a number. Other values are clamped, so 0
// and negatives also become 1.
std::int64_t docListStart(const QTextListFormat &format)
{
    if (!format.hasProperty(docListStartProperty))
        return 1;
    bool ok = false;
    const qlonglong start = format.property(docListStartProperty).toLongLong(&ok);
    return ok ? std::clamp<std::int64_t>(start, 1, docMaxListStart) : 1;
}

// The levels of a paragraph, reusing the previous paragraph's level at each depth where the
// kind matches, so neighbouring items stay in one list.
std::vector<ListLevel> docLevels(const std::vector<QTextList *> &lists, const std::vector<ListLevel> &previous)
{
    std::vector<ListLevel> levels;
    levels.reserve(lists.size());
    for (std::size_t depth = 0; depth < lists.size(); ++depth) {
        const QTextListFormat format = lists[depth]->format();
        const ListKind kind = docListKind(format);
        if (depth < previous.size() && previous[depth].kind == kind) {
            // The whole earlier level is copied, start number included; this paragraph's own list
            // format is then not asked for a start.
            levels.push_back(previous[depth]);
            continue;
        }
        ListLevel level(kind);
        level.start = docListStart(format);
        levels.push_back(std::move(level));
    }
    return levels;
}

MarkSet docScript(const QTextCharFormat &format)
{
    switch (format.verticalAlignment()) {
    case QTextCharFormat::AlignSuperScript:
        return MarkSet::superscript;
    case QTextCharFormat::AlignSubScript:
        return MarkSet::subscript;
    default:
        break;
    }
    if (format.hasProperty(QTextFormat::TextBaselineOffset)) {
        const double offset = format.baselineOffset();
        if (offset > 0.5)
            return MarkSet::superscript;
        if (offset < -0.5)
            return MarkSet::subscript;
    }
    return {};
}

std::optional<QString> docBrushColor(const QTextCharFormat &format, QTextFormat::Property property)
{
    if (!format.hasProperty(property))
        return std::nullopt;
    const QBrush brush = format.brushProperty(property);
    if (brush.style() == Qt::NoBrush)
        return std::nullopt;
    return hex(brush.color());
}

// One paragraph being converted.
struct DocParagraph {
    // The block that text is currently added to. One source paragraph may end as several blocks:
    // those in queued, in order, then this one.
    Block filling;
    std::vector<Block> queued;
    std::optional<TextAlignment> alignment;
    std::vector<ListLevel> levels;
    double largestSize = 0;
    // Set from the paragraph's length, and after that only ever cleared: by a run that is not bold
    // or by a placed resource.
    bool headingCandidate = false;

    // Needs alignment and levels set beforehand, since it copies both into the new block. A
    // continuation belongs to a list item already begun.
    void startFilling(bool continuation)
    {
        filling = Block{};
        filling.textAlign = alignment;
        if (!levels.empty())
            filling.list = ListContext{levels, continuation, false};
    }

    // Splits the paragraph around a picture or file. For a list item "a", picture, "b", queued
    // becomes "a" and the picture, and filling is left to take "b"; only "a" has continuation
    // false. If the picture comes first, it is the block that starts the item.
    void placeResource(const BlockKind &kind)
    {
        if (!filling.inlines.empty())
            queued.push_back(filling);
        Block resource;
        resource.kind = kind;
        if (!levels.empty())
            resource.list = ListContext{levels, !queued.empty(), false};
        queued.push_back(std::move(resource));
        const bool checked = filling.list && filling.list->checked;
        startFilling(true);
        if (filling.list)
            filling.list->checked = checked;
        headingCandidate = false;
    }

    // Every newline or U+2028 becomes a hard break, and empty parts add no run, so "a", two
    // separators, "b" gives run, break, break, run. Sanitizing comes first, so the split works on
    // the sanitized text.
    void appendText(const QString &raw, MarkSet marks, const std::optional<QString> &link, const TextColors &colors)
    {
        QString text = TextSanitizer::sanitize(raw);
        text.replace(QChar(u'\n'), docLineSeparator);
        const QStringList parts = text.split(docLineSeparator);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                filling.inlines.push_back(Inline::hardBreak());
            if (!parts[i].isEmpty())
                filling.inlines.push_back(Inline::run(parts[i], marks, link, colors));
        }
    }
};

// Values of the document's default font, used for a run whose own format leaves the property
// unset.
struct DocFonts {
    double defaultSize = 0;
    int defaultWeight = QFont::Normal;
    bool defaultItalic = false;
};

void docConvertRun(DocParagraph &paragraph, const QString &text, const QTextCharFormat &format,
                   const DocFonts &fonts)
{
    const MarkSet script = docScript(format);
    const int weight = format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() : fonts.defaultWeight;
    const bool bold = weight >= QFont::Bold;
    const bool italic = format.hasProperty(QTextFormat::FontItalic) ? format.fontItalic() : fonts.defaultItalic;
    const bool hasLink = format.isAnchor() && !format.anchorHref().isEmpty();
    const double size = format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() : fonts.defaultSize;

    MarkSet marks;
    if (bold)
        marks.insert(MarkSet::bold);
    if (italic)
        marks.insert(MarkSet::italic);
    // Fixed pitch means inline code unless the run is a link or a script. The assignment replaces
    // bold and italic, and the block below is skipped, so code carries no other mark, link or
    // colour.
    if (format.fontFixedPitch() && script.isEmpty() && !hasLink)
        marks = MarkSet::code;
    paragraph.largestSize = std::max(paragraph.largestSize, size);
    if (!bold)
        paragraph.headingCandidate = false;

    const bool code = marks.contains(MarkSet::code);
    std::optional<QString> link;
    TextColors colors;
    if (!code) {
        if (format.fontUnderline() || format.underlineStyle() != QTextCharFormat::NoUnderline)
            marks.insert(MarkSet::underline);
        if (format.fontStrikeOut())
            marks.insert(MarkSet::strike);
        if (!script.isEmpty())
            marks = marks.adding(script);
        if (hasLink)
            link = LinkPolicy::sanitize(format.anchorHref());
        const auto foreground = docBrushColor(format, QTextFormat::ForegroundBrush);
        const auto background = docBrushColor(format, QTextFormat::BackgroundBrush);
        colors = TextColors(foreground ? CSSColor::meaningfulText(*foreground) : std::nullopt,
                            background ? CSSColor::meaningfulHighlight(*background) : std::nullopt);
    }
    paragraph.appendText(text, marks, link, colors);
}

} // namespace

// Formats an opaque colour; an invalid, non-finite or translucent one gives nullopt. Channels are
// rounded, not cut, after conversion to RGB: 0.5 gives 127.5, which becomes 128.
std::optional<QString> hex(const QColor &color)
{
    if (!color.isValid())
        return std::nullopt;
    const QColor rgb = color.toRgb();
    const float red = rgb.redF(), green = rgb.greenF(), blue = rgb.blueF(), alpha = rgb.alphaF();
    if (!std::isfinite(red) || !std::isfinite(green) || !std::isfinite(blue) || !std::isfinite(alpha))
        return std::nullopt;
    if (alpha < 0.999f)
        return std::nullopt;
    return TextColors::hex(int(std::lround(red * 255.0)), int(std::lround(green * 255.0)),
                           int(std::lround(blue * 255.0)));
}

// Walks the paragraphs once, turning each into one or more blocks. The keys of resources are
// absolute document positions, as documentAttachments returns them, so they fit only while the
// document stays unchanged between the two calls.
Fragment fromAttributedString(const QTextDocument &document, double baseSize, const std::map<int, BlockKind> &resources)
{
    Fragment fragment;
    // Tells whether the last paragraph was ended by a break: false for an empty document, true for
    // "a" plus a break, false for "a" alone.
    fragment.closedEnd = false;
    const DocFonts fonts{std::max(0.0, document.defaultFont().pointSizeF()), document.defaultFont().weight(),
                         document.defaultFont().italic()};
    std::vector<ListLevel> previousLevels;
    std::vector<QTextList *> enclosing;
    const QTextBlock last = document.lastBlock();

    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const bool isLast = block.blockNumber() == last.blockNumber();
        // A document keeps an empty paragraph after its last line break: that break closes the text.
        if (isLast && block.text().isEmpty() && !block.textList()) {
            fragment.closedEnd = block.blockNumber() > 0;
            break;
        }
        fragment.closedEnd = !isLast;

        std::vector<QTextList *> lists;
        if (QTextList *list = block.textList()) {
            const int indent = list->format().indent();
            // enclosing is the stack of open lists, outermost first. Lists indented as far as this
            // one or further are closed, until the list itself is on top. With A at indent 1 and B
            // at 2, a return to A pops B and leaves [A]; a new C at 2 replaces B and gives [A, C].
            while (!enclosing.empty() && enclosing.back() != list && enclosing.back()->format().indent() >= indent)
                enclosing.pop_back();
            if (enclosing.empty() || enclosing.back() != list)
                enclosing.push_back(list);
            lists = enclosing;
        } else {
            // An ordinary paragraph ends all open lists. previousLevels becomes empty below as
            // well, so a later list starts with fresh levels.
            enclosing.clear();
        }

        DocParagraph paragraph;
        paragraph.alignment = docAlignment(block.blockFormat().alignment());
        paragraph.levels = docLevels(lists, previousLevels);
        previousLevels = paragraph.levels;
        paragraph.startFilling(false);

        // List paragraphs may carry their marker as "\t1.\t" before the text.
        const QString text = block.text();
        qsizetype skip = 0;
        // For "\t1.\tMilk" the second tab is at 3, so skip is 4 and "Milk" remains. Without a
        // second tab nothing is skipped, and outside a list a leading tab is kept as text.
        if (!lists.empty() && text.size() >= 2 && text.front() == u'\t') {
            const qsizetype second = text.indexOf(u'\t', 1);
            if (second > 0)
                skip = second + 1;
        }
        const qsizetype remaining = text.size() - skip;
        paragraph.headingCandidate = remaining >= 1 && remaining <= docMaxHeadingLength;

        const int textStart = block.position() + int(skip);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment piece = it.fragment();
            if (!piece.isValid())
                continue;
            const int pieceEnd = piece.position() + piece.length();
            if (pieceEnd <= textStart)
                continue;
            // The document position of pieceText's first character, which keeps the resource
            // lookup right when the marker was cut off this piece.
            const int from = std::max(piece.position(), textStart);
            const QString pieceText = piece.text().mid(from - piece.position());
            const QTextCharFormat format = piece.charFormat();
            if (format.isImageFormat() && !resources.empty()) {
                // Equal neighbouring images can share one fragment, so each replacement character
                // is looked up by its own position. One without an entry is dropped.
                for (qsizetype i = 0; i < pieceText.size(); ++i) {
                    if (pieceText[i] != QChar::ObjectReplacementCharacter)
                        continue;
                    const auto found = resources.find(from + int(i));
                    if (found != resources.end())
                        paragraph.placeResource(found->second);
                }
                continue;
            }
            docConvertRun(paragraph, pieceText, format, fonts);
        }

        // A heading is a short, non-empty paragraph outside lists, all bold and at least 1.15
        // times the base size. A baseSize of 0 or less turns detection off, which also guards the
        // division.
        if (paragraph.headingCandidate && paragraph.levels.empty() && baseSize > 0
            && paragraph.largestSize >= 1.15 * baseSize) {
            const double ratio = paragraph.largestSize / baseSize;
            // With a base of 12, 22 points (1.83) give level 1, 18 (1.5) level 2, 15 (1.25) level
            // 3 and 14 (1.17) level 4.
            const std::int64_t level = ratio >= 1.75 ? 1 : ratio >= 1.4 ? 2 : ratio >= 1.2 ? 3 : 4;
            paragraph.filling.kind = BlockKind::heading(level);
            // The runs were all bold to get here, so the mark adds nothing to the heading.
            for (Inline &run : paragraph.filling.inlines)
                run.marks.subtract(MarkSet::bold);
        }
        const bool anyQueued = !paragraph.queued.empty();
        for (Block &queued : paragraph.queued)
            fragment.blocks.push_back(std::move(queued));
        // An empty paragraph still yields one block, which keeps blank lines; the empty remainder
        // after a final picture does not.
        if (!anyQueued || !paragraph.filling.inlines.empty())
            fragment.blocks.push_back(std::move(paragraph.filling));
    }
    return fragment;
}

std::vector<Block> blocksFromDocument(const QTextDocument &document, double baseSize,
                                      const std::map<int, BlockKind> &resources)
{
    return fromAttributedString(document, baseSize, resources).blocks;
}

// Collects images in document order, each paired with the position of its replacement character.
std::vector<std::pair<int, IncomingResource>> documentAttachments(const QTextDocument &document)
{
    std::vector<std::pair<int, IncomingResource>> found;
    const QMimeDatabase types;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment piece = it.fragment();
            if (!piece.isValid() || !piece.charFormat().isImageFormat())
                continue;
            const QUrl name(piece.charFormat().toImageFormat().name());
            // Only pictures the document holds: a name that is a path would make the document
            // read files of this computer.
            const QString scheme = name.scheme().toLower();
            if (scheme.isEmpty() || scheme == u"file" || scheme == u"qrc")
                continue;
            const QVariant resource = document.resource(QTextDocument::ImageResource, name);
            QByteArray bytes;
            QString fileName = name.fileName();
            // Raw bytes are passed on unchanged. Anything else that converts to an image is
            // encoded as PNG, and the name follows: "photo.tiff" becomes "photo.png", an empty one
            // "image.png". Other resources leave bytes empty and are skipped.
            if (resource.typeId() == QMetaType::QByteArray) {
                bytes = resource.toByteArray();
            } else if (resource.canConvert<QImage>()) {
                const QImage image = resource.value<QImage>();
                if (image.isNull())
                    continue;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                if (!image.save(&buffer, "PNG"))
                    continue;
                fileName = (fileName.isEmpty() ? QStringLiteral("image") : QFileInfo(fileName).completeBaseName())
                           + QStringLiteral(".png");
            }
            if (bytes.isEmpty())
                continue;
            // Must come after the rename above, since the type is chosen by the name's extension
            // alone.
            const QString type = types.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
            const QString text = piece.text();
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] == QChar::ObjectReplacementCharacter)
                    found.emplace_back(piece.position() + int(i),
                                       IncomingResource::bytes(bytes, type,
                                                               fileName.isEmpty() ? std::nullopt
                                                                                  : std::optional<QString>(fileName)));
            }
        }
    }
    return found;
}

} // namespace tovra::Clipboard
