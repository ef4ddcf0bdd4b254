// The note export, PDF, print and paper export commands over a real temporary library: the
// panels answered by the test, the files written, the alert texts and the markdown option.
#include "../Support/ChildProcesses.h"
#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/NoteJSON.h"
#include "TovraExport/ExportFiles.h"
#include "TovraNotability/NotabilityPackage.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/Export.h"
#include "TovraNotes/Library/HighRiskPrivacy.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PDFExport.h"
#include "TovraNotes/Library/PDFExportRuns.h"
#include "TovraNotes/Shell/AppCommands.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/QuitReply.h"
#include "TovraNotes/Support/QuitWork.h"
#include "TovraNotes/Library/PaperExportCommands.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Shell/DesktopPrompter.h"
#include "TovraCore/AppIdentity.h"
#include "TovraEditor/FileDialogFolder.h"
#include "TovraNotes/Views/FileDialogText.h"
#include "TovraPlatform/Continuation.h"

#include <QtWidgets/QLabel>
#include "TovraNotes/Support/Settings.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraTasks/DateStyles.h"

#include <poppler/qt6/poppler-qt6.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QApplication>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtGui/QUndoStack>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <deque>

using namespace tovra;
using namespace tovra::test;

namespace {

// Answers save panels from the test's queue (cancelled once it is empty), sets the option as
// told, and prints into a PDF file.
class ExportPrompter : public Prompter {
public:
    // Counts the question before answering it, so a refusal counts too. The printing test reads
    // the count to show that a plain library asks nothing.
    bool askAboutExport(const ExportQuestion &) override
    {
        ++questions;
        return allowed;
    }
    // Takes its answer from the same queue as the save panels, so a test that goes through several
    // panels must list its answers in the order the panels open. An empty vector stands for a
    // cancelled panel.
    std::vector<QString> choose(const OpenPanel &panel) override
    {
        messages.push_back(panel.message);
        if (answers.empty())
            return {};
        const QString next = answers.front();
        answers.pop_front();
        return {next};
    }
    // Keeps the proposed name and the whole panel before looking at the queue, so a cancelled
    // panel can still be inspected. Without typed, the queued path goes back exactly as given and
    // no extension is added to it.
    std::optional<QString> chooseSaveLocation(const SavePanel &panel) override
    {
        messages.push_back(panel.proposedName);
        lastSavePanel = panel;
        if (answers.empty())
            return std::nullopt;
        const QString next = answers.front();
        answers.pop_front();
        if (!typed)
            return next;
        // The panel as the user sees it, with `next` typed into it as it stands.
        const std::unique_ptr<QFileDialog> dialog = DialogPrompter::savePanel(panel, nullptr);
        // Qt's own widget dialog is used because it is never shown here: the name set with
        // selectFile has to be readable straight from the object, without a platform dialog behind
        // it.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->selectFile(next);
        const QString chosen = DialogPrompter::savedPath(*dialog, panel);
        // An empty path from the panel is turned into nullopt, the same result as a cancelled
        // panel.
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    }
    // Notes how the checkbox opened before the path is asked for, so the state is recorded even
    // when the panel is then cancelled. The checkbox returned is checkTo when a test set it,
    // otherwise the state the panel opened with, and false for a panel that has no option.
    std::optional<SaveChoice> chooseSaveLocationWithOption(const SavePanel &panel) override
    {
        shownChecked = panel.option ? std::optional<bool>(panel.option->checked) : std::nullopt;
        const std::optional<QString> path = chooseSaveLocation(panel);
        if (!path)
            return std::nullopt;
        return SaveChoice{*path, checkTo.value_or(panel.option && panel.option->checked)};
    }
    // The job name is read before the early return, so a test can see it even when printing is
    // refused. An empty printTo acts as a cancelled print dialog; otherwise the printer is
    // switched to PDF output and no real printer is involved.
    bool print(QPrinter &printer) override
    {
        jobName = printer.docName();
        if (printTo.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printTo);
        return true;
    }

    bool allowed = true;
    // Answers go through the real panel, as typed names.
    bool typed = false;
    int questions = 0;
    // Paths still to be given out, taken from the front, one for each panel answered. An empty
    // queue means that the next panel is cancelled.
    std::deque<QString> answers;
    // What each panel showed, in order: the message of an open panel, but the proposed file name
    // of a save panel. Nothing here clears it, so comparing the whole list also counts the panels
    // opened since the test began.
    QStringList messages;
    // The state a test leaves the checkbox in. While unset, the checkbox stays as the panel opened
    // it.
    std::optional<bool> checkTo;
    // How the last panel with an option opened: nullopt when the panel came without one, which
    // differs from an unchecked box.
    std::optional<bool> shownChecked;
    std::optional<SavePanel> lastSavePanel;
    QString printTo;
    QString jobName;
};

// Makes a real, decodable 40 by 30 picture of one color in memory. The buffer must be open for
// writing before save is called, and it writes straight into bytes.
QByteArray exportTestPNG(QColor color)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A file that can't be opened reads as an empty string, so a missing export shows up as a failed
// text check instead of stopping the test run.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Joins the text of the pages with nothing between them; the null rectangle asks Poppler for a
// whole page. A file that doesn't load gives a null document, which ends the loop at once and
// leaves the text empty.
QString pdfText(const QString &path)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    QString text;
    for (int i = 0; document && i < document->numPages(); ++i)
        text += document->page(i)->text(QRectF());
    return text;
}

class NoteExportsTest : public ::testing::Test {
protected:
    // The settings path has to be set before any QSettings is made, since Qt applies it only to
    // objects created afterwards. The model gets the test's prompter before it loads, because the
    // commands are handed only the model and the settings and reach their panels through the
    // model.
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        settings = std::make_unique<Settings>(
            std::make_unique<QSettings>(settingsDir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat));
        model = std::make_shared<AppModel>(tickingStore(libraryDir));
        model->presentation().readableCopies().setPrompter(prompter);
        await(model->load());
    }

    // Writes the note through the store and not through the note list, so the list has to be
    // refreshed, and the refresh awaited, before a test selects the new note.
    QString note(const QString &title, const DocNode &document)
    {
        NoteSummary made = resultOf(model->store().notes().createNote(std::nullopt, title, document));
        await(model->noteList().refreshNotes());
        return made.id;
    }
    void select(const QSet<QString> &ids) { model->presentation().setSelection(ids); }
    // Stored under `id`, which a note should already name (the library collects unreferenced files).
    QString picture(const QString &name, QColor color, const QString &id = ID::make())
    {
        // The inspection is filled in by hand, so the picture's name, kind and type are what the
        // test says. The name matters to the Markdown test, which expects the exported file to
        // carry it.
        ResourceInspection inspection;
        inspection.filename = name;
        inspection.kind = ResourceKind::image;
        inspection.mimeType = QStringLiteral("image/png");
        return resultOf(model->store()
            .resources()
            .importResource(id, ResourceSource::fromData(exportTestPNG(color)), inspection))
            .id;
    }
    // Only joins the path; nothing is created. Tests use that to name files in folders that don't
    // exist.
    QString out(const QString &name) const { return outside.filePath(name); }
    // Builds a new command object for each call, so no state of one export can reach the next
    // except through the model and the settings.
    NoteExportCommands exports() { return NoteExportCommands(*model, *settings); }

    // Members are destroyed from the bottom up: the model goes first, then the prompter and the
    // settings, and the temporary folders last. Keep the folders above whatever still has files
    // open in them.
    QTemporaryDir settingsDir;
    QTemporaryDir libraryDir;
    QTemporaryDir outside;
    std::unique_ptr<Settings> settings;
    std::shared_ptr<ExportPrompter> prompter = std::make_shared<ExportPrompter>();
    std::shared_ptr<AppModel> model;
};

// A heading followed by two pictures: one names the id passed in, the other names "gone", which no
// test stores. A caller that passes a new id without storing a picture gets a note with both
// pictures missing, which the exports must still get through.
DocNode tripDocument(const QString &pictureID)
{
    std::vector<Block> blocks;
    Block heading;
    heading.kind = BlockKind::heading(1);
    heading.inlines.push_back(Inline::run(QStringLiteral("Harbour")));
    blocks.push_back(heading);
    for (const QString &id : {pictureID, QStringLiteral("gone")}) {
        ImageAttributes image;
        image.resourceID = id;
        Block block;
        block.kind = BlockKind::image(image);
        blocks.push_back(block);
    }
    return Blocks::build(blocks);
}

// Starts from a new A4 paper note and adds pages until there are at least as many as asked. With 1
// nothing is added and the page stays A4, which the resolution test depends on; with 2 the second
// page is 300 by 200.
DocNode sketchDocument(int pages)
{
    DocNode document = PaperNote::newDocument(QStringLiteral("a4"), std::nullopt, std::nullopt, std::nullopt);
    // This is a decoded copy of the paper node. Pages added to it reach the document only because
    // the node is built again and put back as the first item of the content before returning.
    std::optional<Paper> paper = Paper::fromNode(*PaperNote::paper(document));
    while (int(paper->pages.size()) < pages)
        paper->pages.emplace_back(ID::make(), 300, 200);
    (*document.content)[0] = paper->node();
    return document;
}

TEST_F(NoteExportsTest, MarkdownCopiesPicturesAndStoresTheOption)
{
    // The id is made first because the note must name the picture before the picture is stored
    // under it.
    const QString pictureID = ID::make();
    const QString id = note(QStringLiteral("Trip"), tripDocument(pictureID));
    picture(QStringLiteral("harbour.png"), Qt::blue, pictureID);
    select({id});
    prompter->answers = {out(QStringLiteral("Trip.md"))};
    // Unchecks the box as a user would. The command is expected to store that choice, which the
    // settings check below and the second panel both read.
    prompter->checkTo = false;
    await(exports().exportSelectedNoteAsMarkdown());
    EXPECT_EQ(prompter->messages, QStringList{QStringLiteral("Trip.md")});
    EXPECT_EQ(prompter->shownChecked, true); // never set: checked
    const QString markdown = readText(out(QStringLiteral("Trip.md")));
    // The link is percent-encoded while the folder on disk is not: "Trip files" is written as
    // Trip%20files in the Markdown, and the picture keeps its own file name inside it.
    EXPECT_TRUE(markdown.contains(QStringLiteral("Trip%20files/harbour.png"))) << markdown.toStdString();
    // The second picture has nothing stored behind it. It becomes a marked link, and the rest of
    // the note is still exported.
    EXPECT_TRUE(markdown.contains(QStringLiteral("#missing-attachment")));
    EXPECT_TRUE(QFileInfo(out(QStringLiteral("Trip files/harbour.png"))).isFile());
    EXPECT_FALSE(settings->markdownExportColors());

    // The next panel opens unchecked; text that isn't a boolean reads as checked.
    prompter->answers = {out(QStringLiteral("Again.md"))};
    // With checkTo unset the prompter hands back the state the panel opened with, so the false
    // seen next comes from the stored setting and not from the test.
    prompter->checkTo.reset();
    await(exports().exportSelectedNoteAsMarkdown());
    EXPECT_EQ(prompter->shownChecked, false);
    settings->backing().setValue(QStringLiteral("markdownExportColors"), QStringLiteral("yes"));
    // The stored value was false until the line above replaced it, so reading true shows that the
    // unreadable text falls back to the default and not to the earlier choice.
    EXPECT_TRUE(settings->markdownExportColors());
    EXPECT_FALSE(model->presentation().errorMessage());
}

// Bold, italic and strike changing inside words and between them, written by File › Export Note
// as Markdown… and read back by File › Import Files…: the imported note has the runs exported.
TEST_F(NoteExportsTest, EmphasisInsideWordsComesBackThroughExportAndImport)
{
    // In CommonMark, whether a run of asterisks opens or closes emphasis depends on the characters
    // on both sides of it. Marks that change in the middle of a word are therefore the hard case,
    // and the shapes below go through the combinations.
    const MarkSet b = MarkSet::bold, i = MarkSet::italic, s = MarkSet::strike;
    const auto in = [](const char *text, MarkSet marks = {}) { return Inline::run(QString::fromUtf8(text), marks); };
    // One paragraph's runs and, in back, the runs expected after the round trip. An empty back
    // means that they must return unchanged.
    struct Shape {
        const char *name;
        std::vector<Inline> runs;
        // What comes back, when it isn't what went out.
        std::vector<Inline> back;
    };
    // The last shape is the one that doesn't come back as it went out: "bar" leaves bold and
    // struck after a plain "foo" and returns bold only. The others must keep both their marks and
    // their run boundaries.
    const std::vector<Shape> shapes = {
        {"bold word with a bold italic middle", {in("un", b), in("believ", {b, i}), in("able", b)}, {}},
        {"bold word ending bold italic", {in("foo", b), in("bar", {b, i})}, {}},
        {"italic word ending bold italic", {in("foo", i), in("bar", {b, i})}, {}},
        {"bold italic word ending italic", {in("foo", {b, i}), in("bar", i)}, {}},
        {"italic word ending bold", {in("foo", i), in("bar", b)}, {}},
        {"bold word with a plain middle", {in("foo", b), in("bar"), in("baz", b)}, {}},
        {"struck middle of a bold word", {in("foo", b), in("bar", {b, s}), in("baz", b)}, {}},
        {"bold struck word ending italic", {in("foo", {b, s}), in("bar", i)}, {}},
        {"struck word ending bold italic struck", {in("foo", s), in("bar", {b, i, s})}, {}},
        {"a bold sentence with an italic word", {in("Note: this is ", b), in("experimental", {b, i}), in(", and may change.", b)}, {}},
        {"struck word inside italic words", {in("a ", i), in("b", {i, s}), in(" c", i)}, {}},
        {"plain word ending bold struck", {in("foo"), in("bar", {b, s})}, {in("foo"), in("bar", b)}},
    };
    // One block for each shape, in the same order, so that the blocks read back can be matched to
    // the shapes by index.
    std::vector<Block> blocks;
    for (const Shape &shape : shapes) {
        Block paragraph;
        paragraph.inlines = shape.runs;
        blocks.push_back(paragraph);
    }
    select({note(QStringLiteral("Emphasis"), Blocks::build(blocks))});

    // The menu bar and the undo stack are declared before the commands that are built on them, and
    // are therefore destroyed after them.
    QMenuBar bar;
    QUndoStack undo;
    AppCommands commands(bar, model.get(), undo);
    // Finds a menu item by its exact text, including the single ellipsis character. A renamed item
    // gives null, which the assertions below turn into a clear failure.
    const auto item = [&](const QString &text) -> QAction * {
        for (QAction *action : commands.menu(QStringLiteral("File"))->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    };
    QAction *exportItem = item(QStringLiteral("Export Note as Markdown\u2026"));
    QAction *importItem = item(QStringLiteral("Import Files\u2026"));
    ASSERT_TRUE(exportItem && exportItem->isEnabled());
    ASSERT_TRUE(importItem && importItem->isEnabled());
    const QString file = out(QStringLiteral("Emphasis.md"));
    prompter->answers = {file};
    exportItem->trigger();
    // Triggering a menu item returns no future, so the end is read from outside. An empty list of
    // running work wouldn't by itself show that the export had begun, and the file alone wouldn't
    // show that it had ended.
    awaitUntil([&] { return QuitWork::running().isEmpty() && QFileInfo::exists(file); });

    // The import's open panel draws on the same queue, so the file just written is queued again.
    prompter->answers = {file};
    importItem->trigger();
    awaitUntil([&] { return model->presentation().notice() && !model->importRun().running(); });
    EXPECT_EQ(model->presentation().notice(), QStringLiteral("Imported 1 note."));
    // The import is expected to leave its new note selected, and that is how the test learns its
    // id.
    const std::optional<QString> imported = model->presentation().selectedNoteID();
    ASSERT_TRUE(imported);
    auto read = model->store().notes().note(*imported);
    await(read);
    EXPECT_EQ(resultOf(read).first.title, QStringLiteral("Emphasis"));
    const std::vector<Block> back = Blocks::flatten(resultOf(read).second);
    // Must stop the test when the counts differ, because the loop below indexes back with the
    // positions of shapes.
    ASSERT_EQ(back.size(), shapes.size()) << readText(file).toStdString();
    for (std::size_t k = 0; k < shapes.size(); ++k)
        EXPECT_EQ(back[k].inlines, shapes[k].back.empty() ? shapes[k].runs : shapes[k].back)
            << shapes[k].name << "\n" << readText(file).toStdString();
}

TEST_F(NoteExportsTest, NothingHappensWithoutExactlyOneNote)
{
    const QString a = note(QStringLiteral("A"), DocNode::emptyDocument());
    const QString b = note(QStringLiteral("B"), DocNode::emptyDocument());
    // Covers both sides of "exactly one": no note and two notes. Each command must still return a
    // future that finishes, or await would not come back.
    for (const QSet<QString> &selection : {QSet<QString>{}, QSet<QString>{a, b}}) {
        select(selection);
        // An answer is waiting on purpose. A command that did open a panel would get a path and
        // write to it, so the empty message list and the empty folder below mean something.
        prompter->answers = {out(QStringLiteral("x"))};
        await(exports().exportSelectedNoteAsMarkdown());
        await(exports().exportSelectedNoteAsJSON());
        await(PDFExport(*model).exportSelectedNoteAsPDF());
        await(PDFExport(*model).printSelectedNote());
        await(PaperExports(*model, *settings).exportSelectedPaperNoteAsPNG());
        await(PaperExports(*model, *settings).exportSelectedPaperNoteAsNotability());
    }
    EXPECT_TRUE(prompter->messages.isEmpty());
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_FALSE(model->presentation().errorMessage());
}

TEST_F(NoteExportsTest, JSONSortsTagNamesAndWritesNothingWhenCancelled)
{
    const QString id = note(QStringLiteral("Tagged"), DocNode::emptyDocument());
    // The tags are kept as an unordered set of ids, and the names below are created out of order,
    // so the order found in the file has to come from the export's own sorting.
    QSet<QString> tags;
    for (const char *name : {"beta", "Alpha", "alpha b", "Zed"})
        tags.insert(resultOf(model->store().organization().createTag(QString::fromLatin1(name))).id);
    await(model->store().organization().setTags(id, tags));
    select({id});
    // No answer has been queued yet, so the prompter returns nullopt, and the export must end
    // without creating a file.
    await(exports().exportSelectedNoteAsJSON()); // cancelled
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    prompter->answers = {out(QStringLiteral("Tagged.json"))};
    await(exports().exportSelectedNoteAsJSON());
    QFile file(out(QStringLiteral("Tagged.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the file back with the app's own decoder. The tags are compared as names, since the
    // file carries names and not the library's ids. By character code A (65) and Z (90) come
    // before a (97) and b (98), which gives Alpha, Zed, alpha b, beta.
    const NoteJSON::Note decoded = NoteJSON::decode(file.readAll());
    // Plain comparison: capitals first.
    EXPECT_EQ(decoded.tags, (std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("Zed"),
                                                  QStringLiteral("alpha b"), QStringLiteral("beta")}));
    EXPECT_EQ(decoded.title, QStringLiteral("Tagged"));
}

// The file is written off the window's thread; a write that fails is still said, and the
// command still ends.
TEST_F(NoteExportsTest, AWriteThatFailsIsSaid)
{
    select({note(QStringLiteral("Trip"), tripDocument(ID::make()))});
    // A file where the folder would be.
    QFile blocker(out(QStringLiteral("blocker")));
    // A path below a regular file can't be created whatever the permissions are, so the failure
    // doesn't depend on which user runs the tests.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const struct {
        const char *name;
        std::function<QFuture<void>(NoteExportCommands)> run;
    } formats[] = {
        {"Trip.html", [](NoteExportCommands c) { return c.exportSelectedNoteAsHTML(); }},
        {"Trip.md", [](NoteExportCommands c) { return c.exportSelectedNoteAsMarkdown(); }},
        {"Trip.json", [](NoteExportCommands c) { return c.exportSelectedNoteAsJSON(); }},
    };
    for (const auto &format : formats) {
        // Cleared for each format; otherwise the sentence left by the format before would satisfy
        // the check.
        model->presentation().setErrorMessage(std::nullopt);
        const QString path = out(QStringLiteral("blocker/") + QString::fromLatin1(format.name));
        prompter->answers = {path};
        // The command object is a parameter of the lambda and is gone once the lambda has
        // returned, before await finishes. The future has to carry what the write needs without
        // it.
        await(format.run(exports()));
        EXPECT_FALSE(QFileInfo::exists(path)) << format.name;
        // These three formats share one sentence, while the PDF export has a longer one of its
        // own.
        EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("Couldn't export the note")) << format.name;
    }
}

TEST_F(NoteExportsTest, PDFExportAndItsFailureSentence)
{
    const QString pictureID = ID::make();
    const QString id = note(QStringLiteral("Trip"), tripDocument(pictureID));
    picture(QStringLiteral("p.png"), Qt::green, pictureID);
    select({id});
    prompter->answers = {out(QStringLiteral("Trip.pdf"))};
    await(PDFExport(*model).exportSelectedNoteAsPDF());
    // Each PDF page carries the title, its number and the page count, so a note that fits on one
    // page reads "1 of 1".
    EXPECT_TRUE(pdfText(out(QStringLiteral("Trip.pdf"))).contains(QStringLiteral("Trip \u2014 1 of 1")));
    EXPECT_EQ(prompter->messages.back(), QStringLiteral("Trip.pdf"));

    // The folder doesn't exist and the export isn't expected to create it, which makes this a
    // write that fails after the panel was answered.
    prompter->answers = {out(QStringLiteral("missing/folder/Trip.pdf"))};
    await(PDFExport(*model).exportSelectedNoteAsPDF());
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("The note couldn't be exported as a PDF. Nothing in it was changed."));

    // A paper note: one PDF page per paper page, and the same failure sentence.
    model->presentation().setErrorMessage(std::nullopt);
    select({note(QStringLiteral("Sketch"), sketchDocument(2))});
    prompter->answers = {out(QStringLiteral("Sketch.pdf"))};
    await(PDFExport(*model).exportSelectedNoteAsPDF());
    EXPECT_EQ(Poppler::Document::load(out(QStringLiteral("Sketch.pdf")))->numPages(), 2);
    EXPECT_FALSE(model->presentation().errorMessage());
    prompter->answers = {out(QStringLiteral("missing/folder/Sketch.pdf"))};
    await(PDFExport(*model).exportSelectedNoteAsPDF());
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("The note couldn't be exported as a PDF. Nothing in it was changed."));
}

// Each export's panel offers only its own type and gives a name typed without an extension
// that type's, so "Trip" is written as Trip.pdf, Trip.md, Trip.html or Trip.json.
TEST_F(NoteExportsTest, APanelOffersItsOwnTypeAndABareNameGetsItsExtension)
{
    const QString id = note(QStringLiteral("Trip"), tripDocument(ID::make()));
    select({id});
    // Needed for this test: the extension is added by the real panel's code, and a plain queued
    // answer would go past it.
    prompter->typed = true;
    // The HTML filter has two patterns but a single suffix, so a bare name becomes .html while
    // .htm is merely accepted. The filter lists are compared whole, so a second file type offered
    // in a panel fails the test.
    const struct {
        const char *what;
        std::function<QFuture<void>()> run;
        QStringList filters;
        const char *suffix;
    } formats[] = {
        {"PDF", [&] { return PDFExport(*model).exportSelectedNoteAsPDF(); }, {QStringLiteral("PDF documents (*.pdf)")}, "pdf"},
        {"Markdown", [&] { return exports().exportSelectedNoteAsMarkdown(); }, {QStringLiteral("Markdown files (*.md)")}, "md"},
        {"HTML", [&] { return exports().exportSelectedNoteAsHTML(); }, {QStringLiteral("HTML pages (*.html *.htm)")}, "html"},
        {"JSON", [&] { return exports().exportSelectedNoteAsJSON(); }, {QStringLiteral("TovraNotes notes (*.json)")}, "json"},
    };
    for (const auto &format : formats) {
        SCOPED_TRACE(format.what);
        // Each format writes into a folder of its own, so a file left by one can't answer for
        // another.
        const QString folder = out(QString::fromLatin1(format.what));
        ASSERT_TRUE(QDir().mkpath(folder));
        prompter->answers = {folder + QStringLiteral("/Trip")};
        // Emptied before each run, so the assertion after it shows that this export opened a panel
        // and didn't leave the one from before in place.
        prompter->lastSavePanel.reset();
        await(format.run());
        ASSERT_TRUE(prompter->lastSavePanel);
        EXPECT_EQ(prompter->lastSavePanel->filters, format.filters);
        EXPECT_EQ(prompter->lastSavePanel->suffix, QString::fromLatin1(format.suffix));
        // Builds the real dialog from the recorded panel, to check that the filters and the suffix
        // also arrive in Qt's dialog and are not just set in the request.
        const std::unique_ptr<QFileDialog> dialog = DialogPrompter::savePanel(*prompter->lastSavePanel, nullptr);
        EXPECT_EQ(dialog->nameFilters(), format.filters);
        EXPECT_EQ(dialog->defaultSuffix(), QString::fromLatin1(format.suffix));
        const QString written = folder + QStringLiteral("/Trip.") + QString::fromLatin1(format.suffix);
        EXPECT_TRUE(QFileInfo(written).isFile()) << written.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Trip"))) << "written without its extension";
        EXPECT_FALSE(model->presentation().errorMessage());
    }
}

// A typed name with a dot of its own still gets the panel's extension; one that already ends in
// one of the panel's types is kept as typed.
TEST_F(NoteExportsTest, ANameWithAnotherDotGetsItsExtension)
{
    select({note(QStringLiteral("Trip"), tripDocument(ID::make()))});
    prompter->typed = true;
    // QFileDialog adds its default suffix only to a name without a dot, so it would leave "Minutes
    // 3.4" alone, taking "4" for the extension. The added .pdf therefore has to come from the
    // panel's own path handling. "Trip.PDF" shows that upper and lower case don't matter, and
    // "Trip.htm" that any pattern of the filter counts, not just the default suffix.
    const struct {
        const char *what;
        std::function<QFuture<void>()> run;
        const char *typed;
        const char *written;
    } cases[] = {
        {"PDF", [&] { return PDFExport(*model).exportSelectedNoteAsPDF(); }, "Minutes 3.4", "Minutes 3.4.pdf"},
        {"PDF", [&] { return PDFExport(*model).exportSelectedNoteAsPDF(); }, "Trip.txt", "Trip.txt.pdf"},
        {"PDF", [&] { return PDFExport(*model).exportSelectedNoteAsPDF(); }, "Trip.PDF", "Trip.PDF"},
        {"Markdown", [&] { return exports().exportSelectedNoteAsMarkdown(); }, "Minutes 3.4", "Minutes 3.4.md"},
        {"Markdown", [&] { return exports().exportSelectedNoteAsMarkdown(); }, "Trip.txt", "Trip.txt.md"},
        {"HTML", [&] { return exports().exportSelectedNoteAsHTML(); }, "Minutes 3.4", "Minutes 3.4.html"},
        {"HTML", [&] { return exports().exportSelectedNoteAsHTML(); }, "Trip.htm", "Trip.htm"},
        {"JSON", [&] { return exports().exportSelectedNoteAsJSON(); }, "Minutes 3.4", "Minutes 3.4.json"},
        {"JSON", [&] { return exports().exportSelectedNoteAsJSON(); }, "Trip.txt", "Trip.txt.json"},
    };
    int index = 0;
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.what) + " " + each.typed);
        // Numbered and not named by format, because a format occurs more than once in the table:
        // the folders run from dotted-0 to dotted-8.
        const QString folder = out(QStringLiteral("dotted-%1").arg(index++));
        ASSERT_TRUE(QDir().mkpath(folder));
        prompter->answers = {folder + QLatin1Char('/') + QString::fromUtf8(each.typed)};
        await(each.run());
        // Comparing the whole list shows two things at once: the file has the expected name, and
        // there is no second one under the name as typed.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QString::fromUtf8(each.written)});
        EXPECT_FALSE(model->presentation().errorMessage());
    }
}

// An ordinary note's PDF says when it last changed in the locale's long date, which names no
// weekday, and its short time.
TEST_F(NoteExportsTest, ThePDFSubtitleIsTheLongDateWithoutAWeekday)
{
    const QString id = note(QStringLiteral("Trip"), tripDocument(ID::make()));
    select({id});
    prompter->answers = {out(QStringLiteral("Trip.pdf"))};
    await(PDFExport(*model).exportSelectedNoteAsPDF());
    // Text taken from a PDF can hold line breaks and extra spaces, so they are collapsed before
    // the date is searched for.
    const QString text = pdfText(out(QStringLiteral("Trip.pdf"))).simplified();
    // Converted to local time first, since close to midnight the local date and the UTC date
    // differ by a day.
    const QDateTime changed = resultOf(model->store().notes().note(id)).first.updatedAt.toDateTime().toLocalTime();
    const QLocale locale;
    const QString day = locale.toString(changed.date(), DateStyles::longFormat(locale));
    EXPECT_TRUE(text.contains(day)) << text.toStdString();
    EXPECT_FALSE(text.contains(locale.dayName(changed.date().dayOfWeek(), QLocale::LongFormat))) << text.toStdString();
    // Checks the expected text itself. In English, for example, QLocale's long date begins with
    // the weekday; if the app's format did too, the search above would be looking for the wrong
    // thing.
    EXPECT_FALSE(day.contains(locale.dayName(changed.date().dayOfWeek(), QLocale::LongFormat)));
}

// File › Export Note as PDF… as the menu sends it: the PDF is written while the window goes on
// answering (the export runs no event loop of its own), its progress window says what is
// written, and its Cancel, or a Ctrl+Q, ends it without writing anything or saying a word.
TEST_F(NoteExportsTest, APDFExportFromTheMenuLeavesTheWindowAnsweringAndEndsAtCancelOrQuit)
{
    std::vector<Block> lines;
    for (int i = 0; i < 120; ++i) {
        Block b;
        b.inlines.push_back(Inline::run(QStringLiteral("Line %1 of the crossing").arg(i)));
        lines.push_back(b);
    }
    select({note(QStringLiteral("Crossing"), Blocks::build(lines))});
    const auto exportItem = [](MainWindow &window) -> QAction * {
        for (QAction *top : window.menuBar()->actions())
            if (top->menu() && top->text() == QLatin1String("File"))
                for (QAction *a : top->menu()->actions())
                    if (a->text() == QStringLiteral("Export Note as PDF\u2026"))
                        return a;
        return nullptr;
    };
    // Written whole first, through the same route; then stopped each way before it is done.
    const struct {
        const char *name;
        std::function<void(MainWindow &, QWidget &progress)> stop;
    } ways[] = {
        {"whole", {}},
        {"Cancel",
         [](MainWindow &, QWidget &progress) {
             QPushButton *cancel = nullptr;
             for (QPushButton *button : progress.findChildren<QPushButton *>())
                 if (button->text() == QLatin1String("Cancel"))
                     cancel = button;
             // An assertion inside a lambda returns only from the lambda, so the loop below asks
             // for a fatal failure after calling stop.
             ASSERT_TRUE(cancel);
             QTest::mouseClick(cancel, Qt::LeftButton);
         }},
        {"Ctrl+Q", [](MainWindow &window, QWidget &) { QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier); }},
    };
    {
        for (const auto &way : ways) {
            const bool stopped = bool(way.stop);
            const QString name = QString::fromLatin1(way.name);
            const QString pdf = out(name + QStringLiteral(".pdf"));
            // Each way gets a new window because Ctrl+Q closes its own. If the quit has a question
            // to ask, the callback answers it with proceed, so no dialog holds the test up.
            auto window = std::make_unique<MainWindow>(Launch::ready(model), [this] {
                return shouldTerminate(model.get(), [](bool) { return QuitReply::Choice::proceed; });
            });
            window->show();
            window->activateWindow();
            // Qt delivers a window's shortcuts only while the window is active, so Ctrl+Q would do
            // nothing without this wait.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            QWidget *progress = window->findChild<QWidget *>(QStringLiteral("pdfExportProgress"));
            ASSERT_TRUE(progress);
            // What each turn of the event loop finds while the PDF is written.
            std::vector<int> levels;
            QString shown;
            QTimer sampler;
            // An interval of 0 fires on each turn of the event loop, so the samples show whether
            // the window's thread keeps turning during the export.
            sampler.setInterval(0);
            QObject::connect(&sampler, &QTimer::timeout, [&] {
                if (PDFExportRuns::shared().runs().empty())
                    return;
                // Waiting by handling events leaves the loop level at 0 here. A QEventLoop or a
                // modal dialog run inside the export would raise it to 1 or more, which is what
                // the count below looks for.
                levels.push_back(QThread::currentThread()->loopLevel());
                if (progress->isVisible())
                    shown = progress->findChild<QLabel *>()->text();
            });
            // Started before the item is triggered, so that the first turns of the export are
            // sampled too.
            sampler.start();
            prompter->answers = {pdf};
            QAction *item = exportItem(*window);
            ASSERT_TRUE(item);
            item->trigger();
            awaitUntil([&] { return progress->isVisible(); });
            EXPECT_EQ(progress->findChild<QLabel *>()->text(),
                      QStringLiteral("Exporting \u201CCrossing\u201D as a PDF\u2026"));
            // Lists the helper processes afresh at each call, because both their appearance and
            // their end are waited for.
            const auto helpers = [] { return childProcesses(QStringLiteral("tovranotes-pdf")); };
            if (stopped) {
                // The page is laid out in a helper process, which the stop ends.
                awaitUntil([&] { return !helpers().empty(); });
                way.stop(*window, *progress);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            awaitUntil([&] { return PDFExportRuns::shared().runs().empty() && QuitWork::running().isEmpty(); });
            // A helper still alive here would make the next way believe that its own helper had
            // already started.
            awaitUntil([&] { return helpers().empty(); });
            sampler.stop();
            EXPECT_FALSE(progress->isVisible()) << way.name;
            // The quit went on: its window is closed.
            EXPECT_EQ(window->isVisible(), name != QLatin1String("Ctrl+Q")) << way.name;
            // Without this check an export that was never sampled would pass the next one, as 0 of
            // 0 samples.
            EXPECT_FALSE(levels.empty());
            EXPECT_EQ(std::count(levels.begin(), levels.end(), 0), qsizetype(levels.size()))
                << "an event loop ran inside the export (" << name.toStdString() << ")";
            // Only the export that was left alone has a file. A stopped one must leave nothing at
            // the chosen path, not even a partial PDF.
            EXPECT_EQ(QFileInfo::exists(pdf), !stopped) << name.toStdString();
            if (!stopped) {
                EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("Line 119 of the crossing")));
            }
            EXPECT_FALSE(model->presentation().errorMessage()) << name.toStdString();
            // The working folder has to be gone after each of the three endings, not just after a
            // completed export.
            EXPECT_TRUE(QDir(PrivateScratch::root())
                            .entryList({QStringLiteral("TovraNotes-PDF-*")}, QDir::AllEntries)
                            .isEmpty());
            // The window is destroyed before the next one is made, and the events still queued are
            // handled first, so one way doesn't run into the next.
            window.reset();
            QCoreApplication::processEvents();
        }
    }
}

TEST_F(NoteExportsTest, PrintingKeepsTheTextAndLeavesNoFolder)
{
    // The title is empty on purpose: the print job still needs a name, and "Untitled" is expected
    // in its place.
    const QString id = note(QString(), Blocks::build({[] {
                                Block b;
                                b.inlines.push_back(Inline::run(QStringLiteral("Boarding passes at the desk")));
                                return b;
                            }()}));
    select({id});
    prompter->printTo = out(QStringLiteral("printed.pdf"));
    await(PDFExport(*model).printSelectedNote());
    EXPECT_EQ(prompter->jobName, QStringLiteral("Untitled"));
    EXPECT_TRUE(pdfText(prompter->printTo).contains(QStringLiteral("Boarding passes at the desk")));
    // Looks for both kinds of working folder, the one for printing and the one for PDF writing,
    // since printing a note may leave either.
    EXPECT_TRUE(QDir(PrivateScratch::root()).entryList({QStringLiteral("Printed-*"), QStringLiteral("TovraNotes-PDF-*")},
                                                       QDir::AllEntries)
                    .isEmpty());
    EXPECT_FALSE(model->presentation().errorMessage());
    EXPECT_EQ(prompter->questions, 0); // a plain library asks nothing

    // A file that isn't a PDF gives no print operation.
    QFile bogus(out(QStringLiteral("bogus.pdf")));
    // The name ends in .pdf but the content doesn't begin as one, so the refusal has to come from
    // reading the file and not from its extension.
    ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
    bogus.write("not a pdf");
    bogus.close();
    EXPECT_FALSE(PDFExport::printOperation(out(QStringLiteral("bogus.pdf")), QStringLiteral("x")));
}

TEST_F(NoteExportsTest, PaperMarkdownWritesPagePicturesAndAsksOnce)
{
    const QString id = note(QStringLiteral("Sketch"), sketchDocument(2));
    select({id});
    // One answer covers the Markdown file and its pictures. The pictures go into a folder named
    // after the chosen file, and a second panel would find the queue empty and be cancelled.
    prompter->answers = {out(QStringLiteral("Sketch.md"))};
    await(exports().exportSelectedNoteAsMarkdown());
    const QString markdown = readText(out(QStringLiteral("Sketch.md")));
    EXPECT_TRUE(markdown.contains(QStringLiteral("Sketch%20files/Sketch%20page%201.png"))) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains(QStringLiteral("Sketch%20files/Sketch%20page%202.png")));
    EXPECT_TRUE(QFileInfo(out(QStringLiteral("Sketch files/Sketch page 2.png"))).isFile());
    EXPECT_FALSE(model->presentation().errorMessage());

    // The HTML road writes the paper page itself.
    prompter->answers = {out(QStringLiteral("Sketch.html"))};
    await(exports().exportSelectedNoteAsHTML());
    EXPECT_TRUE(readText(out(QStringLiteral("Sketch.html"))).contains(QStringLiteral("paper-page")));
    EXPECT_FALSE(model->presentation().errorMessage());
}

TEST_F(NoteExportsTest, PaperPNGPanelNamesTheResolution)
{
    // Set before the command is made, as the resolution is used twice: in the panel's message and
    // for the size of the picture.
    settings->setPaperResolution(300);
    const QString id = note(QStringLiteral("Sketch"), sketchDocument(1));
    select({id});
    // The answer names a folder that doesn't exist yet; the export is expected to create it and to
    // name each picture by title and page number.
    prompter->answers = {out(QStringLiteral("pages"))};
    await(PaperExports(*model, *settings).exportSelectedPaperNoteAsPNG());
    EXPECT_EQ(prompter->messages, QStringList{QStringLiteral("Choose a folder for the pages (300 dpi).")});
    const QImage page(out(QStringLiteral("pages/Sketch page 1.png")));
    // A PDF point is 1/72 inch, so at 300 dpi 595 points give 595 × 300 / 72 = 2479.2 and 842 give
    // 3508.3, in whole pixels 2479 × 3508.
    EXPECT_EQ(page.size(), QSize(2479, 3508)); // an A4 page (595 × 842 points in the PDF)
}

TEST_F(NoteExportsTest, DuplicateSelectsTheCopyAndAFailureKeepsTheSelection)
{
    const QString id = note(QStringLiteral("Sketch"), sketchDocument(1));
    select({id});
    await(PaperExports(*model, *settings).duplicatePaperNote(id));
    const QSet<QString> selection = model->presentation().selection();
    // Stops here when nothing or more than one note is selected, because the lines below read the
    // first id of the set.
    ASSERT_EQ(selection.size(), 1);
    EXPECT_NE(*selection.begin(), id);
    EXPECT_EQ(resultOf(model->store().notes().note(*selection.begin())).first.title, QStringLiteral("Sketch copy"));

    // Selects the original again, so that the check after the failure compares against a known
    // selection and not against the copy.
    select({id});
    await(PaperExports(*model, *settings).duplicatePaperNote(QStringLiteral("no-such-note")));
    EXPECT_EQ(model->presentation().selection(), QSet<QString>{id});
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("The note couldn't be duplicated. Nothing was changed."));
}

TEST_F(NoteExportsTest, NotabilityExportWritesAPackageAndWordsItsFailure)
{
    // The colon can't stay in the proposed file name and is replaced by a space. With the space
    // already there, "Sketch: week 1" becomes "Sketch  week 1", with two spaces.
    const QString id = note(QStringLiteral("Sketch: week 1"), sketchDocument(2));
    select({id});
    prompter->answers = {out(QStringLiteral("Sketch.note"))};
    await(PaperExports(*model, *settings).exportSelectedPaperNoteAsNotability());
    EXPECT_EQ(prompter->messages, QStringList{QStringLiteral("Sketch  week 1.note")});
    ASSERT_TRUE(prompter->lastSavePanel);
    // A reference into the prompter's last panel. The next export replaces what it refers to, so
    // the checks on it have to stay above the second export.
    const SavePanel &panel = *prompter->lastSavePanel;
    EXPECT_EQ(panel.message, QStringLiteral("A Notability note: its ink, pictures and text, for Notability on the "
                                            "iPad, iPhone or Mac."));
    EXPECT_EQ(panel.button, QStringLiteral("Export"));
    EXPECT_EQ(panel.filters, QStringList{QStringLiteral("Notability notes (*.note)")});
    // The panel as shown: only .note files, a name typed bare gets the extension, Export.
    const std::unique_ptr<QFileDialog> dialog = DialogPrompter::savePanel(panel, nullptr);
    EXPECT_EQ(dialog->nameFilters(), panel.filters);
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("note"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Export"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export"));
    EXPECT_TRUE(NotabilityPackage::isNote(out(QStringLiteral("Sketch.note"))));
    // The name inside the package comes from the note's title, cleaned in the same way, and not
    // from the file name chosen in the panel, which was only "Sketch".
    EXPECT_EQ(NotabilityPackage(out(QStringLiteral("Sketch.note"))).session().name, QStringLiteral("Sketch  week 1"));
    EXPECT_FALSE(model->presentation().errorMessage());

    prompter->answers = {out(QStringLiteral("missing/folder/Sketch.note"))};
    await(PaperExports(*model, *settings).exportSelectedPaperNoteAsNotability());
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("The note couldn't be exported for Notability. Nothing in the note was changed."));
}

TEST(MarkdownSavePanel, ShowsTheColorsOption)
{
    // Put together by hand with the app's own option title, so the checkbox text is tested without
    // a note or a library.
    const SavePanel panel{.message = QStringLiteral("Export the note as Markdown."),
                          .proposedName = QStringLiteral("Trip.md"),
                          .option = SaveOption{NoteExportCommands::markdownOptionTitle(),
                                               QStringLiteral("Plain Markdown has no colors. Unchecked, colors and "
                                                              "highlights are left out of the file; the text stays."),
                                               true}};
    const std::unique_ptr<QFileDialog> dialog = DialogPrompter::savePanel(panel, nullptr);
    // At least 480 high, and more when the contents ask for it, so that the message and the
    // checkbox both fit in the saved picture.
    dialog->resize(720, std::max(480, dialog->sizeHint().height()));
    dialog->show();
    const auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("saveOption"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Keep text colors and highlights (as inline HTML)"));
    EXPECT_TRUE(box->isChecked());
    // A short title; the sentence is said inside.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export"));
    const auto *message = dialog->findChild<QLabel *>(QStringLiteral("dialogMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), panel.message);
    EXPECT_TRUE(saveScreen(*dialog, QStringLiteral("export-markdown-panel.png")));
}

// The panel's own question about replacing a file saw the name as typed: a file that the added
// extension names is asked about before it is replaced, and Cancel goes back to the panel.
TEST(SavePanel, AnExistingFileTheExtensionNamesIsAskedAboutFirst)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString existing = folder.filePath(QStringLiteral("Minutes 3.4.pdf"));
    {
        // The inner block closes the file, and so writes its content out, before a panel looks at
        // the folder.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    const SavePanel panel{.message = QStringLiteral("Export the note as a PDF."),
                          .proposedName = QStringLiteral("Minutes.pdf"),
                          .filters = {QStringLiteral("PDF documents (*.pdf)")},
                          .suffix = QStringLiteral("pdf")};
    const auto modal = [] { return QApplication::activeModalWidget(); };
    // The same file serves both rounds: the panel only returns a path and writes nothing, so the
    // file still exists when Replace is tried.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "Replace" : "Cancel");
        QStringList asked;
        int panels = 0;
        QObject steps; // a step still queued when the panel returns goes with it
        // Each step answers what is shown: the panel (typed name, then Save; after a Cancel,
        // Escape), and the question.
        std::function<void()> answer = [&] {
            QWidget *shown = modal();
            if (auto *dialog = qobject_cast<QFileDialog *>(shown)) {
                // The first visit types the name and saves; a later one means that Cancel led back
                // to the panel, and closes it. The count is checked at the end: 1 for Replace, 2
                // for Cancel.
                if (panels++ == 0) {
                    dialog->selectFile(folder.filePath(QStringLiteral("Minutes 3.4")));
                    // Queued before accept is called, because the question may open inside that
                    // call, which then doesn't return until a later step has answered it.
                    QTimer::singleShot(0, &steps, answer);
                    // QFileDialog makes accept protected while QDialog has it public. The cast
                    // only gets past the access check; the call is virtual and still runs the file
                    // dialog's own version.
                    static_cast<QDialog &>(*dialog).accept();
                } else {
                    static_cast<QDialog &>(*dialog).reject();
                }
            } else if (auto *box = qobject_cast<QMessageBox *>(shown); box && box->objectName() == "replaceQuestion") {
                asked.append(box->text());
                // After Cancel the panel is expected again, so one more step is queued, before the
                // click. After Replace nothing more is shown.
                if (!replace)
                    QTimer::singleShot(0, &steps, answer);
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == (replace ? QStringLiteral("Replace") : QStringLiteral("Cancel")))
                        button->click();
            } else {
                QTimer::singleShot(0, &steps, answer); // not shown yet
            }
        };
        QTimer::singleShot(0, &steps, answer);
        // Blocks until the panel has been answered, so the first step had to be queued before it;
        // the steps then run inside the panel's own event loop.
        const std::optional<QString> chosen = DialogPrompter().chooseSaveLocation(panel);
        // The question must name the file with its added extension, and comparing the whole list
        // shows that it was asked exactly once.
        EXPECT_EQ(asked, QStringList{QStringLiteral("\u201CMinutes 3.4.pdf\u201D already exists. Do you want to replace it?")});
        if (replace) {
            EXPECT_EQ(chosen, existing);
            EXPECT_EQ(panels, 1);
        } else {
            EXPECT_EQ(chosen, std::nullopt) << "Cancel went back to the panel, closed then";
            EXPECT_EQ(panels, 2);
        }
    }
}

// Save and open panels start where the user last chose something, or in the documents
// folder; never in the folder the process was started from.
TEST(FileDialogFolders, PanelsStartInTheLastFolderUsed)
{
    QTemporaryDir started, used;
    ASSERT_TRUE(started.isValid() && used.isValid());
    // The test run's own settings, without the folder an earlier test chose from, and outside the
    // high-risk mode an earlier test may have switched on.
    FileDialogFolder::keepInMemory(false);
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(AppIdentity::bundleIdentifier),
              QStringLiteral("TovraNotes"))
        .remove(QLatin1String(FileDialogFolder::settingsKey));
    const QString before = QDir::currentPath();
    // Moves the process into an empty temporary folder, so a panel that started in the current
    // folder would show a path different from the expected one.
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder may be missing on a test machine; the home folder is expected in its
    // place then.
    const QString fallback = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    const SavePanel panel{.message = QStringLiteral("Export the note as Markdown."),
                          .proposedName = QStringLiteral("Trip.md")};
    // Builds a new panel for each call, since the start folder is decided when the panel is made.
    const auto savePanelFolder = [&] { return DialogPrompter::savePanel(panel, nullptr)->directory().absolutePath(); };

    EXPECT_EQ(savePanelFolder(), QDir(fallback).absolutePath());
    const QString folder = used.filePath(QStringLiteral("Exports"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        const std::unique_ptr<QFileDialog> dialog = DialogPrompter::savePanel(panel, nullptr);
        dialog->setDirectory(folder);
        dialog->selectFile(QStringLiteral("Trip.md"));
        static_cast<QDialog &>(*dialog).accept(); // as its button does
        // Accepting can be refused by the dialog, and then no folder would have been remembered;
        // stopping here keeps that apart from a failure to remember.
        ASSERT_EQ(dialog->result(), QDialog::Accepted);
    }
    EXPECT_EQ(savePanelFolder(), folder);
    {
        const std::unique_ptr<QFileDialog> dialog = DialogPrompter::savePanel(panel, nullptr);
        EXPECT_EQ(dialog->selectedFiles(), QStringList{QDir(folder).filePath(QStringLiteral("Trip.md"))})
            << "the proposed name in the folder used last";
    }
    // An open panel starts there too, and its choice counts: here a folder, as Import Library
    // takes one.
    const QString library = used.filePath(QStringLiteral("Library"));
    ASSERT_TRUE(QDir().mkpath(library));
    QString openedIn;
    // Queued before the panel opens, because choose doesn't return until the panel is closed. The
    // start folder is read first, before the selection can change it.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        openedIn = dialog->directory().absolutePath();
        dialog->selectFile(library);
        static_cast<QDialog &>(*dialog).accept();
    });
    const std::vector<QString> chosen = DialogPrompter().choose(
        {.message = QStringLiteral("Choose a folder."), .button = QStringLiteral("Import"), .folders = true});
    EXPECT_EQ(openedIn, folder);
    EXPECT_EQ(chosen, std::vector<QString>{library});
    // Choosing a folder remembers the one that holds it: after "Library" was picked, the next
    // panel opens in its parent and not inside the library.
    EXPECT_EQ(savePanelFolder(), used.path());
    // A folder gone gives way to the documents folder.
    ASSERT_TRUE(QDir(used.path()).removeRecursively());
    EXPECT_EQ(savePanelFolder(), QDir(fallback).absolutePath());
    // The current folder belongs to the whole process, so it is put back for the tests that follow
    // and before the temporary folder is removed.
    EXPECT_TRUE(QDir::setCurrent(before));
}

// In the high-risk mode the folder of a choice stays in the process: nothing in the settings or
// in Qt's own dialog history leads from one library's session to the other's, or to a later one.
TEST(FileDialogFolders, APrivateSessionLeavesNoFolderBehind)
{
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    const QString earlier = project.filePath(QStringLiteral("Earlier"));
    const QString secret = project.filePath(QStringLiteral("Private project"));
    ASSERT_TRUE(QDir().mkpath(earlier) && QDir().mkpath(secret));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString fallback = QDir(QFileInfo(documents).isDir() ? documents : QDir::homePath()).absolutePath();
    // Reads the stored folder through a new settings object each time. An invalid value means that
    // the key is absent, which is stricter than an empty text.
    const auto ours = [] {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(AppIdentity::bundleIdentifier),
                         QStringLiteral("TovraNotes"))
            .value(QLatin1String(FileDialogFolder::settingsKey));
    };
    // Qt's widget dialog keeps its own record under QtProject: a list of folders and the last one
    // visited. Both are joined into one text, which is empty only when neither holds anything.
    const auto qtDialog = [] {
        QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
        return qt.value(QStringLiteral("FileDialog/history")).toStringList().join(u' ')
               + qt.value(QStringLiteral("FileDialog/lastVisited")).toString();
    };
    const SavePanel panel{.message = QStringLiteral("Export the note as Markdown."),
                          .proposedName = QStringLiteral("Trip.md")};
    // Accepts a panel that is never shown; accepting is enough for the folder to be remembered, by
    // the app and by Qt.
    const auto saveIn = [&](const QString &folder) {
        const std::unique_ptr<QFileDialog> dialog = DialogPrompter::savePanel(panel, nullptr);
        dialog->setDirectory(folder);
        dialog->selectFile(QStringLiteral("Trip.md"));
        static_cast<QDialog &>(*dialog).accept();
    };
    const auto startFolder = [] { return QDir(FileDialogFolder::start()).absolutePath(); };

    // Before the mode: an ordinary session's choice, kept by us and by Qt's dialog.
    FileDialogFolder::keepInMemory(false);
    saveIn(earlier);
    // These two have to hold before the mode begins. If nothing had been stored, finding nothing
    // afterwards would show nothing.
    ASSERT_EQ(ours().toString(), earlier);
    ASSERT_TRUE(qtDialog().contains(earlier)) << "Qt's widget dialog keeps its history";

    HighRiskPrivacy::begin();
    ASSERT_TRUE(FileDialogFolder::keptInMemory());
    EXPECT_EQ(startFolder(), fallback) << "the folder from before the mode isn't read";
    {
        // The variable is unset and the application name is changed so that isApp holds and the
        // state is really forgotten. The variable comes back at the end of the block, while the
        // name has to be restored by hand.
        ScopedEnv selfTest("TOVRANOTES_SELF_TEST", std::nullopt);
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("TovraNotes"));
        ASSERT_TRUE(HighRiskPrivacy::isApp());
        HighRiskPrivacy::forgetSystemState();
        QCoreApplication::setApplicationName(name);
    }
    EXPECT_FALSE(ours().isValid());
    EXPECT_EQ(qtDialog(), QString());

    // The private session: its choice counts while it lasts, and is kept nowhere.
    saveIn(secret);
    // Shows that the private folder is in use within the session, so the empty records checked
    // next aren't just the result of a choice that was ignored.
    EXPECT_EQ(startFolder(), secret);
    EXPECT_FALSE(ours().isValid());
    EXPECT_EQ(qtDialog(), QString()) << "what the dialog visited is put back as it was";

    // A later session, in the mode (the other library) or after it, starts in documents.
    FileDialogFolder::keepInMemory(false);
    EXPECT_EQ(startFolder(), fallback);
    FileDialogFolder::keepInMemory(true);
    // The mode was switched off and on again since the choice, so the folder held in memory must
    // be gone as well as absent from the settings.
    EXPECT_EQ(startFolder(), fallback);
    // The switch is shared by the whole process, so it is left off for the tests that run after
    // this one.
    FileDialogFolder::keepInMemory(false);
}

TEST(FileDialogTitles, ASentenceMovesIntoTheDialog)
{
    // A short name is kept as the title, and a sentence gives way to the fallback, here the
    // button's word. The full stop alone doesn't decide it: "Choose where to put the library
    // folder" has none and is still replaced. An empty message also takes the fallback, so the
    // title is never blank in these cases.
    struct Case {
        const char *message;
        const char *fallback;
        const char *title;
    } cases[] = {
        {"Save Sealed Note", "Save", "Save Sealed Note"},
        {"Export the note as JSON.", "Export", "Export"},
        {"Choose where to put the library folder", "Choose", "Choose"},
        {"", "Open", "Open"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fileDialogTitle(QString::fromUtf8(c.message), QString::fromUtf8(c.fallback)),
                  QString::fromUtf8(c.title))
            << c.message;
}

} // namespace
