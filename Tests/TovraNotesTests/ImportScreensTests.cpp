// The Import pane and the import guide: the default target, refusals, the progress line, the
// graded results and their heading, the guide's sections and numbering, and their screens.
#include "PaneTestSupport.h"

#include "TovraNotes/Library/ImportRun.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Views/Settings/ImportGuideView.h"
#include "TovraNotes/Views/Settings/ImportSettingsView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStoreOrganization.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QHelpEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>
#include <semaphore>

using namespace tovra;
using namespace tovra::test;

namespace {

using Item = FileImporter::Item;
using Grade = ImportSettingsView::Grade;

// Sets the name and outcome on an otherwise default Item, so heading and grade checks need no real
// import. The outcome is taken by value and moved in, so a caller can pass any alternative
// directly, such as Item::Simple::converted.
Item resultItem(const QString &name, Item::Outcome outcome)
{
    Item item;
    item.name = name;
    item.outcome = std::move(outcome);
    return item;
}

// Gives each test its own settings folder, library folder and folder of files to import, with a
// model already loaded over the library. The files lie outside the library, so whatever shows up
// in it came through an import.
class ImportScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setPath reaches only QSettings objects made afterwards, so it comes before the model and
        // any pane. It holds for the whole process, and each test points it at its own folder
        // again.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        model = std::make_shared<AppModel>(tickingStore(libraryDir));
        await(model->load());
    }
    // Creates a file under the outside folder, with any parent folders in the name, and returns
    // its full path. A failed write is reported but doesn't stop the test, so the path comes back
    // either way.
    QString write(const QString &name, const QByteArray &bytes = "text")
    {
        const QString path = outside.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // The byte count is compared, not just checked for being nonzero, so an empty array passes
        // with 0 == 0 and leaves an empty file. The QFile closes when the function returns, so the
        // bytes are out before the caller uses the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }

    QTemporaryDir settingsDir;
    QTemporaryDir libraryDir;
    QTemporaryDir outside;
    // Declared after the folders, so this reference to the model is dropped before they are
    // removed.
    std::shared_ptr<AppModel> model;
};

TEST(ImportPane, GradesAndHeadings)
{
    // The edges matter most here. A notebook with nothing in it counts as not imported even though
    // nothing failed, and either its second number or its flag alone lowers it to partly. A
    // library that brought no new notes is still imported if its notes were already here (0, 4,
    // 0), but not when only the third number is set (0, 0, 3).
    const struct {
        Item::Outcome outcome;
        Grade grade;
    } rows[] = {
        {Item::Failed{QStringLiteral("Nothing to import")}, Grade::notImported},
        {Item::Notebook{QStringLiteral("N"), 0, 0, false}, Grade::notImported},
        {Item::Notebook{QStringLiteral("N"), 2, 1, false}, Grade::partly},
        {Item::Notebook{QStringLiteral("N"), 2, 0, true}, Grade::partly},
        {Item::Notebook{QStringLiteral("N"), 2, 0, false}, Grade::imported},
        {Item::Library{0, 0, 3}, Grade::notImported},
        {Item::Library{0, 4, 1}, Grade::partly},
        {Item::Library{0, 4, 0}, Grade::imported},
        {Item::Simple::keptAsAttachment, Grade::partly},
        {Item::Simple::converted, Grade::imported},
        {Item::Simple::attached, Grade::imported},
    };
    // The item's summary is printed on a mismatch, so a failing row can be told from the others.
    for (const auto &row : rows)
        EXPECT_EQ(ImportSettingsView::grade(row.outcome), row.grade) << resultItem("x", row.outcome).summary().toStdString();

    const Item ok = resultItem(QStringLiteral("a.md"), Item::Simple::converted);
    const Item failed = resultItem(QStringLiteral("b"), Item::Failed{QStringLiteral("Couldn't be read")});
    const Item partly = resultItem(QStringLiteral("c"), Item::Simple::keptAsAttachment);
    // Counted in notes, as the notice after the run: a folder is its notes, a library already
    // here says so.
    const Item folder = resultItem(QStringLiteral("Recipes"), Item::Notebook{QStringLiteral("Recipes"), 3, 0, false});
    // No new notes and four already here. Alone in the results it gets the library sentence with
    // both counts, not "Imported 0 notes."
    const Item here = resultItem(QStringLiteral("L"), Item::Library{0, 4, 0});
    EXPECT_EQ(ImportSettingsView::resultsHeading({ok}), QStringLiteral("Imported 1 note."));
    EXPECT_EQ(ImportSettingsView::resultsHeading({ok, ok}), QStringLiteral("Imported 2 notes."));
    EXPECT_EQ(ImportSettingsView::resultsHeading({ok, folder}), QStringLiteral("Imported 4 notes."));
    EXPECT_EQ(ImportSettingsView::resultsHeading({here}), QStringLiteral("Imported as a TovraNotes library (0 notes, 4 already here)."));
    // Once something fails, the heading counts items instead of notes: two of the three came in.
    EXPECT_EQ(ImportSettingsView::resultsHeading({ok, ok, failed}), QStringLiteral("Imported 2 of 3; 1 couldn't be imported."));
    // An item imported only in part counts twice: among the imported (ok and partly make 2 of 3)
    // and again in the closing "1 only in part".
    EXPECT_EQ(ImportSettingsView::resultsHeading({ok, failed, partly}),
              QStringLiteral("Imported 2 of 3; 1 couldn't be imported; 1 only in part."));
    // A library that brought nothing in loses the library sentence and falls back to the count of
    // items.
    EXPECT_EQ(ImportSettingsView::resultsHeading({resultItem(QStringLiteral("L"), Item::Library{0, 0, 2})}),
              QStringLiteral("Imported 0 of 1; 1 couldn't be imported."));
}

TEST_F(ImportScreens, ThePaneRunsImportsAndShowsTheirResults)
{
    // Made straight in the store, behind the controller, so the notebook list has to be refreshed
    // before the pane is built or its picker couldn't offer the new one.
    const QString chosen = resultOf(model->store().organization().createNotebook(QStringLiteral("Chosen"))).id;
    await(model->organization().refreshNotebooks());
    // The list showing a notebook: that one is the target, whatever is marked the default.
    NoteScope scope;
    scope.scopeCase = NoteScope::Case::notebook;
    scope.id = chosen;
    model->noteList().setScope(scope);
    ImportSettingsView pane(*model);
    pane.resize(760, 640);
    // A child of an unshown window is never visible, so the two checks for hidden blocks below
    // mean something only after this.
    pane.show();
    EXPECT_EQ(pane.notebookID(), chosen);
    EXPECT_EQ(pane.picker()->currentText(), QStringLiteral("Chosen"));
    EXPECT_FALSE(pane.progressBlock()->isVisible());
    EXPECT_FALSE(pane.resultsBox()->isVisible());
    EXPECT_TRUE(saveScreen(pane, QStringLiteral("import-settings.png")));

    // Web links alone are refused; mixed with files, the files start a run.
    EXPECT_FALSE(pane.dropURLs({QUrl(QStringLiteral("https://example.org/x"))}));

    // While running: the progress line, the picker and browse disabled, drops refused.
    write(QStringLiteral("Recipes/one.md"), "# One");
    write(QStringLiteral("Recipes/two.md"), "# Two");
    write(QStringLiteral("Recipes/huge.png"), QByteArray());
    // One byte over 250 MiB (250 × 1048576 = 262144000). Resizing grows the empty file without the
    // test holding that much data in memory. Its two neighbours are plain notes, so this is the
    // file that brings the folder down to partly.
    ASSERT_TRUE(QFile::resize(outside.filePath(QStringLiteral("Recipes/huge.png")), 262144001));
    // A handshake with the run: it releases reached when it first asks about cancellation, then
    // waits on go until the test has looked at the pane in mid-run.
    std::binary_semaphore reached(0), go(0);
    std::atomic<bool> first{true};
    model->importRun().setCancellation([&] {
        // The exchange lets only the first call pause. Later calls fall through, and the answer is
        // false each time, so the run is held but never cancelled.
        if (first.exchange(false)) {
            reached.release();
            go.acquire();
        }
        return false;
    });
    // The web link is passed over and the other three become the run's items, in this order:
    // Recipes, a.md, Old.zip. The grades checked at the end rely on that order.
    ASSERT_TRUE(pane.dropURLs({QUrl(QStringLiteral("https://example.org/x")),
                               QUrl::fromLocalFile(outside.filePath(QStringLiteral("Recipes"))),
                               QUrl::fromLocalFile(write(QStringLiteral("a.md"), "# A")),
                               QUrl::fromLocalFile(write(QStringLiteral("Old.zip"), "not a zip"))}));
    bool paused = false;
    // try_acquire takes the semaphore's only token, so a second call after a success would fail;
    // paused remembers the success. Polling keeps this thread's events running, which a blocking
    // acquire would not.
    awaitUntil([&] { return paused || (paused = reached.try_acquire()); });
    // The run being paused doesn't mean the pane has heard of it yet, so the line's text is waited
    // for separately.
    awaitUntil([&] { return pane.statusLine()->property("fullText").toString() == QStringLiteral("Importing Recipes\u2026"); });
    EXPECT_TRUE(pane.progressBlock()->isVisible());
    EXPECT_FALSE(pane.picker()->isEnabled());
    EXPECT_FALSE(pane.browseButton()->isEnabled());
    EXPECT_FALSE(pane.dropURLs({QUrl::fromLocalFile(outside.filePath(QStringLiteral("a.md")))}));
    EXPECT_TRUE(saveScreen(pane, QStringLiteral("import-settings-running.png")));
    // The checks since the drop are EXPECTs, so a failing one still gets here. An ASSERT among
    // them would leave the test with the run still waiting on semaphores that are local to it.
    go.release();
    awaitUntil([&] { return !model->importRun().running(); });
    // The callback refers to locals of this test, so it is taken off the run before they go out of
    // scope.
    model->importRun().setCancellation({});

    // A yellow, a green and an orange row.
    ASSERT_EQ(model->importRun().results().size(), 3u);
    EXPECT_EQ(pane.resultsHeadingLabel()->text(), QStringLiteral("Imported 2 of 3; 1 couldn't be imported; 1 only in part."));
    QList<int> grades;
    // Each row's label carries its grade as an int property. findChildren returns siblings in the
    // order they were added, so the list follows the rows from top to bottom.
    for (QLabel *grade : pane.resultsBox()->findChildren<QLabel *>(QStringLiteral("grade")))
        grades << grade->property("grade").toInt();
    EXPECT_EQ(grades, (QList<int>{int(Grade::partly), int(Grade::imported), int(Grade::notImported)}));
    EXPECT_TRUE(pane.resultsBox()->isVisible());
    EXPECT_FALSE(pane.progressBlock()->isVisible());
    EXPECT_TRUE(saveScreen(pane, QStringLiteral("import-settings-results.png")));
}

// A folder dropped on the pane: its heading counts the notes that came in, as the notice after
// an import does ("Imported 2 notes."), not the one folder.
TEST_F(ImportScreens, TheHeadingCountsNotesAsTheNoticeDoes)
{
    write(QStringLiteral("Recipes/one.md"), "# One");
    write(QStringLiteral("Recipes/two.md"), "# Two");
    ImportSettingsView pane(*model);
    pane.show();
    ASSERT_TRUE(pane.dropURLs({QUrl::fromLocalFile(outside.filePath(QStringLiteral("Recipes")))}));
    // "Not running" is also true before a run has begun, so the result is waited for as well.
    // There is one result, the folder, although two notes came in.
    awaitUntil([&] { return !model->importRun().running() && model->importRun().results().size() == 1; });
    EXPECT_EQ(pane.resultsHeadingLabel()->text(), QStringLiteral("Imported 2 notes."));
}

TEST_F(ImportScreens, AChosenNotebookDeletedSinceGivesWayToTheDefault)
{
    const QString gone = resultOf(model->store().organization().createNotebook(QStringLiteral("Gone"))).id;
    await(model->organization().refreshNotebooks());
    ImportSettingsView pane(*model);
    pane.show();
    const int index = pane.picker()->findData(gone);
    ASSERT_GE(index, 0);
    pane.picker()->setCurrentIndex(index);
    // setCurrentIndex doesn't emit activated, which Qt keeps for a choice made by the user, so the
    // test emits it to stand for a click.
    emit pane.picker()->activated(index);
    ASSERT_EQ(pane.notebookID(), gone);

    await(model->store().organization().deleteNotebook(gone));
    // The deletion went straight to the store; this refresh is what lets the pane learn that its
    // choice is gone.
    await(model->organization().refreshNotebooks());
    // The picker and the target agree: the default notebook, never the deleted one.
    ASSERT_TRUE(pane.notebookID());
    EXPECT_NE(*pane.notebookID(), gone);
    EXPECT_EQ(pane.picker()->currentData().toString(), *pane.notebookID());
    const std::vector<Notebook> &notebooks = model->organization().notebooks();
    const auto chosen = std::find_if(notebooks.begin(), notebooks.end(),
                                     [&](const Notebook &n) { return n.id == *pane.notebookID(); });
    ASSERT_NE(chosen, notebooks.end());
    EXPECT_TRUE(chosen->isDefault);
}

// A pointer resting on a symbol of the how-to card shows the name of its source, as Qt asks:
// the widget under the pointer is asked first, then its parents.
TEST_F(ImportScreens, TheCardsSymbolsNameTheirSources)
{
    ImportSettingsView pane(*model);
    pane.resize(760, 640);
    pane.show();
    QPushButton *card = pane.guideCard();
    pane.ensureWidgetVisible(card);
    settleLayouts();
    // Returns the tooltip shown for a point given in the widget's own coordinates, or nothing if
    // none appears.
    const auto hover = [&](const QWidget *over, QPoint at) -> std::optional<QString> {
        QToolTip::hideText();
        // Hiding a tooltip isn't immediate. Without this wait, the tip of the symbol before could
        // be taken for an answer to this one.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        const QPoint global = over->mapToGlobal(at);
        QWidget *under = pane.childAt(pane.mapFromGlobal(global));
        EXPECT_NE(under, nullptr);
        if (!under)
            return std::nullopt;
        QHelpEvent help(QEvent::ToolTip, under->mapFromGlobal(global), global);
        // QApplication passes an ignored tooltip event on to the parents, so the card may answer
        // for a label that doesn't.
        QCoreApplication::sendEvent(under, &help);
        if (!QToolTip::isVisible())
            return std::nullopt;
        return QToolTip::text();
    };
    QList<QLabel *> symbols;
    // Only labels with a picture count; the card's text labels have a null pixmap. The symbols are
    // then matched to the sources by position, hence the check that there are equally many.
    for (QLabel *label : card->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        if (!label->pixmap().isNull())
            symbols << label;
    const std::vector<ImportGuideView::Source> &sources = ImportGuideView::sources();
    ASSERT_EQ(symbols.size(), qsizetype(sources.size()));
    for (qsizetype i = 0; i < symbols.size(); ++i)
        EXPECT_EQ(hover(symbols[i], symbols[i]->rect().center()), std::optional(sources[std::size_t(i)].name));
    // Between the symbols and the question mark, nothing is named.
    EXPECT_EQ(hover(symbols.back(), QPoint(symbols.back()->width() + 40, symbols.back()->height() / 2)), std::nullopt);
    QToolTip::hideText();
}

// The fill of a drawn source symbol, beside its letter.
QColor symbolFill(const QLabel &symbol)
{
    const QImage image = symbol.pixmap().toImage();
    // An eighth of the way in and halfway down: for a 16 by 16 image, the pixel at 2, 8. Taking
    // the size from the image and not the label keeps the point right on scaled displays.
    return image.pixelColor(image.width() / 8, image.height() / 2);
}

bool near(const QColor &a, const QColor &b)
{
    // Each channel may differ by up to 2, which leaves room for rounding in drawing: 100 matches
    // 102 but not 103. Alpha isn't compared.
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// Notion's symbol, which names no colour of its own, is drawn in the scheme's text colour and
// "Other apps" in its secondary colour, on the card and in the guide, and again when the scheme
// changes while they are open.
TEST_F(ImportScreens, TheSymbolsWithoutATintFollowTheScheme)
{
    const std::vector<ImportGuideView::Source> &sources = ImportGuideView::sources();
    const auto notion = std::find_if(sources.begin(), sources.end(),
                                     [](const auto &source) { return source.name == QStringLiteral("Notion"); });
    ASSERT_NE(notion, sources.end());
    const std::size_t index = std::size_t(notion - sources.begin());
    ImportSettingsView pane(*model);
    pane.resize(760, 640);
    pane.show();
    ImportGuideView guide;
    guide.show();
    // Looked up again on each call, so a symbol replaced after a scheme change is found too. value
    // gives a null pointer when the index is past the end, which the check below asserts against.
    const auto cardSymbol = [&] {
        QList<QLabel *> symbols;
        for (QLabel *label : pane.guideCard()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (!label->pixmap().isNull())
                symbols << label;
        return symbols.value(qsizetype(index));
    };
    const auto guideSymbol = [&](const QString &title) -> QLabel * {
        for (QWidget *section : guide.findChildren<QWidget *>(QStringLiteral("section")))
            if (section->property("title").toString() == title)
                return section->findChild<QLabel *>(QStringLiteral("sectionSymbol"));
        return nullptr;
    };
    const auto check = [&](const char *scheme) {
        SCOPED_TRACE(scheme);
        // Read anew on each check, so the colours expected are those of the scheme in force at
        // that moment.
        const QPalette palette = QApplication::palette();
        // The application's palette reaches its windows by posted events.
        awaitUntil([&] {
            return pane.palette().color(QPalette::WindowText) == palette.color(QPalette::WindowText)
                && guide.palette().color(QPalette::WindowText) == palette.color(QPalette::WindowText);
        });
        ASSERT_TRUE(cardSymbol() && guideSymbol(notion->name) && guideSymbol(QStringLiteral("Other apps")));
        EXPECT_TRUE(near(symbolFill(*cardSymbol()), palette.color(QPalette::WindowText)))
            << symbolFill(*cardSymbol()).name().toStdString();
        EXPECT_TRUE(near(symbolFill(*guideSymbol(notion->name)), palette.color(QPalette::WindowText)))
            << symbolFill(*guideSymbol(notion->name)).name().toStdString();
        EXPECT_TRUE(near(symbolFill(*guideSymbol(QStringLiteral("Other apps"))), palette.color(QPalette::PlaceholderText)));
        // The card's own title, under the card's style sheet, reads on the new window too.
        for (QLabel *label : pane.guideCard()->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("Other apps and files")) {
                EXPECT_EQ(label->palette().color(label->foregroundRole()), palette.color(QPalette::WindowText));
            }
    };
    check("light");
    {
        // The dark scheme lasts as long as this object; the closing brace ends it, and the last
        // check then sees the light one return.
        const DarkScheme dark;
        check("dark");
        // The check above only compares symbol and palette, and would pass if both had stayed
        // light. This shows that the symbol's colour really turned.
        EXPECT_GT(symbolFill(*cardSymbol()).lightnessF(), 0.6) << "light on the dark window";
        pane.ensureWidgetVisible(pane.guideCard());
        EXPECT_TRUE(saveScreen(pane, QStringLiteral("import-settings-card-dark.png"), Widths::asShown));
        auto *scroll = guide.findChild<QScrollArea *>(QStringLiteral("guideScroll"));
        ASSERT_NE(scroll, nullptr);
        scroll->ensureWidgetVisible(guideSymbol(notion->name), 0, 200);
        EXPECT_TRUE(saveScreen(guide, QStringLiteral("import-guide-notion-dark.png")));
    }
    check("light again");
    EXPECT_TRUE(saveScreen(pane, QStringLiteral("import-settings-card.png"), Widths::asShown));
    EXPECT_TRUE(saveScreen(guide, QStringLiteral("import-guide-notion.png")));
}

TEST_F(ImportScreens, BeforeTheStorageChoiceNothingStarts)
{
    // A second model with a storage service whose configuration folder is empty, so no storage
    // choice has been made. The fixture's own model isn't used here.
    QTemporaryDir setupDir;
    auto pending = std::make_shared<AppModel>(tickingStore(setupDir), nullptr,
                                              std::make_unique<StorageService>(StorageConfigurationStore(setupDir.path())));
    await(pending->load());
    ImportSettingsView pane(*pending);
    pane.resize(760, 560);
    pane.show();
    EXPECT_TRUE(pane.setupNote()->isVisible());
    EXPECT_FALSE(pane.picker()->isVisible());
    // The drop is accepted, unlike web links or a drop during a run, yet no run starts and no
    // result is recorded.
    EXPECT_TRUE(pane.dropURLs({QUrl::fromLocalFile(write(QStringLiteral("a.md"), "# A"))}));
    EXPECT_FALSE(pending->importRun().running());
    EXPECT_TRUE(pending->importRun().results().empty());
    EXPECT_TRUE(saveScreen(pane, QStringLiteral("import-settings-needs-setup.png")));
}

TEST(ImportGuide, SectionsNumberTheirStepsFromOne)
{
    const std::vector<ImportGuideView::Source> &sources = ImportGuideView::sources();
    ASSERT_EQ(sources.size(), 6u);
    for (const ImportGuideView::Source &source : sources)
        EXPECT_EQ(source.steps.size(), source.name == QStringLiteral("Notion") || source.name == QStringLiteral("OneNote") ? 4 : 3)
            << source.name.toStdString();
    // The exported note has to reach this computer, whatever device it was made on.
    EXPECT_EQ(sources[4].steps[1], QStringLiteral("Choose the Note format (.note) and save it to Files, or send it to this computer."));

    ImportGuideView guide;
    guide.show();
    QList<QWidget *> sections = guide.findChildren<QWidget *>(QStringLiteral("section"));
    // The six sources, plus the introduction in front and "Other apps" at the end.
    ASSERT_EQ(sections.size(), 8);
    EXPECT_EQ(sections.front()->property("title").toString(), QStringLiteral("How to import files and turn them into notes"));
    EXPECT_TRUE(sections.front()->findChildren<QLabel *>(QStringLiteral("sectionSymbol")).isEmpty());
    EXPECT_EQ(sections.back()->property("title").toString(), QStringLiteral("Other apps"));
    for (QWidget *section : sections) {
        QStringList numbers;
        for (QLabel *number : section->findChildren<QLabel *>(QStringLiteral("stepNumber")))
            numbers << number->text();
        // A section may have no numbered steps; only those that have some must start at "1.", so
        // numbering doesn't run on from the section before.
        if (!numbers.isEmpty()) {
            EXPECT_EQ(numbers.front(), QStringLiteral("1.")) << section->property("title").toString().toStdString();
        }
    }
    EXPECT_TRUE(saveScreen(guide, QStringLiteral("import-guide.png")));
    QTest::keyClick(&guide, Qt::Key_Return);
    EXPECT_FALSE(guide.isVisible()) << "Return closes it, as Done does";
}

} // namespace
