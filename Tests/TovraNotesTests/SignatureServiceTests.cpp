/*
 * Runs the signature service and its picker menu against a real store in a temporary folder. Calls
 * pass through a backend that fails chosen operations and counts reads, so tests compare counters
 * and look at what the service shows afterwards. Signatures stored directly in the library need a
 * reload before the service lists them. The service's own changes return futures to await, but
 * undo and redo on the stack return nothing, so their effect is waited for by polling the names.
 */
#include "PaneTestSupport.h"
#include "SignatureTestSupport.h"
#include "TovraPlatform/Continuation.h"

#include <QtGui/QUndoStack>
#include <QtWidgets/QMenu>

using namespace tovra;
using namespace tovra::test;

namespace {

// A global because a Qt message handler is a plain function and can't capture a test's variables.
int loadFailures = 0;

void countLoadFailures(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Both the severity and the exact text must match. Other messages are dropped while this
    // handler is installed.
    if (type == QtCriticalMsg && message == QLatin1String("Loading signatures failed"))
        ++loadFailures;
}

} // namespace

class SignatureServiceTest : public ::testing::Test {
protected:
    SignatureLibrary library;
    SignatureService service{library.backend()};
    QUndoStack stack;

    void refreshed() { await(service.refresh()); }
    // A, B and C stored, D added at the end; B and D.
    std::pair<Signature, Signature> threeAndANewOne()
    {
        library.stored("A");
        const Signature b = library.stored("B");
        library.stored("C");
        refreshed();
        // D goes through the service, unlike A to C, so it joins a list that is already loaded and
        // lands in fourth place.
        QFuture<Signature> d = service.add(signaturePNG(500, 120), QStringLiteral("D"));
        await(d);
        return {b, resultOf(d)};
    }
    // For changes made by `stack.undo()` and `stack.redo()`, which give no future to await. The
    // order of the names counts as well.
    void settle(const QStringList &expected)
    {
        awaitUntil([&] { return names(service) == expected; });
    }
};

TEST_F(SignatureServiceTest, EmptyLibraryLoadsEmpty)
{
    // `loaded` tells a library that hasn't been read yet from one that was read and is empty.
    EXPECT_FALSE(service.loaded());
    refreshed();
    EXPECT_TRUE(service.loaded());
    EXPECT_TRUE(service.signatures().empty());
    EXPECT_TRUE(service.pictures().empty());
    EXPECT_TRUE(service.darkPictures().empty());
}

TEST_F(SignatureServiceTest, FailedFirstRefreshLogsOnceAndShowsNothing)
{
    // With one signature stored, the empty list below can only come from the failed read.
    library.stored("Contracts");
    library.failingOps << "list";
    loadFailures = 0;
    // Installed around the refresh alone and put back before the checks, so their own output isn't
    // swallowed.
    const QtMessageHandler previous = qInstallMessageHandler(countLoadFailures);
    refreshed();
    qInstallMessageHandler(previous);
    EXPECT_EQ(loadFailures, 1);
    EXPECT_FALSE(service.loaded());
    EXPECT_TRUE(service.signatures().empty());
    // A failed load goes to the log and isn't shown to the user as an error.
    EXPECT_FALSE(service.errorMessage());
}

TEST_F(SignatureServiceTest, PicturesAreReadOnceAndAnUnreadableOneIsSkipped)
{
    // Different sizes, so a picture filed under the wrong id would be noticed.
    const Signature a = library.stored("A", 600, 200), b = library.stored("B", 300, 100);
    refreshed();
    EXPECT_EQ(names(service), QStringList({"A", "B"}));
    EXPECT_EQ(library.pngReads, 2);
    // Must hold before `at` below, which throws for a missing id.
    ASSERT_EQ(service.pictures().count(a.id), 1u);
    EXPECT_EQ(service.pictures().at(a.id).size(), QSize(600, 200));
    EXPECT_EQ(service.darkPictures().count(b.id), 1u);
    EXPECT_TRUE(service.adaptivePicture(a.id, SignatureService::menuPictureSize));

    refreshed();
    EXPECT_EQ(library.pngReads, 2) << "a second refresh reads no PNG";

    // A fresh library and service are needed, since the first service already holds its pictures
    // and would not read them again.
    SignatureLibrary broken;
    const Signature c = broken.stored("C");
    broken.failingOps << "png";
    SignatureService other(broken.backend());
    await(other.refresh());
    // Only the picture is skipped; the signature stays in the list and can still be used by name.
    EXPECT_EQ(names(other), QStringList({"C"}));
    EXPECT_EQ(other.pictures().count(c.id), 0u);
    EXPECT_FALSE(other.adaptivePicture(c.id, SignatureService::menuPictureSize));
}

TEST_F(SignatureServiceTest, AddCachesThePictureAndKeepsTheStoresName)
{
    // A blank name is accepted and replaced by the default one, so the result's name has to be
    // used and not the name passed in.
    QFuture<Signature> added = service.add(signaturePNG(400, 100), QStringLiteral("   "));
    await(added);
    EXPECT_EQ(resultOf(added).name, Signature::defaultName);
    EXPECT_EQ(service.pictures().count(resultOf(added).id), 1u);
    EXPECT_EQ(library.pngReads, 0) << "the added picture is cached before the reload";

    QFuture<Signature> refused = service.add(QByteArrayLiteral("not a picture"), QStringLiteral("X"));
    await(refused);
    // `await` only waits; the stored error is thrown here.
    EXPECT_THROW(refused.waitForFinished(), SignatureError);
    // A refused add is reported through its future alone, so the caller has to deal with it.
    EXPECT_FALSE(service.errorMessage());
}

TEST_F(SignatureServiceTest, DeleteThenUndoDeleteOffersRedo)
{
    library.stored("A");
    refreshed();
    const QString id = service.signatures().front().id;
    // The delete also pushes a step on the stack, which is what `undoDelete` looks for.
    await(service.deleteSignature(id, &stack));
    EXPECT_TRUE(service.signatures().empty());
    ASSERT_TRUE(service.recentlyDeleted());
    EXPECT_EQ(service.recentlyDeleted()->id, id);
    EXPECT_EQ(stack.undoText(), SignatureService::deleteActionName);

    // The delete is the top step here, so it is undone through the stack, and that leaves it
    // available for redo.
    await(service.undoDelete(&stack));
    settle({"A"});
    EXPECT_FALSE(service.recentlyDeleted());
    EXPECT_TRUE(stack.canRedo());
    EXPECT_EQ(stack.redoText(), SignatureService::deleteActionName);

    stack.redo();
    settle({});
    ASSERT_TRUE(service.recentlyDeleted()) << "a redone delete is offered again";
    EXPECT_EQ(service.recentlyDeleted()->id, id);
}

TEST_F(SignatureServiceTest, UndoDeleteUnderAnotherStepRestoresDirectly)
{
    library.stored("A");
    refreshed();
    await(service.deleteSignature(service.signatures().front().id, &stack));
    // The stack takes ownership of the command when it is pushed.
    auto *typing = new QUndoCommand(QStringLiteral("Typing"));
    stack.push(typing);
    // Undoing the stack now would take back "Typing" instead. The signature is therefore restored
    // directly, and both steps stay on the stack.
    await(service.undoDelete(&stack));
    EXPECT_EQ(names(service), QStringList({"A"}));
    EXPECT_EQ(stack.undoText(), QStringLiteral("Typing"));
    EXPECT_EQ(stack.count(), 2);

    // Nothing recently deleted: nothing happens.
    const int reads = library.listReads;
    // The first call used up the recent delete, so this one ends without even reloading the list.
    await(service.undoDelete(&stack));
    EXPECT_EQ(library.listReads, reads);
}

TEST_F(SignatureServiceTest, ReplaceTakesThePlaceAndUndoes)
{
    const auto [b, d] = threeAndANewOne();
    EXPECT_EQ(names(service), QStringList({"A", "B", "C", "D"}));
    await(service.replace(b.id, d, &stack));
    // D leaves fourth place and takes B's second place, and B is gone.
    EXPECT_EQ(names(service), QStringList({"A", "D", "C"}));
    EXPECT_EQ(stack.undoText(), SignatureService::replaceActionName);
    // The replaced signature isn't offered for undelete; the replace step is the way back.
    EXPECT_FALSE(service.recentlyDeleted());

    stack.undo();
    // Undo brings B back and removes D too, so the list is the one from before D was added, not
    // the four names from before the replace.
    settle({"A", "B", "C"});
    stack.redo();
    settle({"A", "D", "C"});
    EXPECT_FALSE(service.errorMessage());
}

TEST_F(SignatureServiceTest, FailedReplaceIsShownAndUndoRemovesTheNewOne)
{
    const auto [b, d] = threeAndANewOne();
    library.failingOps << "remove";
    // Limits the failure to B. Removing D still works, and the undo below depends on that.
    library.failingIDs << b.id;
    await(service.replace(b.id, d, &stack));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("The old signature couldn't be removed."));
    // B couldn't be removed, so D stays at the end and nothing is lost.
    EXPECT_EQ(names(service), QStringList({"A", "B", "C", "D"}));
    // The step is on the stack even though the replace failed, so the user can still get rid of D.
    stack.undo();
    settle({"A", "B", "C"});
}

TEST_F(SignatureServiceTest, FailuresGiveTheirSentences)
{
    const Signature a = library.stored("A");
    refreshed();

    const int reads = library.listReads;
    // Unlike in `add`, a blank name is an error here and gets no default.
    await(service.rename(a.id, QStringLiteral("  ")));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("The signature couldn't be renamed."));
    EXPECT_GT(library.listReads, reads) << "a failed rename still reloads";
    EXPECT_EQ(stack.count(), 0);

    // Spaces around the name are dropped, and a success clears the message left by the failure
    // before it.
    await(service.rename(a.id, QStringLiteral(" Contracts ")));
    EXPECT_FALSE(service.errorMessage());
    EXPECT_EQ(names(service), QStringList({"Contracts"}));

    library.failingOps << "remove";
    await(service.deleteSignature(a.id, &stack));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("The signature couldn't be deleted."));
    // A failed delete leaves no step to undo, and nothing is offered for undelete.
    EXPECT_EQ(stack.count(), 0);
    EXPECT_FALSE(service.recentlyDeleted());

    // Assigned rather than appended: "remove" works again, so the delete succeeds and only
    // bringing it back fails.
    library.failingOps = {"restore"};
    await(service.deleteSignature(a.id, &stack));
    // Without a stack the restore is made directly.
    await(service.undoDelete(nullptr));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("The signature couldn't be changed."));
    EXPECT_TRUE(service.signatures().empty());
}

TEST(SignatureMenu, TitlesKeepSixtyCharacters)
{
    const QString sixty = QString(60, QLatin1Char('a'));
    // 29 + 1 + 31 is 61, one over the limit. The ellipsis counts as one character, which leaves
    // 59: the first 29 and the last 30. The "m" and one "t" drop out.
    const QString sixtyOne = QString(29, QLatin1Char('h')) + QLatin1Char('m') + QString(31, QLatin1Char('t'));
    // Also 61, but the first 29 end in a space. It is trimmed before the ellipsis, so the title
    // has 59 characters instead of 60.
    const QString spaced = QString(28, QLatin1Char('h')) + QLatin1Char(' ') + QString(32, QLatin1Char('t'));
    // Five family emoji: one grapheme cluster each, eleven UTF-16 units.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        const char *name;
        QString in;
        int limit;
        QString out;
    };
    const Case cases[] = {
        {"sixty kept", sixty, 60, sixty},
        {"sixty-one shortened", sixtyOne, 60,
         QString(29, QLatin1Char('h')) + QStringLiteral("\u2026") + QString(30, QLatin1Char('t'))},
        {"space at 29 trimmed", spaced, 60, QString(28, QLatin1Char('h')) + QStringLiteral("\u2026") + QString(30, QLatin1Char('t'))},
        {"clusters counted", family.repeated(5), 3, family + QStringLiteral("\u2026") + family},
        {"limit one", QStringLiteral("ab"), 1, QStringLiteral("\u2026")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SignatureService::menuTitle(c.in, c.limit), c.out);
    }
}

TEST(SignatureMenu, ListsSignaturesThenNew)
{
    SignatureLibrary library;
    SignatureService service(library.backend());
    std::vector<std::optional<Signature>> chosen;
    // An empty choice stands for "New Signature…".
    auto choose = [&](std::optional<Signature> s) { chosen.push_back(std::move(s)); };

    // Built before any refresh, so the list is empty; the separator and the new-signature item are
    // there all the same.
    std::unique_ptr<QMenu> empty(service.pickerMenu(choose));
    ASSERT_EQ(empty->actions().size(), 2);
    EXPECT_TRUE(empty->actions()[0]->isSeparator());
    EXPECT_EQ(empty->actions()[1]->text(), QStringLiteral("New Signature\u2026"));
    empty->actions()[1]->trigger();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_FALSE(chosen[0]);

    library.stored("Contracts");
    library.stored("Tom & Jo");
    // One character over the limit of 60, so its title is shortened and the tool tip carries the
    // full name.
    const Signature long_ = library.stored(QString(61, QLatin1Char('x')));
    await(service.refresh());
    std::unique_ptr<QMenu> menu(service.pickerMenu(choose));
    EXPECT_EQ(menu->title(), QStringLiteral("Signature"));
    QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Contracts"));
    // The menu shows the ampersand itself rather than underlining the next letter.
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Tom && Jo"));
    // An action without a tool tip derives one from its text, which turns "&&" back into "&".
    EXPECT_EQ(actions[1]->toolTip(), QStringLiteral("Tom & Jo")) << "a short name gets no tool tip of its own";
    // Changes only this copy of the list, not the menu. From here on index 1 is the long name and
    // index 2 the separator.
    actions.removeAt(1);
    EXPECT_TRUE(actions[0]->toolTip() == actions[0]->text()) << "no tool tip of its own";
    EXPECT_FALSE(actions[0]->icon().isNull());
    EXPECT_EQ(actions[1]->toolTip(), long_.name);
    EXPECT_EQ(actions[1]->data().toString(), long_.id);
    EXPECT_TRUE(actions[2]->isSeparator());
    actions[1]->trigger();
    ASSERT_EQ(chosen.size(), 2u);
    ASSERT_TRUE(chosen[1]);
    EXPECT_EQ(chosen[1]->id, long_.id);

    menu->popup(QPoint(0, 0));
    EXPECT_TRUE(saveScreen(*menu, QStringLiteral("signature-picker-menu.png")));
    // Assistive tools hear what each item is; the new-signature item keeps its title.
    QAccessibleInterface *items = QAccessible::queryAccessibleInterface(menu.get());
    ASSERT_TRUE(items);
    // The separator counts as a child, so the new-signature item is at 4 and not at 3.
    ASSERT_EQ(items->childCount(), 5);
    EXPECT_EQ(items->child(0)->text(QAccessible::Name), QStringLiteral("Contracts, signature"));
    EXPECT_EQ(items->child(1)->text(QAccessible::Name), QStringLiteral("Tom & Jo, signature"));
    EXPECT_EQ(items->child(2)->text(QAccessible::Name), long_.name + QStringLiteral(", signature"));
    EXPECT_EQ(items->child(4)->text(QAccessible::Name), QStringLiteral("New Signature\u2026"));
    // Pressing an item through the accessibility interface has to reach the same `choose` as a
    // click.
    items->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[2]->name, QStringLiteral("Contracts"));
    menu->hide();
}
