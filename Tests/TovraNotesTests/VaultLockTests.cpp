// The lock model over the kept vault fixture, the lock screen and its pictures, and an
// encrypted library end to end: turned on, recovered at launch, unlocked, locked again.
#include "PaneTestSupport.h"
#include "TestSupport.h"
#include "TextInk.h"
#include "VaultAppSupport.h"
#include "SyncTestSupport/LogCapture.h"

#include "TovraCrypto/VaultCryptoError.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Services/SealedOutbox.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Shell/DataLocation.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/LaunchServices.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraNotes/Views/Encryption/LockView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/PrivateTyping.h"
#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/VaultBlobCipher.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QMimeData>
#include <QtCore/QThread>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QAction>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <semaphore>

using namespace tovra;
using namespace tovra::test;

namespace {

// A key store that answers as told and counts reads.
class ToldDeviceKeys : public DeviceKeyStore {
public:
    // The first two answers are finished futures, one holding the key and one an empty optional.
    // The last two are futures that throw, a VaultCryptoError for cancelled and a VaultError for
    // noAuthentication, so the lock's handling of both kinds of failure gets exercised.
    enum class Read { key, none, cancelled, noAuthentication };
    Read answer = Read::key;
    // Thirty-two bytes that don't fit the fixture vault: a device attempt that reads this key is
    // expected to fail with the "no longer fits" sentence, so no test here opens the fixture by
    // device.
    QByteArray key = QByteArray(32, 'k');
    // The fixture vault asks for epoch 1, so the default makes `has` say yes; any other value
    // makes it say no.
    std::uint32_t keptEpoch = 1;
    bool kept = true;
    int reads = 0;

    // Saving changes nothing here: what `has` answers depends on `kept` and `keptEpoch` alone,
    // which the tests set by hand.
    void save(const QByteArray &, const QUuid &, std::uint32_t) override {}
    QFuture<std::optional<QByteArray>> read(const QUuid &, std::uint32_t, const QString &) override
    {
        // Counted before the answer is chosen, so failed and empty reads count as well as
        // successful ones.
        ++reads;
        switch (answer) {
        case Read::key:
            return QtFuture::makeReadyFuture(std::optional<QByteArray>(key));
        case Read::none:
            break;
        case Read::cancelled:
            return failedRead(VaultCryptoError::authenticationFailed());
        case Read::noAuthentication:
            return failedRead(VaultError::storage(QStringLiteral("no device authentication")));
        }
        // Reached by Read::none through its break. An empty optional in a finished future means
        // the keyring worked but holds no key, which the lock words differently from a read that
        // failed.
        return QtFuture::makeReadyFuture(std::optional<QByteArray>());
    }
    // A template, so that make_exception_ptr copies the error under its own type and a handler for
    // that type can catch it when the future is asked for its result.
    template <typename E>
    static QFuture<std::optional<QByteArray>> failedRead(const E &error)
    {
        return QtFuture::makeExceptionalFuture<std::optional<QByteArray>>(std::make_exception_ptr(error));
    }
    void remove(const QUuid &) override { kept = false; }
    // May block, and is expected to run away from the window's thread. The thread is noted before
    // the wait, so a wrong call is recorded even while `held` keeps the answer back.
    bool has(const QUuid &, std::uint32_t epoch) const override
    {
        // Once set the flag stays set: a later call from a proper thread can't hide an earlier one
        // from the window's thread.
        askedOnWindowThread = askedOnWindowThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        if (held)
            held->try_acquire_for(std::chrono::seconds(60)); // a cap, so a fault fails rather than hangs
        // Worked out after the wait, so the answer reflects the values at the time of release, not
        // those at the time of the question.
        return kept && epoch == keptEpoch;
    }
    // While set, `has` waits until it is released: a keyring that takes its time.
    std::shared_ptr<std::binary_semaphore> held;
    // Mutable because `has` is const, and atomic because `has` writes it on another thread while
    // the test reads it on the window's.
    mutable std::atomic<bool> askedOnWindowThread = false;
};

// Gives each test its own copy of the vault, its own settings and a lock whose keyring question is
// already answered, so tests may damage files and change settings without touching one another.
class LockModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(VaultFixture::copyTo(dir.path() + QStringLiteral("/vault")));
        defaults = std::make_shared<QSettings>(dir.path() + QStringLiteral("/defaults.ini"), QSettings::IniFormat);
        // Quick unlock has to be switched on here; with this setting off the lock offers none even
        // when the key store keeps a fitting key.
        defaults->setValue(QStringLiteral("vault.quickUnlock"), true);
        keys = std::make_shared<ToldDeviceKeys>();
        makeAnsweredLock();
    }
    void TearDown() override
    {
        // Lets go a `has` that may still be waiting on the semaphore, so the end of a test doesn't
        // sit out the 60-second cap.
        if (keys->held)
            keys->held->release();
    }
    // Replaces the lock with one on the same folder, settings and key store, and returns without
    // waiting for the keyring. Tests that change what the key store keeps build a new lock to have
    // it asked again.
    void makeLock(std::optional<QString> notice = std::nullopt)
    {
        lock = std::make_unique<VaultLock>(VaultDirectory(dir.path() + QStringLiteral("/vault")), defaults, keys,
                                           std::make_shared<PinSettings>(dir.path() + QStringLiteral("/pins.ini")),
                                           std::move(notice));
    }
    // Comes back once the keyring has answered, so canQuickUnlock can be checked straight after.
    // It would wait in vain while `held` is set and unreleased.
    void makeAnsweredLock()
    {
        makeLock();
        awaitUntil([&] { return lock->quickUnlockKnown(); });
    }
    // Runs one attempt to its end and hands back the opened library, or null when the attempt
    // failed; the reason is then in lock->error(). Each use also checks that the lock no longer
    // counts as unlocking.
    std::shared_ptr<UnlockedLibrary> attempt(const VaultLock::Secret &secret)
    {
        QFuture<std::shared_ptr<UnlockedLibrary>> opened = lock->unlock(secret);
        await(opened);
        EXPECT_FALSE(lock->unlocking());
        return resultOf(opened);
    }

    // Declared first and so destroyed last: the folder outlives the settings, the key store and
    // the lock that work on files in it.
    QTemporaryDir dir;
    std::shared_ptr<QSettings> defaults;
    std::shared_ptr<ToldDeviceKeys> keys;
    std::unique_ptr<VaultLock> lock;
};

// Runs the failing secrets one after another on the same lock, then the right ones, so it also
// shows that a run of failures doesn't keep the right secret out.
TEST_F(LockModel, EachSecretFailsWithItsOwnSentenceAndTheRightOnesOpen)
{
    using Read = ToldDeviceKeys::Read;
    struct Case {
        VaultLock::Secret secret;
        Read read;
        QString error;
    };
    // Empty secrets get the same sentence as wrong ones, and the two failing reads share one
    // sentence although they throw different types. The replaced letter relies on the fixture's
    // recovery key holding an X; without one the row would carry the right key and open the vault.
    const Case cases[] = {
        {VaultLock::Secret::passphrase(QStringLiteral("not it")), Read::key,
         QStringLiteral("That passphrase doesn't unlock these notes.")},
        {VaultLock::Secret::passphrase(QString()), Read::key, QStringLiteral("That passphrase doesn't unlock these notes.")},
        {VaultLock::Secret::recoveryKey(QString()), Read::key,
         QStringLiteral("That recovery key doesn't unlock these notes. Check it for typos.")},
        {VaultLock::Secret::recoveryKey(VaultFixture::recoveryKey().replace(QLatin1Char('X'), QLatin1Char('Y'))),
         Read::key, QStringLiteral("That recovery key doesn't unlock these notes. Check it for typos.")},
        {VaultLock::Secret::device(), Read::key,
         QStringLiteral("This computer's key no longer fits these notes. Use your vault passphrase.")},
        {VaultLock::Secret::device(), Read::none,
         QStringLiteral("This computer no longer keeps the key. Use your vault passphrase.")},
        {VaultLock::Secret::device(), Read::cancelled,
         QStringLiteral("Your login password didn't unlock it. Use your vault passphrase.")},
        {VaultLock::Secret::device(), Read::noAuthentication,
         QStringLiteral("Your login password didn't unlock it. Use your vault passphrase.")},
    };
    for (const Case &c : cases) {
        // Set before the attempt, because the key store picks its answer at the moment it is read.
        keys->answer = c.read;
        EXPECT_FALSE(attempt(c.secret)) << c.error.toStdString();
        EXPECT_EQ(lock->error(), c.error);
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/pins.ini"))) << "a failed attempt writes nothing";

    // The key is accepted in lower case and without its dashes, as someone might type it: a group
    // written AB-CD arrives as abcd.
    const QString typed = VaultFixture::recoveryKey().toLower().remove(QLatin1Char('-'));
    const std::shared_ptr<UnlockedLibrary> byKey = attempt(VaultLock::Secret::recoveryKey(typed));
    ASSERT_TRUE(byKey);
    EXPECT_FALSE(lock->error()) << "an attempt clears the last error";
    const QJsonObject expected = VaultFixture::expected();
    const QString sha = expected.value(QStringLiteral("attachment")).toString();
    // Opening an attachment by its hash shows that the unlocked vault's cipher can decrypt the
    // files beside the database, not just that the secret was accepted.
    EXPECT_FALSE(byKey->vault->cipher()->open(sha, byKey->vault->cipher()->path(byKey->vault->directory().blobs(), sha))
                     .isEmpty());
    // byKey lives to the end of the test, so its store is let go by hand before the same vault is
    // opened a second time.
    byKey->opened.store.reset();

    ASSERT_TRUE(attempt(VaultLock::Secret::passphrase(VaultFixture::passphrase())));
}

TEST_F(LockModel, ASecondPressWhileUnlockingChangesNothing)
{
    // Not awaited yet, so the lock is still busy with "x" when the second attempt comes in with
    // "y".
    QFuture<std::shared_ptr<UnlockedLibrary>> first = lock->unlock(VaultLock::Secret::passphrase(QStringLiteral("x")));
    EXPECT_TRUE(lock->unlocking());
    QFuture<std::shared_ptr<UnlockedLibrary>> second = lock->unlock(VaultLock::Secret::passphrase(QStringLiteral("y")));
    // The refused attempt comes back already finished and holding null; it isn't queued behind the
    // first.
    ASSERT_TRUE(second.isFinished());
    EXPECT_FALSE(resultOf(second));
    EXPECT_FALSE(lock->error()) << "the second press leaves the error alone";
    await(first);
    // The sentence comes from the first attempt, which ran on to its end undisturbed.
    EXPECT_EQ(lock->error(), QStringLiteral("That passphrase doesn't unlock these notes."));
}

TEST_F(LockModel, QuickUnlockOnlyWithTheCurrentEpochsKeyOnAComputerThatIsntShared)
{
    EXPECT_TRUE(lock->canQuickUnlock());
    // The vault asks for epoch 1 and the store now keeps 2, so `has` compares 1 with 2 and says
    // no. The lock is built anew to ask again.
    keys->keptEpoch = 2;
    makeAnsweredLock();
    EXPECT_FALSE(lock->canQuickUnlock()) << "an older epoch's key";
    keys->keptEpoch = 1;
    makeAnsweredLock();
    EXPECT_TRUE(lock->canQuickUnlock());
    // No new lock is built after this change or the ones to the same settings below:
    // canQuickUnlock looks at the settings at the time of the call.
    defaults->setValue(QStringLiteral("vault.sharedDevice"), true);
    EXPECT_FALSE(lock->canQuickUnlock()) << "a key left over on a shared computer";
    EXPECT_FALSE(attempt(VaultLock::Secret::device()));
    // The count covers the whole test so far: building locks asks `has`, which isn't counted, and
    // the device attempt was turned away before any read.
    EXPECT_EQ(keys->reads, 0) << "a shared computer never reads a kept key";
    defaults->setValue(QStringLiteral("vault.sharedDevice"), false);
    defaults->setValue(QStringLiteral("vault.quickUnlock"), false);
    EXPECT_FALSE(lock->canQuickUnlock());

    defaults->setValue(QStringLiteral("vault.quickUnlock"), true);
    makeAnsweredLock();
    // Changed after the lock has its answer: `has` said yes and would say so again, so it is the
    // empty read that must withdraw the offer.
    keys->answer = ToldDeviceKeys::Read::none;
    EXPECT_FALSE(attempt(VaultLock::Secret::device()));
    EXPECT_FALSE(lock->canQuickUnlock()) << "a key the keyring no longer keeps isn't offered again";
    // Covers all four locks built in this test, the one from SetUp included, since they share the
    // key store and its flag stays set.
    EXPECT_FALSE(keys->askedOnWindowThread);
}

// The keyring may take its time: the lock screen goes on taking the passphrase meanwhile and
// offers quick unlock once the keyring has answered.
TEST_F(LockModel, TheLockScreenGoesOnWhileTheKeyringTakesItsTime)
{
    // Set before the new lock is built, so that lock's question is the one that waits. The
    // semaphore starts at 0, which makes the first acquire block.
    keys->held = std::make_shared<std::binary_semaphore>(0);
    // Waiting for the answer here, as makeAnsweredLock does, would stall: the release comes
    // further down in this same thread.
    makeLock();
    LockView view(*lock);
    view.show();
    QTest::keyClicks(view.field(), QStringLiteral("typed on"));
    EXPECT_EQ(view.field()->text(), QStringLiteral("typed on"));
    EXPECT_FALSE(lock->quickUnlockKnown());
    EXPECT_FALSE(view.quickButton()->isVisible()) << "offered only once the keyring said it keeps the key";
    keys->held->release();
    awaitUntil([&] { return view.quickButton()->isVisible(); });
    EXPECT_FALSE(keys->askedOnWindowThread);
}

// Damages the vault in two steps. The right passphrase is used throughout, so each refusal comes
// from the files and not from the secret.
TEST_F(LockModel, ADamagedVaultNamesThePartAndAnUnreadableManifestRefusesEveryAttempt)
{
    QFile snapshot(dir.path() + QStringLiteral("/vault/snapshot-0000000000000001.tnv"));
    ASSERT_TRUE(snapshot.open(QIODevice::ReadWrite));
    // Overwrites eight bytes near the end and keeps the file's length: in a file of 1000 bytes,
    // bytes 980 to 987 become zero. The damage must therefore be found in the content, not by the
    // size.
    snapshot.seek(snapshot.size() - 20);
    snapshot.write(QByteArray(8, '\0'));
    snapshot.close();
    EXPECT_FALSE(attempt(VaultLock::Secret::passphrase(VaultFixture::passphrase())));
    ASSERT_TRUE(lock->error());
    EXPECT_TRUE(lock->error()->startsWith(QStringLiteral("Part of the encrypted library (")))
        << lock->error()->toStdString();
    // The start and the end are checked apart, which leaves the name of the damaged part in the
    // brackets open.
    EXPECT_TRUE(lock->error()->endsWith(QStringLiteral(") doesn't check out: it was changed or damaged. Nothing was "
                                                       "opened or changed.")));
    EXPECT_FALSE(lock->error()->contains(dir.path())) << "never a path";

    QFile::remove(dir.path() + QStringLiteral("/vault/vault.json"));
    makeLock();
    const QString unreadable = QStringLiteral("This library's vault file (vault.json) can't be read. Nothing was changed.");
    // The error is there as soon as the lock is built, before any attempt.
    EXPECT_EQ(lock->error(), unreadable);
    EXPECT_FALSE(lock->canQuickUnlock());
    EXPECT_FALSE(attempt(VaultLock::Secret::passphrase(VaultFixture::passphrase())));
    // Even the right passphrase leaves this sentence in place; it isn't replaced by one that
    // blames the passphrase.
    EXPECT_EQ(lock->error(), unreadable);
}

// Follows one view through failed attempts, retyping and switching to a final success. The steps
// build on the text and the focus left by the ones before, so their order matters.
TEST_F(LockModel, TheLockScreenTriesEvenAnEmptyFieldAndKeepsBothTextsAcrossTheSwitch)
{
    makeLock(QStringLiteral("Encryption is on. Your readable copy was removed."));
    LockView view(*lock);
    view.resize(560, 560);
    view.show();
    // The lock was built without waiting for the keyring; the quick unlock button appearing shows
    // the answer has come.
    awaitUntil([&] { return view.quickButton()->isVisible(); });
    EXPECT_FALSE(view.unlockButton()->isEnabled()) << "the button waits for text; Return doesn't";
    EXPECT_TRUE(saveScreen(view, QStringLiteral("lock-screen.png")));

    QTest::keyClick(view.field(), Qt::Key_Return);
    // keyClick delivers the key before it returns, so the attempt has already begun here and the
    // button's busy text can be checked while it runs.
    EXPECT_TRUE(lock->unlocking());
    EXPECT_EQ(view.unlockButton()->text(), QStringLiteral("Unlocking\u2026"));
    awaitUntil([&] { return !lock->unlocking(); });
    EXPECT_EQ(view.errorLabel()->text(), QStringLiteral("That passphrase doesn't unlock these notes."));

    QTest::keyClicks(view.field(), QStringLiteral("wrong one"));
    QTest::keyClick(view.field(), Qt::Key_Return);
    awaitUntil([&] { return !lock->unlocking(); });
    EXPECT_EQ(view.field()->text(), QStringLiteral("wrong one")) << "a failure keeps the typed text";
    EXPECT_TRUE(view.errorLabel()->isVisible());
    // The field keeps the keyboard with its text selected: retyping, spaces included, replaces it
    // and presses no button.
    view.activateWindow();
    // Activation goes through the window system and may come late, so the focus is awaited before
    // it is checked.
    awaitUntil([&] { return QApplication::focusWidget() != nullptr; });
    EXPECT_EQ(QApplication::focusWidget(), view.field());
    EXPECT_EQ(view.field()->selectedText(), QStringLiteral("wrong one"));
    // Sent to whatever holds the focus rather than to the field: had a button taken it, the space
    // in the text would press that button and the field would keep its old text.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("wrong two"));
    EXPECT_EQ(view.field()->text(), QStringLiteral("wrong two"));
    EXPECT_FALSE(view.usingRecoveryKey());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    awaitUntil([&] { return !lock->unlocking(); });
    EXPECT_EQ(QApplication::focusWidget(), view.field());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(view.usingRecoveryKey()) << "a space goes into the field, never to a button";
    // The failed attempt left "wrong two" selected, so the space replaced all of it. Backspace
    // removes that space, and the next line types "wrong one" into an empty field, the text the
    // switch below must preserve.
    QTest::keyClick(view.field(), Qt::Key_Backspace);
    QTest::keyClicks(view.field(), QStringLiteral("wrong one"));
    EXPECT_TRUE(saveScreen(view, QStringLiteral("lock-screen-error.png")));

    view.switchButton()->click();
    EXPECT_TRUE(view.usingRecoveryKey());
    EXPECT_FALSE(view.errorLabel()->isVisible()) << "switching clears the error";
    EXPECT_FALSE(view.quickButton()->isVisible());
    EXPECT_EQ(view.field()->echoMode(), QLineEdit::Normal);
    QTest::keyClicks(view.field(), VaultFixture::recoveryKey().toLower());
    view.switchButton()->click();
    // Each mode keeps its own text: the recovery key typed meanwhile neither replaces the
    // passphrase nor is lost, as the next switch shows.
    EXPECT_EQ(view.field()->text(), QStringLiteral("wrong one"));
    EXPECT_TRUE(view.quickButton()->isVisible());
    view.switchButton()->click();
    EXPECT_EQ(view.field()->text(), VaultFixture::recoveryKey().toLower());

    // Holds on to the library the view hands over, and being non-null is also the sign that the
    // unlock succeeded.
    std::shared_ptr<UnlockedLibrary> handed;
    QObject::connect(&view, &LockView::unlocked, [&](std::shared_ptr<UnlockedLibrary> opened) { handed = opened; });
    view.unlockButton()->click();
    awaitUntil([&] { return bool(handed); });
    EXPECT_TRUE(view.field()->text().isEmpty()) << "the opened library takes the typed secrets away";
}

// The main window's lock screen after Encrypt Now: the long notice and the recovery key's
// explanation wrap whole, at the window's default size and at its narrowest.
TEST_F(LockModel, TheLockScreensLongTextsWrapWhole)
{
    // Built by hand with just its kind, which is enough for the notice's wording; no migration
    // runs here.
    MigrationOutcome encrypted;
    encrypted.kind = MigrationOutcome::Kind::encrypted;
    EXPECT_EQ(encrypted.notice(), QStringLiteral("Encryption is on. The readable copy TovraNotes kept was removed; "
                                                 "copies elsewhere (other backups, exports) are as they were."));
    makeLock(encrypted.notice());
    // Launch::locked takes a shared lock, so the fixture gives its own away. From here `lock` is
    // null, and makeLock or attempt must not be mixed with the window's lock.
    std::shared_ptr<VaultLock> shared = std::move(lock);
    MainWindow window(Launch::locked(shared), std::function<bool()>());
    window.show();
    auto *view = window.findChild<LockView *>();
    ASSERT_TRUE(view);
    auto *notice = view->findChild<QLabel *>(QStringLiteral("notice"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), encrypted.notice());
    EXPECT_TRUE(saveScreen(window, QStringLiteral("lock-screen-notice.png")));
    view->switchButton()->click();
    ASSERT_TRUE(view->usingRecoveryKey());
    EXPECT_TRUE(saveScreen(window, QStringLiteral("lock-screen-recovery.png")));
    for (const char *name : {"notice", "explanation"}) {
        auto *label = view->findChild<QLabel *>(QLatin1String(name));
        ASSERT_TRUE(label);
        // heightForWidth is the height the wrapped text needs at the label's present width; a
        // smaller label would cut lines off. The next check makes sure the text really wraps: with
        // a font 16 pixels high, the label must be at least 32.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
        EXPECT_GE(label->height(), 2 * label->fontMetrics().height()) << name << " takes more than one line";
    }
}

// The lock screen is drawn in the scheme's colours, also after Settings switches the scheme while
// it shows: the recovery key's link in the link colour, the notice after Encrypt Now in the
// text colour, the error in red, each readable on its background.
TEST_F(LockModel, TheLockScreensLinkAndNoticeFollowTheScheme)
{
    // The scheme starts out light and the loop goes to dark and back to light, so both passes
    // switch it while the view is on screen.
    ChosenAppearance appearance;
    appearance.choose("light");
    MigrationOutcome encrypted;
    encrypted.kind = MigrationOutcome::Kind::encrypted;
    makeLock(encrypted.notice());
    LockView view(*lock);
    view.resize(560, 560);
    view.show();
    // Return on the empty field fails on purpose, to bring up the error label whose colour is
    // measured below.
    QTest::keyClick(view.field(), Qt::Key_Return);
    awaitUntil([&] { return !lock->unlocking() && view.errorLabel()->isVisible(); });
    for (const char *mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        appearance.choose(mode);
        // Read after the switch, so the wanted colours are those of the scheme now in force.
        const QPalette scheme = QApplication::palette();
        const TextInk error = textInk(*view.errorLabel());
        // Red has to lead green by more than 60, so an orange doesn't pass for red: (200, 40, 40)
        // passes since 200 is above 100, while (200, 150, 0) fails since it isn't above 210.
        EXPECT_GT(error.ink.red(), error.ink.green() + 60) << "the error is red: " << error.ink.name().toStdString();
        EXPECT_GE(contrast(error.ink, error.background), 4.5)
            << "the error: " << error.ink.name().toStdString() << " on " << error.background.name().toStdString();
        const struct {
            const char *name;
            QWidget *widget;
            QColor wanted;
        } texts[] = {
            {"the recovery key's link", view.switchButton(), scheme.color(QPalette::Link)},
            {"the notice", view.noticeLabel(), scheme.color(QPalette::WindowText)},
        };
        for (const auto &t : texts) {
            const TextInk drawn = textInk(*t.widget);
            EXPECT_TRUE(nearly(drawn.ink, t.wanted))
                << t.name << ": " << drawn.ink.name().toStdString() << ", not " << t.wanted.name().toStdString();
            EXPECT_GE(contrast(drawn.ink, drawn.background), 4.5)
                << t.name << ": " << drawn.ink.name().toStdString() << " on " << drawn.background.name().toStdString();
        }
        EXPECT_TRUE(saveScreen(view, QStringLiteral("lock-screen-%1.png").arg(QString::fromLatin1(mode))));
    }
}

// The lock screen's menu bar keeps Edit: its Paste puts a copied passphrase or recovery key
// into the field, and Select All and Cut take it out again.
TEST_F(LockModel, TheLockScreensFieldTakesTheEditMenusItems)
{
    std::shared_ptr<VaultLock> shared = std::move(lock);
    MainWindow window(Launch::locked(shared), std::function<bool()>());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *view = window.findChild<LockView *>();
    ASSERT_TRUE(view);
    QMenu *edit = nullptr;
    // The Edit item must be visible in the menu bar; a hidden one isn't accepted, as nobody could
    // open it.
    for (QAction *top : window.menuBar()->actions())
        if (top->menu() && top->text() == QStringLiteral("Edit") && top->isVisible())
            edit = top->menu();
    ASSERT_TRUE(edit);
    // Works a menu item without popping the menu up: the show and hide signals are sent by hand,
    // so whatever the menu does on opening happens before the item is looked for. A missing item
    // ends this helper, not the whole test.
    const auto choose = [&](const QString &title) {
        emit edit->aboutToShow();
        QAction *chosen = nullptr;
        for (QAction *a : edit->actions())
            if (a->text() == title)
                chosen = a;
        ASSERT_TRUE(chosen) << title.toStdString();
        EXPECT_TRUE(chosen->isVisible() && chosen->isEnabled()) << title.toStdString();
        chosen->trigger();
        emit edit->aboutToHide();
    };
    view->switchButton()->click();
    view->field()->setFocus();
    awaitUntil([&] { return view->field()->hasFocus(); });
    QGuiApplication::clipboard()->setText(VaultFixture::recoveryKey());
    choose(QStringLiteral("Paste"));
    EXPECT_EQ(view->field()->text(), VaultFixture::recoveryKey());
    choose(QStringLiteral("Select All"));
    choose(QStringLiteral("Cut"));
    EXPECT_TRUE(view->field()->text().isEmpty());
    // The clipboard outlives the test, so the recovery key is taken off it again.
    QGuiApplication::clipboard()->clear();
}

// The lock screen in the main window as the keyboard reaches it: the field reads as what it
// takes, and Tab onto the link and Return or Enter switches between passphrase and recovery key.
TEST_F(LockModel, TheLockScreensLinkTakesReturnAndItsFieldIsNamed)
{
    std::shared_ptr<VaultLock> shared = std::move(lock);
    MainWindow window(Launch::locked(shared), std::function<bool()>());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *view = window.findChild<LockView *>();
    ASSERT_TRUE(view);
    // Asked anew on each use, because the field's name changes when the view switches mode.
    const auto fieldName = [&] { return QAccessible::queryAccessibleInterface(view->field())->text(QAccessible::Name); };
    EXPECT_EQ(fieldName(), QStringLiteral("Vault passphrase"));
    awaitUntil([&] { return view->field()->hasFocus(); });
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        const bool wasRecovery = view->usingRecoveryKey();
        // Eight Tabs at most, so a link that can't be reached fails the assertion below instead of
        // looping forever.
        for (int tabs = 0; tabs < 8 && QApplication::focusWidget() != view->switchButton(); ++tabs)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), view->switchButton());
        // Qt::Key_Enter is the keypad's key, so it is sent with the keypad modifier as a real
        // keyboard would send it.
        QTest::keyClick(QApplication::focusWidget(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_NE(view->usingRecoveryKey(), wasRecovery) << "Return and Enter press the focused link";
        EXPECT_FALSE(shared->unlocking() || view->errorLabel()->isVisible()) << "and unlock nothing";
    }
    // Two keys made two switches, so the view is back at the passphrase.
    EXPECT_FALSE(view->usingRecoveryKey());
    view->switchButton()->click();
    EXPECT_EQ(fieldName(), QStringLiteral("Recovery key"));
}

// A readable library of three notes and one attachment, turned on, recovered at launch,
// unlocked through the lock model and locked again from the menu.
TEST(EncryptedLibrary, TurnedOnUnlockedAndLockedAgainKeepsEveryNote)
{
    QTemporaryDir dir;
    // The environment is set before the database path and the launch are asked for, so both are to
    // work in the temporary folder.
    ScopedEnv data("TOVRANOTES_DATA_DIR", dir.path().toUtf8());
    // A later launch of a self-test run, on the folder the run made and marked.
    ScopedEnv selfTest("TOVRANOTES_SELF_TEST", "verify");
    // The temporary QFile is destroyed at the end of the statement, which closes it and leaves an
    // empty marker file behind.
    QFile(dir.filePath(QStringLiteral(".tovranotes-selftest"))).open(QIODevice::WriteOnly);
    const QString db = DataLocation::databasePath();
    // Fifteen bytes a hundred times over, 1500 in all, to be compared whole after the unlock.
    const QByteArray attachment = QByteArray("attached bytes\n").repeated(100);
    QString sha;
    {
        // The store lives in this block alone, so it is let go before the file is fingerprinted
        // and encrypted.
        auto store = NoteStore::open(db);
        for (const char *title : {"One", "Two", "Three"}) {
            auto made = store->notes().createNote(std::nullopt, QString::fromLatin1(title));
            // Each note is finished before the next is begun, so all three are in the database
            // before the attachment is added.
            made.waitForFinished();
        }
        ResourceInspection inspection;
        inspection.filename = QStringLiteral("a.bin");
        inspection.mimeType = QStringLiteral("application/octet-stream");
        inspection.byteSize = attachment.size();
        auto imported = store->resources().importResource(ID::make(), ResourceSource::fromData(attachment), inspection);
        imported.waitForFinished();
        sha = resultOf(imported).sha256;
    }
    // Taken from the readable database before encryption. The export after the unlock must give
    // the same fingerprint, which is how the test shows that no note changed on the way.
    const auto before = NoteStore::fingerprint(NoteStore::serializedDatabase(db));
    const QString passphrase = QStringLiteral("four unrelated words here");
    EncryptionMigration(dir.path(), db).enable(
        VaultKeyManager::create(passphrase, QUuid::createUuid(), Argon2Parameters::initial()));

    Launch launch = Launch::start();
    ASSERT_EQ(launch.state(), Launch::State::locked) << launch.message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(db)) << "no readable copy is left";
    auto keys = std::make_shared<ToldDeviceKeys>();
    VaultLock lock(VaultDirectory::inside(dir.path()),
                   std::make_shared<QSettings>(dir.path() + QStringLiteral("/defaults.ini"), QSettings::IniFormat), keys,
                   std::make_shared<PinSettings>(dir.path() + QStringLiteral("/pins.ini")), std::nullopt);
    QFuture<std::shared_ptr<UnlockedLibrary>> opened = lock.unlock(VaultLock::Secret::passphrase(passphrase));
    await(opened);
    std::shared_ptr<UnlockedLibrary> unlocked = resultOf(opened);
    ASSERT_TRUE(unlocked) << lock.error().value_or(QString()).toStdString();
    QFuture<QByteArray> exported = unlocked->opened.store->workingCopies().exportWorkingCopy(false);
    EXPECT_EQ(NoteStore::fingerprint(resultOf(exported)), before);
    EXPECT_EQ(unlocked->vault->cipher()->open(sha, unlocked->vault->cipher()->path(unlocked->vault->directory().blobs(), sha)),
              attachment);

    // Private typing is state of the whole process; it has to be off beforehand, or finding it on
    // afterwards would prove nothing.
    ASSERT_FALSE(PrivateTyping::isOn());
    // Moves the contents out of `unlocked`. The pointer itself stays non-null, but what it points
    // to must not be used afterwards; the rest goes through the launch's model.
    Launch ready = Launch::unlocked(lock, std::move(*unlocked));
    ASSERT_EQ(ready.state(), Launch::State::ready);
    // Private typing from the unlock on: a focused field keeps its text from input-method
    // learning, and a selection never goes to the desktop's primary selection.
    EXPECT_TRUE(PrivateTyping::isOn());
    EXPECT_FALSE(AppPasteboard::mayPublishSelection());
    {
        QLineEdit field;
        field.setText(QStringLiteral("typed after the unlock"));
        field.show();
        field.activateWindow();
        field.setFocus();
        awaitUntil([&] { return field.hasFocus(); });
        // Masking with both hints and comparing with both demands the two together; one alone
        // would fail.
        EXPECT_EQ(field.inputMethodHints() & (Qt::ImhNoPredictiveText | Qt::ImhSensitiveData),
                  Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
        field.selectAll();
        // Not every platform has a primary selection, so the check is made where the clipboard
        // supports one.
        if (QGuiApplication::clipboard()->supportsSelection()) {
            EXPECT_NE(QGuiApplication::clipboard()->text(QClipboard::Selection), field.text());
        }
    }
    AppModel *model = ready.model().get();
    ASSERT_TRUE(model->vault());
    await(model->load());
    EXPECT_EQ(model->noteList().items().size(), 3u);

    // Lock Notes: the outbox and the pasteboard are emptied and the relaunch is asked for once.
    int terminations = 0;
    // A program that exits at once, so a relaunch started by the lock brings up no second copy of
    // the application.
    Relaunch::setTarget(QStringLiteral("/bin/true"), -1);
    // Stands in for ending the process: it counts the request and reports success, so the test can
    // go on and look at what locking left behind.
    Relaunch::setTerminate([&] {
        ++terminations;
        return true;
    });
    // The folder has to exist beforehand, or finding it gone after the lock would say nothing.
    QDir().mkpath(SealedOutbox::folder());
    AppPasteboard::set(AppPasteboard::Policy::keptInApp);
    AppPasteboard::copy([](QMimeData &board) {
        board.setText(QStringLiteral("copied while unlocked"));
        return true;
    });
    MainWindow window(ready, std::function<bool()>());
    QAction *lockNotes = nullptr;
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == QStringLiteral("Lock Notes"))
            lockNotes = action;
    ASSERT_TRUE(lockNotes);
    // Optional, so that the capture can be ended partway through the test, once its lines have
    // been copied.
    std::optional<synctest::LogCapture> vaultLog;
    vaultLog.emplace("tovranotes.vault");
    // Its key works from another window of the application too (here a field of its own window,
    // as the Settings window's are), as Quit's does.
    window.show();
    QLineEdit elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    elsewhere.setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier | Qt::MetaModifier);
    awaitUntil([&] { return terminations == 1; });
    // A second request after the one by key. The single log line and the single termination
    // checked below show that it does nothing more.
    lockNotes->trigger();
    const std::vector<QString> said = vaultLog->lines();
    vaultLog.reset();
    EXPECT_EQ(std::count(said.begin(), said.end(), QStringLiteral("Locking (menu)")), 1) << "the vault's own line";
    EXPECT_FALSE(QFileInfo::exists(SealedOutbox::folder()));
    // Nothing to paste and something else to paste are both fine; what must be gone is the text
    // copied while unlocked.
    const QMimeData *pasted = AppPasteboard::forPaste();
    EXPECT_FALSE(pasted && pasted->text().contains(QStringLiteral("copied while unlocked")));
    // Gives a second termination that was merely put off time to arrive before the count is
    // checked again.
    QTest::qWait(100);
    EXPECT_EQ(terminations, 1);
    AppPasteboard::set(AppPasteboard::Policy::general);
    Relaunch::setTarget(QStringLiteral("/bin/true"), -1);
    // The handler refers to this test's local counter, so it must be replaced before the test
    // returns. The pasteboard policy and private typing are likewise shared by the process and put
    // back here for the tests that follow.
    Relaunch::setTerminate({});
    PrivateTyping::stop();
}

} // namespace
