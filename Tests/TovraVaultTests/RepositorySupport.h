// Shared by the encrypted repository's tests: a provider that records every call to the place
// and can fail a chosen one, an in-memory item ledger, key slots that need no key stretching,
// and a library on a folder place with the pieces an encrypting provider needs.
#pragma once

#include "VaultTestSupport.h"

#include "TovraCrypto/Envelope.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/SyncEngine.h"
#include "TovraSync/SyncStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraStore/NoteStoreWorkingCopies.h"
#include "TovraVault/EncryptingStorageProvider.h"
#include "TovraVault/ItemLedger.h"

#include <QtCore/QDirIterator>

#include <functional>
#include <mutex>

namespace tovra::test {

// Every call as "read p", "write p absent|any|revision", "list p", "changes"; `fail` may throw
// instead of a call (given its log line).
class RecordingProvider final : public StorageProvider {
public:
    // Wraps a provider and passes calls on to it, so the contents still land in the real place.
    explicit RecordingProvider(std::shared_ptr<StorageProvider> inner) : m_inner(std::move(inner)) {}

    // Hooks and planted changes are read without the lock, so set them while no call is running.
    // An empty function is skipped.
    std::function<void(const QString &call)> fail;
    std::function<void(const QString &call)> after; // once the call succeeded
    std::optional<RemoteChanges> plantedChanges;    // answered by changes() when set

    QStringList log() const
    {
        std::lock_guard guard(m_lock);
        return m_log;
    }
    void clearLog()
    {
        std::lock_guard guard(m_lock);
        m_log.clear();
    }
    // Works on the copy that log() returns and takes no lock itself; the mutex isn't recursive, so
    // locking here too would hang.
    QStringList writes() const
    {
        QStringList out;
        for (const QString &line : log())
            if (line.startsWith(QStringLiteral("write ")))
                out.append(line);
        return out;
    }

    // These two go straight through: they are not logged and can't be made to fail, so they don't
    // shift the count of calls.
    StorageProviderKind kind() const override { return m_inner->kind(); }
    ProviderAccount validate() override { return m_inner->validate(); }
    std::optional<RemoteFile> read(const QString &path) override
    {
        const QString call = QStringLiteral("read ") + path;
        // Logged before the inner call, so a call that fails still has its line in the log, though
        // the place never saw it.
        note(call);
        auto out = m_inner->read(path);
        done(call);
        return out;
    }
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        // Only the kind of condition goes into the log, not the revision asked for, so tests can
        // compare whole lines such as "write vault.json absent".
        const char *kind = condition.kind == WriteCondition::Kind::absent ? "absent"
            : condition.kind == WriteCondition::Kind::any                ? "any"
                                                                          : "revision";
        const QString call = QStringLiteral("write ") + path + u' ' + QLatin1String(kind);
        note(call);
        auto out = m_inner->write(path, data, condition);
        done(call);
        return out;
    }
    std::vector<RemoteEntry> list(const QString &prefix) override
    {
        note(QStringLiteral("list ") + prefix);
        return m_inner->list(prefix);
    }
    RemoteChanges changes(const std::optional<QString> &cursor) override
    {
        note(QStringLiteral("changes"));
        // A planted answer ignores the cursor and leaves the inner provider out, but the call has
        // already been logged and could have failed. Like list, changes doesn't run the after
        // hook.
        return plantedChanges ? *plantedChanges : m_inner->changes(cursor);
    }

private:
    void note(const QString &call)
    {
        {
            // The lock ends with this block, before the hook runs, so a hook may call log(),
            // writes() or clearLog() without hanging.
            std::lock_guard guard(m_lock);
            m_log.append(call);
        }
        if (fail)
            fail(call);
    }
    void done(const QString &call)
    {
        if (after)
            after(call);
    }

    std::shared_ptr<StorageProvider> m_inner;
    mutable std::mutex m_lock;
    QStringList m_log;
};

// Keeps the highest version recorded for each name, in memory only and behind one lock, so it's
// gone with the object.
class MemoryLedger final : public ItemLedger {
public:
    std::optional<std::uint64_t> highest(const QString &name) override
    {
        std::lock_guard guard(m_lock);
        const auto found = m_values.find(name);
        return found == m_values.end() ? std::nullopt : std::optional(found->second);
    }
    void record(const QString &name, std::uint64_t version) override
    {
        std::lock_guard guard(m_lock);
        // A new name starts at 0, and the value only rises here: recording 5 and then 3 leaves 5.
        std::uint64_t &v = m_values[name];
        v = std::max(v, version);
    }
    bool highestKnown(const QString &name, std::optional<std::uint64_t> &highest) override
    {
        // The parameter hides the method of the same name, hence this->. highest() takes the lock
        // itself, so it must not be held here. The result is true even for an unknown name, which
        // shows as nullopt in the parameter.
        highest = this->highest(name);
        return true;
    }
    // Unlike record, this can also lower a value, which lets a test put the ledger into a state
    // that recording can't reach.
    void set(const QString &name, std::uint64_t version)
    {
        std::lock_guard guard(m_lock);
        m_values[name] = version;
    }
    std::map<QString, std::uint64_t> values() const
    {
        std::lock_guard guard(m_lock);
        return m_values;
    }

private:
    mutable std::mutex m_lock;
    std::map<QString, std::uint64_t> m_values;
};

// A slot of the right shape; nothing is wrapped for real, so nothing is stretched.
inline KeySlot fakeSlot(KeySlot::Kind kind, std::optional<std::uint64_t> expires = std::nullopt)
{
    KeySlot s;
    s.kind = kind;
    s.id = QUuid::createUuid();
    // Only a passphrase slot carries Argon2 parameters and an encoding, and its salt is 16 bytes
    // where other kinds get 32. An encoder or decoder that checks the shape needs this split.
    if (kind == KeySlot::Kind::passphrase) {
        s.argon2 = Argon2Parameters::initial();
        s.encoding = PassphraseEncoding::nfcUTF8;
        s.salt = CryptoProvider::randomBytes(16);
    } else {
        s.salt = CryptoProvider::randomBytes(32);
    }
    s.nonce = CryptoProvider::randomBytes(12);
    s.wrappedKey = CryptoProvider::randomBytes(48);
    s.expires = expires;
    return s;
}

// Every file below a folder, by path relative to it.
inline std::map<QString, QByteArray> filesBelow(const QString &root)
{
    std::map<QString, QByteArray> out;
    // Hidden files are included, so leftovers with a dot name are checked too. A folder that
    // doesn't exist gives an empty map.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(root).relativeFilePath(path)] = readAll(path);
    }
    return out;
}

// A library with an open vault store and a folder place; `place` records what reaches it.
struct EncryptedLibrary {
    // The library's own files lie below root, while placeFolder is separate, so several libraries
    // can be given the same place and act as devices sharing it.
    explicit EncryptedLibrary(const QString &root, const VaultKeyManager::Held &held, const QString &placeFolder)
        : vault(newVault(root + QStringLiteral("/vault"), held)),
          store(NoteStore::open(root + QStringLiteral("/library.sqlite3"))),
          place(std::make_shared<RecordingProvider>(std::make_shared<FolderStorageProvider>(placeFolder)))
    {
    }

    EncryptingStorageProvider::KnownSource known()
    {
        // The function returned keeps this plain pointer, so a provider must not be used after its
        // library is gone. It queries the store on each call and so sees items added after the
        // provider was made.
        NoteStore *s = store.get();
        return [s] {
            EncryptingStorageProvider::Known k;
            k.items = get(s->sync().allSyncKeys());
            k.blobs = get(s->workingCopies().resourceHashes());
            return k;
        };
    }
    std::shared_ptr<EncryptingStorageProvider> provider()
    {
        // Each call makes a new provider over the same place, vault and store, which is how tests
        // imitate a restart.
        return std::make_shared<EncryptingStorageProvider>(place, vault, std::make_shared<StoreItemLedger>(*store),
                                                           known());
    }
    SyncReport sync(const std::shared_ptr<StorageProvider> &through, const QString &target = QStringLiteral("primary"),
                    SyncEngine::Mode mode = SyncEngine::Mode::bidirectional)
    {
        // The engine lives for one sync only; what the next one needs is kept in the store under
        // the target's name. Passing place syncs readably, passing provider() syncs encrypted.
        SyncEngine engine(std::make_shared<NoteStoreSyncStore>(*store), through, target, mode,
                          QStringLiteral("test"));
        return engine.syncSynchronously();
    }
    std::optional<QString> meta(const QString &key) { return get(store->sync().syncMeta(key)); }
    // A note titled `title` and an attachment of `bytes`; the attachment's SHA-256.
    QString add(const QString &title, const QByteArray &bytes)
    {
        get(store->notes().createNote(std::nullopt, title));
        // Filled in by hand, as nothing examines the bytes here; byteSize has to agree with the
        // data handed over.
        ResourceInspection inspection;
        inspection.filename = QStringLiteral("a.bin");
        inspection.mimeType = QStringLiteral("application/octet-stream");
        inspection.byteSize = bytes.size();
        return get(store->resources().importResource(ID::make(), ResourceSource::fromData(bytes), inspection)).sha256;
    }

    std::shared_ptr<VaultStore> vault;
    std::unique_ptr<NoteStore> store;
    std::shared_ptr<RecordingProvider> place;
};

} // namespace tovra::test
