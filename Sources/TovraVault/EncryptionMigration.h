// The data folder's encryption changes: turning encryption on (a readable library becomes a
// vault) and off, their small journal "encryption-migration.json", and the launch recovery
// that finishes or undoes an interrupted change. A change is built beside the live library
// and takes effect with one folder move; it has taken effect exactly when "vault" holds
// "vault.json". Holds only its locations: all state is on disk. One change at a time is the
// callers' rule; the changes block their thread (never the main thread).
#pragma once

#include "TovraCrypto/VaultKeyManager.h"
#include "TovraStore/FileCalls.h"
#include "TovraVault/VaultDirectory.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

class NoteStore;
class VaultBlobCipher;
class VaultStore;

class EncryptionMigration {
public:
    enum class Direction { enable, disable };
    enum class Phase { working, verifying, committed };

    struct Journal {
        Direction direction = Direction::enable;
        Phase phase = Phase::working;
        double startedAt = 0; // seconds since 2001-01-01 UTC
        friend bool operator==(const Journal &, const Journal &) = default;
    };

    struct Preview {
        std::int64_t databaseBytes = 0;
        std::int64_t attachments = 0;
        std::int64_t attachmentBytes = 0;
        std::int64_t freeBytes = 0;
        std::int64_t plaintextBackups = 0;
        std::int64_t neededBytes() const;
        bool enoughSpace() const { return freeBytes >= neededBytes(); }
        bool tooLarge() const;
        friend bool operator==(const Preview &, const Preview &) = default;
    };

    struct Finished {
        enum class Kind { nothing, encrypted, cleanupPending, interruptedEnable, interruptedDisable, decrypted };
        Kind kind = Kind::nothing;
        std::int64_t count = 0; // removed (encrypted) or remaining (cleanupPending)
        friend bool operator==(const Finished &, const Finished &) = default;
    };

    using Progress = std::function<void(double fraction, const QString &text)>;

    // `files` carries every write and move (a test stops or fails any one).
    EncryptionMigration(QString dataDirectory, QString databasePath, std::shared_ptr<const FileCalls> files = nullptr);

    const QString &dataDirectory() const { return m_data; }
    const QString &databasePath() const { return m_database; }
    const std::shared_ptr<const FileCalls> &files() const { return m_files; }
    QString path(const QString &name) const { return m_data + QLatin1Char('/') + name; }
    VaultDirectory vault() const;
    QString staging() const { return path(QStringLiteral("vault.new")); }
    QString newDatabase() const { return m_database + QStringLiteral(".new"); }
    QStringList databaseCompanions() const;
    bool vaultPresent() const;

    std::optional<Journal> journal() const;
    void write(const Journal &journal) const;
    QStringList backups() const;
    Preview preview() const;
    // The (SHA-256, path) of every readable attachment file in a blob folder, in listing order.
    static std::vector<std::pair<QString, QString>> blobFiles(const QString &folder);

    // Launch recovery; never fails.
    Finished finishPendingWork(const QStringList &alsoRemove);
    // After a failed change in the running application: true when it had taken effect (relaunch).
    bool cancelUncommitted();
    // Frees the name "vault" when it holds no manifest; a folder with snapshots is set aside.
    void keepOrphanedVault(bool removingEmpty);
    void recoverRekey();

    // The library's bytes as the other side of a change is to hold them.
    using DatabaseCopy = std::function<QByteArray(const QByteArray &database)>;
    // Turning encryption on; throws alreadyEncrypted, tooLarge, damaged(...), the write errors.
    // `sealed`, when given, makes the encrypted library from the readable one's bytes (values
    // that must never be written in the clear put in); the readable library isn't changed.
    void enable(const VaultManifest &manifest, const VaultKeys &keys, const Progress &progress = {},
                const DatabaseCopy &sealed = {});
    void enable(const VaultKeyManager::Created &created, const Progress &progress = {});
    // Turning encryption off; `vault` must be this data folder's. Leaves `store` fenced on success.
    // `readable`, when given, makes the readable copy from the library's bytes (values that
    // must never be written in the clear left out); the vault itself isn't changed.
    void disable(NoteStore &store, VaultStore &vault, const Progress &progress = {}, const DatabaseCopy &readable = {});

    // Seals one readable attachment into a vault's blob folder; an existing file of exactly
    // the sealed size counts as sealed.
    static void seal(const VaultDirectory &vault, const QString &source, const QString &sha256,
                     const VaultBlobCipher &cipher);

    // The journal's encoded form (sorted keys, no white space) and its reading.
    static QByteArray encode(const Journal &journal);
    static std::optional<Journal> decode(const QByteArray &bytes);
    static double now();

private:
    std::int64_t removeAll(const QStringList &paths, std::int64_t &failures) const;

    QString m_data;
    QString m_database;
    std::shared_ptr<const FileCalls> m_files;
};

} // namespace tovra
