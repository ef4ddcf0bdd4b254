// A blob cipher for tests: a magic header, then the bytes XORed; opening checks the header,
// the size and the plaintext's hash, so a flipped byte fails to open.
#pragma once

#include "TovraPlatform/AppError.h"
#include "TovraStore/BlobStore.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>

#include <atomic>
#include <functional>
#include <new>

namespace tovra {

// Stands in for a real BlobCipher, with hooks and a counter that let a test step in around each
// call.
class TestBlobCipher : public BlobCipher {
public:
    static constexpr char kMagic[] = "TSTSEAL1";
    // The length of kMagic without its terminating zero, which must stay out of the sealed bytes;
    // a 10-byte blob therefore seals to 18.
    static constexpr std::uint64_t kHeader = 8;

    QString fileName(const QString &sha256) const override
    {
        // The name depends on nothing but the hash, so every call for one blob gives the same file
        // name.
        return QString::fromLatin1(
            QCryptographicHash::hash("name:" + sha256.toLatin1(), QCryptographicHash::Sha256).toHex());
    }
    std::uint64_t sealedSize(std::uint64_t length) const override { return length + kHeader; }
    void seal(const QString &, std::uint64_t length, const Read &read, const Write &write) const override
    {
        ++seals;
        if (beforeSeal)
            beforeSeal();
        write(QByteArray(kMagic, kHeader));
        std::uint64_t done = 0;
        // Reads at most 4096 bytes at a time: 10000 bytes come as 4096, 4096 and 1808. An empty
        // read ends the loop, so a source that runs dry cannot keep it spinning.
        while (done < length) {
            QByteArray chunk = read(std::size_t(std::min<std::uint64_t>(length - done, 4096)));
            if (chunk.isEmpty())
                break;
            done += std::uint64_t(chunk.size());
            write(scrambled(chunk));
        }
    }
    QByteArray open(const QString &sha256, const QString &file) const override
    {
        // Runs before the file is touched, so a hook can still change or remove it.
        if (beforeOpen)
            beforeOpen();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw AppError("missing");
        const QByteArray sealed = f.readAll();
        if (!sealed.startsWith(QByteArray(kMagic, kHeader)))
            throw AppError("damaged");
        const QByteArray plain = scrambled(sealed.mid(kHeader));
        if (QCryptographicHash::hash(plain, QCryptographicHash::Sha256).toHex() != sha256.toLatin1())
            throw AppError("does not authenticate");
        return plain;
    }

    // XOR with the same byte undoes itself, so seal and open share this. Each byte stands alone,
    // so chunk borders don't matter.
    static QByteArray scrambled(QByteArray bytes)
    {
        for (char &c : bytes)
            c = char(c ^ 0x5A);
        return bytes;
    }

    std::function<void()> beforeSeal;
    std::function<void()> beforeOpen;
    // Mutable because seal is const; raised before beforeSeal runs, so the hook already sees its
    // own call counted.
    mutable std::atomic<int> seals = 0;
};

} // namespace tovra
