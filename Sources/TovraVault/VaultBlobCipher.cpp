/*
 * Seals attachments as stream envelopes and opens them again, with file names derived from the
 * vault's keys. The object ID, a keyed name made from the plaintext's SHA-256, decides the place
 * on disk and is also given to the envelope, so sealing and opening must use the same hash.
 * Opening reads the file by offset through a callback and returns the plaintext after its hash has
 * matched.
 */
#include "TovraVault/VaultBlobCipher.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/StreamEnvelope.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/VaultLabels.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

QByteArray VaultBlobCipher::objectID(const QString &sha256) const
{
    // The length is passed explicitly, so the label needs no terminating null.
    return m_keys.name(QLatin1String(VaultLabels::attachmentPrefix.data(), VaultLabels::attachmentPrefix.size()) + sha256);
}

QString VaultBlobCipher::fileName(const QString &sha256) const
{
    return Bytes::hex(objectID(sha256));
}

QString VaultBlobCipher::path(const QString &blobs, const QString &sha256) const
{
    const QString name = fileName(sha256);
    // A name starting with "a3f0" lies in the subfolder "a3"; two hex digits spread the files over
    // at most 256 folders.
    return blobs + QLatin1Char('/') + name.left(2) + QLatin1Char('/') + name;
}

std::uint64_t VaultBlobCipher::sealedSize(std::uint64_t plaintextLength) const
{
    return StreamEnvelope::encryptedSize(plaintextLength);
}

void VaultBlobCipher::seal(const QString &sha256, std::uint64_t length, const Read &read, const Write &write) const
{
    // Each call passes a new UUID, so two seals of the same attachment differ in it.
    StreamEnvelope::seal(
        length, objectID(sha256), m_keys, QUuid::createUuid(),
        [&](qsizetype count) { return read(std::size_t(count)); }, write);
}

QByteArray VaultBlobCipher::sealed(const QString &sha256, const QByteArray &plaintext) const
{
    QByteArray out;
    out.reserve(qsizetype(sealedSize(std::uint64_t(plaintext.size()))));
    qsizetype at = 0;
    seal(
        sha256, std::uint64_t(plaintext.size()),
        [&](std::size_t count) {
            // mid() returns less at the end, and the position moves by what was returned: 10 bytes
            // asked for in eights come as 8, then 2.
            const QByteArray part = plaintext.mid(at, qsizetype(count));
            at += part.size();
            return part;
        },
        [&](const QByteArray &bytes) { out.append(bytes); });
    return out;
}

QByteArray VaultBlobCipher::open(const QString &sha256, const QString &file) const
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw VaultError::fromErrno(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    // The size is taken from the open descriptor, so it belongs to the file being read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &st) != 0)
        throw VaultError::fromErrno(errno);
    QByteArray plaintext;
    try {
        plaintext = StreamEnvelope::open(std::uint64_t(st.st_size), objectID(sha256), m_keys, [&](std::uint64_t offset, qsizetype count) {
            QByteArray out(count, Qt::Uninitialized);
            qsizetype got = 0;
            while (got < count) {
                // A read may return less than asked: if 60 of 100 bytes came, the next call asks
                // for 40 at offset + 60. pread() leaves the file position alone, so parts can be
                // requested in any order.
                const ssize_t n = ::pread(fd, out.data() + got, std::size_t(count - got), off_t(offset + std::uint64_t(got)));
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    // Passes the catch below, which takes crypto errors, so a failing disk isn't
                    // reported as a damaged attachment.
                    throw VaultError::fromErrno(errno);
                }
                // The file ended early; the shorter part is returned for the envelope to judge.
                if (n == 0)
                    break;
                got += n;
            }
            out.truncate(got);
            return out;
        });
    } catch (const VaultCryptoError &) {
        // Truncated, changed, moved or another vault's: never partial plaintext.
        throw VaultError::damaged(QStringLiteral("attachment"));
    }
    const QString actual = Bytes::hex(QCryptographicHash::hash(plaintext, QCryptographicHash::Sha256));
    // Compared as text, so the caller's hash must be spelled as Bytes::hex() writes it.
    if (actual != sha256)
        throw VaultError::damaged(QStringLiteral("attachment"));
    return plaintext;
}

} // namespace tovra
