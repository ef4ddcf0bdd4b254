/*
 * Runs the detail side of the main window over a store holding one note, and checks that it shows
 * the right view for the selection: a pane for a single note, one view for several, another for
 * none. The tests act as a user would, with clicks, keys, menu actions and drops, or through the
 * model where the change comes from elsewhere. Reads, saves and reloads end on later turns of the
 * event loop, so a step that depends on one waits for its future or for a condition first.
 * Pointers to a pane or session last only until the note is reloaded or left, which is why they
 * are often fetched again from the detail view.
 */
#include "../Support/OnePoolThread.h"
#include "HeldReads.h"
#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Views/List/ListSymbols.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/List/SidebarView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreSearch.h"
#include "TovraStore/StoreReader.h"
#include "TovraSync/SyncEngine.h"
#include "TovraText/EditorStyle.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtTest/QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace tovra;
using namespace tovra::test;

namespace {

// The main window over a loaded library with one note in it.
class Pane : public OneNoteWindow {
protected:
    void SetUp() override
    {
        // Tests below rely on this title and on there being a single note: one edits the word
        // "coast" at its end, another clicks the list's row 0.
        openWindow(QStringLiteral("Trip to the coast"),
                   paragraphs({QStringLiteral("Pack the tent, the stove and two maps."),
                               QStringLiteral("Leave on Friday before the traffic.")}),
                   QSize(1240, 820));
    }
    // An expectation, not an assertion: a picture that can't be saved is reported and the rest of
    // the test still runs.
    void save(QWidget *widget, const QString &name) { EXPECT_TRUE(saveScreen(*widget, name)); }
};

} // namespace

TEST_F(Pane, ScreensOfANoteATrashedNoteAndNoSelection)
{
    NoteDetailView *pane = select(noteID);
    ASSERT_EQ(pane->content()->objectName(), QStringLiteral("textPane"));
    // The count may still be missing when the text is already shown; waiting for it keeps the
    // pictures the same from run to run.
    awaitUntil([&] { return pane->session()->wordCount().has_value(); });
    save(window.get(), QStringLiteral("main-note.png"));
    save(pane, QStringLiteral("note-detail.png"));
    save(pane->header(), QStringLiteral("note-header.png"));
    EXPECT_TRUE(pane->findChild<QWidget *>(QStringLiteral("formattingBar"))->isVisible());

    await(model->notes().trashNotes({noteID}));
    model->presentation().setSelection({noteID});
    // Trashing can replace the pane, so the pointer from before is not used again. It is read once
    // more from the detail view after the session reports the note as trashed.
    pane = select(noteID);
    awaitUntil([&] { return detail->session()->isTrashed(); });
    pane = detail->pane();
    EXPECT_TRUE(pane->findChild<QWidget *>(QStringLiteral("trashBanner"))->isVisible());
    EXPECT_FALSE(pane->findChild<QWidget *>(QStringLiteral("formattingBar"))->isVisible()) << "read-only: no bar";
    NoteHeader *header = pane->header();
    EXPECT_FALSE(header->titleField()->isEnabled());
    EXPECT_FALSE(header->notebookMenu()->isEnabled());
    EXPECT_FALSE(header->shortcutStar()->isEnabled());
    EXPECT_FALSE(header->addLocationButton()->isVisible()) << "a trashed note without a location has no add button";
    EXPECT_FALSE(detail->session()->editorView()->textView().isEditable());
    save(window.get(), QStringLiteral("main-trashed.png"));
    {
        // Lives for this block, so that the picture of the empty view below isn't taken under it.
        const DarkScheme scheme;
        save(window.get(), QStringLiteral("main-trashed-dark.png"));
        // Lightness runs from 0 for black to 255 for white, so below 128 means the darker half.
        EXPECT_LT(pane->findChild<QWidget *>(QStringLiteral("trashBanner"))->palette().color(QPalette::Window).lightness(),
                  128) << "the banner follows the appearance: a light strip would hide its light text";
    }

    model->presentation().setSelection({});
    EXPECT_EQ(detail->shown()->objectName(), QStringLiteral("noNoteSelected"));
    EXPECT_EQ(detail->shown()->findChild<QLabel *>(QStringLiteral("message"))->text(),
              QStringLiteral("Select a note, or press Ctrl+N to create one."));
    save(window.get(), QStringLiteral("main-empty.png"));
}

// Settings › Appearance switched while the pane shows no note, then several: the symbols
// above their titles are drawn again in the scheme shown.
TEST_F(Pane, ThePanesSymbolsFollowASwitchOfAppearance)
{
    auto other = model->store().notes().createNote(std::nullopt, QStringLiteral("Packing list"),
                                                   paragraphs({QStringLiteral("Tent")}));
    await(other);
    // The note was made straight in the store, so the list is told to read again before both notes
    // can be selected.
    await(model->noteList().refreshNotes());
    ChosenAppearance appearance;
    // Starting from light makes "dark" in the loop a real switch, and "light" after it a switch
    // back.
    appearance.choose("light");
    // Both labels are fetched once, before any switch. The same widgets have to be drawn again; a
    // view rebuilt for the new scheme would leave these pointers behind.
    QLabel *none = detail->findChild<QWidget *>(QStringLiteral("noNoteSelected"))->findChild<QLabel *>(QStringLiteral("symbol"));
    QLabel *several = detail->multipleSelection()->findChild<QLabel *>(QStringLiteral("symbol"));
    ASSERT_TRUE(none && several);
    const auto ink = [](const QLabel *label) { return solidInk(label->pixmap().toImage()); };
    // A list of one name, to match what solidInk gives: the symbol has to be drawn in this colour
    // and no other.
    const auto colour = [&](QPalette::ColorRole role) { return QStringList({detail->palette().color(role).name()}); };
    for (const char *mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        appearance.choose(mode);
        // On the loop's second turn the appearance changes while the view for several notes is up,
        // so this one has to be right although it was hidden at the moment of the switch.
        model->presentation().setSelection({});
        awaitUntil([&] { return detail->shown()->objectName() == QStringLiteral("noNoteSelected"); });
        EXPECT_EQ(ink(none), colour(QPalette::WindowText)) << "No Note Selected";
        save(window.get(), QStringLiteral("main-empty-%1.png").arg(QString::fromLatin1(mode)));
        model->presentation().setSelection({noteID, resultOf(other).id});
        awaitUntil([&] { return detail->shown() == detail->multipleSelection(); });
        EXPECT_EQ(ink(several), colour(QPalette::PlaceholderText)) << "several notes selected";
        save(window.get(), QStringLiteral("main-several-%1.png").arg(QString::fromLatin1(mode)));
    }
}

// The notebook menu of the header: a closed book and the notebook's name, smaller than the
// header's text and in its secondary colour, drawn again when the appearance switches.
TEST_F(Pane, TheNotebookMenuShowsABookInTheSecondaryColourOfEachAppearance)
{
    ChosenAppearance appearance;
    // Light first, so that the first turn of the loop already changes the scheme and the second
    // changes it back.
    appearance.choose("light");
    NoteDetailView *pane = select(noteID);
    NoteHeader *header = pane->header();
    QToolButton *notebook = header->notebookMenu();
    EXPECT_LT(notebook->font().pointSizeF(), header->font().pointSizeF()) << "the callout font";
    for (const char *mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        appearance.choose(mode);
        const QColor secondary = header->palette().color(QPalette::PlaceholderText);
        // The button takes over the header's colour some time after the switch. Reading the icon
        // before that could compare a drawing of the old scheme with the new colour.
        awaitUntil([&] { return notebook->palette().color(QPalette::ButtonText) == secondary; });
        const QImage icon = notebook->icon().pixmap(16, 16).toImage();
        // The same symbol drawn afresh in the expected colour, compared pixel by pixel: a wrong
        // shape fails as much as a stale colour.
        EXPECT_EQ(icon, listSymbolIcon(QStringLiteral("book.closed"), secondary).pixmap(16, 16).toImage())
            << "the closed book";
        EXPECT_EQ(solidInk(icon), QStringList({secondary.name()}));
        save(header, QStringLiteral("note-header-%1.png").arg(QString::fromLatin1(mode)));
    }
}

// Each note shown gets a style of its own, whose display values the layout's tables look up
// by address: leaving the note for the next one in the list lets them go with it.
TEST_F(Pane, LeavingANoteLetsGoOfItsLook)
{
    // Two text nodes with different marks, so the text is kept as at least two runs, "Buy " and
    // "bread and cheese", with a look for each.
    const DocNode bold(
        QStringLiteral("doc"), std::nullopt,
        std::vector<DocNode>{DocNode(
            QStringLiteral("paragraph"), std::nullopt,
            std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt,
                                         QStringLiteral("Buy ")),
                                 DocNode(QStringLiteral("text"), std::nullopt, std::nullopt,
                                         std::vector<MarkNode>{MarkNode(QStringLiteral("bold"))},
                                         QStringLiteral("bread and cheese"))})});
    auto made = model->store().notes().createNote(std::nullopt, QStringLiteral("Shopping"), bold);
    await(made);
    const QString shopping = resultOf(made).id;
    await(model->noteList().refreshNotes());
    auto *list = window->findChild<NoteListView *>();
    ASSERT_TRUE(list);
    // A row number below zero means the note isn't listed yet; both rows are needed, one to click
    // and one to reach by key.
    awaitUntil([&] { return list->rowModel()->row(shopping) >= 0 && list->rowModel()->row(noteID) >= 0; });
    // The session is tested for null first, because the detail view may have none between two
    // notes. Ready with an editor view is the point from which its text can be read.
    const auto shownReady = [&](const QString &id) {
        return detail->session() && detail->session()->noteID() == id
            && detail->session()->phase() == EditorSession::Phase::ready && detail->session()->editorView();
    };

    // Its row clicked, then the key to the other row, as the user goes through the list.
    QAbstractItemView *rows = list->rows();
    const int row = list->rowModel()->row(shopping);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(list->rowModel()->index(row)).center());
    awaitUntil([&] { return shownReady(shopping); });
    NoteEditorView *editor = detail->session()->editorView();
    // Drawn once, so that every run's look went through the layout.
    editor->scrollView().viewport()->repaint();
    // Weak pointers watch the looks without keeping them alive, so they expire as soon as the last
    // real owner goes.
    std::vector<std::weak_ptr<const DisplayAttributes>> looks;
    // A reference into the storage of the editor about to be left: it must not be used after the
    // key press below, which takes that editor away.
    const AttributedText &text = editor->textView().textStorage().text();
    for (std::size_t i = 0; i < text.runCount(); ++i)
        if (const AttributeValue *v = text.runAttributes(i).value(AttributeKey::Display))
            looks.push_back(v->objectPointer<DisplayAttributes>());
    // The plain run's and the bold run's.
    ASSERT_GE(looks.size(), 2u);

    // Which note is listed first isn't assumed. If "Shopping" is row 0 and the other note row 1,
    // the key is Down; the other way round it is Up.
    QTest::keyClick(rows, row < list->rowModel()->row(noteID) ? Qt::Key_Down : Qt::Key_Up);
    awaitUntil([&] { return shownReady(noteID); });
    // The old pane goes by deleteLater, which the application's own loop would run.
    awaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::all_of(looks.begin(), looks.end(), [](const auto &l) { return l.expired(); });
    });
}

TEST_F(Pane, APaneForEachNoteAndReloadAndASlotForSeveral)
{
    NoteDetailView *first = select(noteID);
    // The identity is the note's id, "#" and a number that goes up with a reload: "#0" when first
    // opened, "#1" after the request below. A changed identity is what calls for a new pane.
    EXPECT_EQ(detail->paneIdentity(), noteID + QStringLiteral("#0"));
    model->saving().requestEditorReload(noteID);
    // The old pointer is only compared, never followed, because its pane may be gone by now. The
    // second condition covers a moment without any pane.
    awaitUntil([&] { return detail->pane() != first && detail->pane(); });
    EXPECT_EQ(detail->paneIdentity(), noteID + QStringLiteral("#1"));
    awaitUntil([&] { return detail->session()->phase() == EditorSession::Phase::ready; });
    QWidget *banner = detail->pane()->findChild<QWidget *>(QStringLiteral("conflictBanner"));
    ASSERT_TRUE(banner);
    // A conflict belongs to the note only if both kind and id match, so this one shares the id and
    // differs in kind.
    SyncConflict other;
    other.kind = SyncKind::notebook;
    other.itemID = noteID;
    model->storage().setConflicts({other});
    EXPECT_FALSE(banner->isVisible()) << "a notebook's conflict with the same id isn't this note's";
    SyncConflict mine = other;
    mine.kind = SyncKind::note;
    // The conflict that doesn't match stays first in the list, so the banner has to look past it
    // to find the note's own.
    model->storage().setConflicts({other, mine});
    EXPECT_TRUE(banner->isVisible());

    // The second id belongs to no note in the library: two ids selected are enough for the view
    // for several, whether or not they can be read.
    model->presentation().setSelection({noteID, QStringLiteral("another")});
    EXPECT_EQ(detail->shown()->objectName(), QStringLiteral("multipleSelection"));
    EXPECT_FALSE(detail->pane());
}

TEST_F(Pane, HeaderControlsActThroughTheModel)
{
    await(model->organization().createNotebook(QStringLiteral("Work"), std::nullopt));
    // The new notebook's empty list settles first, so that its late selection can't clear ours.
    awaitUntil([&] { return model->noteList().items().empty(); });
    // Moving the note keeps it in the list, and so selected.
    model->noteList().setScope(NoteScope::all());
    awaitUntil([&] { return model->noteList().item(noteID) != nullptr; });
    NoteDetailView *pane = select(noteID);
    NoteHeader *header = pane->header();
    // One notebook was there from the start and one was just made. Their order in the menu isn't
    // assumed; the current one is found by the name on the button.
    const QList<QAction *> notebooks = header->notebookMenu()->menu()->actions();
    ASSERT_EQ(notebooks.size(), 2);
    const QString before = header->notebookMenu()->text();
    QAction *current = notebooks[0]->text() == before ? notebooks[0] : notebooks[1];
    QAction *other = current == notebooks[0] ? notebooks[1] : notebooks[0];
    EXPECT_FALSE(current->isEnabled()) << "the note's own notebook can't be chosen";
    const QString target = other->text();
    other->trigger();
    // The move ends later and comes back to the header through the model, so the button's text is
    // awaited before the session's note is compared with it.
    awaitUntil([&] { return header->notebookMenu()->text() == target; });
    EXPECT_EQ(model->organization().notebookName(detail->session()->note()->notebookID), target);

    EXPECT_EQ(header->shortcutStar()->toolTip(), QStringLiteral("Add to Shortcuts"));
    // The tooltip names what the next click would do, so its change to "Remove" shows that the
    // shortcut was stored and reported back.
    header->shortcutStar()->click();
    awaitUntil([&] { return header->shortcutStar()->toolTip() == QStringLiteral("Remove from Shortcuts"); });

    // The failure is reported through the model's error message, not in the header, and is there
    // as soon as the click returns.
    header->addLocationButton()->click();
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("Location isn't available on this device."));
}

// The open note dragged onto another notebook's sidebar row: its header names that notebook
// and its menu offers every notebook but that one, as after a move from the menu.
TEST_F(Pane, TheHeaderFollowsTheOpenNoteDroppedOnAnotherNotebook)
{
    await(model->organization().createNotebook(QStringLiteral("Reise"), std::nullopt));
    // The new notebook's empty list has to settle before the scope goes back to all notes; a late
    // answer could otherwise clear the selection made below.
    awaitUntil([&] { return model->noteList().items().empty(); });
    model->noteList().setScope(NoteScope::all());
    awaitUntil([&] { return model->noteList().item(noteID) != nullptr; });
    NoteDetailView *pane = select(noteID);
    NoteHeader *header = pane->header();
    const QString before = header->notebookMenu()->text();
    ASSERT_NE(before, QStringLiteral("Reise"));
    const auto reise = std::find_if(model->organization().notebooks().begin(), model->organization().notebooks().end(),
                                    [](const Notebook &n) { return n.name == u"Reise"; });
    ASSERT_NE(reise, model->organization().notebooks().end());
    // Copied out of the iterator, which may no longer be valid once the notebooks are read again
    // after the drop.
    const QString reiseID = reise->id;

    auto *list = window->findChild<NoteListView *>();
    auto *sidebar = window->findChild<SidebarView *>();
    ASSERT_TRUE(list && sidebar);
    // The data comes from the list's own model, so it is exactly what a real drag would carry. Qt
    // leaves it to the caller to delete, hence the unique_ptr.
    std::unique_ptr<QMimeData> drag(list->rowModel()->mimeData({list->rowModel()->index(list->rowModel()->row(noteID))}));
    const QModelIndex onto = sidebar->row(NoteScope::notebook(reiseID))->index();
    // Row and column -1 mean a drop on the item itself, not between two rows. A view asks
    // canDropMimeData before it drops, so the test does too.
    ASSERT_TRUE(sidebar->rows()->canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, onto));
    sidebar->rows()->dropMimeData(drag.get(), Qt::MoveAction, -1, -1, onto);

    awaitUntil([&] { return header->notebookMenu()->text() == QStringLiteral("Reise"); });
    // Checks both sides at once: "Reise" must be disabled now, and the notebook the note came from
    // must be enabled again.
    for (QAction *action : header->notebookMenu()->menu()->actions())
        EXPECT_EQ(action->isEnabled(), action->text() != QStringLiteral("Reise")) << action->text().toStdString();
}

// A note's shortcut row in the sidebar takes the title typed in the note's header.
TEST_F(Pane, TheShortcutRowFollowsTheTitleTyped)
{
    NoteDetailView *pane = select(noteID);
    NoteHeader *header = pane->header();
    auto *sidebar = window->findChild<SidebarView *>();
    ASSERT_TRUE(sidebar);
    header->shortcutStar()->click();
    // Gives an empty string until the section exists with exactly one row, so the waits below
    // simply go on while the sidebar is being rebuilt.
    const auto shortcutRow = [&]() -> QString {
        QStandardItem *section = sidebar->topRow(QStringLiteral("Shortcuts"));
        return section && section->rowCount() == 1 ? section->child(0)->text() : QString();
    };
    awaitUntil([&] { return shortcutRow() == QStringLiteral("Trip to the coast"); });

    TitleField *title = header->titleField();
    title->setFocus();
    // The caret goes to the end first, or the backspaces would eat another part. Five of them turn
    // "Trip to the coast" into "Trip to the ", and the keys then make it "Trip to the hills".
    title->moveCursor(QTextCursor::End);
    for (int i = 0; i < int(QStringLiteral("coast").size()); ++i)
        QTest::keyClick(title, Qt::Key_Backspace);
    QTest::keyClicks(title, QStringLiteral("hills"));
    awaitUntil([&] { return shortcutRow() == QStringLiteral("Trip to the hills"); });
}

TEST_F(Pane, DeletingForGoodAsksFirstAndAFocusRequestForAnotherNoteStays)
{
    await(model->notes().trashNotes({noteID}));
    // This request names a note that isn't shown. The pane has to leave it alone, since taking it
    // would lose the focus meant for the other note.
    model->presentation().requestTitleFocus(QStringLiteral("someone-else"));
    NoteDetailView *pane = select(noteID);
    awaitUntil([&] { return detail->session() == pane->session(); });
    // One turn of the event loop, so that a pane which wrongly takes the request has had its
    // chance to do so before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->presentation().focusTitleRequest(), QStringLiteral("someone-else"));

    // The banner's button as clicked; the answer as chosen.
    const auto ask = [&] {
        QWidget *banner = pane->findChild<QWidget *>(QStringLiteral("trashBanner"));
        EXPECT_TRUE(banner && banner->isVisible());
        auto *button = banner ? banner->findChild<QPushButton *>(QStringLiteral("deletePermanently")) : nullptr;
        EXPECT_TRUE(button);
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        // The box may be made, and then shown, after the click has returned, so both are awaited
        // before anything reads it.
        awaitUntil([&] { return pane->deleteConfirmation() && pane->deleteConfirmation()->isVisible(); });
        QMessageBox *box = pane->deleteConfirmation();
        EXPECT_EQ(box->text(), QStringLiteral("Delete this note permanently?"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("This can't be undone."));
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel)) << "Return cancels";
        return box;
    };
    QTest::mouseClick(ask()->button(QMessageBox::Cancel), Qt::LeftButton);
    // The first box has to be gone before the question is asked again; otherwise the second round
    // could find and answer the old one.
    awaitUntil([&] { return !pane->deleteConfirmation(); });
    auto read = model->store().notes().note(noteID);
    // Waits only for the read to finish. Whether it brought the note or an error shows in
    // resultOf, which throws for a failed read.
    awaitUntil([&] { return read.isFinished(); });
    EXPECT_NO_THROW(resultOf(read)) << "cancelled: nothing deleted";

    QTest::mouseClick(ask()->findChild<QPushButton *>(QStringLiteral("deletePermanently")), Qt::LeftButton);
    // An error ends the wait as well, so a failed deletion is reported with its message instead of
    // running into the time limit.
    awaitUntil([&] { return !detail->pane() || model->presentation().errorMessage(); });
    // The text after << is built only if the check fails, which means there is a message to read;
    // on success the empty optional isn't touched.
    EXPECT_FALSE(model->presentation().errorMessage()) << model->presentation().errorMessage()->toStdString();
    auto gone = model->store().notes().note(noteID);
    awaitUntil([&] { return gone.isFinished(); });
    EXPECT_ANY_THROW(resultOf(gone));
}

// The sync that brings another device's change to the note replaces its pane while the question
// is still open; the question goes with the old pane and the note stays.
TEST_F(Pane, APaneReplacedWhileItAsksToDeleteTakesTheQuestionAlong)
{
    await(model->notes().trashNotes({noteID}));
    NoteDetailView *pane = select(noteID);
    awaitUntil([&] { return detail->session() == pane->session() && pane->session()->isTrashed(); });
    // Turns null when the pane is destroyed, which a plain pointer couldn't show.
    QPointer<NoteDetailView> old(pane);

    // Whichever way the question is shown, the sync comes once it is on screen.
    struct SyncOnQuestion : QObject {
        std::function<void()> sync;
        QPointer<QMessageBox> shown;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *box = qobject_cast<QMessageBox *>(watched);
            if (event->type() == QEvent::Show && box && !shown) {
                shown = box;
                // Queued, so the sync runs after the Show event has been dealt with and not in the
                // middle of it. If the box runs an event loop of its own, the call is delivered
                // there, before the click that opened the box has returned.
                QMetaObject::invokeMethod(this, sync, Qt::QueuedConnection);
            }
            // False lets the event go on to its widget; the filter only looks.
            return false;
        }
    } watcher;
    QFuture<void> synced;
    watcher.sync = [&] {
        SyncReport report;
        // Naming the note as changed is what makes the model replace the pane that shows it.
        report.changedNotes = {noteID};
        synced = model->syncHost().syncBrought(report);
    };
    qApp->installEventFilter(&watcher);
    QPushButton *button = pane->findChild<QWidget *>(QStringLiteral("trashBanner"))
                              ->findChild<QPushButton *>(QStringLiteral("deletePermanently"));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // The old pane is destroyed, another has taken its place, and the box went with the old one.
    // Waiting for less could let the checks run halfway through the change.
    awaitUntil([&] { return !old && detail->pane() && detail->pane() != pane && !watcher.shown; });
    qApp->removeEventFilter(&watcher);
    // By now the new pane proves that the sync has started, so the variable holds its future and
    // not the empty one it was declared with.
    awaitFinished(synced);
    // One reload, so the number after the id went from 0 to 1.
    EXPECT_EQ(detail->paneIdentity(), noteID + QStringLiteral("#1"));
    EXPECT_FALSE(detail->pane()->deleteConfirmation());
    awaitUntil([&] { return detail->session()->phase() == EditorSession::Phase::ready; });
    auto kept = model->store().notes().note(noteID);
    awaitUntil([&] { return kept.isFinished(); });
    EXPECT_NO_THROW(resultOf(kept));
}

TEST_F(Pane, BeforeItsNoteLoadsAHeaderOffersEveryNotebookAndTheTitleFollowsTheKind)
{
    await(model->organization().createNotebook(QStringLiteral("Work"), std::nullopt));
    struct Case {
        NoteHeader::Kind kind;
        double titleSize;
        bool taskBadge;
    };
    for (const Case &c : {Case{NoteHeader::Kind::text, 28, true}, Case{NoteHeader::Kind::paper, 22, false}}) {
        // Never loaded, so the header has no note and can't tell which notebook is its own: both
        // stay enabled and the button has no name. The session is declared before the header,
        // which refers to it, and so outlives it.
        EditorSession unloaded(noteID);
        NoteHeader header(notePaneParts(*model), unloaded, c.kind);
        header.show();
        EXPECT_EQ(header.titleField()->font().pointSizeF(), c.titleSize);
        EXPECT_TRUE(header.titleField()->font().bold());
        // The badge depends on the kind alone at this point; a text header shows it before any
        // task has been counted.
        EXPECT_EQ(header.findChild<QWidget *>(QStringLiteral("taskBadge"))->isVisible(), c.taskBadge);
        EXPECT_TRUE(header.notebookMenu()->text().isEmpty());
        const QList<QAction *> notebooks = header.notebookMenu()->menu()->actions();
        EXPECT_EQ(notebooks.size(), 2);
        for (QAction *notebook : notebooks)
            EXPECT_TRUE(notebook->isEnabled()) << notebook->text().toStdString();
    }
}

TEST_F(Pane, ALinkToAHeadingOfTheOpenNoteRevealsItThere)
{
    // The anchor id is what the link below names. It is kept in the heading's attributes, apart
    // from its text "Section".
    Attrs heading{{QStringLiteral("level"), JSONValue(1)}, {QStringLiteral("anchorId"), JSONValue(QStringLiteral("h1"))}};
    DocNode document = paragraphs({QStringLiteral("Intro")});
    document.content->push_back(DocNode(QStringLiteral("heading"), heading,
                                        std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt,
                                                                     std::nullopt, std::nullopt,
                                                                     QStringLiteral("Section"))}));
    // "Intro" comes before the heading, so the heading can't begin at position 0 and a caret still
    // there means that nothing was revealed.
    auto made = model->store().notes().createNote(std::nullopt, QStringLiteral("Sections"), document);
    await(made);
    const QString id = resultOf(made).id;
    await(model->noteList().refreshNotes());
    select(id);
    EditorSession *session = detail->session();
    awaitUntil([&] { return session->editorView() != nullptr; });
    TovraTextView &text = session->editorView()->textView();
    // The caret is put at the start so that the later wait for a location above 0 can only be met
    // by following the link.
    text.selection().setSelectedRange(TextRange(0, 0));

    // Opened from outside the editor (an address, the backlinks menu) while the note is shown.
    await(model->notes().openNoteLink(NoteLink{id, QStringLiteral("h1")}));
    awaitUntil([&] { return text.selection().selectedRange().location > 0; });
    // "Section" is 7 characters long, so this reads the text from the caret on and shows that it
    // stands at the heading's first letter.
    EXPECT_EQ(text.string().mid(text.selection().selectedRange().location, 7), QStringLiteral("Section"));
    EXPECT_FALSE(model->presentation().pendingAnchor()) << "taken by the open note";
    EXPECT_EQ(detail->session(), session) << "shown where it was, not opened again";
}

// A pane replaced while its note still loads: its load ends after the next pane's may have,
// and must not take the active editor back from it (a link's anchor went to nobody then).
TEST_F(Pane, ASessionClosedWhileItLoadsNeverBecomesTheActiveEditor)
{
    // The pool's one thread held, so that the load waits at its preparing step: left alone, every
    // step of it may be done before the pane is made.
    const test::OnePoolThread one;
    std::promise<void> release;
    // The task occupies the only thread until the promise is kept, so whatever the load posts to
    // the pool queues up behind it. A shared future can be copied, and so can the closure that
    // holds it.
    SharedPool::post([held = release.get_future().share()] { held.wait(); });
    // Made on its own and not by the detail view, so the test alone decides when its session loads
    // and closes.
    auto replaced = std::make_unique<NoteDetailView>(noteID, notePaneParts(*model), NoteDetailView::Preferences{});
    EditorSession *session = replaced->session();
    const QFuture<void> loading = session->load(model->editorHost(), 15, false);
    // Closed while the load is held, so the rest of the load runs on a session that is already
    // closed, which is the order under test.
    session->close();
    // Must come before the wait below: with the thread still held, the load could never end.
    release.set_value();
    await(loading);
    // The pane still exists here, so the address can't have been given to another session in the
    // meantime.
    EXPECT_NE(model->activeEditor().showing(noteID), session);
}

TEST_F(Pane, SavingEverythingAtOnceTakesAFormulaStillBeingTyped)
{
    Block table;
    table.kind = BlockKind::table(TableData({{TableCell::withText(QStringLiteral("1")), TableCell::withText(QStringLiteral("2"))},
                                             {TableCell::withText(QString()), TableCell::withText(QString())}}));
    auto made = model->store().notes().createNote(std::nullopt, QStringLiteral("Sums"), Blocks::build({table, Block()}));
    await(made);
    const QString id = resultOf(made).id;
    await(model->noteList().refreshNotes());
    select(id);
    EditorSession *session = detail->session();
    awaitUntil([&] { return session->editorView() != nullptr; });
    TovraTextView &text = session->editorView()->textView();
    // The table is laid out after the text is loaded, and there is no cell to type in before that.
    awaitUntil([&] { return text.firstTableIsShown(); });
    ASSERT_TRUE(text.typeInTableCell(QStringLiteral("=A1+B1"), 1, 0, false));

    // What locking or turning encryption on runs: the open formula is written, then saved.
    EXPECT_TRUE(model->saving().flushAllSynchronously());
    auto read = model->store().notes().note(id);
    await(read);
    // What has to be stored is the formula as typed. With 1 and 2 in the first row it would come
    // to 3, and finding just that number would mean the formula was lost.
    const QByteArray json = resultOf(read).second.json().encoded();
    EXPECT_TRUE(json.contains("=A1+B1")) << json.toStdString();
}

// A link clicked in a note's text to a note in the Trash, while the list shows All Notes, switches
// the list to the Trash; with slow reads the switch's own reload lands after the open's. The
// linked note, past the Trash's first page, is the one selected and shown in its row once all of
// it has landed, not the Trash's first row.
TEST_F(Pane, ALinkToATrashedNoteSelectsItAfterTheListSwitchesToTheTrash)
{
    NoteStore &store = model->store();
    auto binned = store.notes().createNote(std::nullopt, QStringLiteral("Old plan"));
    await(binned);
    const QString linked = resultOf(binned).id;
    await(store.notes().trashNotes({linked}));
    // Trashed after it, so listed above it.
    std::vector<QString> later;
    // With pageSize + 10 notes above it, the linked note comes after a full first page and ten
    // rows of the next, so the list can't show it without reading further.
    for (int i = 0; i < int(NoteListController::pageSize) + 10; ++i) {
        auto made = store.notes().createNote(std::nullopt, QStringLiteral("Binned later %1").arg(i));
        await(made);
        later.push_back(resultOf(made).id);
    }
    await(store.notes().trashNotes(later));
    auto linking = store.notes().createNote(std::nullopt, QStringLiteral("Plans"),
                                            linkingTo(linked, QStringLiteral("the old plan")));
    await(linking);
    await(model->noteList().refreshNotes());
    ASSERT_EQ(model->noteList().scope(), NoteScope::all());
    // Reads the Trash's first page with the list's own sort and direction. This confirms that the
    // linked note isn't on it, and gives the row that a late reload might select instead.
    auto firstPage = store.search().countedNotes(NoteScope::trash(), std::nullopt, model->noteList().sort(),
                                                 model->noteList().direction(),
                                                 NotePage{NoteListController::pageSize, 0});
    await(firstPage);
    const std::vector<NoteSummary> &top = resultOf(firstPage).notes;
    ASSERT_FALSE(top.empty());
    ASSERT_TRUE(std::none_of(top.begin(), top.end(), [&](const NoteSummary &row) { return row.id == linked; }));
    const QString trashFirst = top.front().id;

    select(resultOf(linking).id);
    awaitUntil([&] { return detail->session()->phase() == EditorSession::Phase::ready && detail->session()->editorView(); });
    EditorCanvas &canvas = detail->session()->editorView()->scrollView();
    // The caret's rectangle is in the document's coordinates, while the click goes to the
    // viewport, so the scroll offset is taken off: a caret at 500 with 200 scrolled away is at 300
    // in the viewport.
    const QPoint onLink = (canvas.caretRect(4).center() - canvas.scrollOffset()).toPoint();

    // Every read waits behind one that takes its time: the open's reload and the switch's are
    // both asked for before either answers.
    HeldReads held(store);
    QTest::mouseClick(canvas.viewport(), Qt::LeftButton, {}, onLink);
    // The reads stay slow for a few turns, over the queued open.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    held.release();

    // Everything is awaited together, because states on the way meet some of these conditions: the
    // scope may be the Trash already while its first row is selected. The selection must be
    // exactly the linked note.
    awaitUntil([&] {
        return model->noteList().scope() == NoteScope::trash() && listed(model->noteList(), trashFirst)
            && listed(model->noteList(), linked)
            && model->presentation().selection() == QSet<QString>{linked} && detail->session()
            && detail->session()->noteID() == linked && detail->session()->phase() == EditorSession::Phase::ready;
    });
}

// A link clicked in a note, or a note's shortcut clicked in the sidebar, to a note far below the
// loaded rows of the notebook shown keeps the notebook: the note is read into its row there and
// selected, and a search shown is cleared. A note of another notebook switches to All Notes.
TEST_F(Pane, OpeningANoteFarDownTheNotebookShownKeepsTheNotebook)
{
    NoteStore &store = model->store();
    auto book = store.organization().createNotebook(QStringLiteral("Projects"));
    await(book);
    const QString projects = resultOf(book).id;
    // Waits for each note before the next is made, so the order of creation is certain, and with
    // it the order in the list.
    auto make = [&](const std::optional<QString> &notebook, const QString &title,
                    const std::optional<DocNode> &document = std::nullopt) {
        auto made = store.notes().createNote(notebook, title, document);
        await(made);
        return resultOf(made).id;
    };
    // The oldest of the notebook, so last in its list.
    const QString far = make(projects, QStringLiteral("Far down"));
    const QString elsewhere = make(std::nullopt, QStringLiteral("Elsewhere"));
    for (int i = 0; i < int(NoteListController::pageSize) + 30; ++i)
        make(projects, QStringLiteral("Newer %1").arg(i));
    const QString linkingFar = make(projects, QStringLiteral("Plans"), linkingTo(far, QStringLiteral("the far note")));
    const QString linkingOut =
        make(projects, QStringLiteral("Plans too"), linkingTo(elsewhere, QStringLiteral("the other one")));
    // The note had no shortcut, so toggling adds one; it becomes the section's single row that the
    // shortcut case clicks. The refresh brings in the notebook, which was made straight in the
    // store.
    await(model->organization().toggleShortcut(ShortcutTarget::note(far)));
    await(model->organization().refreshNotebooks());
    auto *sidebar = window->findChild<SidebarView *>();
    auto *list = window->findChild<NoteListView *>();
    ASSERT_TRUE(sidebar && list);

    enum class Route { link, shortcut };
    // The note in from is opened first and target is the one then asked for; scope is what the
    // list must show afterwards, and searching puts a search in front of it before the click.
    struct Case {
        const char *name;
        Route route;
        QString from;
        QString target;
        NoteScope scope;
        bool searching;
    };
    const Case cases[] = {
        {"a link", Route::link, linkingFar, far, NoteScope::notebook(projects), false},
        {"a link, a search shown", Route::link, linkingFar, far, NoteScope::notebook(projects), true},
        {"the sidebar's shortcut", Route::shortcut, linkingFar, far, NoteScope::notebook(projects), false},
        {"a link to another notebook's note", Route::link, linkingOut, elsewhere, NoteScope::all(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The notebook from its first page again.
        await(model->noteList().setScope(NoteScope::trash()));
        await(model->noteList().setScope(NoteScope::notebook(projects)));
        ASSERT_EQ(std::int64_t(model->noteList().items().size()), NoteListController::pageSize);
        ASSERT_FALSE(listed(model->noteList(), far));
        ASSERT_TRUE(listed(model->noteList(), c.from));
        if (c.searching) {
            // Found in the titles "Plans" and "Plans too", so the note to click from is still at
            // hand. The results have no value until the search answers, hence the test for both.
            model->search().setSearchText(QStringLiteral("plans"));
            awaitUntil([&] { return model->search().searchItems() && !model->search().searchItems()->empty(); });
        }
        select(c.from);
        if (c.route == Route::link) {
            awaitUntil([&] { return detail->session()->phase() == EditorSession::Phase::ready && detail->session()->editorView(); });
            EditorCanvas &canvas = detail->session()->editorView()->scrollView();
            const QPoint onLink = (canvas.caretRect(4).center() - canvas.scrollOffset()).toPoint();
            QTest::mouseClick(canvas.viewport(), Qt::LeftButton, {}, onLink);
        } else {
            QStandardItem *shortcuts = sidebar->topRow(QStringLiteral("Shortcuts"));
            ASSERT_TRUE(shortcuts && shortcuts->rowCount() == 1);
            const QModelIndex row = shortcuts->child(0)->index();
            // A row outside the visible part has a rectangle outside the viewport, and a click
            // there would miss it.
            sidebar->tree()->scrollTo(row);
            QTest::mouseClick(sidebar->tree()->viewport(), Qt::LeftButton, {}, sidebar->tree()->visualRect(row).center());
        }
        // The scope, the row, the selection and the session change at different times, so they are
        // awaited as one state. The session is tested for null before its note is asked for.
        awaitUntil([&] {
            return model->noteList().scope() == c.scope && listed(model->noteList(), c.target)
                && model->presentation().selection() == QSet<QString>{c.target} && detail->session()
                && detail->session()->noteID() == c.target && detail->session()->phase() == EditorSession::Phase::ready;
        });
        EXPECT_EQ(model->search().searchText(), QString());
        // The row the list shows is the one selected.
        const int row = list->rowModel()->row(c.target);
        ASSERT_GE(row, 0);
        EXPECT_TRUE(list->rows()->selectionModel()->isSelected(list->rowModel()->index(row)));
        if (c.route == Route::shortcut)
            save(window.get(), QStringLiteral("main-opened-far-down.png"));
    }
}

// Return on the selected row of the list puts the caret in the note's text; Return on no row
// does nothing.
TEST_F(Pane, ReturnOnTheListsRowPutsTheCaretInTheNote)
{
    QAbstractItemView *rows = window->findChild<NoteListView *>()->rows();
    // The list fills after the window opens; without a row there would be no rectangle to click.
    awaitUntil([&] { return rows->model()->rowCount() == 1; });
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
    NoteDetailView *pane = select(noteID);
    ASSERT_TRUE(pane && pane->session()->editorView());
    rows->setFocus();
    // The focus has to be on the list to begin with, or the waits below could pass without the key
    // having moved it.
    ASSERT_EQ(window->focusWidget(), rows);
    QWidget *text = &pane->session()->editorView()->scrollView();
    // The focus may sit on the scroll view itself or on a widget inside it; both count as being in
    // the text.
    auto inText = [&] { return window->focusWidget() == text || text->isAncestorOf(window->focusWidget()); };
    QTest::keyClick(rows, Qt::Key_Return);
    awaitUntil(inText);
    // Back on the row, Enter on the keypad does the same.
    rows->setFocus();
    // Qt reports the keypad's Enter as a key of its own, apart from Return, so handling one
    // doesn't cover the other.
    QTest::keyClick(rows, Qt::Key_Enter, Qt::KeypadModifier);
    awaitUntil(inText);
}
