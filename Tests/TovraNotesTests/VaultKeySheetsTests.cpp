// The sheets that replace the unlocked library's passphrase, recovery key or whole keys, turn
// its encryption off or join a library encrypted elsewhere, on a copy of the vault fixture: what each secret opens afterwards, and what
// the data folder holds, is read back from the folder.
#include "PaneTestSupport.h"
#include "TestSupport.h"
#include "VaultAppSupport.h"

#include "TovraNotes/Library/EncryptionHost.h"
#include "TovraNotes/Views/Encryption/ChangePassphraseSheet.h"
#include "TovraNotes/Views/Encryption/DisableEncryptionSheet.h"
#include "TovraNotes/Views/Encryption/JoinEncryptionSheet.h"
#include "TovraNotes/Views/Encryption/NewKeysSheet.h"
#include "TovraNotes/Views/Encryption/NewRecoveryKeySheet.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/Vault.h"
#include "TovraVault/VaultStore.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

using namespace tovra;
using namespace tovra::test;

namespace {

// Writes that fail while `failing` is set, as a full disk would.
class SwitchedFiles : public FileCalls {
public:
    mutable std::atomic<bool> failing{false};
    ssize_t write(int fd, const void *data, std::size_t size) const override
    {
        if (failing) {
            errno = ENOSPC;
            return -1;
        }
        return FileCalls::write(fd, data, size);
    }
};

class KeySheets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(VaultFixture::copyTo(root()));
        store = Vault::unlockWithPassphrase(VaultDirectory(root(), files), VaultFixture::passphrase());
    }
    QString root() const { return dir.path() + QStringLiteral("/vault"); }
    bool opensWithPassphrase(const QString &passphrase) const
    {
        try {
            return Vault::unlockWithPassphrase(VaultDirectory(root()), passphrase) != nullptr;
        } catch (const AppError &) {
            return false;
        }
    }
    bool opensWithKey(const QString &key) const
    {
        try {
            return Vault::unlockWithRecoveryKey(VaultDirectory(root()), key) != nullptr;
        } catch (const AppError &) {
            return false;
        }
    }
    QString shownError(QWidget &sheet) const
    {
        auto *label = sheet.findChild<QLabel *>(QStringLiteral("error"));
        return label && label->isVisibleTo(&sheet) ? label->text() : QString();
    }

    QTemporaryDir dir;
    std::shared_ptr<SwitchedFiles> files = std::make_shared<SwitchedFiles>();
    std::shared_ptr<VaultStore> store;
};

void fillPassphraseSheet(ChangePassphraseSheet &sheet, const QString &current, const QString &passphrase, const QString &again)
{
    sheet.currentField()->setText(current);
    sheet.passphraseField()->setText(passphrase);
    sheet.confirmationField()->setText(again);
}

TEST_F(KeySheets, ChangeButtonWaitsForThreeFieldsAndTwoEqualEntries)
{
    ChangePassphraseSheet sheet(store);
    struct Case {
        const char *current, *passphrase, *again;
        bool enabled, mismatch;
    };
    const Case cases[] = {
        {"", "", "", false, false},         {"old", "", "", false, false},
        {"old", "new", "", false, false},   {"old", "new", "ne", false, true},
        {"", "new", "new", false, false},   {"old", "new", "new", true, false},
        {"old", "new", "New", false, true},
    };
    for (const Case &c : cases) {
        fillPassphraseSheet(sheet, QString::fromUtf8(c.current), QString::fromUtf8(c.passphrase), QString::fromUtf8(c.again));
        EXPECT_EQ(sheet.changeButton()->isEnabled(), c.enabled) << c.current << "/" << c.passphrase << "/" << c.again;
        EXPECT_EQ(sheet.mismatchShown(), c.mismatch) << c.passphrase << "/" << c.again;
    }
}

TEST_F(KeySheets, AWrongCurrentSecretKeepsTheFieldsAndTheOldPassphrase)
{
    ChangePassphraseSheet sheet(store);
    sheet.resize(460, 300);
    fillPassphraseSheet(sheet, QStringLiteral("not the passphrase"), QStringLiteral("brand new words"), QStringLiteral("brand new words"));
    sheet.change();
    EXPECT_EQ(sheet.changeButton()->text(), QStringLiteral("Changing\u2026"));
    EXPECT_FALSE(sheet.changeButton()->isEnabled());
    awaitUntil([&] { return !sheet.working(); });
    EXPECT_EQ(shownError(sheet), QStringLiteral("That isn't this vault's passphrase or recovery key."));
    EXPECT_EQ(sheet.currentField()->text(), QStringLiteral("not the passphrase"));
    EXPECT_EQ(sheet.passphraseField()->text(), QStringLiteral("brand new words"));
    EXPECT_FALSE(sheet.done());
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("change-passphrase.png")));
    EXPECT_TRUE(opensWithPassphrase(VaultFixture::passphrase()));
}

TEST_F(KeySheets, TheRecoveryKeyInAnyFormChangesThePassphraseAndStaysValid)
{
    ChangePassphraseSheet sheet(store);
    sheet.resize(460, 300);
    const QString typed = VaultFixture::recoveryKey().toLower().remove(QLatin1Char('-'));
    fillPassphraseSheet(sheet, typed, QStringLiteral("brand new words"), QStringLiteral("brand new words"));
    sheet.change();
    awaitUntil([&] { return !sheet.working(); });
    ASSERT_TRUE(sheet.done()) << shownError(sheet).toStdString();
    EXPECT_FALSE(sheet.currentField()->isVisibleTo(&sheet));
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("change-passphrase-done.png")));
    EXPECT_TRUE(opensWithPassphrase(QStringLiteral("brand new words")));
    EXPECT_FALSE(opensWithPassphrase(VaultFixture::passphrase()));
    EXPECT_TRUE(opensWithKey(VaultFixture::recoveryKey()));
}

TEST_F(KeySheets, ChangingRefusesTooLongPassphrasesAndFailedSavesAndDropsACancelledResult)
{
    {
        ChangePassphraseSheet sheet(store);
        const QString tooLong(4097, QLatin1Char('a'));
        fillPassphraseSheet(sheet, VaultFixture::passphrase(), tooLong, tooLong);
        sheet.change();
        EXPECT_FALSE(sheet.working()) << "refused before any key stretching";
        EXPECT_EQ(shownError(sheet), QStringLiteral("That passphrase is too long (at most 4,096 bytes)."));
    }
    {
        ChangePassphraseSheet sheet(store);
        fillPassphraseSheet(sheet, VaultFixture::passphrase(), QStringLiteral("brand new words"), QStringLiteral("brand new words"));
        files->failing = true;
        sheet.change();
        awaitUntil([&] { return !sheet.working(); });
        files->failing = false;
        EXPECT_EQ(shownError(sheet), QStringLiteral("The new passphrase couldn't be saved. The old one still works."));
        EXPECT_FALSE(sheet.done());
    }
    {
        ChangePassphraseSheet sheet(store);
        fillPassphraseSheet(sheet, VaultFixture::passphrase(), QStringLiteral("brand new words"), QStringLiteral("brand new words"));
        sheet.change();
        sheet.reject();
        awaitUntil([&] { return !sheet.working(); });
        EXPECT_FALSE(sheet.done());
    }
    EXPECT_TRUE(opensWithPassphrase(VaultFixture::passphrase()));
    EXPECT_FALSE(opensWithPassphrase(QStringLiteral("brand new words")));
}

TEST_F(KeySheets, ANewRecoveryKeyIsStoredOnlyAfterItWasSaved)
{
    NewRecoveryKeySheet sheet(store);
    sheet.resize(600, 420);
    EXPECT_FALSE(sheet.primaryButton()->isEnabled()) << "Continue waits for the passphrase";
    // A recovery key is not taken as the passphrase.
    sheet.passphraseField()->setText(VaultFixture::recoveryKey());
    sheet.make();
    EXPECT_FALSE(sheet.primaryButton()->isEnabled()) << "disabled while the key is made";
    awaitUntil([&] { return !sheet.working(); });
    EXPECT_EQ(shownError(sheet), QStringLiteral("That passphrase doesn't unlock these notes."));
    EXPECT_TRUE(sheet.pendingKey().isEmpty());

    sheet.passphraseField()->setText(VaultFixture::passphrase());
    sheet.make();
    awaitUntil([&] { return !sheet.working(); });
    const QString made = sheet.pendingKey();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_TRUE(shownError(sheet).isEmpty());
    EXPECT_EQ(sheet.primaryButton()->text(), QStringLiteral("Use New Key"));
    EXPECT_FALSE(sheet.primaryButton()->isEnabled());
    sheet.savedToggle()->setChecked(true);
    EXPECT_TRUE(sheet.primaryButton()->isEnabled());
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("new-recovery-key.png")));
    sheet.savedToggle()->setChecked(false);
    EXPECT_FALSE(sheet.primaryButton()->isEnabled());
    EXPECT_FALSE(opensWithKey(made)) << "nothing is written before Use New Key";

    sheet.savedToggle()->setChecked(true);
    files->failing = true;
    sheet.commit();
    files->failing = false;
    EXPECT_EQ(shownError(sheet), QStringLiteral("The new key couldn't be saved. The old one still works."));
    EXPECT_EQ(sheet.pendingKey(), made);
    EXPECT_TRUE(sheet.savedToggle()->isChecked());
    EXPECT_TRUE(opensWithKey(VaultFixture::recoveryKey()));

    sheet.commit();
    ASSERT_TRUE(sheet.done());
    EXPECT_EQ(sheet.primaryButton()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(opensWithKey(made));
    EXPECT_FALSE(opensWithKey(VaultFixture::recoveryKey()));
    EXPECT_TRUE(opensWithPassphrase(VaultFixture::passphrase()));
}

// On the last page the keys reach Done, which closes the sheet, also after a click on Use New Key
// left the keys on that button as it went.
TEST_F(KeySheets, ReturnEnterAndSpaceCloseTheLastPageOfANewRecoveryKey)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        NewRecoveryKeySheet sheet(store);
        sheet.QWidget::show(); // the sheet's own show() takes the made key
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        sheet.passphraseField()->setFocus();
        QTest::keyClicks(sheet.passphraseField(), VaultFixture::passphrase());
        QTest::keyClick(sheet.passphraseField(), Qt::Key_Return);
        awaitUntil([&] { return !sheet.pendingKey().isEmpty(); });
        QTest::mouseClick(sheet.savedToggle(), Qt::LeftButton, {}, QPoint(8, sheet.savedToggle()->height() / 2));
        ASSERT_TRUE(sheet.savedToggle()->isChecked());
        QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);
        ASSERT_TRUE(sheet.done());
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(focused->isVisible()) << key;
        QTest::keyClick(focused, key);
        EXPECT_FALSE(sheet.isVisible()) << key;
        EXPECT_EQ(sheet.result(), QDialog::Accepted) << key;
    }
}

TEST_F(KeySheets, CancellingAfterTheKeyIsShownWritesNothing)
{
    QString made;
    {
        NewRecoveryKeySheet sheet(store);
        sheet.passphraseField()->setText(VaultFixture::passphrase());
        sheet.make();
        awaitUntil([&] { return !sheet.working(); });
        made = sheet.pendingKey();
        ASSERT_FALSE(made.isEmpty());
        sheet.savedToggle()->setChecked(true);
        sheet.reject();
        sheet.commit();
        EXPECT_FALSE(sheet.done());
    }
    EXPECT_FALSE(opensWithKey(made));
    EXPECT_TRUE(opensWithKey(VaultFixture::recoveryKey()));
}

// The open library's side of turning encryption off, recorded.
class SheetHost : public EncryptionHost {
public:
    std::vector<std::optional<QString>> maintenance;
    int flushes = 0;
    int pauses = 0;
    int resumes = 0;
    QFuture<void> flushAll() override
    {
        ++flushes;
        return QtFuture::makeReadyFuture();
    }
    void flushAllSynchronously() override {}
    QFuture<void> pause() override
    {
        ++pauses;
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> resume() override
    {
        ++resumes;
        return QtFuture::makeReadyFuture();
    }
    void setMaintenance(const std::optional<QString> &text) override { maintenance.push_back(text); }
};

class TurningOff : public KeySheets {
protected:
    void SetUp() override
    {
        KeySheets::SetUp();
        opened = Vault::open(store, VaultPins(std::make_shared<PinSettings>(dir.path() + QStringLiteral("/pins.ini"))));
        sheet = std::make_unique<DisableEncryptionSheet>(host, store, opened.store.get(), dir.path(), database(), files);
        sheet->quickUnlockOff = [this] { steps.push_back(QStringLiteral("quick unlock off")); };
        sheet->relaunch = [this] { steps.push_back(QStringLiteral("relaunch")); };
    }
    void TearDown() override
    {
        sheet.reset();
        opened.store.reset();
    }
    QString database() const { return dir.path() + QStringLiteral("/tovranotes.sqlite3"); }
    void turnOff(const QString &passphrase)
    {
        sheet->passphraseField()->setText(passphrase);
        sheet->disable();
        EXPECT_TRUE(sheet->working());
        EXPECT_TRUE(sheet->progressShown()) << "shown during the passphrase test too";
        EXPECT_FALSE(sheet->cancelButton()->isEnabled());
        awaitUntil([&] { return !sheet->working() || !steps.empty(); });
    }

    std::shared_ptr<SheetHost> host = std::make_shared<SheetHost>();
    Vault::Opened opened;
    std::unique_ptr<DisableEncryptionSheet> sheet;
    QStringList steps;
};

TEST_F(TurningOff, OnlyTheVaultPassphraseTurnsItOffAndReturnNeverDoes)
{
    EXPECT_FALSE(sheet->turnOffButton()->isEnabled());
    sheet->passphraseField()->setText(VaultFixture::passphrase());
    EXPECT_TRUE(sheet->turnOffButton()->isEnabled());
    EXPECT_FALSE(sheet->turnOffButton()->isDefault());
    EXPECT_FALSE(sheet->turnOffButton()->autoDefault());
    sheet->show();
    QTest::keyClick(sheet->passphraseField(), Qt::Key_Return);
    EXPECT_FALSE(sheet->working()) << "Return doesn't turn encryption off";
    sheet->hide();

    for (const QString &wrong : {QStringLiteral("not the passphrase"), VaultFixture::recoveryKey()}) {
        turnOff(wrong);
        EXPECT_EQ(sheet->error(), QStringLiteral("That passphrase doesn't unlock these notes."));
        EXPECT_EQ(sheet->passphraseField()->text(), wrong);
        EXPECT_TRUE(sheet->passphraseField()->isEnabled());
        EXPECT_FALSE(sheet->progressShown());
    }
    EXPECT_TRUE(host->maintenance.empty()) << "a wrong passphrase pauses no editing";
    EXPECT_TRUE(steps.isEmpty());
    sheet->resize(480, 300);
    EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("disable-encryption.png")));
}

TEST_F(TurningOff, AFailureBeforeTheSwitchLeavesTheLibraryEncryptedAndEditable)
{
    files->failing = true;
    turnOff(VaultFixture::passphrase());
    files->failing = false;
    EXPECT_EQ(sheet->error(),
              QStringLiteral("Turning encryption off stopped before it was done. Your notes are still encrypted."));
    EXPECT_TRUE(steps.isEmpty());
    ASSERT_EQ(host->maintenance.size(), 2u);
    EXPECT_EQ(host->maintenance.front(), QStringLiteral("Decrypting your notes\u2026"));
    EXPECT_FALSE(host->maintenance.back());
    EXPECT_TRUE(VaultDirectory::inside(dir.path()).exists());
    EXPECT_FALSE(QFile::exists(database()));
    EXPECT_NO_THROW(resultOf(opened.store->notes().createNote(std::nullopt, QStringLiteral("Still writable"))));
    EXPECT_TRUE(opensWithPassphrase(VaultFixture::passphrase()));
}

TEST_F(TurningOff, SuccessTurnsQuickUnlockOffAndRestartsIntoTheReadableLibrary)
{
    turnOff(VaultFixture::passphrase());
    ASSERT_FALSE(sheet->error()) << sheet->error()->toStdString();
    EXPECT_EQ(steps, (QStringList{QStringLiteral("quick unlock off"), QStringLiteral("relaunch")}));
    EXPECT_EQ(host->flushes, 1);
    EXPECT_FALSE(VaultDirectory::inside(dir.path()).exists());
    opened.store.reset();
    EXPECT_EQ(NoteStore::fingerprint(NoteStore::serializedDatabase(database())).at(QStringLiteral("notes")),
              VaultFixture::expected()
                  .value(QStringLiteral("fingerprint"))
                  .toObject()
                  .value(QStringLiteral("notes"))
                  .toString());
}

class NewKeys : public TurningOff {
protected:
    void SetUp() override
    {
        TurningOff::SetUp();
        keys = std::make_unique<NewKeysSheet>(host, store, opened.store.get());
        keys->quickUnlockOff = [this] { steps.push_back(QStringLiteral("quick unlock off")); };
        keys->relaunch = [this] { steps.push_back(QStringLiteral("relaunch")); };
    }
    void TearDown() override
    {
        keys.reset();
        TurningOff::TearDown();
    }
    void prepare(const QString &current)
    {
        keys->currentField()->setText(current);
        keys->passphraseField()->setText(QStringLiteral("after the break-in"));
        keys->confirmationField()->setText(QStringLiteral("after the break-in"));
        keys->prepare();
        awaitUntil([&] { return !keys->working(); });
    }
    void reencrypt()
    {
        keys->savedToggle()->setChecked(true);
        keys->rekey();
        // A re-encryption that fails at once may be answered before rekey returns.
        if (keys->working() || (steps.empty() && !keys->error())) {
            EXPECT_TRUE(keys->working());
            EXPECT_FALSE(keys->cancelButton()->isEnabled());
            keys->reject();
            EXPECT_FALSE(keys->isHidden() && !keys->working()) << "closing waits for the re-encryption";
        }
        awaitUntil([&] { return !keys->working() || !steps.empty(); });
    }
    std::unique_ptr<NewKeysSheet> keys;
};

TEST_F(NewKeys, ContinueWaitsForTheFieldsAndTakesOnlyThePassphrase)
{
    struct Case {
        const char *current, *passphrase, *again;
        bool enabled;
    };
    for (const Case &c : {Case{"", "new", "new", false}, Case{"old", "", "", false}, Case{"old", "new", "ne", false},
                          Case{"old", "new", "new", true}}) {
        keys->currentField()->setText(QString::fromUtf8(c.current));
        keys->passphraseField()->setText(QString::fromUtf8(c.passphrase));
        keys->confirmationField()->setText(QString::fromUtf8(c.again));
        EXPECT_EQ(keys->primaryButton()->isEnabled(), c.enabled) << c.current << "/" << c.passphrase << "/" << c.again;
    }
    prepare(VaultFixture::recoveryKey());
    EXPECT_EQ(keys->error(), QStringLiteral("That passphrase doesn't unlock these notes."));
    EXPECT_TRUE(keys->shownKey().isEmpty());
    prepare(VaultFixture::passphrase());
    EXPECT_FALSE(keys->error());
    ASSERT_FALSE(keys->shownKey().isEmpty());
    EXPECT_EQ(keys->primaryButton()->text(), QStringLiteral("Re-encrypt Everything"));
    EXPECT_FALSE(keys->primaryButton()->isEnabled());
    keys->savedToggle()->setChecked(true);
    EXPECT_TRUE(keys->primaryButton()->isEnabled());
    keys->resize(600, 440);
    EXPECT_TRUE(saveScreen(*keys, QStringLiteral("new-keys.png")));
    const QString made = keys->shownKey();
    keys->reject();
    EXPECT_TRUE(opensWithPassphrase(VaultFixture::passphrase())) << "Cancel after the key is shown writes nothing";
    EXPECT_FALSE(opensWithKey(made));
    EXPECT_TRUE(host->maintenance.empty());
}

TEST_F(NewKeys, AFailedReencryptionKeepsTheOldKeysAndTheNewKeyShown)
{
    prepare(VaultFixture::passphrase());
    const QString made = keys->shownKey();
    files->failing = true;
    reencrypt();
    files->failing = false;
    EXPECT_EQ(keys->error(),
              QStringLiteral("Re-encrypting stopped before it was done. The old keys still work; nothing was lost."));
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_FALSE(host->maintenance.back());
    EXPECT_EQ(keys->shownKey(), made);
    EXPECT_TRUE(keys->primaryButton()->isEnabled()) << "Re-encrypt Everything can be tried again";
    EXPECT_TRUE(opensWithPassphrase(VaultFixture::passphrase()));
    EXPECT_NO_THROW(resultOf(opened.store->notes().createNote(std::nullopt, QStringLiteral("Still writable"))));
}

TEST_F(NewKeys, AfterReencryptingOnlyTheNewKeysOpenTheLibrary)
{
    prepare(VaultFixture::passphrase());
    const QString made = keys->shownKey();
    reencrypt();
    ASSERT_FALSE(keys->error()) << keys->error()->toStdString();
    EXPECT_EQ(steps, (QStringList{QStringLiteral("quick unlock off"), QStringLiteral("relaunch")}));
    EXPECT_EQ(host->maintenance.front(), QStringLiteral("Encrypting your notes under new keys\u2026"));
    EXPECT_TRUE(opensWithPassphrase(QStringLiteral("after the break-in")));
    EXPECT_TRUE(opensWithKey(made));
    EXPECT_FALSE(opensWithPassphrase(VaultFixture::passphrase()));
    EXPECT_FALSE(opensWithKey(VaultFixture::recoveryKey()));
}

// A readable library of two notes whose storage place holds the fixture vault's manifest.
class Joining : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        {
            auto library = NoteStore::open(database());
            library->notes().createNote(std::nullopt, QStringLiteral("Here")).waitForFinished();
            library->notes().createNote(std::nullopt, QStringLiteral("There")).waitForFinished();
        }
        before = NoteStore::fingerprint(NoteStore::serializedDatabase(database()));
        sheet = std::make_unique<JoinEncryptionSheet>(
            host, [this] { return elsewhere; }, dir.path(), database(), files);
        sheet->relaunch = [this] { ++relaunches; };
    }
    QString database() const { return dir.path() + QStringLiteral("/tovranotes.sqlite3"); }
    void join(const QString &secret)
    {
        sheet->secretField()->setText(secret);
        sheet->join();
        EXPECT_TRUE(sheet->working());
        EXPECT_FALSE(sheet->buttonsShown());
        EXPECT_EQ(sheet->progressText(), QStringLiteral("Checking the passphrase\u2026"));
        EXPECT_EQ(sheet->progress(), 0);
        sheet->reject();
        awaitUntil([&] { return !sheet->working() || relaunches > 0; });
    }
    // Readable, unchanged and writable, with no vault beside it.
    void expectReadable()
    {
        EXPECT_FALSE(VaultDirectory::inside(dir.path()).exists());
        EXPECT_EQ(NoteStore::fingerprint(NoteStore::serializedDatabase(database())), before);
    }

    QTemporaryDir dir;
    std::shared_ptr<SwitchedFiles> files = std::make_shared<SwitchedFiles>();
    std::shared_ptr<SheetHost> host = std::make_shared<SheetHost>();
    const VaultManifest fixture = VaultDirectory(VaultFixture::source()).readManifest();
    std::optional<VaultManifest> elsewhere = fixture;
    std::map<QString, QString> before;
    std::unique_ptr<JoinEncryptionSheet> sheet;
    int relaunches = 0;
};

TEST_F(Joining, OnlyASecretOfThoseNotesStartsEncrypting)
{
    EXPECT_FALSE(sheet->encryptButton()->isEnabled());
    elsewhere.reset();
    sheet->secretField()->setText(VaultFixture::passphrase());
    sheet->join();
    EXPECT_FALSE(sheet->working()) << "no manifest at the place: nothing happens";
    EXPECT_FALSE(sheet->error());

    elsewhere = fixture;
    for (const QString &wrong : {QStringLiteral("not the passphrase"), VaultFixture::recoveryKey().left(60)}) {
        join(wrong);
        EXPECT_EQ(sheet->error(), QStringLiteral("That isn't the passphrase or recovery key of those notes."));
        EXPECT_EQ(sheet->secretField()->text(), wrong);
        EXPECT_TRUE(sheet->buttonsShown());
    }
    EXPECT_TRUE(host->maintenance.empty());
    EXPECT_EQ(host->pauses, 0);
    EXPECT_EQ(relaunches, 0);
    sheet->resize(520, 340);
    EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("join-encryption.png")));
    expectReadable();
}

TEST_F(Joining, TheRecoveryKeyInAnyFormEncryptsUnderTheSameKeysAndANewGeneration)
{
    join(VaultFixture::recoveryKey().toLower().remove(QLatin1Char('-')));
    ASSERT_FALSE(sheet->error()) << sheet->error()->toStdString();
    awaitUntil([&] { return relaunches > 0; });
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(host->pauses, 1);
    const VaultDirectory vault = VaultDirectory::inside(dir.path());
    ASSERT_TRUE(vault.exists());
    const VaultManifest joined = vault.readManifest();
    EXPECT_EQ(joined.workspaceID, fixture.workspaceID);
    EXPECT_NE(joined.generation, fixture.generation);
    // The relaunch's recovery removes the readable copy.
    EncryptionMigration(dir.path(), database()).finishPendingWork({});
    EXPECT_FALSE(QFile::exists(database()));
    auto store = Vault::unlockWithPassphrase(vault, VaultFixture::passphrase());
    ASSERT_TRUE(store);
    Vault::Opened opened = Vault::open(store, VaultPins(std::make_shared<PinSettings>(dir.path() + QStringLiteral("/pins.ini"))));
    EXPECT_EQ(resultOf(opened.store->search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending, NotePage{10, 0}))
                  .size(),
              2u);
}

TEST_F(Joining, ARolledBackFailureShowsTheFormAgainWithTheLibraryWritable)
{
    files->failing = true;
    join(VaultFixture::passphrase());
    files->failing = false;
    EXPECT_EQ(sheet->error(), QStringLiteral("There wasn't enough free space. Nothing was changed."));
    EXPECT_EQ(sheet->secretField()->text(), VaultFixture::passphrase());
    EXPECT_TRUE(sheet->buttonsShown());
    EXPECT_EQ(host->resumes, 1);
    EXPECT_FALSE(host->maintenance.back());
    EXPECT_EQ(relaunches, 0);
    expectReadable();
}

} // namespace
