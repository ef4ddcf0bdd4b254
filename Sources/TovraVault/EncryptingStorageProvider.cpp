/*
 * Stands between a sync engine that thinks in plain repository paths and a base provider that
 * stores sealed files under keyed names. label() is the hub: read and write calls get the sealed
 * path and label from it, objectID() turns the label into the id used for both the file name and
 * the envelope, and the result goes through the base. Items also carry a version that is compared
 * with the ledger, so a copy older than one already seen is refused. Names can't be turned back
 * into paths, so list() and changes() compute the names of known items and match them. changes()
 * opens unknown item files through recognize(), which leaves the opened file in m_opened for the
 * next read() of that path.
 */
#include "TovraVault/EncryptingStorageProvider.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/Envelope.h"
#include "TovraCrypto/StreamEnvelope.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/VaultLabels.h"
#include "TovraFoundation/ID.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraSettings/LibrarySettingsFile.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraVault/ItemLedger.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QtEndian>

namespace tovra {

namespace {

// These paths start with namespaceFolder, the folder list() asks the base for when the prefix is
// empty. A path moved out of "e1" would drop out of that listing.
const QString itemsFolder = QStringLiteral("e1/items");
const QString blobsFolder = QStringLiteral("e1/blobs");
const QString sealedDescriptor = QStringLiteral("e1/tovra.tnv");
const QString sealedSettings = QStringLiteral("e1/settings.tns");

// A string_view need not end in a zero byte, so the length is passed along instead of being
// searched for.
QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// This text is the input of the keyed name, so it decides where an item is stored. Changing the
// prefix, the separator or a kind's raw value would make files already stored impossible to find.
QString itemLabel(SyncKind kind, const QString &id)
{
    return latin1(RepositoryLabels::itemPrefix) + SyncKinds::rawValue(kind) + latin1(RepositoryLabels::itemSeparator)
        + id;
}

// The hash goes in as it stands, so its upper-case spelling would give another id and another
// file. label() admits lower case only.
QString blobLabel(const QString &sha256)
{
    return latin1(RepositoryLabels::blobPrefix) + sha256;
}

// Exact length and lower case together leave one accepted spelling for each hash or id.
bool isLowerHex(QStringView text, qsizetype count)
{
    if (text.size() != count)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

// The conditional writes recover from this kind of failure alone and rethrow the others.
bool isConflict(const StorageError &error)
{
    return error.kind() == StorageError::Kind::conflict;
}

} // namespace

const char *EncryptedRepositoryError::what() const noexcept
{
    // Leaving out a default branch lets a compiler warn when a new Kind isn't handled; the return
    // after the switch covers values outside the enum.
    switch (m_kind) {
    case Kind::readable:
        return "readable";
    case Kind::anotherLibrary:
        return "anotherLibrary";
    case Kind::otherKeys:
        return "otherKeys";
    case Kind::damagedFile:
        return "damagedFile";
    }
    return "EncryptedRepositoryError";
}

const QString &EncryptingStorageProvider::decoyPath()
{
    return RepositoryDescriptor::path;
}

// The lambdas hold a plain pointer to the store, which stays valid because m_vault shares its
// ownership. Members are initialized in the order the class declares them, so m_vault has to stay
// declared after the members that use `vault`: moved from earlier, it would hand them a null
// pointer. The keys are taken once here, while the manifest and the retired slots are asked for at
// each call.
EncryptingStorageProvider::EncryptingStorageProvider(std::shared_ptr<StorageProvider> base,
                                                     std::shared_ptr<VaultStore> vault,
                                                     std::shared_ptr<ItemLedger> ledger, KnownSource known)
    : m_base(std::move(base)), m_keys(vault->keys()),
      m_currentManifest([v = vault.get()] { return v->manifest(); }),
      m_adoptManifest([v = vault.get()](const VaultManifest &incoming, const VaultManifest &expected) {
          return v->replaceManifest(incoming, expected);
      }),
      m_retiredSlots([v = vault.get()] { return v->retiredSlots(); }), m_known(std::move(known)),
      m_ledger(std::move(ledger)), m_vault(std::move(vault))
{
}

// m_adoptManifest, m_ledger and m_vault stay empty. Without a ledger, items are sealed with no
// version header and read back with no version check.
EncryptingStorageProvider::EncryptingStorageProvider(std::shared_ptr<StorageProvider> base, VaultKeys keys,
                                                     VaultManifest manifest, KnownSource known)
    : m_base(std::move(base)), m_keys(std::move(keys)),
      m_currentManifest([manifest = std::move(manifest)] { return manifest; }),
      m_retiredSlots([] { return QSet<QUuid>(); }), m_known(std::move(known))
{
}

EncryptingStorageProvider::~EncryptingStorageProvider() = default;

StorageProviderKind EncryptingStorageProvider::kind() const
{
    return m_base->kind();
}

ProviderAccount EncryptingStorageProvider::validate()
{
    return m_base->validate();
}

bool EncryptingStorageProvider::isReady() const
{
    std::lock_guard guard(m_lock);
    return m_ready;
}

int EncryptingStorageProvider::keptReadable() const
{
    std::lock_guard guard(m_lock);
    return m_keptReadable;
}

void EncryptingStorageProvider::setReady(bool ready)
{
    std::lock_guard guard(m_lock);
    m_ready = ready;
}

// --- Layout

QString EncryptingStorageProvider::itemSealedPath(SyncKind kind, const QString &id) const
{
    // Must build the same path as label() does for the item's plain path; otherwise listed entries
    // would no longer match the files write() creates.
    return itemsFolder + u'/' + Bytes::hex(objectID(itemLabel(kind, id)));
}

QString EncryptingStorageProvider::blobSealedPath(const QString &sha256) const
{
    return blobsFolder + u'/' + Bytes::hex(objectID(blobLabel(sha256)));
}

// Maps a plain path to its sealed file and label. The two fixed names are tried first, then items,
// then blobs. A path that fits none gives nothing, which read() treats as a missing file and
// writeSealed() refuses.
std::optional<EncryptingStorageProvider::Sealed> EncryptingStorageProvider::label(const QString &path) const
{
    if (path == RepositoryDescriptor::path)
        return Sealed{sealedDescriptor, latin1(RepositoryLabels::descriptor), std::nullopt};
    if (path == QLatin1String(LibrarySettingsFile::path))
        return Sealed{sealedSettings, latin1(RepositoryLabels::settings), std::nullopt};
    if (const auto key = ItemEnvelope::key(path)) {
        const QString label = itemLabel(key->first, key->second);
        return Sealed{itemsFolder + u'/' + Bytes::hex(objectID(label)), label, std::nullopt};
    }
    static const QString blobs = QStringLiteral("blobs/");
    // The prefix has 6 characters, so an accepted blob path has exactly 70: "blobs/" and 64
    // lower-case digits. A shorter name or a further subfolder falls through.
    if (path.startsWith(blobs) && isLowerHex(QStringView(path).mid(blobs.size()), 64)) {
        const QString sha = path.mid(blobs.size());
        const QString label = blobLabel(sha);
        // Filling the third field marks the object as a blob. read() and writeSealed() then use
        // the stream envelope, and prepareWrite() declines it.
        return Sealed{blobsFolder + u'/' + Bytes::hex(objectID(label)), label, sha};
    }
    return std::nullopt;
}

// Version 258 gives "TNI1", then the bytes 00 00 00 00 00 00 01 02, then the payload: 4 + 8 = 12
// header bytes, which itemHeaderSize has to equal.
QByteArray EncryptingStorageProvider::versioned(const QByteArray &payload, std::uint64_t version)
{
    QByteArray out;
    out.reserve(itemHeaderSize + payload.size());
    // The array also holds a terminating zero, so the count of 4 is given to keep that byte out.
    out.append(itemMagic, 4);
    char big[8];
    qToBigEndian(version, big);
    out.append(big, 8);
    out.append(payload);
    return out;
}

std::pair<std::uint64_t, QByteArray> EncryptingStorageProvider::unversioned(const QByteArray &plaintext)
{
    // The size test comes first because the version is read from bytes 4 to 11. Plaintext without
    // the header counts as version 0, below the first stamped version, 1, so it is refused once
    // the ledger has seen a stamped copy.
    if (plaintext.size() < itemHeaderSize || !plaintext.startsWith(QByteArrayView(itemMagic, 4)))
        return {0, plaintext};
    return {qFromBigEndian<std::uint64_t>(plaintext.constData() + 4), plaintext.mid(itemHeaderSize)};
}

// Looks the name up under the lock but derives it without, so a slow derivation doesn't hold up
// other threads. Two threads may derive the same name at once; the second insert then just
// replaces equal bytes.
QByteArray EncryptingStorageProvider::objectID(const QString &label) const
{
    {
        std::lock_guard guard(m_lock);
        if (const auto found = m_names.constFind(label); found != m_names.constEnd())
            return *found;
    }
    QByteArray id = m_keys.name(label);
    std::lock_guard guard(m_lock);
    // At 131072 names the whole table is dropped instead of single entries. That costs later
    // derivations but no correctness, since a name follows from its label and the keys.
    if (m_names.size() >= rememberedNames)
        m_names.clear();
    m_names.insert(label, id);
    return id;
}

// The object id is also handed to the envelope, so read() and recognize() have to open the file
// with the id its label or its file name gives. Each call passes a new UUID.
QByteArray EncryptingStorageProvider::sealItem(const QByteArray &plaintext, const QString &label) const
{
    return Envelope::seal(plaintext, EnvelopeType::item, objectID(label), m_keys, QUuid::createUuid());
}

// --- Identity and versions

QString EncryptingStorageProvider::repositoryIdentity()
{
    {
        // The lock is released before the base is called, so several threads may get past this
        // point together; `keep` then settles on one id for all of them.
        std::lock_guard guard(m_lock);
        if (m_repositoryID)
            return *m_repositoryID;
    }
    // The first id stored wins, and a later caller gets that one back even if it brought another.
    const auto keep = [this](const QString &id) {
        std::lock_guard guard(m_lock);
        if (!m_repositoryID)
            m_repositoryID = id;
        return *m_repositoryID;
    };
    if (const auto file = m_base->read(identityPath)) {
        const QString text = QString::fromUtf8(file->data);
        // Decoding can hide bytes, such as a leading byte order mark. Encoding the text again and
        // comparing accepts only a file that holds the id and nothing else.
        if (ID::isValid(text) && text.toUtf8() == file->data)
            return keep(text);
    }
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        // The write demands that no file is there, so one of several devices creates the identity
        // and the others get a conflict. A file with unusable content isn't replaced either: it
        // conflicts too and ends in the corrupt error below.
        m_base->write(identityPath, made.toUtf8(), WriteCondition::absent());
        return keep(made);
    } catch (const StorageError &error) {
        if (!isConflict(error))
            throw;
    }
    // Another device made it first: only a UUID is adopted.
    const auto file = m_base->read(identityPath);
    const QString text = file ? QString::fromUtf8(file->data) : QString();
    if (!file || !ID::isValid(text) || text.toUtf8() != file->data)
        throw StorageError::corrupt(QStringLiteral("repository"));
    return keep(text);
}

// Refuses a copy older than the highest version seen and records the others. With 7 on record, 6
// gives nothing, while 7 passes again and 8 becomes the new mark, after which 7 is refused.
std::optional<QByteArray> EncryptingStorageProvider::checkVersion(const QByteArray &plaintext, const QString &name)
{
    auto [version, payload] = unversioned(plaintext);
    if (!m_ledger)
        return std::move(payload);
    // ledgerName() may have to read or create the repository identity at the base, so this step
    // can block or throw and must not run under m_lock. The identity in the name keeps the
    // versions of different repositories apart.
    const QString ledger = ledgerName(name);
    const std::optional<std::uint64_t> highest = m_ledger->highest(ledger);
    if (highest && version < *highest)
        return std::nullopt;
    m_ledger->record(ledger, version);
    return std::move(payload);
}

void EncryptingStorageProvider::flushLedger()
{
    if (m_ledger)
        m_ledger->flush();
}

// --- Reading and writing

std::optional<RemoteFile> EncryptingStorageProvider::read(const QString &path)
{
    {
        // Hands out a file recognize() has already opened and version-checked. It is erased in the
        // same locked step, so one caller gets it and the next read of this path goes to the base.
        std::lock_guard guard(m_lock);
        if (const auto found = m_opened.find(path); found != m_opened.end()) {
            RemoteFile file = std::move(found->second);
            m_opened.erase(found);
            return file;
        }
    }
    const std::optional<Sealed> sealed = label(path);
    if (!sealed)
        return std::nullopt;
    const std::optional<RemoteFile> file = m_base->read(sealed->encrypted);
    if (!file)
        return std::nullopt;
    const QByteArray id = objectID(sealed->label);
    if (sealed->blob) {
        QByteArray opened;
        try {
            const QByteArray &data = file->data;
            opened = StreamEnvelope::open(std::uint64_t(data.size()), id, m_keys,
                                          [&data](std::uint64_t offset, qsizetype count) {
                                              // An offset at or past the end gives no bytes. The
                                              // test also keeps a huge offset away from the signed
                                              // cast below.
                                              if (offset >= std::uint64_t(data.size()))
                                                  return QByteArray();
                                              return data.mid(qsizetype(offset), count);
                                          });
        } catch (const VaultCryptoError &) {
            // A blob that can't be opened has its own error kind, while an item, the descriptor or
            // the settings report a corrupt file.
            throw EncryptedRepositoryError(EncryptedRepositoryError::Kind::damagedFile);
        }
        return RemoteFile{path, std::move(opened), file->revision};
    }
    QByteArray plaintext;
    try {
        plaintext = Envelope::open(file->data, EnvelopeType::item, id, m_keys).plaintext;
    } catch (const VaultCryptoError &) {
        throw StorageError::corrupt(QStringLiteral("encrypted file"));
    }
    // The descriptor and the settings are stored without a version header, so they leave before
    // checkVersion(), which would enter them in the ledger as version 0.
    if (isPlainObject(*sealed))
        return RemoteFile{path, std::move(plaintext), file->revision};
    std::optional<QByteArray> payload = checkVersion(plaintext, sealed->encrypted);
    // A copy older than one already seen reads as a missing file, not as an error.
    if (!payload)
        return std::nullopt;
    return RemoteFile{path, std::move(*payload), file->revision};
}

bool EncryptingStorageProvider::isPlainObject(const Sealed &sealed)
{
    return sealed.encrypted == sealedDescriptor || sealed.encrypted == sealedSettings;
}

// Seals ahead of the write without calling the base: it uses the identity only if that is cached
// already and the ledger only as far as highestKnown() can answer. Nothing comes back when either
// is unknown, and also for blobs, which writeSealed() seals itself.
std::optional<PreparedWrite> EncryptingStorageProvider::prepareWrite(const QString &path, const QByteArray &data) const
{
    const std::optional<Sealed> sealed = label(path);
    if (!sealed || sealed->blob)
        return std::nullopt;
    // Stamp 0 means that no version was put in. Stamped versions start at 1, so writeSealed() can
    // tell the two forms apart.
    if (isPlainObject(*sealed) || !m_ledger)
        return PreparedWrite{sealItem(data, sealed->label), 0};
    // The version the write would stamp now; the write seals again when the ledger moved since.
    std::optional<QString> repository;
    {
        std::lock_guard guard(m_lock);
        repository = m_repositoryID;
    }
    std::optional<std::uint64_t> highest;
    // The name must match what ledgerName() builds, identity, slash, sealed path, or the lookup
    // would miss the item's entry. At the largest 64-bit value adding 1 would wrap to 0, so
    // nothing is prepared.
    if (!repository || !m_ledger->highestKnown(*repository + u'/' + sealed->encrypted, highest)
        || (highest && *highest == UINT64_MAX))
        return std::nullopt;
    const std::uint64_t version = highest ? *highest + 1 : 1;
    return PreparedWrite{sealItem(versioned(data, version), sealed->label), version};
}

RemoteRevision EncryptingStorageProvider::write(const QString &path, const QByteArray &data,
                                                const WriteCondition &condition)
{
    return writeSealed(path, data, condition, nullptr);
}

RemoteRevision EncryptingStorageProvider::writePrepared(const QString &path, const QByteArray &data,
                                                        const WriteCondition &condition, PreparedWrite prepared)
{
    return writeSealed(path, data, condition, &prepared);
}

// Takes one of three routes: blobs are streamed into a sealed buffer, the descriptor and the
// settings (and items when there is no ledger) are sealed without a version, and items get the
// next version and a second try after some conflicts.
RemoteRevision EncryptingStorageProvider::writeSealed(const QString &path, const QByteArray &data,
                                                      const WriteCondition &condition, const PreparedWrite *prepared)
{
    const std::optional<Sealed> sealed = label(path);
    // A path without a sealed form is an error here, unlike in read(), so its bytes don't reach
    // the base unsealed.
    if (!sealed)
        throw StorageError::permissionDenied();
    const QByteArray id = objectID(sealed->label);
    if (sealed->blob) {
        QByteArray out;
        // This is only a capacity, at most twice the data plus 4096: 1000 bytes reserve no more
        // than 6096. A larger result makes append() grow the buffer.
        out.reserve(qsizetype(std::min<std::uint64_t>(StreamEnvelope::encryptedSize(std::uint64_t(data.size())),
                                                       std::uint64_t(data.size()) * 2 + 4096)));
        qsizetype offset = 0;
        StreamEnvelope::seal(
            std::uint64_t(data.size()), id, m_keys, QUuid::createUuid(),
            [&](qsizetype max) {
                // mid() returns a shorter slice at the end of the data and an empty one after it,
                // so the offset moves by what was really taken.
                const QByteArray slice = data.mid(offset, max);
                offset += slice.size();
                return slice;
            },
            [&out](const QByteArray &bytes) { out.append(bytes); });
        return m_base->write(sealed->encrypted, out, condition);
    }
    // Prepared bytes are used here only with stamp 0. A stamped form carries the version header,
    // which read() doesn't strip from the descriptor or the settings.
    if (isPlainObject(*sealed) || !m_ledger)
        return m_base->write(sealed->encrypted,
                             prepared && prepared->stamp == 0 ? prepared->stored : sealItem(data, sealed->label),
                             condition);

    const QString ledger = ledgerName(sealed->encrypted);
    const std::optional<std::uint64_t> highest = m_ledger->highest(ledger);
    if (highest && *highest == UINT64_MAX)
        throw StorageError::corrupt(QStringLiteral("item version"));
    const std::uint64_t version = highest ? *highest + 1 : 1;
    // The ledger may have moved since the bytes were prepared. Prepared as 42 with 41 on record,
    // they fit; if 42 has been recorded meanwhile, the next version is 43 and the data is sealed
    // again.
    const QByteArray bytes = prepared && prepared->stamp == version ? prepared->stored
                                                                    : sealItem(versioned(data, version), sealed->label);
    try {
        const RemoteRevision revision = m_base->write(sealed->encrypted, bytes, condition);
        // Recorded after the base accepted the file. Recording 8 before a write that then fails
        // would make checkVersion() refuse the 7 still stored there.
        m_ledger->recordWritten(ledger, version);
        return revision;
    } catch (const StorageError &error) {
        if (!isConflict(error))
            throw;
        // An older copy than one this device saw there is overwritten; anything else is a real conflict.
        const std::optional<RemoteFile> remote = m_base->read(sealed->encrypted);
        if (!remote)
            throw;
        std::uint64_t remoteVersion = 0;
        try {
            remoteVersion = unversioned(Envelope::open(remote->data, EnvelopeType::item, id, m_keys).plaintext).first;
        } catch (const VaultCryptoError &) {
            // A bare throw in this inner handler would pass on the decryption error, so the
            // conflict is named.
            throw error;
        }
        const std::optional<std::uint64_t> seen = m_ledger->highest(ledger);
        // With 7 seen, a stored 5 is overwritten by version 8, while a stored 7 or 9 is reported
        // to the caller as the conflict it is.
        if (!seen || remoteVersion >= *seen)
            throw;
        // Tied to the revision just read, so a copy that arrives in between makes this write fail
        // instead of being lost. There is no third try.
        const RemoteRevision revision =
            m_base->write(sealed->encrypted, bytes, WriteCondition::matching(remote->revision));
        m_ledger->recordWritten(ledger, version);
        return revision;
    }
}

std::vector<RemoteEntry> EncryptingStorageProvider::list(const QString &prefix)
{
    const bool blobs = prefix.isEmpty() || prefix.startsWith(QStringLiteral("blobs"));
    const bool items = prefix.isEmpty() || prefix.startsWith(QStringLiteral("items"));
    if (!blobs && !items)
        return {};
    const Known known = m_known();
    // Maps sealed paths back to plain ones. Entries at the place that the library doesn't know,
    // and the other files of the namespace, find no match and are left out.
    QHash<QString, QString> plain;
    if (blobs)
        for (const QString &sha : known.blobs)
            plain.insert(blobSealedPath(sha), QStringLiteral("blobs/") + sha);
    if (items)
        for (const auto &[kind, id] : known.items)
            plain.insert(itemSealedPath(kind, id), ItemEnvelope::path(kind, id));
    const QString folder = prefix.isEmpty() ? namespaceFolder : blobs ? blobsFolder : itemsFolder;
    std::vector<RemoteEntry> out;
    for (const RemoteEntry &entry : m_base->list(folder))
        if (const auto found = plain.constFind(entry.path); found != plain.constEnd())
            out.push_back(RemoteEntry{*found, entry.revision, entry.size});
    return out;
}

RemoteChanges EncryptingStorageProvider::changes(const std::optional<QString> &cursor)
{
    // The cursor belongs to the base and covers the items folder, so blobs have to be found
    // through list().
    RemoteChanges base = m_base->changes(cursor, itemsFolder);
    const Known known = m_known();
    QHash<QString, QString> plain;
    plain.insert(sealedDescriptor, RepositoryDescriptor::path);
    for (const auto &[kind, id] : known.items)
        plain.insert(itemSealedPath(kind, id), ItemEnvelope::path(kind, id));
    RemoteChanges out;
    out.cursor = base.cursor;
    out.complete = base.complete;
    for (const RemoteEntry &entry : base.changed) {
        // A known name is translated without a download. Any other file in the items folder costs
        // one read, because its item can be learned only from its content.
        if (const auto found = plain.constFind(entry.path); found != plain.constEnd())
            out.changed.push_back(RemoteEntry{*found, entry.revision, entry.size});
        else if (entry.path.startsWith(itemsFolder + u'/'))
            if (std::optional<RemoteEntry> recognized = recognize(entry))
                out.changed.push_back(std::move(*recognized));
    }
    // A removed file can't be opened any more, so a removal is reported only when its name is
    // already known.
    for (const QString &removed : base.removed)
        if (const auto found = plain.constFind(removed); found != plain.constEnd())
            out.removed.push_back(*found);
    return out;
}

// Finds out which item an unknown file holds by opening it under the id in its own name. Files
// that don't qualify are skipped one by one, so a stray file doesn't stop the sync.
std::optional<RemoteEntry> EncryptingStorageProvider::recognize(const RemoteEntry &entry)
{
    const QString name = entry.path.mid(itemsFolder.size() + 1);
    if (!isLowerHex(name, 64))
        return std::nullopt;
    // The dereference relies on the test above: 64 hex digits decode to 32 bytes.
    const QByteArray id = *Bytes::fromHex(name);
    const std::optional<RemoteFile> file = m_base->read(entry.path);
    if (!file)
        return std::nullopt;
    QByteArray plaintext;
    try {
        plaintext = Envelope::open(file->data, EnvelopeType::item, id, m_keys).plaintext;
    } catch (const VaultCryptoError &error) {
        // Ends the whole changes() call, so the caller gets no new cursor and doesn't move past a
        // file it can't read yet.
        if (error.kind() == VaultCryptoError::Kind::unsupported)
            throw SyncError(SyncError::Kind::newerVersion);
        return std::nullopt;
    }
    // The version is checked and recorded here because the read() that later takes the file from
    // m_opened doesn't check it.
    const std::optional<QByteArray> payload = checkVersion(plaintext, entry.path);
    if (!payload)
        return std::nullopt;
    JSONValue json;
    try {
        json = JSONValue::decode(*payload, 192);
    } catch (const AppError &) { // malformed or nested too deeply
        return std::nullopt;
    }
    const JSONValue *kindValue = json.find(QStringLiteral("kind"));
    const JSONValue *idValue = json.find(QStringLiteral("id"));
    if (!kindValue || !idValue || !kindValue->isString() || !idValue->isString())
        return std::nullopt;
    const std::optional<SyncKind> kind = SyncKinds::fromRawValue(*kindValue->stringValue());
    const QString itemID = *idValue->stringValue();
    if (!kind || !ID::isValid(itemID))
        return std::nullopt;
    // A file moved to another item's name is not that item.
    if (!CryptoProvider::macsEqual(objectID(itemLabel(*kind, itemID)), id))
        return std::nullopt;
    const QString path = ItemEnvelope::path(*kind, itemID);
    {
        // Saves the sync engine's next read of this path a second download. The kept file has the
        // revision of the bytes read, the returned entry the listed one; they can differ if the
        // file changed in between.
        std::lock_guard guard(m_lock);
        m_opened.insert_or_assign(path, RemoteFile{path, *payload, file->revision});
    }
    return RemoteEntry{path, entry.revision, entry.size};
}

} // namespace tovra
