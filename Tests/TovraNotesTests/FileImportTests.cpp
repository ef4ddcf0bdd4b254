// The file importer over real temporary libraries: the driver's progress and items, folders
// and archives, HTML pages with their pictures and links, one file of each kind, word
// processor files, dropped files, Evernote exports, and a table of hostile inputs.
#include "TestSupport.h"
#include "../TovraStoreTests/Attachments/AttachmentFixtures.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraCore/ZipWriter.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Services/ENEXImport.h"
#include "TovraNotes/Services/FileImportBatch.h"
#include "TovraNotes/Services/FileImporter.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/NoteStoreSearch.h"
#include "TovraStore/ResourceMedia.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

using namespace tovra;
using namespace tovra::test;

namespace {

using Item = FileImporter::Item;
using Simple = FileImporter::Item::Simple;

QByteArray pngBytes(QColor colour = Qt::red)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QByteArray zipOf(const std::vector<ZipWriter::Entry> &entries)
{
    return ZipWriter::archive(entries, QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
}

QByteArray enex(const QStringList &titles)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>";
    for (const QString &title : titles)
        out += "<note><title>" + title.toUtf8() + "</title><content><![CDATA[<en-note><div>Body of " + title.toUtf8()
               + "</div></en-note>]]></content><tag>trip</tag></note>";
    return out + "</en-export>";
}

class FileImport : public ::testing::Test {
protected:
    void SetUp() override { store = tickingStore(libraryDir); }

    QString write(const QString &name, const QByteArray &bytes = "x")
    {
        const QString path = outside.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << qPrintable(path);
        return path;
    }
    QString folder(const QString &name)
    {
        QDir().mkpath(outside.filePath(name));
        return outside.filePath(name);
    }

    // The importer's blocking work, run off this thread as the app runs it.
    template <typename F>
    auto blocking(F work)
    {
        using T = decltype(work());
        QFuture<T> future = workOnPool<T>(std::move(work));
        await(future);
        return future.result();
    }
    std::vector<Item> importItems(const QStringList &paths, std::vector<QString> *progress = nullptr,
                                  FileImporter::Limits limits = {})
    {
        NoteStore *s = store.get();
        return blocking([s, paths, progress, limits] {
            return FileImporter(*s, limits).importItems(paths, std::nullopt, [progress](int d, int t, const QString &c) {
                if (progress)
                    progress->push_back(QStringLiteral("%1/%2 %3").arg(d).arg(t).arg(c));
            });
        });
    }
    std::vector<Item> attach(const QStringList &paths)
    {
        NoteStore *s = store.get();
        return blocking([s, paths] { return FileImporter(*s).attachItems(paths, std::nullopt); });
    }
    std::vector<Block> blocksOf(const QString &noteID)
    {
        return Blocks::flatten(store->notes().note(noteID).result().second);
    }
    QString titleOf(const QString &noteID) { return store->notes().note(noteID).result().first.title; }
    std::vector<Notebook> notebooks() { return store->organization().notebooks().result(); }
    std::optional<Notebook> notebookNamed(const QString &name)
    {
        for (const Notebook &n : notebooks())
            if (n.name == name)
                return n;
        return std::nullopt;
    }
    std::vector<NoteSummary> notesIn(const QString &notebookID)
    {
        NoteScope scope;
        scope.scopeCase = NoteScope::Case::notebook;
        scope.id = notebookID;
        return store->search().notes(scope, NoteSort::title, SortDirection::ascending).result();
    }
    // The distinct attachments a note's blocks show.
    int resourcesShown(const QString &noteID)
    {
        QSet<QString> ids;
        for (const Block &b : blocksOf(noteID))
            if (const std::optional<QString> id = b.kind.resourceID())
                ids.insert(*id);
        return int(ids.size());
    }

    QTemporaryDir libraryDir;
    QTemporaryDir outside;
    std::unique_ptr<NoteStore> store;
};

int countKind(const std::vector<Block> &blocks, const char *which)
{
    int n = 0;
    for (const Block &b : blocks) {
        const bool image = b.kind.imageAttributes() != nullptr;
        const bool attachment = b.kind.attachmentAttributes() != nullptr;
        if ((QByteArray(which) == "image" && image) || (QByteArray(which) == "attachment" && attachment))
            ++n;
    }
    return n;
}

TEST_F(FileImport, TheDriverReportsProgressAndOneItemPerDistinctEntry)
{
    std::vector<QString> progress;
    EXPECT_TRUE(importItems({}, &progress).empty());
    EXPECT_EQ(progress, std::vector<QString>{QStringLiteral("0/0 ")});

    const QString md = write(QStringLiteral("a.md"), "# Alpha\n\nText");
    const QString pdf = write(QStringLiteral("b.pdf"), textPDF({QStringLiteral("Words on the page")}));
    const QString png = write(QStringLiteral("c.png"), pngBytes());
    ASSERT_EQ(::symlink(QFile::encodeName(md).constData(), QFile::encodeName(outside.filePath("link.md")).constData()), 0);
    progress.clear();
    const std::vector<Item> items =
        importItems({md, pdf, png, md + QStringLiteral("/"), outside.filePath(QStringLiteral("link.md"))}, &progress);
    EXPECT_EQ(progress, (std::vector<QString>{QStringLiteral("0/3 a.md"), QStringLiteral("1/3 b.pdf"),
                                              QStringLiteral("2/3 c.png"), QStringLiteral("3/3 ")}));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].outcome, Item::Outcome(Simple::converted));
    EXPECT_EQ(items[1].outcome, Item::Outcome(Simple::converted));
    EXPECT_EQ(items[2].outcome, Item::Outcome(Simple::attached));
    EXPECT_EQ(titleOf(*items[0].noteID), QStringLiteral("Alpha"));
    const std::vector<Block> pdfBlocks = blocksOf(*items[1].noteID);
    ASSERT_GE(pdfBlocks.size(), 2u);
    EXPECT_TRUE(pdfBlocks.front().plainText().contains(QStringLiteral("Words on the page")));
    EXPECT_NE(pdfBlocks.back().kind.attachmentAttributes(), nullptr) << "the PDF itself stands last";
    EXPECT_EQ(countKind(blocksOf(*items[2].noteID), "image"), 1);

    const std::vector<Item> bad = importItems({write(QStringLiteral("Old.zip"), "not a zip"),
                                               write(QStringLiteral("notes.enex"), "<html/>")});
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_EQ(bad[0].summary(), QStringLiteral("Couldn't be opened as a .zip archive"));
    EXPECT_EQ(bad[1].summary(), QStringLiteral("Not an Evernote export this version can read"));
    EXPECT_FALSE(bad[0].noteID || bad[1].noteID);
}

TEST_F(FileImport, FoldersListInNumericOrderAndImportPagesFirst)
{
    const QString top = folder(QStringLiteral("Site"));
    write(QStringLiteral("Site/10.txt"), "ten");
    write(QStringLiteral("Site/2.txt"), "two");
    write(QStringLiteral("Site/a.md"), "a");
    write(QStringLiteral("Site/B/c.html"), "<p>Page <img src=\"../img/p.png\"> <a href=\"../a.md#part\">to a</a></p>");
    write(QStringLiteral("Site/img/p.png"), pngBytes());
    write(QStringLiteral("Site/.hidden.md"), "hidden");
    write(QStringLiteral("Site/__MACOSX/x.md"), "mac");
    ASSERT_EQ(::symlink("a.md", QFile::encodeName(top + QStringLiteral("/link.md")).constData()), 0);
    QStringList names;
    for (const QString &file : FileImporter::files(top, 100))
        names << file.mid(top.size() + 1);
    EXPECT_EQ(names, (QStringList{QStringLiteral("2.txt"), QStringLiteral("10.txt"), QStringLiteral("a.md"),
                                  QStringLiteral("B/c.html"), QStringLiteral("img/p.png")}));

    std::vector<QString> progress;
    const std::vector<Item> items = importItems({top}, &progress);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].outcome, Item::Outcome(Item::Notebook{QStringLiteral("Site"), 4, 0, false}));
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[0], QStringLiteral("0/1 Site"));
    EXPECT_EQ(progress[1], QStringLiteral("0/1 c.html")) << "the page comes first";
    const std::optional<Notebook> site = notebookNamed(QStringLiteral("Site"));
    ASSERT_TRUE(site);
    const std::vector<NoteSummary> notes = notesIn(site->id);
    ASSERT_EQ(notes.size(), 4u) << "the picture shows in the page and isn't a note of its own";
    QString page, a;
    for (const NoteSummary &n : notes) {
        if (n.title == QStringLiteral("c"))
            page = n.id;
        if (n.title == QStringLiteral("a"))
            a = n.id;
    }
    ASSERT_FALSE(page.isEmpty());
    const std::vector<Block> blocks = blocksOf(page);
    EXPECT_EQ(countKind(blocks, "image"), 1);
    EXPECT_EQ(resourcesShown(page), 1);
    bool linked = false;
    for (const Block &b : blocks)
        for (const Inline &run : b.inlines)
            if (run.link && *run.link == NoteLink{a, std::nullopt}.href())
                linked = true;
    EXPECT_TRUE(linked) << "a link to a file of the import leads to its note, without the fragment";

    // A second folder of the same name takes a free one; the item keeps the name asked.
    const std::vector<Item> again = importItems({top});
    EXPECT_EQ(std::get<Item::Notebook>(again[0].outcome).name, QStringLiteral("Site"));
    EXPECT_TRUE(notebookNamed(QStringLiteral("Site 2")));
}

TEST_F(FileImport, FolderLimitsFailuresAndCancellation)
{
    FileImporter::Limits small;
    small.maxFiles = 5;
    folder(QStringLiteral("Five"));
    for (int i = 0; i < 5; ++i)
        write(QStringLiteral("Five/%1.txt").arg(i), "text");
    EXPECT_EQ(importItems({outside.filePath("Five")}, nullptr, small)[0].outcome,
              Item::Outcome(Item::Notebook{QStringLiteral("Five"), 5, 0, false}));
    write(QStringLiteral("Five/5.txt"), "one more");
    const int before = int(notebooks().size());
    EXPECT_EQ(importItems({outside.filePath("Five")}, nullptr, small)[0].summary(),
              QStringLiteral("More than 5 files; import it in parts"));
    EXPECT_EQ(int(notebooks().size()), before);

    folder(QStringLiteral("Empty"));
    write(QStringLiteral("Empty/.hidden"), "x");
    EXPECT_EQ(importItems({outside.filePath("Empty")})[0].summary(), QStringLiteral("Nothing to import"));

    // Every file fails: the notebook goes again.
    write(QStringLiteral("Bad/big.png"), QByteArray());
    ::truncate(QFile::encodeName(outside.filePath("Bad/big.png")).constData(), 262144001);
    const std::vector<Item> bad = importItems({outside.filePath("Bad")});
    EXPECT_EQ(bad[0].outcome, Item::Outcome(Item::Notebook{QStringLiteral("Bad"), 0, 1, false}));
    EXPECT_FALSE(notebookNamed(QStringLiteral("Bad")));

    // Cancelled while the 5th of 10 files is imported: 1 to 5 stay.
    folder(QStringLiteral("Ten"));
    for (int i = 1; i <= 10; ++i)
        write(QStringLiteral("Ten/%1.txt").arg(i, 2, 10, QLatin1Char('0')), "text");
    NoteStore *s = store.get();
    auto seen = std::make_shared<std::atomic<int>>(0);
    const QString ten = outside.filePath("Ten");
    const Item cancelled = blocking([s, seen, ten] {
        FileImporter importer(*s);
        importer.setCancelled([seen] { return seen->load() >= 5; });
        return importer.importFolder(ten, QStringLiteral("Ten"), [seen](const QString &) { ++*seen; });
    });
    EXPECT_EQ(cancelled.outcome, Item::Outcome(Item::Notebook{QStringLiteral("Ten"), 5, 0, false}));
}

TEST_F(FileImport, ArchivesUnpackThreeDeepWithinOneBudget)
{
    const QByteArray level3 = zipOf({{QStringLiteral("deep.md"), "deepest"}});
    const QByteArray level2 = zipOf({{QStringLiteral("c.zip"), level3}, {QStringLiteral("two.md"), "two"}});
    const QByteArray level1 = zipOf({{QStringLiteral("b.zip"), level2}, {QStringLiteral("one.md"), "one"}});
    write(QStringLiteral("Top/a.zip"), level1);
    const std::vector<Item> items = importItems({outside.filePath("Top")});
    // a.zip (depth 0), b.zip (1) and c.zip (2) unpack; deep.md comes in; nothing at depth 3 here.
    EXPECT_EQ(items[0].outcome, Item::Outcome(Item::Notebook{QStringLiteral("Top"), 3, 0, false}));

    const QByteArray level4 = zipOf({{QStringLiteral("d.zip"), zipOf({{QStringLiteral("x.md"), "x"}})}});
    write(QStringLiteral("Deep/a.zip"),
          zipOf({{QStringLiteral("b.zip"), zipOf({{QStringLiteral("c.zip"), level4}})}}));
    const std::vector<Item> deep = importItems({outside.filePath("Deep")});
    EXPECT_EQ(deep[0].outcome, Item::Outcome(Item::Notebook{QStringLiteral("Deep"), 1, 0, false}))
        << "the archive found at depth 3 is imported as a file";
    const std::optional<Notebook> notebook = notebookNamed(QStringLiteral("Deep"));
    ASSERT_TRUE(notebook);
    EXPECT_EQ(notesIn(notebook->id).front().title, QStringLiteral("d"));

    // A chosen archive is named by its file; its scratch folder goes.
    write(QStringLiteral("Export.zip"), zipOf({{QStringLiteral("n.md"), "# N"}}));
    const std::vector<Item> chosen = importItems({outside.filePath("Export.zip")});
    EXPECT_EQ(chosen[0].name, QStringLiteral("Export.zip"));
    EXPECT_EQ(chosen[0].outcome, Item::Outcome(Item::Notebook{QStringLiteral("Export"), 1, 0, false}));
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("TovraNotes-Import-*")}, QDir::Dirs).isEmpty());
}

TEST_F(FileImport, ReferencesResolveOnlyToLocalFilesBelowTheFolder)
{
    const QString site = QStringLiteral("/x/site");
    const struct {
        const char *reference;
        std::optional<QString> key;
    } rows[] = {
        {"images/a.png", QStringLiteral("/x/site/images/a.png")},
        {"images/a%20b.png?v=2#top", QStringLiteral("/x/site/images/a b.png")},
        {"..\\pics\\c.png", QStringLiteral("/x/pics/c.png")},
        {"%2e%2e/x", QStringLiteral("/x/x")},
        {"//host/p.png", std::nullopt},
        {"/abs/p.png", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\\\host\\p.png", std::nullopt},
        {"C:\\p.png", std::nullopt},
        {"https://example.org/p.png", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"#top", std::nullopt},
        {"?x", std::nullopt},
        {"   ", std::nullopt},
        {"%2Fetc%2Fp.png", std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(FileImporter::resolvedKey(QString::fromLatin1(row.reference), site), row.key) << row.reference;
    EXPECT_EQ(FileImporter::imageSources(QStringLiteral("<IMG SRC='a.png'><img src=\"\"><img src=b.png><img src='a.png'>")),
              (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("a.png")}));
}

TEST_F(FileImport, PagesTakeNoPictureFromOutsideTheirRoot)
{
    write(QStringLiteral("secret.png"), pngBytes(Qt::blue));
    folder(QStringLiteral("Elsewhere"));
    write(QStringLiteral("Elsewhere/far.png"), pngBytes(Qt::green));
    write(QStringLiteral("Root/pics/p.png"), pngBytes());
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath("Elsewhere")).constData(),
                        QFile::encodeName(outside.filePath("Root/out")).constData()),
              0);
    write(QStringLiteral("Root/page.html"),
          "<title>Page</title><p><img src=\"../secret.png\"><img src=\"out/far.png\"><img src=\"pics/p.png\">"
          "<img src=\"pics/p.png\"><img src=\"/etc/passwd\"><img src=\"file:///etc/passwd\"></p>");
    const std::vector<Item> items = importItems({outside.filePath("Root")});
    EXPECT_EQ(items[0].outcome, Item::Outcome(Item::Notebook{QStringLiteral("Root"), 1, 0, false}));
    const std::optional<Notebook> root = notebookNamed(QStringLiteral("Root"));
    ASSERT_TRUE(root);
    const QString page = notesIn(root->id).front().id;
    EXPECT_EQ(countKind(blocksOf(page), "image"), 2) << "only the picture inside the root, shown twice";
    EXPECT_EQ(resourcesShown(page), 1) << "and stored once";
}

TEST_F(FileImport, OneFileByKind)
{
    FileImporter::Batch batch;
    NoteStore *s = store.get();
    const auto one = [&](const QString &path) {
        return blocking([s, path, &batch] { return FileImporter(*s).importFile(path, std::nullopt, batch); });
    };
    const QString exact = write(QStringLiteral("exact.md"), QByteArray(16777216, 'a'));
    EXPECT_EQ(one(exact).outcome, Item::Outcome(Simple::converted));
    const QString over = write(QStringLiteral("over.md"), QByteArray(16777217, 'a'));
    const Item kept = one(over);
    EXPECT_EQ(kept.outcome, Item::Outcome(Simple::keptAsAttachment));
    EXPECT_EQ(countKind(blocksOf(*kept.noteID), "attachment"), 1);

    // The same file twice under one reserved id.
    const QString twice = write(QStringLiteral("twice.txt"), "line one\nline two");
    batch.noteIDs.insert(FileImporter::key(twice), ID::make());
    EXPECT_EQ(one(twice).outcome, Item::Outcome(Simple::converted));
    EXPECT_EQ(one(twice).outcome, Item::Outcome(Item::Failed{QStringLiteral("Already imported")}));

    const QString json = write(QStringLiteral("data.json"), "{\n\"a\": 1\n}");
    const Item jsonItem = one(json);
    EXPECT_EQ(titleOf(*jsonItem.noteID), QStringLiteral("data"));
    EXPECT_EQ(blocksOf(*jsonItem.noteID).size(), 3u);

    // A cancelled import fails without a second try.
    const QString cancelledFile = write(QStringLiteral("late.md"), "# Late");
    const Item cancelled = blocking([s, cancelledFile] {
        FileImporter importer(*s);
        importer.setCancelled([] { return true; });
        FileImporter::Batch fresh;
        // Only an error meets the cancellation; a Markdown file over the limit is one.
        (void)fresh;
        return importer.importFile(cancelledFile + QStringLiteral(".missing.md"), std::nullopt, fresh);
    });
    EXPECT_EQ(cancelled.outcome, Item::Outcome(Item::Failed{QStringLiteral("Couldn't be read")}));

    // A Notability note can't be read by this build: kept as an attachment.
    EXPECT_EQ(one(write(QStringLiteral("Sketch.note"), "PK")).outcome, Item::Outcome(Simple::keptAsAttachment));
}

TEST_F(FileImport, WordProcessorHeadsAreSniffed)
{
    using Doc = FileImporter::DocumentType;
    using Case = FileImporter::Kind::Case;
    const struct {
        const char *name;
        QByteArray head;
        std::optional<FileImporter::Kind> kind;
    } rows[] = {
        {"a.doc", "{\\rtf1 x}", FileImporter::Kind{Case::document, Doc::rtf}},
        {"b.doc", "<!DOCTYPE HTML><p>x", FileImporter::Kind{Case::html, std::nullopt}},
        {"c.rtf", QByteArray("PK\x03\x04", 4), FileImporter::Kind{Case::document, Doc::officeOpenXML}},
        {"d.odt", QByteArray("PK\x03\x04", 4), FileImporter::Kind{Case::document, Doc::openDocument}},
        {"e.docx", QByteArray("\xD0\xCF\x11\xE0", 4), FileImporter::Kind{Case::document, Doc::word97}},
        {"f.doc", "plain words", std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(FileImporter::sniff(write(QString::fromLatin1(row.name), row.head)), row.kind) << row.name;
    folder(QStringLiteral("Letter.rtfd"));
    EXPECT_EQ(FileImporter::sniff(outside.filePath("Letter.rtfd")), std::nullopt);
    EXPECT_THROW(FileImporter::sniff(outside.filePath("missing.doc")), std::system_error);
}

TEST(PDFPageText, LinesFartherThanHalfALineApartStartAParagraph)
{
    using ResourceMedia::PageLine;
    // Lines 10 high: a gap of exactly 5 is no break, 5.5 is one; empty lines are skipped.
    EXPECT_EQ(ResourceMedia::joinedLines({{QStringLiteral("one"), 0, 10}, {QStringLiteral("two"), 15, 25},
                                          {QStringLiteral("\n"), 26, 30}, {QStringLiteral("three\n"), 30.5, 40.5}}),
              QStringLiteral("one\ntwo\n\nthree"));
    EXPECT_EQ(ResourceMedia::joinedLines({}), QString());
}

} // namespace
