/*
 * Writes three sample files into the data folder, imports them on a thread of their own, judges
 * each outcome, then pictures the import page and its guide. importPage() is one coroutine on the
 * main thread: it waits for the library model, hands the paths to the importer, and goes on when
 * the result is back. importTook() turns each item's outcome into pass or fail, and the pictures
 * are taken only after every item has passed.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Services/FileImporter.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Views/Settings/ImportGuideView.h"
#include "TovraNotes/Views/Settings/ImportSettingsView.h"
#include "TovraCore/ZipWriter.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

namespace tovra::SelfTest {

namespace {

// The declaration has to be the very first bytes of an XML part, so it goes in front with nothing
// before it.
QByteArray xml(const char *text) { return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") + text; }

// A word-processing document of two paragraphs: a bold 24-point run, then a 12-point one.
QByteArray planDocument()
{
    // A reader goes from the content types to the root relationship, and by its Target to
    // word/document.xml, so the part name must be the same in all three. w:sz counts half points:
    // 48 is 24 points, 24 is 12.
    const std::vector<ZipWriter::Entry> entries = {
        {QStringLiteral("[Content_Types].xml"),
         xml("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/word/document.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
             "</Types>")},
        {QStringLiteral("_rels/.rels"),
         xml("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
             "Target=\"word/document.xml\"/></Relationships>")},
        {QStringLiteral("word/document.xml"),
         xml("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
             "<w:p><w:r><w:rPr><w:b/><w:sz w:val=\"48\"/></w:rPr><w:t>Quarterly plan</w:t></w:r></w:p>"
             "<w:p><w:r><w:rPr><w:sz w:val=\"24\"/></w:rPr><w:t>Budget and hiring.</w:t></w:r></w:p>"
             "</w:body></w:document>")},
    };
    return ZipWriter::archive(entries, QDateTime::currentDateTime());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Truncate replaces what an earlier run left under the same name, so a rerun imports the same
    // bytes.
    if (QFile file(path); file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// Puts the content at a fixed size into a top-level window centred on the primary screen. The
// window has no parent, so no other widget deletes it; the content is its child and goes with it.
QWidget *window(QWidget *content, QSize size, const QString &title)
{
    auto *top = new QWidget(nullptr, Qt::Window);
    top->setWindowTitle(title);
    auto *layout = new QVBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(top);
    content->setFixedSize(size);
    layout->addWidget(content, 0, Qt::AlignCenter);
    top->resize(size);
    // Half the size is taken off the centre to get the top-left: with 1920×1040 available at the
    // origin the centre is (959, 519), and a 600×560 window goes to (659, 239).
    if (QScreen *screen = QGuiApplication::primaryScreen())
        top->move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    top->show();
    top->raise();
    top->activateWindow();
    return top;
}

} // namespace

bool importTook(const FileImporter::Item &item)
{
    using Item = FileImporter::Item;
    if (std::holds_alternative<Item::Failed>(item.outcome))
        return false;
    if (const auto *notebook = std::get_if<Item::Notebook>(&item.outcome))
        return notebook->notes > 0;
    // Notes the library already had count too, so importing the same library again passes: notes 0
    // with existing 12 is true.
    if (const auto *library = std::get_if<Item::Library>(&item.outcome))
        return library->notes > 0 || library->existing > 0;
    // The remaining outcomes carry no count that is looked at here; not having failed is enough.
    return true;
}

Task<> importPage()
{
    // Checked before the model is awaited, so a run that could write no pictures imports nothing.
    if (!qEnvironmentVariableIsSet("TOVRANOTES_SNAPSHOT_DIR"))
        fail(QStringLiteral("TOVRANOTES_SNAPSHOT_DIR not set"));
    const QString folder = snapshotFolder();
    AppModel *model = co_await loadedModel();
    const QDir samples(QDir(qEnvironmentVariable("TOVRANOTES_DATA_DIR")).filePath(QStringLiteral("ImportSamples")));
    QDir().mkpath(samples.path());
    writeFile(samples.filePath(QStringLiteral("Plan.docx")), planDocument());
    writeFile(samples.filePath(QStringLiteral("Reading.md")), QByteArrayLiteral("# Reading\n\n- Thinking in Systems\n"));
    writeFile(samples.filePath(QStringLiteral("model.stl")), QByteArrayLiteral("\x01\x02\x03"));
    QStringList paths;
    for (const char *name : {"Plan.docx", "Reading.md", "model.stl"})
        paths << samples.filePath(QString::fromLatin1(name));

    // On a thread of its own, as the Import page runs it: the importer waits on the store and the media worker.
    NoteStore *store = &model->store();
    // The paths are captured by copy because the closure runs on another thread; the importer is
    // also built there.
    const auto import = [store, paths] { return FileImporter(*store).importItems(paths, std::nullopt); };
    const std::vector<FileImporter::Item> items =
        co_await whenFinished(workAlone<std::vector<FileImporter::Item>>(import));
    // Each item is reported before the verdict, so a failed run still shows which one it was.
    for (const FileImporter::Item &item : items)
        say(QStringLiteral("import: ") + item.name + QStringLiteral(": ") + item.summary());
    if (!std::all_of(items.begin(), items.end(), importTook))
        fail(QStringLiteral("import failed"));

    QWidget *page = window(new ImportSettingsView(*model), QSize(600, 560), QStringLiteral("Import"));
    co_await settled(QStringLiteral("the picture 23-import"));
    capture(page, folder, QStringLiteral("23-import"));
    // The first window stays open; each picture is taken of its own window once that has settled.
    QWidget *guide = window(new ImportGuideView, QSize(560, 600), QString());
    co_await settled(QStringLiteral("the picture 23b-import-guide"));
    capture(guide, folder, QStringLiteral("23b-import-guide"));
    say(QStringLiteral("import written to ") + folder);
    finish(0);
}

} // namespace tovra::SelfTest
