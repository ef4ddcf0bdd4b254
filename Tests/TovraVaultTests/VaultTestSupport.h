// Shared by the vault's tests: waiting on store futures, a readable library with notes and
// attachments in a data folder of its own, held keys (no key stretching), and a files seam
// that fails one chosen step.
#pragma once

#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/VaultBlobCipher.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultStore.h"

#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace tovra::test {

template <typename T>
T get(QFuture<T> future)
{
    return resultOf(future);
}

inline void get(QFuture<void> future)
{
    future.waitForFinished();
}

// The VaultError of `f`; none when it throws none.
template <typename F>
std::optional<VaultError> vaultError(F &&f)
{
    try {
        f();
    } catch (const VaultError &e) {
        return e;
    }
    return std::nullopt;
}

inline QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The permission bits; -1 when there is nothing.
inline int mode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

inline VaultKeyManager::Held heldKeys(const QUuid &workspace = QUuid::createUuid())
{
    return VaultKeyManager::createHeld(CryptoProvider::randomBytes(32), workspace);
}

// A vault folder holding only its manifest, and a store over it.
inline std::shared_ptr<VaultStore> newVault(const QString &root, const VaultKeyManager::Held &held,
                                            std::shared_ptr<const FileCalls> files = nullptr)
{
    const VaultDirectory directory(root, std::move(files));
    directory.write(held.manifest.encoded(), directory.manifest());
    return std::make_shared<VaultStore>(directory, held.keys, held.manifest);
}

inline WorkingCopyChanges changes(int i)
{
    return {QByteArray("changeset ") + QByteArray::number(i), {{QStringLiteral("notes"), i}}};
}

// A migrated, empty library database, made once per process.
inline const QByteArray &emptyDatabase()
{
    static const QByteArray bytes = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tovranotes.sqlite3"));
        NoteStore::open(path);
        return NoteStore::serializedDatabase(path);
    }();
    return bytes;
}

// Whether a note can no longer be written (a fenced or read-only store).
inline bool refusesWrites(NoteStore &store)
{
    try {
        get(store.notes().createNote(std::nullopt, QStringLiteral("after the change")));
    } catch (const StoreError &) {
        return true;
    }
    return false;
}

// A data folder with a readable library: notes and attachments through the store itself.
class DataFolder {
public:
    DataFolder() : m_db(m_dir.filePath(QStringLiteral("tovranotes.sqlite3"))) {}

    const QString &db() const { return m_db; }
    QString data() const { return m_dir.path(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    EncryptionMigration migration(std::shared_ptr<const FileCalls> files = nullptr) const
    {
        return EncryptionMigration(data(), m_db, std::move(files));
    }

    // Adds notes and attachments (one per byte string) and closes the store; returns the hashes.
    std::vector<QString> fill(int notes, const std::vector<QByteArray> &attachments)
    {
        auto store = NoteStore::open(m_db);
        for (int i = 0; i < notes; ++i)
            get(store->notes().createNote(std::nullopt, QStringLiteral("Note %1").arg(i)));
        std::vector<QString> hashes;
        for (const QByteArray &bytes : attachments) {
            ResourceInspection inspection;
            inspection.filename = QStringLiteral("a.bin");
            inspection.mimeType = QStringLiteral("application/octet-stream");
            inspection.byteSize = bytes.size();
            hashes.push_back(get(store->resources().importResource(ID::make(), ResourceSource::fromData(bytes), inspection)).sha256);
        }
        return hashes;
    }
    std::map<QString, QString> fingerprint() const { return NoteStore::fingerprint(NoteStore::serializedDatabase(m_db)); }
    QString resource(const QString &sha) const { return path(QStringLiteral("resources/%1/%2").arg(sha.left(2), sha)); }

private:
    QTemporaryDir m_dir;
    QString m_db;
};

// System calls, except that call number `failAt` (counting write, fsync and rename from 1)
// fails with `error`.
class FailingFiles : public FileCalls {
public:
    FailingFiles(int failAt, int error) : m_failAt(failAt), m_error(error) {}
    ssize_t write(int fd, const void *data, std::size_t size) const override
    {
        return step() ? FileCalls::write(fd, data, size) : fail();
    }
    int fsync(int fd) const override { return step() ? FileCalls::fsync(fd) : fail(); }
    int rename(const char *from, const char *to) const override { return step() ? FileCalls::rename(from, to) : fail(); }
    int calls() const { return m_calls; }

private:
    bool step() const { return ++m_calls != m_failAt; }
    int fail() const
    {
        errno = m_error;
        return -1;
    }
    mutable std::atomic<int> m_calls{0};
    int m_failAt;
    int m_error;
};

} // namespace tovra::test
