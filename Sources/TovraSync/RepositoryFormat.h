// What lies in a repository: its descriptor "tovra.json" (RepositoryDescriptor), one item
// file per synced record (ItemEnvelope) and the blobs named by their SHA-256. Pure values and
// functions; any thread. Readers throw StorageError::corrupt or SyncError, never partly.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraFoundation/Instant.h"
#include "TovraSyncItems/SyncItem.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>
#include <optional>
#include <utility>

namespace tovra {

class SyncError : public AppError {
public:
    enum class Kind { anotherLibrary, newerVersion };
    explicit SyncError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const;
    const char *what() const noexcept override;
    friend bool operator==(const SyncError &a, const SyncError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

struct RepositoryDescriptor {
    static inline const QString path = QStringLiteral("tovra.json");
    static inline const QString format = QStringLiteral("tovranotes-sync");
    static constexpr int version = 1;

    QString libraryID;
    Instant createdAt;
    std::int64_t documentSchema = 0;

    // Pretty-printed, keys sorted.
    QByteArray encoded() const;
    // `understanding`: the highest document schema the reader knows. corrupt("tovra.json")
    // or SyncError::newerVersion.
    static RepositoryDescriptor decode(const QByteArray &data, std::int64_t understanding);
    friend bool operator==(const RepositoryDescriptor &, const RepositoryDescriptor &) = default;
};

struct ItemEnvelope {
    static inline const QString format = QStringLiteral("tovranotes-item");
    // The document schema notes are written with.
    static constexpr std::int64_t currentDocumentSchema = 19;

    SyncItem item;
    QString device;
    QString deviceName;
    Instant writtenAt;
    std::optional<std::int64_t> documentSchema;
    // The item's hash as decoding checked it (empty when made here or the file had none), so
    // a reader needn't encode the payload again. Not part of equality.
    struct KnownHash {
        QString value;
        friend bool operator==(const KnownHash &, const KnownHash &) { return true; }
    } checkedHash;

    // `item.hash()`, from `checkedHash` when decoding left it.
    QString itemHash() const { return checkedHash.value.isEmpty() ? item.hash() : checkedHash.value; }

    // Without a schema: 19 for a note with a payload, none otherwise.
    static ItemEnvelope make(SyncItem item, QString device, QString deviceName, Instant writtenAt);
    static ItemEnvelope make(SyncItem item, QString device, QString deviceName, Instant writtenAt,
                             std::optional<std::int64_t> documentSchema);

    // Compact, keys sorted.
    QByteArray encoded() const;
    // The same with the item's hash already worked out (it must be `item.hash()`).
    QByteArray encoded(const QString &itemHash) const;
    // A file found at the path of (kind, id): corrupt("item") or corrupt("item hash").
    // Blob hashes come back as written (64 hexadecimal digits, either case; others dropped).
    static ItemEnvelope decode(const QByteArray &data, SyncKind kind, const QString &id);
    // Whether the file found at (kind, id) holds, under its hash `hash`, the payload whose
    // compact encoding is `payload`, byte for byte (white space between members aside), with
    // keys in order and none repeated: then decode gives that payload and that hash, without a
    // tree built or encoded again. False says nothing: decode to find out.
    static bool carries(const QByteArray &data, SyncKind kind, const QString &id, const QByteArray &payload,
                        const QString &hash);

    // "items/" + kind + "/" + id + ".json".
    static QString path(SyncKind kind, const QString &id);
    // path(kind, id) of a record key "kind/id", written over `out` (its buffer kept, so that a
    // whole library's keys cost no allocation each); false when the key names no kind.
    static bool pathOfKey(QStringView key, QString &out);
    // The inverse of path; absent for any other path.
    static std::optional<std::pair<SyncKind, QString>> key(const QString &path);

    friend bool operator==(const ItemEnvelope &, const ItemEnvelope &) = default;
};

} // namespace tovra
