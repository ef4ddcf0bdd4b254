/*
 * Fills a QTextDocument from an RTF, RTFD, DOCX, ODT or DOC file. read() picks the reader by
 * format, and the readers all write through one Builder, which keeps the limits on paragraphs,
 * characters and pictures. The two zipped formats go through Package and XMLPart: styles,
 * numbering and links are gathered first, then the body is walked with them at hand. RTF is a
 * single pass over the bytes with a stack of group states. A missing side part or picture is
 * passed over, while damaged XML or too much text throws ReadError and leaves what was written so
 * far in the document.
 */
#include "TovraStore/OfficeDocument.h"

#include "TovraCore/ZipArchive.h"
#include "TovraStore/OfficeText.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QFont>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace tovra::OfficeDocument {

namespace {

// In points. Text without a size of its own shows at this size, and headings are multiples of it:
// 12 × 1.75 = 21 for heading 1, 12 × 1.15 = 13.8 for headings 4 to 6.
constexpr double baseSize = 12;
constexpr double headingScale[] = {1.75, 1.4, 1.2, 1.15};

// DOCX and ODT numbering in letters or roman numerals becomes plain `number`, which the Builder
// draws as decimal.
enum class ListKind { none, bullet, number };

// What a reader has learnt of a paragraph by the time it opens. A default-made one is left-aligned
// body text outside any list, and the readers reset to that between paragraphs. A heading wins
// over a list: Builder::paragraph ignores `list` when `heading` is set.
struct ParagraphStyle {
    int heading = 0; // 1...6; 0 for body text
    ListKind list = ListKind::none;
    int listLevel = 0; // from 0
    Qt::Alignment alignment = Qt::AlignLeft;
};

bool isMonospaceFont(const QString &family)
{
    // Matches parts of the name, so "Courier New" and "DejaVu Sans Mono" both count. The DOCX, ODT
    // and RTF readers share this test and keep its answer in place of the family name.
    const QString name = family.toLower();
    return name.contains(QLatin1String("mono")) || name.contains(QLatin1String("courier"))
           || name.contains(QLatin1String("consolas")) || name.contains(QLatin1String("menlo"))
           || name.contains(QLatin1String("monaco")) || name.contains(QLatin1String("code"));
}

// Writes paragraphs, runs and pictures into the document in order.
class Builder {
public:
    // Empties the document, so a reader that throws after this point has already cost it its
    // former content. The default font gets the size that the heading scale is based on.
    explicit Builder(QTextDocument &document) : m_document(document), m_cursor(&document)
    {
        document.clear();
        QFont font = document.defaultFont();
        font.setPointSizeF(baseSize);
        document.setDefaultFont(font);
    }

    // Opens a block; text and pictures land in it until the next call. Empty paragraphs count
    // towards the limit too.
    void paragraph(const ParagraphStyle &style)
    {
        if (++m_paragraphs > maxParagraphs)
            throw ReadError("too many paragraphs");
        QTextBlockFormat block;
        block.setAlignment(style.alignment);
        // An emptied QTextDocument still holds one block, which the first paragraph takes over;
        // inserting there would leave a blank line on top. Later blocks get fresh block and
        // character formats, so neither the formatting nor the list of the paragraph before
        // carries over.
        if (m_started)
            m_cursor.insertBlock(block, QTextCharFormat());
        else
            m_cursor.setBlockFormat(block);
        m_started = true;
        m_heading = style.heading;
        // Body text or a heading between two lists ends them, so the next numbered list starts
        // again from 1.
        if (style.list == ListKind::none || style.heading) {
            m_lists.clear();
            return;
        }
        const int level = std::clamp(style.listLevel, 0, 8);
        // Closes the lists deeper than this level; the min keeps resize from ever growing the
        // vector. With numbered levels 0, 1, 0, 1 the third paragraph joins the first list as its
        // number 2, while the fourth finds its level closed and starts a new list.
        m_lists.resize(std::min<std::size_t>(m_lists.size(), std::size_t(level) + 1));
        const QTextListFormat::Style wanted = style.list == ListKind::number ? QTextListFormat::ListDecimal
                                              : level % 3 == 0               ? QTextListFormat::ListDisc
                                              : level % 3 == 1               ? QTextListFormat::ListCircle
                                                                             : QTextListFormat::ListSquare;
        // The list open at this level continues only when its marker is the same; otherwise a new
        // list is created below.
        if (m_lists.size() == std::size_t(level) + 1 && m_lists.back().first == wanted) {
            m_lists.back().second->add(m_cursor.block());
            return;
        }
        QTextListFormat format;
        format.setStyle(wanted);
        // Qt's list indent counts from 1 at the outermost level, ours from 0.
        format.setIndent(level + 1);
        QTextList *list = m_cursor.createList(format);
        // A change of marker at the same level, say from bullets to numbers, replaces the open
        // list; a deeper level is stacked on top.
        if (m_lists.size() == std::size_t(level) + 1)
            m_lists.back() = {wanted, list};
        else
            m_lists.emplace_back(wanted, list);
    }

    // Appends a run to the open paragraph. `format` is a copy, so the heading's changes to it
    // don't reach the caller's run format.
    void text(const QString &text, QTextCharFormat format)
    {
        if (text.isEmpty())
            return;
        // Counted in UTF-16 units and checked before inserting, so the document itself stays
        // within the limit.
        m_characters += text.size();
        if (m_characters > maxCharacters)
            throw ReadError("too much text");
        // Text may arrive before a paragraph was opened; it gets a plain one.
        if (!m_started)
            paragraph({});
        // A heading's weight and size override the run's own, while italics, colour and links
        // stay. Headings 5 and 6 share the fourth scale: min(5, 4) - 1 = 3.
        if (m_heading > 0) {
            format.setFontWeight(QFont::Bold);
            format.setFontPointSize(baseSize * headingScale[std::min(m_heading, 4) - 1]);
        }
        m_cursor.insertText(text, format);
    }

    // Inserts a picture at the cursor. One that is empty, too large or past the allowed number is
    // left out without failing the document.
    void picture(const QString &name, const QByteArray &bytes)
    {
        // The counter stands last in the condition, so empty and oversized pictures don't use up
        // the allowance.
        if (bytes.isEmpty() || bytes.size() > maxPictureBytes || ++m_pictures > maxPictures)
            return;
        if (!m_started)
            paragraph({});
        // The running number keeps two pictures of one name apart: a second
        // "word/media/image1.png" becomes tovra-import:2/image1.png instead of replacing the first
        // one's resource.
        const QUrl url(QStringLiteral("tovra-import:") + QString::number(m_pictures) + QLatin1Char('/')
                       + QFileInfo(name).fileName());
        // The bytes are stored under the same URL that the image format names below; that name is
        // how the document finds them.
        m_document.addResource(QTextDocument::ImageResource, url, bytes);
        QTextImageFormat image;
        image.setName(url.toString());
        m_cursor.insertImage(image);
    }

private:
    QTextDocument &m_document;
    QTextCursor m_cursor;
    bool m_started = false;
    // Kept from paragraph() because the text it applies to arrives in later calls.
    int m_heading = 0;
    int m_paragraphs = 0;
    qsizetype m_characters = 0;
    int m_pictures = 0;
    // The open lists, outermost first, with the marker each was made with. The QTextList objects
    // belong to the document.
    std::vector<std::pair<QTextListFormat::Style, QTextList *>> m_lists;
};

// An XML part read with no DTD (so no entities of its own) and a bounded depth.
class XMLPart {
public:
    explicit XMLPart(const QByteArray &bytes) : reader(bytes) {}

    // The next token; throws on a DTD, an error or too deep a tree.
    QXmlStreamReader::TokenType next()
    {
        // QXmlStreamReader reports an error, a part that ends too early included, as an Invalid
        // token. Since that throws here, the callers' loops on atEnd() end only at a proper end of
        // the part.
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            throw ReadError("a document type declaration");
        // Counted on the way in and taken back at the end tag, so this is the present nesting and
        // not the number of elements.
        if (token == QXmlStreamReader::StartElement && ++depth > maxDepth)
            throw ReadError("nested too deeply");
        if (token == QXmlStreamReader::EndElement)
            --depth;
        if (token == QXmlStreamReader::Invalid)
            throw ReadError("damaged XML");
        return token;
    }
    bool atEnd() const { return reader.atEnd(); }
    // The name with its prefix as written, such as "w:p"; the readers compare that text and don't
    // resolve namespaces.
    QString name() const { return reader.qualifiedName().toString(); }
    QString attribute(const char *qualified) const
    {
        // A missing attribute reads as an empty string, which toInt() then turns into 0. Callers
        // to whom the difference matters use hasAttribute or the `ok` flag. Valid only while the
        // reader stands on a start element.
        for (const QXmlStreamAttribute &a : reader.attributes())
            if (a.qualifiedName() == QLatin1String(qualified))
                return a.value().toString();
        return {};
    }
    bool hasAttribute(const char *qualified) const
    {
        for (const QXmlStreamAttribute &a : reader.attributes())
            if (a.qualifiedName() == QLatin1String(qualified))
                return true;
        return false;
    }

    // Open to the readers, which take the text of Characters tokens from it directly.
    QXmlStreamReader reader;
    int depth = 0;
};

// A package's members, listed once. Every member is read at most once however often the
// document refers to it, and all that is read counts against one budget of bytes produced, so
// what the reader holds is bounded by the package, not by its references.
class Package {
public:
    explicit Package(const QString &path) : m_path(path)
    {
        // A file that can't be listed as an archive leaves the package empty instead of throwing;
        // the failure then surfaces in requiredPart. Names are keyed in lower case, so lookups
        // ignore case.
        try {
            for (ZipArchive::Entry &e : ZipArchive::entries(path))
                m_entries.insert(e.name.toLower(), std::move(e));
        } catch (const ZipArchive::ZipError &) {
        } catch (const std::system_error &) {
        }
    }

    // The member's bytes, or none when it is missing, a directory or can't be read. The first call
    // for a name settles the answer, its `limit` included; later calls get the kept result.
    std::optional<QByteArray> part(const QString &name, std::int64_t limit = maxPartBytes)
    {
        const QString key = name.toLower();
        if (const auto kept = m_read.constFind(key); kept != m_read.cend())
            return *kept;
        std::optional<QByteArray> bytes;
        const auto entry = m_entries.constFind(key);
        if (entry != m_entries.cend() && !entry->isDirectory()) {
            try {
                // The allowance is the smaller of the caller's limit and what is left of the
                // package's budget, so many moderate members can't add up past maxPackageBytes.
                bytes = ZipArchive::read(m_path, *entry, std::min(limit, maxPackageBytes - m_produced));
                m_produced += bytes->size();
            } catch (const ZipArchive::ZipError &) {
            } catch (const std::system_error &) {
            }
        }
        // A failure is kept as well, so a bad member named a thousand times is tried once.
        m_read.insert(key, bytes);
        return bytes;
    }

private:
    QString m_path;
    QHash<QString, ZipArchive::Entry> m_entries;
    QHash<QString, std::optional<QByteArray>> m_read;
    std::int64_t m_produced = 0;
};

// For the part without which there is no document. Styles, numbering, links and pictures go
// through part() instead and may be absent.
QByteArray requiredPart(Package &package, const QString &name)
{
    const std::optional<QByteArray> bytes = package.part(name);
    if (!bytes)
        throw ReadError("a package without its main part");
    return *bytes;
}

// ---------------------------------------------------------------------------
// DOCX

bool onOff(const XMLPart &xml)
{
    // A bare <w:b/> has no value and means on, so only the listed words turn a property off.
    // "none" is there for w:u, whose value is a line style and not a yes or no.
    const QString value = xml.attribute("w:val").toLower();
    return value != QLatin1String("0") && value != QLatin1String("false") && value != QLatin1String("none");
}

struct DOCXStyles {
    QHash<QString, int> headingOf;                       // paragraph style id to heading level
    QHash<QString, QTextCharFormat> runFormat;           // character style id to its format
    QHash<QString, QHash<int, ListKind>> numberingKinds; // numId to level to kind
};

// One w:rPr's properties onto `format`.
void docxRunProperty(const XMLPart &xml, const QString &name, QTextCharFormat &format)
{
    // Touches only the property that the element names, so whatever an earlier style set stays in
    // force. Elements not listed here are ignored.
    if (name == QLatin1String("w:b"))
        format.setFontWeight(onOff(xml) ? QFont::Bold : QFont::Normal);
    else if (name == QLatin1String("w:i"))
        format.setFontItalic(onOff(xml));
    else if (name == QLatin1String("w:u"))
        format.setFontUnderline(onOff(xml));
    else if (name == QLatin1String("w:strike") || name == QLatin1String("w:dstrike"))
        format.setFontStrikeOut(onOff(xml));
    else if (name == QLatin1String("w:rFonts")) {
        const QString family = xml.attribute("w:ascii");
        // The family itself isn't kept, only whether it is monospace.
        if (!family.isEmpty())
            format.setFontFixedPitch(isMonospaceFont(family));
    } else if (name == QLatin1String("w:sz")) {
        bool ok = false;
        const int half = xml.attribute("w:val").toInt(&ok);
        // w:sz counts half points: 24 gives 12 pt. Sizes outside 1 to 1638 pt are ignored and
        // leave the format as it was.
        if (ok && half >= 2 && half <= 3276)
            format.setFontPointSize(half / 2.0);
    } else if (name == QLatin1String("w:vertAlign")) {
        const QString value = xml.attribute("w:val");
        format.setVerticalAlignment(value == QLatin1String("superscript") ? QTextCharFormat::AlignSuperScript
                                    : value == QLatin1String("subscript") ? QTextCharFormat::AlignSubScript
                                                                          : QTextCharFormat::AlignNormal);
    } else if (name == QLatin1String("w:color")) {
        const QString value = xml.attribute("w:val");
        const QColor colour(QLatin1Char('#') + value);
        // The length test drops "auto", and isValid() drops six characters that aren't
        // hexadecimal.
        if (value.size() == 6 && colour.isValid())
            format.setForeground(colour);
    }
}

// The heading level a style's name stands for, or 0. Case and spaces don't matter: "Heading 2"
// becomes "heading2" and gives 2. "Heading 1 Char" gives 0, as "1char" is no number, and so does
// "heading 7", which is out of range.
int headingFromName(const QString &name)
{
    const QString lower = name.toLower().remove(QLatin1Char(' '));
    if (lower == QLatin1String("title"))
        return 1;
    if (lower.startsWith(QLatin1String("heading"))) {
        bool ok = false;
        const int level = lower.mid(7).toInt(&ok);
        if (ok && level >= 1 && level <= 6)
            return level;
    }
    return 0;
}

// Gathers what the body needs to look up by id. Either part may be missing; its tables then stay
// empty, and the body reads as plain paragraphs, with bullets for its lists.
DOCXStyles docxStyles(Package &package)
{
    DOCXStyles out;
    if (const std::optional<QByteArray> styles = package.part(QStringLiteral("word/styles.xml"))) {
        XMLPart xml(*styles);
        QString id;
        bool character = false;
        QTextCharFormat format;
        bool inRun = false;
        while (!xml.atEnd()) {
            const auto token = xml.next();
            if (token == QXmlStreamReader::StartElement) {
                const QString name = xml.name();
                if (name == QLatin1String("w:style")) {
                    id = xml.attribute("w:styleId");
                    character = xml.attribute("w:type") == QLatin1String("character");
                    format = QTextCharFormat();
                } else if (name == QLatin1String("w:name") && !id.isEmpty()) {
                    // The style is filed under its id, since that is what w:pStyle in the body
                    // refers to; the name only tells the level.
                    if (const int level = headingFromName(xml.attribute("w:val")))
                        out.headingOf.insert(id, level);
                } else if (name == QLatin1String("w:outlineLvl") && !id.isEmpty()) {
                    // An outline level follows the name within a style and replaces what the name
                    // gave. It counts from 0: w:val="0" is heading 1. Levels from 6 up are body
                    // text here.
                    bool ok = false;
                    const int level = xml.attribute("w:val").toInt(&ok);
                    if (ok && level >= 0 && level < 6)
                        out.headingOf.insert(id, level + 1);
                } else if (name == QLatin1String("w:rPr")) {
                    inRun = true;
                } else if (inRun && character) {
                    // Only character styles collect run properties; those of paragraph styles and
                    // of the document defaults are passed over.
                    docxRunProperty(xml, name, format);
                }
            } else if (token == QXmlStreamReader::EndElement) {
                if (xml.name() == QLatin1String("w:rPr"))
                    inRun = false;
                else if (xml.name() == QLatin1String("w:style") && character)
                    out.runFormat.insert(id, format);
            }
        }
    }
    if (const std::optional<QByteArray> numbering = package.part(QStringLiteral("word/numbering.xml"))) {
        XMLPart xml(*numbering);
        // Numbering takes two steps: a w:num points to a w:abstractNum, whose levels hold the
        // formats. The abstract ones come first in the part, so they are complete when a w:num
        // copies them.
        QHash<QString, QHash<int, ListKind>> abstract;
        QString abstractID;
        int level = 0;
        QString numID;
        while (!xml.atEnd()) {
            if (xml.next() != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.name();
            if (name == QLatin1String("w:abstractNum")) {
                abstractID = xml.attribute("w:abstractNumId");
            } else if (name == QLatin1String("w:lvl")) {
                level = xml.attribute("w:ilvl").toInt();
            } else if (name == QLatin1String("w:numFmt")) {
                // Any format but "bullet" counts as numbered.
                abstract[abstractID][level] =
                    xml.attribute("w:val") == QLatin1String("bullet") ? ListKind::bullet : ListKind::number;
            } else if (name == QLatin1String("w:num")) {
                numID = xml.attribute("w:numId");
            } else if (name == QLatin1String("w:abstractNumId") && !numID.isEmpty()) {
                // Inside w:num this element carries the reference in w:val. The test on numID
                // makes sure that a w:num has begun.
                out.numberingKinds.insert(numID, abstract.value(xml.attribute("w:val")));
            }
        }
    }
    return out;
}

// Maps relationship ids to their targets as written. Without the part the map is empty, so links
// turn into plain text and pictures are left out.
QHash<QString, QString> relationships(Package &package, const QString &name)
{
    QHash<QString, QString> out;
    const std::optional<QByteArray> bytes = package.part(name);
    if (!bytes)
        return out;
    XMLPart xml(*bytes);
    while (!xml.atEnd())
        if (xml.next() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Relationship"))
            out.insert(xml.attribute("Id"), xml.attribute("Target"));
    return out;
}

// A package member named relative to `base` ("word/"): none when it would leave the package.
std::optional<QString> memberPath(const QString &base, const QString &target)
{
    // A colon marks a URL, which isn't a member of the package. An empty target is what an unknown
    // relationship id gives.
    if (target.isEmpty() || target.contains(QLatin1Char(':')) || target.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Cleaning first lets a target step out of `base` but not out of the package: "../media/a.png"
    // from "word/" gives "media/a.png", while "../../a.png" gives "../a.png" and is refused.
    const QString joined = QDir::cleanPath(base + target);
    if (joined.startsWith(QLatin1String("..")) || joined.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return joined;
}

// Walks the body once, with flags for the element it is in. Paragraph properties are collected
// first, and the paragraph is written when its first content arrives.
void readDOCX(const QString &path, Builder &out)
{
    Package package(path);
    const QByteArray document = requiredPart(package, QStringLiteral("word/document.xml"));
    const DOCXStyles styles = docxStyles(package);
    const QHash<QString, QString> links = relationships(package, QStringLiteral("word/_rels/document.xml.rels"));
    XMLPart xml(document);
    ParagraphStyle paragraph;
    // Empty when the paragraph names no numbering; "0" is the explicit way to say that it has
    // none.
    QString numID;
    QTextCharFormat run;
    std::optional<QString> href;
    bool inParagraphProperties = false;
    bool inRunProperties = false;
    bool inText = false;
    bool paragraphOpen = false;
    // Writes the pending paragraph once. It is called before each piece of content and at the
    // paragraph's end, because the style is known only after w:pPr has been read.
    const auto openParagraph = [&] {
        if (paragraphOpen)
            return;
        // Resolved here and not at w:numId, since the level and the heading may be given in other
        // elements. A numbering or level that isn't in the tables shows as a bullet.
        if (!numID.isEmpty() && paragraph.heading == 0) {
            const QHash<int, ListKind> kinds = styles.numberingKinds.value(numID);
            paragraph.list = kinds.value(paragraph.listLevel, ListKind::bullet);
            if (numID == QLatin1String("0"))
                paragraph.list = ListKind::none;
        }
        out.paragraph(paragraph);
        paragraphOpen = true;
    };
    while (!xml.atEnd()) {
        const auto token = xml.next();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = xml.name();
            if (name == QLatin1String("w:p")) {
                // Nothing of the previous paragraph's style or numbering may carry over to the
                // next.
                paragraph = ParagraphStyle();
                numID.clear();
                paragraphOpen = false;
            } else if (name == QLatin1String("w:pPr")) {
                inParagraphProperties = true;
            } else if (inParagraphProperties && !inRunProperties) {
                // While paragraph properties are open this branch takes every element, so the
                // w:tab of a tab stop isn't mistaken for a tab in the text. The w:rPr in here
                // formats the paragraph mark and is ignored.
                if (name == QLatin1String("w:pStyle"))
                    paragraph.heading = styles.headingOf.value(xml.attribute("w:val"), paragraph.heading);
                else if (name == QLatin1String("w:outlineLvl")) {
                    const int level = xml.attribute("w:val").toInt();
                    if (level >= 0 && level < 6)
                        paragraph.heading = level + 1;
                } else if (name == QLatin1String("w:ilvl"))
                    paragraph.listLevel = xml.attribute("w:val").toInt();
                else if (name == QLatin1String("w:numId"))
                    numID = xml.attribute("w:val");
                else if (name == QLatin1String("w:jc")) {
                    const QString value = xml.attribute("w:val");
                    paragraph.alignment = value == QLatin1String("center")                                 ? Qt::AlignHCenter
                                          : value == QLatin1String("right") || value == QLatin1String("end") ? Qt::AlignRight
                                          : value == QLatin1String("both")                                 ? Qt::AlignJustify
                                                                                                           : Qt::AlignLeft;
                } else if (name == QLatin1String("w:rPr"))
                    inRunProperties = true;
            } else if (name == QLatin1String("w:r")) {
                // Runs don't inherit from one another; what does carry across them is the
                // hyperlink around them.
                run = QTextCharFormat();
                if (href) {
                    run.setAnchor(true);
                    run.setAnchorHref(*href);
                }
            } else if (name == QLatin1String("w:rPr")) {
                inRunProperties = true;
            } else if (inRunProperties && !inParagraphProperties) {
                if (name == QLatin1String("w:rStyle")) {
                    // The named style comes first in w:rPr, so the direct properties after it are
                    // applied on top and win.
                    const QTextCharFormat style = styles.runFormat.value(xml.attribute("w:val"));
                    run.merge(style);
                } else {
                    docxRunProperty(xml, name, run);
                }
            } else if (name == QLatin1String("w:hyperlink")) {
                // A link to a place within the document has no r:id; it finds no target here, and
                // its text stays plain.
                const QString target = links.value(xml.attribute("r:id"));
                href = target.isEmpty() ? std::nullopt : std::optional(target);
            } else if (name == QLatin1String("w:t")) {
                // Only characters within w:t are text. Field instructions and deleted text sit in
                // other elements and stay out.
                inText = true;
            } else if (name == QLatin1String("w:tab")) {
                openParagraph();
                out.text(QStringLiteral("\t"), run);
            } else if (name == QLatin1String("w:br") || name == QLatin1String("w:cr")) {
                openParagraph();
                // A line separator breaks the line within the block, so the paragraph keeps its
                // style and list entry.
                out.text(QString(QChar::LineSeparator), run);
            } else if (name == QLatin1String("a:blip")) {
                // The picture is named in two hops: r:embed gives a relationship id, and its
                // target is relative to "word/".
                const std::optional<QString> member =
                    memberPath(QStringLiteral("word/"), links.value(xml.attribute("r:embed")));
                if (member)
                    if (const std::optional<QByteArray> bytes = package.part(*member, maxPictureBytes)) {
                        // Reached only when the bytes were found, so a missing picture doesn't
                        // open the paragraph early.
                        openParagraph();
                        out.picture(*member, *bytes);
                    }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QString name = xml.name();
            if (name == QLatin1String("w:pPr"))
                inParagraphProperties = false;
            else if (name == QLatin1String("w:rPr"))
                inRunProperties = false;
            else if (name == QLatin1String("w:t"))
                inText = false;
            else if (name == QLatin1String("w:hyperlink"))
                href.reset();
            else if (name == QLatin1String("w:p"))
                openParagraph(); // an empty paragraph still counts
        } else if (token == QXmlStreamReader::Characters && inText) {
            openParagraph();
            out.text(xml.reader.text().toString(), run);
        }
    }
}

// ---------------------------------------------------------------------------
// ODT

struct ODTStyle {
    QTextCharFormat format;
    Qt::Alignment alignment = Qt::AlignLeft;
    // Tells a stated alignment from none at all, as `alignment` reads left in both cases.
    bool aligned = false;
};

// Lays the attributes present over `format`. An absent one changes nothing, which lets values
// copied from the parent style show through.
void odtTextProperties(const XMLPart &xml, QTextCharFormat &format)
{
    const QString weight = xml.attribute("fo:font-weight");
    // Weights are words or numbers: "bold" and "700" are bold, while "normal" converts to 0 and
    // "400" is below 600.
    if (!weight.isEmpty())
        format.setFontWeight(weight == QLatin1String("bold") || weight.toInt() >= 600 ? QFont::Bold : QFont::Normal);
    const QString style = xml.attribute("fo:font-style");
    if (!style.isEmpty())
        format.setFontItalic(style == QLatin1String("italic") || style == QLatin1String("oblique"));
    const QString underline = xml.attribute("style:text-underline-style");
    if (!underline.isEmpty())
        format.setFontUnderline(underline != QLatin1String("none"));
    const QString strike = xml.attribute("style:text-line-through-style");
    if (!strike.isEmpty())
        format.setFontStrikeOut(strike != QLatin1String("none"));
    QString family = xml.attribute("style:font-name");
    if (family.isEmpty())
        family = xml.attribute("fo:font-family");
    if (!family.isEmpty())
        format.setFontFixedPitch(isMonospaceFont(family));
    const QString size = xml.attribute("fo:font-size");
    // Only sizes in points are used; a percentage such as "120%" leaves the size as it was.
    if (size.endsWith(QLatin1String("pt"))) {
        bool ok = false;
        const double points = size.chopped(2).toDouble(&ok);
        if (ok && points >= 1 && points <= 1638)
            format.setFontPointSize(points);
    }
    const QString position = xml.attribute("style:text-position");
    if (!position.isEmpty()) {
        // The position is a word or a signed percentage, with an optional size after it: "super
        // 58%" and "33% 58%" are raised, "0% 100%" is neither raised nor lowered.
        const bool up = position.startsWith(QLatin1String("super")) || (position.at(0).isDigit() && position.toDouble() > 0)
                        || (position.contains(QLatin1Char('%')) && !position.startsWith(QLatin1Char('-'))
                            && !position.startsWith(QLatin1String("0%")));
        const bool down = position.startsWith(QLatin1String("sub")) || position.startsWith(QLatin1Char('-'));
        // `down` has to be asked first: "sub 58%" contains a percent sign without a leading minus,
        // so it passes the test for `up` as well.
        format.setVerticalAlignment(down ? QTextCharFormat::AlignSubScript
                                    : up ? QTextCharFormat::AlignSuperScript
                                         : QTextCharFormat::AlignNormal);
    }
    // QColor also accepts colour names; the test for "#" restricts this to hexadecimal values.
    const QColor colour(xml.attribute("fo:color"));
    if (colour.isValid() && xml.attribute("fo:color").startsWith(QLatin1Char('#')))
        format.setForeground(colour);
}

// Styles by name, and list styles by name and level.
struct ODTStyles {
    QHash<QString, ODTStyle> styles;
    QHash<QString, QHash<int, ListKind>> lists;
    QHash<QString, int> headingOf; // paragraph style name to its outline level
};

// Adds one part's styles to `out`. It is run on styles.xml and then on content.xml, so the styles
// of the content can build on the shared ones.
void odtReadStyles(const QByteArray &bytes, ODTStyles &out)
{
    XMLPart xml(bytes);
    QString current;
    QString list;
    while (!xml.atEnd() && !xml.reader.hasError()) {
        const auto token = xml.next();
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name();
        if (name == QLatin1String("style:style")) {
            current = xml.attribute("style:name");
            // A style begins as a copy of its parent as read so far, and its own properties are
            // then laid over the copy. An unknown parent gives a default style.
            ODTStyle inherited = out.styles.value(xml.attribute("style:parent-style-name"));
            out.styles.insert(current, inherited);
            // An attribute that is present but empty means body text: it stores 0, which keeps the
            // parent's heading level from being taken over in the branch below.
            if (xml.hasAttribute("style:default-outline-level"))
                out.headingOf.insert(current, xml.attribute("style:default-outline-level").toInt());
            else if (const int level = out.headingOf.value(xml.attribute("style:parent-style-name")))
                out.headingOf.insert(current, level);
        } else if (name == QLatin1String("style:text-properties") && !current.isEmpty()) {
            // Properties met before the first named style, such as those of a default style at the
            // head of the part, have no name to go under and are dropped.
            odtTextProperties(xml, out.styles[current].format);
        } else if (name == QLatin1String("style:paragraph-properties") && !current.isEmpty()) {
            const QString align = xml.attribute("fo:text-align");
            if (!align.isEmpty()) {
                out.styles[current].aligned = true;
                out.styles[current].alignment = align == QLatin1String("center")                                 ? Qt::AlignHCenter
                                                : align == QLatin1String("end") || align == QLatin1String("right") ? Qt::AlignRight
                                                : align == QLatin1String("justify")                              ? Qt::AlignJustify
                                                                                                                 : Qt::AlignLeft;
            }
        } else if (name == QLatin1String("text:list-style")) {
            list = xml.attribute("style:name");
        } else if (name == QLatin1String("text:list-level-style-bullet")
                   || name == QLatin1String("text:list-level-style-number")) {
            // ODT counts list levels from 1, the tables here from 0: text:level="1" is stored
            // under 0.
            out.lists[list][xml.attribute("text:level").toInt() - 1] =
                name.endsWith(QLatin1String("bullet")) ? ListKind::bullet : ListKind::number;
        }
    }
}

// Reads the content part twice: first for the styles it defines, then for the text. Formats are
// kept on a stack that follows the nesting of paragraphs, spans and links.
void readODT(const QString &path, Builder &out)
{
    Package package(path);
    const QByteArray content = requiredPart(package, QStringLiteral("content.xml"));
    ODTStyles styles;
    if (const std::optional<QByteArray> shared = package.part(QStringLiteral("styles.xml")))
        odtReadStyles(*shared, styles);
    odtReadStyles(content, styles);
    XMLPart xml(content);
    std::vector<QString> listStyles; // one per open text:list
    // The bottom entry is a plain format that is never popped, so spans.back() is valid outside
    // paragraphs too.
    std::vector<QTextCharFormat> spans{QTextCharFormat()};
    // A count and not a flag, since a paragraph can hold a text box or a note with paragraphs of
    // its own.
    int paragraphDepth = 0;
    bool inBody = false;
    while (!xml.atEnd()) {
        const auto token = xml.next();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = xml.name();
            if (name == QLatin1String("office:text")) {
                inBody = true;
            } else if (!inBody) {
                continue;
            } else if (name == QLatin1String("text:list")) {
                // A nested list without a style of its own takes that of the list around it.
                QString style = xml.attribute("text:style-name");
                if (style.isEmpty() && !listStyles.empty())
                    style = listStyles.back();
                listStyles.push_back(style);
            } else if (name == QLatin1String("text:p") || name == QLatin1String("text:h")) {
                ++paragraphDepth;
                const QString styleName = xml.attribute("text:style-name");
                const ODTStyle style = styles.styles.value(styleName);
                ParagraphStyle paragraph;
                if (style.aligned)
                    paragraph.alignment = style.alignment;
                // A text:h without a level reads as 0 and is raised to 1. A text:p is a heading
                // only when its style carries an outline level other than 0.
                if (name == QLatin1String("text:h"))
                    paragraph.heading = std::clamp(xml.attribute("text:outline-level").toInt(), 1, 6);
                else if (const int level = styles.headingOf.value(styleName))
                    paragraph.heading = std::clamp(level, 1, 6);
                if (!listStyles.empty()) {
                    // The depth comes from the number of open lists: with two open the level is 1,
                    // which was filled from text:level="2". A level that the style doesn't
                    // describe shows as a bullet.
                    const int level = int(listStyles.size()) - 1;
                    paragraph.listLevel = level;
                    paragraph.list = styles.lists.value(listStyles.front()).value(level, ListKind::bullet);
                }
                out.paragraph(paragraph);
                // Pushed even when the style is unknown, because the end tag pops one entry
                // regardless.
                spans.push_back(style.format);
            } else if (name == QLatin1String("text:span")) {
                // A span inherits the formatting around it and overrides only what its own style
                // sets.
                QTextCharFormat format = spans.back();
                format.merge(styles.styles.value(xml.attribute("text:style-name")).format);
                spans.push_back(format);
            } else if (name == QLatin1String("text:a")) {
                QTextCharFormat format = spans.back();
                format.setAnchor(true);
                format.setAnchorHref(xml.attribute("xlink:href"));
                spans.push_back(format);
            } else if (name == QLatin1String("text:s")) {
                // One element stands for a run of spaces. Without a count it means one (0 is
                // raised to 1), and a huge count is cut to 1000.
                out.text(QString(std::clamp(xml.attribute("text:c").toInt(), 1, 1000), QLatin1Char(' ')), spans.back());
            } else if (name == QLatin1String("text:tab")) {
                out.text(QStringLiteral("\t"), spans.back());
            } else if (name == QLatin1String("text:line-break")) {
                out.text(QString(QChar::LineSeparator), spans.back());
            } else if (name == QLatin1String("draw:image")) {
                // Picture references are relative to the root of the package, hence the empty
                // base.
                const std::optional<QString> member = memberPath(QString(), xml.attribute("xlink:href"));
                if (member)
                    if (const std::optional<QByteArray> bytes = package.part(*member, maxPictureBytes))
                        out.picture(*member, *bytes);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QString name = xml.name();
            if (name == QLatin1String("office:text"))
                inBody = false;
            else if (!inBody)
                continue;
            else if (name == QLatin1String("text:list"))
                listStyles.pop_back();
            else if ((name == QLatin1String("text:p") || name == QLatin1String("text:h") || name == QLatin1String("text:span")
                      || name == QLatin1String("text:a"))
                     && spans.size() > 1) {
                // Paragraphs, spans and links pushed one format each, so each end tag takes one
                // off; paragraphs also lower the depth.
                spans.pop_back();
                if (name != QLatin1String("text:span") && name != QLatin1String("text:a"))
                    --paragraphDepth;
            }
        } else if (token == QXmlStreamReader::Characters && inBody && paragraphDepth > 0) {
            // Reached only inside a paragraph, so the white space that lays out the XML between
            // paragraphs doesn't become text.
            out.text(xml.reader.text().toString(), spans.back());
        }
    }
}

// ---------------------------------------------------------------------------
// RTF

// Windows-1252's 0x80...0x9F; the rest of the code page is Latin-1.
QChar cp1252(uchar byte)
{
    static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    // The first 256 Unicode code points equal Latin-1, so a byte outside the table's range
    // converts directly. Within it, byte - 0x80 runs from 0 to 31.
    return byte >= 0x80 && byte < 0xA0 ? QChar(high[byte - 0x80]) : QChar(byte);
}

// Characters collect in m_pending until the format changes, a group closes or a paragraph ends,
// and then go to the Builder as one run. Control words change the top state of the group stack,
// and its destination decides what becomes of the characters.
class RTFReader {
public:
    // Keeps references to all three arguments, which must outlive the reader. An empty `file`
    // means that graphics kept outside the text are left out.
    RTFReader(const QByteArray &bytes, Builder &out, const std::function<std::optional<QByteArray>(const QString &)> &file)
        : m_bytes(bytes), m_out(out), m_file(file)
    {
    }

    void read()
    {
        if (!m_bytes.startsWith("{\\rtf"))
            throw ReadError("not RTF");
        // A base state below the document's own group, so state() has something to return before
        // the first brace.
        m_states.push_back(State());
        while (m_at < m_bytes.size()) {
            const char c = m_bytes[m_at++];
            if (c == '{') {
                if (int(m_states.size()) > maxDepth)
                    throw ReadError("nested too deeply");
                State inner = m_states.back();
                // The star belongs to the group it was written in; destination, format and
                // paragraph style do pass on to inner groups.
                inner.starred = false;
                m_states.push_back(inner);
            } else if (c == '}') {
                closeGroup();
                // One closing brace too many has removed the base state; nothing may call state()
                // after that, so reading stops.
                if (m_states.empty())
                    break;
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                // Line ends in the file only wrap the source. An actual break is a control word,
                // or a backslash right before the line end.
                continue;
            } else {
                character(QChar(uchar(c)));
            }
        }
        flush();
    }

private:
    enum class Destination { text, skip, fontTable, colorTable, picture, fieldInstruction, graphic };
    // What a group can change. An opening brace copies it and a closing one drops the copy, which
    // restores the outer formatting without any undoing.
    struct State {
        Destination destination = Destination::text;
        QTextCharFormat format;
        int font = -1;
        int unicodeSkip = 1;
        bool starred = false;
        ParagraphStyle paragraph;
        // Set by \fldrslt and inherited by inner groups, so the link survives braces within its
        // text.
        bool fieldResult = false;
    };

    State &state() { return m_states.back(); }

    // Ends a group and delivers what it collected: a picture, a link target, a graphic's file or a
    // font entry.
    void closeGroup()
    {
        // Must come before the deliveries below, so that text read earlier also lands earlier in
        // the document, and before m_link changes under it.
        flush();
        const State closing = m_states.back();
        m_states.pop_back();
        if (closing.destination == Destination::picture && m_pictureHex.size() > 0) {
            m_out.picture(m_pictureName, QByteArray::fromHex(m_pictureHex));
            m_pictureHex.clear();
        }
        if (closing.destination == Destination::fieldInstruction) {
            // The target is what follows the nine letters, up to the closing quote or, when
            // unquoted, the next space: HYPERLINK "a b" gives "a b". The instruction often sits in
            // a nested group; the inner brace then sets the link, and the outer one finds an empty
            // instruction and leaves it alone.
            const qsizetype start = m_instruction.indexOf(QLatin1String("HYPERLINK"));
            if (start >= 0) {
                QString target = m_instruction.mid(start + 9).trimmed();
                if (target.startsWith(QLatin1Char('"')))
                    target = target.mid(1).section(QLatin1Char('"'), 0, 0);
                else
                    target = target.section(QLatin1Char(' '), 0, 0);
                m_link = target;
            }
            m_instruction.clear();
        }
        if (closing.destination == Destination::graphic && !m_graphic.isEmpty() && m_file) {
            if (const std::optional<QByteArray> bytes = m_file(m_graphic.trimmed()))
                m_out.picture(m_graphic.trimmed(), *bytes);
            m_graphic.clear();
        }
        // Records an entry that ended without its semicolon. Setting the number back to -1 keeps
        // the brace of the table itself from recording the last font again.
        if (closing.destination == Destination::fontTable && m_fontNumber >= 0) {
            m_fixedFonts.insert(m_fontNumber, m_fontFixed || isMonospaceFont(m_fontName));
            m_fontNumber = -1;
        }
        // The link ends with the outermost group of the field's result, not with a group inside
        // it.
        if (closing.fieldResult && !m_states.empty() && !state().fieldResult)
            m_link.reset();
    }

    // Reads one control after its backslash: either a single symbol, or a word with an optional
    // number and one delimiting space.
    void control()
    {
        if (m_at >= m_bytes.size())
            return;
        const char c = m_bytes[m_at];
        // The cast matters: isalpha is undefined for negative values, which a plain char can have.
        // Symbols that aren't handled below are dropped.
        if (!std::isalpha(uchar(c))) {
            ++m_at;
            if (c == '\'' && m_at + 2 <= m_bytes.size()) {
                bool ok = false;
                const uint byte = m_bytes.mid(m_at, 2).toUInt(&ok, 16);
                m_at += 2;
                if (ok)
                    character(cp1252(uchar(byte)));
            } else if (c == '*') {
                state().starred = true;
            } else if (c == '~') {
                character(QChar(0x00A0));
            } else if (c == '_') {
                character(QChar(0x2011));
            } else if (c == '\\' || c == '{' || c == '}') {
                character(QLatin1Char(c));
            } else if (c == '\r' || c == '\n') {
                // A backslash at the end of a line is another way to write \par.
                paragraphBreak();
            }
            return;
        }
        const qsizetype start = m_at;
        while (m_at < m_bytes.size() && std::isalpha(uchar(m_bytes[m_at])) && m_at - start < 32)
            ++m_at;
        const QByteArray word = m_bytes.mid(start, m_at - start);
        bool hasNumber = false;
        qint64 number = 0;
        const qsizetype numberStart = m_at;
        if (m_at < m_bytes.size() && (m_bytes[m_at] == '-' || std::isdigit(uchar(m_bytes[m_at])))) {
            ++m_at;
            // With its sign the number is at most 11 characters long, so it fits a qint64 and
            // adding a \bin count to the position can't overflow.
            while (m_at < m_bytes.size() && std::isdigit(uchar(m_bytes[m_at])) && m_at - numberStart < 11)
                ++m_at;
            number = m_bytes.mid(numberStart, m_at - numberStart).toLongLong(&hasNumber);
        }
        // Exactly one space belongs to the control word; a second one is text.
        if (m_at < m_bytes.size() && m_bytes[m_at] == ' ')
            ++m_at;
        apply(word, hasNumber, number);
    }

    // First settles the destination of the group, then lets that destination interpret the word.
    // Only words in body text reach the formatting at the end.
    void apply(const QByteArray &word, bool hasNumber, qint64 number)
    {
        State &s = state();
        // A switch without a number is on: \b and \b1 start bold, \b0 ends it.
        const bool on = !hasNumber || number != 0;
        // Handled ahead of the destinations, because raw bytes may contain braces and backslashes
        // that must not be parsed, whatever group they are in.
        if (word == "bin") {
            // Raw bytes: skipped, never past the end however large the count.
            m_at = std::min<qint64>(m_bytes.size(), m_at + std::max<qint64>(0, number));
            return;
        }
        // Groups whose text isn't part of the body, or that describe things the reader doesn't
        // use.
        static const QByteArrayList skipped = {"stylesheet", "info",     "header",  "footer",  "headerl", "headerr",
                                               "footerl",    "footerr",  "footnote", "listtable", "listoverridetable",
                                               "listtext",   "pntext",   "pn",      "themedata", "colorschememapping",
                                               "latentstyles", "datastore", "xmlnstbl", "rsidtbl", "generator",
                                               "filetbl", "revtbl", "object", "nonshppict", "bkmkstart", "bkmkend"};
        // Known destinations are matched before the star counts, so {\*\fldinst ...} is read while
        // an unknown starred group is skipped. A \pict inside a skipped group, as in
        // {\*\shppict{\pict ...}}, sets its own destination and is read as well.
        if (word == "fonttbl") {
            s.destination = Destination::fontTable;
        } else if (word == "colortbl") {
            s.destination = Destination::colorTable;
            m_colours.clear();
            m_colour = QColor(0, 0, 0);
        } else if (word == "pict") {
            s.destination = Destination::picture;
            m_pictureHex.clear();
            m_pictureName = QStringLiteral("picture.png");
        } else if (word == "fldinst") {
            s.destination = Destination::fieldInstruction;
        } else if (word == "fldrslt") {
            s.fieldResult = true;
        } else if (word == "NeXTGraphic") {
            s.destination = Destination::graphic;
            m_graphic.clear();
        } else if (skipped.contains(word) || (s.starred && s.destination == Destination::text && word != "fldinst")) {
            s.destination = Destination::skip;
        }
        if (s.destination == Destination::picture) {
            if (word == "jpegblip")
                m_pictureName = QStringLiteral("picture.jpg");
            else if (word == "pngblip")
                m_pictureName = QStringLiteral("picture.png");
            else if (word == "wmetafile" || word == "emfblip" || word == "macpict")
                s.destination = Destination::skip; // drawings we can't show
            return;
        }
        // Here \f announces the font being defined; in body text the same word selects one. The
        // early return keeps the two apart.
        if (s.destination == Destination::fontTable) {
            if (word == "f") {
                m_fontNumber = int(number);
                m_fontName.clear();
                m_fontFixed = false;
            } else if (word == "fmodern") {
                m_fontFixed = true;
            }
            return;
        }
        if (s.destination == Destination::colorTable) {
            // Components are clamped, so setRed and the others get values within their range.
            const int value = int(std::clamp<qint64>(number, 0, 255));
            if (word == "red")
                m_colour.setRed(value);
            else if (word == "green")
                m_colour.setGreen(value);
            else if (word == "blue")
                m_colour.setBlue(value);
            return;
        }
        if (s.destination != Destination::text)
            return;
        if (word == "par") {
            paragraphBreak();
        } else if (word == "line") {
            character(QChar::LineSeparator);
        } else if (word == "tab") {
            character(QLatin1Char('\t'));
        } else if (word == "u" && hasNumber) {
            // The number is a signed 16-bit value, so upper code units come out negative: -10179 +
            // 65536 = 55357, which is 0xD83D, the first half of a surrogate pair.
            character(QChar(char16_t(number < 0 ? number + 65536 : number)));
            m_skip = s.unicodeSkip;
            return;
        } else if (word == "uc") {
            // Followed by no flush, as it changes nothing about how pending text looks.
            s.unicodeSkip = int(std::clamp<qint64>(number, 0, 8));
        } else if (word == "emdash") {
            character(QChar(0x2014));
        } else if (word == "endash") {
            character(QChar(0x2013));
        } else if (word == "bullet") {
            character(QChar(0x2022));
        } else if (word == "lquote" || word == "rquote" || word == "ldblquote" || word == "rdblquote") {
            character(QChar(word == "lquote" ? 0x2018 : word == "rquote" ? 0x2019 : word == "ldblquote" ? 0x201C : 0x201D));
        } else {
            // The words from here on can change the format, so the text collected under the old
            // one is written out first.
            flush();
            if (word == "plain") {
                s.format = QTextCharFormat();
            } else if (word == "b") {
                s.format.setFontWeight(on ? QFont::Bold : QFont::Normal);
            } else if (word == "i") {
                s.format.setFontItalic(on);
            } else if (word == "ul") {
                s.format.setFontUnderline(on);
            } else if (word == "ulnone") {
                s.format.setFontUnderline(false);
            } else if (word == "strike" || word == "striked") {
                s.format.setFontStrikeOut(on);
            } else if (word == "fs" && hasNumber && number >= 2 && number <= 3276) {
                s.format.setFontPointSize(number / 2.0);
            } else if (word == "super") {
                s.format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
            } else if (word == "sub") {
                s.format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
            } else if (word == "nosupersub") {
                s.format.setVerticalAlignment(QTextCharFormat::AlignNormal);
            } else if (word == "f" && hasNumber) {
                // Needs the font table to have been read, which RTF places ahead of the text. An
                // unknown font counts as proportional.
                s.format.setFontFixedPitch(m_fixedFonts.value(int(number), false));
            } else if (word == "cf" && hasNumber) {
                // Entry 0 is the automatic colour, so \cf0 and numbers outside the table clear the
                // colour. In {\colortbl;\red255;} the first semicolon stores entry 0 and the
                // second stores red as entry 1, which \cf1 selects.
                if (number > 0 && number < qint64(m_colours.size()))
                    s.format.setForeground(m_colours[number]);
                else
                    s.format.clearForeground();
            } else if (word == "pard") {
                s.paragraph = ParagraphStyle();
            } else if (word == "qc" || word == "qr" || word == "qj" || word == "ql") {
                s.paragraph.alignment = word == "qc" ? Qt::AlignHCenter
                                        : word == "qr" ? Qt::AlignRight
                                        : word == "qj" ? Qt::AlignJustify
                                                       : Qt::AlignLeft;
            } else if (word == "outlinelevel" && number >= 0 && number < 6) {
                s.paragraph.heading = int(number) + 1;
            } else if (word == "ls" && hasNumber) {
                // The list tables are skipped, so the kind of list isn't known and a bullet stands
                // in for it.
                s.paragraph.list = ListKind::bullet;
            } else if (word == "ilvl" && hasNumber) {
                s.paragraph.listLevel = int(std::clamp<qint64>(number, 0, 8));
            }
        }
    }

    // Takes every decoded character, plain or escaped, and sends it where the current destination
    // wants it.
    void character(QChar c)
    {
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        State &s = state();
        switch (s.destination) {
        case Destination::text:
            // The paragraph's style is fixed by its first character, so \pard and \qc before the
            // text have taken effect by then.
            if (!m_paragraphOpen) {
                m_out.paragraph(s.paragraph);
                m_paragraphOpen = true;
            }
            m_pending += c;
            // Pending text has a single format: changes of format or link are preceded by a flush,
            // and opening a group changes neither.
            m_pendingFormat = s.format;
            if (m_link) {
                m_pendingFormat.setAnchor(true);
                m_pendingFormat.setAnchorHref(*m_link);
            }
            // Keeps the buffer small and lets the Builder notice too much text while reading, not
            // only at the end.
            if (m_pending.size() > 4096)
                flush();
            break;
        case Destination::fontTable:
            // The semicolon completes the name, which may be the only sign that the font is
            // monospace. \fmodern says so without the name.
            if (c == QLatin1Char(';')) {
                if (m_fontNumber >= 0)
                    m_fixedFonts.insert(m_fontNumber, m_fontFixed || isMonospaceFont(m_fontName));
            } else if (m_fontName.size() < 200) {
                m_fontName += c;
            }
            break;
        case Destination::colorTable:
            if (c == QLatin1Char(';') && m_colours.size() < 4096) {
                m_colours.push_back(m_colour);
                m_colour = QColor(0, 0, 0);
            }
            break;
        case Destination::picture:
            // Spaces and line ends among the digits are dropped. Two digits make one byte, hence
            // twice the limit.
            if (std::isxdigit(uchar(c.toLatin1())) && m_pictureHex.size() < 2 * maxPictureBytes)
                m_pictureHex += c.toLatin1();
            break;
        case Destination::fieldInstruction:
            if (m_instruction.size() < 4096)
                m_instruction += c;
            break;
        case Destination::graphic:
            if (m_graphic.size() < 255)
                m_graphic += c;
            break;
        case Destination::skip:
            break;
        }
    }

    // Ends the paragraph. The next one isn't opened until a character arrives, so style words in
    // between still apply to it.
    void paragraphBreak()
    {
        flush();
        // A break with nothing open is an empty paragraph: in "a\par\par b" the first \par closes
        // the one with "a", and the second writes a blank one.
        if (!m_paragraphOpen)
            m_out.paragraph(state().paragraph);
        m_paragraphOpen = false;
    }

    void flush()
    {
        if (m_pending.isEmpty())
            return;
        m_out.text(m_pending, m_pendingFormat);
        m_pending.clear();
    }

    const QByteArray &m_bytes;
    Builder &m_out;
    const std::function<std::optional<QByteArray>(const QString &)> &m_file;
    qsizetype m_at = 0;
    std::vector<State> m_states;
    int m_skip = 0;
    bool m_paragraphOpen = false;
    QString m_pending;
    QTextCharFormat m_pendingFormat;
    // Font number to whether it is monospace, all that is kept of the font table.
    QHash<int, bool> m_fixedFonts;
    int m_fontNumber = -1;
    QString m_fontName;
    bool m_fontFixed = false;
    std::vector<QColor> m_colours;
    QColor m_colour;
    QByteArray m_pictureHex;
    QString m_pictureName;
    QString m_instruction;
    // Set when a field's instruction ends and applied to characters until its result ends.
    std::optional<QString> m_link;
    QString m_graphic;
};

QByteArray readFile(const QString &path, std::int64_t limit)
{
    QFile file(path);
    // The size is checked before reading, and read() is bounded as well, so a file that grows in
    // between can't bring in more than the limit.
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        throw ReadError("unreadable");
    return file.read(limit);
}

// A file inside an RTFD folder by the plain name a graphic gives; never a link or a path.
std::optional<QByteArray> rtfdFile(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return std::nullopt;
    const QString path = QDir(folder).filePath(name);
    struct stat st;
    // lstat describes a symbolic link itself and not what it points to, so a link fails the test
    // for a regular file.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxPictureBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(maxPictureBytes);
}

} // namespace

// Reads RTF already in memory. `file` supplies the bytes of a graphic by its name, for text whose
// pictures lie beside it.
void readRTF(const QByteArray &bytes, QTextDocument &into,
             const std::function<std::optional<QByteArray>(const QString &)> &file)
{
    Builder out(into);
    RTFReader(bytes, out, file).read();
}

// Replaces the content of `into` with the file's. When the file itself can't be read, as RTF or as
// DOC, the throw comes before a Builder exists and `into` is left as it was.
void read(const QString &path, Format format, QTextDocument &into)
{
    switch (format) {
    case Format::rtf:
        readRTF(readFile(path, maxRTFBytes), into);
        return;
    case Format::rtfd: {
        const QString text = QDir(path).filePath(QStringLiteral("TXT.rtf"));
        struct stat st;
        // An RTFD is a folder, and its text has to be a regular file inside it.
        if (::lstat(QFile::encodeName(text).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            throw ReadError("an RTFD folder without its text");
        // Each file read once however often a graphic names it, within the package budget.
        QHash<QString, std::optional<QByteArray>> files;
        // Counts the graphics handed over; the text file has its own limit.
        std::int64_t readBytes = 0;
        readRTF(readFile(text, maxRTFBytes), into, [&](const QString &name) -> std::optional<QByteArray> {
            if (const auto kept = files.constFind(name); kept != files.cend())
                return *kept;
            std::optional<QByteArray> bytes = rtfdFile(path, name);
            // A graphic that would exceed the budget is left out and not counted, so a smaller one
            // after it may still fit.
            if (bytes && readBytes + bytes->size() > maxPackageBytes)
                bytes.reset();
            if (bytes)
                readBytes += bytes->size();
            // Files that weren't found or didn't fit are remembered too, so repeated names cost
            // nothing more.
            files.insert(name, bytes);
            return bytes;
        });
        return;
    }
    case Format::docx: {
        Builder out(into);
        readDOCX(path, out);
        return;
    }
    case Format::odt: {
        Builder out(into);
        readODT(path, out);
        return;
    }
    case Format::doc: {
        const std::optional<QString> text = OfficeText::doc(path);
        if (!text)
            throw ReadError("not a Word 97-2003 document");
        Builder out(into);
        QString normalized = *text;
        // Pairs are replaced first; the other way round, "\r\n" would turn into two line ends and
        // a blank paragraph.
        normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString &line : normalized.split(QLatin1Char('\n'))) {
            // Lines are split beforehand because insertText turns a line feed into a new block by
            // itself, which would bypass the paragraph count. An empty line still gets its
            // paragraph, as text() returns early on it.
            out.paragraph({});
            out.text(line, QTextCharFormat());
        }
        return;
    }
    }
}

} // namespace tovra::OfficeDocument
