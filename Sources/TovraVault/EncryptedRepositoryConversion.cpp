// Classifying a repository, readying an empty one, sealing a readable one this library synced
// with, and finishing that conversion by overwriting the readable files with a notice. Every
// step is recorded at the place or in sync_meta, so an interrupted run resumes.
#include "TovraVault/EncryptingStorageProvider.h"

#include "TovraCrypto/VaultKeyManager.h"
#include "TovraFoundation/ISODate.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSettings/LibrarySettingsFile.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraSync/SyncEngine.h"
#include "TovraSync/SyncStore.h"
#include "TovraVault/ItemLedger.h"

#include <QtCore/QStringList>

#include <limits>

namespace tovra {

namespace {

// Absent when the key was not set, which the callers below tell apart from an empty value.
std::optional<QString> meta(NoteStore &store, const QString &key)
{
    return resultOf(store.sync().syncMeta(key));
}

// Waits for the write to end, since seal relies on a record being stored before it takes its next
// step at the place.
void setMeta(NoteStore &store, const QString &key, const std::optional<QString> &value)
{
    store.sync().setSyncMeta(key, value).waitForFinished();
}

// For the target "primary" this gives "sealing.primary.pull". The key marks a pull still owed
// while sealing; seal sets it before the pull and clears it as its last step.
QString pullKey(const QString &target)
{
    return QStringLiteral("sealing.") + target + QStringLiteral(".pull");
}

// Holds the paths, one per line, that finishConversion must leave readable. seal writes it after
// its pull and removes it when nothing was deferred.
QString keepKey(const QString &target)
{
    return QStringLiteral("sealing.") + target + QStringLiteral(".keep");
}

QStringList lines(const std::optional<QString> &text)
{
    return text ? text->split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

} // namespace

// --- The placeholder and the notice

QByteArray EncryptingStorageProvider::decoy()
{
    // The creation time differs from one call to the next, so isDecoy recognizes the result by
    // libraryId and documentSchema and not by comparing bytes.
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("format"), RepositoryDescriptor::format);
    o.insert_or_assign(QStringLiteral("version"), 2);
    o.insert_or_assign(QStringLiteral("libraryId"), QStringLiteral("encrypted"));
    o.insert_or_assign(QStringLiteral("createdAt"), ISODate::string(Instant::now()));
    o.insert_or_assign(QStringLiteral("documentSchema"), JSONValue(double(decoySchema)));
    return JSONValue(std::move(o)).encoded(true);
}

// Both fields must match. Data that doesn't decode counts as no decoy, so finishConversion
// replaces a damaged descriptor too.
bool EncryptingStorageProvider::isDecoy(const QByteArray &data)
{
    JSONValue json;
    try {
        json = JSONValue::decode(data, 192);
    } catch (const AppError &) {
        return false;
    }
    const JSONValue *library = json.find(QStringLiteral("libraryId"));
    const JSONValue *schema = json.find(QStringLiteral("documentSchema"));
    return library && library->stringValue() == QStringLiteral("encrypted") && schema
        && schema->integerValue() == decoySchema;
}

// finishConversion recognizes files it has already handled by these exact bytes. With another
// text, places converted earlier would have their files written once more.
const QByteArray &EncryptingStorageProvider::notice()
{
    static const QByteArray text("This TovraNotes library is encrypted now; this readable copy was removed.\n");
    return text;
}

// Can be repeated after an interruption: a decoy descriptor and files that already hold the notice
// are passed over, and the result counts just the files this call overwrote. Without a store there
// is no keep list, so every listed file is overwritten.
int EncryptingStorageProvider::finishConversion(NoteStore *store, const QString &target)
{
    if (const std::optional<RemoteFile> descriptor = m_base->read(RepositoryDescriptor::path);
        descriptor && !isDecoy(descriptor->data))
        m_base->write(RepositoryDescriptor::path, decoy(), WriteCondition::matching(descriptor->revision));

    QSet<QString> keep;
    if (store)
        for (const QString &path : lines(meta(*store, keepKey(target))))
            keep.insert(path);
    {
        // The lock covers this assignment alone and is released before the calls to the place that
        // follow.
        std::lock_guard guard(m_lock);
        m_keptReadable = int(keep.size());
    }

    int overwritten = 0;
    for (const QString &prefix : {QStringLiteral("items"), QStringLiteral("blobs")}) {
        for (const RemoteEntry &entry : m_base->list(prefix)) {
            if (keep.contains(entry.path))
                continue;
            // Comparing sizes first avoids downloading files that can't be the notice. One of
            // equal length still has to be read, because its content may differ.
            if (entry.size == notice().size()) {
                const std::optional<RemoteFile> file = m_base->read(entry.path);
                if (file && file->data == notice())
                    continue;
            }
            // Tied to the listed revision, so that a file changed since the listing is not
            // replaced unseen.
            m_base->write(entry.path, notice(), WriteCondition::matching(entry.revision));
            ++overwritten;
        }
    }
    const QString settings = QString::fromLatin1(LibrarySettingsFile::path);
    if (const std::optional<RemoteFile> file = m_base->read(settings); file && file->data != notice()) {
        m_base->write(settings, notice(), WriteCondition::matching(file->revision));
        ++overwritten;
    }
    // The marker comes after all the overwriting. markerCheck takes its presence as proof that the
    // conversion is done, so if it were written earlier, an interrupted run would leave readable
    // files that no later run returns to.
    m_base->write(convertedPath, QByteArray(), WriteCondition::any());
    setReady(true);
    return overwritten;
}

// --- Classifying and preparing

EncryptingStorageProvider::RepositoryState EncryptingStorageProvider::stateOf(const std::optional<QByteArray> &manifest,
                                                                              bool descriptor, const VaultKeys &keys)
{
    // The descriptor matters just when there is no manifest. A manifest that doesn't decode counts
    // as another vault's, and the workspace is compared before the epoch: the same workspace at
    // epoch 3 with keys at epoch 2 gives otherKeys, a different workspace gives otherVault
    // whatever its epoch.
    if (!manifest)
        return descriptor ? RepositoryState::plaintext : RepositoryState::empty;
    VaultManifest decoded;
    try {
        decoded = VaultManifest::decode(*manifest);
    } catch (const AppError &) {
        return RepositoryState::otherVault;
    }
    if (decoded.workspaceID != keys.workspaceID())
        return RepositoryState::otherVault;
    return decoded.epoch == keys.epoch() ? RepositoryState::ours : RepositoryState::otherKeys;
}

EncryptingStorageProvider::RepositoryState EncryptingStorageProvider::repositoryState()
{
    // A manifest settles the state alone, so the descriptor isn't read and the false passed here
    // has no effect.
    if (const std::optional<RemoteFile> file = m_base->read(manifestPath))
        return stateOf(file->data, false, m_keys);
    // A decoy counts as a descriptor here, so a place with a decoy but no manifest is classed as
    // plaintext.
    return stateOf(std::nullopt, m_base->read(RepositoryDescriptor::path).has_value(), m_keys);
}

// Absent, decoy and undecodable descriptors all give nothing. The revision comes along so that
// seal can replace exactly the descriptor it examined.
std::optional<std::pair<RepositoryDescriptor, RemoteRevision>> EncryptingStorageProvider::readableDescriptor()
{
    const std::optional<RemoteFile> file = m_base->read(RepositoryDescriptor::path);
    if (!file || isDecoy(file->data))
        return std::nullopt;
    try {
        return std::pair{RepositoryDescriptor::decode(file->data, std::numeric_limits<std::int64_t>::max()),
                         file->revision};
    } catch (const AppError &) {
        return std::nullopt;
    }
}

// Asks for the manifest to be absent, so one that another device put there in the meantime is not
// overwritten.
void EncryptingStorageProvider::writeSharedManifest()
{
    upload(WriteCondition::absent());
}

void EncryptingStorageProvider::prepareRepository()
{
    switch (repositoryState()) {
    case RepositoryState::empty:
        // The manifest goes up before the decoy. A decoy on its own would be classed as plaintext,
        // and the next call would refuse the place as readable.
        writeSharedManifest();
        m_base->write(RepositoryDescriptor::path, decoy(), WriteCondition::any());
        return;
    case RepositoryState::ours:
        return;
    case RepositoryState::otherKeys:
        throw EncryptedRepositoryError(EncryptedRepositoryError::Kind::otherKeys);
    case RepositoryState::otherVault:
        throw EncryptedRepositoryError(EncryptedRepositoryError::Kind::anotherLibrary);
    case RepositoryState::plaintext:
        throw EncryptedRepositoryError(EncryptedRepositoryError::Kind::readable);
    }
}

// seal comes before reconcileManifest, so a place with foreign keys or a foreign readable library
// is refused before any key slots are compared. Once the provider is ready, seal is skipped and no
// conversion is owed, but the manifest is still reconciled on every run.
EncryptingStorageProvider::SyncPreparation EncryptingStorageProvider::prepareSync(NoteStore &store,
                                                                                  const QString &target, bool primary)
{
    if (m_ledger)
        m_ledger->refresh();
    SyncPreparation preparation;
    preparation.finishConversion = isReady() ? false : seal(store, target, primary);
    preparation.manifest = reconcileManifest(store, target, primary, Instant::now());
    return preparation;
}

// True means the conversion is still owed. With the marker found, the provider becomes ready and
// later runs skip seal.
bool EncryptingStorageProvider::markerCheck()
{
    if (!m_base->read(convertedPath))
        return true;
    setReady(true);
    return false;
}

// Returns whether finishConversion is owed after the run. The steps are ordered so that a stopped
// run can be repeated: manifest, pull note, decoy, pull, then the sealed record.
bool EncryptingStorageProvider::seal(NoteStore &store, const QString &target, bool primary)
{
    const RepositoryState state = repositoryState();
    if (state == RepositoryState::otherKeys)
        throw EncryptedRepositoryError(EncryptedRepositoryError::Kind::otherKeys);
    if (state == RepositoryState::otherVault)
        throw EncryptedRepositoryError(EncryptedRepositoryError::Kind::anotherLibrary);
    const bool sealed = meta(store, sealedKey(target)).has_value();
    const auto descriptor = readableDescriptor();
    // A target with no recorded repository id differs from every id, so it is refused as well. The
    // exception is a target already sealed at a place with our manifest, where a readable
    // descriptor has turned up again.
    if (descriptor && meta(store, target + QStringLiteral(".repository")) != descriptor->first.libraryID) {
        // A readable library this target never synced with is not taken over.
        if (sealed && state == RepositoryState::ours)
            return markerCheck();
        throw EncryptedRepositoryError(EncryptedRepositoryError::Kind::readable);
    }

    if (state == RepositoryState::empty)
        prepareRepository();
    else if (state == RepositoryState::plaintext)
        writeSharedManifest();
    if (sealed)
        return markerCheck();

    // With our manifest already there, the pull is owed even if the descriptor is a decoy by now,
    // since an earlier run may have stopped after replacing it. A place that was empty has nothing
    // to pull.
    if (primary && (state == RepositoryState::ours || descriptor))
        setMeta(store, pullKey(target), QStringLiteral("1"));
    // Once this is written, readableDescriptor finds nothing, so a repeated run passes the library
    // check above.
    if (descriptor)
        m_base->write(RepositoryDescriptor::path, decoy(), WriteCondition::matching(descriptor->second));
    if (primary && meta(store, pullKey(target))) {
        // What other devices still put into the readable repository comes in before the push
        // rewrites everything sealed. Pull-only runs never read the descriptor.
        SyncEngine engine(std::make_shared<NoteStoreSyncStore>(store), m_base, target, SyncEngine::Mode::pullOnly,
                          SyncEngine::defaultDeviceName(), ItemEnvelope::currentDocumentSchema);
        engine.syncSynchronously();
        // Paths the pull put off have not reached the library, so their readable files must
        // outlast the conversion. An empty list removes the record instead of storing an empty
        // text.
        const QStringList deferred = lines(meta(store, target + QStringLiteral(".deferred")));
        setMeta(store, keepKey(target),
                deferred.isEmpty() ? std::nullopt : std::optional<QString>(deferred.join(u'\n')));
    }
    store.sync().forgetRemoteRevisions(target).waitForFinished();
    // Set after the pull and the forgetting, so a run stopped before this point repeats both. If
    // it stops right after, the leftover pull note is not acted on, because the sealed check above
    // returns first.
    setMeta(store, sealedKey(target), QStringLiteral("1"));
    setMeta(store, pullKey(target), std::nullopt);
    return true;
}

} // namespace tovra
