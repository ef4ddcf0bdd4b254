// Fixtures of the sealed-note tests: a cheap counting key derivation, fixed identities and
// randomness made from seeds, a clock the test moves, and a small note to seal.
#pragma once

#include "TovraCrypto/Primitives.h"
#include "TovraSeal/SealedJSON.h"
#include "TovraSeal/SealedNote.h"
#include "TovraSeal/SealingIdentity.h"
#include "TovraSecurityMode/AttemptLimiter.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/VaultEnvelope.h"

#include <cmath>

#include <atomic>

namespace tovra::sealtest {

// HMAC in place of Argon2id: same shape of result, no cost. Counts its calls.
class CheapDerivation : public KeyDerivation {
public:
    SymmetricKey argon2id(const QByteArray &secret, const QByteArray &salt,
                          const Argon2Parameters &parameters) const override
    {
        ++calls;
        const QByteArray cost = QByteArray::number(parameters.memoryKiB) + '/' + QByteArray::number(parameters.iterations);
        return SymmetricKey(CryptoProvider::hmac(salt + cost, SymmetricKey(secret.isEmpty() ? QByteArray(1, 0) : secret)));
    }
    mutable std::atomic<int> calls = 0;
};

class FakeClock : public LimiterClock {
public:
    double now() const override { return wall; }
    std::optional<QString> bootID() const override { return boot; }
    double monotonic() const override { return mono; }
    void advance(double seconds)
    {
        wall += seconds;
        mono += seconds;
    }

    // The wall time as the per-note index keeps it.
    std::int64_t millisSince1970() const
    {
        return std::llround((wall + SystemLimiterClock::referenceOffset) * 1000.0);
    }

    double wall = 1.7e9 - SystemLimiterClock::referenceOffset; // seconds since 2001
    double mono = 1000;
    QString boot = QStringLiteral("boot-1");
};

// A private key from a seed (valid with overwhelming likelihood).
template <typename Key = P256KeyAgreementPrivateKey>
Key keyFromSeed(const QByteArray &seed)
{
    return Key::fromRaw(CryptoProvider::sha256("key:" + seed));
}

inline QByteArray bytesFromSeed(const QByteArray &seed, int count)
{
    QByteArray out;
    for (int i = 0; out.size() < count; ++i)
        out += CryptoProvider::sha256(seed + '#' + QByteArray::number(i));
    return out.left(count);
}

inline SealingIdentity identityFromSeed(const QByteArray &seed)
{
    auto keys = std::make_shared<SoftwareKeyPair>(keyFromSeed(seed + "/agreement"),
                                                  keyFromSeed<P256SigningPrivateKey>(seed + "/signing"));
    return SealingIdentity(bytesFromSeed(seed + "/id", 16), Instant::fromMillis(1700000000123), SealingKeyStorage::software,
                           std::move(keys));
}

// Randomness for n recipients with slot positions given or, when empty, 0, 1, ...
inline SealedNote::SealRandomness randomnessFromSeed(const QByteArray &seed, int n, std::vector<int> positions = {})
{
    SealedNote::SealRandomness r;
    const int slotCount = SealedNote::slotsFor(n);
    r.id = bytesFromSeed(seed + "/id", 16);
    r.salt = bytesFromSeed(seed + "/salt", 16);
    r.contentKey = bytesFromSeed(seed + "/content", 32);
    r.nonce = bytesFromSeed(seed + "/nonce", 12);
    for (int i = 0; i < n; ++i) {
        const QByteArray s = seed + '/' + QByteArray::number(i);
        r.ephemeral.push_back({keyFromSeed(s + "/tag"), keyFromSeed(s + "/mask"), bytesFromSeed(s + "/wrap", 12)});
    }
    if (positions.empty()) {
        for (int i = 0; i < std::min(n, slotCount); ++i)
            positions.push_back(i);
    }
    r.positions = positions;
    for (int i = n; i < slotCount; ++i) {
        const QByteArray s = seed + "/filler" + QByteArray::number(i);
        r.fillers.push_back({keyFromSeed(s + "/epk").publicKey().x963Representation(),
                             keyFromSeed(s + "/mask").publicKey().x963Representation(),
                             bytesFromSeed(s + "/tag", 16), bytesFromSeed(s + "/wrap", 60),
                             bytesFromSeed(s + "/mac", 32)});
    }
    return r;
}

inline SealedNote::Note smallNote()
{
    return {QStringLiteral("Trip plans"), SealedNote::Kind::text,
            QByteArray(R"({"type":"doc","content":[{"type":"paragraph","text":"Meet at noon"}]})"),
            Instant::fromMillis(1699990000000), Instant::fromMillis(1699999999999)};
}

inline const QString &goodPIN()
{
    static const QString pin = QStringLiteral("482916");
    return pin;
}

inline SealedNote::Sender senderFor(const SealingIdentity &identity)
{
    return {QStringLiteral("Ana@Example.org"), QStringLiteral("Ana Lima"), identity};
}

} // namespace tovra::sealtest
