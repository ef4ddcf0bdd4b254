/*
 * Checks how Clipboard turns a rich QTextDocument into editor blocks. The tests write a document
 * through a QTextCursor, convert it and compare block kinds, list levels, marks, links and colours
 * with what the formats should give. blocksFromDocument returns just the blocks;
 * fromAttributedString also tells whether the text ended with a line break and takes a map from
 * character positions to block kinds for the pictures. documentAttachments reports pictures by
 * such positions too, so its result can be matched with that map.
 */
#include "TovraEditor/Clipboard.h"
#include "TovraEditor/ResourceProvider.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

#include <gtest/gtest.h>

namespace tovra::testing {
namespace {

// Headings are recognised by the ratio of the run's size to this one, so another value here shifts
// the expected level of the cases below.
constexpr double bodySize = 13;

QTextCharFormat sized(double points, bool bold)
{
    QTextCharFormat format;
    // Without bold the weight is left unset and not written as normal.
    format.setFontPointSize(points);
    if (bold)
        format.setFontWeight(QFont::Bold);
    return format;
}

// Qt counts list indents from 1 for the outermost list, so an inner list is made with 2.
QTextListFormat listFormat(QTextListFormat::Style style, int indent = 1)
{
    QTextListFormat format;
    format.setStyle(style);
    format.setIndent(indent);
    return format;
}

QString texts(const Block &block)
{
    QString out;
    // A hard break shows as "|", so two breaks in a row stay visible; marks, links and colours are
    // left out.
    for (const Inline &run : block.inlines)
        out += run.isHardBreak() ? QStringLiteral("|") : run.text;
    return out;
}

TEST(DocumentBlocks, HeadingsFromBoldTextLargerThanTheBody)
{
    // An empty level means that the block must stay without a heading level.
    struct Case {
        const char *name;
        double points;
        bool bold;
        int length;
        std::optional<std::int64_t> level;
    };
    // Over a body of 13, 18.2 points is exactly 1.4 times and gives level 2, 15 is 1.154 times and
    // gives level 4, while 14.9 is 1.146 times and gives none. The length limit lies between 199
    // and 200 units.
    const Case cases[] = {
        {"1.85 times", 24, true, 5, 1},     {"1.4 times", 18.2, true, 5, 2},  {"1.23 times", 16, true, 5, 3},
        {"1.15 times", 15, true, 5, 4},     {"just under", 14.9, true, 5, {}}, {"not bold", 24, false, 5, {}},
        {"199 units", 24, true, 199, 1},    {"200 units", 24, true, 200, {}},
    };
    for (const Case &c : cases) {
        QTextDocument document;
        QTextCursor(&document).insertText(QString(c.length, u'x'), sized(c.points, c.bold));
        const std::vector<Block> blocks = Clipboard::blocksFromDocument(document, bodySize);
        ASSERT_EQ(blocks.size(), 1u) << c.name;
        EXPECT_EQ(blocks[0].kind.headingLevel(), c.level) << c.name;
        // A heading drops the bold mark, since its level already stands for it; bold text that did
        // not become a heading keeps it.
        EXPECT_EQ(blocks[0].inlines.at(0).marks.contains(MarkSet::bold), c.bold && !c.level) << c.name;
    }

    QTextDocument mixed;
    QTextCursor cursor(&mixed);
    cursor.insertText(QStringLiteral("Big "), sized(24, true));
    // Both runs are large enough, so the missing bold on the second alone keeps this a paragraph.
    cursor.insertText(QStringLiteral("title"), sized(24, false));
    EXPECT_TRUE(Clipboard::blocksFromDocument(mixed, bodySize).at(0).kind.isParagraph()) << "one word not bold";

    QTextDocument listed;
    QTextCursor inList(&listed);
    // Inside a list the size and weight that would make a level 1 heading are not read as one; the
    // item keeps its list and its bold mark.
    inList.createList(listFormat(QTextListFormat::ListDisc));
    inList.insertText(QStringLiteral("Bold item"), sized(24, true));
    const Block item = Clipboard::blocksFromDocument(listed, bodySize).at(0);
    EXPECT_TRUE(item.kind.isParagraph());
    ASSERT_TRUE(item.list);
    EXPECT_TRUE(item.inlines.at(0).marks.contains(MarkSet::bold));
}

TEST(DocumentBlocks, ListsKeepTheirIdentityKindStartAndDropWrittenMarkers)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    // The pointer is kept so that a later block can be put back into this list; the document owns
    // the object.
    QTextList *bullets = cursor.createList(listFormat(QTextListFormat::ListDisc));
    cursor.insertText(QStringLiteral("one"));
    // A new block takes over the format of the one before it, list included, so "two" is an item
    // of the same list without another call.
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("two"));
    cursor.insertBlock();
    cursor.createList(listFormat(QTextListFormat::ListDecimal, 2));
    // The tabs and the number stand for a marker written into the text itself, which must not end
    // up in the item.
    cursor.insertText(QStringLiteral("\t1.\tinner"));
    cursor.insertBlock();
    // The new block took over the inner decimal list, so it is moved back to the outer one by
    // hand.
    bullets->add(cursor.block());
    cursor.insertText(QStringLiteral("three"));
    // An empty block format carries no list, which ends the list before this paragraph.
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("between"));
    cursor.insertBlock();
    cursor.createList(listFormat(QTextListFormat::ListCircle));
    cursor.insertText(QStringLiteral("again"));

    const Clipboard::Fragment fragment = Clipboard::fromAttributedString(document, bodySize);
    const std::vector<Block> &blocks = fragment.blocks;
    ASSERT_EQ(blocks.size(), 6u);
    // The text stops after "again" with no empty block behind it, so its end counts as open.
    EXPECT_FALSE(fragment.closedEnd);
    // Uses at() for the depth, so a missing level throws and fails the test instead of reading
    // past the end.
    const auto level = [&](std::size_t block, std::size_t depth) { return blocks[block].list->levels.at(depth); };
    EXPECT_EQ(level(0, 0).kind, ListKind::bullet());
    EXPECT_EQ(level(0, 0).listID, level(1, 0).listID) << "neighbouring items share their list";
    EXPECT_EQ(blocks[2].list->depth(), 2u);
    EXPECT_EQ(level(2, 0).listID, level(0, 0).listID);
    EXPECT_EQ(level(2, 1).kind, ListKind::ordered()) << "decimal markers are ordered";
    EXPECT_EQ(texts(blocks[2]), "inner") << "the written marker is left out";
    EXPECT_EQ(level(3, 0).listID, level(0, 0).listID) << "back to the outer list";
    EXPECT_EQ(blocks[3].list->depth(), 1u);
    EXPECT_FALSE(blocks[4].list);
    EXPECT_NE(level(5, 0).listID, level(0, 0).listID) << "a paragraph between starts a new list";
    EXPECT_EQ(level(5, 0).kind, ListKind::bullet());

    // Pairs of written and expected start: 0 is raised to 1, 7 stays, and five thousand million is
    // cut to 999,999,999.
    for (const auto &[start, expected] : std::vector<std::pair<qlonglong, std::int64_t>>{
             {0, 1}, {7, 7}, {5'000'000'000LL, 999'999'999}}) {
        QTextDocument numbered;
        QTextListFormat format = listFormat(QTextListFormat::ListDecimal);
        // The start goes in under the property id that follows ListNumberSuffix, which is
        // ListStart in the Qt releases that have it. Writing it as a qlonglong lets the last case
        // exceed 32 bits.
        format.setProperty(QTextFormat::ListNumberSuffix + 1, start);
        QTextCursor(&numbered).createList(format);
        QTextCursor(&numbered).insertText(QStringLiteral("x"));
        EXPECT_EQ(Clipboard::blocksFromDocument(numbered, bodySize).at(0).list->levels.at(0).start, expected)
            << start;
    }
}

TEST(DocumentBlocks, RunsGiveMarksLinksAndMeaningfulColours)
{
    // Each case changes an empty character format and lists the whole expected result; an empty
    // link or colour means that none may come out.
    struct Case {
        const char *name;
        std::function<void(QTextCharFormat &)> set;
        MarkSet marks;
        std::optional<QString> link;
        std::optional<QString> color;
    };
    const QColor halfRed = QColor::fromRgbF(1, 0, 0, 0.5);
    // A baseline shift counts only when it is large enough: 0.4 gives no mark, 0.6 gives
    // superscript and -0.6 subscript. Red survives as a colour, while a near-black grey and a
    // half-transparent red are dropped.
    const std::vector<Case> cases = {
        {"italic, underline, strike",
         [](QTextCharFormat &f) {
             f.setFontItalic(true);
             f.setFontUnderline(true);
             f.setFontStrikeOut(true);
         },
         MarkSet{MarkSet::italic, MarkSet::underline, MarkSet::strike}, {}, {}},
        {"monospace is code without colours",
         [](QTextCharFormat &f) {
             f.setFontFixedPitch(true);
             // Bold and red are set to show that code suppresses both: the expected marks hold
             // code alone.
             f.setFontWeight(QFont::Bold);
             f.setForeground(QColor(255, 0, 0));
         },
         MarkSet::code, {}, {}},
        {"monospace with a link is no code",
         [](QTextCharFormat &f) {
             f.setFontFixedPitch(true);
             f.setAnchor(true);
             // The link wins over the code mark, and the space in its address comes out as %20.
             f.setAnchorHref(QStringLiteral("https://example.org/a b"));
         },
         MarkSet{}, QStringLiteral("https://example.org/a%20b"), {}},
        {"a refused link is dropped",
         [](QTextCharFormat &f) {
             f.setAnchor(true);
             // Only the link goes; the word itself must still arrive as one inline.
             f.setAnchorHref(QStringLiteral("javascript:alert(1)"));
         },
         MarkSet{}, {}, {}},
        {"baseline 0.4", [](QTextCharFormat &f) { f.setBaselineOffset(0.4); }, MarkSet{}, {}, {}},
        {"baseline 0.6", [](QTextCharFormat &f) { f.setBaselineOffset(0.6); }, MarkSet::superscript, {}, {}},
        {"baseline -0.6", [](QTextCharFormat &f) { f.setBaselineOffset(-0.6); }, MarkSet::subscript, {}, {}},
        {"subscript alignment",
         [](QTextCharFormat &f) { f.setVerticalAlignment(QTextCharFormat::AlignSubScript); }, MarkSet::subscript,
         {}, {}},
        {"pure red", [](QTextCharFormat &f) { f.setForeground(QColor(255, 0, 0)); }, MarkSet{}, {},
         QStringLiteral("#FF0000")},
        {"grey near black", [](QTextCharFormat &f) { f.setForeground(QColor(20, 20, 20)); }, MarkSet{}, {}, {}},
        {"translucent", [=](QTextCharFormat &f) { f.setForeground(halfRed); }, MarkSet{}, {}, {}},
    };
    for (const Case &c : cases) {
        QTextDocument document;
        QTextCharFormat format;
        c.set(format);
        QTextCursor(&document).insertText(QStringLiteral("word"), format);
        const Block block = Clipboard::blocksFromDocument(document, bodySize).at(0);
        ASSERT_EQ(block.inlines.size(), 1u) << c.name;
        EXPECT_EQ(block.inlines[0].marks, c.marks) << c.name;
        EXPECT_EQ(block.inlines[0].link, c.link) << c.name;
        EXPECT_EQ(block.inlines[0].colors.text, c.color) << c.name;
    }

    // Half of 255 is 127.5 and comes out as 128, which is 80 in hex.
    EXPECT_EQ(Clipboard::hex(QColor::fromRgbF(1, 0.5, 0)), QStringLiteral("#FF8000"));
    // A colour given as HSV is converted before its channels are written: hue 240 at full strength
    // is pure blue.
    EXPECT_EQ(Clipboard::hex(QColor::fromHsv(240, 255, 255)), QStringLiteral("#0000FF"));
    // A colour that is not opaque, or not valid, has no hex form.
    EXPECT_EQ(Clipboard::hex(halfRed), std::nullopt);
    EXPECT_EQ(Clipboard::hex(QColor()), std::nullopt);

    QTextDocument lines;
    QTextCursor cursor(&lines);
    // U+2028 breaks a line inside its block, so the result is one block with two hard breaks and
    // not three blocks.
    cursor.insertText(QStringLiteral("a\u2028\u2028b"));
    EXPECT_EQ(texts(Clipboard::blocksFromDocument(lines, bodySize).at(0)), "a||b") << "line separators break lines";
}

TEST(DocumentBlocks, PicturesWithAKnownKindBecomeTheirOwnBlocks)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.createList(listFormat(QTextListFormat::ListDisc));
    cursor.insertText(QStringLiteral("before"));
    QTextImageFormat picture;
    picture.setName(QStringLiteral("doc-image:a.png"));
    // Taken before the insertion, so it is the position of the picture's own character; `alone` is
    // taken after it and therefore subtracts 1.
    const int at = cursor.position();
    cursor.insertImage(picture);
    cursor.insertText(QStringLiteral("after"));
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertImage(picture);
    const int alone = cursor.position() - 1;
    // Leaves an empty last block, which yields no block of its own but sets closedEnd.
    cursor.insertBlock();

    const BlockKind image = BlockKind::image(ImageAttributes{QStringLiteral("R1")});
    const Clipboard::Fragment fragment =
        Clipboard::fromAttributedString(document, bodySize, {{at, image}, {alone, image}});
    // The item splits at its picture into "before", the picture and "after"; the fourth block is
    // the picture that stood alone.
    ASSERT_EQ(fragment.blocks.size(), 4u);
    EXPECT_TRUE(fragment.closedEnd) << "the text ends with a line break";
    EXPECT_EQ(texts(fragment.blocks[0]), "before");
    EXPECT_FALSE(fragment.blocks[0].list->continuation);
    EXPECT_EQ(fragment.blocks[1].kind, image);
    // The pieces behind the first are continuations, so the three blocks remain one list item.
    EXPECT_TRUE(fragment.blocks[1].list->continuation);
    EXPECT_EQ(texts(fragment.blocks[2]), "after");
    EXPECT_TRUE(fragment.blocks[2].list->continuation);
    EXPECT_EQ(fragment.blocks[3].kind, image) << "a paragraph of only a picture gives only the picture";
    EXPECT_FALSE(fragment.blocks[3].list);

    const std::vector<Block> withoutMap = Clipboard::blocksFromDocument(document, bodySize);
    // The paragraph that held only a picture still counts as a block, now without a picture.
    ASSERT_EQ(withoutMap.size(), 2u);
    EXPECT_EQ(texts(withoutMap[0]), "beforeafter") << "without a map pictures drop out of the text";

    // A new QTextDocument has one empty block, yet it must give no blocks and no closed end.
    QTextDocument empty;
    const Clipboard::Fragment none = Clipboard::fromAttributedString(empty, bodySize);
    EXPECT_TRUE(none.blocks.empty());
    EXPECT_FALSE(none.closedEnd);
}

TEST(DocumentBlocks, AttachmentsAreThePicturesTheDocumentHolds)
{
    QTemporaryDir dir;
    // The file really exists and is named below both as a URL and as a plain path, so its absence
    // from the result shows that paths are not followed.
    const QString secret = dir.filePath(QStringLiteral("secret.png"));
    {
        // The inner scope closes the file, so its bytes are written out before the conversion
        // runs.
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not for the note");
    }

    QTextDocument document;
    QImage red(4, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    // These bytes are no real picture, so they must be passed on unchanged, with the type taken
    // from the name's suffix.
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("doc-image:scan.jpeg")),
                         QByteArray("jpeg bytes"));
    // This resource is a QImage without encoded bytes; it is written as PNG, and its suffix
    // changes from bmp to png to match.
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("doc-image:drawn.bmp")), red);
    QTextCursor cursor(&document);
    // Each picture takes one character, so the five stand at positions 0 to 4.
    for (const QString &name : {QStringLiteral("doc-image:scan.jpeg"), QUrl::fromLocalFile(secret).toString(),
                                secret, QStringLiteral("doc-image:missing.png"), QStringLiteral("doc-image:drawn.bmp")}) {
        QTextImageFormat format;
        format.setName(name);
        cursor.insertImage(format);
    }

    const auto found = Clipboard::documentAttachments(document);
    ASSERT_EQ(found.size(), 2u) << "paths on this computer and missing pictures are not read";
    EXPECT_EQ(found[0].first, 0);
    EXPECT_EQ(found[0].second.data, QByteArray("jpeg bytes"));
    EXPECT_EQ(found[0].second.typeIdentifier, "image/jpeg");
    EXPECT_EQ(found[0].second.suggestedName, QStringLiteral("scan.jpeg"));
    // The number is the position in the document and not the rank among the pictures found, hence
    // 4 for the second one.
    EXPECT_EQ(found[1].first, 4);
    EXPECT_EQ(found[1].second.typeIdentifier, "image/png");
    EXPECT_EQ(found[1].second.suggestedName, QStringLiteral("drawn.png"));
    // Decoding the bytes again shows that they hold the 4 by 3 picture.
    EXPECT_EQ(QImage::fromData(found[1].second.data).size(), QSize(4, 3));
}

} // namespace
} // namespace tovra::testing
