// An account's sealing device list: signed, hash-chained canonical JSON versions naming the
// published sealing keys of its devices, the devices' signed confirmations of a version, and
// what those confirmations vouch for. Every list and confirmation value exists only after its
// exact canonical text was parsed and its P-256 signature verified; the text is the truth and
// the fields are a read-only view of it. Immutable values; any thread.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tovra {

class JSONValue;

// The error of lists and confirmations; no further reason is kept.
class SealingListProblem : public AppError {
public:
    enum class Kind { invalid, tooManyKeys };
    explicit SealingListProblem(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;
    friend bool operator==(const SealingListProblem &a, const SealingListProblem &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

// Signs bytes with a device's P-256 signing key: 64 raw bytes. Its errors pass through.
using SealingSign = std::function<QByteArray(const QByteArray &)>;

namespace CanonicalJSON {
// The JSON string literal (quotes included) as UTF-8: \b \t \n \f \r \" \\ escaped, other
// controls as \u00XX, everything else (the slash, DEL, non-ASCII) as itself.
QByteArray string(const QString &text);
} // namespace CanonicalJSON

class SealingDeviceList;

class SealingListConfirmation {
public:
    // Parses and verifies. Throws SealingListProblem(invalid).
    SealingListConfirmation(const QByteArray &text, const QByteArray &signature);
    // {"confirmation": text, "sig": base64url}; none on any failure.
    static std::optional<SealingListConfirmation> fromTransport(const JSONValue &transport);
    JSONValue transport() const;

    // A confirmation of the list at `time` by the device `by` with signing key `signer`.
    // Throws SealingListProblem(invalid) or the errors of `sign`.
    static SealingListConfirmation make(const SealingDeviceList &list, Instant time, const QString &by,
                                        const QByteArray &signer, const SealingSign &sign);
    static QByteArray encode(const QString &account, std::int64_t seq, const QByteArray &hash, std::int64_t timeMillis,
                             const QString &by, const QByteArray &signer);

    // Same account, seq and hash, and signed by a device of the list.
    bool confirms(const SealingDeviceList &list) const;
    // Same account and signed by a device of the list, whatever version it confirms.
    bool vouches(const SealingDeviceList &list) const;

    const QByteArray &text() const { return m_text; }
    const QByteArray &signature() const { return m_signature; }
    const QString &account() const { return m_account; }
    std::int64_t seq() const { return m_seq; }
    const QByteArray &hash() const { return m_hash; }
    Instant time() const { return m_time; }
    const QString &by() const { return m_by; }
    const QByteArray &signer() const { return m_signer; }

    friend bool operator==(const SealingListConfirmation &, const SealingListConfirmation &) = default;

private:
    QByteArray m_text;
    QByteArray m_signature;
    QString m_account;
    std::int64_t m_seq = 0;
    QByteArray m_hash;
    Instant m_time;
    QString m_by;
    QByteArray m_signer;
};

// A device's published sealing key, as key listings, device lists, pins and look-ups carry it.
struct PublishedSealingKey {
    QString id;           // 22 characters: 16 bytes of base64url
    QByteArray agreement; // 65-byte X9.63 points
    QByteArray signing;
    QString name; // cleaned
    std::optional<Instant> created;
    std::optional<SealingListConfirmation> confirmation;

    // A key object of the service's listing: "id" (16 bytes), "agreement" and "signing"
    // (points), "name" (anything else is empty; cleaned), "created" (ms, fractions allowed),
    // "confirmation" (its transport object; one that doesn't parse is left out). None when a
    // key field fails.
    static std::optional<PublishedSealingKey> fromJSON(const JSONValue &json);
    // Same id, agreement and signing key.
    bool sameKeys(const PublishedSealingKey &other) const;

    friend bool operator==(const PublishedSealingKey &, const PublishedSealingKey &) = default;
};

class SealingDeviceList {
public:
    using Problem = SealingListProblem;
    static constexpr int maxKeys = 10;

    // Parses and verifies exactly the canonical text. Throws Problem.
    SealingDeviceList(const QByteArray &text, const QByteArray &signature);
    // {"list": text, "sig": base64url}; other members ignored. None on any failure.
    static std::optional<SealingDeviceList> fromTransport(const JSONValue &transport);
    JSONValue transport() const;

    // A new version, checked exactly like a received one. Throws Problem or the errors of `sign`.
    static SealingDeviceList make(const QString &account, std::int64_t seq, const QByteArray &prev, Instant time,
                                  const QString &by, const QByteArray &signer,
                                  const std::vector<PublishedSealingKey> &keys, const SealingSign &sign);
    // This list's next version: seq + 1, prev = hash().
    SealingDeviceList successor(const std::vector<PublishedSealingKey> &keys, Instant time, const QString &by,
                                const QByteArray &signer, const SealingSign &sign) const;
    // The canonical text; checks nothing. A key without `created` is written as added 0.
    static QByteArray encode(const QString &account, std::int64_t seq, const QByteArray &prev, std::int64_t timeMillis,
                             const QString &by, const QByteArray &signer, const std::vector<PublishedSealingKey> &keys);
    // More than maxKeys, or two sharing an id, an agreement key or a signing key: tooManyKeys.
    static void checkKeys(const std::vector<PublishedSealingKey> &keys);

    // SHA-256 of the text.
    QByteArray hash() const;
    bool precedes(const SealingDeviceList &next) const;
    // The key of this list that signed `next`, when this list precedes it.
    std::optional<PublishedSealingKey> approver(const SealingDeviceList &next) const;
    bool lists(const PublishedSealingKey &key) const;
    bool lists(const QString &id, const QByteArray &agreement, const QByteArray &signing) const;

    const QByteArray &text() const { return m_text; }
    const QByteArray &signature() const { return m_signature; }
    const QString &account() const { return m_account; }
    std::int64_t seq() const { return m_seq; }
    const QByteArray &prev() const { return m_prev; }
    Instant time() const { return m_time; }
    const QString &by() const { return m_by; }
    const QByteArray &signer() const { return m_signer; }
    const std::vector<PublishedSealingKey> &keys() const { return m_keys; }

    friend bool operator==(const SealingDeviceList &, const SealingDeviceList &) = default;

private:
    QByteArray m_text;
    QByteArray m_signature;
    QString m_account;
    std::int64_t m_seq = 0;
    QByteArray m_prev;
    Instant m_time;
    QString m_by;
    QByteArray m_signer;
    std::vector<PublishedSealingKey> m_keys;
};

// What an account's confirmations say about one list version.
struct SealingListVouching {
    static constexpr double hold = 86400;

    std::optional<Instant> lastVouched;
    bool newerVouched = false;
    std::map<QString, Instant> held; // key id → end of its hold

    // The list's own signature counts as a vouch by its signer when the signer is listed.
    // A device joined less than `hold` ago is held until a day after it joined unless two
    // vouchers that joined strictly earlier (or have no join time) vouched for this version.
    static SealingListVouching of(const SealingDeviceList &list, const std::vector<SealingListConfirmation> &confirmations,
                                  const std::map<QString, Instant> &joined, Instant now);

    friend bool operator==(const SealingListVouching &, const SealingListVouching &) = default;
};

void PrintTo(const PublishedSealingKey &key, std::ostream *os);
void PrintTo(const SealingDeviceList &list, std::ostream *os);

} // namespace tovra
