// The import run and the commands over it: progress states, refusals, the sealed inbox, the
// File menu's Import Files…, Import from Evernote… and Import Library…, and files dropped on the
// note list.
#include "TestSupport.h"
#include "../Support/ScreenCheck.h"
#include "../Support/HeldMediaWorker.h"
#include "../Support/OnePoolThread.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/LibraryCommands.h"
#include "TovraNotes/Library/ImportRun.h"
#include "TovraNotes/Library/NoteImport.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Services/SealedInbox.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Shell/AppCommands.h"
#include "TovraNotes/Shell/DesktopPrompter.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraCalendarModel/LocalEvents.h"
#include "TovraCore/NoteJSON.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SharedPoolWait.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreSearch.h"
#include "TovraStore/SQLiteConnection.h"
#include "TovraStore/StoreWriter.h"
#include "TovraSyncItems/LibraryArchive.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <deque>
#include <functional>

#include <sqlite3.h>

using namespace tovra;
using namespace tovra::test;

namespace {

using Item = FileImporter::Item;

// Stands in for the file panels with scripted picks. A test queues one list of paths for each
// panel it expects, and choose() hands them out in order, so no dialog opens and nothing waits for
// a user.
class ListPrompter : public Prompter {
public:
    // Agrees at once, so an export started by a test isn't held up by the question.
    bool askAboutExport(const ExportQuestion &) override { return true; }
    std::vector<QString> choose(const OpenPanel &panel) override
    {
        // Recorded before the queue is looked at, so a panel that had no answer waiting still
        // shows up in panels. That is what lets a test prove that nothing was asked.
        panels << panel.message + QLatin1Char('|') + panel.button;
        // An empty queue gives an empty pick. The check has to come first, since front() on an
        // empty deque is undefined.
        if (answers.empty())
            return {};
        std::vector<QString> next = answers.front();
        answers.pop_front();
        return next;
    }
    std::deque<std::vector<QString>> answers;
    QStringList panels;
};

// Builds the smallest export the tests need, with one note for each title and the same body in
// all. The titles go into the XML unescaped, so they mustn't hold characters such as & or <. An
// empty list gives an export with no notes.
QByteArray enexOf(const QStringList &titles)
{
    QByteArray out = "<?xml version=\"1.0\"?><en-export>";
    for (const QString &title : titles)
        out += "<note><title>" + title.toUtf8() + "</title><content><![CDATA[<en-note>x</en-note>]]></content></note>";
    return out + "</en-export>";
}

// The run's state at one progress signal.
struct Seen {
    bool running;
    int done, total;
    QString current;
    friend bool operator==(const Seen &, const Seen &) = default;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Seen. A failed
// comparison then prints as "1 0/4 a.md" instead of raw bytes.
void PrintTo(const Seen &seen, std::ostream *os)
{
    *os << seen.running << " " << seen.done << "/" << seen.total << " " << seen.current.toStdString();
}

// Gives each test its own settings folder, library folder and folder of files to import, with a
// loaded model whose panels are answered by prompter. Tests make their input with write(), then
// start an import through run() or through a command.
class ImportCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the model is made, because setPath() has no effect on QSettings objects
        // that already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        model = modelIn(libraryDir);
    }
    // Opens a model on the library in dir, so calling it again with the same folder acts as the
    // next start of the application. A storage service is passed on only when a test gives one;
    // otherwise AppModel's own default applies.
    std::shared_ptr<AppModel> modelIn(const QTemporaryDir &dir, std::unique_ptr<StorageService> storage = nullptr)
    {
        auto made = storage ? std::make_shared<AppModel>(tickingStore(dir), nullptr, std::move(storage))
                            : std::make_shared<AppModel>(tickingStore(dir));
        // The models share one prompter, so its panels and answers cover whichever of them asks.
        // It is set before load(), and the wait for load() means that whatever loading reports can
        // be read as soon as this returns.
        made->presentation().readableCopies().setPrompter(prompter);
        await(made->load());
        return made;
    }
    // Makes a file below outside and returns its full path. The name may hold folders, as in
    // "Folder/a.md", which are created on the way. Writing the same name again replaces the file.
    // A failed or short write fails the test but doesn't stop it.
    QString write(const QString &name, const QByteArray &bytes = "text")
    {
        const QString path = outside.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }
    QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }
    // Starts the run on the model directly, without a command or panel, and returns once it has
    // ended. Tests that must act while a run is going on call importRun().run() themselves and
    // keep the future.
    std::vector<Item> run(const QList<QUrl> &urls, const std::optional<QString> &into = std::nullopt)
    {
        QFuture<std::vector<Item>> future = model->importRun().run(urls, into);
        await(future);
        return resultOf(future);
    }
    // The inbox is shared by the whole process, so files left by one test would be counted by the
    // next. It is drained until take() gives nothing, both before a check on its contents and
    // after it.
    static void emptyInbox()
    {
        while (!SealedInbox::shared().take().isEmpty()) {
        }
    }

    // Every pool job on one thread, as on a one-core machine.
    const test::OnePoolThread onePool;
    // Members are destroyed in reverse order, so the fixture lets go of model before the temporary
    // folders are removed. Keep model below them, or its library's folder would be deleted while
    // the store is still open.
    QTemporaryDir settingsDir;
    QTemporaryDir libraryDir;
    QTemporaryDir outside;
    std::shared_ptr<ListPrompter> prompter = std::make_shared<ListPrompter>();
    std::shared_ptr<AppModel> model;
};

TEST_F(ImportCommands, ARunPublishesItsProgressThenItsResults)
{
    ImportRun &importRun = model->importRun();
    std::vector<Seen> seen;
    // Takes a copy of the run's four values at the moment of the signal. Reading them after the
    // run would show only the last state.
    QObject::connect(&importRun, &ImportRun::progressChanged, [&] {
        seen.push_back({importRun.running(), importRun.done(), importRun.total(), importRun.current()});
    });
    const QString md = write(QStringLiteral("a.md"), "# A");
    const std::vector<Item> items =
        run({url(md), url(md), url(write(QStringLiteral("b.txt"))), url(write(QStringLiteral("c.md"), "c"))});
    // a.md is passed twice, so four URLs give three items. The published total follows the same
    // path: 4 as chosen, then 3 once the repeat is dropped.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(seen.front(), (Seen{true, 0, 4, QStringLiteral("a.md")})) << "the chosen count first";
    EXPECT_EQ(seen[1], (Seen{true, 0, 3, QStringLiteral("a.md")})) << "then the driver's, repeats dropped";
    EXPECT_EQ(seen.back(), (Seen{true, 3, 3, QString()})) << "finishing: still running, nothing current";
    // The last progress signal still said running at 3 of 3, so a full count alone doesn't mean
    // the end. Only running() tells a listener that the run is over and the results can be read.
    EXPECT_FALSE(importRun.running());
    EXPECT_EQ(importRun.results(), items);
    EXPECT_EQ(importRun.current(), QString());

    // A second run while one is going on returns at once with nothing, and the first goes on.
    QFuture<std::vector<Item>> first = importRun.run({url(write(QStringLiteral("d.md"), "d"))}, std::nullopt);
    // Called with no wait in between, so the first run is still going on. The refused one gets a
    // finished, empty future rather than a place in a queue, and e.md is not imported later.
    QFuture<std::vector<Item>> second = importRun.run({url(write(QStringLiteral("e.md"), "e"))}, std::nullopt);
    EXPECT_TRUE(second.isFinished());
    EXPECT_TRUE(resultOf(second).empty());
    await(first);
    EXPECT_EQ(resultOf(first).size(), 1u);

    // Sealed files go to the inbox; only sealed files start no run.
    emptyInbox();
    const QString sealed = write(QStringLiteral("From Ann.tovraseal"));
    bool ran = false;
    QObject::connect(&importRun, &ImportRun::runningChanged, [&] { ran = true; });
    EXPECT_TRUE(run({url(sealed)}).empty());
    // Has to be checked before the mixed call below, since f.md does start a run and the
    // connection is still in place.
    EXPECT_FALSE(ran);
    // pending() only looks and leaves the file where it is, so the inbox is emptied again before
    // the next step.
    EXPECT_TRUE(SealedInbox::shared().pending().contains(sealed));
    emptyInbox();
    // Two files go in and one item comes out: the sealed one is set aside for the inbox and is not
    // among the results.
    EXPECT_EQ(run({url(sealed), url(write(QStringLiteral("f.md"), "f"))}).size(), 1u);
    emptyInbox();
}

// Quitting stops a folder's import after the file it is on; the stop's future ends with the run,
// and a later run isn't stopped by it.
TEST_F(ImportCommands, AStoppedRunEndsAfterItsCurrentFile)
{
    for (const char *name : {"a.md", "b.md", "c.md", "d.md", "e.md"})
        write(QStringLiteral("Folder/") + QString::fromLatin1(name), "text");
    ImportRun &importRun = model->importRun();
    EXPECT_TRUE(importRun.stop().isFinished()) << "nothing runs";
    QFuture<void> stopped;
    // A default-made QFuture isn't valid, so that test makes the listener call stop() just once.
    // Waiting for a name ending in .md skips the signals that carry the folder's own name, so the
    // stop falls while a file inside it is current.
    QObject::connect(&importRun, &ImportRun::progressChanged, [&] {
        if (!stopped.isValid() && importRun.current().endsWith(QLatin1String(".md")))
            stopped = importRun.stop();
    });
    QFuture<std::vector<Item>> first = importRun.run({url(outside.filePath(QStringLiteral("Folder")))}, std::nullopt);
    await(first);
    ASSERT_TRUE(stopped.isValid());
    EXPECT_TRUE(stopped.isFinished()) << "ends with the run";
    EXPECT_FALSE(importRun.running());
    const std::vector<Item> firstItems = resultOf(first);
    // The folder counts as one item however many files it holds. Of its five files one came in and
    // four are in leftOut, so together they account for the whole folder.
    ASSERT_EQ(firstItems.size(), 1u);
    const auto *folder = std::get_if<Item::Notebook>(&firstItems.front().outcome);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->notes, 1) << "the file it was on, then no more";
    EXPECT_EQ(firstItems.front().leftOut.size(), 4);
    EXPECT_EQ(ImportRun::takeLeftOut(model->store().url()), firstItems.front().leftOut) << "kept for the next start";

    write(QStringLiteral("Later/f.md"), "text");
    write(QStringLiteral("Later/g.md"), "text");
    // The listener from the first part is still connected, but stopped is valid by now, so it
    // doesn't stop this run. Both files coming in therefore shows that the earlier stop left
    // nothing behind in the run.
    const std::vector<Item> again = run({url(outside.filePath(QStringLiteral("Later")))});
    ASSERT_EQ(again.size(), 1u);
    const auto *whole = std::get_if<Item::Notebook>(&again.front().outcome);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->notes, 2);
}

// A quit stops a running import after the file it is on; the next start names every file
// it left out, inside the folder and after it, and says so only once.
TEST_F(ImportCommands, AQuitDuringAnImportNamesWhatItLeftOutAtTheNextStart)
{
    for (const char *name : {"a.md", "b.md", "c.md"})
        write(QStringLiteral("Folder/") + QString::fromLatin1(name), "text");
    const QString after = write(QStringLiteral("after.md"), "# After");
    ImportRun &importRun = model->importRun();
    bool quit = false;
    // The quit comes from inside a progress signal, while a file of the folder is current. The
    // flag keeps later signals of the same run from asking again.
    QObject::connect(&importRun, &ImportRun::progressChanged, [&] {
        if (!quit && importRun.current().endsWith(QLatin1String(".md"))) {
            quit = true;
            model->stopBackgroundJobs(); // what quitting does
        }
    });
    const std::vector<Item> items = run({url(outside.filePath(QStringLiteral("Folder"))), url(after)});
    ASSERT_TRUE(quit);
    // Both chosen items are reported though the run was cut short. The folder took in one of its
    // three files and names the other two; after.md was not reached and names itself. That makes
    // three names for the next start to tell.
    ASSERT_EQ(items.size(), 2u);
    const auto *folder = std::get_if<Item::Notebook>(&items[0].outcome);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->notes, 1);
    EXPECT_EQ(items[0].leftOut.size(), 2);
    EXPECT_EQ(items[1].leftOut, QStringList{QStringLiteral("after.md")});

    // Another library opened next has nothing to say of it; the same library's next start does.
    QTemporaryDir otherDir;
    // Opened before the library that was interrupted. If the list weren't kept per library, this
    // model would use it up and the message expected below would be missing.
    EXPECT_FALSE(modelIn(otherDir)->presentation().errorMessage()) << "another library";
    // Let go of first, because a plain assignment would open the second model while the first
    // still had the library open. The importRun reference above belongs to the old model and
    // mustn't be used after this.
    model.reset();
    model = modelIn(libraryDir);
    const QString told = model->presentation().errorMessage().value_or(QString());
    EXPECT_TRUE(told.startsWith(QStringLiteral(
        "Couldn't finish the last import before TovraNotes quit; these files didn't come in: ")))
        << told.toStdString();
    for (const QString &name : items[0].leftOut + items[1].leftOut)
        EXPECT_TRUE(told.contains(name)) << name.toStdString();
    // Another start on the same folder. Telling the user at the start before has used up the list,
    // so this one has nothing to say.
    model.reset();
    model = modelIn(libraryDir);
    EXPECT_FALSE(model->presentation().errorMessage()) << "told once";
}

TEST_F(ImportCommands, ANotebookThatIsGoneMeansTheDefaultOne)
{
    // A notebook id that matches nothing doesn't fail the file: the item still ends as converted,
    // the same outcome as for an import that names no notebook.
    const std::vector<Item> items = run({url(write(QStringLiteral("a.md"), "# A"))}, QStringLiteral("no-such-notebook"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].outcome, Item::Outcome(Item::Simple::converted));
}

TEST_F(ImportCommands, ImportFilesRunsTheImportAndReportsIt)
{
    // One inner list is one panel's pick, so this is a single panel in which two files were
    // chosen. Two inner lists would answer two panels.
    prompter->answers = {{write(QStringLiteral("a.md"), "# A"), write(QStringLiteral("b.txt"))}};
    await(NoteImport(*model).importFiles());
    EXPECT_EQ(prompter->panels, QStringList{QStringLiteral("Choose files, .zip archives or folders to import.|Import")});
    EXPECT_EQ(model->presentation().notice(), QStringLiteral("Imported 2 notes."));
    // After the import one of the notes is selected, so the user lands on something that just came
    // in.
    EXPECT_TRUE(model->presentation().selectedNoteID());

    // A folder of notes comes in as a notebook the sidebar lists; the notice counts its notes.
    write(QStringLiteral("Recipes/one.md"), "# One");
    write(QStringLiteral("Recipes/two.md"), "# Two");
    prompter->answers = {{outside.filePath(QStringLiteral("Recipes"))}};
    await(NoteImport(*model).importFiles());
    EXPECT_EQ(model->presentation().notice(), QStringLiteral("Imported 2 notes."));
    // results() holds the items of the latest run only, so the first one here is the folder and
    // not a.md from the run before.
    EXPECT_EQ(model->importRun().results().front().summary(),
              QStringLiteral("Imported into the notebook \u201CRecipes\u201D (2 notes)"));
    bool listed = false;
    for (const Notebook &n : model->organization().notebooks())
        listed = listed || n.name == QStringLiteral("Recipes");
    EXPECT_TRUE(listed);

    // Markdown past what its reader takes comes in as plain text, and the notice says so.
    model->presentation().setNotice(std::nullopt);
    // The heading line is 6 bytes and the filler is 4 × 1024 × 1024, so the file is 6 bytes over 4
    // MiB.
    prompter->answers = {{write(QStringLiteral("big.md"), "# Big\n" + QByteArray(4194304, 'a'))}};
    await(NoteImport(*model).importFiles());
    // Falling back to plain text isn't an error: the note did come in, so the reason goes into the
    // notice after the count. Only the start and the end of that notice are compared, and the
    // reader's own wording between them is left free.
    EXPECT_FALSE(model->presentation().errorMessage());
    const QString notice = model->presentation().notice().value_or(QString());
    EXPECT_TRUE(notice.startsWith(QStringLiteral("Imported 1 note. Couldn't import big.md: "))) << notice.toStdString();
    EXPECT_TRUE(notice.endsWith(QStringLiteral(" It came in as plain text."))) << notice.toStdString();

    // Before the storage choice nothing is asked.
    QTemporaryDir setupDir;
    // The storage service reads its configuration from a new, empty folder, so no choice has been
    // saved and the model is still waiting for one.
    auto pending = modelIn(setupDir, std::make_unique<StorageService>(StorageConfigurationStore(setupDir.path())));
    // The earlier panels are cleared so that only these two commands count. Since choose() records
    // a panel even when it has no answer, an empty list afterwards proves that neither command
    // opened one.
    prompter->panels.clear();
    await(NoteImport(*pending).importFiles());
    await(NoteImport(*pending).importFromEvernote());
    EXPECT_TRUE(prompter->panels.isEmpty());
}

// File › Import Files… in the application's own panel: two folders and a file picked together,
// by clicks in its list, come in as they are; neither folder is opened instead.
TEST_F(ImportCommands, ImportFilesTakesSeveralFoldersAndFilesInOnePanel)
{
    write(QStringLiteral("Picked/Recipes/one.md"), "# One");
    write(QStringLiteral("Picked/Trips/two.md"), "# Two");
    write(QStringLiteral("Picked/a.md"), "# A");
    // Stays in the folder without being clicked. If the panel passed on more than the selection,
    // it would turn up in the results at the end.
    write(QStringLiteral("Picked/left.md"), "# Left");
    const QString folder = outside.filePath(QStringLiteral("Picked"));
    // Replaces the scripted prompter with the one that shows a real dialog, so the clicks below go
    // through the application's own panel.
    model->presentation().readableCopies().setPrompter(std::make_shared<DialogPrompter>());
    QMenuBar bar;
    QUndoStack undo;
    AppCommands commands(bar, model.get(), undo);
    QAction *importFiles = nullptr;
    // Matched by its exact text, including the single ellipsis character. If the menu entry is
    // reworded, the pointer stays null and the test stops at the check below.
    for (QAction *action : commands.menu(QStringLiteral("File"))->actions())
        if (action->text() == QStringLiteral("Import Files\u2026"))
            importFiles = action;
    ASSERT_TRUE(importFiles && importFiles->isEnabled());

    QString button;
    bool closed = false;
    // Runs inside the panel's own loop: the failures are noted, and the panel always ends.
    const auto pick = [&](QFileDialog *dialog) {
        dialog->setDirectory(folder);
        QAbstractItemView *view = nullptr;
        // Qt's own file dialog holds both a list and a detail view under these object names and
        // shows one at a time. Clicks sent to the hidden one would select nothing, so the visible
        // one is taken.
        for (QAbstractItemView *candidate : dialog->findChildren<QAbstractItemView *>())
            if ((candidate->objectName() == QStringLiteral("listView") || candidate->objectName() == QStringLiteral("treeView"))
                && candidate->isVisible())
                view = candidate;
        // Looks the name up afresh on each call instead of keeping an index, because the dialog
        // fills and refreshes its model while events run. An invalid index means not listed yet,
        // or no view found.
        const auto row = [&](const QString &name) {
            if (!view)
                return QModelIndex();
            for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i) {
                const QModelIndex index = view->model()->index(i, 0, view->rootIndex());
                if (index.data().toString() == name)
                    return index;
            }
            return QModelIndex();
        };
        const QStringList names{QStringLiteral("Recipes"), QStringLiteral("Trips"), QStringLiteral("a.md")};
        // The dialog reads the folder in the background, so its rows appear only after events have
        // run. Nothing may be clicked until all three names are there.
        const bool listed = runEventsUntil(
            [&] { return std::all_of(names.begin(), names.end(), [&](const QString &n) { return row(n).isValid(); }); },
            QDeadlineTimer(30000));
        EXPECT_TRUE(listed) << "the panel lists the folder";
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        EXPECT_NE(field, nullptr);
        if (listed && field) {
            // A double click opens a folder, and the name field lets go of its name.
            const QPoint recipes = view->visualRect(row(names.front())).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, recipes);
            EXPECT_EQ(field->text(), names.front());
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, recipes);
            EXPECT_EQ(dialog->directory().absolutePath(), QDir(folder).filePath(names.front()));
            EXPECT_EQ(field->text(), QString());
            // Goes back up after the double click opened Recipes. The rows are waited for again,
            // since positions taken before the change of folder can't be relied on.
            dialog->setDirectory(folder);
            EXPECT_TRUE(runEventsUntil(
                [&] { return std::all_of(names.begin(), names.end(), [&](const QString &n) { return row(n).isValid(); }); },
                QDeadlineTimer(30000)));
            for (const QString &name : names) {
                // Scrolled into view before its rectangle is asked for. The rectangle of a row
                // outside the viewport lies outside it too, and the click would miss.
                view->scrollTo(row(name));
                // The plain first click replaces whatever was selected, and the Control clicks add
                // to it. With plain clicks throughout, only a.md would stay selected.
                QTest::mouseClick(view->viewport(), Qt::LeftButton,
                                  name == names.front() ? Qt::NoModifier : Qt::ControlModifier,
                                  view->visualRect(row(name)).center());
            }
            // Found by its role and not by its label, because the label is one of the things being
            // checked: it is kept in button and compared once the panel has closed.
            QPushButton *accept = nullptr;
            if (auto *buttons = dialog->findChild<QDialogButtonBox *>())
                for (QAbstractButton *b : buttons->buttons())
                    if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                        accept = qobject_cast<QPushButton *>(b);
            EXPECT_NE(accept, nullptr);
            EXPECT_EQ(field->text(), QStringLiteral("\"Recipes\" \"Trips\" \"a.md\"")) << "the field names the folders too";
            if (accept) {
                button = accept->text();
                EXPECT_TRUE(accept->isEnabled());
                EXPECT_TRUE(saveScreen(*dialog, QStringLiteral("import-files-panel.png")));
                {
                    // The block bounds the life of the dark scheme, so it is gone before the
                    // button is clicked. The new palette reaches the dialog through events, so the
                    // picture waits until the dialog's text colour equals the application's.
                    const DarkScheme dark;
                    const QColor text = QApplication::palette().color(QPalette::WindowText);
                    EXPECT_TRUE(runEventsUntil([&] { return dialog->palette().color(QPalette::WindowText) == text; },
                                               QDeadlineTimer(30000)));
                    EXPECT_TRUE(saveScreen(*dialog, QStringLiteral("import-files-panel-dark.png")));
                }
                QTest::mouseClick(accept, Qt::LeftButton);
            }
            closed = runEventsUntil([&] { return !dialog->isVisible(); }, QDeadlineTimer(30000));
        }
        // Reached when a step above failed or the click didn't close the panel. Without it
        // trigger() would not return and the test would hang instead of failing.
        if (dialog->isVisible())
            dialog->reject();
    };
    // A std::function declared first, so that the lambda can name itself when it sets the next
    // timer. It captures locals by reference, which holds because trigger() doesn't return before
    // the panel has ended.
    std::function<void()> find;
    find = [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            pick(dialog);
        else
            QTimer::singleShot(0, find); // not shown yet
    };
    // Has to be queued before trigger(), which blocks in the panel's event loop. The timer fires
    // inside that loop, and find puts itself back in the queue until the panel is the active modal
    // widget.
    QTimer::singleShot(0, find);
    importFiles->trigger();
    EXPECT_EQ(button, QStringLiteral("Import"));
    EXPECT_TRUE(closed) << "Import took the picked items";
    awaitUntil([&] { return !model->importRun().running(); });
    QStringList names;
    for (const Item &item : model->importRun().results())
        names << item.name;
    // The results come in the order of the clicks, folders and file mixed, each under its own
    // name. left.md is missing because it wasn't picked.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Recipes"), QStringLiteral("Trips"), QStringLiteral("a.md")}));
    EXPECT_EQ(model->presentation().notice(), QStringLiteral("Imported 3 notes."));
}

// An import writes far more of the library than the user then reads: once the run ended,
// the writer's connection holds none of those pages.
TEST_F(ImportCommands, AnImportEndsWithTheWritersPageCacheGivenBack)
{
    // Makes 200 files of 400 words each. A word such as w3x7 occurs in file 3 only, so the import
    // has 80,000 different words to store and touches many pages of the database.
    for (int n = 0; n < 200; ++n) {
        QStringList words;
        for (int w = 0; w < 400; ++w)
            words << QStringLiteral("w%1x%2").arg(n).arg(w);
        write(QStringLiteral("Many/%1.md").arg(n), words.join(u' ').toUtf8());
    }
    QMenuBar bar;
    QUndoStack undo;
    AppCommands commands(bar, model.get(), undo);
    QAction *importFiles = nullptr;
    for (QAction *action : commands.menu(QStringLiteral("File"))->actions())
        if (action->text() == QStringLiteral("Import Files\u2026"))
            importFiles = action;
    ASSERT_TRUE(importFiles && importFiles->isEnabled());
    prompter->answers = {{outside.filePath(QStringLiteral("Many"))}};
    importFiles->trigger();
    // trigger() returns while the import is still going on. The notice is waited for as well as
    // the end of the run, because the command sets it from the run's results.
    awaitUntil([&] { return model->presentation().notice() && !model->importRun().running(); });
    EXPECT_EQ(model->presentation().notice(), QStringLiteral("Imported 200 notes."));

    StoreWriter &writer = model->store().writerForTesting();
    // Runs on the writer's own queue, so the connection isn't read in the middle of a write, and
    // sync() brings the number back to this thread.
    const int cached = writer.queue().sync([&writer] {
        int used = 0, highest = 0;
        // SQLite reports the bytes its page cache holds for this connection. The final 0 leaves
        // the counters as they are.
        sqlite3_db_status(writer.db().handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
        return used;
    });
    // Without the release it holds a few MiB.
    EXPECT_LT(cached, 256 * 1024);
}

TEST_F(ImportCommands, EvernoteExportsAreCountedAndTheUnreadableNamed)
{
    // One panel with two exports whose names differ only in case, and between them a file that is
    // no export. This covers the refusal and the clash of notebook names in one run.
    prompter->answers = {{write(QStringLiteral("Trips.enex"), enexOf({QStringLiteral("A"), QStringLiteral("B")})),
                          write(QStringLiteral("notes.txt")),
                          write(QStringLiteral("trips.enex"), enexOf({QStringLiteral("C")}))}};
    await(NoteImport(*model).importFromEvernote());
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("These files aren't Evernote exports this version can read: notes.txt."));
    // The refused file doesn't hold up the others: two notes from the first export and one from
    // the second come in, while the error names notes.txt alone.
    EXPECT_EQ(model->presentation().notice(), QStringLiteral("Imported 3 notes."));
    QStringList names;
    for (const Notebook &n : model->organization().notebooks())
        names << n.name;
    // Notebook names are compared without regard to case, so "trips" clashes with "Trips" and gets
    // a number, keeping its own spelling.
    EXPECT_TRUE(names.contains(QStringLiteral("Trips")) && names.contains(QStringLiteral("trips 2"))) << qPrintable(names.join(","));

    // An export with no notes makes an empty notebook and no notice.
    model->presentation().setNotice(std::nullopt);
    prompter->answers = {{write(QStringLiteral("Empty.enex"), enexOf({}))}};
    await(NoteImport(*model).importFromEvernote());
    EXPECT_FALSE(model->presentation().notice());
}

// A note the store refuses to take leaves none of its tags behind: they are made with the note,
// and the tags of the notes that went in are theirs as before.
TEST_F(ImportCommands, AnEvernoteNoteThatIsntStoredLeavesNoTagOfItsOwn)
{
    // Broken brings a tag of its own and one that Fine also has; Fine lists that shared tag twice
    // in different spellings. What remains therefore shows both whether a refused note's tags go
    // with it and whether spellings are merged.
    const QByteArray enex = "<?xml version=\"1.0\"?><en-export>"
                            "<note><title>Broken</title><content><![CDATA[<en-note>x</en-note>]]></content>"
                            "<tag>fresh</tag><tag>shared</tag></note>"
                            "<note><title>Fine</title><content><![CDATA[<en-note>y</en-note>]]></content>"
                            "<tag>shared</tag><tag>Shared</tag></note></en-export>";
    const QString trip = write(QStringLiteral("Trip.enex"), enex);
    // The library refuses the one note, as a full or damaged store would.
    StoreWriter &writer = model->store().writerForTesting();
    // Installed on the writer's queue before the import starts. RAISE(ABORT) makes the insert of
    // the note titled exactly "Broken" fail with an error and undoes that statement, while the
    // insert of "Fine" passes.
    writer.queue().sync([&writer] {
        writer.db().execute("CREATE TRIGGER refuse_broken BEFORE INSERT ON notes WHEN NEW.title = 'Broken'"
                            " BEGIN SELECT RAISE(ABORT, 'refused'); END",
                            {});
    });
    QMenuBar bar;
    QUndoStack undo;
    AppCommands commands(bar, model.get(), undo);
    QAction *importEvernote = nullptr;
    for (QAction *action : commands.menu(QStringLiteral("File"))->actions())
        if (action->text() == QStringLiteral("Import from Evernote\u2026"))
            importEvernote = action;
    ASSERT_TRUE(importEvernote && importEvernote->isEnabled());
    prompter->answers = {{trip}};
    importEvernote->trigger();
    awaitUntil([&] { return model->presentation().notice() && !model->importRun().running(); });
    EXPECT_EQ(model->presentation().notice(), QStringLiteral("Imported 1 note. 1 couldn't be read and were left out."));

    // Read from the store and not from a list in the model, so a tag left with no note would show
    // up here.
    auto tags = model->store().organization().tags();
    await(tags);
    QStringList names;
    for (const Tag &tag : resultOf(tags))
        names << tag.name;
    EXPECT_EQ(names, QStringList{QStringLiteral("shared")}) << "no \"fresh\" left with no note";
    // The list as the command leaves it, read again after the import.
    const std::vector<NoteItemPtr> listed = model->noteList().items();
    // The two spellings led to one tag id, which the note carries once. A second entry would make
    // the comparison of tagIDs below fail.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->title(), QStringLiteral("Fine"));
    ASSERT_EQ(resultOf(tags).size(), 1u);
    EXPECT_EQ(listed[0]->tagIDs(), std::vector<QString>{resultOf(tags)[0].id}) << "once, by either spelling";
}

TEST_F(ImportCommands, DroppedFilesBecomeNotesAndProblemsAreNamed)
{
    // The .png holds plain text, yet it still becomes a note, so a drop goes by more than whether
    // the picture can be decoded. Both files count in the notice.
    await(model->attachDroppedFiles({url(write(QStringLiteral("photo.png"), "not really a png")),
                                     url(write(QStringLiteral("b.md"), "# B"))}));
    EXPECT_EQ(model->presentation().notice(), QStringLiteral("Imported 2 notes."));
    QDir().mkpath(outside.filePath(QStringLiteral("Folder")));
    // A folder dropped on the list is refused and named with the place that takes it, unlike
    // Import Files…, which turns a folder into a notebook.
    await(model->attachDroppedFiles({url(outside.filePath(QStringLiteral("Folder")))}));
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("Not everything came in: Folder (a folder; import it in settings \u203A import)."));

    emptyInbox();
    // Both messages are left over from the drops above. They are cleared so that the checks below
    // show that this drop says nothing at all.
    model->presentation().setNotice(std::nullopt);
    model->presentation().setErrorMessage(std::nullopt);
    // The ending is matched in any case, so .TOVRASEAL goes to the inbox like .tovraseal. The
    // inbox was emptied just before, which is why the count can be exactly 1.
    await(model->attachDroppedFiles({url(write(QStringLiteral("x.TOVRASEAL")))}));
    EXPECT_FALSE(model->presentation().notice());
    EXPECT_FALSE(model->presentation().errorMessage());
    EXPECT_EQ(SealedInbox::shared().pending().size(), 1);
    emptyInbox();
}

// An import waits on the media worker to measure a HEIC picture (up to a minute a file): it does
// so on a thread of its own, so that the pool's only thread (one core) is free for other work at
// every answer the worker holds back, whichever command started it.
TEST_F(ImportCommands, WhileAnImportWaitsOnTheMediaWorkerThePoolStillRuns)
{
    const QString picture = write(QStringLiteral("IMG_0001.heic"), HeldMediaWorker::heicStart());
    const QByteArray enex = "<?xml version=\"1.0\"?><en-export><note><title>Trip</title>"
                            "<content><![CDATA[<en-note>x</en-note>]]></content><resource><data encoding=\"base64\">"
                            + HeldMediaWorker::heicStart().toBase64() + "</data><mime>image/heic</mime></resource></note></en-export>";
    const QString trip = write(QStringLiteral("Trip.enex"), enex);
    // Hands the pool an empty job and waits for it. The fixture leaves the pool one thread, so the
    // job can finish only if the import isn't sitting on that thread.
    const auto poolRuns = [] {
        const QFuture<void> ran = SharedPool::async([] {});
        await(ran);
        return ran.isFinished();
    };
    // Every answer held in turn: the pool runs meanwhile; then the import ends as it would.
    const auto heldThrough = [&](const std::function<QFuture<void>()> &start) {
        HeldMediaWorker worker;
        const QFuture<void> done = start();
        const int held = worker.holdEachAnswer(done, [](const auto &c) { awaitUntil(c); },
                                               [&](int step) { EXPECT_TRUE(poolRuns()) << "while the worker holds answer " << step; });
        // Without this, a route that never reached the worker would pass with nothing checked,
        // since the pool test runs only while an answer is held.
        EXPECT_GT(held, 0) << "the import asked the worker";
        await(done);
    };
    // Each row is one way to start an import of the same picture, with the notice it should end
    // in. The command objects inside are temporaries that are gone once start returns, so the work
    // behind the future mustn't depend on them.
    const struct {
        const char *route;
        std::function<QFuture<void>(AppModel &)> start;
        QString notice;
    } rows[] = {
        {"File \u203A Import Files\u2026", [&](AppModel &m) {
             prompter->answers = {{picture}};
             return NoteImport(m).importFiles();
         },
         QStringLiteral("Imported 1 note.")},
        {"a file dropped on the note list", [&](AppModel &m) { return m.attachDroppedFiles({url(picture)}); },
         QStringLiteral("Imported 1 note.")},
        {"File \u203A Import from Evernote\u2026", [&](AppModel &m) {
             prompter->answers = {{trip}};
             return NoteImport(m).importFromEvernote();
         },
         QStringLiteral("Imported 1 note, 1 image and attachments.")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.route);
        // The first two rows end in the same words, so a notice left from the row before would
        // hide a command that said nothing.
        model->presentation().setNotice(std::nullopt);
        heldThrough([&] { return row.start(*model); });
        // The streamed part is evaluated only when the check fails, which is just when there is a
        // message to dereference.
        EXPECT_FALSE(model->presentation().errorMessage()) << model->presentation().errorMessage()->toStdString();
        EXPECT_EQ(model->presentation().notice(), row.notice);
    }

    // File › Import Library… of what came in, into another library.
    prompter->answers = {{outside.path()}};
    // Writes the library, by now holding one note from each of the three rows, into a new folder
    // below outside. That folder is then the input for the second library.
    await(LibraryCommands(*model).exportLibrary());
    // Found by the fixed start of its name. Exactly one match is required, since the import below
    // takes the first.
    const QStringList made = QDir(outside.path()).entryList({QStringLiteral("TovraNotes Library *")}, QDir::Dirs);
    ASSERT_EQ(made.size(), 1);
    QTemporaryDir otherDir;
    auto other = modelIn(otherDir);
    {
        SCOPED_TRACE("File \u203A Import Library\u2026");
        heldThrough([&] {
            prompter->answers = {{outside.filePath(made.front())}};
            return LibraryCommands(*other).importLibrary();
        });
        EXPECT_FALSE(other->presentation().errorMessage());
        ASSERT_TRUE(other->presentation().notice());
        // Three notes, one from each row above. Only the start of the notice is compared, as more
        // may follow the count.
        EXPECT_TRUE(other->presentation().notice()->startsWith(QStringLiteral("Imported 3 notes")))
            << other->presentation().notice()->toStdString();
    }
}

// No thread could be started for an import (thread, process or memory limits): each command says
// so in one sentence, and nothing came in.
TEST_F(ImportCommands, AnImportWithoutAThreadSaysSo)
{
    const QString note = write(QStringLiteral("a.md"), "# A");
    const QString trip = write(QStringLiteral("Trip.enex"), enexOf({QStringLiteral("T")}));
    // The four commands that start an import. The folder given to Import Library… holds no
    // library.json, so the same sentence for it shows that the missing thread is reported ahead of
    // anything about the folder's contents.
    const struct {
        const char *route;
        std::function<QFuture<void>()> start;
    } rows[] = {
        {"File \u203A Import Files\u2026", [&] {
             prompter->answers = {{note}};
             return NoteImport(*model).importFiles();
         }},
        {"a file dropped on the note list", [&] { return model->attachDroppedFiles({url(note)}); }},
        {"File \u203A Import from Evernote\u2026", [&] {
             prompter->answers = {{trip}};
             return NoteImport(*model).importFromEvernote();
         }},
        {"File \u203A Import Library\u2026", [&] {
             prompter->answers = {{outside.path()}};
             return LibraryCommands(*model).importLibrary();
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.route);
        model->presentation().setErrorMessage(std::nullopt);
        // Swaps the pool's way of starting a thread for one that reports failure, and keeps the
        // old one to put back.
        const SharedPool::ThreadStart before = SharedPool::setThreadStart([](QThread &, QThread::Priority) { return false; });
        const QFuture<void> done = row.start();
        // Put back as soon as the command has returned and before the wait, so only the thread
        // asked for during the call is refused and later work on the pool starts as usual.
        SharedPool::setThreadStart(before);
        await(done);
        EXPECT_EQ(model->presentation().errorMessage(), QString::fromLatin1(NoteImport::notStarted));
        EXPECT_FALSE(model->presentation().notice());
        // A run that couldn't start must not stay marked as running, or the next import would be
        // turned away. The loop relies on this, because its later rows start on the same model.
        EXPECT_FALSE(model->importRun().running());
        EXPECT_TRUE(model->noteList().items().empty());
    }
}

// An export that spells its ids in upper case (as another device or an older version may): File ›
// Import Library… finds this library's notebook and tag under their ids though both were renamed
// here, and the note's calendar card keeps its link to the local event.
TEST_F(ImportCommands, ImportLibraryMatchesIdsWrittenInUpperCase)
{
    // The lambda is called on the spot, so the stored notebook can be awaited and still be kept as
    // a const. Its id, as this library spells it, is what the imported note is compared with at
    // the end.
    const Notebook travel = [&] {
        auto made = model->store().organization().createNotebook(QStringLiteral("Travel"));
        await(made);
        return resultOf(made);
    }();
    const Tag rome = [&] {
        auto made = model->store().organization().createTag(QStringLiteral("Rome"));
        await(made);
        return resultOf(made);
    }();
    // Kept in the spelling ID::make() gives. The export writes the note's id in upper case, and
    // the checks look the note up by this spelling, so they pass only if the import brings the two
    // together.
    const QString noteID = ID::make();
    const QString eventID = ID::make();
    const QString linkID = ID::make();

    // The export: the notebook and tag under their names there, the note, its event card and
    // the local event it links to.
    LibraryArchive::Manifest manifest;
    // Same id in another case, but "Trips" here against "Travel" in the library. A match by name
    // would find nothing and add a notebook, so only a match by id keeps the count at two. The tag
    // is set up the same way.
    manifest.notebooks = {{travel.id.toUpper(), QStringLiteral("Trips"), std::nullopt}};
    manifest.tags = {{rome.id.toUpper(), QStringLiteral("Roma"), std::nullopt, QStringLiteral("#AABBCC")}};
    // The note's references to its notebook and its tag are in upper case too, so they have to be
    // brought to the library's spelling along with its own id. The path is relative to the export
    // folder and must name the file written below.
    manifest.notes = {{noteID.toUpper(), travel.id.toUpper(), QStringLiteral("Flight"), Instant(1.6e9), Instant(1.6e9),
                       std::nullopt, false, {rome.id.toUpper()}, QStringLiteral("notes/flight.json")}};
    LibraryArchive::LocalEventEntry event;
    event.id = eventID;
    event.draft.title = QStringLiteral("Flight to Rome");
    event.draft.time = EventTime::timed(Instant(1.6e9 + 3600), Instant(1.6e9 + 7200));
    event.createdAt = event.updatedAt = Instant(1.6e9);
    manifest.localEvents = {event};
    // Joins the note to the event. Only the note's id is in upper case here; the ids of the link
    // and the event stay as they were made.
    manifest.localEventLinks = {{linkID, noteID.toUpper(), eventID, Instant(1.6e9), std::nullopt}};
    Block card;
    // The card in the text names the link and not the event, so it leads to the event in two
    // steps: card to link, link to event. It stays whole only if the link keeps its id, which is
    // checked at the end.
    card.kind = BlockKind::eventRef(EventBlock{linkID});
    NoteJSON::Note file;
    file.title = QStringLiteral("Flight");
    file.document = Blocks::build({card});
    write(QStringLiteral("Export/notes/flight.json"), NoteJSON::encode(file));
    write(QStringLiteral("Export/library.json"), LibraryArchive::encode(manifest));

    QMenuBar bar;
    QUndoStack undo;
    AppCommands commands(bar, model.get(), undo);
    QAction *importLibrary = nullptr;
    for (QAction *action : commands.menu(QStringLiteral("File"))->actions())
        if (action->text() == QStringLiteral("Import Library\u2026"))
            importLibrary = action;
    ASSERT_TRUE(importLibrary && importLibrary->isEnabled());
    prompter->answers = {{outside.filePath(QStringLiteral("Export"))}};
    importLibrary->trigger();
    // Ends on either message, so a failed import shows its error at once instead of running out
    // the wait.
    awaitUntil([&] { return model->presentation().notice() || model->presentation().errorMessage(); });
    ASSERT_FALSE(model->presentation().errorMessage()) << model->presentation().errorMessage()->toStdString();
    EXPECT_TRUE(model->presentation().notice()->startsWith(QStringLiteral("Imported 1 note")))
        << model->presentation().notice()->toStdString();

    auto summary = model->store().notes().summary(noteID);
    await(summary);
    // Compares with the id the library had before the import, so a second notebook made under the
    // upper-case id would fail here as well as in the count.
    EXPECT_EQ(resultOf(summary).notebookID, travel.id);
    EXPECT_EQ(resultOf(summary).tagIDs, std::vector<QString>{rome.id});
    auto notebooks = model->store().organization().notebooks();
    await(notebooks);
    EXPECT_EQ(resultOf(notebooks).size(), 2u) << "the default notebook and Travel, no new one";
    auto tags = model->store().organization().tags();
    await(tags);
    EXPECT_EQ(resultOf(tags).size(), 1u) << "Rome, no new one";
    EXPECT_EQ(resultOf(tags)[0].id, rome.id);
    EXPECT_EQ(resultOf(tags)[0].color, QStringLiteral("#AABBCC")) << "the export's colour for the tag that had none";

    auto links = model->store().calendar().calendarLinks(noteID);
    await(links);
    ASSERT_EQ(resultOf(links).size(), 1u);
    EXPECT_EQ(resultOf(links)[0].id, linkID);
    // The stored link refers to the event by a key made from its id and not by the bare id, so the
    // expected value goes through the same function.
    EXPECT_EQ(resultOf(links)[0].eventKey, LocalCalendar::key(eventID));
    EXPECT_TRUE(resultOf(links)[0].isLive());
}

} // namespace
