// The sheets that replace the unlocked library's passphrase or recovery key or turn its
// encryption off, on a copy of the vault fixture: what each secret opens afterwards, and what
// the data folder holds, is read back from the folder.
#include "PaneTestSupport.h"
#include "TestSupport.h"
#include "VaultAppSupport.h"

#include "TovraNotes/Library/EncryptionHost.h"
#include "TovraNotes/Views/ChangePassphraseSheet.h"
#include "TovraNotes/Views/DisableEncryptionSheet.h"
#include "TovraNotes/Views/NewRecoveryKeySheet.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/Vault.h"
#include "TovraVault/VaultStore.h"

#include <QtTest/QTest>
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

void fill(ChangePassphraseSheet &sheet, const QString &current, const QString &passphrase, const QString &again)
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
        fill(sheet, QString::fromUtf8(c.current), QString::fromUtf8(c.passphrase), QString::fromUtf8(c.again));
        EXPECT_EQ(sheet.changeButton()->isEnabled(), c.enabled) << c.current << "/" << c.passphrase << "/" << c.again;
        EXPECT_EQ(sheet.mismatchShown(), c.mismatch) << c.passphrase << "/" << c.again;
    }
}

TEST_F(KeySheets, AWrongCurrentSecretKeepsTheFieldsAndTheOldPassphrase)
{
    ChangePassphraseSheet sheet(store);
    sheet.resize(460, 300);
    fill(sheet, QStringLiteral("not the passphrase"), QStringLiteral("brand new words"), QStringLiteral("brand new words"));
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
    fill(sheet, typed, QStringLiteral("brand new words"), QStringLiteral("brand new words"));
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
        fill(sheet, VaultFixture::passphrase(), tooLong, tooLong);
        sheet.change();
        EXPECT_FALSE(sheet.working()) << "refused before any key stretching";
        EXPECT_EQ(shownError(sheet), QStringLiteral("That passphrase is too long (at most 4,096 bytes)."));
    }
    {
        ChangePassphraseSheet sheet(store);
        fill(sheet, VaultFixture::passphrase(), QStringLiteral("brand new words"), QStringLiteral("brand new words"));
        files->failing = true;
        sheet.change();
        awaitUntil([&] { return !sheet.working(); });
        files->failing = false;
        EXPECT_EQ(shownError(sheet), QStringLiteral("The new passphrase couldn't be saved. The old one still works."));
        EXPECT_FALSE(sheet.done());
    }
    {
        ChangePassphraseSheet sheet(store);
        fill(sheet, VaultFixture::passphrase(), QStringLiteral("brand new words"), QStringLiteral("brand new words"));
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
class RecordingHost : public EncryptionHost {
public:
    std::vector<std::optional<QString>> maintenance;
    int flushes = 0;
    QFuture<void> flushAll() override
    {
        ++flushes;
        return QtFuture::makeReadyFuture();
    }
    void flushAllSynchronously() override {}
    QFuture<void> pause() override { return QtFuture::makeReadyFuture(); }
    QFuture<void> resume() override { return QtFuture::makeReadyFuture(); }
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

    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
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
    EXPECT_NO_THROW(opened.store->notes().createNote(std::nullopt, QStringLiteral("Still writable")).result());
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

} // namespace
