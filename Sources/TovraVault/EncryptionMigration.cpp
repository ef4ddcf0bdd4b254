/*
 * Converts a readable library into an encrypted vault and back, building the new copy beside the
 * old one, checking it from disk and then moving it into place. A small journal names the
 * direction and phase while this goes on. The single step that decides is a folder move: the
 * staging folder becoming the vault when enabling, the vault folder leaving its place when
 * disabling. finishPendingWork() therefore goes by the journal's direction and by whether a vault
 * is present, not by the phase, when it chooses which copy to delete. It drops the journal once
 * its removals have all succeeded, so a failed cleanup is taken up again at its next call.
 */
#include "TovraVault/EncryptionMigration.h"

#include "TovraCrypto/StreamEnvelope.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/VaultBlobCipher.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace tovra {

namespace {

constexpr double kReferenceDate = 978307200.0; // 2001-01-01 in seconds since 1970
constexpr qsizetype kJournalLimit = 65536;

// These words are stored in the journal and decode() compares them literally, so changing one
// makes journals already on disk unreadable.
const char *text(EncryptionMigration::Direction d)
{
    return d == EncryptionMigration::Direction::enable ? "enable" : "disable";
}

const char *text(EncryptionMigration::Phase p)
{
    switch (p) {
    case EncryptionMigration::Phase::working:
        return "working";
    case EncryptionMigration::Phase::verifying:
        return "verifying";
    case EncryptionMigration::Phase::committed:
        return "committed";
    }
    return "working";
}

QString journalName()
{
    return QStringLiteral("encryption-migration.json");
}

// Says yes to an empty text; blobFiles() checks the length of 64 first.
bool isLowerHex(const QString &text)
{
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

bool isHexPair(const QString &name)
{
    if (name.size() != 2)
        return false;
    for (const QChar c : name)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    return true;
}

// Callers may pass an empty callback, so it is tested before the call.
void report(const EncryptionMigration::Progress &progress, double fraction, const char *what)
{
    if (progress)
        progress(fraction, QString::fromLatin1(what));
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Hidden and system entries are included, so they are seen too when files are picked for sealing
// or removal. A missing folder gives an empty list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

} // namespace

// Twice the database, the attachments plus a 64th for their sealed form, and 16 MiB on top. A
// database of 10,000,000 bytes with 64,000,000 of attachments needs 20,000,000 + 64,000,000 +
// 1,000,000 + 16,777,216 = 101,777,216.
std::int64_t EncryptionMigration::Preview::neededBytes() const
{
    return 2 * databaseBytes + attachmentBytes + attachmentBytes / 64 + 16777216;
}

// Counts the write-ahead log as well, since preview() adds it to databaseBytes. A database exactly
// at the limit still passes.
bool EncryptionMigration::Preview::tooLarge() const
{
    return databaseBytes > NoteStore::workingCopyLimit;
}

// Without given file calls the system's are used, so m_files can be dereferenced by the moves
// below.
EncryptionMigration::EncryptionMigration(QString dataDirectory, QString databasePath,
                                         std::shared_ptr<const FileCalls> files)
    : m_data(std::move(dataDirectory)), m_database(std::move(databasePath)),
      m_files(files ? std::move(files) : FileCalls::system())
{
}

VaultDirectory EncryptionMigration::vault() const
{
    return VaultDirectory::inside(m_data, m_files);
}

// SQLite keeps these files beside the database under fixed names. They can hold readable content
// and belong to one particular database, so they have to go whenever that database is removed.
QStringList EncryptionMigration::databaseCompanions() const
{
    return {m_database + QStringLiteral("-wal"), m_database + QStringLiteral("-shm"),
            m_database + QStringLiteral("-journal")};
}

bool EncryptionMigration::vaultPresent() const
{
    return vault().exists();
}

// Seconds since the start of 2001 with milliseconds as the fraction: a clock at 978307201000 ms
// gives 1.0.
double EncryptionMigration::now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDate;
}

QByteArray EncryptionMigration::encode(const Journal &journal)
{
    QJsonObject object;
    object.insert(QLatin1String("direction"), QLatin1String(text(journal.direction)));
    object.insert(QLatin1String("phase"), QLatin1String(text(journal.phase)));
    object.insert(QLatin1String("startedAt"), journal.startedAt);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Accepts a journal whole or not at all: a missing key, a wrong type or an unknown word gives
// nothing. Additional keys are ignored.
std::optional<EncryptionMigration::Journal> EncryptionMigration::decode(const QByteArray &bytes)
{
    if (bytes.size() > kJournalLimit)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue direction = o.value(QLatin1String("direction"));
    const QJsonValue phase = o.value(QLatin1String("phase"));
    const QJsonValue startedAt = o.value(QLatin1String("startedAt"));
    if (!direction.isString() || !phase.isString() || !startedAt.isDouble() || !std::isfinite(startedAt.toDouble()))
        return std::nullopt;
    Journal journal;
    if (direction.toString() == QLatin1String("enable"))
        journal.direction = Direction::enable;
    else if (direction.toString() == QLatin1String("disable"))
        journal.direction = Direction::disable;
    else
        return std::nullopt;
    if (phase.toString() == QLatin1String("working"))
        journal.phase = Phase::working;
    else if (phase.toString() == QLatin1String("verifying"))
        journal.phase = Phase::verifying;
    else if (phase.toString() == QLatin1String("committed"))
        journal.phase = Phase::committed;
    else
        return std::nullopt;
    journal.startedAt = startedAt.toDouble();
    return journal;
}

std::optional<EncryptionMigration::Journal> EncryptionMigration::journal() const
{
    QFile file(path(journalName()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte beyond the limit is enough for decode() to recognize an oversized file without
    // loading all of it. A missing and an unreadable journal look the same to the caller, which is
    // why finishPendingWork() also tests whether the file exists.
    return decode(file.read(kJournalLimit + 1));
}

void EncryptionMigration::write(const Journal &journal) const
{
    VaultDirectory(m_data, m_files).write(encode(journal), path(journalName()));
}

QStringList EncryptionMigration::backups() const
{
    // For a database named "notes.db" this matches "notes.db.backup-v3" and anything else that
    // begins with "notes.db.backup-v".
    const QString prefix = QFileInfo(m_database).fileName() + QStringLiteral(".backup-v");
    QStringList out;
    for (const QString &name : entries(m_data))
        if (name.startsWith(prefix))
            out.append(path(name));
    return out;
}

// Returns the hash and full path of files laid out as "ab/ab12...", where the folder repeats the
// first two digits of a 64-digit name. Files that don't fit, such as temporary ones, are passed
// over and so are neither counted nor sealed.
std::vector<std::pair<QString, QString>> EncryptionMigration::blobFiles(const QString &folder)
{
    std::vector<std::pair<QString, QString>> out;
    for (const QString &sub : entries(folder)) {
        if (!isHexPair(sub))
            continue;
        const QString inner = folder + QLatin1Char('/') + sub;
        for (const QString &name : entries(inner))
            if (name.size() == 64 && name.startsWith(sub) && isLowerHex(name))
                out.emplace_back(name, inner + QLatin1Char('/') + name);
    }
    return out;
}

EncryptionMigration::Preview EncryptionMigration::preview() const
{
    Preview p;
    // A missing file has a negative size, which would lower the sum; an absent write-ahead log has
    // to count as 0.
    const auto sizeOr0 = [](const QString &file) { return std::max<std::int64_t>(0, VaultFiles::size(file)); };
    p.databaseBytes = sizeOr0(m_database) + sizeOr0(m_database + QStringLiteral("-wal"));
    for (const auto &[sha, file] : blobFiles(path(QStringLiteral("resources")))) {
        ++p.attachments;
        p.attachmentBytes += sizeOr0(file);
    }
    struct statvfs vfs;
    // When the call fails, freeBytes keeps its initial value. The block count is the one open to
    // ordinary users, and its unit is the fragment size.
    if (::statvfs(QFile::encodeName(m_data).constData(), &vfs) == 0)
        p.freeBytes = std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_frsize);
    p.plaintextBackups = backups().size();
    return p;
}

// Goes on after a failure so that as much as possible is removed. The failures are added to the
// caller's counter, which gathers them over several calls; a path that wasn't there counts as
// neither.
std::int64_t EncryptionMigration::removeAll(const QStringList &paths, std::int64_t &failures) const
{
    std::int64_t removed = 0;
    for (const QString &p : paths) {
        switch (VaultFiles::remove(p)) {
        case VaultFiles::Removal::absent:
            break;
        case VaultFiles::Removal::removed:
            ++removed;
            break;
        case VaultFiles::Removal::failed:
            ++failures;
            break;
        }
    }
    return removed;
}

// Completes or undoes what an earlier run left behind. Disable with a vault present is undone,
// disable without one is finished, enable with a vault present is finished, and enable without one
// is undone.
EncryptionMigration::Finished EncryptionMigration::finishPendingWork(const QStringList &alsoRemove)
{
    // Has to come first: it can put a vault back in its place, and the choices below depend on
    // whether one is there.
    recoverRekey();
    std::int64_t failures = 0;
    removeAll({path(QStringLiteral("tmp"))}, failures);

    std::optional<Journal> found = journal();
    const bool present = vaultPresent();
    if (!found && present && VaultFiles::existsAt(path(journalName()))) {
        // Beside a vault, a journal that can't be read is an enable that took effect: the
        // readable copy must not stay.
        found = Journal{Direction::enable, Phase::committed, 0};
    }
    if (!found) {
        // enable() writes its journal before it makes the staging folder, so a staging folder
        // without a journal belongs to no running change.
        removeAll({staging()}, failures);
        return {};
    }

    Finished result;
    const QString resources = path(QStringLiteral("resources"));
    // The vault hasn't left its place, so it still holds the library. The readable files, even
    // those already moved to their final names, are partial results and are removed.
    if (found->direction == Direction::disable && present) {
        removeAll(QStringList{newDatabase(), path(QStringLiteral("resources.new")), m_database, resources}
                      + databaseCompanions(),
                  failures);
        result = {Finished::Kind::interruptedDisable, 0};
    } else if (found->direction == Direction::disable) {
        // The vault has left its place, which disable() does last, so the readable copy is
        // complete and the set-aside vault can go.
        removeAll({path(QStringLiteral("vault.disabled")), newDatabase(), path(QStringLiteral("resources.new"))},
                  failures);
        try {
            // Clears a folder that still stands at the vault's path without being a vault: one
            // without snapshots is deleted, one with snapshots is renamed.
            keepOrphanedVault(true);
        } catch (const VaultError &) {
            // The next change sets it aside again.
        }
        result = {Finished::Kind::decrypted, 0};
    } else if (present) {
        // The encrypted copy was checked before it was moved into place, so now every readable
        // trace goes: the database and its companions, attachments, thumbnails, old backups and
        // whatever the caller adds.
        const std::int64_t removed =
            removeAll(QStringList{m_database, resources, path(QStringLiteral("thumbnails")), staging(),
                                  path(QStringLiteral("vault.disabled")), newDatabase(),
                                  path(QStringLiteral("resources.new"))}
                          + databaseCompanions() + backups() + alsoRemove,
                      failures);
        result = failures > 0 ? Finished{Finished::Kind::cleanupPending, failures}
                              : Finished{Finished::Kind::encrypted, removed};
    } else {
        // The vault never came into being, so the readable library is still the real one and only
        // the staging folder is dropped.
        removeAll({staging()}, failures);
        result = {Finished::Kind::interruptedEnable, 0};
    }
    // The journal outlives a failed removal, since without it the next call wouldn't know that
    // files are left to remove.
    if (failures == 0)
        QFile::remove(path(journalName()));
    return result;
}

// True means that the change has already taken effect; nothing is touched then, and
// finishPendingWork() has to complete it. False means that nothing was pending or that the
// unfinished copy has been dropped.
bool EncryptionMigration::cancelUncommitted()
{
    const std::optional<Journal> found = journal();
    if (!found)
        return false;
    if (found->direction == Direction::disable) {
        if (!vaultPresent())
            return true;
        VaultFiles::remove(newDatabase());
        VaultFiles::remove(path(QStringLiteral("resources.new")));
    } else {
        if (vaultPresent())
            return true;
        VaultFiles::remove(staging());
    }
    VaultFiles::remove(path(QStringLiteral("tmp")));
    // Goes last, so that a stop before this point still leaves finishPendingWork() a journal to
    // work from.
    QFile::remove(path(journalName()));
    return false;
}

// Frees the vault's path when the folder there isn't a usable vault. A folder with snapshots is
// renamed with the time in seconds, not deleted, because it may hold notes. One without is deleted
// if `removingEmpty` is set, else renamed as well.
void EncryptionMigration::keepOrphanedVault(bool removingEmpty)
{
    const QString folder = vault().root();
    if (vaultPresent() || !VaultFiles::existsAt(folder))
        return;
    if (VaultDirectory::numbered(folder, QStringLiteral("snapshot-")).empty() && removingEmpty) {
        if (VaultFiles::remove(folder) == VaultFiles::Removal::failed)
            throw VaultError::storage(QStringLiteral("the incomplete vault couldn't be removed"));
        return;
    }
    const QString target =
        path(QStringLiteral("vault.orphaned-%1").arg(QDateTime::currentMSecsSinceEpoch() / 1000));
    VaultFiles::move(*m_files, folder, target);
}

// Settles a key change that stopped halfway, with the new vault in "vault.rekey" and the previous
// one in "vault.old". If no vault is in place, the new one is moved in when it has its manifest,
// otherwise the previous one returns.
void EncryptionMigration::recoverRekey()
{
    const QString folder = vault().root();
    const QString rekey = path(QStringLiteral("vault.rekey"));
    const QString old = path(QStringLiteral("vault.old"));
    if (!vaultPresent() && VaultFiles::existsAt(old)) {
        try {
            // An incomplete folder at the vault's path would stand in the way of the move below,
            // so it is set aside first.
            keepOrphanedVault(false);
        } catch (const VaultError &) {
        }
    }
    if (!vaultPresent()) {
        try {
            // The new vault is taken only while "vault.old" exists too. A rekey folder on its own
            // is left where it is.
            if (QFileInfo(rekey + QStringLiteral("/vault.json")).isFile() && VaultFiles::existsAt(old))
                VaultFiles::move(*m_files, rekey, folder);
            else if (VaultFiles::existsAt(old))
                VaultFiles::move(*m_files, old, folder);
        } catch (const VaultError &) {
        }
    }
    // The leftovers are deleted only once a vault is in place. If both moves failed, these folders
    // may be the last copies of the library.
    if (vaultPresent()) {
        VaultFiles::remove(rekey, true);
        VaultFiles::remove(old, true);
    }
}

// Seals one attachment into the vault, collecting the sealed bytes in memory and writing them in
// one go.
void EncryptionMigration::seal(const VaultDirectory &vault, const QString &source, const QString &sha256,
                               const VaultBlobCipher &cipher)
{
    const QString target = cipher.path(vault.blobs(), sha256);
    struct stat st;
    if (::stat(QFile::encodeName(source).constData(), &st) != 0)
        throw VaultError::fromErrno(errno);
    const auto length = std::uint64_t(st.st_size);
    // A target that already has the expected sealed size is taken as done. The size says nothing
    // about the content, but enable() opens each sealed file afterwards.
    const std::int64_t existing = VaultFiles::size(target);
    if (existing >= 0 && std::uint64_t(existing) == StreamEnvelope::encryptedSize(length))
        return;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw VaultError::storage(in.errorString());
    QByteArray sealed;
    sealed.reserve(qsizetype(StreamEnvelope::encryptedSize(length)));
    cipher.seal(
        sha256, length,
        [&](std::size_t count) {
            QByteArray out;
            // A single read may return less than asked, so it is repeated until the count is
            // reached. Only the end of the file or an error gives a shorter block.
            while (qsizetype(count) > out.size()) {
                const QByteArray more = in.read(qsizetype(count) - out.size());
                if (more.isEmpty())
                    break;
                out.append(more);
            }
            return out;
        },
        [&](const QByteArray &bytes) { sealed.append(bytes); });
    vault.write(sealed, target);
}

void EncryptionMigration::enable(const VaultKeyManager::Created &created, const Progress &progress)
{
    enable(created.manifest, created.keys, progress);
}

// Builds the vault in the staging folder, leaving the readable library as it is. The old files are
// not deleted here: finishPendingWork() does that once the vault is in place.
void EncryptionMigration::enable(const VaultManifest &manifest, const VaultKeys &keys, const Progress &progress,
                                 const DatabaseCopy &sealed)
{
    if (vaultPresent())
        throw VaultError::alreadyEncrypted();
    if (preview().tooLarge())
        throw VaultError::tooLarge();
    // Done before the journal is written, so a failure here leaves no pending change behind.
    if (VaultFiles::remove(path(QStringLiteral("vault.disabled"))) == VaultFiles::Removal::failed)
        throw VaultError::storage(QStringLiteral("the old vault couldn't be removed"));
    keepOrphanedVault(false);
    // The journal has to exist before the staging folder does, so that a stop from here on is
    // recognized as an interrupted enable.
    write({Direction::enable, Phase::working, now()});
    if (VaultFiles::remove(staging(), true) == VaultFiles::Removal::failed)
        throw VaultError::storage(QStringLiteral("an earlier attempt couldn't be removed"));
    VaultFiles::makeFolder(staging());
    const VaultDirectory target(staging(), m_files);
    target.write(manifest.encoded(), target.manifest());
    VaultStore store(target, keys, manifest);

    report(progress, 0.02, "Encrypting the notes");
    QByteArray database = NoteStore::serializedDatabase(m_database);
    // The optional step may change the database before it is stored. The fingerprint and the
    // comparison below therefore use its result, not the file on disk.
    if (sealed)
        database = sealed(database);
    store.replace(database);
    const auto reference = NoteStore::fingerprint(database);

    const auto files = blobFiles(path(QStringLiteral("resources")));
    const VaultBlobCipher cipher(keys);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Attachments take the span from 0.05 to 0.85: with 4 files the reports are 0.05, 0.25,
        // 0.45 and 0.65. Without files the loop doesn't run, so nothing is divided by zero.
        report(progress, 0.05 + 0.8 * double(i) / double(files.size()), "Encrypting attachments");
        seal(target, files[i].second, files[i].first, cipher);
    }

    report(progress, 0.88, "Checking the encrypted copy");
    write({Direction::enable, Phase::verifying, now()});
    // A second store over the same folder loads the snapshot anew, so the check doesn't rest on
    // what the first store holds in memory.
    VaultStore check(target, keys, manifest);
    const VaultStore::Loaded loaded = check.load();
    if (!loaded.snapshot || *loaded.snapshot != database || NoteStore::fingerprint(*loaded.snapshot) != reference)
        throw VaultError::damaged(QStringLiteral("the encrypted copy doesn't match"));
    // The opened bytes are dropped; what counts is that a file that can't be opened throws before
    // the vault takes effect.
    for (const auto &[sha, file] : files)
        cipher.open(sha, cipher.path(target.blobs(), sha));

    report(progress, 0.97, "Turning encryption on");
    // Up to this move an interrupted run is undone and the readable library stays; after it, the
    // readable library is what gets deleted. Nothing that can still refuse the change may come
    // later.
    VaultFiles::move(*m_files, staging(), vault().root());
    try {
        write({Direction::enable, Phase::committed, now()});
    } catch (const VaultError &) {
        // The move decided it; the next launch finishes either way.
    }
    report(progress, 1.0, "Done");
}

// Writes a readable copy beside the vault, checks it and swaps it in, with the vault in its place
// until the last move. On success the vault is left in "vault.disabled" for finishPendingWork() to
// remove.
void EncryptionMigration::disable(NoteStore &store, VaultStore &vaultStore, const Progress &progress,
                                  const DatabaseCopy &readable)
{
    const QString ours = QDir::cleanPath(QFileInfo(vault().root()).absoluteFilePath());
    // The store must be open on this library's own vault. Paths are made absolute and cleaned
    // first, so two spellings of one folder still compare equal.
    if (QDir::cleanPath(QFileInfo(vaultStore.directory().root()).absoluteFilePath()) != ours)
        throw VaultError::noVault();
    write({Direction::disable, Phase::working, now()});
    const QString resourcesNew = path(QStringLiteral("resources.new"));
    if (VaultFiles::remove(newDatabase(), true) == VaultFiles::Removal::failed
        || VaultFiles::remove(resourcesNew, true) == VaultFiles::Removal::failed)
        throw VaultError::storage(QStringLiteral("an earlier attempt couldn't be removed"));

    report(progress, 0.02, "Decrypting the notes");
    // Stands before the try block because the handler undoes it with unfence(), which is called
    // for failures after a successful export.
    QByteArray database = resultOf(store.workingCopies().exportWorkingCopy(true));
    try {
        if (readable)
            database = readable(database);
        const VaultDirectory data(m_data, m_files);
        data.write(database, newDatabase());
        const std::vector<QString> hashes = resultOf(store.workingCopies().resourceHashes());
        const VaultBlobCipher cipher(vaultStore.keys());
        std::vector<std::pair<QString, QString>> written;
        for (std::size_t i = 0; i < hashes.size(); ++i) {
            report(progress, 0.05 + 0.8 * double(i) / double(hashes.size()), "Decrypting attachments");
            const QString &sha = hashes[i];
            const QString sealed = cipher.path(vault().blobs(), sha);
            // A hash the database lists may have no sealed file in the vault. It is skipped, and
            // the check below covers only the files written.
            if (!QFileInfo(sealed).isFile())
                continue;
            const QByteArray plain = cipher.open(sha, sealed);
            // The same two-digit layout that blobFiles() looks for, so the attachments can be
            // found again by a later enable().
            const QString file = resourcesNew + QLatin1Char('/') + sha.left(2) + QLatin1Char('/') + sha;
            data.write(plain, file);
            ::chmod(QFile::encodeName(file).constData(), 0400);
            written.emplace_back(sha, file);
        }

        report(progress, 0.9, "Checking the decrypted copy");
        write({Direction::disable, Phase::verifying, now()});
        // Reads the new database back from disk and compares it with the bytes after the optional
        // step, since those are what was written.
        if (NoteStore::fingerprint(NoteStore::serializedDatabase(newDatabase())) != NoteStore::fingerprint(database))
            throw VaultError::damaged(QStringLiteral("the decrypted copy doesn't match"));
        // An attachment is named by the hash of its plain content, so hashing the file again
        // checks it without another reference.
        for (const auto &[sha, file] : written)
            if (sha256Hex(VaultFiles::read(file)) != sha)
                throw VaultError::damaged(QStringLiteral("a decrypted attachment doesn't match"));

        report(progress, 0.97, "Turning encryption off");
        // The old files have to make way before the moves. A stop in between loses nothing,
        // because the vault still holds the library and finishPendingWork() clears the partial
        // readable files.
        for (const QString &old : QStringList{path(QStringLiteral("resources")), m_database,
                                              path(QStringLiteral("vault.disabled"))}
                                      + databaseCompanions())
            if (VaultFiles::remove(old) == VaultFiles::Removal::failed)
                throw VaultError::storage(QStringLiteral("an old copy couldn't be removed"));
        // Without any written attachment the new folder was never made, and there is nothing to
        // move.
        if (VaultFiles::existsAt(resourcesNew))
            VaultFiles::move(*m_files, resourcesNew, path(QStringLiteral("resources")));
        VaultFiles::move(*m_files, newDatabase(), m_database);
        // Comes last because it decides the change: as long as the vault is in place, an
        // interrupted run goes back to it.
        VaultFiles::move(*m_files, vault().root(), path(QStringLiteral("vault.disabled")));
    } catch (...) {
        // Lifting the fence lets the open store go on after the failed change. An error from this
        // step is swallowed so that the throw below passes on the original one.
        try {
            store.workingCopies().unfence().waitForFinished();
        } catch (...) {
            // The first error is the one the caller gets.
        }
        throw;
    }
    // A failed write here does no harm: the journal from the checking phase already says disable,
    // and with the vault gone finishPendingWork() completes the change.
    try {
        write({Direction::disable, Phase::committed, now()});
    } catch (const VaultError &) {
    }
    report(progress, 1.0, "Done");
}

} // namespace tovra
