/*
 * Checks the import path in two stages: raw bytes to text through NoteFileImport::decode, then
 * text to a title and blocks through NoteFileConversion. The markdown, text, html and pdf
 * converters take a fallback title as their second argument, and the expectations show when it
 * gives way to one found in the content. Blank input gives different results by format, so a rule
 * seen for one converter can't be assumed for another. The tests share no state, only two helpers
 * that build an expected paragraph and reduce blocks to their text.
 */
#include "TovraImportFormats/NoteFileConversion.h"
#include "TovraCore/NoteFileImport.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

Block conversionParagraph(const QString &text)
{
    Block block;
    // Empty text adds no run, so the result equals a default Block instead of holding an empty
    // run.
    if (!text.isEmpty())
        block.inlines.push_back(Inline::run(text));
    return block;
}

std::vector<QString> conversionTexts(const std::vector<Block> &blocks)
{
    std::vector<QString> out;
    for (const Block &block : blocks)
        out.push_back(block.plainText());
    return out;
}

TEST(NoteFileDecode, Table)
{
    // One bad byte sits among 999 bytes here and among 1000 once the extra 'a' is added. The
    // longer array stays UTF-8 with a single U+FFFD at index 500, while the shorter one is read as
    // Latin-1 throughout, so the pair brackets how much damage decode tolerates.
    QByteArray damaged(999, 'a');
    damaged[500] = char(0xFF);
    QByteArray thousand = damaged + 'a';
    QByteArray withFFFD = QStringLiteral("\uFFFD\uFFFD").toUtf8();
    // Explicit lengths keep the embedded zero bytes of the UTF-16 rows, which a C string would cut
    // short. Incomplete UTF-16 tails vanish: the odd byte 0x42 in one row, the unpaired high
    // surrogate D83D in another.
    const struct {
        QByteArray bytes;
        QString text;
    } rows[] = {
        {QByteArray(), QString()},
        {QByteArray("\xFF\xFE", 2), QString()},
        {QByteArray("\xFF\xFE\x41\x00\x42", 5), QStringLiteral("A")},
        {QByteArray("\xFE\xFF\x00\x41\xD8\x3D", 6), QStringLiteral("A")},
        {QByteArray("\xEF\xBB\xBFhi"), QStringLiteral("hi")},
        {QByteArray("caf\xE9"), QStringLiteral("caf\u00E9")},
        {thousand, QString(500, u'a') + QChar(0xFFFD) + QString(499, u'a')},
        {damaged, QString::fromLatin1(damaged)},
        // Valid UTF-8 stays itself however many replacement characters it holds.
        {withFFFD, QStringLiteral("\uFFFD\uFFFD")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(NoteFileImport::decode(row.bytes), row.text) << row.bytes.left(8).toHex().toStdString();
}

TEST(NoteFileConversion, MarkdownTitles)
{
    // Taking "# Trip" as the title removes that block and lifts later headings by one, so "## Day
    // 1" comes out at level 1.
    auto note = NoteFileConversion::markdown(QStringLiteral("# Trip\r\n\r\n## Day 1\r\ntext"), QStringLiteral("trip"));
    EXPECT_EQ(note.title, QStringLiteral("Trip"));
    ASSERT_EQ(note.blocks.size(), 2u);
    EXPECT_EQ(note.blocks[0].kind.headingLevel(), 1);
    EXPECT_EQ(note.blocks[0].plainText(), QStringLiteral("Day 1"));
    EXPECT_EQ(note.blocks[1].plainText(), QStringLiteral("text"));

    // The lift stops at level 1, and only the first heading is consumed.
    note = NoteFileConversion::markdown(QStringLiteral("# A\n# B"), QStringLiteral("f"));
    EXPECT_EQ(note.title, QStringLiteral("A"));
    ASSERT_EQ(note.blocks.size(), 1u);
    EXPECT_EQ(note.blocks[0].kind.headingLevel(), 1);

    // Without a level 1 heading no title is taken, so nothing is lifted.
    note = NoteFileConversion::markdown(QStringLiteral("## Only\ntext"), QStringLiteral("f"));
    EXPECT_EQ(note.title, QStringLiteral("f"));
    EXPECT_EQ(note.blocks[0].kind.headingLevel(), 2);

    note = NoteFileConversion::markdown(QStringLiteral("###### Deep"), QStringLiteral("f"));
    ASSERT_EQ(note.blocks.size(), 1u);
    EXPECT_EQ(note.blocks[0].kind.headingLevel(), 4);

    for (const QString &empty : {QString(), QStringLiteral("\n  \n\n")}) {
        note = NoteFileConversion::markdown(empty, QStringLiteral("f"));
        EXPECT_EQ(note, (NoteFileConversion::Note{QStringLiteral("f"), {Block()}}));
    }
}

TEST(NoteFileConversion, OversizedMarkdownComesInAsLines)
{
    // The text is 4194308 characters long. At this size "# x" stays literal and gives no title;
    // each line becomes one block.
    const QString big = QStringLiteral("# x\n") + QString(4194304, u'y');
    const auto note = NoteFileConversion::markdown(big, QStringLiteral("f"));
    EXPECT_EQ(note.title, QStringLiteral("f"));
    ASSERT_EQ(note.blocks.size(), 2u);
    EXPECT_EQ(note.blocks[0], conversionParagraph(QStringLiteral("# x")));
}

TEST(NoteFileConversion, PlainText)
{
    // Leading spaces survive, but blank lines at the end are dropped.
    auto note = NoteFileConversion::text(QStringLiteral(" a\r\nb\r\n\r\n"), QStringLiteral("f"));
    EXPECT_EQ(note, (NoteFileConversion::Note{QStringLiteral("f"), {conversionParagraph(QStringLiteral(" a")),
                                                                   conversionParagraph(QStringLiteral("b"))}}));
    note = NoteFileConversion::text(QStringLiteral("\n\n"), QStringLiteral("f"));
    EXPECT_EQ(note.blocks, std::vector<Block>{Block()});
    // A blank line between two others is kept as an empty block.
    note = NoteFileConversion::text(QStringLiteral("a\n\nb"), QStringLiteral("f"));
    EXPECT_EQ(conversionTexts(note.blocks), (std::vector<QString>{QStringLiteral("a"), QString(), QStringLiteral("b")}));
}

TEST(NoteFileConversion, HTMLTitles)
{
    // The heading repeats the title once entities are decoded, so it is dropped from the body.
    auto note = NoteFileConversion::html(
        QStringLiteral("<html><head><title>Trip &amp; Co</title></head><body><h1>Trip &amp; Co</h1><p>x</p>"),
        QStringLiteral("f"));
    EXPECT_EQ(note.title, QStringLiteral("Trip & Co"));
    EXPECT_EQ(conversionTexts(note.blocks), std::vector<QString>{QStringLiteral("x")});

    note = NoteFileConversion::html(QStringLiteral("<title>Trip</title><h1>Other</h1><p>x</p>"), QStringLiteral("f"));
    EXPECT_EQ(note.title, QStringLiteral("Trip"));
    EXPECT_EQ(conversionTexts(note.blocks), (std::vector<QString>{QStringLiteral("Other"), QStringLiteral("x")}));

    note = NoteFileConversion::html(QStringLiteral("<p>x</p>"), QStringLiteral("f"));
    EXPECT_EQ(note.title, QStringLiteral("f"));

    // Tag case is ignored and whitespace runs collapse to one space. With no body left, the note
    // still gets one empty block.
    note = NoteFileConversion::html(QStringLiteral("<TITLE>\n  A \n\t B  </Title>"), QStringLiteral("f"));
    EXPECT_EQ(note.title, QStringLiteral("A B"));
    EXPECT_EQ(note.blocks, std::vector<Block>{Block()});

    // Markup inside a title is plain text, not elements.
    note = NoteFileConversion::html(QStringLiteral("<title><b>x</b></title>"), QStringLiteral("f"));
    EXPECT_EQ(note.title, QStringLiteral("<b>x</b>"));

    // A title of 4001 characters is rejected as a whole, not shortened.
    note = NoteFileConversion::html(QStringLiteral("<title>") + QString(4001, u'a') + QStringLiteral("</title>"),
                                    QStringLiteral("f"));
    EXPECT_EQ(note.title, QStringLiteral("f"));
}

TEST(NoteFileConversion, PDFParagraphs)
{
    EXPECT_EQ(NoteFileConversion::pdfParagraphs({QStringLiteral("The quick brown\nfox jumps.\n\nNext para")}),
              (QStringList{QStringLiteral("The quick brown fox jumps."), QStringLiteral("Next para")}));
    // The hyphen goes when the next line starts in lower case; before the capital in "Saxon" it
    // stays and the lines join with a space.
    EXPECT_EQ(NoteFileConversion::pdfParagraphs({QStringLiteral("inter-\nnational"), QStringLiteral("Anglo-\nSaxon")}),
              (QStringList{QStringLiteral("international"), QStringLiteral("Anglo- Saxon")}));
    // Never across pages; CR LF leaves an empty line that ends the paragraph.
    EXPECT_EQ(NoteFileConversion::pdfParagraphs({QStringLiteral("a"), QStringLiteral("b\r\nc")}),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Pages with nothing but whitespace give no blocks at all, unlike the single empty block of
    // the other formats.
    const auto note = NoteFileConversion::pdf({QString(), QStringLiteral(" \n\t")}, QStringLiteral("f"));
    EXPECT_EQ(note, (NoteFileConversion::Note{QStringLiteral("f"), {}}));
    EXPECT_EQ(NoteFileConversion::pdf({QStringLiteral("one")}, QStringLiteral("f")).blocks,
              std::vector<Block>{conversionParagraph(QStringLiteral("one"))});
}

} // namespace
} // namespace tovra
