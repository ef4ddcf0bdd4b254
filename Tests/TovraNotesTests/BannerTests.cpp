/*
 * Checks the conflict and trash banners above a note, the status bar's menus, and what keeping
 * this version or taking the other one does to the store. The window tests select the note, record
 * another device's version in the store, tell the app to read its conflicts again and then click
 * the banner's buttons. Taking a version rebuilds the pane, so those tests wait for a new pane
 * whose session is ready before they look at it. The fault tests work on a model without a window,
 * over an SQLite VFS that can refuse writes, to show that a failed answer leaves both the note and
 * its conflict as they were.
 */
#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/NotePane/NoteBanners.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"
#include "TovraNotes/Views/NotePane/NoteStatusBar.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSQLite/FaultVFS.h"
#include "TovraStore/NoteStore.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <sqlite3.h>

using namespace tovra;
using namespace tovra::test;

TEST(Banners, ConflictTextsNameTheDeviceInCurlyQuotesOrNoDevice)
{
    // One row per way of naming the device. A missing name and an empty one must read the same, as
    // "another device".
    struct Case {
        std::optional<QString> device;
        QString message;
        QString help;
    };
    // The message puts the name in curly quotes, the tooltip uses it bare.
    const std::vector<Case> cases{
        {QStringLiteral("Laptop"), QStringLiteral("This note was also changed on \u201CLaptop\u201D. That version is in its history."),
         QStringLiteral("Replace this version with the one from Laptop; this one stays in the history")},
        {std::nullopt, QStringLiteral("This note was also changed on another device. That version is in its history."),
         QStringLiteral("Replace this version with the one from the other device; this one stays in the history")},
        {QString(), QStringLiteral("This note was also changed on another device. That version is in its history."),
         QStringLiteral("Replace this version with the one from the other device; this one stays in the history")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(ConflictBanner::message(c.device), c.message);
        EXPECT_EQ(ConflictBanner::useOtherHelp(c.device), c.help);
    }
}

namespace {

// The main window over a library with one note, its conflicts recorded in the real store.
class BannerPane : public OneNoteWindow {
protected:
    void SetUp() override
    {
        // Starts with one paragraph, "Tent and stove.", which the tests compare against after an
        // answer.
        openWindow(QStringLiteral("Packing list"), paragraphs({QStringLiteral("Tent and stove.")}), QSize(1100, 700));
    }
    // Selects the note and waits until its editor is ready. The pointer is good for that pane
    // alone: using the other version or restoring the note makes a new one.
    NoteDetailView *open()
    {
        model->presentation().setSelection({noteID});
        awaitUntil([&] {
            return detail->session() && detail->session()->phase() == EditorSession::Phase::ready;
        });
        return detail->pane();
    }
    // Another device's version of the note, recorded as an open conflict.
    void conflict(const std::optional<QString> &device, const QString &text, SyncKind kind = SyncKind::note)
    {
        // The note's own sync item serves as the template, so the recorded version differs just in
        // its kind and document. It is read as a note even when another kind is recorded, which
        // gives a notebook conflict with the note's id.
        auto read = model->store().sync().syncItem(SyncKind::note, noteID);
        await(read);
        SyncItem item = resultOf(read);
        item.kind = kind;
        // Edited in a copy and put back as a whole. The dereferences rely on the item having a
        // payload that is an object, as a stored note's has.
        JSONValue::Object payload = *item.payload->objectValue();
        // insert_or_assign replaces the document already there; a plain insert would keep the old
        // one.
        payload.insert_or_assign(QStringLiteral("document"), paragraphs({text}).json());
        item.payload = JSONValue(std::move(payload));
        await(model->store().sync().recordSyncConflict(item, device));
        // The conflict went straight into the store, so the app has to be told before a banner can
        // show it.
        await(model->storage().conflictsChanged());
    }
    QStringList text() const
    {
        // Taken from the editor's blocks and not from the store, so it shows what the user sees.
        QStringList lines;
        for (const Block &block : detail->session()->editorView()->blocks())
            lines << block.plainText();
        return lines;
    }
    // Counts the open conflicts of the whole store, those of other kinds included.
    int openConflicts()
    {
        auto read = model->store().sync().unresolvedSyncConflicts();
        await(read);
        return int(resultOf(read).size());
    }
};

} // namespace

TEST_F(BannerPane, TheLastConflictOfThisNoteIsShownAndKeepingResolvesItWithoutAChange)
{
    NoteDetailView *pane = open();
    auto *banner = pane->findChild<ConflictBanner *>();
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());

    // Same id but another kind: the banner must match on both.
    conflict(QStringLiteral("Laptop"), QStringLiteral("Tent only."), SyncKind::notebook);
    EXPECT_FALSE(banner->isVisible()) << "a notebook's conflict with the note's id isn't the note's";
    conflict(QStringLiteral("Laptop"), QStringLiteral("Tent only."));
    // Recorded after the laptop's, so the phone is the one the banner names.
    conflict(QStringLiteral("Phone"), QStringLiteral("Stove only."));
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text()->text(),
              QStringLiteral("This note was also changed on \u201CPhone\u201D. That version is in its history."));
    EXPECT_EQ(banner->useOtherButton()->toolTip(),
              QStringLiteral("Replace this version with the one from Phone; this one stays in the history"));

    // Comparing opens the note's history and answers nothing; the banner's conflict is still open
    // afterwards.
    banner->compareButton()->click();
    EXPECT_EQ(model->presentation().showingHistory(), noteID);
    model->presentation().setShowingHistory(std::nullopt);

    banner->keepButton()->click();
    awaitUntil([&] { return !banner->isVisible(); });
    // Three conflicts were recorded. One click on Keep resolves both of the note's, Laptop and
    // Phone, and leaves the notebook's.
    EXPECT_EQ(openConflicts(), 1) << "only the notebook's conflict stays open";
    EXPECT_EQ(text(), QStringList{QStringLiteral("Tent and stove.")});
    // The same pane pointer as before: keeping must not rebuild the editor.
    EXPECT_EQ(detail->pane(), pane) << "keeping reloads nothing";
}

TEST_F(BannerPane, UsingTheOtherVersionReloadsThePaneWithItAndAVersionNotUsableHereChangesNothing)
{
    NoteDetailView *pane = open();
    conflict(std::nullopt, QStringLiteral("Stove only."));
    auto *banner = pane->findChild<ConflictBanner *>();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text()->text(),
              QStringLiteral("This note was also changed on another device. That version is in its history."));

    banner->useOtherButton()->click();
    // Looked at before the event loop runs again, so the buttons are disabled by the click itself
    // and not by the answer coming back.
    EXPECT_FALSE(banner->useOtherButton()->isEnabled()) << "one answer at a time";
    EXPECT_FALSE(banner->keepButton()->isEnabled());
    // The session of the new pane has to be ready as well, or its text would be read too early.
    awaitUntil([&] { return detail->pane() != pane && detail->session()->phase() == EditorSession::Phase::ready; });
    // The reload adds a number to the note's id, which makes the pane count as another one
    // although the note is the same.
    EXPECT_EQ(detail->paneIdentity(), noteID + QStringLiteral("#1"));
    EXPECT_EQ(text(), QStringList{QStringLiteral("Stove only.")});
    // The new pane's banner reads the note's open conflicts on its own turn.
    awaitUntil([&] { return !detail->pane()->findChild<ConflictBanner *>()->isVisible(); });
    EXPECT_FALSE(model->presentation().errorMessage());

    // A version whose document can't be taken here yet.
    auto read = model->store().sync().syncItem(SyncKind::note, noteID);
    await(read);
    SyncItem broken = resultOf(read);
    JSONValue::Object payload = *broken.payload->objectValue();
    // Without a document the version can be recorded and shown, but not taken.
    payload.erase(QStringLiteral("document"));
    broken.payload = JSONValue(std::move(payload));
    await(model->store().sync().recordSyncConflict(broken, QStringLiteral("Phone")));
    await(model->storage().conflictsChanged());
    // Set before the click, since the error message names this device.
    model->storage().deviceName = QStringLiteral("Desk");
    auto *again = detail->pane()->findChild<ConflictBanner *>();
    ASSERT_TRUE(again->isVisible());
    again->useOtherButton()->click();
    awaitUntil([&] { return model->presentation().errorMessage().has_value(); });
    EXPECT_EQ(*model->presentation().errorMessage(),
              QStringLiteral("That version refers to something not on this Desk yet. Try again after the next sync."));
    // Nothing was taken: the text stays, the banner stays, and the store still has the one
    // conflict that is open.
    EXPECT_EQ(text(), QStringList{QStringLiteral("Stove only.")});
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(openConflicts(), 1);
}

TEST_F(BannerPane, ATrashedNoteWithAConflictShowsBothTrashFirstAndTheStatusMenus)
{
    // Creates a note whose document links to the window's note, which is what the backlinks menu
    // counts.
    const auto linking = [&](const QString &title) {
        await(model->store().notes().createNote(std::nullopt, title, linkingTo(noteID, QStringLiteral("see the list"))));
    };
    linking(QStringLiteral("Weekend plan"));
    // An empty title, listed as "Untitled" in the menu.
    linking(QString());
    // Replaces the search for related notes with a fixed answer of one note, and does so before
    // the pane opens and asks.
    model->ai().relatedFinder = [](const QString &, int) {
        NoteSummary related;
        related.id = QStringLiteral("related");
        related.title = QStringLiteral("Camp sites");
        return QtFuture::makeReadyFuture(std::vector<NoteSummary>{related});
    };
    await(model->notes().trashNotes({noteID}));
    conflict(QStringLiteral("Laptop"), QStringLiteral("Tent only."));
    NoteDetailView *pane = open();
    // The backlinks, the related notes and the word count come in one by one. The picture further
    // down needs all three.
    awaitUntil([&] { return pane->statusBar() && pane->statusBar()->backlinksMenu()->isVisible(); });
    awaitUntil([&] { return pane->statusBar()->relatedMenu()->isVisible(); });
    awaitUntil([&] { return pane->session()->wordCount().has_value(); });

    QWidget *trash = pane->findChild<TrashBanner *>();
    QWidget *conflictBanner = pane->findChild<ConflictBanner *>();
    ASSERT_TRUE(trash->isVisible());
    ASSERT_TRUE(conflictBanner->isVisible());
    // The trash banner's last row of pixels lies above the conflict banner's first, so the two
    // don't overlap either.
    EXPECT_LT(trash->geometry().bottom(), conflictBanner->geometry().top()) << "the trash banner comes first";

    NoteStatusBar *bar = pane->statusBar();
    EXPECT_EQ(bar->backlinksMenu()->text(), QStringLiteral("2 backlinks"));
    EXPECT_EQ(bar->relatedMenu()->text(), QStringLiteral("1 related"));
    QStringList linked;
    // The menu's heading is an action too and comes first. The order of the two notes below it is
    // left open.
    for (QAction *action : bar->backlinksMenu()->menu()->actions())
        linked << action->text();
    EXPECT_TRUE(linked.contains(QStringLiteral("Untitled"))) << linked.join(u'|').toStdString();
    EXPECT_TRUE(linked.contains(QStringLiteral("Weekend plan"))) << linked.join(u'|').toStdString();
    EXPECT_EQ(linked.first(), QStringLiteral("Linked From"));

    // The pane with the backlinks menu open above its button.
    settleLayouts();
    // A grab of the pane doesn't contain the menu, which is a window of its own, so the menu is
    // painted into the picture by hand.
    QPixmap screen = pane->grab();
    QToolButton *button = bar->backlinksMenu();
    QMenu *menu = button->menu();
    menu->popup(button->mapToGlobal(QPoint(0, 0)));
    QCoreApplication::processEvents();
    const QPoint corner = button->mapTo(pane, QPoint(0, 0));
    // Drawn one menu height above the button's top left corner, so the menu's lower edge meets the
    // button.
    QPainter(&screen).drawPixmap(QPoint(corner.x(), corner.y() - menu->height()), menu->grab());
    menu->hide();
    EXPECT_TRUE(saveScreen(screen, QStringLiteral("banners.png"), {pane}));

    // Restored, the note is shown again in a new, editable pane.
    pane->findChild<QPushButton *>(QStringLiteral("restore"))->click();
    // Restoring replaces the pane, so the checks below ask for it again and don't use the old
    // pointer.
    awaitUntil([&] { return detail->pane() != pane && detail->session()->phase() == EditorSession::Phase::ready; });
    EXPECT_FALSE(detail->pane()->findChild<TrashBanner *>()->isVisible());
    // Taking the note out of the trash doesn't answer its conflict.
    EXPECT_TRUE(detail->pane()->findChild<ConflictBanner *>()->isVisible());
    EXPECT_TRUE(detail->session()->editorView()->textView().isEditable());
}

namespace {

// A note titled "Kept" whose version from "Phone", titled "Theirs", waits as a conflict.
QString conflictedNote(AppModel &model)
{
    auto made =
        model.store().notes().createNote(std::nullopt, QStringLiteral("Kept"), paragraphs({QStringLiteral("Mine")}));
    await(made);
    const QString id = resultOf(made).id;
    auto read = model.store().sync().syncItem(SyncKind::note, id);
    await(read);
    SyncItem theirs = resultOf(read);
    JSONValue::Object payload = *theirs.payload->objectValue();
    // The title alone is changed, so the stored title tells which of the two versions the note
    // has.
    payload.insert_or_assign(QStringLiteral("title"), JSONValue(QStringLiteral("Theirs")));
    theirs.payload = JSONValue(std::move(payload));
    await(model.store().sync().recordSyncConflict(theirs, QStringLiteral("Phone")));
    // Fills the list that conflicts() returns, which the tests read right after this.
    await(model.storage().conflictsChanged());
    return id;
}

} // namespace

TEST(ConflictFaults, AStoreThatFailsToWriteReportsAndLeavesTheConflictOpen)
{
    QTemporaryDir dir;
    // Installed before the store is opened, because the store opens its database through this VFS
    // by name.
    ASSERT_NE(faultvfs::install(), nullptr);
    faultvfs::reset();
    AppModel model(NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3"), [] { return Instant::now(); },
                                   {QString::fromLatin1(faultvfs::name), nullptr}));
    const QString id = conflictedNote(model);
    ASSERT_EQ(model.storage().conflicts().size(), 1u);
    // A copy, since the list it comes from is read again as conflicts change.
    const SyncConflict conflict = model.storage().conflicts().front();

    struct Case {
        const char *title;
        std::function<QFuture<void>()> act;
    };
    const std::vector<Case> cases{
        {"Couldn't keep this version", [&] { return model.storage().keepThisVersion(SyncKind::note, id); }},
        {"Couldn't use the other version", [&] { return model.storage().useOtherVersion(conflict); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        // Clears the message of the case before, so it can't pass for this one's.
        model.presentation().setErrorMessage(std::nullopt);
        // With a count of 0 the very first write to a file with "-wal" in its name fails as if the
        // disk were full.
        faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
        await(c.act());
        // Writes work again before the results are looked at, so the checks don't run into the
        // fault themselves.
        faultvfs::reset();
        EXPECT_EQ(model.presentation().errorMessage(), QString::fromLatin1(c.title));
        // The same conflict must stay open after both answers: the second case uses it again.
        EXPECT_EQ(model.storage().conflicts().size(), 1u);
        auto note = model.store().notes().note(id);
        await(note);
        EXPECT_EQ(resultOf(note).first.title, QStringLiteral("Kept"));
    }
}

TEST(ConflictFaults, TheOtherVersionIsTakenOnlyOnceTheEditsAreSaved)
{
    struct Case {
        const char *name;
        std::optional<QString> typed;
        bool diskFull;
        std::optional<QString> error;
        QString stored;
    };
    const QString notTaken = QStringLiteral("Couldn't save your changes, so the other version wasn't used.");
    // In the first row neither title is stored: the typing couldn't be written, and the other
    // version wasn't taken over it. In the second the typed title is saved first and then replaced
    // by "Theirs".
    const Case cases[] = {
        {"typed, and the save fails", QStringLiteral("Mine, typed"), true, notTaken, QStringLiteral("Kept")},
        {"typed, and the save works", QStringLiteral("Mine, typed"), false, std::nullopt, QStringLiteral("Theirs")},
        {"nothing typed", std::nullopt, false, std::nullopt, QStringLiteral("Theirs")},
    };
    ASSERT_NE(faultvfs::install(), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears faults a case before may have left, before a new store is opened through the same
        // VFS.
        faultvfs::reset();
        QTemporaryDir dir;
        // A new library for each case, because taking a version resolves the conflict the next
        // case needs.
        AppModel model(NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3"),
                                       [] { return Instant::now(); }, {QString::fromLatin1(faultvfs::name), nullptr}));
        const QString id = conflictedNote(model);
        ASSERT_EQ(model.storage().conflicts().size(), 1u);

        NoteAutosaver *saver = model.saving().acquireAutosaver(id);
        if (c.typed)
            saver->titleChanged(*c.typed);
        // Set after the conflict was recorded and the title typed, so the fault meets the save
        // made by useOtherVersion.
        if (c.diskFull)
            faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
        await(model.storage().useOtherVersion(model.storage().conflicts().front()));
        faultvfs::reset();

        EXPECT_EQ(model.presentation().errorMessage(), c.error);
        // One conflict if there was an error, none if the version was taken.
        EXPECT_EQ(model.storage().conflicts().size(), c.error ? 1u : 0u) << "the banner stays while not taken";
        auto note = model.store().notes().note(id);
        await(note);
        EXPECT_EQ(resultOf(note).first.title, c.stored);
        if (c.error) {
            EXPECT_EQ(saver->pendingTitle(), c.typed) << "the typing is kept";
            // Once the disk works again, the typing is stored first and then the version taken.
            model.presentation().setErrorMessage(std::nullopt);
            // The same call as before, now with a working disk. The typed title is still pending,
            // so this takes the path of the second row.
            await(model.storage().useOtherVersion(model.storage().conflicts().front()));
            EXPECT_EQ(model.presentation().errorMessage(), std::nullopt);
            EXPECT_TRUE(model.storage().conflicts().empty());
        }
        model.saving().releaseAutosaver(id);
    }
}
