/*
 * Runs the vault self-test: it seeds a library with a marked note and attachment, encrypts it in
 * place, searches the data folder for the marker, then opens the library again through the lock.
 * The whole run is one coroutine whose steps build on each other: saves are flushed and work
 * paused before the migration, and the disk scan waits until the migration's pending work is
 * finished. A wrong passphrase is tried before the right one on the same lock, and the unlocked
 * library then becomes a second model, which must still list the seeded note. Pictures of the
 * lock, the security settings and a sample recovery key are taken on the way. A failed step
 * reports through fail, and later lines rely on it not returning, since they use the values it
 * guards.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/EncryptionHost.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Services/KeychainDeviceKeyStore.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Shell/DataLocation.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Views/Encryption/LockView.h"
#include "TovraNotes/Views/Encryption/RecoveryKeyGrid.h"
#include "TovraNotes/Views/Settings/SecuritySettingsView.h"
#include "TovraCore/Blocks.h"
#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/RecoveryKey.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraFoundation/ID.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/NoteStoreSearch.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/Vault.h"
#include "TovraVault/VaultDirectory.h"

#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <filesystem>
#include <fstream>

namespace tovra::SelfTest {

namespace {

// The note's title and body and the attachment carry this same string, and it is also the needle
// of the disk scan and the search term after unlocking. Changing it here changes all of these
// together; a separate copy in one place would make the scan look for something that was never
// stored.
const QString canary = QStringLiteral("Dpynnf-CSNVGTPA-2A");
// Test data, never a real library's: the run encrypts only the library it made.
const QString passphrase = QStringLiteral("amber fjord quiet lanterns");
// Must differ from the passphrase above, or the refusal check in vaultFlow would see a successful
// unlock.
const QString wrongPassphrase = QStringLiteral("wrong passphrase");

// Whether the file's bytes hold `needle`, read in pieces that overlap by one byte less than it.
bool fileHolds(const std::filesystem::path &path, const QByteArray &needle)
{
    // Binary mode keeps the bytes as they are on disk. The match is on exact bytes, so the caller
    // picks the encoding of the needle.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The needle must not be empty. For a needle of 4 bytes the overlap is 3: a match split over
    // two pieces has at most 3 bytes in the first, so keeping 3 is enough to join it, and too few
    // to find the same match twice.
    const qsizetype overlap = needle.size() - 1;
    QByteArray window;
    std::vector<char> chunk(1 << 16);
    while (in) {
        // A short last read sets the stream's fail state but still delivers bytes, so gcount
        // decides, not the stream. A file of 70000 bytes gives 65536, then 4464, which are
        // searched before the loop condition ends it; one of exactly 65536 gives a further read of
        // 0 and leaves by the break.
        in.read(chunk.data(), std::streamsize(chunk.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        window.append(chunk.data(), qsizetype(got));
        if (window.contains(needle))
            return true;
        // Drops what has been searched, so memory stays near one piece plus the overlap whatever
        // the size of the file.
        if (window.size() > overlap)
            window = window.right(overlap);
    }
    return false;
}

// The window has no parent, so no other widget deletes it. It is centred in the screen's available
// area, which leaves out panels: 640 by 520 in an area of 1920 by 1040 at the origin lands at
// (639, 259). Without a primary screen the position is left to the window system.
QWidget *window(QSize size)
{
    auto *top = new QWidget(nullptr, Qt::Window);
    top->resize(size);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        top->move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    return top;
}

void showFront(QWidget *top)
{
    top->show();
    top->raise();
    top->activateWindow();
}

// Returned without a parent: the caller must put it in a window, which then owns it. The label and
// the grid are children of the sample and go with it.
QWidget *recoveryKeySample()
{
    auto *sample = new QWidget;
    auto *layout = new QVBoxLayout(sample);
    layout->setContentsMargins(24, 24, 24, 24);
    auto *text = new QLabel(QStringLiteral("This is your recovery key (sample)."), sample);
    layout->addWidget(text);
    layout->addSpacing(8);
    // A fresh key each time, shown only: it belongs to no vault.
    layout->addWidget(new RecoveryKeyGrid(RecoveryKey::generate().groupStrings(), sample));
    layout->addStretch(1);
    sample->setFixedSize(600, 300);
    return sample;
}

// The count means different things by kind: files removed for encrypted, items still remaining for
// cleanupPending. A count of 1 reads "encrypted(removed: 1)" in the first case.
QString finishedText(const EncryptionMigration::Finished &finished)
{
    using Kind = EncryptionMigration::Finished::Kind;
    switch (finished.kind) {
    case Kind::nothing: return QStringLiteral("nothing");
    case Kind::encrypted: return QStringLiteral("encrypted(removed: %1)").arg(finished.count);
    case Kind::cleanupPending: return QStringLiteral("cleanupPending(remaining: %1)").arg(finished.count);
    case Kind::interruptedEnable: return QStringLiteral("interruptedEnable");
    case Kind::interruptedDisable: return QStringLiteral("interruptedDisable");
    case Kind::decrypted: return QStringLiteral("decrypted");
    }
    // Reached only by a value outside the listed kinds. The switch has no default, so compilers
    // that check enum switches can point out a kind added later.
    return QStringLiteral("unknown");
}

} // namespace

// Walks the tree under root and collects the names of regular files that hold the needle. The
// error-code overloads report a failed step instead of throwing; an error in the walk ends the
// loop with what was gathered so far.
CanaryScan scanForCanary(const QString &root, const QByteArray &needle)
{
    namespace fs = std::filesystem;
    CanaryScan scan;
    std::error_code error;
    // Symlinked folders are not followed and unreadable entries are passed over.
    fs::recursive_directory_iterator it(fs::path(root.toStdString()), fs::directory_options::skip_permission_denied, error);
    const fs::recursive_directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
        // Counts each entry visited, folders and links included, so the total can be higher than
        // the number of files searched.
        ++scan.entries;
        // Kept apart from the walk's own error: an entry whose type can't be read is left out of
        // the search without ending the loop.
        std::error_code kind;
        if (it->is_regular_file(kind) && !it->is_symlink(kind) && fileHolds(it->path(), needle))
            scan.hits << QString::fromStdString(it->path().filename().string());
    }
    return scan;
}

// Two hits a and b give ["a", "b"]; no hits give []. Names come without their folder, so equal
// names in different folders look alike here.
QString CanaryScan::names() const
{
    QStringList quoted;
    for (const QString &name : hits)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

Task<> vaultFlow()
{
    if (!qEnvironmentVariableIsSet("TOVRANOTES_SNAPSHOT_DIR"))
        fail(QStringLiteral("TOVRANOTES_SNAPSHOT_DIR not set"));
    const QString folder = snapshotFolder();
    AppModel *first = co_await loadedModel();
    // Declared outside the try block because its id is needed again after unlocking, to find the
    // same note in the second model.
    NoteSummary note;
    try {
        std::vector<Block> blocks(1);
        blocks[0].inlines = {Inline::run(QStringLiteral("Secret ") + canary + QStringLiteral(" body"))};
        note = co_await whenFinished(first->store().notes().createNote(std::nullopt, canary + QStringLiteral(" diary"), Blocks::build(blocks)));
    } catch (...) {
        fail(QStringLiteral("seeding failed"));
    }
    try {
        const QByteArray bytes = (QStringLiteral("attachment ") + canary).toUtf8();
        co_await whenFinished(first->store().resources().importResource(
            ID::make(), ResourceSource::fromData(bytes), ResourceInspector::inspect(bytes, QStringLiteral("a.txt"), std::nullopt, true)));
    } catch (...) {
        // The note alone still carries the canary.
    }
    co_await whenFinished(first->noteList().refreshNotes());

    // As the enable sheet does: every save in, jobs and sync stopped, the store refusing
    // writes, so that nothing lands in the plain library after the switch.
    ModelEncryptionHost host(*first);
    co_await whenFinished(host.flushAll());
    host.flushAllSynchronously();
    co_await whenFinished(host.pause());

    // An optional, so that the keys can be made inside the try block and still be there for the
    // migration after it.
    std::optional<VaultKeyManager::Created> created;
    try {
        created.emplace(VaultKeyManager::create(passphrase, QUuid::createUuid(), Argon2Parameters::initial()));
    } catch (...) {
        fail(QStringLiteral("no keys"));
    }
    const QString data = DataLocation::directory();
    EncryptionMigration migration(data, DataLocation::databasePath());
    try {
        migration.enable(*created);
    } catch (const std::exception &error) {
        fail(QStringLiteral("encrypting failed: ") + QString::fromUtf8(error.what()));
    }
    // The previews folder lies under the cache location, so it is worked out from the data
    // directory and handed to the migration explicitly.
    const QString previews = ResourceLibrary::previews(data, QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    const EncryptionMigration::Finished finished = migration.finishPendingWork({previews});
    say(QStringLiteral("vault: finished ") + finishedText(finished));

    // Has to come after finishPendingWork: scanning earlier could still meet plain files that are
    // waiting to be removed.
    const CanaryScan scan = scanForCanary(qEnvironmentVariable("TOVRANOTES_DATA_DIR"), canary.toUtf8());
    say(QStringLiteral("vault: %1 files on disk, %2 with the canary").arg(scan.entries).arg(scan.hits.size()));
    if (!scan.hits.isEmpty())
        fail(QStringLiteral("plaintext on disk: ") + scan.names());

    // Declared before the settings and the lock that use paths inside it, so it is destroyed after
    // them and the folder outlives its users.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        fail(QStringLiteral("no defaults"));
    const QString suite = scratch.filePath(QStringLiteral("TovraNotesSelfTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    auto defaults = std::make_shared<QSettings>(suite + QStringLiteral(".ini"), QSettings::IniFormat);
    VaultLock lock(VaultDirectory::inside(data), defaults,
                   std::make_shared<KeychainDeviceKeyStore>(std::make_shared<PolkitOwnerCheck>(QDBusConnection::systemBus())),
                   std::make_shared<PinSettings>(suite + QStringLiteral("-pins.ini")),
                   QStringLiteral("Encryption is on. The readable copy TovraNotes kept was removed."));
    QWidget *lockWindow = window(QSize(640, 520));
    auto *lockLayout = new QVBoxLayout(lockWindow);
    lockLayout->setContentsMargins(0, 0, 0, 0);
    lockLayout->addWidget(new LockView(lock, lockWindow));
    showFront(lockWindow);
    // Gives control back to the event loop: a window just shown has not painted yet, and a picture
    // taken at once could miss its contents.
    co_await settled(QStringLiteral("the picture 24-vault-locked"));
    snapshot(lockWindow, folder, QStringLiteral("24-vault-locked"));

    const std::shared_ptr<UnlockedLibrary> refused =
        co_await whenFinished(lock.unlock(VaultLock::Secret::passphrase(wrongPassphrase)));
    // Both halves matter: no library may come back, and the lock must hold an error, which the
    // next picture is there to show.
    if (refused || !lock.error())
        fail(QStringLiteral("a wrong passphrase unlocked"));
    snapshot(lockWindow, folder, QStringLiteral("24b-vault-wrong-passphrase"));
    const std::shared_ptr<UnlockedLibrary> opened = co_await whenFinished(lock.unlock(VaultLock::Secret::passphrase(passphrase)));
    if (!opened)
        fail(QStringLiteral("unlock failed: ") + lock.error().value_or(QString()));
    lockWindow->close();

    // Moves the library out of the object opened points to, so opened must not be used for its
    // contents after this line.
    const Launch launch = Launch::unlocked(lock, std::move(*opened));
    const std::shared_ptr<AppModel> unlocked = launch.state() == Launch::State::ready ? launch.model() : nullptr;
    if (!unlocked)
        fail(QStringLiteral("open failed"));
    co_await whenFinished(unlocked->load());
    // A reference into the unlocked model's list, not a copy; it is read only after load has
    // finished.
    const std::vector<NoteItemPtr> &rows = unlocked->noteList().items();
    const QString noteID = note.id;
    if (std::none_of(rows.begin(), rows.end(), [&](const NoteItemPtr &row) { return row->id() == noteID; }))
        fail(QStringLiteral("the note isn't there after unlocking"));
    // Stays at -1 if the search throws, which tells that apart from 0, a search that found
    // nothing. The number is only reported and doesn't decide the run.
    int hits = -1;
    try {
        const std::vector<SearchHit> found = co_await whenFinished(unlocked->store().search().search(canary, std::nullopt, 50));
        hits = int(found.size());
    } catch (...) {
    }
    say(QStringLiteral("vault: unlocked, %1 notes, search: %2").arg(rows.size()).arg(hits));

    QWidget *settingsWindow = window(QSize(560, 640));
    auto *settingsLayout = new QVBoxLayout(settingsWindow);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    auto *security = new SecuritySettingsView(unlocked->noteList(), unlocked->vault(), SecuritySettingsView::Actions{}, {}, settingsWindow);
    security->setFixedSize(560, 640);
    settingsLayout->addWidget(security, 0, Qt::AlignCenter);
    showFront(settingsWindow);
    co_await settled(QStringLiteral("the picture 24c-vault-settings"));
    snapshot(settingsWindow, folder, QStringLiteral("24c-vault-settings"));
    // Deleting the view also takes it out of the layout, which leaves the place free for the
    // sample in the same window.
    delete security;
    QWidget *sample = recoveryKeySample();
    sample->setParent(settingsWindow);
    settingsLayout->addWidget(sample, 0, Qt::AlignCenter);
    co_await settled(QStringLiteral("the picture 24d-vault-recovery-key"));
    snapshot(settingsWindow, folder, QStringLiteral("24d-vault-recovery-key"));
    settingsWindow->close();
    say(QStringLiteral("vault written to ") + folder);
    finish(0);
}

} // namespace tovra::SelfTest
