#include "TovraNotes/OpenedURL.h"
#include "TovraNotes/QuitReply.h"
#include "TovraNotes/TovraNotesApp.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

const QString id = QStringLiteral("0190a3b4-5c6d-7e8f-9a0b-1c2d3e4f5a6b");

TEST(OpenedURLTest, Routes)
{
    using Route = OpenedURL::Route;
    struct Case {
        QString url;
        Route route;
    };
    const Case cases[] = {
        {"tovranotes://task/" + id, Route::task},
        {"TOVRANOTES://task/" + id, Route::task},
        {"tovranotes://task/" + id + "/", Route::task},
        {"tovranotes://task/" + id + "/x", Route::ignored},
        {"tovranotes://task/", Route::ignored},
        {"tovranotes://task/" + id + "?x=1", Route::ignored},
        {"tovranotes://task/" + id + "#a", Route::ignored},
        {"tovranotes://Task/" + id, Route::ignored},
        {"tovranotes://task/not-an-id", Route::ignored},
        {"tovranotes://clip", Route::clip},
        {"tovranotes://clip/anything?x#y", Route::clip},
        {"TOVRANOTES://clip", Route::ignored},
        {"tovranotes://account/callback", Route::ignored},
        {"tovranotes://note/" + id, Route::note},
        {"tovranotes://note/" + id + "#" + id, Route::note},
        {"file:///tmp/letter.TOVRASEAL", Route::sealedFile},
        {"file:///tmp/letter.txt", Route::ignored},
        {"https://example.org/", Route::ignored},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(OpenedURL::from(c.url).route, c.route);
    }
    EXPECT_EQ(TaskLinks::taskID("tovranotes://task/" + id + "/"), id);
    const OpenedURL note = OpenedURL::from("tovranotes://note/" + id + "#" + id);
    EXPECT_EQ(note.noteLink.noteID, id);
    EXPECT_EQ(note.noteLink.anchorID, id);
}

TEST(QuitLoopTest, NoLibraryQuitsAtOnce)
{
    int asked = 0;
    EXPECT_TRUE(shouldTerminate(nullptr, [&](bool) {
        ++asked;
        return QuitReply::Choice::cancel;
    }));
    EXPECT_EQ(asked, 0);
}

TEST(OpenedArgumentsTest, OnlyLinksAndFilesAreForwarded)
{
    EXPECT_EQ(openedURLArguments({"tovranotes", "--flag", "tovranotes://note/x"}),
              QStringList{QStringLiteral("tovranotes://note/x")});
    EXPECT_TRUE(openedURLArguments({"tovranotes"}).isEmpty());
}

} // namespace

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace {

// Dismisses the next modal alert with Escape or by closing it.
void dismissNextAlert(bool escape)
{
    QTimer::singleShot(0, [escape] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            dismissNextAlert(escape);
            return;
        }
        if (escape) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &press);
        } else {
            box->close();
        }
    });
}

TEST(QuitReplyTest, DismissingNeverDropsEdits)
{
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "escape" : "close");
        dismissNextAlert(escape);
        EXPECT_EQ(QuitReply::ask(true), QuitReply::Choice::retry);
        dismissNextAlert(escape);
        EXPECT_EQ(QuitReply::ask(false), QuitReply::Choice::cancel);
    }
}

} // namespace

#include "TestSupport.h"
#include "TovraNotes/URLInbox.h"

#include <QtCore/QTemporaryDir>

namespace {

TEST(URLInboxTest, RunningCopyReceivesLinksOfItsOwnLibraryOnly)
{
    QTemporaryDir library;
    QTemporaryDir other;
    EXPECT_FALSE(URLInbox::sendToRunning(library.path(), {QStringLiteral("tovranotes://clip")}))
        << "nobody listens yet";

    QStringList received;
    URLInbox inbox([&](const QString &url) { received << url; });
    ASSERT_TRUE(inbox.listen(library.path()));
    const QStringList sent{QStringLiteral("tovranotes://note/x"), QStringLiteral("tovranotes://clip")};
    ASSERT_TRUE(URLInbox::sendToRunning(library.path(), sent));
    tovra::test::awaitUntil([&] { return received.size() == 2; });
    EXPECT_EQ(received, sent);
    EXPECT_FALSE(URLInbox::sendToRunning(other.path(), sent));

    URLInbox second([](const QString &) {});
    EXPECT_FALSE(second.listen(library.path())) << "a second copy took the running copy's socket";
    ASSERT_TRUE(URLInbox::sendToRunning(library.path(), {QStringLiteral("tovranotes://clip")}));
    tovra::test::awaitUntil([&] { return received.size() == 3; });
    EXPECT_NE(URLInbox::socketPath(library.path()), URLInbox::socketPath(other.path()));
}

} // namespace
