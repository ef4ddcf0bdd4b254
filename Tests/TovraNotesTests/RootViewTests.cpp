/*
 * Opens the main window and single views over a model whose store sits in a temporary folder, and
 * checks what shows, what takes the keyboard and what is written back. The usual path runs both
 * ways: a test sets a property on the model's presentation and looks for the sheet, alert or
 * notice, then closes that and expects the property to be cleared. Effects that happen within the
 * call are checked on the next line, while those that pass through the store, the event loop or a
 * timer are awaited first. Settings, the sealed inbox, the signal hub and the quit work are shared
 * by the whole process, so state left in them can reach a later test.
 */
#include "PaneTestSupport.h"
#include "TaskTestSupport.h"
#include "TestSupport.h"
#include "AccessibilityProbe.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/SealedSending.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/NotePane/MultiSelectionView.h"
#include "TovraNotes/Views/Common/NameSheet.h"
#include "TovraNotes/Views/Common/PassingNotice.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/TaskInspector/MissedRemindersSheet.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorView.h"
#include "TovraNotes/Tasks/TaskPopovers.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraNotes/Services/SealedInbox.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/QuitWork.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SignalHub.h"

#include "TovraFoundation/ID.h"

#include <QtCore/QUuid>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>

using namespace tovra;
using namespace tovra::test;

namespace {

// Gives each test its own store, settings folder and loaded model. The window is not made here: a
// test calls open() when it wants one, so it can first put state on the model and see how a new
// window picks it up.
class Root : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The preferences live in this test's folder, not the user's.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        // Waits for the load, so that a window opened by a test starts from a loaded model and not
        // from the loading page.
        await(model->load());
    }
    void TearDown() override
    {
        // The window goes first, while the model its views work with is still alive. The events it
        // leaves queued then run before the fixture's members are destroyed.
        window.reset();
        QCoreApplication::processEvents();
    }
    // Shows a new main window and returns the root view inside it, or null if there is none, which
    // is why callers assert on it first. The window owns the returned view, so the pointer is good
    // until TearDown or a second open().
    RootView *open()
    {
        window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
        // A fixed size gives the columns, the notice and the saved pictures the same room on each
        // run.
        window->resize(1240, 820);
        window->show();
        return window->findChild<RootView *>();
    }

    // Members are destroyed in reverse order: window, then model, then the folder with the store,
    // then the settings folder. Keep that order when adding members, since the model must not
    // outlive the files under it.
    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    std::shared_ptr<AppModel> model = std::make_shared<AppModel>(tickingStore(dir));
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_F(Root, ThePanelLayoutChoosesTheColumnsAndFollowsTheSplitView)
{
    // A stored layout and the columns it should show. The note column has no flag because it stays
    // visible in each case. "sideways" is no known layout and shows the same columns as "all".
    struct Case {
        QString stored;
        bool sidebar;
        bool list;
    };
    const std::vector<Case> cases{
        {QStringLiteral("all"), true, true},
        {QStringLiteral("noSidebar"), false, true},
        {QStringLiteral("noteOnly"), false, false},
        {QStringLiteral("sideways"), true, true},
        {QString(), true, true},
    };
    RootView *root = open();
    ASSERT_TRUE(root);
    EXPECT_TRUE(MainWindow::anyOnScreen());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // Written through a separate Settings object, yet the columns are checked straight after
        // with no event loop in between: the root view must follow the change within this call.
        Settings().setPanelLayout(c.stored);
        EXPECT_EQ(root->sidebar()->isVisible(), c.sidebar);
        EXPECT_EQ(root->noteList()->isVisible(), c.list);
        EXPECT_TRUE(root->detail()->isVisible());
    }
    EXPECT_EQ(panelLayoutFromRaw(QStringLiteral("noteOnly")), PanelLayout::noteOnly);

    // Collapsing the sidebar by its handle stores "noSidebar".
    Settings().setPanelLayout(QStringLiteral("all"));
    // Index 0 is the sidebar and index 2 the column that takes over its width. The total stays the
    // same, so the splitter has nothing to scale: sizes of 200, 300, 740, 0, say, become 0, 300,
    // 940, 0.
    QList<int> sizes = root->columns()->sizes();
    sizes[2] += sizes[0];
    sizes[0] = 0;
    root->columns()->setSizes(sizes);
    // QSplitter does not emit splitterMoved for setSizes, only for a moved handle, so the signal
    // is sent by hand to stand for the end of a drag.
    emit root->columns()->splitterMoved(0, 1);
    EXPECT_EQ(Settings().panelLayout(), QStringLiteral("noSidebar"));
    // Only a main window counts: not the Tasks window, nor one without a name.
    QWidget tasks;
    tasks.setObjectName(QStringLiteral("tasks"));
    tasks.show();
    QWidget unnamed;
    unnamed.show();
    // Two other top-level windows are still visible at this point, so the answer can turn false
    // only if they are left out of the count.
    window->hide();
    EXPECT_FALSE(MainWindow::anyOnScreen());
}

TEST_F(Root, MaintenanceLocksTheColumnsButNotTheAgenda)
{
    RootView *root = open();
    // The text set here becomes the title of the veil, and having a text at all is what turns
    // maintenance on. Setting nullopt further down ends it.
    model->presentation().setMaintenance(QStringLiteral("Encrypting your notes\u2026"));
    EXPECT_FALSE(root->detail()->isEnabled());
    EXPECT_FALSE(root->noteList()->isEnabled());
    ASSERT_TRUE(root->maintenanceOverlay()->isVisible());
    EXPECT_EQ(root->maintenanceOverlay()->findChild<QLabel *>(QStringLiteral("title"))->text(),
              QStringLiteral("Encrypting your notes\u2026"));
    // The title and the explanation are joined by a line break into one name, so a screen reader
    // gets both from the veil itself.
    EXPECT_EQ(root->maintenanceOverlay()->accessibleName(),
              QStringLiteral("Encrypting your notes\u2026\nEditing is paused until it's done."));
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("main-maintenance.png"), Widths::asShown));

    EXPECT_EQ(root->agendaAction()->toolTip(), QStringLiteral("Show Agenda"));
    EXPECT_FALSE(root->agendaAction()->icon().isNull()) << "the calendar symbol on the Agenda button";
    root->agendaAction()->trigger();
    EXPECT_TRUE(model->presentation().showingAgenda());
    EXPECT_TRUE(root->agenda()->isVisible());
    EXPECT_EQ(root->agendaAction()->toolTip(), QStringLiteral("Hide Agenda"));
    // The veil leaves the agenda uncovered: a click there reaches the agenda, one on the note the veil.
    const auto hitAt = [&](QWidget *column) {
        // A column just shown may not have been laid out yet. With a width of 0 its centre would
        // map to the wrong spot, so the helper waits for a real width before it asks which widget
        // lies there.
        awaitUntil([&] { return column->width() > 0; });
        return root->childAt(column->mapTo(root, column->rect().center()));
    };
    // The veil is resized after the agenda has taken its column. Until its right edge lies left of
    // the agenda, a hit test there could still find the veil.
    awaitUntil([&] { return root->maintenanceOverlay()->geometry().right() < root->agenda()->mapTo(root, QPoint()).x(); });
    QWidget *agendaHit = hitAt(root->agenda());
    // childAt returns the innermost widget at the point, which may be a child of the agenda, so an
    // ancestor counts as a hit too. The check on the note below works the same way.
    EXPECT_TRUE(agendaHit == root->agenda() || root->agenda()->isAncestorOf(agendaHit));
    QWidget *noteHit = hitAt(root->detail());
    EXPECT_TRUE(noteHit == root->maintenanceOverlay() || root->maintenanceOverlay()->isAncestorOf(noteHit));

    model->presentation().setMaintenance(std::nullopt);
    EXPECT_TRUE(root->detail()->isEnabled());
    EXPECT_FALSE(root->maintenanceOverlay()->isVisible());

    // Dragging the agenda shut closes it; showing it again gives it back its width.
    QList<int> sizes = root->columns()->sizes();
    // The agenda is the column at index 3. Its width goes to the note and the handle's signal is
    // sent by hand, as for the sidebar above; a width of 0 then has to reach the model as "agenda
    // not showing".
    sizes[2] += sizes[3];
    sizes[3] = 0;
    root->columns()->setSizes(sizes);
    emit root->columns()->splitterMoved(0, 3);
    EXPECT_FALSE(model->presentation().showingAgenda());
    root->agendaAction()->trigger();
    // The splitter last held 0 for this column, so merely making the agenda visible would leave it
    // without width. Showing it has to assign a size as well.
    EXPECT_GT(root->columns()->sizes()[3], 0);
}

TEST_F(Root, ClosingAnAlertClearsItsPropertyAndTheNotebookSheetCreates)
{
    RootView *root = open();
    model->presentation().setErrorMessage(QStringLiteral("Couldn't create the notebook"));
    ASSERT_TRUE(root->errorAlert());
    EXPECT_EQ(root->errorAlert()->text(), QStringLiteral("Something went wrong"));
    EXPECT_EQ(root->errorAlert()->informativeText(), QStringLiteral("Couldn't create the notebook"));
    // The button press must write back to the model. If the message stayed set, the model would
    // still claim an alert that is no longer on screen.
    root->errorAlert()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(model->presentation().errorMessage());

    // Messages can name files from elsewhere: they show as typed, even where they look like markup.
    const QString named = QStringLiteral("Not everything came in: <b>Plans</b>.html (not read).");
    model->presentation().setErrorMessage(named);
    ASSERT_TRUE(root->errorAlert());
    EXPECT_EQ(linesShowingAsTyped(*root->errorAlert(), named), 1);
    root->errorAlert()->button(QMessageBox::Ok)->click();

    // Cleared elsewhere, an alert closes.
    model->presentation().setErrorMessage(QStringLiteral("Couldn't add the location"));
    // A guarded pointer, because clearing the message may delete the box. The check below accepts
    // either outcome, deleted or merely hidden.
    QPointer<QMessageBox> shown = root->errorAlert();
    ASSERT_TRUE(shown);
    model->presentation().setErrorMessage(std::nullopt);
    EXPECT_FALSE(shown && shown->isVisible());
    EXPECT_FALSE(root->errorAlert());

    model->presentation().setShowingHistory(QStringLiteral("some-note"));
    ASSERT_TRUE(root->historySheet());
    root->historySheet()->reject();
    EXPECT_FALSE(model->presentation().showingHistory());

    using Request = PresentationController::TaskDialogRequest;
    // Both windows look at the same taskDialog property, and the origin tells them which one
    // should answer. Here the request stays set but opens no sheet in the main window; the next
    // one, with origin main, does.
    model->presentation().setTaskDialog(Request::make(Request::Context::global(), Request::Origin::tasks));
    EXPECT_FALSE(root->taskSheet()) << "the Tasks window's request is left to it";
    model->presentation().setTaskDialog(Request::make(Request::Context::global(), Request::Origin::main));
    ASSERT_TRUE(root->taskSheet());
    root->taskSheet()->reject();
    EXPECT_FALSE(model->presentation().taskDialog());

    model->presentation().setCreatingNotebook(true);
    NameSheet *sheet = root->notebookSheet();
    ASSERT_TRUE(sheet);
    // The two spaces in front and the tab behind are to be dropped, so the notebook awaited below
    // is named exactly "Travel".
    sheet->nameField()->setText(QStringLiteral("  Travel\t"));
    sheet->commit();
    // The flag falls as soon as the sheet commits, while the notebook itself is written through
    // the store and turns up later, hence the wait that follows.
    EXPECT_FALSE(model->presentation().isCreatingNotebook());
    awaitUntil([&] {
        const auto &notebooks = model->organization().notebooks();
        return std::any_of(notebooks.begin(), notebooks.end(),
                           [](const Notebook &n) { return n.name == QStringLiteral("Travel"); });
    });
}

// A notice shows in the window over the foot of the columns and leaves the keyboard where it
// was: nothing modal opens, typing goes on in the field, and screen readers hear it as an alert.
// A click takes it away, and so does its time running out; a new one takes its place.
TEST_F(Root, ThePassingNoticeLeavesTheKeyboardAndGoes)
{
    RootView *root = open();
    window->activateWindow();
    // Qt reports a focus widget only for the active window. Without this wait the focus checks
    // below could fail for reasons that have nothing to do with the notice.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *field = new QLineEdit(root->detail());
    field->show();
    field->setFocus();
    awaitUntil([&] { return QApplication::focusWidget() == field; });
    QTest::keyClicks(field, QStringLiteral("before "));

    // Made before the notice is set, so that it is already listening when the alert event is sent.
    AccessibilityProbe probe;
    const QString imported = QStringLiteral("Imported <i>Plans</i>.html.");
    model->presentation().setNotice(imported);
    PassingNotice *notice = root->notice();
    ASSERT_TRUE(notice && notice->isVisible());
    EXPECT_FALSE(notice->isWindow()) << "in the main window, not a window of its own";
    EXPECT_EQ(linesShowingAsTyped(*notice, imported), 1) << "shown as typed, never as markup";
    EXPECT_FALSE(probe.about(notice, QAccessible::Alert).empty()) << "screen readers are told";
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(notice);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->role(), QAccessible::AlertMessage);
    EXPECT_EQ(read->text(QAccessible::Name), imported);
    // Over the foot of the columns, inside the window, above the note.
    EXPECT_TRUE(root->rect().contains(notice->geometry()));
    EXPECT_GT(notice->geometry().center().y(), root->rect().center().y());
    // The hit is the notice itself, which shows both that it lies above the columns and that no
    // child widget covers its centre and takes the click.
    EXPECT_EQ(root->childAt(notice->geometry().center()), notice);
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("main-notice.png"), Widths::asShown));
    {
        // The inner block limits the dark scheme to this one picture; the checks after it run in
        // the scheme used before.
        DarkScheme dark;
        EXPECT_TRUE(saveScreen(*window, QStringLiteral("main-notice-dark.png"), Widths::asShown));
    }

    // The keys go to whichever widget has the focus now, not to the field by name. Had the notice
    // taken the focus, "after" would be missing from the field's text.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("after"));
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->text(), QStringLiteral("before after"));
    EXPECT_EQ(model->presentation().notice(), imported);

    // A click on it takes it away; the keyboard stays in the field.
    QTest::mouseClick(notice, Qt::LeftButton, {}, notice->rect().center());
    EXPECT_FALSE(model->presentation().notice());
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), field);

    // A new notice takes the place of the one shown; cleared elsewhere it goes.
    model->presentation().setNotice(QStringLiteral("Copied."));
    model->presentation().setNotice(QStringLiteral("Picture saved"));
    // Read through the pointer fetched for the first notice: the same widget is reused with a new
    // text, so holding on to it across notices is valid.
    EXPECT_EQ(notice->text(), QStringLiteral("Picture saved"));
    model->presentation().setNotice(std::nullopt);
    EXPECT_FALSE(notice->isVisible());

    // Left alone, it goes by itself.
    model->presentation().setNotice(QStringLiteral("Copied."));
    ASSERT_TRUE(notice->isVisible());
    // Waits on the model's property and not on the widget, since the timeout has to clear the
    // state as well as hide the notice.
    awaitUntil([&] { return !model->presentation().notice(); });
    EXPECT_FALSE(notice->isVisible());
}

// The launch puts its notice on the model before the window exists ("Encryption is off: …"
// after a relaunch): the window shows it as it opens.
TEST_F(Root, ANoticeLeftByTheLaunchShowsAsTheWindowOpens)
{
    const QString off = QStringLiteral("Encryption is off: your notes are stored readable again.");
    // Set before any view exists, so no view can hear this change. The window has to read the
    // current value while it opens.
    model->presentation().setNotice(off);
    RootView *root = open();
    PassingNotice *notice = root->notice();
    ASSERT_TRUE(notice);
    awaitUntil([&] { return notice->isVisible(); });
    EXPECT_EQ(notice->text(), off);
}

TEST(NameSheetTest, BlankNamesDoNothingAndEscapeCloses)
{
    std::vector<QString> committed;
    NameSheet sheet(QStringLiteral("New Tag"), QStringLiteral("Add"), QString(),
                    [&](const QString &name) { committed.push_back(name); });
    sheet.show();
    sheet.nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet.actionButton()->isEnabled());
    // Return in the field is a second way to commit besides the button, so disabling the button
    // alone would not keep a blank name out.
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(committed.empty());
    EXPECT_TRUE(sheet.isVisible());
    // Spaces at both ends go but a line break stays: from " a b\n " the leading space and the one
    // after the break are cut, and trimming stops at the break.
    EXPECT_EQ(NameSheet::trimmed(QStringLiteral(" a b\n ")), QStringLiteral("a b\n"));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(committed.empty());
}

TEST(NameSheetTest, ALongTitleWrapsAndShowsAsTyped)
{
    // A tag name of the longest kind that looks like markup.
    const QString parent = QStringLiteral("<b>Quarterly</b> plans and reviews and the targets of every team for the year");
    // The title puts the parent's name between curly quotes, so the markup-like part sits in the
    // middle of the text. The search below compares the whole string, tags included.
    const QString title = QStringLiteral("New Tag in \u201c") + parent + QStringLiteral("\u201d");
    NameSheet sheet(title, QStringLiteral("Create"), QString(), [](const QString &) {});
    sheet.show();
    QLabel *headline = nullptr;
    for (QLabel *label : sheet.findChildren<QLabel *>())
        if (label->text() == title)
            headline = label;
    ASSERT_TRUE(headline);
    EXPECT_EQ(headline->textFormat(), Qt::PlainText);
    EXPECT_TRUE(headline->wordWrap());
    // Every line of it has room inside the sheet.
    sheet.layout()->activate();
    EXPECT_LE(headline->geometry().right(), sheet.rect().right());
    // The label must be at least as tall as its text needs at the width it was given, or the last
    // wrapped lines would be cut off.
    EXPECT_GE(headline->height(), headline->heightForWidth(headline->width()));
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("name-sheet-long-title.png")));
}

namespace {

// Counts how often the sending is discarded and still lets the real discard run, so the sheet and
// the model behave as they would with the base class.
class CountedSending : public SealedSending {
public:
    using SealedSending::SealedSending;
    void discard() override
    {
        ++discards;
        SealedSending::discard();
    }
    int discards = 0;
};

} // namespace

TEST_F(Root, SealedFilesOpenOneAtATimeAfterTheSheetBeforeCloses)
{
    RootView *root = open();
    PresentationController &presentation = model->presentation();
    SealedInbox &inbox = SealedInbox::shared();
    // The path of the receipt being shown, or an empty string when there is none, so that one
    // comparison covers both states.
    const auto receiving = [&] { return presentation.sealedReceipt() ? presentation.sealedReceipt()->path() : QString(); };
    // Paths of this run's own: the inbox (one per process) ignores a path it received moments ago,
    // which a repeated run would send again.
    const QString in = QStringLiteral("/in/") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('/');

    inbox.receive({QUrl::fromLocalFile(in + QStringLiteral("first.tovraseal"))});
    EXPECT_EQ(receiving(), in + QStringLiteral("first.tovraseal"));
    ASSERT_TRUE(root->sealedReceiveSheet());
    EXPECT_TRUE(saveScreen(*root->sealedReceiveSheet(), QStringLiteral("sealed-receive-sheet.png")));
    inbox.receive({QUrl::fromLocalFile(in + QStringLiteral("second.tovraseal"))});
    EXPECT_EQ(receiving(), in + QStringLiteral("first.tovraseal")) << "waits while a receipt is shown";
    EXPECT_EQ(inbox.pending(), QStringList{in + QStringLiteral("second.tovraseal")});
    // Closing the first sheet clears its receipt and brings up the waiting file within the same
    // call. The sheet has to be fetched again afterwards, since the old pointer belongs to the
    // dialog that is closing.
    root->sealedReceiveSheet()->reject();
    EXPECT_EQ(receiving(), in + QStringLiteral("second.tovraseal"));
    ASSERT_TRUE(root->sealedReceiveSheet());
    EXPECT_TRUE(root->sealedReceiveSheet()->isVisible()) << "a fresh sheet, not the closing one";
    root->sealedReceiveSheet()->reject();
    EXPECT_FALSE(presentation.sealedReceipt());

    // Two files queued behind a send sheet come one after the other once it closes, which
    // stops the sending once.
    auto sending = std::make_shared<CountedSending>(QStringLiteral("n1"), QStringLiteral("Trip"));
    presentation.setSealedSending(sending);
    ASSERT_TRUE(root->sealedSendSheet());
    inbox.receive({QUrl::fromLocalFile(in + QStringLiteral("third.tovraseal"))});
    inbox.receive({QUrl::fromLocalFile(in + QStringLiteral("fourth.tovraseal"))});
    // A file handed straight to the presentation, past the inbox, must wait as well. It joins the
    // same queue behind the two before it, which makes three pending.
    presentation.receiveSealedFile(in + QStringLiteral("extra.tovraseal"));
    EXPECT_FALSE(presentation.sealedReceipt());
    EXPECT_EQ(inbox.pending().size(), 3);
    root->sealedSendSheet()->reject();
    EXPECT_EQ(sending->discards, 1);
    EXPECT_FALSE(presentation.sealedSending());
    // Each pass closes one sheet and thereby opens the next, so the loop proves the order of
    // arrival: third, fourth, extra.
    for (const QString &file : {in + QStringLiteral("third.tovraseal"), in + QStringLiteral("fourth.tovraseal"),
                                in + QStringLiteral("extra.tovraseal")}) {
        EXPECT_EQ(receiving(), file);
        ASSERT_TRUE(root->sealedReceiveSheet());
        root->sealedReceiveSheet()->reject();
    }
    EXPECT_FALSE(presentation.sealedReceipt());
    EXPECT_TRUE(inbox.pending().isEmpty());
    // Checked again after the receipts have come and gone, because closing them must not discard
    // the earlier sending a second time.
    EXPECT_EQ(sending->discards, 1);
}

TEST_F(Root, TheHubsRequestsAskForTheTasksAndCalendarWindows)
{
    RootView *root = open();
    Recorded<QString> requested(root, &RootView::windowRequested);
    emit SignalHub::shared().showTasks();
    emit SignalHub::shared().showCalendar();
    ASSERT_EQ(requested.count(), 2);
    EXPECT_EQ(std::get<0>(requested.calls[0]), QStringLiteral("tasks"));
    EXPECT_EQ(std::get<0>(requested.calls[1]), QStringLiteral("calendar"));
}

TEST(DetailBeforeLoad, LoadingWithoutADescriptionThenNoNoteSelected)
{
    QTemporaryDir dir;
    // The model is deliberately not loaded yet. It is declared before the view, so the view is
    // destroyed first.
    AppModel model(tickingStore(dir));
    DetailView detail(notePaneParts(model), model, {});
    EXPECT_EQ(detail.shown()->objectName(), QStringLiteral("loading"));
    EXPECT_EQ(detail.shown()->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Loading\u2026"));
    EXPECT_FALSE(detail.shown()->findChild<QLabel *>(QStringLiteral("message")));
    EXPECT_EQ(detail.shown()->findChild<QLabel *>(QStringLiteral("symbol"))->property("symbol"),
              QStringLiteral("note.text"));
    await(model.load());
    // The same view changes its page when the load ends. shown() is asked anew each time, as a
    // page kept from before the load may be gone.
    EXPECT_EQ(detail.shown()->objectName(), QStringLiteral("noNoteSelected"));
    EXPECT_FALSE(detail.pane());
}

// Views hold their controllers weakly: once the library has closed they read and change nothing.
TEST(ViewsAfterTheLibrary, DoNothingOnceTheModelIsGone)
{
    QTemporaryDir dir;
    // Held by pointer so that it can be destroyed in the middle of the test, while the three views
    // below live on.
    auto model = std::make_unique<AppModel>(tickingStore(dir));
    auto created = model->store().notes().createNote(std::nullopt, QStringLiteral("Kept"));
    await(created);
    const QString id = resultOf(created).id;
    await(model->load());
    await(model->notes().setPinned({id}, true));
    DetailView detail(notePaneParts(*model), *model, {});
    NoteListView list(noteListParts(*model));
    MultiSelectionView several(model->notes(), model->organization(), model->noteList(), model->search());
    several.setIDs({id});
    QMimeData files;
    // No such file is created: whether the list accepts the drop is decided without the file being
    // there.
    files.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("dropped.txt")))});
    // Both answers must be true while the model lives. Otherwise the false ones after the reset
    // would prove nothing.
    ASSERT_TRUE(several.allPinned());
    ASSERT_TRUE(list.acceptsDrop(&files));

    model.reset();
    EXPECT_FALSE(several.allPinned());
    EXPECT_FALSE(list.acceptsDrop(&files));
    EXPECT_FALSE(list.rowModel()->canFetchMore({}));
    // There is nothing to compare here; the call just has to return without reaching for the
    // destroyed controllers.
    several.refresh();
}

// Files dropped on the list are still being attached when the window goes: the quit waits for them.
TEST(DroppedFiles, AQuitWaitsForTheirImport)
{
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QTemporaryDir dir;
    AppModel model(tickingStore(dir));
    await(model.load());
    const QString path = dir.filePath(QStringLiteral("dropped.md"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("# Dropped") > 0);
    // Closing flushes the buffered text to disk, so the import reads the full content.
    file.close();

    QFuture<void> attaching = noteListParts(model).attachFiles({QUrl::fromLocalFile(path)});
    // Asked before the future is awaited, while the import is still under way. The work must be
    // registered by the time attachFiles returns, or a quit right after the drop would miss it.
    EXPECT_TRUE(QuitWork::running().contains(QStringLiteral("an import")));
    await(attaching);
    EXPECT_EQ(model.presentation().notice(), QStringLiteral("Imported 1 note."));
    // The entry may leave the list slightly after the future finishes, so its removal is awaited
    // and not checked at once.
    awaitUntil([] { return !QuitWork::running().contains(QStringLiteral("an import")); });
}

TEST_F(Root, AMissedReminderHoldsItsSheetUntilDismissed)
{
    RootView *root = open();
    auto made =
        model->store().notes().createNote(std::nullopt, QStringLiteral("Home"), paragraphs({QStringLiteral("Fix")}));
    await(made);
    TaskRecord task;
    task.id = ID::make();
    task.noteID = resultOf(made).id;
    task.blockID = ID::make();
    task.title = QStringLiteral("Call the plumber");
    await(model->store().tasks().perform(TaskCommand::Create{task, 0}, ID::make()));
    Reminder reminder;
    reminder.id = ID::make();
    reminder.taskID = task.id;
    // A moment already past, so reconcile finds the reminder overdue and reports it as missed
    // without the test having to wait for a clock.
    reminder.kind = Reminder::Kind::absolute(Instant::now().adding(-60));
    await(model->store().tasks().perform(TaskCommand::SetReminders{task.id, {reminder}}, ID::make()));
    // The records were written straight to the store. The task controller has to read them before
    // the reminders are reconciled, so keep these two calls in this order.
    await(model->tasks().reloadAll());
    await(model->reminders().reconcile());

    QPointer<QDialog> sheet = root->missedSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("missedTitle"))->text(), QStringLiteral("Call the plumber"));
    EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("missed-reminders-sheet.png")));
    sheet->reject();
    EXPECT_TRUE(sheet->isVisible()) << "closing writes nothing, so the sheet stays";
    // root->missedSheet() is held as a plain QDialog, and the cast reaches its Done button. Unlike
    // reject(), that button settles the reminder: both lists empty and the sheet goes.
    static_cast<MissedRemindersSheet *>(sheet.data())->doneButton()->click();
    EXPECT_TRUE(model->reminders().missed().empty());
    EXPECT_TRUE(model->reminders().inAppAlerts().empty());
    EXPECT_FALSE(sheet && sheet->isVisible());
}

// A reminder coming due while the user types in the main window: its sheet shows without taking
// the keys, so the words stay in the field and no Space presses its buttons.
TEST_F(Root, AReminderComingDueWhileTypingLeavesTheKeysInTheField)
{
    RootView *root = open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *field = new QLineEdit(root->detail());
    field->show();
    field->setFocus();
    awaitUntil([&] { return QApplication::focusWidget() == field; });
    auto made =
        model->store().notes().createNote(std::nullopt, QStringLiteral("Home"), paragraphs({QStringLiteral("Fix")}));
    await(made);
    TaskRecord task;
    task.id = ID::make();
    task.noteID = resultOf(made).id;
    task.blockID = ID::make();
    task.title = QStringLiteral("Call the plumber");
    await(model->store().tasks().perform(TaskCommand::Create{task, 0}, ID::make()));
    Reminder reminder;
    reminder.id = ID::make();
    reminder.taskID = task.id;
    reminder.kind = Reminder::Kind::absolute(Instant::now().adding(-60));
    await(model->store().tasks().perform(TaskCommand::SetReminders{task.id, {reminder}}, ID::make()));
    await(model->tasks().reloadAll());
    await(model->reminders().reconcile());
    QPointer<QDialog> sheet = root->missedSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    for (const QChar c : QStringLiteral("fix the sink")) {
        // Lets a pending focus change take effect before each key, and the key then goes to the
        // widget that has the focus at that moment. If the sheet took the focus, letters would go
        // missing from the field and a space could press a button.
        QCoreApplication::processEvents();
        if (QWidget *focus = QApplication::focusWidget())
            QTest::keyClick(focus, c.toLatin1());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("fix the sink"));
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_TRUE(sheet && sheet->isVisible());
    // Fails only when both lists are empty, so it is enough that the reminder is still held in one
    // of them.
    EXPECT_FALSE(model->reminders().missed().empty() && model->reminders().inAppAlerts().empty())
        << "no key dismissed the reminder";
}

// A failure met by a sync while the user types: the alert shows, without the keys, and is read
// out; the words stay in the field and no Space closes it unread.
TEST_F(Root, ASyncAlertWhileTypingLeavesTheKeysInTheField)
{
    RootView *root = open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *field = new QLineEdit(root->detail());
    field->show();
    field->setFocus();
    awaitUntil([&] { return QApplication::focusWidget() == field; });
    AccessibilityProbe probe;
    // Enters through the sync host, yet ends up in the same errorMessage property and the same
    // alert as other failures. Pressing OK therefore clears it in the usual way.
    model->syncHost().syncAlert(QStringLiteral("Couldn't sync the notes"));
    QPointer<QMessageBox> alert = root->errorAlert();
    ASSERT_TRUE(alert && alert->isVisible());
    EXPECT_FALSE(probe.about(alert, QAccessible::Alert).empty());
    // The text contains a space on purpose: with the focus on the alert's OK button, that key
    // would press it and close the message.
    for (const QChar c : QStringLiteral("one two")) {
        QCoreApplication::processEvents();
        if (QWidget *focus = QApplication::focusWidget())
            QTest::keyClick(focus, c.toLatin1());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("one two"));
    EXPECT_TRUE(alert && alert->isVisible()) << "still there to be read";
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("Couldn't sync the notes"));
    alert->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(model->presentation().errorMessage());
}

TEST_F(Root, ATaskRowsDetailsInItsNoteDontNameThatNote)
{
    open();
    auto made =
        model->store().notes().createNote(std::nullopt, QStringLiteral("Home"), paragraphs({QStringLiteral("Fix")}));
    await(made);
    TaskRecord task;
    task.id = ID::make();
    task.noteID = resultOf(made).id;
    task.blockID = ID::make();
    task.title = QStringLiteral("Call the plumber");
    await(model->store().tasks().perform(TaskCommand::Create{task, 0}, ID::make()));
    await(model->tasks().reloadAll());

    // The row's details button, as the note's editor asks for it.
    QWidget anchor(window.get());
    model->tasks().showTaskDetails(task.id, &anchor, nullptr);
    QWidget *popover = model->taskPopovers().current(TaskPopovers::Kind::details);
    ASSERT_TRUE(popover);
    auto *inspector = popover->findChild<TaskInspectorView *>();
    ASSERT_TRUE(inspector);
    awaitUntil([&] { return inspector->showsForm(); });
    // Asks whether the button would show if the inspector did, so the result does not depend on
    // the popover being on screen.
    EXPECT_FALSE(inspector->noteButton()->isVisibleTo(inspector));
    // Closed by hand while the anchor it was opened for still exists.
    model->taskPopovers().close(TaskPopovers::Kind::details);
}
