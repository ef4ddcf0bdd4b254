/*
 * Writes small documents into a temporary directory and checks what TextExtraction makes of them:
 * plain text, HTML, office formats, PDF pages and pictures. The fixture's extract() passes in a
 * recognizer that answers a fixed text and counts its calls, so `recognitions` tells a page that
 * was read from one that was recognised. The counter adds up within a test, so a block that needs
 * its own count sets it to zero first. Two outcomes are kept apart throughout: an empty
 * ExtractedText, and a thrown ExtractionFailure with its kind. The last two tests draw words and
 * run real recognition on them.
 */
#include "AttachmentFixtures.h"

#include "TovraStore/OfficeText.h"
#include "TovraStore/TextExtraction.h"
#include "TovraStore/TextRecognizer.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStringEncoder>
#include <QtCore/QTemporaryDir>

#include <thread>

namespace tovra {
namespace {

using namespace test;
using Source = ExtractedText::Source;

// Counts calls; answers a fixed text.
class FakeRecognizer : public TextRecognizer {
public:
    // The counter is borrowed, not owned: it has to outlive each recognizer made with it.
    explicit FakeRecognizer(int *calls, QString answer = QStringLiteral("recognised words here")) : m_calls(calls), m_answer(std::move(answer)) {}
    // The picture is ignored, so the count goes up by one for each picture handed over, whatever
    // is on it.
    QString recognize(const QImage &) override
    {
        ++*m_calls;
        return m_answer;
    }

private:
    int *m_calls;
    QString m_answer;
};

// GoogleTest builds a new fixture for each test, so every test starts with a count of zero and an
// empty directory, and file names can repeat between tests.
class Extraction : public ::testing::Test {
protected:
    // ASSERT macros need a function returning void, so a failed write is noted with EXPECT and the
    // path is returned all the same; the extraction that follows then fails too.
    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    // The factory may be called more than once; each recognizer it makes counts into the same
    // `recognitions`. It captures `this`, so it must not be kept beyond the test.
    TextExtraction::RecognizerFactory fake(QString answer = QStringLiteral("recognised words here"))
    {
        return [this, answer] { return std::make_unique<FakeRecognizer>(&recognitions, answer); };
    }
    // A null `type` means no type is known at all and becomes nullopt, which is not the same as an
    // empty string.
    ExtractedText extract(const QString &path, ResourceKind kind, const char *type)
    {
        return TextExtraction::extract(path, kind, type ? std::optional<QString>(QString::fromLatin1(type)) : std::nullopt,
                                       fake());
    }
    int recognitions = 0;
    // Deletes the directory with everything written to it when the fixture goes.
    QTemporaryDir m_dir;
};

TEST_F(Extraction, NormalisingKeepsLinesOfVisibleText)
{
    // The tab becomes a space and the ends of each line are trimmed, giving "a b"; the blank line
    // between the two CRLFs vanishes; U+2028 breaks the line just as a line feed does, so "c"
    // stands on its own.
    EXPECT_EQ(TextExtraction::normalize(QString::fromUtf16(u"  a\tb  \r\n\r\n\u2028c")), QStringLiteral("a b\nc"));
    // Blanks and control characters alone leave nothing, not a row of empty lines. QString()
    // equals any empty string, so this doesn't ask for a null one.
    EXPECT_EQ(TextExtraction::normalize(QStringLiteral(" \t\x01\n \r")), QString());
    const QString longLine = QString(600000, QLatin1Char('x'));
    // Joined, the lines take 600,000 + 1 + 600,000 + 1 + 7 = 1,200,008 units, so the cap of
    // 1,000,000 falls within the second line.
    EXPECT_EQ(TextExtraction::normalize(longLine + "\n" + longLine + "\n" + "dropped").size(), 1000000);
}

TEST_F(Extraction, MethodsAndMissingFiles)
{
    // Never written, so any attempt to open it must fail.
    const QString gone = m_dir.filePath(QStringLiteral("gone"));
    EXPECT_EQ(extract(gone, ResourceKind::file, nullptr), ExtractedText::empty()) << "no method: the file isn't touched";
    EXPECT_EQ(extract(gone, ResourceKind::file, "public.data"), ExtractedText::empty());
    // Pictures and PDFs have a method by their kind alone, without a type. The file is therefore
    // opened, and its absence is reported instead of giving empty text.
    for (ResourceKind kind : {ResourceKind::image, ResourceKind::pdf}) {
        try {
            extract(gone, kind, nullptr);
            ADD_FAILURE() << "no failure";
        } catch (const ExtractionFailure &f) {
            EXPECT_EQ(f.kind(), ExtractionFailure::Kind::missing);
        }
    }
    // The first isn't a picture at all. The second declares 20,000 x 20,000 = 400 million pixels,
    // about 1.6 GB at four bytes each, and has to be refused for its size.
    struct Case {
        const char *name;
        QByteArray bytes;
    } unreadable[] = {{"noise", QByteArray(500, '\x13')}, {"too large", pngHeader(20000, 20000)}};
    for (const Case &c : unreadable) {
        SCOPED_TRACE(c.name);
        try {
            // The case's name is also the file's name.
            extract(file(c.name, c.bytes), ResourceKind::image, "public.png");
            ADD_FAILURE() << "no failure";
        } catch (const ExtractionFailure &f) {
            EXPECT_EQ(f.kind(), ExtractionFailure::Kind::unreadable);
        }
    }
    // Neither the missing nor the unreadable files got as far as a recognizer.
    EXPECT_EQ(recognitions, 0);
    QImage blank(50, 50, QImage::Format_RGB32);
    // A new QImage holds whatever was in its memory, so it is filled before use.
    blank.fill(Qt::white);
    // Calls TextExtraction directly to give the recognizer another answer: a single space, which
    // normalises to nothing. The source must then be dropped as well, or the result would claim
    // recognised text that isn't there.
    const ExtractedText none =
        TextExtraction::extract(file("blank.png", encoded(blank, "png")), ResourceKind::image, std::nullopt, fake(" "));
    EXPECT_EQ(none, ExtractedText::empty()) << "a picture without text gives no source at all";
}

TEST_F(Extraction, TextFilesAreCappedAndDecoded)
{
    // One byte short of 8 MiB (8,388,608). The two bytes of é follow, so the cap takes in the
    // first, C3, and leaves out the second, A9.
    QByteArray big(8388607, 'a');
    big += "\xc3\xa9tail"; // the cap falls inside é
    const QString capped = TextExtraction::plainText(file("big.txt", big));
    EXPECT_EQ(capped.size(), 8388607) << "the cut character is dropped, not replaced";
    // Through extract() the same bytes are normalised as well, and that smaller cap of 1,000,000
    // decides the length.
    EXPECT_EQ(extract(file("big2.txt", big), ResourceKind::file, "public.plain-text").text.size(), 1000000);

    // The encoder writes no byte order mark unless asked to, so FF FE is put in front by hand.
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    const QByteArray wide = QByteArray("\xff\xfe") + QByteArray(utf16.encode(QStringLiteral("wide text")));
    EXPECT_EQ(extract(file("w.txt", wide), ResourceKind::file, "public.plain-text").text, QStringLiteral("wide text"));
    // mid(2) takes the mark away again. What is left has a zero in every second byte and counts as
    // no text, rather than being guessed at.
    EXPECT_EQ(extract(file("nobom.txt", wide.mid(2)), ResourceKind::file, "public.plain-text"), ExtractedText::empty());
    // A lone E9 is not valid UTF-8, so the bytes are read in a single-byte encoding, where E9 is
    // é.
    EXPECT_EQ(extract(file("latin.txt", "caf\xe9"), ResourceKind::file, "public.plain-text").text,
              QString::fromUtf16(u"caf\u00e9"));
    // Tags go, and so does the script with its contents. The extra parentheses around the expected
    // value keep the macro from splitting it at the comma inside the braces.
    EXPECT_EQ(extract(file("p.html", "<p>Hello <b>there</b></p><script>x()</script>"), ResourceKind::file,
                      "public.html"),
              (ExtractedText{Source::text, QStringLiteral("Hello there")}));
}

TEST_F(Extraction, OfficeDocumentsWithinTheirBounds)
{
    // Runs of one paragraph are joined without a break, the tab between them ends up as a space,
    // and each paragraph becomes a line: "First line", then "Second".
    const QByteArray body = "<w:p><w:r><w:t>First</w:t></w:r><w:r><w:tab/><w:t>line</w:t></w:r></w:p>"
                            "<w:p><w:r><w:t>Second</w:t></w:r></w:p>";
    EXPECT_EQ(extract(file("a.docx", docx(body)), ResourceKind::file, "org.openxmlformats.wordprocessingml.document"),
              (ExtractedText{Source::document, QStringLiteral("First line\nSecond")}));
    // 20 MiB of XML that packs into a few kilobytes: refused from the directory's sizes.
    const QByteArray bomb = docx("<w:p><w:r><w:t>" + QByteArray(20 * 1048576, 'a') + "</w:t></w:r></w:p>");
    // Makes sure the fixture is what the test needs: a small file that unpacks to over 20 MiB.
    ASSERT_LT(bomb.size(), 200000);
    EXPECT_EQ(extract(file("bomb.docx", bomb), ResourceKind::file, "org.openxmlformats.wordprocessingml.document"),
              ExtractedText::empty());
    // A directory that declares small sizes is still stopped by the actual output.
    EXPECT_EQ(OfficeText::docx(file("b2.docx", bomb)), std::nullopt);
    EXPECT_EQ(extract(file("cut.docx", zip({{"word/document.xml", "<x/>"}}, 50)), ResourceKind::file,
                      "org.openxmlformats.wordprocessingml.document"),
              ExtractedText::empty());
    // The prefixes are bound to short made-up URIs, so this passes just as long as the reader
    // doesn't insist on the standard namespaces.
    const QByteArray odt = zip({{"content.xml", "<office:document-content xmlns:office=\"o\" xmlns:text=\"t\">"
                                                "<office:body><office:text><text:h>Title</text:h>"
                                                "<text:p>a<text:s text:c=\"2\"/>b</text:p></office:text></office:body>"
                                                "</office:document-content>"}});
    // The heading and the paragraph become a line each, and text:c="2" stands for two spaces. Both
    // survive: normalising trims the ends of a line but leaves a run of spaces inside it alone.
    EXPECT_EQ(extract(file("a.odt", odt), ResourceKind::file, "org.oasis-open.opendocument.text").text,
              QStringLiteral("Title\na  b"));
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0 Caf\\'e9 \\b bold\\b0\\par "
                           "\\u8364?uro{\\*\\hidden secret}}";
    EXPECT_EQ(extract(file("a.rtf", rtf), ResourceKind::file, "public.rtf").text,
              QString::fromUtf16(u"Caf\u00e9 bold\n\u20acuro"));
    // A carriage return ends a paragraph. A field runs from 13 to 15 with 14 in between: the
    // instruction before 14 is dropped and the result after it, "link", is kept.
    EXPECT_EQ(extract(file("a.doc", wordDocument("Hello\rWorld \x13 HYPERLINK x \x14link\x15\r")), ResourceKind::file,
                      "com.microsoft.word.doc"),
              (ExtractedText{Source::document, QStringLiteral("Hello\nWorld link")}));
    // Where the refused .docx files above give empty text, a .doc that can't be read throws. The
    // last of the three is a valid document cut off after 1,500 bytes.
    for (const QByteArray &bad : {QByteArray("not a compound file"), wordDocument("secret", true),
                                  wordDocument("cut").left(1500)})
        EXPECT_THROW(extract(file("bad.doc", bad), ResourceKind::file, "com.microsoft.word.doc"), ExtractionFailure);
}

TEST_F(Extraction, PDFPagesAreReadOrRecognised)
{
    // Both pages carry well over 15 characters of typed text, so they are read from the text layer
    // and the recognizer stays idle.
    const ExtractedText typed = extract(
        file("typed.pdf", textPDF({QStringLiteral("The first page has plenty of words on it"),
                                   QStringLiteral("And so does the second page of this file")})),
        ResourceKind::pdf, nullptr);
    EXPECT_EQ(typed.source, Source::pdf);
    EXPECT_TRUE(typed.text.contains(QStringLiteral("plenty"))) << qPrintable(typed.text);
    EXPECT_TRUE(typed.text.contains(QStringLiteral("second page"))) << qPrintable(typed.text);
    EXPECT_EQ(recognitions, 0);

    const ExtractedText scanned = extract(file("scan.pdf", scannedPDF(2)), ResourceKind::pdf, nullptr);
    // One answer for each page, in page order, joined by a line feed.
    EXPECT_EQ(scanned, (ExtractedText{Source::ocr, QStringLiteral("recognised words here\nrecognised words here")}));
    recognitions = 0;
    // The pages hold no text, so each of the 60 would need recognising; the count stops at 50 and
    // the document still gives a result instead of failing.
    extract(file("many.pdf", scannedPDF(60)), ResourceKind::pdf, nullptr);
    EXPECT_EQ(recognitions, 50) << "at most 50 pages a document are recognised";

    // Draws on the first page alone; the second stays blank and has no text layer.
    const QByteArray mixed = pdf(2, [](QPainter &p, int i) {
        if (i == 0)
            p.drawText(QPointF(40, 40), QStringLiteral("A page of typed words for the index"));
    });
    recognitions = 0;
    const ExtractedText both = extract(file("mixed.pdf", mixed), ResourceKind::pdf, nullptr);
    // One typed page is enough to make the whole document's source `pdf`, though the second page's
    // text was recognised and stands after the first's.
    EXPECT_EQ(both.source, Source::pdf);
    EXPECT_EQ(recognitions, 1);
    EXPECT_TRUE(both.text.endsWith(QStringLiteral("\nrecognised words here"))) << qPrintable(both.text);

    // Over the drawing budget a page is neither drawn nor recognised.
    recognitions = 0;
    // Spaces draw nothing in a content stream, so it is the 5 MiB of decoded size alone that puts
    // this page over the budget.
    const QByteArray heavy = rawPDF({RawStream{QByteArray(5 * 1048576, ' '), -1, true}});
    EXPECT_EQ(extract(file("heavy.pdf", heavy), ResourceKind::pdf, nullptr), ExtractedText::empty());
    EXPECT_EQ(recognitions, 0);
    // What the page tree holds for its pages isn't the page's own: a heavy form there is not weighed.
    recognitions = 0;
    // The page's own content is one small rectangle. It passes the budget, is drawn, and having no
    // text goes to the recognizer.
    const QByteArray inherited = rawPDF({{"0 0 1 rg 0 0 100 100 re f"}}, RawStream{QByteArray(5 * 1048576, ' '), -1, true},
                                        0, "0 0 612 792", {.formInPageTree = true});
    const ExtractedText drawn = extract(file("inherited.pdf", inherited), ResourceKind::pdf, nullptr);
    EXPECT_EQ(recognitions, 1);
    EXPECT_EQ(drawn.source, Source::ocr);
    EXPECT_EQ(drawn.text, QStringLiteral("recognised words here"));
    // A header with nothing usable behind it is a failure, unlike the page over the budget, which
    // gave empty text.
    EXPECT_THROW(extract(file("broken.pdf", "%PDF-1.4 nothing"), ResourceKind::pdf, nullptr), ExtractionFailure);

    // Passwords, through qpdf: a user password locks the text away; an owner password alone doesn't.
    const QString plain = file("plain.pdf", textPDF({QStringLiteral("Words under a password for the test")}));
    const QString locked = m_dir.filePath(QStringLiteral("locked.pdf")), owner = m_dir.filePath(QStringLiteral("owner.pdf"));
    // qpdf takes the user password, the owner password and the key length, then "--", the input
    // and the output. The second call leaves the user password empty. A program that can't be
    // started also returns non-zero, so the skip covers a machine without qpdf; it stands last so
    // that everything above has run by then.
    if (QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("boss"),
                                                   QStringLiteral("256"), QStringLiteral("--"), plain, locked}) != 0
        || QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QString(), QStringLiteral("boss"),
                                                      QStringLiteral("256"), QStringLiteral("--"), plain, owner}) != 0)
        GTEST_SKIP() << "qpdf is needed to make encrypted PDFs";
    // A locked file counts as having no text rather than as broken, so it doesn't throw.
    EXPECT_EQ(extract(locked, ResourceKind::pdf, nullptr), ExtractedText::empty());
    // With an empty user password the file opens without asking for one.
    EXPECT_TRUE(extract(owner, ResourceKind::pdf, nullptr).text.contains(QStringLiteral("password")));
}

// A page whose text layer is `count` ideographs from outside the first plane (U+20000 on),
// each a surrogate pair in UTF-16.
QByteArray ideographPage(int count)
{
    // The code space covers single bytes, so each byte of the page's string is one letter.
    QByteArray map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Test-UCS def /CMapType 2 def\n"
                     "1 begincodespacerange <00> <FF> endcodespacerange\n";
    // Codes start at 0x41, so keep `count` at 27 or below: the 28th would be 0x5C, the backslash,
    // which is an escape inside the page's string.
    map += QByteArray::number(count) + " beginbfchar\n";
    QByteArray codes;
    for (int i = 0; i < count; ++i) {
        // U+20000 is the pair D840 DC00, and raising the low half by one gives the next scalar, so
        // the high half stays D840 throughout. The first entry reads <41> <D840DC00>.
        const char16_t low = char16_t(0xDC00 + i);
        map += "<" + QByteArray::number(0x41 + i, 16) + "> <D840" + QByteArray::number(low, 16).toUpper() + ">\n";
        codes += char(0x41 + i);
    }
    map += "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
    // The string itself holds the bytes A, B, C and so on; the map is what makes them read as
    // ideographs.
    return rawPDF({{"BT /T1 24 Tf 40 700 Td (" + codes + ") Tj ET"}}, std::nullopt, 0, "0 0 612 792", {.toUnicode = map});
}

// More than 15 scalars make a text page, however many UTF-16 units they take.
TEST_F(Extraction, APageOfFewWideLettersIsRecognised)
{
    struct Case {
        int letters;
        bool recognised;
    };
    // 15 letters take 30 UTF-16 units and 16 take 32. Counting units would make both pages text
    // pages, so the case of 15 is the one that shows scalars are counted.
    for (const Case c : {Case{15, true}, Case{16, false}}) {
        SCOPED_TRACE(c.letters);
        QString letters;
        // Builds the same run of scalars that ideographPage() maps, each appended as a surrogate
        // pair, to compare with what was read.
        for (char32_t scalar = 0x20000; scalar < char32_t(0x20000 + c.letters); ++scalar)
            letters += QString::fromUcs4(&scalar, 1);
        recognitions = 0;
        const ExtractedText text = extract(file("wide.pdf", ideographPage(c.letters)), ResourceKind::pdf, nullptr);
        EXPECT_EQ(recognitions, c.recognised ? 1 : 0);
        EXPECT_EQ(text.source, c.recognised ? Source::ocr : Source::pdf);
        EXPECT_EQ(text.text, c.recognised ? QStringLiteral("recognised words here") : letters);
    }
}

// Black words on white, centred, in letters `pixels` high.
QImage printedPage(QSize size, int pixels, const QString &words)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Sized in pixels, so the letters come out equally high whatever resolution the image claims.
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // A line feed in `words` starts a new line. The margin of 20 pixels narrows the space for the
    // words, so long ones need a wider `size`.
    painter.drawText(page.rect().adjusted(20, 20, -20, -20), Qt::AlignCenter, words);
    return page;
}

TEST_F(Extraction, TesseractFindsPrintedWords)
{
    const QImage page = printedPage(QSize(900, 240), 64, QStringLiteral("HELLO WORLD"));
    // Leaves out the factory, so the default recognizer is used instead of the fake one.
    const ExtractedText found =
        TextExtraction::extract(file("words.png", encoded(page, "png")), ResourceKind::image, std::nullopt);
    EXPECT_EQ(found.source, Source::ocr);
    // Loosely: recognition may differ in a letter, never in everything.
    EXPECT_TRUE(found.text.contains(QStringLiteral("HELLO"), Qt::CaseInsensitive)
                || found.text.contains(QStringLiteral("WORLD"), Qt::CaseInsensitive))
        << qPrintable(found.text);
}

// The recognizer's OpenMP team spun on a busy machine; recognition runs on its caller's thread.
TEST_F(Extraction, RecognitionStartsNoThreadsOfItsOwn)
{
    if (qEnvironmentVariableIsSet("OMP_MAX_ACTIVE_LEVELS") || qEnvironmentVariableIsSet("OMP_THREAD_LIMIT"))
        GTEST_SKIP() << "the environment sets OpenMP's limits, which recognition then keeps";
    // Linux lists each thread of the process as a directory here, so counting entries counts
    // threads, the calling one included.
    const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    const QImage page = printedPage(QSize(600, 160), 48, QStringLiteral("TWO LINES\nOF WORDS"));
    // On a thread of its own: an OpenMP team's threads belong to the thread that started it, so
    // an earlier test's team can't hide this one's. Fewer threads may end meanwhile (idle pools).
    const std::unique_ptr<TextRecognizer> recognizer = TextRecognizer::tesseract();
    qsizetype before = 0, after = 0;
    QString text, failure;
    std::thread([&] {
        before = threads();
        // An exception leaving a thread's function would end the whole test program, so its
        // message is carried out and checked after join(), which also makes the writes to these
        // variables visible here.
        try {
            text = recognizer->recognize(page);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        // Counted before this thread ends, while helper threads started by recognition would still
        // be there to see.
        after = threads();
    }).join();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    EXPECT_LE(after, before);
    // Shows that recognition did its work; a recognizer that gave up early would pass the thread
    // count too.
    EXPECT_TRUE(text.contains(QStringLiteral("WORDS"), Qt::CaseInsensitive)) << qPrintable(text);
}

} // namespace
} // namespace tovra
