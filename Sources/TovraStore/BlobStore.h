// The attachment file store: the bytes of every attachment once, filed under their
// SHA-256 in a root folder, optionally sealed through a BlobCipher. A small value holding
// only its root and cipher; every operation works on the file system directly, so any
// thread may use it, also several at once (each store writes its own temporary file and
// places it with one rename).
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraStore/FileCalls.h"

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tovra {

// How an encrypted library seals its attachment files; implemented by the vault.
// Called from whatever thread uses the blob store.
class BlobCipher {
public:
    virtual ~BlobCipher() = default;
    // The file name of a valid hash: the same for the same hash, different for different
    // hashes, 64 lower-case hexadecimal characters (a name of another form is never used).
    virtual QString fileName(const QString &sha256) const = 0;
    // The exact size of the sealed file of a plaintext of that length.
    virtual std::uint64_t sealedSize(std::uint64_t plaintextLength) const = 0;
    // `read(n)` gives the next n plaintext bytes (fewer only at the end, empty once
    // exhausted); `write` takes the sealed bytes in order. Either may throw.
    using Read = std::function<QByteArray(std::size_t)>;
    using Write = std::function<void(const QByteArray &)>;
    virtual void seal(const QString &sha256, std::uint64_t length, const Read &read, const Write &write) const = 0;
    // The whole plaintext of a sealed file; throws an AppError when it is missing, damaged or does
    // not authenticate (any other failure, out-of-memory included, is not taken as damage).
    virtual QByteArray open(const QString &sha256, const QString &file) const = 0;
};

// Bytes to store: in memory or in a file.
struct ResourceSource {
    enum class Kind { data, file };
    Kind kind = Kind::data;
    QByteArray bytes; // Kind::data
    QString path;     // Kind::file

    static ResourceSource fromData(QByteArray bytes) { return {Kind::data, std::move(bytes), {}}; }
    static ResourceSource fromFile(QString path) { return {Kind::file, {}, std::move(path)}; }
};

class BlobStore {
public:
    struct Stored {
        QString sha256;             // of the plaintext
        std::int64_t byteSize = 0;  // plaintext bytes
        bool deduplicated = false;  // an intact copy was already in place
        friend bool operator==(const Stored &, const Stored &) = default;
    };

    // `root` holds the two-character fan-out folders and `tmp`, nothing else. Files are
    // written, flushed and placed through `files` (the system's calls when absent).
    explicit BlobStore(QString root, std::shared_ptr<const BlobCipher> cipher = nullptr,
                       std::shared_ptr<const FileCalls> files = nullptr);

    const QString &root() const { return m_root; }
    const std::shared_ptr<const BlobCipher> &cipher() const { return m_cipher; }

    // Exactly 64 characters, each 0-9 or a-f.
    static bool isValidHash(const QString &sha256);
    // Lower-case hexadecimal of a SHA-256 digest.
    static QString hashText(const QByteArray &digest);

    // Where the blob lives (the sealed file with a cipher). An invalid hash, or a cipher
    // name that isn't 64 lower-case hex digits, gives "<root>/invalid/missing", which is
    // never created. Never fails; the file need not exist.
    QString url(const QString &sha256) const;

    // Streams the bytes in 1 MiB chunks into a temporary file, flushes it, makes it
    // read-only and renames it into place; an intact copy already there is kept.
    // Throws StoreError: resourceTooLarge (the declared or read size passes the limit),
    // resourceUnreadable (the source file; 22 when it isn't a regular file; 5 when it
    // changed between a sealed store's two passes), resourceStorageFailed (errno);
    // and whatever the cipher throws. Nothing is left in `tmp` after a failure.
    Stored store(const ResourceSource &source, std::int64_t maxByteSize) const;

    // The plaintext of a blob: through the cipher when there is one. Throws
    // StoreError::resourceUnreadable(errno) for a missing or unreadable plain file (2 for an
    // invalid hash), or what the cipher throws.
    QByteArray data(const QString &sha256) const;

    // Unlinks the blob files of valid names that aren't kept; anything else under the root
    // (tmp, upper-case names, names in the wrong folder) is left. The number unlinked.
    int removeBlobs(const QSet<QString> &keeping) const;
    // Removes the entries of `tmp` last modified before the cutoff; the number removed.
    int removeTemporaryFiles(Instant modifiedBefore) const;

private:
    Stored storeEncrypted(const ResourceSource &source, std::int64_t maxByteSize, const BlobCipher &cipher) const;
    QString tempFolder() const;

    QString m_root;
    std::shared_ptr<const BlobCipher> m_cipher;
    std::shared_ptr<const FileCalls> m_files;
};

} // namespace tovra
