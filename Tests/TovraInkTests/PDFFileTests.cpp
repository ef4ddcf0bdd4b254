/*
 * Checks how a PDF file is opened and its objects found, on small documents assembled byte by
 * byte. The builder writes objects and cross-reference sections, open() turns a refused file into
 * a null pointer, and resolved() or streamData() reads an object back for comparison. Tables of
 * cases cover the chain of sections, streams holding entries or objects, and the rebuild by
 * scanning when no usable section is found. reconstructed() tells the two ways apart, so most
 * tests check it beside the content. The last tests hold the limits on work, sections and rows.
 */
#include "PDFFixtures.h"

#include "TovraInk/PDFFile.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace tovra;
using tovra::test::PDFBuilder;
using tovra::test::simpleDocument;

namespace {

// Only PDFFileError becomes a null pointer; another exception escapes and fails the test. Passing
// true for scanning asks for the rebuild even when the sections are intact.
std::unique_ptr<PDFFile> open(const QByteArray &bytes, bool scanning = false)
{
    try {
        return std::make_unique<PDFFile>(bytes, scanning);
    } catch (const PDFFileError &) {
        return nullptr;
    }
}

// The resolved object written back, or "unreadable".
QByteArray resolved(PDFFile &file, qint64 number)
{
    // The writer puts strings out in hexadecimal, so (new) is expected as <6E6577>. An object that
    // is free or not listed comes back as "null", which is distinct from "unreadable", where
    // resolving threw.
    try {
        QByteArray out;
        PDFWriter::write(file.resolve(PDFObject::reference(number, 0)), out);
        return out;
    } catch (const PDFFileError &) {
        return "unreadable";
    }
}

QByteArray streamData(PDFFile &file, qint64 number)
{
    // A PDFFileError is not caught here, so an object that cannot be resolved fails the test
    // instead of giving a marker text.
    const PDFObject o = file.resolve(PDFObject::reference(number, 0));
    return o.streamValue() ? o.streamValue()->data() : QByteArray("not a stream");
}

// A second section appended to `b`, listing `objects` and chaining to the first.
QByteArray update(PDFBuilder &b, const QByteArray &objects, const QByteArray &trailerExtra = {})
{
    // The offset has to be read before table() moves lastSection to the new section; otherwise
    // Prev would point at the section that contains it.
    const qsizetype previous = b.lastSection;
    b.bytes += objects;
    return b.table("<</Size 20 /Root 1 0 R /Prev " + QByteArray::number(previous) + trailerExtra + ">>");
}

} // namespace

TEST(PDFFile, ClassicFileOpensThroughItsTable)
{
    PDFBuilder b = simpleDocument();
    const QByteArray bytes = b.table("<</Size 5 /Root 1 0 R>>");
    const auto file = open(bytes);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->reconstructed());
    EXPECT_FALSE(file->lastSectionIsStream());
    EXPECT_EQ(file->lastSection(), b.lastSection);
    EXPECT_EQ(resolved(*file, 1), "<</Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(streamData(*file, 4), "0 0 1 rg 0 0 50 50 re f");
    // Object 9 is in no section. That is not an error: it reads as null.
    EXPECT_EQ(resolved(*file, 9), "null");
    EXPECT_EQ(file->nextObjectNumber(), 5);
    EXPECT_EQ(file->entries().at(0).kind, PDFFile::Entry::Kind::free);
}

TEST(PDFFile, SectionChainRows)
{
    struct Case {
        const char *name;
        std::function<QByteArray()> make;
        qint64 object;
        QByteArray expected;
        bool reconstructed = false;
    };
    const Case cases[] = {
        {"newer section wins", [] {
             // Both definitions remain in the bytes; only the order of the sections decides which
             // one is read.
             PDFBuilder b = simpleDocument();
             b.object(7, "(old)");
             b.table("<</Size 8 /Root 1 0 R>>");
             b.object(7, "(new)");
             return update(b, {});
         }, 7, "<6E6577>"},
        {"in use in the newer, free in the older", [] {
             PDFBuilder b = simpleDocument();
             b.table("<</Size 8 /Root 1 0 R>>");
             // The free row goes in before the trailer, after the start of the section, so the
             // offset that startxref gives for the table still holds.
             b.bytes.replace("trailer", "7 1\n0000000000 00001 f\r\ntrailer");
             b.object(7, "(seven)");
             return update(b, {});
         }, 7, "<736576656E>"},
        {"free in the newer, in use in the older", [] {
             PDFBuilder b = simpleDocument();
             b.object(7, "(seven)");
             b.table("<</Size 8 /Root 1 0 R>>");
             // This section is written by hand to list object 7 alone, as free. Its start is taken
             // before anything is appended, because startxref must name the position of the xref
             // keyword. The free row hides the older definition.
             const qsizetype start = b.bytes.size();
             b.bytes += "xref\n7 1\n0000000000 00001 f\r\ntrailer\n<</Size 8 /Root 1 0 R /Prev "
                 + QByteArray::number(b.lastSection) + ">>\nstartxref\n" + QByteArray::number(start) + "\n%%EOF\n";
             return b.bytes;
         }, 7, "null"},
        {"a Prev loop ends the chain", [] {
             PDFBuilder b = simpleDocument();
             b.object(7, "(seven)");
             // The table is written at this very offset, so its Prev names itself. The chain has
             // to stop there and keep what it has read, without falling back to scanning.
             const qsizetype start = b.bytes.size();
             b.table("<</Size 8 /Root 1 0 R /Prev " + QByteArray::number(start) + ">>");
             return b.bytes;
         }, 7, "<736576656E>"},
        {"offset 0 marked in use counts as free", [] {
             PDFBuilder b = simpleDocument();
             b.object(7, "(seven)");
             b.table("<</Size 8 /Root 1 0 R>>");
             // The row says n, but offset 0 is where the file header stands. The entry still takes
             // precedence over the older section, so object 7 reads as null and not as (seven).
             const qsizetype start = b.bytes.size();
             b.bytes += "xref\n7 1\n0000000000 00000 n\r\ntrailer\n<</Size 8 /Root 1 0 R /Prev "
                 + QByteArray::number(b.lastSection) + ">>\nstartxref\n" + QByteArray::number(start) + "\n%%EOF\n";
             return b.bytes;
         }, 7, "null"},
        {"rows separated by any white space", [] {
             PDFBuilder b = simpleDocument();
             b.table("<</Size 5 /Root 1 0 R>>");
             const qsizetype start = b.lastSection;
             QByteArray bytes = b.bytes;
             // Only the bytes from the table onwards are changed, since a longer line before it
             // would shift the offsets. The rows then differ from the usual 20 bytes and carry a
             // comment, so a reader that steps by a fixed width would lose its place.
             const qsizetype x = bytes.indexOf("xref\n", start);
             QByteArray table = bytes.mid(x);
             table.replace("\r\n", " % row\n");
             return bytes.left(x) + table;
         }, 1, "<</Type /Catalog /Pages 2 0 R >>"},
        {"startxref too far from the end", [] {
             PDFBuilder b = simpleDocument();
             b.object(7, "(seven)");
             b.table("<</Size 8 /Root 1 0 R>>");
             // The comment line of 3000 characters pushes startxref out of the stretch searched at
             // the end of the file, so the objects are found by scanning.
             return b.bytes + "%" + QByteArray(3000, 'x') + "\n";
         }, 7, "<736576656E>", true},
        {"offset entry naming another object", [] {
             PDFBuilder b = simpleDocument();
             b.object(7, "(seven)");
             b.table("<</Size 8 /Root 1 0 R>>");
             // The replacement has the same length, so the offsets still hold and the entry for 7
             // leads to a header that says 8. Resolving fails for that object alone; the file
             // opens and is not rebuilt.
             b.bytes.replace("7 0 obj", "8 0 obj");
             return b.bytes;
         }, 7, "unreadable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = open(c.make());
        ASSERT_TRUE(file);
        EXPECT_EQ(file->reconstructed(), c.reconstructed);
        EXPECT_EQ(resolved(*file, c.object), c.expected);
    }
}

TEST(PDFFile, CrossReferenceStreamsAndObjectStreams)
{
    // Objects 5 and 6 live in object stream 4.
    PDFBuilder b;
    b.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    b.object(2, "<</Type /Pages /Count 1 /Kids [3 0 R]>>");
    b.object(3, "<</Type /Page /Parent 2 0 R /Contents 5 0 R>>");
    const QByteArray members = "(five) [6 0 R]";
    // Pairs of object number and offset, counted from First: 5 starts at 0 and 6 at 7, since
    // "(five) " takes 7 bytes. First is the length of this header, 8.
    const QByteArray header = "5 0 6 7 ";
    b.stream(4, "/Type /ObjStm /N 2 /First " + QByteArray::number(header.size()) + " /Filter /FlateDecode",
             Zlib::compress(header + members));
    // For a compressed object the pair holds the number of the containing stream and the position
    // inside it, not a byte offset.
    const QByteArray bytes = b.xrefStream(7, "/Size 8 /Root 1 0 R", {{5, {4, 0}}, {6, {4, 1}}});
    const auto file = open(bytes);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->reconstructed());
    EXPECT_TRUE(file->lastSectionIsStream());
    EXPECT_EQ(resolved(*file, 5), "<66697665>");
    // Resolving goes one level deep: the reference inside the array stays as written, so an array
    // that names itself does not loop.
    EXPECT_EQ(resolved(*file, 6), "[6 0 R]");
    EXPECT_EQ(file->entries().at(6), (PDFFile::Entry{PDFFile::Entry::Kind::compressed, 4, 1}));

    // Rebuilt by scanning, the object stream's members are found too.
    const auto scanned = open(bytes, true);
    ASSERT_TRUE(scanned);
    EXPECT_TRUE(scanned->reconstructed());
    EXPECT_EQ(resolved(*scanned, 5), "<66697665>");
}

TEST(PDFFile, HybridFileFindsObjectsTheTableMarksFree)
{
    PDFBuilder b;
    b.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    b.object(2, "<</Type /Pages /Count 0 /Kids []>>");
    const QByteArray header = "10 0 ";
    b.stream(4, "/Type /ObjStm /N 1 /First 5", header + "(ten)");
    const auto tableObjects = b.offsets;
    // Clearing the offsets keeps the table's objects out of the stream, which is to list object
    // 10. They are put back for the table, together with the stream's own position.
    b.offsets.clear();
    b.xrefStream(9, "/Size 11", {{10, {4, 0}}});
    const qsizetype stream = b.lastSection;
    // The stream's own startxref is cut off, so that the one written after the table is the file's
    // last and the stream is reached through XRefStm.
    b.bytes.chop(b.bytes.size() - b.bytes.lastIndexOf("startxref"));
    b.offsets = tableObjects;
    b.offsets[9] = {stream, 0};
    b.table("<</Size 11 /Root 1 0 R /XRefStm " + QByteArray::number(stream) + ">>");
    // Mark 10 free in the table as a hybrid writer does.
    b.bytes.replace("trailer", "10 1\n0000000000 00001 f\r\ntrailer");
    const auto file = open(b.bytes);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->reconstructed());
    // A free row normally hides an object, but here the stream named by the same trailer supplies
    // it.
    EXPECT_EQ(resolved(*file, 10), "<74656E>");
}

TEST(PDFFile, CrossReferenceStreamFieldWidths)
{
    struct Case {
        const char *w;
        QByteArray rows;
        qint64 object;
        PDFFile::Entry entry;
        const char *index = "";
    };
    // Objects at offsets 9 and 50 (only the entries are looked at, not the objects).
    const Case cases[] = {
        // Overlapping ranges list object 2 twice: its first row (free) stands.
        {"[1 2 1]", QByteArray("\0\0\0\0" "\1\0\x09\0" "\0\0\0\0" "\1\0\x32\0", 16), 2,
         {PDFFile::Entry::Kind::free, 0, 0}, " /Index [0 3 2 1]"},
        {"[1 2 1]", QByteArray("\0\0\0\0" "\1\0\x09\0" "\1\0\x32\3", 12), 2, {PDFFile::Entry::Kind::offset, 50, 3}},
        {"[0 2 0]", QByteArray("\0\0" "\0\x09" "\0\x32", 6), 2, {PDFFile::Entry::Kind::offset, 50, 0}},
        {"[1 2 1]", QByteArray("\0\0\0\0" "\1\0\x09\0" "\2\0\x05\7", 12), 2, {PDFFile::Entry::Kind::compressed, 5, 7}},
        {"[1 2 1]", QByteArray("\0\0\0\0" "\1\0\x09\0" "\7\0\x05\7", 12), 2, {PDFFile::Entry::Kind::free, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows.toHex().toStdString());
        QByteArray bytes = "%PDF-1.7\n1 0 obj\n<</Type /Catalog>>\nendobj\n";
        // The stream starts here, and startxref has to repeat this offset exactly.
        const qsizetype at = bytes.size();
        bytes += "3 0 obj\n<</Type /XRef /W " + QByteArray(c.w) + " /Size 3 /Root 1 0 R" + QByteArray(c.index) + " /Length "
            + QByteArray::number(c.rows.size()) + ">>\nstream\n" + c.rows + "\nendstream\nendobj\nstartxref\n"
            + QByteArray::number(at) + "\n%%EOF\n";
        const auto file = open(bytes);
        ASSERT_TRUE(file);
        EXPECT_FALSE(file->reconstructed());
        EXPECT_EQ(file->entries().at(c.object), c.entry);
    }
}

TEST(PDFFile, StreamLengthRows)
{
    struct Case {
        const char *name;
        QByteArray length;
        QByteArray data;
    };
    // A length is believed only if endstream follows the data it measures. 500 runs past the end,
    // 3 stops inside the word, and "4 0 R" would need the stream itself to be read first; in these
    // cases endstream is searched for and the line end before it, \r\n, \r or \n, is dropped.
    const Case cases[] = {
        {"exact", "5", "hello\n"},
        {"too long", "500", "hello\r\n"},
        {"pointing at no endstream", "3", "hello\r"},
        {"reference to its own object", "4 0 R", "hello\n"},
        {"reference to an integer object", "5 0 R", "hello\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PDFBuilder b;
        b.object(1, "<</Type /Catalog /Pages 2 0 R>>");
        b.object(2, "<</Type /Pages /Count 0 /Kids []>>");
        b.object(4, "<</Length " + c.length + ">>\nstream\n" + c.data + "endstream");
        // This is the target of "5 0 R", so that row takes its length through a reference.
        b.object(5, "5");
        const auto file = open(b.table("<</Size 6 /Root 1 0 R>>"));
        ASSERT_TRUE(file);
        EXPECT_EQ(streamData(*file, 4), "hello");
    }
}

TEST(PDFFile, ReconstructionRows)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        qint64 object;
        QByteArray expected;
        bool encrypted = false;
    };
    // None of these files has a usable section, so the objects are found by their headers, and the
    // later definition of a number replaces the earlier. A dictionary with the standard security
    // handler's keys marks the file as encrypted even when no trailer mentions it.
    const Case cases[] = {
        {"catalog without any table", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                      "5 0 obj (five) endobj\n", 5, "<66697665>"},
        {"the later of two definitions", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n"
                                         "5 0 obj (old) endobj\n5 0 obj (new) endobj\n", 5, "<6E6577>"},
        {"encryption dictionary found by scanning", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n"
                                                    "6 0 obj << /Filter /Standard /O <00> /U <00> /P -4 >> endobj\n",
         1, "<</Type /Catalog >>", true},
        {"trailer keyword with Root", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n"
                                      "2 0 obj << /Type /Catalog /Marked true >> endobj\ntrailer << /Root 1 0 R >>\n",
         1, "<</Type /Catalog >>"},
        {"encryption in a cross-reference stream, a later trailer without it", tovra::test::damagedEncryptedDocument(),
         1, "<</Type /Catalog /Pages 2 0 R >>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = open(c.bytes);
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->reconstructed());
        EXPECT_EQ(resolved(*file, c.object), c.expected);
        EXPECT_EQ(file->isEncrypted(), c.encrypted);
    }
    // The first file has no trailer at all, so Root comes from the catalog found and Size is the
    // highest object number plus one, 5 + 1 = 6.
    const auto file = open(cases[0].bytes);
    EXPECT_EQ(*file->trailer().get("Root"), PDFObject::reference(1, 0));
    EXPECT_EQ(file->trailer().get("Size")->integerValue(), 6);
    EXPECT_EQ(file->nextObjectNumber(), 6);
}

TEST(PDFFile, RefusedFiles)
{
    // Each string is left open, and parentheses nest, so reading any one object runs to the end of
    // the file. With 2998 of them the work grows with the square of the count. The valid catalog
    // in front shows that the refusal comes from the budget.
    QByteArray nested = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n";
    for (int i = 2; i < 3000; ++i)
        nested += QByteArray::number(i) + " 0 obj ( ";
    // Each "1" looks like the start of an object header whose next token lies past a comment
    // that runs to the end of the line.
    const QByteArray comments = "%PDF-1.4\n" + QByteArray("1 % ").repeated(20000)
        + "\n1 0 obj << /Type /Catalog >> endobj\n";
    // Objects each followed by a comment that holds the objects after it: the look for
    // "stream" behind each one reads the rest of the line.
    QByteArray trailing = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n";
    for (int i = 2; i < 5000; ++i)
        trailing += QByteArray::number(i) + " 0 obj <<>> % ";
    trailing += "\n";
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"eight bytes", "%PDF-1.4"},
        {"no catalog anywhere", "%PDF-1.4\n1 0 obj (x) endobj\n"},
        {"work beyond the budget", nested},
        {"header probes beyond the budget", comments},
        {"stream probes beyond the budget", trailing},
        {"stream without endstream", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> stream\nxx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(open(c.bytes));
    }
}

// Reading a stream while scanning once reallocated the file's bytes under the scanner.
TEST(PDFFile, ScanningPastAStreamKeepsTheBytesItReads)
{
    QFile f(TOVRA_TEST_DATA_DIR "/stream-end-detaches-buffer.pdf");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Built from pointer and length, this is a deep copy. A plain copy would share the buffer with
    // bytes and change along with it, hiding a write made in place.
    const QByteArray copy(bytes.constData(), bytes.size());
    const auto file = open(bytes);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->reconstructed());
    EXPECT_EQ(file->bytes(), copy);
    // The same address means that the file still shares the caller's buffer and did not move to
    // another one while scanning.
    EXPECT_EQ(file->bytes().constData(), bytes.constData());
}

TEST(PDFFile, AtMost999SectionsAreRead)
{
    for (const int sections : {999, 1000}) {
        SCOPED_TRACE(sections);
        PDFBuilder b = simpleDocument();
        b.object(7, "(oldest)");
        b.table("<</Size 8 /Root 1 0 R>>");
        // The table above is the first section, so the loop adds one fewer than the count. Object
        // 7 is listed in the oldest one only and thus shows whether the chain was followed to its
        // end.
        for (int i = 1; i < sections; ++i)
            update(b, {});
        const auto file = open(b.bytes);
        ASSERT_TRUE(file);
        EXPECT_FALSE(file->reconstructed());
        // Past the limit the chain is simply cut: the file opens without a rebuild, and what only
        // the oldest section knew reads as null.
        EXPECT_EQ(resolved(*file, 7), sections == 999 ? "<6F6C64657374>" : "null");
    }
}

TEST(PDFFile, CrossReferenceStreamsReadAtMost16777216Rows)
{
    for (const qint64 rows : {qint64(1) << 24, (qint64(1) << 24) + 1}) {
        SCOPED_TRACE(rows);
        // The same 100,000 free rows over and over, so that only the count is large.
        QByteArray index;
        // 2^24 rows make 167 ranges of 100,000 and a last one of 77,216.
        for (qint64 left = rows; left > 0; left -= 100000)
            index += "0 " + QByteArray::number(std::min<qint64>(left, 100000)) + ' ';
        // One zero byte per row, as W is [1 0 0], means a free entry. The long run of zeros packs
        // into a small file.
        const QByteArray packed = Zlib::compress(QByteArray(rows, '\0'));
        QByteArray bytes = "%PDF-1.7\n1 0 obj\n<</Type /Catalog>>\nendobj\n";
        const qsizetype at = bytes.size();
        bytes += "3 0 obj\n<</Type /XRef /W [1 0 0] /Size 100000 /Index [" + index.trimmed()
            + "] /Root 1 0 R /Filter /FlateDecode /Length " + QByteArray::number(packed.size()) + ">>\nstream\n"
            + packed + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(at) + "\n%%EOF\n";
        const auto file = open(bytes);
        ASSERT_TRUE(file);
        // One row more than the limit makes the section unusable, and the file is then opened by
        // scanning, which finds the catalog.
        EXPECT_EQ(file->reconstructed(), rows > (qint64(1) << 24));
    }
}
