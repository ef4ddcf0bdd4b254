#include "TovraImportFormats/ENEX.h"

#include "TovraFoundation/ISODate.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace tovra {
namespace {

using ENEX::ReadError;

QByteArray wrap(const QByteArray &notes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n"
           "<en-export export-date=\"20240101T000000Z\">"
         + notes + "</en-export>\n";
}

QByteArray noteXML(const QByteArray &inner) { return "<note>" + inner + "</note>"; }

// A note by its title, tagged "t".
QByteArray taggedNote(const QByteArray &title) { return noteXML("<title>" + title + "</title><tag>t</tag>"); }

// The titles and the tags of the notes read, in order.
struct TitlesAndTags {
    std::vector<QString> titles;
    std::vector<QStringList> tags;
};

TitlesAndTags titlesAndTags(const ENEX::Export &exported)
{
    TitlesAndTags read;
    for (const ENEX::Note &note : exported.notes) {
        read.titles.push_back(note.title);
        read.tags.emplace_back(note.tags.begin(), note.tags.end());
    }
    return read;
}

// A tagged note "pad" long enough to push what follows it into a later 64 KiB read.
QByteArray taggedPad()
{
    return noteXML("<title>pad</title><tag>t</tag><content><![CDATA[" + QByteArray(70000, 'p') + "]]></content>");
}

class ENEXTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString scratch() const { return dir.filePath(QStringLiteral("scratch")); }

    ENEX::Export readBytes(const QByteArray &bytes, std::int64_t maxResource = ENEX::defaultMaxResourceBytes,
                           std::int64_t maxContent = ENEX::defaultMaxContentBytes)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        return ENEX::readExport(buffer, scratch(), maxResource, maxContent);
    }
};

template <typename F>
std::optional<ReadError> enexError(F &&call)
{
    try {
        call();
    } catch (const ReadError &e) {
        return e;
    }
    return std::nullopt;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST_F(ENEXTest, ReadsANoteWithItsAttachmentsAndTasks)
{
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n").repeated(40) + "end";
    QByteArray base64 = picture.toBase64();
    while (base64.endsWith('='))
        base64.chop(1); // a missing "=" still decodes
    QByteArray lines;
    for (qsizetype i = 0; i < base64.size(); i += 76)
        lines += base64.mid(i, 76) + "\n   ";
    const QByteArray xml = wrap(noteXML(
        "<title>  Trip \xc3\xa9 </title><created>20240229T120000Z</created><updated>bad</updated>"
        "<tag>one</tag><tag></tag><tag>one</tag>"
        "<note-attributes><source-url>https://example.test/a</source-url><latitude>52.5</latitude>"
        "<longitude>x</longitude></note-attributes>"
        "<content><![CDATA[<?xml version=\"1.0\"?><en-note><div>Hi &amp; <b>there</b></div></en-note>]]></content>"
        "<resource><data encoding=\"base64\">" + lines + "</data><mime>IMAGE/PNG</mime>"
        "<resource-attributes><file-name>a/b:c.png</file-name></resource-attributes></resource>"
        "<resource><data encoding=\"base64\">!!!!</data><mime>application/pdf</mime></resource>"
        "<resource><mime>image/png</mime></resource>"
        "<task><title>Call</title><taskStatus>Completed</taskStatus><taskFlag>TRUE</taskFlag>"
        "<dueDate>20240301T230000Z</dueDate><dueDateUIOption>DATE_ONLY</dueDateUIOption>"
        "<timeZone>Europe/Berlin</timeZone><taskGroupNoteLevelID>ABC</taskGroupNoteLevelID>"
        "<reminders><reminder><reminderDate>20240301T080000Z</reminderDate></reminder></reminders></task>"
        "<task><title></title></task>"
        "<task><title>" + QByteArray(1500, 'w') + "</title><dueDate>20240301T230000Z</dueDate>"
        "<timeZone>Nowhere/Else</timeZone></task>"));
    const ENEX::Export exported = readBytes(xml);
    EXPECT_TRUE(exported.complete);
    ASSERT_EQ(exported.notes.size(), 1u);
    const ENEX::Note &note = exported.notes[0];
    EXPECT_EQ(note.title, QStringLiteral("Trip é"));
    EXPECT_EQ(note.created, Instant(1709208000));
    EXPECT_FALSE(note.updated);
    EXPECT_EQ(note.tags, (std::vector<QString>{QStringLiteral("one"), QStringLiteral("one")}));
    EXPECT_EQ(note.sourceURL, QStringLiteral("https://example.test/a"));
    EXPECT_EQ(note.latitude, 52.5);
    EXPECT_FALSE(note.longitude);
    EXPECT_TRUE(note.content.startsWith(QStringLiteral("<?xml")));
    EXPECT_TRUE(note.content.contains(QStringLiteral("Hi &amp; <b>there</b>")));

    ASSERT_EQ(note.resources.size(), 1u);
    const ENEX::Resource &resource = note.resources[0];
    EXPECT_EQ(resource.mime, QStringLiteral("image/png"));
    EXPECT_EQ(resource.filename, QStringLiteral("a/b:c.png"));
    EXPECT_EQ(resource.byteSize, picture.size());
    EXPECT_EQ(resource.md5, QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(QFileInfo(resource.file).fileName(), QStringLiteral("a-b-c.png"));
    EXPECT_TRUE(resource.file.startsWith(QDir(scratch()).absolutePath() + QLatin1Char('/')));
    EXPECT_EQ(contents(resource.file), picture);
    EXPECT_EQ(note.droppedFiles, (std::vector<QString>{QStringLiteral("Attachment.pdf"), QStringLiteral("Image.png")}));
    EXPECT_FALSE(note.oversized);

    ASSERT_EQ(note.tasks.size(), 2u); // the one without a title is left out
    const ENEX::Task &task = note.tasks[0];
    EXPECT_TRUE(task.completed && task.flagged);
    EXPECT_EQ(task.due, When::date(*LocalDate::make(2024, 3, 2), QStringLiteral("Europe/Berlin")));
    EXPECT_EQ(task.groupID, QStringLiteral("abc"));
    EXPECT_EQ(task.reminders, (std::vector<Instant>{Instant(1709280000)}));
    EXPECT_EQ(note.tasks[1].title.size(), 1000);
    ASSERT_TRUE(note.tasks[1].due);
    EXPECT_FALSE(note.tasks[1].due->isDateOnly());
    EXPECT_NE(note.tasks[1].due->timeZoneID(), QStringLiteral("Nowhere/Else")); // the system's zone instead
}

TEST_F(ENEXTest, RefusesWhatIsNoExport)
{
    EXPECT_EQ(enexError([&] { readBytes("<?xml version=\"1.0\"?><notes><note><title>x</title></note></notes>"); }),
              ReadError::notENEX());
    EXPECT_EQ(enexError([&] { readBytes(""); }), ReadError::notENEX());
    EXPECT_EQ(enexError([&] { ENEX::readExport(dir.filePath(QStringLiteral("missing.enex")), scratch()); }),
              ReadError::notENEX());
    const auto broken = enexError([&] { readBytes("<en-export><note><title>x</titl></note></en-export>"); });
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->kind(), ReadError::Kind::malformed);

    // A note that is no child of the root starts nothing.
    const auto exported = readBytes(wrap("<other><note><title>deep</title></note></other>"));
    EXPECT_TRUE(exported.notes.empty());
}

TEST_F(ENEXTest, ACutFileKeepsTheNotesBeforeTheCut)
{
    const QByteArray xml = wrap(noteXML("<title>first</title>") + noteXML("<title>second</title>"));
    const QByteArray cut = xml.left(xml.indexOf("second") + 3);
    const auto exported = readBytes(cut);
    EXPECT_FALSE(exported.complete);
    ASSERT_EQ(exported.notes.size(), 1u);
    EXPECT_EQ(exported.notes[0].title, QStringLiteral("first"));

    QFile file(dir.filePath(QStringLiteral("cut.enex")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cut);
    file.close();
    EXPECT_EQ(enexError([&] { ENEX::read(file.fileName(), scratch()); }),
              ReadError::malformed(QStringLiteral("the file ends early or is damaged")));
}

TEST_F(ENEXTest, ControlBytesAreDroppedAndLongSectionsJoined)
{
    const auto withControls = readBytes(wrap(noteXML(QByteArray("<title>a\0b\x0b" "c</title>", 20))));
    ASSERT_EQ(withControls.notes.size(), 1u);
    EXPECT_EQ(withControls.notes[0].title, QStringLiteral("abc"));

    // 3 MiB of content with a two-byte character and a "]]" run at the 1 MiB marks.
    QByteArray text = QByteArray(1048576 - 1, 'a') + "\xc3\xa9" + QByteArray(1048576, 'b') + "]]" + QByteArray(1048576, 'c');
    const auto exported = readBytes(wrap(noteXML("<content><![CDATA[" + text + "]]></content>")));
    ASSERT_EQ(exported.notes.size(), 1u);
    EXPECT_EQ(exported.notes[0].content, QString::fromUtf8(text));
}

TEST_F(ENEXTest, ANoteTextThatIsNotUTF8CostsOnlyItsOwnPiece)
{
    // Bytes that aren't UTF-8 inside one note's text: that piece is dropped, and the notes
    // after it come in, whether they share the damaged 64 KiB read or come in a later one.
    const QByteArray bad = "<content><![CDATA[<en-note>caf\xe9 \xff\xfe</en-note>]]></content>";
    const auto good = [](const char *name) {
        return noteXML(QByteArray("<title>") + name + "</title><content><![CDATA[<en-note>" + name + "</en-note>]]></content>");
    };
    const QByteArray pad = noteXML("<title>pad</title><content><![CDATA[" + QByteArray(70000, 'p') + "]]></content>");
    const struct {
        const char *what;
        QByteArray notes;
        std::vector<QString> titles;
    } rows[] = {
        {"in the same read", good("a") + noteXML("<title>b</title>" + bad) + good("c"), {"a", "b", "c"}},
        {"in a later read", good("a") + pad + noteXML("<title>b</title>" + bad) + good("c") + pad + good("d"),
         {"a", "pad", "b", "c", "pad", "d"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const auto exported = readBytes(wrap(row.notes));
        EXPECT_TRUE(exported.complete);
        std::vector<QString> titles;
        for (const ENEX::Note &note : exported.notes) {
            titles.push_back(note.title);
            if (note.title == QLatin1String("b")) {
                EXPECT_EQ(note.content, QString());
            } else if (note.title != QLatin1String("pad")) {
                EXPECT_EQ(note.content, QStringLiteral("<en-note>") + note.title + QStringLiteral("</en-note>"));
            }
        }
        EXPECT_EQ(titles, row.titles);
    }

    // A long text loses only the damaged piece; a file that names another encoding keeps its bytes.
    const QByteArray mib(1048576, 'a');
    const auto split = readBytes(wrap(noteXML("<content><![CDATA[" + mib + "b\xff" + "]]></content>") + good("after")));
    ASSERT_EQ(split.notes.size(), 2u);
    EXPECT_EQ(split.notes[0].content, QString::fromLatin1(mib));
    const auto latin1 = readBytes("<?xml version='1.0' encoding=\"ISO-8859-1\"?><en-export>"
                                  + noteXML("<content><![CDATA[caf\xe9]]></content>") + "</en-export>");
    ASSERT_EQ(latin1.notes.size(), 1u);
    EXPECT_EQ(latin1.notes[0].content, QStringLiteral("caf\u00e9"));
}

TEST_F(ENEXTest, TextOutsideCDATAThatIsNotUTF8CostsOnlyItsOwnField)
{
    // A title or tag with bytes that aren't UTF-8 comes in empty; the other fields of that note
    // and every later note come in, also when the damage lies in an earlier 64 KiB read.
    const QByteArray pad = taggedPad();
    const struct {
        const char *what;
        QByteArray notes;
        std::vector<QString> titles;
        std::vector<QStringList> tags;
    } rows[] = {
        {"a title", taggedNote("a") + noteXML("<title>caf\xe9 \xff</title><tag>t</tag>") + taggedNote("c"),
         {"a", "", "c"}, {{"t"}, {"t"}, {"t"}}},
        {"a tag in a later read",
         taggedNote("a") + pad + noteXML("<title>b</title><tag>x\xc3</tag><tag>t</tag>") + pad + taggedNote("d"),
         {"a", "pad", "b", "pad", "d"}, {{"t"}, {"t"}, {"t"}, {"t"}, {"t"}}},
        {"a title across two reads",
         taggedNote("a") + pad + noteXML("<title>" + QByteArray(70000, 'b') + "\xfe</title><tag>t</tag>") + taggedNote("c"),
         {"a", "pad", "", "c"}, {{"t"}, {"t"}, {"t"}, {"t"}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const auto exported = readBytes(wrap(row.notes));
        EXPECT_TRUE(exported.complete);
        const TitlesAndTags read = titlesAndTags(exported);
        EXPECT_EQ(read.titles, row.titles);
        EXPECT_EQ(read.tags, row.tags);
    }
    // Text after the last tag still reaches the reader at the end of the file.
    EXPECT_TRUE(readBytes("<en-export>" + taggedNote("a") + "</en-export>\n  ").complete);
}

TEST_F(ENEXTest, AnAttributeOrCommentThatIsNotUTF8CostsOnlyItself)
{
    // The attribute comes in empty and the comment is dropped; the rest of the note and every
    // later note come in, also when the damage lies in an earlier 64 KiB read or spans two.
    const QByteArray pad = taggedPad();
    const struct {
        const char *what;
        QByteArray notes;
        std::vector<QString> titles;
    } rows[] = {
        {"an attribute", taggedNote("a") + noteXML("<title lang=\"caf\xe9\">b</title><tag>t</tag>") + taggedNote("c"),
         {"a", "b", "c"}},
        {"a single-quoted attribute in a later read",
         taggedNote("a") + pad + "<note><title lang='x\xc3'>b</title><tag>t</tag></note>" + taggedNote("c"),
         {"a", "pad", "b", "c"}},
        {"an attribute across two reads",
         taggedNote("a") + pad + "<note><title v='" + QByteArray(70000, 'v') + "\xff'>b</title><tag>t</tag></note>",
         {"a", "pad", "b"}},
        {"a comment",
         taggedNote("a") + "<!-- caf\xe9 \xff -->" + noteXML("<title>b</title><!--\xfe--><tag>t</tag>") + taggedNote("c"),
         {"a", "b", "c"}},
        {"a comment across two reads",
         taggedNote("a") + pad + "<!--" + QByteArray(70000, 'c') + "\xc3-->" + taggedNote("b"), {"a", "pad", "b"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const auto exported = readBytes(wrap(row.notes));
        EXPECT_TRUE(exported.complete);
        const TitlesAndTags read = titlesAndTags(exported);
        EXPECT_EQ(read.titles, row.titles);
        EXPECT_EQ(read.tags, std::vector<QStringList>(row.titles.size(), QStringList{QStringLiteral("t")}))
            << "every note keeps its tag";
    }
}

TEST(XMLFilter, SplitsAtCharacterBoundariesAndNeverInsideTheEnd)
{
    const auto run = [](const QByteArray &input) {
        XMLFilter::State state;
        QByteArray out;
        // In pieces, as the file arrives.
        for (qsizetype i = 0; i < input.size(); i += 65536)
            XMLFilter::filter(state, QByteArrayView(input).sliced(i, std::min<qsizetype>(65536, input.size() - i)), out);
        return out;
    };
    const QByteArray head = "<c><![CDATA[";
    const QByteArray multibyte = run(head + QByteArray(1048575, 'a') + "\xc3\xa9z]]></c>");
    EXPECT_EQ(multibyte, head + QByteArray(1048575, 'a') + "\xc3\xa9]]><![CDATA[z]]></c>");
    const QByteArray closing = run(head + QByteArray(1048576, 'a') + "]]></c>");
    EXPECT_EQ(closing, head + QByteArray(1048576, 'a') + "]]></c>");
    EXPECT_EQ(run(QByteArray("<a>\x01\x1f\t\r\n\x7f</a>")), QByteArray("<a>\t\r\n\x7f</a>"));

    // Plain text is split by an empty comment, never inside a character or a reference;
    // markup of any length passes whole.
    const QByteArray mib(1048576, 'a');
    const struct {
        const char *what;
        QByteArray input;
        QByteArray expected;
    } rows[] = {
        {"text", "<d>" + mib + "xyz</d>", "<d>" + mib + "<!---->xyz</d>"},
        {"a character", "<d>" + mib.chopped(1) + "\xc3\xa9z</d>", "<d>" + mib.chopped(1) + "\xc3\xa9<!---->z</d>"},
        {"a reference", "<d>" + mib.chopped(2) + "&amp;z</d>", "<d>" + mib.chopped(2) + "&amp;<!---->z</d>"},
        // An "&" that no ";" ends is no reference: the run still splits, so it is never held whole.
        {"a broken reference", "<d>&" + mib + "xyz</d>", "<d>&" + mib.chopped(1) + "<!---->axyz</d>"},
        {"an attribute", "<d v='" + mib + "x>'>y</d>", "<d v='" + mib + "x>'>y</d>"},
        {"a comment", "<!--" + mib + "x>-->" + "<d/>", "<!--" + mib + "x>--><d/>"},
        {"an instruction", "<?p " + mib + "x>?><d/>", "<?p " + mib + "x>?><d/>"},
        {"a declaration", "<!DOCTYPE d [<!ENTITY e '" + mib + ">x'>]><d/>", "<!DOCTYPE d [<!ENTITY e '" + mib + ">x'>]><d/>"},
        // What isn't UTF-8 goes, with nothing around it.
        {"a bad attribute", "<d v='caf\xe9' w=\"ok\">y</d>", "<d v='' w=\"ok\">y</d>"},
        {"a bad comment", "<!-- caf\xe9 --><d/>", "<!----><d/>"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(run(row.input), row.expected) << row.what;
}

TEST(XMLFilter, TheSameBytesWhateverPiecesTheyArriveIn)
{
    // Sections of several MiB in one piece split once per MiB; pieces of any size, cut inside
    // markup, a character or a CDATA end, give the same bytes.
    const QByteArray mib(1048576, 'a');
    const QByteArray input = "<?xml version=\"1.0\"?><!-- \x01 c --><d v=\"<]]>\">" + mib + mib + mib + "\xc3\xa9&amp;"
                           + "</d><c><![CDATA[" + mib + mib + "]]]]></c><!DOCTYPE x [<!ENTITY e '>'>]>\x02<e/>";
    const QByteArray expected = "<?xml version=\"1.0\"?><!--  c --><d v=\"<]]>\">" + mib + "<!---->" + mib + "<!---->" + mib
                              + "<!---->\xc3\xa9&amp;</d><c><![CDATA[" + mib + "]]><![CDATA[" + mib
                              + "]]]]></c><!DOCTYPE x [<!ENTITY e '>'>]><e/>";
    for (const qsizetype piece : {input.size(), qsizetype(65536), qsizetype(4099), qsizetype(7), qsizetype(1)}) {
        XMLFilter::State state;
        QByteArray out;
        for (qsizetype i = 0; i < input.size(); i += piece)
            XMLFilter::filter(state, QByteArrayView(input).sliced(i, std::min(piece, input.size() - i)), out);
        // Where the bytes first differ, rather than megabytes of them.
        const auto differ = std::mismatch(out.begin(), out.end(), expected.begin(), expected.end());
        EXPECT_EQ(differ.first - out.begin(), out.size()) << "pieces of " << piece << ": "
                                                            << out.mid(differ.first - out.begin() - 16, 48).toStdString();
        EXPECT_EQ(out.size(), expected.size()) << "pieces of " << piece;
    }
}

TEST_F(ENEXTest, AttachmentsStreamInPiecesAndOneOverTheLimitCostsOnlyItself)
{
    // Base64 in lines of 76 the way exports write it, several pieces of the filter long.
    const auto bytesOf = [](int size, quint32 seed) {
        QByteArray out(size, Qt::Uninitialized);
        for (char &c : out)
            c = char((seed = seed * 1103515245u + 12345u) >> 24);
        return out;
    };
    const auto lines = [](const QByteArray &base64) {
        QByteArray out;
        for (qsizetype i = 0; i < base64.size(); i += 76)
            out += base64.mid(i, 76) + '\n';
        return out;
    };
    const QByteArray kept = bytesOf(3 << 20, 1);
    const QByteArray over = bytesOf(5 << 20, 2);
    const auto resource = [&](const QByteArray &data, const char *name) {
        return "<resource><data encoding=\"base64\">" + lines(data.toBase64())
             + "</data><mime>application/octet-stream</mime><resource-attributes><file-name>" + name
             + "</file-name></resource-attributes></resource>";
    };
    const auto exported = readBytes(wrap(noteXML("<title>one</title>" + resource(kept, "kept.bin"))
                                         + noteXML("<title>two</title>" + resource(over, "big.bin"))
                                         + noteXML("<title>three</title>")),
                                    4 << 20);
    ASSERT_TRUE(exported.complete);
    ASSERT_EQ(exported.notes.size(), 3u);
    ASSERT_EQ(exported.notes[0].resources.size(), 1u);
    EXPECT_EQ(contents(exported.notes[0].resources[0].file), kept);
    EXPECT_EQ(exported.notes[0].resources[0].md5,
              QString::fromLatin1(QCryptographicHash::hash(kept, QCryptographicHash::Md5).toHex()));
    EXPECT_TRUE(exported.notes[1].resources.empty());
    EXPECT_EQ(exported.notes[1].tooLargeFiles, (std::vector<QString>{QStringLiteral("big.bin")}));
    EXPECT_EQ(exported.notes[2].title, QStringLiteral("three"));
}

TEST_F(ENEXTest, LimitsOnAttachmentsAndTexts)
{
    const QByteArray bytes(100, 'x');
    const QByteArray resource = "<resource><data>" + bytes.toBase64() + "</data><mime>image/png</mime></resource>";
    const auto fits = readBytes(wrap(noteXML(resource)), 100);
    ASSERT_EQ(fits.notes[0].resources.size(), 1u);
    const auto over = readBytes(wrap(noteXML(resource)), 99);
    EXPECT_TRUE(over.notes[0].resources.empty());
    EXPECT_TRUE(over.notes[0].oversized);
    EXPECT_EQ(over.notes[0].droppedFiles, (std::vector<QString>{QStringLiteral("Image.png")}));
    EXPECT_EQ(over.notes[0].tooLargeFiles, over.notes[0].droppedFiles);

    const auto content = readBytes(wrap(noteXML("<title>" + QByteArray(40, 't') + "</title><content><![CDATA[" + QByteArray(60, 'c')
                                                + "]]></content>")),
                                   ENEX::defaultMaxResourceBytes, 50);
    const ENEX::Note &note = content.notes[0];
    EXPECT_TRUE(note.contentTooLarge && note.oversized);
    EXPECT_TRUE(note.content.isEmpty());
    EXPECT_EQ(note.title, QString(40, QLatin1Char('t')));
}

// A tag keeps 200 characters, not 200 UTF-16 units: one of fewer characters stays whole, and
// the cut never leaves half a character.
TEST_F(ENEXTest, TagsAreCutBetweenCharacters)
{
    const QString rare = QStringLiteral("\U00020BB7"); // two units, one character
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD"); // four units, one character
    const QString whole = QStringLiteral("b") + rare.repeated(150);
    const auto read = readBytes(wrap(noteXML("<tag>" + whole.toUtf8() + "</tag><tag>" + thumb.repeated(201).toUtf8() + "</tag>")));
    ASSERT_EQ(read.notes.size(), 1u);
    EXPECT_EQ(read.notes[0].tags, (std::vector<QString>{whole, thumb.repeated(200)}));
}

TEST_F(ENEXTest, HostileDocuments)
{
    // Entities expanding a billion times: the XML reader's expansion limit stops them.
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE en-export [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'j'; ++c)
        bomb += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&").append(char(c - 1)).append(';').repeated(10) + "\">";
    bomb += "]><en-export><note><title>&j;</title></note></en-export>";
    const auto exploded = enexError([&] { readBytes(bomb); });
    ASSERT_TRUE(exploded);
    EXPECT_EQ(exploded->kind(), ReadError::Kind::malformed);

    // An external entity naming a local file is never read.
    QFile secret(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOP-SECRET");
    secret.close();
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE en-export [<!ENTITY s SYSTEM \"file://"
                              + QFile::encodeName(secret.fileName()) + "\">]><en-export><note><title>x&s;y</title></note></en-export>";
    try {
        for (const ENEX::Note &note : readBytes(external).notes)
            EXPECT_FALSE(note.title.contains(QStringLiteral("SECRET")));
    } catch (const ReadError &) {
        // refusing the document is as good
    }

    const int depth = 10000;
    const QByteArray nested = wrap(noteXML("<title>deep</title>" + QByteArray("<x>").repeated(depth) + "text"
                                           + QByteArray("</x>").repeated(depth)));
    const auto deep = readBytes(nested);
    ASSERT_EQ(deep.notes.size(), 1u);
    EXPECT_EQ(deep.notes[0].title, QStringLiteral("deep"));
}

TEST(ENEXValues, DatesAndDueMoments)
{
    EXPECT_EQ(ENEX::date(QStringLiteral("20240229T120000Z")), Instant(1709208000));
    EXPECT_EQ(ENEX::date(QStringLiteral(" 20240101T235960Z\n")), Instant(1704153599));
    for (const char *bad : {"20230229T120000Z", "2024-02-29T12:00:00Z", "20241301T000000Z", "20240101T240000Z",
                            "20240101 120000Z", "2024010lT120000Z", ""})
        EXPECT_FALSE(ENEX::date(QString::fromLatin1(bad))) << bad;

    EXPECT_EQ(ENEX::due(QStringLiteral("20240301T230000Z"), QStringLiteral("date_only"), QStringLiteral("Europe/Berlin")),
              When::date(*LocalDate::make(2024, 3, 2), QStringLiteral("Europe/Berlin")));
    EXPECT_EQ(ENEX::due(QStringLiteral("20240301T230000Z"), std::nullopt, QStringLiteral("UTC")),
              When::instant(Instant(1709334000), QStringLiteral("UTC")));
    EXPECT_FALSE(ENEX::due(std::nullopt, std::nullopt, QStringLiteral("UTC")));
}

TEST(ENEXValues, AttachmentDataDecodesWholeGroupsOnly)
{
    struct Case {
        const char *text;
        std::optional<QByteArray> bytes;
    };
    const Case cases[] = {
        {"", QByteArray()},
        {"TWFu", QByteArray("Man")},
        {"TWFuTWFu", QByteArray("ManMan")},
        {"TWE=", QByteArray("Ma")},
        {"TQ==", QByteArray("M")},
        {"TWFuTQ==", QByteArray("ManM")},
        {"+/+/", QByteArray("\xfb\xff\xbf")},
        // partial groups
        {"T", std::nullopt},
        {"TW", std::nullopt},
        {"TWF", std::nullopt},
        {"TWFuT", std::nullopt},
        {"TWFuTWE", std::nullopt},
        {"TQ=", std::nullopt},
        // bad characters and padding out of place
        {"TWF!", std::nullopt},
        {"TW u", std::nullopt},
        {"TW=u", std::nullopt},
        {"T===", std::nullopt},
        {"====", std::nullopt},
        {"TQ==TWFu", std::nullopt},
        {"TWE=TWE=", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ENEX::base64(QString::fromLatin1(c.text)), c.bytes) << c.text;
    EXPECT_FALSE(ENEX::base64(QStringLiteral("TWF\u00e9"))) << "a character past ASCII";
}

TEST(ENEXValues, FileNames)
{
    const QString fallback = QStringLiteral("Attachment.bin");
    EXPECT_EQ(ResourceName::sanitize(QStringLiteral("a/b:c.txt"), fallback), QStringLiteral("a-b-c.txt"));
    EXPECT_EQ(ResourceName::sanitize(QStringLiteral("..."), fallback), fallback);
    EXPECT_EQ(ResourceName::sanitize(QStringLiteral(".."), fallback), fallback);
    EXPECT_EQ(ResourceName::sanitize(std::nullopt, fallback), fallback);
    EXPECT_EQ(ResourceName::sanitize(QStringLiteral("  .x\ny. "), fallback), QStringLiteral("x-y"));
    EXPECT_EQ(ResourceName::sanitize(QStringLiteral("\tx"), fallback), QStringLiteral("-x")); // a tab is a control character
    const QString longName = QString(99, QLatin1Char('a')) + QString(100, QChar(0x00E9)); // 299 bytes
    const QString cut = ResourceName::sanitize(longName, fallback);
    EXPECT_LE(cut.toUtf8().size(), 200);
    EXPECT_EQ(cut, QString(99, QLatin1Char('a')) + QString(50, QChar(0x00E9)));

    EXPECT_EQ(ENEX::fallbackName(QStringLiteral("image/png")), QStringLiteral("Image.png"));
    EXPECT_EQ(ENEX::fallbackName(QStringLiteral("application/pdf")), QStringLiteral("Attachment.pdf"));
    EXPECT_EQ(ENEX::fallbackName(QStringLiteral("application/x-nothing-known")), QStringLiteral("Attachment.bin"));
}

} // namespace
} // namespace tovra
