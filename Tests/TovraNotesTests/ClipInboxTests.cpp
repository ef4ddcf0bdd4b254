/*
 * Drives a ClipInbox over a real folder and a real note store in a temporary directory, and checks
 * which clips become notes, in what order, and which files stay. A test builds a Library, puts
 * files in the inbox folder, runs a pass and then looks at what it left behind: notices, files and
 * stored notes. The notices come through callbacks given to the inbox, and a test can hook into
 * them to act while a pass is still going on.
 */
#include "TestSupport.h"

#include "TovraClipper/WebClip.h"
#include "TovraNotes/Services/ClipInbox.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QImage>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// The number is padded with zeros to twelve decimal digits, so id(7) ends in 000000000007 and ids
// sort as text in the order of their numbers.
QString id(int n) { return QStringLiteral("0190f0a0-0000-7000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

// Different colours give different bytes and so different hashes, which is how the picture test
// tells its images apart.
QByteArray png(QColor color)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The hash comes from WebClip's own code, so it fits the data. The type is only what the caller
// claims: a PDF passed without one goes out as image/png.
QJsonObject imageObject(const QByteArray &data, const QString &mimeType = QStringLiteral("image/png"))
{
    const WebClip::Image image = WebClip::Image::from(data, mimeType);
    return {{"hash", image.hash}, {"mimeType", mimeType}, {"data", QString::fromLatin1(data.toBase64())}};
}

// Keys in extra are written last and replace the defaults, so a given "images" takes the place of
// the empty array. A key without a default, such as notebookID, is added.
QByteArray clipJSON(const QString &noteID, const QString &title, QJsonObject extra = {})
{
    QJsonObject clip{{"version", 1}, {"noteID", noteID}, {"mode", "article"}, {"url", "https://example.org/"},
                     {"title", title}, {"images", QJsonArray()}, {"tags", QJsonArray()},
                     {"capturedAt", "2026-01-01T00:00:00Z"}, {"html", "<p>Body</p>"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        clip[it.key()] = it.value();
    return QJsonDocument(clip).toJson(QJsonDocument::Compact);
}

// Member order matters: the store opens inside dir, and the inbox works on both. They are
// destroyed in reverse, the inbox first and the folder last. The callbacks hold this, so a Library
// has to stay where it was built.
struct Library {
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = NoteStore::open(dir.filePath("tovranotes.sqlite3"));
    ClipInbox inbox{dir.path()};
    bool needsSetup = false;
    QStringList notices;
    std::function<void()> noticed; // after each notice, while the pass that gave it goes on
    Library()
    {
        // The inbox gets functions rather than values, so a needsSetup changed between passes is
        // seen. A cleared notice arrives as nullopt and is kept as "(none)", which tells it from
        // no notice at all.
        inbox.setLibrary({[this] { return store.get(); }, [this] { return needsSetup; }, [](bool) {},
                          [this](const std::optional<QString> &notice) {
                              notices << notice.value_or("(none)");
                              if (noticed)
                                  noticed();
                          }});
    }
    // An ASSERT that fails here leaves this helper, not the test that called it; the failure is
    // still recorded.
    void deposit(const QByteArray &json)
    {
        const auto clip = WebClip::read(json);
        ASSERT_TRUE(std::holds_alternative<WebClip>(clip));
        ASSERT_TRUE(ClipInbox::deposit(std::get<WebClip>(clip), json, dir.path()));
    }
    // Skips WebClip::read, so broken or foreign bytes can get into the inbox. The folder is made
    // first because no deposit may have run yet.
    void writeRaw(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(ClipInbox::inboxPath(dir.path()));
        QFile file(ClipInbox::inboxPath(dir.path()) + "/" + name);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    // The work may go on after take() returns, so events run here until the inbox is idle, a
    // repeat pass included.
    void pass()
    {
        inbox.take();
        awaitUntil([&] { return !inbox.isTaking(); });
    }
    QStringList inboxFiles() const { return QDir(ClipInbox::inboxPath(dir.path())).entryList(QDir::Files); }
};

} // namespace

TEST(ClipInbox, TakesClipsOldestFirstAndMakesNotes)
{
    Library library;
    // The ids run against the order of writing: a pass that went by file name would take id(1)
    // first and give the notices the other way round.
    library.deposit(clipJSON(id(2), "Second written first"));
    QThread::msleep(20); // distinct birth times
    library.deposit(clipJSON(id(1), "Written later"));
    library.writeRaw("notes.txt", "not a clip");
    library.pass();
    EXPECT_EQ(library.notices, (QStringList{QString::fromUtf8("Clipped “Second written first”."),
                                            QString::fromUtf8("Clipped “Written later”.")}));
    EXPECT_EQ(library.inboxFiles(), QStringList{"notes.txt"});
    EXPECT_EQ(resultOf(library.store->notes().note(id(1))).first.title, "Written later");

    // The same clip again: the note exists, so the file goes and the notice is cleared.
    library.deposit(clipJSON(id(1), "Written later"));
    library.pass();
    EXPECT_EQ(library.notices.back(), "(none)");
    EXPECT_EQ(library.inboxFiles(), QStringList{"notes.txt"});
}

TEST(ClipInbox, NotebookTagsAndPictures)
{
    Library library;
    const QByteArray red = png(Qt::red), blue = png(Qt::blue), green = png(Qt::green);
    const QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF";
    const auto hash = [](const QByteArray &data) { return WebClip::Image::from(data, "image/png").hash; };
    // Four pictures go in and two are stored: red and blue are mentioned in the HTML, green is
    // not, and the PDF is mentioned but its bytes are no picture. The two tags differ only in case
    // and make one.
    library.deposit(clipJSON(
        id(3), "Pictures",
        {{"notebookID", id(99)},
         {"tags", QJsonArray{"Recipes", "recipes"}},
         {"images", QJsonArray{imageObject(red), imageObject(blue), imageObject(green), imageObject(pdf)}},
         {"html", QStringLiteral("<p>x</p><en-media hash=\"%1\"></en-media><en-media hash=\"%2\"></en-media>"
                                 "<en-media hash=\"%3\"></en-media>")
                      .arg(hash(red), hash(blue), hash(pdf))}}));
    library.pass();
    const auto [note, document] = resultOf(library.store->notes().note(id(3)));
    EXPECT_EQ(note.notebookID, resultOf(library.store->organization().notebooks()).front().id)
        << "an unknown notebook: the default";
    EXPECT_EQ(resultOf(library.store->resources().resourceIDs(id(3))).size(), 2u)
        << "the PDF and the unmentioned picture left out";
    EXPECT_EQ(resultOf(library.store->organization().tags()).size(), 1u);
}

TEST(ClipInbox, FailuresAreKeptAndWaitingClipsWait)
{
    Library library;
    library.needsSetup = true;
    library.deposit(clipJSON(id(4), "Waits"));
    library.pass();
    EXPECT_EQ(library.inboxFiles(), QStringList{id(4) + ".json"});
    EXPECT_TRUE(library.notices.isEmpty());

    library.needsSetup = false;
    library.writeRaw(id(5) + ".json", "{broken");
    library.pass();
    EXPECT_EQ(library.inboxFiles(), QStringList{});
    // The clip that waited has left the inbox without landing here; only the broken one is kept,
    // under its own name.
    EXPECT_EQ(QDir(ClipInbox::failedPath(library.dir.path())).entryList(QDir::Files), QStringList{id(5) + ".json"});
    EXPECT_TRUE(library.notices.contains("A web clip couldn't be read. It's kept in TovraNotes' Clips folder."));
}

TEST(ClipInbox, ATriggerDuringAPassGivesOneMorePass)
{
    Library library;
    library.deposit(clipJSON(id(6), "One"));
    const int before = library.inbox.passes();
    // Two triggers while the pass is under way: at its first clip's notice, whatever the timing.
    bool triggered = false;
    library.noticed = [&] {
        // exchange gives back the old value: false at the first notice, which goes on, and true at
        // the second, which stops here. Without it, the notice for "Two" would trigger yet more
        // passes.
        if (std::exchange(triggered, true))
            return;
        EXPECT_TRUE(library.inbox.isTaking());
        library.deposit(clipJSON(id(7), "Two"));
        library.inbox.take();
        library.inbox.take();
    };
    library.pass();
    EXPECT_TRUE(triggered);
    // take() is called three times, once by pass() and twice from the notice, but there are two
    // passes: triggers during a pass fold into one repeat.
    EXPECT_EQ(library.inbox.passes(), before + 2);
    EXPECT_EQ(library.notices.size(), 2);
}
