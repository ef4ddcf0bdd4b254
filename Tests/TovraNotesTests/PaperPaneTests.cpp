/*
 * Checks the paper note's pane on two levels. The first tests put a PaperPane over a fake editor
 * handle, whose signals and flags drive the save indicator, the export menu and the page sidebar.
 * The later ones install the real editor, open a paper note in the main window and judge it by its
 * widgets, its pixels and the stored settings. Open and closing editors are kept in lists that
 * outlive a window, so the window fixture waits for the closing ones and then empties both.
 * Loading, saving and sliding end on later turns of the event loop, which is why many checks
 * follow a wait.
 */
#include "PaneTestSupport.h"
#include "TestSupport.h"
#include "VaultAppSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Views/NotePane/NoteStatusBar.h"
#include "TovraCore/FeatureFlags.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraPaperEditor/PaperCanvasView.h"
#include "TovraPaperEditor/PaperEditorHandle.h"
#include "TovraPaperEditor/PaperEditorView.h"
#include "TovraPaperEditor/PaperPageSidebar.h"
#include "TovraPaperEditor/PaperToolStrip.h"
#include "TovraPaperEditor/PaperTools.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraNotes/Views/NotePane/PaperPane.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Services/LockTriggers.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/List/TagChips.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"
#include "TovraNotes/Views/Settings/SettingsWindow.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Support/ColorScheme.h"
#include "TovraNotes/Support/AppAppearance.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QSettings>
#include <QtGui/QAccessible>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QPointingDevice>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

using namespace tovra;
using namespace tovra::test;

// Covers all four combinations of the two flags. Once a save has failed, `editable` makes no
// difference.
TEST(PaperPane, AFailedSaveComesBeforeEditableAndReadOnly)
{
    struct Case {
        bool failed;
        bool editable;
        NoteStatusBar::SaveIndicator shown;
    };
    const NoteStatusBar::SaveIndicator failed{QStringLiteral("Not saved \u2014 will retry"),
                                              QStringLiteral("exclamationmark.triangle.fill"), true};
    const std::vector<Case> cases{
        {true, true, failed},
        {true, false, failed},
        {false, true, {QStringLiteral("Saved automatically"), QStringLiteral("checkmark.circle"), false}},
        {false, false, {QStringLiteral("Read only"), QStringLiteral("eye"), false}},
    };
    for (const Case &c : cases) {
        // The two failed cases show the same text, so the suffix is what tells them apart in a
        // failure message.
        SCOPED_TRACE(c.shown.text.toStdString() + (c.editable ? " editable" : " read-only"));
        EXPECT_EQ(PaperPane::saveIndicator(c.failed, c.editable), c.shown);
    }
}

namespace {

// Stands in for the editor behind a pane. The revision and the autosave error change separately,
// each with its own signal, so a test can move one and leave the other alone.
class FakePaperEditor : public PaperEditorHandle {
public:
    int revision() const override { return m_revision; }
    bool isEditable() const override { return editable; }
    std::optional<QString> autosaveError() const override { return m_error; }
    void change()
    {
        // Counted before the signal, so that a slot reading revision() gets the new number.
        ++m_revision;
        emit revisionChanged();
    }
    void setError(std::optional<QString> error)
    {
        // Stored before the signal for the same reason: the pane reads autosaveError() back. An
        // empty value clears the error.
        m_error = std::move(error);
        emit autosaveErrorChanged();
    }
    // Has no signal of its own, so a test sets it before it builds the pane.
    bool editable = true;

private:
    int m_revision = 0;
    std::optional<QString> m_error;
};

class PaperPaneRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // An ordinary one-paragraph note is enough here, because the panes get the fake editor and
        // not one made for the note's document.
        auto made = model.store().notes().createNote(std::nullopt, QStringLiteral("Sketches"),
                                                     paragraphs({QStringLiteral("x")}));
        await(made);
        noteID = resultOf(made).id;
        await(model.load());
    }
    std::unique_ptr<Settings> settings() const
    {
        // Each call makes a new object over the same file in the test's folder. A value stored
        // through one can thus be read through the next, and the user's own settings are not
        // touched.
        return std::make_unique<Settings>(
            std::make_unique<QSettings>(dir.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat));
    }
    std::unique_ptr<EditorSession> session()
    {
        // The session comes back already loaded. The test that asked for it closes it at its end.
        auto made = std::make_unique<EditorSession>(noteID);
        await(made->load(model.editorHost(), 15, false));
        return made;
    }
    static QStringList items(PaperPane &pane)
    {
        QStringList titles;
        // Takes the titles in menu order, so that comparing the lists also checks the order.
        for (QAction *action : pane.exportMenu()->menu()->actions())
            titles << action->text();
        return titles;
    }

    QTemporaryDir dir;
    // Declared after the folder so that the store inside it is gone before the folder is deleted.
    AppModel model{tickingStore(dir)};
    QString noteID;
    FakePaperEditor editor;
};

} // namespace

TEST_F(PaperPaneRows, TheIndicatorFollowsTheAutosavesErrorWithoutADocumentChange)
{
    // The session and the settings are declared before the panes built on them, and so outlive
    // them.
    auto opened = session();
    auto stored = settings();
    PaperPane pane(notePaneParts(model), *opened, editor, *stored, {}, {});
    EXPECT_EQ(pane.statusBar()->shownSave().text, QStringLiteral("Saved automatically"));
    editor.setError(QStringLiteral("disk full"));
    EXPECT_EQ(pane.statusBar()->shownSave().text, QStringLiteral("Not saved \u2014 will retry"))
        << "a failed save never reads as saved";
    // A new revision while the error stands must not bring back "Saved automatically"; only
    // clearing the error does.
    editor.change();
    EXPECT_EQ(pane.statusBar()->shownSave().text, QStringLiteral("Not saved \u2014 will retry"));
    editor.setError(std::nullopt);
    EXPECT_EQ(pane.statusBar()->shownSave().text, QStringLiteral("Saved automatically"));

    // A second handle is needed because the first pane's editor is editable.
    FakePaperEditor readOnly;
    readOnly.editable = false;
    PaperPane other(notePaneParts(model), *opened, readOnly, *stored, {}, {});
    EXPECT_EQ(other.statusBar()->shownSave().symbol, QStringLiteral("eye"));
    opened->close();
}

TEST_F(PaperPaneRows, SevenExportItemsInOrderAlsoForATrashedNote)
{
    const QStringList expected{QStringLiteral("Print\u2026"),
                               QStringLiteral("Export as PDF\u2026"),
                               QStringLiteral("Export Pages as PNG\u2026"),
                               QStringLiteral("Export as HTML\u2026"),
                               QStringLiteral("Export as Markdown\u2026"),
                               QStringLiteral("Export as Notability Note\u2026"),
                               QStringLiteral("Send Encrypted\u2026")};
    int printed = 0;
    QString sent;
    // Only two commands are filled in. The rest stay empty functions, which is what leaves "Export
    // as PDF" listed but disabled below.
    PaperExportCommands commands;
    commands.print = [&printed] { ++printed; };
    commands.sendEncrypted = [&sent](const QString &id) { sent = id; };
    auto stored = settings();

    // Trashed before the session is loaded, so that the session starts out as one of a trashed
    // note.
    await(model.notes().trashNotes({noteID}));
    auto trashed = session();
    ASSERT_TRUE(trashed->isTrashed());
    PaperPane pane(notePaneParts(model), *trashed, editor, *stored, commands, {});
    pane.resize(900, 600);
    // isVisible() is false for every child of a window that isn't shown. Without this the banner's
    // check would fail and the checks for hidden parts would pass without proving anything.
    pane.show();
    EXPECT_EQ(items(pane), expected);
    EXPECT_TRUE(pane.findChild<QWidget *>(QStringLiteral("trashBanner"))->isVisible());

    const QList<QAction *> actions = pane.exportMenu()->menu()->actions();
    // Triggering only queues the print, so the count is still 0 on the next line and becomes 1
    // once the event loop has run. Item 6, sending, runs within trigger() itself.
    actions[0]->trigger();
    EXPECT_EQ(printed, 0) << "printing starts on the next turn";
    awaitUntil([&] { return printed == 1; });
    actions[6]->trigger();
    EXPECT_EQ(sent, noteID) << "sending names the pane's note at once";
    EXPECT_FALSE(actions[1]->isEnabled()) << "an operation this build lacks is listed, not offered";

    // The header has no task badge and a one-line title; the bar only the indicator.
    EXPECT_FALSE(pane.header()->findChild<QWidget *>(QStringLiteral("taskBadge"))->isVisible());
    EXPECT_FALSE(pane.statusBar()->relatedMenu()->isVisible());
    EXPECT_FALSE(pane.statusBar()->backlinksMenu()->isVisible());
    EXPECT_FALSE(pane.statusBar()->wordCount());

    EXPECT_TRUE(saveScreen(pane, QStringLiteral("paper-pane.png")));
    trashed->close();
}

TEST_F(PaperPaneRows, HidingThePageSidebarHoldsForTheNextPaperNoteAndAfterARelaunch)
{
    auto opened = session();
    {
        auto fresh = settings();
        PaperPane first(notePaneParts(model), *opened, editor, *fresh, {}, {});
        // These panes are never shown, so isVisible() would be false either way. isHidden() tells
        // whether the sidebar itself was hidden.
        EXPECT_FALSE(first.pageSidebar()->isHidden()) << "shown on a fresh install";
        // Made before the click, so it has to be told of the change. The pane `next`, made after
        // it, only has to read the stored value.
        PaperPane second(notePaneParts(model), *opened, editor, *fresh, {}, {});
        first.sidebarToggle()->click();
        EXPECT_TRUE(first.pageSidebar()->isHidden());
        EXPECT_TRUE(second.pageSidebar()->isHidden()) << "an open pane follows the choice";
        PaperPane next(notePaneParts(model), *opened, editor, *fresh, {}, {});
        EXPECT_TRUE(next.pageSidebar()->isHidden());
        EXPECT_EQ(next.sidebarToggle()->toolTip(), QStringLiteral("Show Pages"));
    }
    // The first settings object and its panes ended with the block above; this one starts from the
    // file, as a new launch would.
    auto relaunched = settings();
    EXPECT_FALSE(relaunched->showsPageSidebar());
    PaperPane later(notePaneParts(model), *opened, editor, *relaunched, {}, {});
    EXPECT_TRUE(later.pageSidebar()->isHidden());
    later.sidebarToggle()->click();
    // Read through yet another object, which shows that the click was stored and not merely kept
    // by the pane.
    EXPECT_TRUE(settings()->showsPageSidebar());
    opened->close();
}

namespace {

// A paper note open in its editor in the main window, as a user first sees one.
class PaperNoteWindow : public OneNoteWindow {
protected:
    // The order matters. The base destroys the window, which sets the note closing; the wait lets
    // that finish while the model still exists; only then are the lists emptied.
    void TearDown() override
    {
        OneNoteWindow::TearDown();
        // The note's close seals and stores its ink into the model's store: the model stays
        // until it has, as quitting waits for it.
        awaitUntil([] { return PaperEditors::closing().empty(); });
        // Undoes installEditor(). The factory, the lists and the active editor are reached through
        // static functions, so anything left in them would meet the next test.
        PaperEditors::setFactory(nullptr);
        PaperEditors::open().clear();
        PaperEditors::closing().clear();
        ActivePaperEditor::shared().setEditor(nullptr);
    }
    // A member, so that the flag is set before the test's body starts and holds until after
    // TearDown().
    ScopedEnv flags{FeatureFlags::environmentKey, QByteArray("paperNotesV065")};
};

} // namespace

// Input to a window of the application keeps an unlocked library open however it comes: a pen on
// the paper canvas (taken as a pen, so no mouse press is made of it), text an input method
// composed, a key taken as a shortcut. Each route, on a session of its own, comes four minutes
// into a five-minute limit; the check at five minutes then finds the library in use.
TEST_F(PaperNoteWindow, PenInputMethodTextAndShortcutKeysKeepTheLibraryUnlocked)
{
    // Comes before the note is selected, so that a factory is in place when the pane needs its
    // editor.
    PaperEditors::installEditor();
    openWindow(QStringLiteral("Sketches"), PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt),
               QSize(1240, 820));
    select(noteID);
    PaperEditorView *view = nullptr;
    // The editor's view appears some time after the selection, so each try looks it up anew and
    // `view` keeps the one found.
    awaitUntil([&] { return (view = window->findChild<PaperEditorView *>()) && view->isVisible(); });
    PaperCanvasView &canvas = *view->canvas();
    canvas.choose(PaperTool::pen);
    // Qt gives a window's shortcuts their keys only while that window is active, so the Escape
    // route below depends on this.
    window->activateWindow();
    awaitUntil([&] { return QApplication::activeWindow() == window.get(); });
    auto *list = window->findChild<NoteListView *>();
    ASSERT_TRUE(list);
    // A key without modifiers taken as a shortcut (a sheet's Escape, a list's Delete) never
    // reaches a widget as a key press; with modifiers, the modifiers' own presses do.
    QAction escape;
    // The action is a local and the window outlives the test's body; QAction's destructor takes it
    // off the window.
    escape.setShortcut(QKeySequence(Qt::Key_Escape));
    window->addAction(&escape);
    int escapes = 0;
    QObject::connect(&escape, &QAction::triggered, &escape, [&escapes] { ++escapes; });

    QPointingDevice pen(QStringLiteral("test pen"), 78, QInputDevice::DeviceType::Stylus,
                        QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    const QString page = canvas.editor().pages().front().id;
    // Points are given in the page's coordinates and mapped to the viewport, which receives the
    // event. A release carries no pressure and no held button, while its changed button is still
    // the left one.
    const auto tablet = [&](QEvent::Type type, QPointF at) {
        const QPointF w = canvas.widgetPoint(page, at);
        const bool up = type == QEvent::TabletRelease;
        QTabletEvent event(type, &pen, w, canvas.viewport()->mapToGlobal(w), up ? 0 : 0.4, 0, 0, 0, 0, 0,
                           Qt::NoModifier, Qt::LeftButton, up ? Qt::NoButton : Qt::LeftButton);
        QCoreApplication::sendEvent(canvas.viewport(), &event);
        EXPECT_TRUE(event.isAccepted()) << "taken as a pen, so no mouse event is made of it";
    };
    struct Route {
        const char *name;
        std::function<void()> send;
    };
    const Route routes[] = {
        {"pen", [&] {
             // Counted first because the finished stroke is to add exactly one object. It may
             // arrive after the release, hence the wait.
             const std::size_t before = canvas.editor().pages().front().objects.size();
             tablet(QEvent::TabletPress, {100, 100});
             tablet(QEvent::TabletMove, {160, 140});
             tablet(QEvent::TabletRelease, {220, 180});
             awaitUntil([&] { return canvas.editor().pages().front().objects.size() == before + 1; });
         }},
        {"input method", [&] {
             // The text arrives as one committed string with no key press, so watching keys alone
             // would miss it.
             QLineEdit *field = list->searchField();
             field->setFocus();
             QInputMethodEvent composed;
             composed.setCommitString(QStringLiteral("日記"));
             QCoreApplication::sendEvent(field, &composed);
             EXPECT_EQ(field->text(), QStringLiteral("日記"));
         }},
        {"shortcut", [&] {
             // The count proves the key was taken by the action. Had it reached a widget as a
             // plain press, this route would test something else.
             QTest::keyClick(window.get(), Qt::Key_Escape);
             EXPECT_EQ(escapes, 1) << "the key went to the shortcut";
         }},
    };
    HeldVaultFolder folder;
    double now = 0;
    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        // A new session for each route, so that the activity noted by one can't keep the next one
        // open.
        VaultSession session(folder.store, Vault::Opened{}, folder.defaults, nullptr, false);
        // The hooks for concealing, restarting and saving do nothing here, so a session that did
        // lock would fail the check below without disturbing the test's own window.
        session.concealWindows = [] {};
        session.restart = [] {};
        session.saveForLock = [](AppModel *, const std::shared_ptr<VaultStore> &) { return QtFuture::makeReadyFuture(); };
        // Takes `now` by reference, so moving the variable moves the session's clock. The variable
        // is declared outside the loop and outlives every session.
        session.wallClock = [&now] { return Instant(now); };
        session.start(nullptr);
        session.noteActivity(Instant(1000));
        now = 1000 + 4 * 60;
        route.send();
        // The last use noted by hand is at 1000, the route comes at 1240 and the check at 1300. If
        // the route counted, the library has been idle for 60 seconds; if it didn't, for 300,
        // which is the whole limit.
        session.checkInactivity(Instant(1000 + 5 * 60));
        EXPECT_FALSE(session.locking());
    }
}

// At the window's first size and at its narrowest the paper tool bar and the pen's row are one
// line each with every text whole, the first size showing the whole of both ("Recognise Shapes"
// too); at the narrowest the page sidebar gives way to the canvas, the stored choice untouched,
// and comes back when the window widens. In both schemes.
TEST_F(PaperNoteWindow, TheToolBarAndPenRowAreOneLineAndThePagesGiveWayAtTheNarrowest)
{
    PaperEditors::installEditor();
    openWindow(QStringLiteral("Sketches"), PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt),
               QSize(1240, 820));
    select(noteID);
    PaperEditorView *view = nullptr;
    awaitUntil([&] { return (view = window->findChild<PaperEditorView *>()) && view->isVisible(); });
    ASSERT_TRUE(view);
    view->canvas()->choose(PaperTool::pen);
    EXPECT_EQ(view->pageLabel()->text(), QStringLiteral("Page 1 of 1"));
    // Measures only after the layouts have settled, since a resize may leave the old geometry in
    // place until then.
    const auto oneLine = [&](const char *where) {
        settleLayouts();
        EXPECT_EQ(view->toolBar()->height(), 34) << where;
        EXPECT_EQ(view->toolRowLine()->height(), 26) << where;
        // Direct children only: their geometry is given in the bar's own coordinates, while that
        // of deeper widgets is relative to another parent and can't be compared with the bar's
        // rectangle.
        for (QToolBar *line : {view->toolBar(), view->toolRowLine()})
            for (QWidget *item : line->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (item->isVisible() && !item->size().isEmpty()) {
                    EXPECT_TRUE(line->rect().contains(item->geometry()))
                        << where << ": " << item->metaObject()->className() << " " << item->toolTip().toStdString();
                }
    };
    // Reads the name a screen reader would get; a widget without an accessible interface gives an
    // empty string.
    const auto named = [](QWidget *widget) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(QAccessible::Name) : QString();
    };
    oneLine("first size");
    EXPECT_FALSE(paperStripOverflow(*view->toolBar())->isVisible()) << "the first size holds the whole bar";
    EXPECT_FALSE(paperStripOverflow(*view->toolRowLine())->isVisible()) << "the first size holds the whole pen row";
    QCheckBox *recognise = nullptr;
    for (QCheckBox *box : view->toolRowLine()->findChildren<QCheckBox *>(Qt::FindDirectChildrenOnly))
        if (box->text() == QStringLiteral("Recognise Shapes"))
            recognise = box;
    ASSERT_TRUE(recognise);
    EXPECT_TRUE(recognise->isVisible()) << "on the row, not in its overflow menu";
    // As wide as its size hint or wider, so the label isn't cut.
    EXPECT_GE(recognise->width(), recognise->sizeHint().width());
    EXPECT_TRUE(view->pageSidebar()->isVisible());
    // The toggle is named after what a click will do, so it says "Hide Pages" while the pages are
    // shown.
    EXPECT_EQ(named(view->sidebarToggle()), QStringLiteral("Hide Pages"));
    EXPECT_EQ(named(view->exportMenu()), QStringLiteral("Export"));
    ASSERT_TRUE(view->exportMenu()->isVisible());
    EXPECT_EQ(view->exportMenu()->defaultAction()->menu()->actions().size(), 7);

    // The larger of the window's set minimum and the one its layout asks for. Below either of
    // them, the check that the window keeps this width could not hold.
    const int narrowest = std::max(window->minimumWidth(), window->minimumSizeHint().width());
    window->resize(narrowest, 820);
    oneLine("narrowest");
    EXPECT_FALSE(view->pageSidebar()->isVisible()) << "the canvas keeps its room";
    EXPECT_GE(view->canvas()->width(), PaperEditorView::leastCanvasWidth);
    // A new Settings reads the stored choice, which may differ from what the window shows at this
    // width.
    EXPECT_TRUE(Settings().showsPageSidebar()) << "giving way is not a choice";
    EXPECT_EQ(named(view->sidebarToggle()), QStringLiteral("Show Pages")) << "what a click does";
    EXPECT_EQ(window->width(), narrowest);
    // Widening alone brings the pages back, with no click, because the stored choice still says to
    // show them.
    window->resize(1240, 820);
    settleLayouts();
    EXPECT_TRUE(view->pageSidebar()->isVisible());

    // At the narrowest, "Show Pages" shows them there; "Hide Pages" then stores the choice that
    // a wider window keeps.
    window->resize(narrowest, 820);
    settleLayouts();
    // The stored choice is already "show" here, so this click changes only what is seen at this
    // width.
    view->sidebarToggle()->click();
    // The sidebar slides, and its visibility and the widths around it are settled only when the
    // slide has ended.
    awaitUntil([&] { return !view->sidebarSliding(); });
    settleLayouts();
    EXPECT_TRUE(view->pageSidebar()->isVisible()) << "asked for where it gave way";
    EXPECT_TRUE(Settings().showsPageSidebar());
    EXPECT_EQ(named(view->sidebarToggle()), QStringLiteral("Hide Pages"));
    EXPECT_EQ(window->width(), narrowest) << "the window keeps its width";
    oneLine("narrowest, pages asked for");
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("paper-note-window-narrowest-pages.png"), Widths::asShown));
    // With the pages shown, the same button now hides them, and this time the choice is stored.
    // That is why widening the window below doesn't bring them back.
    view->sidebarToggle()->click();
    awaitUntil([&] { return !view->sidebarSliding(); });
    EXPECT_FALSE(view->pageSidebar()->isVisible());
    EXPECT_FALSE(Settings().showsPageSidebar());
    EXPECT_EQ(named(view->sidebarToggle()), QStringLiteral("Show Pages"));
    window->resize(1240, 820);
    settleLayouts();
    EXPECT_FALSE(view->pageSidebar()->isVisible()) << "the choice holds wider";
    view->sidebarToggle()->click();
    awaitUntil([&] { return !view->sidebarSliding(); });
    EXPECT_TRUE(Settings().showsPageSidebar());
    EXPECT_TRUE(view->pageSidebar()->isVisible());

    // The bar's toggle stores the choice.
    view->sidebarToggle()->click();
    awaitUntil([&] { return !view->sidebarSliding(); });
    settleLayouts();
    EXPECT_FALSE(Settings().showsPageSidebar());
    EXPECT_FALSE(view->pageSidebar()->isVisible());
    EXPECT_EQ(named(view->sidebarToggle()), QStringLiteral("Show Pages"));
    // Ends with the pages shown and stored as shown, which is also the state the two pictures are
    // taken in.
    view->sidebarToggle()->click();
    awaitUntil([&] { return !view->sidebarSliding(); });
    settleLayouts();
    EXPECT_TRUE(Settings().showsPageSidebar());
    EXPECT_TRUE(view->pageSidebar()->isVisible());

    EXPECT_TRUE(saveScreen(*window, QStringLiteral("paper-note-window.png")));
    // A local, so it is in force for the dark picture and ends with the test.
    const DarkScheme scheme;
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("paper-note-window-dark.png")));
}

namespace {

// No desktop preference: the stored appearance alone decides.
class NoDesktopScheme : public ColorSchemeSource {
public:
    // Gives the controller nothing to follow from the desktop, so the result doesn't depend on the
    // machine the test runs on.
    ColorSchemePreference preference() const override { return ColorSchemePreference::none; }
};

// A tag chip paints its capsule behind its text.
std::optional<QColor> chipFill(const QWidget &widget)
{
    // The palette doesn't tell the capsule's colour, so it is taken from the chip's own look.
    // Other widgets give no colour of their own.
    if (const auto *chip = dynamic_cast<const TagChipFrame *>(&widget))
        return chip->look().fill;
    return std::nullopt;
}

} // namespace

// Settings › Appearance › Dark, then Light, while a paper note with tags is open: every text of
// the note window and of the Settings window follows at once, as at start, read from the
// widgets' palettes, for each tool's row.
TEST_F(PaperNoteWindow, ALiveChangeOfSchemeReachesEveryText)
{
    // Keeps the style and palette from before the test and puts them back however the test ends, a
    // failed ASSERT included. It is declared first and so runs last, after the controller and the
    // settings window are gone.
    struct Restore {
        QString style = QApplication::style()->name();
        QPalette palette = QApplication::palette();
        ~Restore()
        {
            // The palette is set after the style because setting a style may change the
            // application's palette.
            Settings().setAppearance(QString());
            QApplication::setStyle(style);
            QApplication::setPalette(palette);
        }
    } restore;
    AppearanceController appearance(std::make_unique<NoDesktopScheme>());
    appearance.start(std::make_unique<Settings>());
    // Starts from a known scheme, so the change to dark below is a real one.
    Settings().setAppearance(QStringLiteral("light"));

    PaperEditors::installEditor();
    openWindow(QStringLiteral("Sketches"), PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt),
               QSize(1240, 820));
    OrganizationController &tags = model->organization();
    // Three tags for three kinds of chip: a light fill, a dark fill and no colour set.
    for (const char *name : {"travel", "2026", "plain"})
        await(tags.addTag(QString::fromUtf8(name), {noteID}));
    // Colours are set by id while the test knows names. The tags must have been added by now; an
    // unknown name gives an empty id.
    const auto idOf = [&](const char *name) {
        for (const Tag &tag : tags.tags())
            if (tag.name == QLatin1String(name))
                return tag.id;
        return QString();
    };
    await(tags.setTagColor(idOf("travel"), QStringLiteral("#BEDCF4"))); // a light fill, dark text in light
    await(tags.setTagColor(idOf("2026"), QStringLiteral("#7A3EB1")));   // a dark fill, light text
    select(noteID);
    PaperEditorView *view = nullptr;
    awaitUntil([&] { return (view = window->findChild<PaperEditorView *>()) && view->isVisible(); });
    ASSERT_TRUE(view);
    NoteHeader *header = window->findChild<NoteHeader *>();
    ASSERT_TRUE(header);
    // Checking the texts before all three chips exist would pass without having looked at them.
    awaitUntil([&] { return header->findChildren<QWidget *>(QStringLiteral("tagChip")).size() == 3; });
    SettingsWindow settings(true, true);
    settings.setCurrentIndex(3);
    settings.show();

    // Goes through four tools because each puts its own controls in the row. Comparing with an
    // empty list makes a failure print the texts at fault. The shape tool is chosen again at the
    // end, so the pictures of all phases show the same row.
    const auto readable = [&](const QString &phase) {
        for (const PaperTool tool : {PaperTool::pen, PaperTool::shape, PaperTool::lasso, PaperTool::text}) {
            view->canvas()->choose(tool);
            settleLayouts();
            SCOPED_TRACE((phase + QLatin1Char(' ') + PaperTools::rawValue(tool)).toStdString());
            EXPECT_EQ(unreadableTexts(*window, chipFill), QStringList());
        }
        EXPECT_EQ(unreadableTexts(settings), QStringList()) << phase.toStdString();
        view->canvas()->choose(PaperTool::shape);
        settleLayouts();
        EXPECT_TRUE(saveScreen(*window, QStringLiteral("paper-scheme-%1.png").arg(phase)));
        EXPECT_TRUE(saveScreen(*header, QStringLiteral("note-header-tags-%1.png").arg(phase), Widths::asShown));
    };
    // The look before any change, as a baseline. The round back to light shows that nothing of the
    // dark scheme stays behind.
    readable(QStringLiteral("light"));
    for (const char *mode : {"dark", "light"}) {
        Settings().setAppearance(QString::fromLatin1(mode));
        // No wait stands between the setting and this check: the controller must have followed by
        // the time setAppearance() returns. If it hasn't, the checks of the texts would mean
        // nothing.
        ASSERT_EQ(appearance.current(), appearanceFromRaw(QString::fromLatin1(mode)));
        readable(QString::fromLatin1(mode) + QStringLiteral("-live"));
    }
}

// A picture put on a page is drawn again after the app starts anew on the same library: a fresh
// store, attachment service and window open the note as at start, and the picture's place shows
// its pixels, not an empty box.
TEST_F(PaperNoteWindow, APictureOnAPageIsDrawnAfterARestart)
{
    PaperEditors::installEditor();
    openWindow(QStringLiteral("Sketches"), PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt),
               QSize(1240, 820));
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(QColor(220, 20, 20));
    // PNG keeps the colour exactly, so the pixel test can rely on it.
    const QString file = dir.path() + QStringLiteral("/red.png");
    ASSERT_TRUE(red.save(file));
    // Looks at `window` when called, so after the restart the same helper finds the new window's
    // canvas.
    const auto canvasOf = [&] {
        select(noteID);
        PaperEditorView *view = nullptr;
        awaitUntil([&] { return (view = window->findChild<PaperEditorView *>()) && view->isVisible(); });
        return view->canvas();
    };
    // Gives false while the page is empty or its first object is no picture, so it can serve as
    // the condition of a wait.
    const auto drawsRed = [](PaperCanvasView &canvas) {
        const PaperPage &page = canvas.editor().pages().front();
        const PaperImage *picture = page.objects.empty() ? nullptr : page.objects.front().image();
        if (!picture)
            return false;
        const QImage shot = canvas.viewport()->grab().toImage();
        const QPoint middle =
            canvas.widgetPoint(page.id, {picture->x + picture->width / 2, picture->y + picture->height / 2}).toPoint();
        // Tests the pixel at the picture's middle with some room for drawing: 220, 20, 20 passes,
        // while white or any grey fails because its three channels are equal.
        const QColor c = shot.pixelColor(middle);
        return c.red() > 180 && c.green() < 80 && c.blue() < 80;
    };
    {
        // The pointer lives only in this block, since the canvas goes with the window below.
        PaperCanvasView *canvas = canvasOf();
        ASSERT_EQ(canvas->editor().insertImages({IncomingResource::file(file)}, std::nullopt, std::nullopt).size(), 1u);
        awaitUntil([&] { return drawsRed(*canvas); });
        // Both must be done before the window closes: the import of the picture's file and the
        // writing of the page that refers to it. The restarted app has only the library to read
        // from.
        ASSERT_TRUE(model->resources().finishImportsSynchronously());
        ASSERT_TRUE(canvas->editor().flushSynchronously());
    }
    // Window, closing editors, model: the same order as in TearDown(), for a closing note still
    // stores into the model's store.
    window.reset();
    awaitUntil([] { return PaperEditors::closing().empty(); });
    model.reset();

    // The same folder under a new store. openWindow() can't be used here, as it would create a
    // second note.
    model = std::make_shared<AppModel>(tickingStore(dir));
    await(model->load());
    window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
    window->resize(1240, 820);
    window->show();
    // The old pointer led into the destroyed window. It must be replaced before canvasOf() runs,
    // because select() reads the session through it.
    detail = window->findChild<DetailView *>();
    ASSERT_TRUE(detail);
    PaperCanvasView *canvas = canvasOf();
    // The object comes with the loaded page, so its count is checked at once. Its pixels may come
    // later and are waited for.
    ASSERT_EQ(canvas->editor().pages().front().objects.size(), 1u);
    awaitUntil([&] { return drawsRed(*canvas); });
}
