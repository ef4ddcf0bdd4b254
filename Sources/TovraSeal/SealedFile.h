// A sealed-note file: its header read and checked byte for byte, finding this device's slot,
// opening it with a PIN under the note's attempt limit, reading the decrypted plaintext and
// checking the sender. Values; opening may run on any thread.
#pragma once

#include "TovraCrypto/Primitives.h"
#include "TovraSeal/SealedNote.h"
#include "TovraSeal/SealingIdentity.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

class AttemptLimiter;
class KeyDerivation;
class LimiterClock;
class SecretStore;
class SealedFile;

// Per-note PIN attempt limits: one attempt-limiter record "sealed.<hex id>" per note tried
// (failures since the last success) and an index "sealed.index" of when each was last tried,
// so records of notes nobody tries any more are cleared after seven days.
class SealedNoteLimiter {
public:
    static constexpr double keptFor = 604800;
    static constexpr const char *indexAccount = "sealed.index";

    SealedNoteLimiter(std::shared_ptr<SecretStore> secrets, std::shared_ptr<const LimiterClock> clock);

    // Guards every read-modify-write of the records and the index; never held across stretching.
    static std::mutex &counting();
    static QString recordName(const QByteArray &id);

    std::unique_ptr<AttemptLimiter> limiter(const QByteArray &id) const;
    // Seconds until the file's PIN may be tried again, or nothing.
    std::optional<double> retryAfter(const SealedFile &file) const;
    // Sets (tried) or removes the note's index entry. The caller holds counting().
    void note(const QByteArray &id, bool tried) const;
    // Clears the records of notes not tried for keptFor; takes counting() itself.
    void removeStale() const;

private:
    // The clock's wall time in milliseconds since 1970.
    double nowMillis() const;
    std::vector<std::pair<QString, std::int64_t>> readIndex() const;
    void writeIndex(const std::vector<std::pair<QString, std::int64_t>> &index) const;

    std::shared_ptr<SecretStore> m_secrets;
    std::shared_ptr<const LimiterClock> m_clock;
};

class SealedFile {
public:
    struct Recipient {
        QByteArray tag;       // 16
        QByteArray epk;       // 65
        QByteArray mask;      // 65
        QByteArray wrapNonce; // 12
        QByteArray wrapped;   // 48: the sealed content key and its tag
        friend bool operator==(const Recipient &, const Recipient &) = default;
    };

    struct Opened {
        struct Sender {
            QString email;
            QString name;
            QString keyID;
            friend bool operator==(const Sender &, const Sender &) = default;
        };
        enum class Verification { checked, unchecked, forged };

        // Reads a decrypted plaintext: malformed for a structural refusal, unsupported for an
        // unknown kind, damaged for an attachment whose hash differs.
        Opened(const QByteArray &id, const QByteArray &prefix, const QByteArray &plaintext, int entries,
               int entry, SealingIdentity identity);

        // Whether the sender MAC matches the sender's published key with the stated key ID.
        Verification verify(const std::vector<SealingPublicKey> &senderKeys) const;

        QByteArray id;
        Sender sender;
        Instant sent;
        SealedNote::Note note;
        std::vector<SealedNote::Resource> resources;
        QByteArray authenticated; // prefix ‖ payload
        QByteArray mac;
        SealingIdentity identity;
    };

    // Checks the header in the format's order; throws SealedNoteError.
    static SealedFile parse(const QByteArray &data) { return SealedFile(data); }
    explicit SealedFile(const QByteArray &data);

    const QByteArray &data() const { return m_data; }
    const QByteArray &id() const { return m_id; }
    const Argon2Parameters &argon2() const { return m_argon2; }
    const QByteArray &salt() const { return m_salt; }
    const QByteArray &nonce() const { return m_nonce; }
    const std::vector<Recipient> &recipients() const { return m_recipients; }
    qsizetype prefixLength() const { return m_prefixLength; }
    int entryCount() const { return int(m_recipients.size()); }

    // This device's slot (the first whose tag matches), or nothing.
    std::optional<std::pair<int, Recipient>> entry(const SealingIdentity &identity) const;
    bool isSealed(const SealingIdentity &identity) const { return entry(identity).has_value(); }

    // Counts the attempt before stretching the PIN; only a slot that opens clears it.
    Opened open(const SealingIdentity &identity, const QString &pin, const SealedNoteLimiter &limiter,
                const KeyDerivation &kdf) const;
    std::optional<SymmetricKey> unwrap(const Recipient &slot, const SealingIdentity &identity,
                                       const SymmetricKey &pinKey) const;
    // Throws damaged, or unsupported for an unknown kind.
    Opened decrypt(const SymmetricKey &contentKey, const SealingIdentity &identity, int entry) const;

private:
    QByteArray m_data;
    QByteArray m_id;
    Argon2Parameters m_argon2;
    QByteArray m_salt;
    QByteArray m_nonce;
    std::vector<Recipient> m_recipients;
    qsizetype m_prefixLength = 0;
};

void PrintTo(SealedFile::Opened::Verification verification, std::ostream *os);

} // namespace tovra
