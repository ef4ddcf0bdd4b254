// The Privacy & Security pane and the sheet that turns encryption on, with their pictures.
#include "PaneTestSupport.h"
#include "TestSupport.h"
#include "VaultAppSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/EncryptionHost.h"
#include "TovraNotes/Library/LibraryCommands.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraNotes/Views/Encryption/EnableEncryptionSheet.h"
#include "TovraNotes/Views/Settings/SecuritySettingsView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraVault/VaultBackup.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraSync/StorageConfiguration.h"
#include "TovraVault/EncryptingStorageProvider.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPromise>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtGui/QAccessible>
#include <QtTest/QTest>

#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <semaphore>

#include <cerrno>

using namespace tovra;
using namespace tovra::test;

namespace {

// A keyring in memory; the session calls it from a thread of its own.
class PaneKeys : public DeviceKeyStore {
public:
    // Makes save throw before it touches the kept key, so a key saved earlier stays.
    std::atomic<bool> failSave = false;
    // There is one slot: the vault's id and the number are ignored, and a later save replaces the
    // key whatever vault it was for.
    void save(const QByteArray &key, const QUuid &, std::uint32_t) override
    {
        call();
        if (failSave)
            throw VaultError::storage(QStringLiteral("Keychain -25293"));
        std::lock_guard lock(m_mutex);
        m_kept = key;
    }
    // Doesn't go through call(), so a read is neither held back nor checked for its thread.
    QFuture<std::optional<QByteArray>> read(const QUuid &, std::uint32_t, const QString &) override
    {
        return QtFuture::makeReadyFuture(kept());
    }
    void remove(const QUuid &) override
    {
        call();
        std::lock_guard lock(m_mutex);
        m_kept.reset();
    }
    bool has(const QUuid &, std::uint32_t) const override
    {
        call();
        return kept().has_value();
    }
    // Takes the lock because the test polls this while the session's thread may be saving or
    // removing.
    std::optional<QByteArray> kept() const
    {
        std::lock_guard lock(m_mutex);
        return m_kept;
    }
    // While set, each keyring call waits for one release: a keyring that takes its time.
    std::shared_ptr<std::counting_semaphore<16>> held;
    // Atomic because it is written on the calling thread and read by the test, and mutable because
    // has() is const.
    mutable std::atomic<bool> calledOnWindowThread = false;
    // Null means keys can be handed out; a sentence says why they can't, and the pane shows it.
    std::optional<QString> why;
    std::shared_ptr<QPromise<std::optional<QString>>> late; // when set, the answer comes through it
    QFuture<std::optional<QString>> unavailable() const override
    {
        return late ? late->future() : QtFuture::makeReadyFuture(why);
    }

private:
    void call() const
    {
        // Or-ed with its old value, so a single call from the window's thread stays on record
        // until the test looks at the end.
        calledOnWindowThread = calledOnWindowThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        if (held)
            held->try_acquire_for(std::chrono::seconds(60)); // a cap, so a fault fails rather than hangs
    }
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::optional<QByteArray> m_kept;
};

// A label of the pane starts with `start`.
bool labelStartingWith(const QWidget &pane, const QString &start)
{
    // Searches children at every depth and doesn't ask whether they are visible, so a hit means
    // that the label exists, not that it is on screen.
    for (const QLabel *label : pane.findChildren<QLabel *>())
        if (label->text().startsWith(start))
            return true;
    return false;
}

// A model over a fresh store that isn't loaded here. Its note counts stay unknown until a test
// loads the model or sets them, and the restore button depends on that.
class SecurityPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model = std::make_unique<AppModel>(NoteStore::open(dir.filePath(QStringLiteral("tovranotes.sqlite3"))));
    }
    // Declared before the model, so the folder outlives the store opened inside it.
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
};

TEST(SecuritySheets, RawValuesAreExactlyTheCaseNames)
{
    // Each name goes to its sheet and back, so a renamed case or a changed string fails in one
    // direction or the other.
    for (const char *raw : {"enable", "join", "disable", "passphrase", "recovery", "rekey", "pair"}) {
        const std::optional<SecuritySettingsView::Sheet> sheet = SecuritySettingsView::sheet(QString::fromLatin1(raw));
        ASSERT_TRUE(sheet) << raw;
        EXPECT_EQ(SecuritySettingsView::rawValue(*sheet), QString::fromLatin1(raw));
    }
    // The match is exact: another letter case, an empty string or a trailing space names no sheet.
    for (const char *raw : {"Pair", "", "enable "})
        EXPECT_FALSE(SecuritySettingsView::sheet(QString::fromLatin1(raw))) << raw;
}

TEST_F(SecurityPane, NotEncryptedOffersTurningOnAndRestoringOnlyIntoAnEmptyLibrary)
{
    std::vector<SecuritySettingsView::Sheet> opened;
    // Only opening a sheet is recorded. The restore action stays empty, because this test just
    // looks for its button and never clicks it.
    SecuritySettingsView::Actions actions{[&](SecuritySettingsView::Sheet sheet) { opened.push_back(sheet); }, {}};
    {
        // A null session draws the form of a library that isn't encrypted, which has no lock
        // button and no section for this computer.
        SecuritySettingsView empty(model->noteList(), nullptr, actions);
        empty.resize(760, 560);
        EXPECT_TRUE(empty.button(QStringLiteral("restore")));
        EXPECT_FALSE(empty.button(QStringLiteral("lockNow")));
        EXPECT_FALSE(empty.findChild<DeviceSection *>());
        EXPECT_TRUE(labelStartingWith(empty, QStringLiteral("AES-256-GCM with random keys;")));
        empty.button(QStringLiteral("enable"))->click();
        EXPECT_TRUE(saveScreen(empty, QStringLiteral("security-off.png")));
    }
    EXPECT_EQ(opened, std::vector<SecuritySettingsView::Sheet>{SecuritySettingsView::Sheet::enable});
    // Only the trash count is set, so it is the trashed note alone that takes the button away.
    NoteCounts counts;
    counts.trash = 1;
    model->noteList().setCounts(counts);
    SecuritySettingsView trashed(model->noteList(), nullptr, actions);
    EXPECT_FALSE(trashed.button(QStringLiteral("restore"))) << "one note in the trash hides the restore button";
}

// Answers each folder panel with the folder given.
class FolderPrompter : public Prompter {
public:
    bool askAboutExport(const ExportQuestion &) override { return true; }
    std::vector<QString> choose(const OpenPanel &) override { return folder ? std::vector<QString>{*folder} : std::vector<QString>{}; }
    std::optional<QString> chooseSaveLocation(const SavePanel &) override { return folder; }
    // Null makes both panels answer with no choice. Set it before the command that opens a panel.
    std::optional<QString> folder;
};

// The pane open over a library whose counts haven't loaded offers the restore; the restore asks
// the store itself and refuses a library that holds a note, which stays. Once the counts load the
// open pane takes the button away, and a note in the trash keeps it away.
TEST_F(SecurityPane, TheRestoreFollowsTheCountsAndAsksTheStoreItself)
{
    // Shared by both models, so the folder that the first library backs up to is the one the
    // second is asked to restore from.
    auto prompter = std::make_shared<FolderPrompter>();
    // An encrypted backup, made by another library.
    QTemporaryDir otherDir, outside;
    HeldVaultFolder folder;
    AppModel other(NoteStore::open(otherDir.filePath(QStringLiteral("tovranotes.sqlite3"))));
    other.presentation().readableCopies().setPrompter(prompter);
    await(other.load());
    // The backup is made from the files behind this session, so it has to be in place before the
    // command runs.
    other.setVault(std::make_unique<VaultSession>(folder.store, Vault::Opened{}, folder.defaults, nullptr, false));
    const QString backup = outside.filePath(QStringLiteral("Backup"));
    prompter->folder = backup;
    await(LibraryCommands(other).backUpEncryptedLibrary());
    // Without a real backup the refusal further down could come from a bad folder and not from the
    // note in the library.
    ASSERT_TRUE(VaultBackup::isBackup(backup));

    int restarts = 0;
    // Counts restarts in place of ending the process, so a restore that wrongly went through would
    // show up as a number.
    Relaunch::setTerminate([&] {
        ++restarts;
        return true;
    });
    model->presentation().readableCopies().setPrompter(prompter);
    // Written straight to the store while the model isn't loaded: the store holds a note, the
    // pane's counts don't know it, and so the button is still offered.
    const QString kept = resultOf(model->store().notes().createNote(std::nullopt, QStringLiteral("Written just now"))).id;
    // Filled in by the click below, so the test can tell that the restore began and can wait for
    // its end.
    std::optional<QFuture<void>> restoring;
    SecuritySettingsView pane(model->noteList(), nullptr,
                              {{}, [&] {
                                   restoring = LibraryCommands(*model).restoreEncryptedBackup(
                                       dir.path(), dir.filePath(QStringLiteral("tovranotes.sqlite3")));
                               }});
    pane.resize(760, 560);
    pane.show();
    ASSERT_TRUE(pane.button(QStringLiteral("restore"))) << "the counts aren't known yet";
    pane.button(QStringLiteral("restore"))->click();
    ASSERT_TRUE(restoring);
    await(*restoring);
    EXPECT_EQ(model->presentation().errorMessage(),
              QStringLiteral("An encrypted backup is restored only into an empty library, and this one holds notes. "
                             "Nothing was changed."));
    // A refusal leaves no trace: no maintenance cover, no restart, no vault folder, and the note
    // keeps its title.
    EXPECT_FALSE(model->presentation().maintenance());
    EXPECT_EQ(restarts, 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("vault"))));
    EXPECT_EQ(resultOf(model->store().notes().summary(kept)).title, QStringLiteral("Written just now"));

    await(model->load());
    // The open pane redraws when the counts arrive. The button is looked up again on each turn,
    // since a pointer from before the redraw may no longer be valid.
    awaitUntil([&] { return !pane.button(QStringLiteral("restore")); });
    EXPECT_TRUE(pane.button(QStringLiteral("enable"))) << "the rest of the pane stays";
    // Trashing the only note leaves nothing but the trash count at 1, which still counts as a
    // library that isn't empty.
    await(model->notes().trashNotes({kept}));
    awaitUntil([&] { return model->noteList().counts().trash == 1; });
    EXPECT_FALSE(pane.button(QStringLiteral("restore"))) << "a note in the trash keeps it away";
}

TEST_F(SecurityPane, TheComputersSectionStoresItsChoicesAndASharedComputerDropsQuickUnlock)
{
    HeldVaultFolder folder;
    auto keys = std::make_shared<PaneKeys>();
    // The key store is shared with the test, so what the session saved or removed can be read from
    // `keys` directly.
    VaultSession session(folder.store, Vault::Opened{}, folder.defaults, keys, false);
    SecuritySettingsView pane(model->noteList(), &session, {});
    pane.resize(760, 700);
    DeviceSection *device = pane.findChild<DeviceSection *>();
    ASSERT_TRUE(device);
    EXPECT_FALSE(pane.button(QStringLiteral("pair"))->isEnabled()) << "no phone joins without a storage place";
    EXPECT_EQ(device->lockPicker()->currentText(), QStringLiteral("After 5 minutes"));
    // Five minutes is shown as the default without being written, so a stored value means that
    // somebody chose it.
    EXPECT_FALSE(folder.defaults->contains(QStringLiteral("vault.autoLockMinutes"))) << "opening stores nothing";

    // The switch opens only after the keyring, asked on another thread, has said whether it keeps
    // a key.
    awaitUntil([&] { return device->quickSwitch()->isEnabled(); });
    device->quickSwitch()->setChecked(true);
    // Saving the key happens on another thread, so quick unlock is on some time after the switch
    // was moved, not at once.
    awaitUntil([&] { return session.quickUnlockEnabled(); });
    EXPECT_TRUE(device->quickSwitch()->isChecked());
    EXPECT_EQ(keys->kept(), folder.held.keys.exportRootForDeviceStore());
    EXPECT_TRUE(saveScreen(pane, QStringLiteral("security-on.png")));

    // The switch and the session change at once, while the key is removed on the keyring's thread
    // and has to be waited for.
    device->sharedSwitch()->setChecked(true);
    EXPECT_FALSE(device->quickSwitch()->isChecked());
    EXPECT_FALSE(device->quickSwitch()->isEnabled());
    EXPECT_FALSE(session.quickUnlockEnabled());
    awaitUntil([&] { return !keys->kept(); }); // a shared computer keeps no key
    // Sharing the computer lowers the 5 minutes to 1 and stores that.
    EXPECT_EQ(device->lockPicker()->currentText(), QStringLiteral("After 1 minute"));
    EXPECT_EQ(folder.defaults->value(QStringLiteral("vault.autoLockMinutes")).toInt(), 1);
    // Ending the sharing doesn't bring the earlier 5 minutes back; the shorter time stays until it
    // is changed by hand.
    device->sharedSwitch()->setChecked(false);
    EXPECT_EQ(device->lockPicker()->currentText(), QStringLiteral("After 1 minute"));
    // The first entry stores 0 minutes.
    device->lockPicker()->setCurrentIndex(0);
    EXPECT_EQ(folder.defaults->value(QStringLiteral("vault.autoLockMinutes")).toInt(), 0);

    // The save now throws on the keyring's thread. The switch goes back off, the pane says why,
    // and the stored choice stays false.
    keys->failSave = true;
    device->quickSwitch()->setChecked(true);
    awaitUntil([&] { return !device->quickSwitch()->isChecked(); });
    EXPECT_EQ(device->errorLabel()->text(), QStringLiteral("This computer's keyring didn't keep the key."));
    EXPECT_TRUE(device->errorLabel()->isVisibleTo(&pane));
    EXPECT_TRUE(device->quickSwitch()->isEnabled()) << "the switch can be tried again";
    EXPECT_FALSE(folder.defaults->value(QStringLiteral("vault.quickUnlock")).toBool());
    // Checked after turning on, sharing and the failed save, so it speaks for the saves, the
    // removal and the questions to the keyring so far.
    EXPECT_FALSE(keys->calledOnWindowThread);

    pane.button(QStringLiteral("lockNow"))->click();
    EXPECT_EQ(session.lockReason(), QStringLiteral("settings"));
}

// At the Settings window's size for the pane (760 by 560) and narrower, light and dark, every row
// and text of both forms keeps its whole height: what doesn't fit scrolls.
TEST_F(SecurityPane, BothFormsKeepTheirTextsWholeAtTheWindowsSize)
{
    HeldVaultFolder folder;
    auto keys = std::make_shared<PaneKeys>();
    VaultSession session(folder.store, Vault::Opened{}, folder.defaults, keys, false);
    // The null pointer stands for the form without encryption. The cast gives both entries one
    // type, which the braced list needs.
    for (VaultSession *unlocked : {&session, static_cast<VaultSession *>(nullptr)})
        for (const QSize size : {QSize(760, 560), QSize(560, 560)})
            for (const bool dark : {false, true}) {
                // Exists only in the dark rounds. It is declared before the pane, so the pane is
                // destroyed while the scheme still holds.
                std::optional<DarkScheme> scheme;
                if (dark)
                    scheme.emplace();
                SecuritySettingsView pane(model->noteList(), unlocked, {});
                // A fixed size keeps the layout from widening or heightening the window until
                // everything fits, which would hide a cut text.
                pane.setFixedSize(size);
                // Two forms, two widths and two schemes make eight pictures, for example
                // "security-on-760-dark.png".
                const QString name = QStringLiteral("security-%1-%2%3.png")
                                         .arg(unlocked ? QStringLiteral("on") : QStringLiteral("off"))
                                         .arg(size.width())
                                         .arg(dark ? QStringLiteral("-dark") : QString());
                EXPECT_TRUE(saveScreen(pane, name, Widths::asShown)) << name.toStdString();
            }
}

TEST_F(SecurityPane, QuickUnlockIsOffWithASentenceWhereNothingCanCheckTheOwner)
{
    HeldVaultFolder folder;
    auto keys = std::make_shared<PaneKeys>();
    VaultSession session(folder.store, Vault::Opened{}, folder.defaults, keys, false);
    await(session.enableQuickUnlock()); // turned on where polkit answered; this computer's doesn't
    ASSERT_TRUE(keys->kept());
    // Set after the key was kept, so the pane meets a key that can no longer be handed out and has
    // to drop it.
    keys->why = QStringLiteral("Quick unlock isn't available: this computer's authorization service (polkit) doesn't "
                               "answer for TovraNotes. Installing TovraNotes's polkit action turns it on.");
    // The first round removes the key, so the second opens with none kept and must show the same
    // sentence and the same closed switch.
    for (const QSize size : {QSize(760, 700), QSize(560, 700)}) {
        SecuritySettingsView pane(model->noteList(), &session, {});
        pane.resize(size);
        DeviceSection *device = pane.findChild<DeviceSection *>();
        ASSERT_TRUE(device);
        EXPECT_FALSE(device->quickSwitch()->isChecked());
        EXPECT_FALSE(device->quickSwitch()->isEnabled());
        EXPECT_EQ(device->errorLabel()->text(), *keys->why);
        awaitUntil([&] { return !keys->kept(); }); // a key nothing could hand out isn't kept
        EXPECT_TRUE(saveScreen(pane, QStringLiteral("security-quick-unlock-unavailable-%1.png").arg(size.width())));
        // Turning sharing on and off again normally frees the quick unlock switch; here the
        // missing service must keep it closed.
        device->sharedSwitch()->setChecked(true);
        device->sharedSwitch()->setChecked(false);
        EXPECT_FALSE(device->quickSwitch()->isEnabled());
    }
}

// The key store may take its time to say whether it can hand keys out: the switch waits for it,
// then follows the answer.
TEST_F(SecurityPane, TheQuickUnlockSwitchWaitsForTheKeyStoresAnswer)
{
    HeldVaultFolder folder;
    auto keys = std::make_shared<PaneKeys>();
    VaultSession session(folder.store, Vault::Opened{}, folder.defaults, keys, false);
    // Turned on before any pane opens, so the switch has a stored choice to show while the answer
    // is still out.
    await(session.enableQuickUnlock());
    const QString why = QStringLiteral("Quick unlock isn't available: this computer's authorization service (polkit) "
                                       "doesn't let this login confirm it is you.");
    // Null is the answer that keys can be handed out, the sentence is the refusal. The order
    // matters: the first round leaves the key kept, which the second round then loses.
    for (const std::optional<QString> &answer : {std::optional<QString>(), std::optional<QString>(why)}) {
        SCOPED_TRACE(answer.value_or(QStringLiteral("available")).toStdString());
        // Each round needs its own promise, since a finished one takes no further answer. It is
        // started but gets no result yet, which leaves the pane waiting.
        keys->late = std::make_shared<QPromise<std::optional<QString>>>();
        keys->late->start();
        SecuritySettingsView pane(model->noteList(), &session, {});
        DeviceSection *device = pane.findChild<DeviceSection *>();
        ASSERT_TRUE(device);
        // The stored choice shows at once; only the permission to change it waits.
        EXPECT_TRUE(device->quickSwitch()->isChecked());
        EXPECT_FALSE(device->quickSwitch()->isEnabled()) << "not before the key store answered";
        device->sharedSwitch()->setChecked(true);
        device->sharedSwitch()->setChecked(false);
        EXPECT_FALSE(device->quickSwitch()->isEnabled()) << "the shared switch doesn't answer for it";
        await(session.enableQuickUnlock()); // the shared switch dropped the key
        keys->late->addResult(answer);
        keys->late->finish();
        // `!answer` is true when nothing stands in the way. Then the switch is enabled and checked
        // and the key stays; with a sentence all three are false and the label shows it.
        awaitUntil([&] { return device->quickSwitch()->isEnabled() == !answer; });
        EXPECT_EQ(device->quickSwitch()->isChecked(), !answer);
        awaitUntil([&] { return keys->kept().has_value() == !answer; }); // a key nothing could hand out isn't kept
        EXPECT_EQ(device->errorLabel()->text(), answer.value_or(QString()));
    }
}

// The keyring answers on its own time: the pane opens at once, and the switch waits for the
// keyring (whether it keeps the key, then keeping it), never the window.
TEST_F(SecurityPane, TheQuickUnlockSwitchWaitsForTheKeyringNotTheWindow)
{
    HeldVaultFolder folder;
    auto keys = std::make_shared<PaneKeys>();
    // Starts with no permits, so the first keyring call blocks on its thread until the test
    // releases one.
    keys->held = std::make_shared<std::counting_semaphore<16>>(0);
    VaultSession session(folder.store, Vault::Opened{}, folder.defaults, keys, false);
    // Declared after the session and so destroyed before it, also when an ASSERT leaves the test
    // early. Without these permits a blocked keyring call would hold up the session's end until
    // the 60-second cap.
    struct Release {
        std::shared_ptr<std::counting_semaphore<16>> held;
        ~Release() { held->release(4); } // before the session waits for its keyring calls
    } release{keys->held};
    // The constructor returns although the keyring hasn't answered; if it asked on this thread,
    // the test would stand still here.
    SecuritySettingsView pane(model->noteList(), &session, {});
    DeviceSection *device = pane.findChild<DeviceSection *>();
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->quickSwitch()->isEnabled()) << "not before the keyring said whether it keeps the key";
    // One permit lets one call through: the question whether a key is kept, which is answered with
    // no.
    keys->held->release(); // it doesn't
    awaitUntil([&] { return device->quickSwitch()->isEnabled(); });
    EXPECT_FALSE(device->quickSwitch()->isChecked());

    // The save starts and blocks on the second permit, which makes the time in between visible to
    // the two checks below.
    device->quickSwitch()->setChecked(true);
    EXPECT_FALSE(device->quickSwitch()->isEnabled()) << "while the keyring keeps the key";
    // The session counts quick unlock as on only when the key has really been saved, not when the
    // switch moves.
    EXPECT_FALSE(session.quickUnlockEnabled());
    keys->held->release(); // kept
    awaitUntil([&] { return session.quickUnlockEnabled(); });
    EXPECT_TRUE(device->quickSwitch()->isChecked());
    EXPECT_TRUE(device->quickSwitch()->isEnabled());
    EXPECT_EQ(keys->kept(), folder.held.keys.exportRootForDeviceStore());
    EXPECT_FALSE(keys->calledOnWindowThread);
}

TEST_F(SecurityPane, SyncingDecidesJoiningPairingAndTheChangesThatNeedNoCopies)
{
    HeldVaultFolder folder;
    VaultSession session(folder.store, Vault::Opened{}, folder.defaults, std::make_shared<PaneKeys>(), false);
    const QString copies = QStringLiteral("Your notes have encrypted copies at a cloud service.");
    const QString phoneHint = QStringLiteral("To add an iPhone or iPad, sync your notes");
    // `pair` is whether a phone can be added, `changes` whether new keys and turning encryption
    // off are offered.
    struct Case {
        const char *name;
        SecuritySettingsView::Storage storage;
        bool pair, changes;
    };
    // The first flag opens pairing and the second closes the two changes. The middle row shows
    // that they are separate: a copy exists, so the keys can't change, yet no phone can join
    // through it.
    const Case cases[] = {
        {"this computer only", {}, false, true},
        {"a redundant copy with a local primary", {false, true, QStringLiteral("Local"), false}, false, false},
        {"syncing", {true, true, QStringLiteral("Dropbox"), false}, true, false},
    };
    for (const Case &c : cases) {
        std::vector<SecuritySettingsView::Sheet> opened;
        SecuritySettingsView pane(model->noteList(), &session,
                                  {[&](SecuritySettingsView::Sheet sheet) { opened.push_back(sheet); }, {}}, c.storage);
        EXPECT_EQ(pane.button(QStringLiteral("pair"))->isEnabled(), c.pair) << c.name;
        // The hint on how to add a phone stands exactly where the button is closed, so the user is
        // told what is missing.
        EXPECT_EQ(labelStartingWith(pane, phoneHint), !c.pair) << c.name;
        EXPECT_EQ(pane.button(QStringLiteral("rekey"))->isEnabled(), c.changes) << c.name;
        EXPECT_EQ(pane.button(QStringLiteral("disable"))->isEnabled(), c.changes) << c.name;
        EXPECT_EQ(labelStartingWith(pane, copies), !c.changes) << c.name;
        EXPECT_TRUE(labelStartingWith(pane, QStringLiteral("AES-256-GCM with random keys;")))
            << c.name << ": the Encryption section keeps its footer while unlocked";
        // A click on a disabled button does nothing, so `opened` stays empty wherever pairing
        // isn't offered.
        pane.button(QStringLiteral("pair"))->click();
        EXPECT_EQ(opened.size(), c.pair ? 1u : 0u) << c.name;
    }

    std::vector<SecuritySettingsView::Sheet> opened;
    SecuritySettingsView::Actions actions{[&](SecuritySettingsView::Sheet sheet) { opened.push_back(sheet); }, {}};
    // Not encrypted but syncing: turning on is still offered, and the text says what becomes of
    // the copy at the provider.
    SecuritySettingsView plain(model->noteList(), nullptr, actions, {true, true, QStringLiteral("Dropbox"), false});
    EXPECT_TRUE(labelStartingWith(plain, QStringLiteral("Your notes sync through Dropbox. Its copy is replaced")));
    EXPECT_TRUE(plain.button(QStringLiteral("enable")));
    EXPECT_FALSE(plain.button(QStringLiteral("join")));
    // Without a provider name the texts fall back to "a cloud service" and "the provider". The
    // last flag says that the notes there were encrypted on another computer.
    SecuritySettingsView elsewhere(model->noteList(), nullptr, actions, {true, true, std::nullopt, true});
    EXPECT_TRUE(labelStartingWith(elsewhere, QStringLiteral("Your notes sync through a cloud service.")));
    EXPECT_TRUE(labelStartingWith(elsewhere, QStringLiteral("Your notes at the provider were encrypted on another computer.")));
    EXPECT_FALSE(elsewhere.button(QStringLiteral("enable"))) << "joined, never encrypted anew";
    elsewhere.button(QStringLiteral("join"))->click();
    EXPECT_EQ(opened, std::vector<SecuritySettingsView::Sheet>{SecuritySettingsView::Sheet::join});
}

// The pane stays open while the storage choice changes and a sync finds the place encrypted
// elsewhere: it redraws each time, without being opened again.
TEST(SecurityPaneFollows, TheStorageChoiceAndWhatTheSyncFoundRedrawTheOpenPane)
{
    // Settings, library and storage place each get a folder of their own, so files written to the
    // place can't be mistaken for the library's.
    QTemporaryDir dataDir, libraryDir, placeDir;
    const StorageConfigurationStore configurations(dataDir.path());
    AppModel model(tickingStore(libraryDir), nullptr, std::make_unique<StorageService>(configurations));
    const QString place = placeDir.path();
    // A folder plays the part of the cloud service, so the sync runs without a network. The path
    // is copied into the closure.
    model.storage().providerOverride = [place](const ProviderConfiguration &) {
        return std::make_shared<FolderStorageProvider>(place);
    };
    const QString syncText = QStringLiteral("Your notes sync through Dropbox.");
    ProviderConfiguration dropbox;
    dropbox.kind = StorageProviderKind::dropbox;

    std::vector<SecuritySettingsView::Sheet> opened;
    SecuritySettingsView plain(model.noteList(), nullptr,
                               {[&](SecuritySettingsView::Sheet sheet) { opened.push_back(sheet); }, {}});
    // Connects the pane to the storage service. The constructor was given no storage, so later
    // changes reach the pane only through this.
    plain.follow(model.storage());
    EXPECT_TRUE(plain.button(QStringLiteral("enable")));
    EXPECT_FALSE(labelStartingWith(plain, syncText));

    // The pane has redrawn by the time save returns; the checks that follow don't wait.
    model.storage().save(StorageConfiguration::make(dropbox, std::nullopt, std::nullopt, Instant(1.7e9)));
    EXPECT_TRUE(labelStartingWith(plain, syncText));
    EXPECT_TRUE(plain.button(QStringLiteral("enable")));

    // Another computer encrypted the library there: its manifest and the descriptor readable
    // libraries stop at.
    HeldVaultFolder elsewhere;
    QFile manifest(QDir(place).filePath(QStringLiteral("vault.json")));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(elsewhere.held.manifest.encoded());
    manifest.close();
    QFile descriptor(QDir(place).filePath(RepositoryDescriptor::path));
    ASSERT_TRUE(descriptor.open(QIODevice::WriteOnly));
    // The descriptor holds the decoy instead of a readable library's description, which is how an
    // encrypted place looks to a library without the keys.
    descriptor.write(EncryptingStorageProvider::decoy());
    descriptor.close();
    await(model.storage().syncNow(true));
    // Waits for what the sync found, not just for its end, because the pane's offer to join
    // depends on it.
    awaitUntil([&] { return model.storage().encryptedElsewhere() != nullptr; });
    EXPECT_FALSE(plain.button(QStringLiteral("enable"))) << "joined, never encrypted anew";
    ASSERT_TRUE(plain.button(QStringLiteral("join")));
    EXPECT_TRUE(labelStartingWith(plain, QStringLiteral("Your notes at Dropbox were encrypted on another computer.")));
    plain.button(QStringLiteral("join"))->click();
    EXPECT_EQ(opened, std::vector<SecuritySettingsView::Sheet>{SecuritySettingsView::Sheet::join});

    // Choosing this computer only also drops the finding from the sync, so turning on is offered
    // again in place of joining.
    model.storage().chooseLocal();
    EXPECT_TRUE(plain.button(QStringLiteral("enable"))) << "nothing to join on this computer only";
    EXPECT_FALSE(plain.button(QStringLiteral("join")));
    EXPECT_FALSE(labelStartingWith(plain, syncText));

    // Unlocked: new keys and turning off are refused while copies sync elsewhere.
    HeldVaultFolder folder;
    VaultSession session(folder.store, Vault::Opened{}, folder.defaults, std::make_shared<PaneKeys>(), false);
    SecuritySettingsView unlocked(model.noteList(), &session, {});
    unlocked.follow(model.storage());
    // Looks the button up on each call, since a redraw may have replaced the one found before.
    const auto offered = [&](const char *name) { return unlocked.button(QString::fromLatin1(name))->isEnabled(); };
    EXPECT_TRUE(offered("rekey") && offered("disable"));
    EXPECT_FALSE(offered("pair"));
    // The other computer's files go first, so choosing Dropbox again doesn't run into a library
    // encrypted elsewhere.
    ASSERT_TRUE(QFile::remove(descriptor.fileName()) && QFile::remove(manifest.fileName()));
    model.storage().save(StorageConfiguration::make(dropbox, std::nullopt, std::nullopt, Instant(1.7e9)));
    // Neither of the two may be offered, hence the "or" inside the negation; the checks for both
    // being offered use "and".
    EXPECT_FALSE(offered("rekey") || offered("disable"));
    EXPECT_TRUE(offered("pair"));
    model.storage().chooseLocal();
    EXPECT_TRUE(offered("rekey") && offered("disable"));
    EXPECT_FALSE(offered("pair"));
}

TEST(EnableSheetRules, StrengthGroupsChecksAndPreviewLines)
{
    struct Case {
        QString passphrase, confirmation, hint;
    };
    const QString shortHint = QStringLiteral("Short passphrases are easier to guess. Consider a few more words.");
    const QString good = QStringLiteral("Good. Longer is stronger.");
    const QString strong = QStringLiteral("A strong passphrase.");
    // Nine characters are short, ten are good, twenty are strong. Four words are strong too, as
    // with the 18 characters of "one two three four", but "a b c d" has only 7 and stays short. A
    // double space adds no word: 19 characters in two words are just good. The last row types its
    // accent in two ways, which still match.
    const Case cases[] = {
        {QString(), QString(), QStringLiteral(" ")},
        {QStringLiteral("123456789"), QString(), shortHint},
        {QStringLiteral("1234567890"), QString(), good},
        {QStringLiteral("a b c d"), QString(), shortHint},
        {QStringLiteral("abcdefghijklmnopqrst"), QString(), strong},
        {QStringLiteral("abcdefghi  jklmnopq"), QString(), good},
        {QStringLiteral("one two three four"), QString(), strong},
        {QStringLiteral("1234567890"), QStringLiteral("1234567891"), QStringLiteral("The two don't match.")},
        {QStringLiteral("caf\u00e9 latte x"), QStringLiteral("cafe\u0301 latte x"), good},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EnableEncryptionSheet::strength(c.passphrase, c.confirmation), c.hint) << c.passphrase.toStdString();
    // The same border as the hint's: nine characters are weak, ten are not.
    EXPECT_TRUE(EnableEncryptionSheet::weak(QStringLiteral("123456789")));
    EXPECT_FALSE(EnableEncryptionSheet::weak(QStringLiteral("1234567890")));

    EXPECT_EQ(EnableEncryptionSheet::normalisedGroup(QStringLiteral(" ab-il o ")), QStringLiteral("AB110"));
    // Repeated because the pair may differ from call to call. The first index is below the second,
    // so the same group is never asked for twice, and both lie in 0 to 13.
    for (int i = 0; i < 50; ++i) {
        const std::array<int, 2> checks = EnableEncryptionSheet::chooseChecks();
        EXPECT_LT(checks[0], checks[1]);
        EXPECT_GE(checks[0], 0);
        EXPECT_LE(checks[1], 13);
    }

    EncryptionMigration::Preview preview;
    preview.attachments = 1;
    // Exactly the needed space is enough; the later case takes one byte away to reach the other
    // side of the border.
    preview.freeBytes = preview.neededBytes();
    QStringList lines = EnableEncryptionSheet::previewLines(preview);
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" and 1 attachment (")));
    EXPECT_EQ(lines.size(), 3) << "no backups, enough space, not too large";
    EXPECT_EQ(lines[2], QStringLiteral("\u2022 Copies outside TovraNotes stay readable: backups, exports, files you "
                                       "dragged out. On an SSD, removed files can't be guaranteed erased."))
        << "no backup program named";
    preview.attachments = 0;
    preview.plaintextBackups = 2;
    preview.databaseBytes = 1610612736;
    // Computed after the database size is set, because the needed space depends on it.
    preview.freeBytes = preview.neededBytes() - 1;
    lines = EnableEncryptionSheet::previewLines(preview);
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" and 0 attachments (")));
    EXPECT_EQ(lines[1], QStringLiteral("\u2022 2 readable backups TovraNotes made before updates are removed too."));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Not enough free space: ")));
    EXPECT_FALSE(lines.join(QString()).contains(QStringLiteral("too large"))) << "exactly 1.5 GiB is not too large";
    // 1,610,612,736 bytes is 1.5 × 1024³ and still allowed; one byte more brings the line about
    // the size.
    preview.databaseBytes += 1;
    EXPECT_TRUE(EnableEncryptionSheet::previewLines(preview).join(QString()).contains(QStringLiteral("too large")));

    // Sizes count in thousands, as the desktop's file sizes do.
    preview = {};
    preview.databaseBytes = 100000000;
    preview.attachmentBytes = 1500;
    lines = EnableEncryptionSheet::previewLines(preview);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("\u2022 Your notes (100.0 MB) and 0 attachments (1.5 kB) are")))
        << lines[0].toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Not enough free space: 216.8 MB are needed while both copies exist."));
}

// Records what the sheet asks of the library.
class RecordingHost : public EncryptionHost {
public:
    // Calls in the order they came, which the failing run below compares as a whole.
    std::vector<QString> calls;
    // The text of the cover over the window, null when there is none. It is kept apart from
    // `calls`, so setting it doesn't appear in the order.
    std::optional<QString> maintenance;
    QFuture<void> flushAll() override
    {
        calls.push_back(QStringLiteral("flush"));
        return QtFuture::makeReadyFuture();
    }
    void flushAllSynchronously() override { calls.push_back(QStringLiteral("flushNow")); }
    // When set, pausing waits for the test, so the encrypting step can be looked at before the work starts.
    std::shared_ptr<QPromise<void>> pauseGate;
    QFuture<void> pause() override
    {
        // Recorded before the gate is looked at, so a pause that is still waiting is already in
        // the list.
        calls.push_back(QStringLiteral("pause"));
        return pauseGate ? pauseGate->future() : QtFuture::makeReadyFuture();
    }
    QFuture<void> resume() override
    {
        calls.push_back(QStringLiteral("resume"));
        return QtFuture::makeReadyFuture();
    }
    void setMaintenance(const std::optional<QString> &text) override { maintenance = text; }
};

// Fails the first write of the change: nothing of it takes effect.
class FirstWriteFails : public FileCalls {
public:
    // Mutable because write is const. It stays true after the first failure, so a second attempt
    // with the same object gets through.
    mutable bool failed = false;
    ssize_t write(int fd, const void *data, std::size_t size) const override
    {
        if (!failed) {
            failed = true;
            // Fails the way the system call does, with -1 and the reason in errno.
            errno = EIO;
            return -1;
        }
        return FileCalls::write(fd, data, size);
    }
};

// The preview step shows the measured library's sizes in thousands: a database of exactly the
// largest size that can be encrypted reads 1.6 GB, a 100,000,000-byte attachment 100.0 MB.
TEST(EnableSheet, ThePreviewShowsTheLibrarysSizesInThousands)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("tovranotes.sqlite3"));
    const QString blobs = dir.filePath(QStringLiteral("resources/ab"));
    ASSERT_TRUE(QDir().mkpath(blobs));
    // Only their sizes are read before Encrypt Now: sparse files stand in for them.
    const auto sized = [](const QString &path, qint64 bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(bytes);
    };
    ASSERT_TRUE(sized(db, 1610612736));
    // The name has 64 characters, "ab" and 62 zeros, and lies in a folder named after its first
    // two; the preview counts it as one attachment.
    ASSERT_TRUE(sized(blobs + QStringLiteral("/ab") + QString(62, QLatin1Char('0')), 100000000));
    EnableEncryptionSheet sheet(std::make_shared<RecordingHost>(), dir.path(), db);
    sheet.show();
    sheet.next();
    // Each field reads as what it takes.
    const auto name = [](QWidget *field) { return QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name); };
    EXPECT_EQ(name(sheet.passphraseField()), QStringLiteral("Vault passphrase"));
    EXPECT_EQ(name(sheet.confirmationField()), QStringLiteral("Type it again"));
    sheet.passphraseField()->setText(QStringLiteral("four unrelated words here"));
    sheet.confirmationField()->setText(QStringLiteral("four unrelated words here"));
    // Making the keys takes a while, so the recovery step is waited for and not expected at once.
    sheet.next();
    awaitUntil([&] { return sheet.step() == EnableEncryptionSheet::Step::recovery; });
    sheet.savedToggle()->setChecked(true);
    sheet.next();
    const QStringList groups = sheet.created()->recoveryKey.groupStrings();
    // The checks count from 0 while the labels count from 1: index 0 is read out as "Group 1".
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ(name(sheet.answerField(p)), QStringLiteral("Group %1").arg(sheet.checks()[std::size_t(p)] + 1));
    sheet.answerField(0)->setText(groups[sheet.checks()[0]]);
    sheet.answerField(1)->setText(groups[sheet.checks()[1]]);
    sheet.next();
    ASSERT_EQ(sheet.step(), EnableEncryptionSheet::Step::preview);
    awaitUntil([&] { return sheet.preview().has_value(); });
    auto *text = sheet.findChild<QLabel *>(QStringLiteral("previewText"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().contains(QStringLiteral("Your notes (1.6 GB) and 1 attachment (100.0 MB) are")))
        << text->text().toStdString();
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("enable-encryption-sizes.png")));
    // Left before Encrypt Now, because the database here is only a size and couldn't be opened.
    sheet.reject();
}

TEST(EnableSheet, SixStepsAFailureRolledBackToThePreviewThenEncryptedAndRestarted)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("tovranotes.sqlite3"));
    {
        // The store lives only in this block, so the database is closed before the sheet works on
        // its files.
        auto store = NoteStore::open(db);
        auto made = store->notes().createNote(std::nullopt, QStringLiteral("Kept"));
        made.waitForFinished();
    }
    auto host = std::make_shared<RecordingHost>();
    // Kept for both attempts: the first fails on its first write, the second finds the failure
    // used up.
    auto files = std::make_shared<FirstWriteFails>();
    EnableEncryptionSheet sheet(host, dir.path(), db, files);
    int relaunches = 0;
    // Counts in place of restarting the process.
    sheet.relaunch = [&] { ++relaunches; };
    sheet.show();
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("enable-encryption-1.png")));
    sheet.next();
    ASSERT_EQ(sheet.step(), EnableEncryptionSheet::Step::passphrase);

    // One byte past the limit of 4,096. The sheet must stay on this step and say so.
    sheet.passphraseField()->setText(QString(4097, QLatin1Char('a')));
    sheet.confirmationField()->setText(QString(4097, QLatin1Char('a')));
    sheet.next();
    EXPECT_EQ(sheet.error(), QStringLiteral("That passphrase is too long (at most 4,096 bytes)."));
    EXPECT_EQ(sheet.step(), EnableEncryptionSheet::Step::passphrase);
    // The hint is orange up to 9 characters, then in the secondary colour, as typed.
    auto *hint = sheet.findChild<QLabel *>(QStringLiteral("strength"));
    ASSERT_TRUE(hint);
    EXPECT_LT(hint->font().pointSizeF(), sheet.passphraseField()->font().pointSizeF()) << "the callout font";
    // Asked anew each time, since the colour changes with the typed text; polishing first makes
    // sure that the style has been applied.
    const auto hintColor = [&] {
        hint->ensurePolished();
        return hint->palette().color(hint->foregroundRole());
    };
    sheet.passphraseField()->clear();
    sheet.confirmationField()->clear();
    // Typed key by key, so the hint has to follow the typing and not just a text set in one go.
    QTest::keyClicks(sheet.passphraseField(), QStringLiteral("123456789"));
    EXPECT_EQ(hintColor(), tintColour(TextTint::orange, sheet.palette()));
    // The tenth character crosses the border, so both the text and the colour of the hint change.
    QTest::keyClicks(sheet.passphraseField(), QStringLiteral("0"));
    EXPECT_EQ(hint->text(), QStringLiteral("Good. Longer is stronger."));
    EXPECT_EQ(hintColor(), sheet.palette().color(QPalette::PlaceholderText));
    sheet.passphraseField()->setText(QStringLiteral("four unrelated words here"));
    // Differs from the passphrase in its last letter only, which is enough to close the way on.
    sheet.confirmationField()->setText(QStringLiteral("four unrelated words herf"));
    EXPECT_FALSE(sheet.canContinue());
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("enable-encryption-2.png")));
    sheet.confirmationField()->setText(QStringLiteral("four unrelated words here"));
    sheet.next();
    // The keys are being made while the window goes on, so the step changes only later.
    EXPECT_TRUE(sheet.working());
    awaitUntil([&] { return sheet.step() == EnableEncryptionSheet::Step::recovery; });
    ASSERT_TRUE(sheet.created());
    EXPECT_FALSE(sheet.canContinue());
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("enable-encryption-3.png")));
    // The box is the only way past this step: canContinue was false just before it.
    sheet.savedToggle()->setChecked(true);
    sheet.next();
    ASSERT_EQ(sheet.step(), EnableEncryptionSheet::Step::confirm);

    const QStringList groups = sheet.created()->recoveryKey.groupStrings();
    sheet.answerField(0)->setText(groups[sheet.checks()[0]]);
    EXPECT_FALSE(sheet.canContinue()) << "both groups first";
    // A wrong group is found out only on Next, while a missing one already keeps the button
    // closed.
    sheet.answerField(1)->setText(QStringLiteral("ZZZZ"));
    sheet.next();
    EXPECT_EQ(sheet.error(), QStringLiteral("That doesn't match the recovery key. Check what you saved."));
    EXPECT_EQ(sheet.answerField(1)->text(), QStringLiteral("ZZZZ")) << "the answers stay";
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("enable-encryption-4.png")));
    // Typed as somebody might read it off paper: small letters with l for 1, then a leading space
    // and o for 0. Both are normalised before they are compared.
    sheet.answerField(0)->setText(QString(groups[sheet.checks()[0]]).toLower().replace(QLatin1Char('1'), QLatin1Char('l')));
    sheet.answerField(1)->setText(QLatin1Char(' ') + QString(groups[sheet.checks()[1]]).replace(QLatin1Char('0'), QLatin1Char('o')));
    sheet.next();
    ASSERT_EQ(sheet.step(), EnableEncryptionSheet::Step::preview);
    awaitUntil([&] { return sheet.preview().has_value(); });
    EXPECT_EQ(sheet.nextTitle(), QStringLiteral("Encrypt Now"));
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("enable-encryption-5.png")));

    // Holds the pause open, so the sheet stays on the encrypting step long enough to be looked at.
    host->pauseGate = std::make_shared<QPromise<void>>();
    host->pauseGate->start();
    sheet.next();
    EXPECT_EQ(sheet.step(), EnableEncryptionSheet::Step::encrypting);
    EXPECT_EQ(host->maintenance, QStringLiteral("Encrypting your notes\u2026"));
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("enable-encryption-6.png")));
    sheet.reject();
    EXPECT_TRUE(sheet.isVisible()) << "no leaving while encrypting";
    host->pauseGate->finish();
    // Removed after finishing, so the pause of the second attempt is answered at once.
    host->pauseGate.reset();
    // The pause ends, the first write fails, and the sheet returns to the preview instead of
    // closing.
    awaitUntil([&] { return sheet.step() == EnableEncryptionSheet::Step::preview; });
    EXPECT_EQ(sheet.error(), QStringLiteral("Encrypting stopped before it was done. Nothing was changed."));
    // The library is flushed twice, then paused, and resumed after the failure. Without the resume
    // it would stay paused although nothing had changed.
    EXPECT_EQ(host->calls, (std::vector<QString>{QStringLiteral("flush"), QStringLiteral("flushNow"),
                                                 QStringLiteral("pause"), QStringLiteral("resume")}));
    EXPECT_FALSE(host->maintenance) << "the cover goes";
    EXPECT_TRUE(QFileInfo::exists(db)) << "the readable library is still there";
    // The failed attempt leaves no vault folder, so the next one starts from the same state.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("vault"))));
    EXPECT_EQ(relaunches, 0);

    // The same sheet and the same keys are used again, with no step repeated; this time the writes
    // go through and one restart is asked for.
    sheet.next();
    awaitUntil([&] { return relaunches == 1; });
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("vault/vault.json"))));
}

} // namespace
