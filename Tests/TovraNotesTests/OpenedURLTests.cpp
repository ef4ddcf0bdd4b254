/*
 * Checks how links given to the app are sorted into routes, how quitting is answered, and how one
 * process hands its links to the copy already running. The inbox tests hold both ends in one
 * process: a listening URLInbox and the static sendToRunning, which meet only through the library
 * path that both turn into a socket path. Links and alerts are handled by the event loop, so those
 * tests wait for a condition or queue their action ahead of the blocking call.
 */
#include "TovraNotes/Shell/OpenedURL.h"
#include "TovraNotes/Shell/QuitReply.h"
#include "TovraNotes/Shell/TovraNotesApp.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

const QString linkedID = QStringLiteral("0190a3b4-5c6d-7e8f-9a0b-1c2d3e4f5a6b");

TEST(OpenedURLTest, Routes)
{
    using Route = OpenedURL::Route;
    struct Case {
        QString url;
        Route route;
    };
    // Task links take a scheme in capitals and one trailing slash, but an extra path part, query,
    // fragment or capital in the host turns them away. Clip links go the other way: a path, query
    // and fragment may follow the host, yet a scheme in capitals is ignored. The sealed file is
    // known by its suffix in either case.
    const Case cases[] = {
        {"tovranotes://task/" + linkedID, Route::task},
        {"TOVRANOTES://task/" + linkedID, Route::task},
        {"tovranotes://task/" + linkedID + "/", Route::task},
        {"tovranotes://task/" + linkedID + "/x", Route::ignored},
        {"tovranotes://task/", Route::ignored},
        {"tovranotes://task/" + linkedID + "?x=1", Route::ignored},
        {"tovranotes://task/" + linkedID + "#a", Route::ignored},
        {"tovranotes://Task/" + linkedID, Route::ignored},
        {"tovranotes://task/not-an-id", Route::ignored},
        {"tovranotes://clip", Route::clip},
        {"tovranotes://clip/anything?x#y", Route::clip},
        {"TOVRANOTES://clip", Route::ignored},
        {"tovranotes://account/callback", Route::ignored},
        {"tovranotes://note/" + linkedID, Route::note},
        {"tovranotes://note/" + linkedID + "#" + linkedID, Route::note},
        {"file:///tmp/letter.TOVRASEAL", Route::sealedFile},
        {"file:///tmp/letter.txt", Route::ignored},
        {"https://example.org/", Route::ignored},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(OpenedURL::from(c.url).route, c.route);
    }
    EXPECT_EQ(TaskLinks::taskID("tovranotes://task/" + linkedID + "/"), linkedID);
    const OpenedURL note = OpenedURL::from("tovranotes://note/" + linkedID + "#" + linkedID);
    EXPECT_EQ(note.noteLink.noteID, linkedID);
    EXPECT_EQ(note.noteLink.anchorID, linkedID);
}

TEST(QuitLoopTest, NoLibraryQuitsAtOnce)
{
    int asked = 0;
    // The callback would refuse to quit, so true with a count of zero shows that a null library is
    // settled before the question is put.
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
    // Has to be queued before QuitReply::ask, which returns only once its alert is answered; the
    // timer then fires inside the alert's own event loop. Until a message box is the active modal
    // widget, the lambda queues itself again.
    QTimer::singleShot(0, [escape] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            dismissNextAlert(escape);
            return;
        }
        if (escape) {
            // Escape reaches the box as a key event and close() as a close event, two ways out
            // that press no button.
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
#include "TovraCore/AppIdentity.h"
#include "TovraNotes/Shell/URLInbox.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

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
    // A successful send doesn't mean the callback has run: the inbox lives in this same thread and
    // gets the links only when events are processed.
    tovra::test::awaitUntil([&] { return received.size() == 2; });
    EXPECT_EQ(received, sent);
    EXPECT_FALSE(URLInbox::sendToRunning(other.path(), sent));

    // This inbox drops what it receives, so had it taken over the socket, the third link would
    // never show up in received.
    URLInbox second([](const QString &) {});
    EXPECT_FALSE(second.listen(library.path())) << "a second copy took the running copy's socket";
    ASSERT_TRUE(URLInbox::sendToRunning(library.path(), {QStringLiteral("tovranotes://clip")}));
    tovra::test::awaitUntil([&] { return received.size() == 3; });
    EXPECT_NE(URLInbox::socketPath(library.path()), URLInbox::socketPath(other.path()));
}

TEST(URLInboxTest, RefusesASocketFolderItCannotKeepPrivate)
{
    enum class Folder { missing, loose, symlink, file, otherOwner };
    struct Case {
        const char *name;
        Folder folder;
        bool listens;
    } cases[] = {
        {"made fresh", Folder::missing, true},
        {"open to others: tightened", Folder::loose, true},
        {"a link to another folder", Folder::symlink, false},
        {"a file", Folder::file, false},
        {"of another owner", Folder::otherOwner, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder == Folder::otherOwner && ::getuid() != 0)
            continue; // only root can give a folder away
        // A short name, so that the socket below it fits a socket address (107 bytes) under a
        // longer TMPDIR than /tmp: the default name, the executable's, left four bytes to spare there.
        QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/run-XXXXXX"));
        QTemporaryDir elsewhere;
        QTemporaryDir library;
        tovra::test::ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QString folder = runtime.path() + QLatin1Char('/') + QLatin1String(tovra::AppIdentity::bundleIdentifier);
        const QByteArray path = QFile::encodeName(folder);
        switch (c.folder) {
        case Folder::missing: break;
        // The umask trims the mode given to mkdir (0777 under 022 becomes 0755), so chmod sets the
        // loose mode outright.
        case Folder::loose: ASSERT_EQ(::mkdir(path.constData(), 0777), 0); ::chmod(path.constData(), 0777); break;
        case Folder::symlink: ASSERT_TRUE(QFile::link(elsewhere.path(), folder)); break;
        // The temporary QFile creates the file and closes it at the end of the statement, leaving
        // an empty file where the folder belongs.
        case Folder::file: ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly)); break;
        case Folder::otherOwner:
            ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
            // The mode stays 0700, so the owner is the only reason to refuse this folder.
            ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
            break;
        }
        // Without this, a refusal below could come from some other place than the folder just
        // prepared.
        ASSERT_TRUE(URLInbox::socketPath(library.path()).startsWith(folder + QLatin1Char('/')));

        URLInbox inbox([](const QString &) {});
        EXPECT_EQ(inbox.listen(library.path()), c.listens);
        EXPECT_EQ(URLInbox::sendToRunning(library.path(), {QStringLiteral("tovranotes://clip")}), c.listens);
        if (c.listens) {
            struct stat info {};
            // lstat looks at the entry itself and wouldn't follow a link. The loose folder must
            // have gone from 0777 to 0700 by now, while the socket is only held to having no group
            // or other bits.
            ASSERT_EQ(::lstat(path.constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            ASSERT_EQ(::stat(QFile::encodeName(URLInbox::socketPath(library.path())).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0077, 0u) << "the socket is open to others";
        }
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "a socket went through the link";
    }
}

} // namespace
