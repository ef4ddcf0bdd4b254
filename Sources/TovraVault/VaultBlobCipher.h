// The vault's blob cipher: attachment files named by a keyed hash of their SHA-256 and sealed
// as stream envelopes; opening checks the plaintext against the hash. Holds only the keys;
// any thread.
#pragma once

#include "TovraCrypto/VaultKeys.h"
#include "TovraStore/BlobStore.h"

namespace tovra {

class VaultBlobCipher final : public BlobCipher {
public:
    explicit VaultBlobCipher(VaultKeys keys) : m_keys(std::move(keys)) {}

    const VaultKeys &keys() const { return m_keys; }
    // The keyed object ID of an attachment.
    QByteArray objectID(const QString &sha256) const;
    // "<blobs>/<first two>/<name>" of an attachment's sealed file.
    QString path(const QString &blobs, const QString &sha256) const;

    // The sealed file of bytes held in memory.
    QByteArray sealed(const QString &sha256, const QByteArray &plaintext) const;

    QString fileName(const QString &sha256) const override;
    std::uint64_t sealedSize(std::uint64_t plaintextLength) const override;
    void seal(const QString &sha256, std::uint64_t length, const Read &read, const Write &write) const override;
    // A file the envelope refuses (truncated, changed, another attachment's or another vault's)
    // and a plaintext of another hash are both damaged("attachment"), the one error callers
    // treat as a damaged part; a file that can't be read is the file system's error
    // (VaultError::storage).
    QByteArray open(const QString &sha256, const QString &file) const override;

private:
    VaultKeys m_keys;
};

} // namespace tovra
