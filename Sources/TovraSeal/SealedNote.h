// The sealed-note model: the format's limits, the note and attachment values that sealing
// takes in and opening gives back, the PIN rules, the cleaners for text that came from
// another person, and sealing a note into the bytes of a sealed file. Pure; any thread.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/P256.h"
#include "TovraSeal/SealingIdentity.h"

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tovra {

class KeyDerivation;

namespace SealedNote {

inline constexpr char fileExtension[] = "tovraseal";
inline constexpr char fileName[] = "Sealed note.tovraseal";
inline constexpr qsizetype maxFileSize = 52428800;
inline constexpr int maxRecipients = 32;
inline constexpr Argon2Parameters argon2{65536, 3, 1, 0x13};
inline constexpr int minPINLength = 4;
inline constexpr int maxPINLength = 8;
inline constexpr char magic[] = "TNTN";
inline constexpr std::uint8_t formatVersion = 3;
// The application's identifier with its last component replaced by "sealed-note".
QString typeIdentifier();

enum class Kind { text, paper };
QString rawValue(Kind kind);
std::optional<Kind> kindFromRaw(const QString &raw);

struct Note {
    QString title;
    Kind kind = Kind::text;
    QByteArray document; // one JSON object
    Instant created;
    Instant updated;
    friend bool operator==(const Note &, const Note &) = default;
};

struct Resource {
    QString id;
    QString mime;
    QString name;
    QByteArray data;
    friend bool operator==(const Resource &, const Resource &) = default;
};

enum class PINProblem { notDigits, tooShort, tooLong, common };

// 4 to 8 ASCII digits; opening takes any such PIN.
bool isWellFormedPIN(const QString &pin);
// The first problem of a PIN chosen for sealing.
std::optional<PINProblem> pinProblem(const QString &pin);
inline bool isValidPIN(const QString &pin) { return !pinProblem(pin); }

// Text from another person made safe to show on one line: runs of white space become one
// space, controls, format characters, private-use, unassigned code points and separators go,
// and the result is cut to `limit` characters (grapheme clusters).
QString displayText(const QString &text, int limit);
// A file name from a received note's title, or the fallback when nothing usable is left.
QString safeFileName(const QString &title, const QString &fallback);

// Padmé with a floor of 16,384 bytes.
std::int64_t paddedLength(std::int64_t length);
// 10 slots up to ten recipient devices, else 32.
int slotsFor(int recipients);

// The JSON of one recipient slot.
QByteArray entry(const QByteArray &tag, const QByteArray &epk, const QByteArray &mask, const QByteArray &wrap);
QByteArray recipientTag(const QByteArray &shared, const QByteArray &id);
// The PIN mask point of a recipient (65 bytes). Throws the hash-to-curve failure.
QByteArray maskPoint(const QByteArray &id, const QByteArray &recipient, const SymmetricKey &pinKey);
SymmetricKey keyEncryptionKey(const QByteArray &shared, const SymmetricKey &pinKey, const QByteArray &id,
                              const QByteArray &recipient, const QByteArray &epk, const QByteArray &mask);
// The document's JSON object without surrounding whitespace; throws
// invalidNote("the document isn't a JSON object").
QByteArray documentBytes(const QByteArray &document);

struct Sender {
    QString email;
    QString name;
    SealingIdentity identity;
};

// Every random choice of one sealing.
struct SealRandomness {
    struct Ephemeral {
        P256KeyAgreementPrivateKey tagKey;
        P256KeyAgreementPrivateKey maskKey;
        QByteArray wrapNonce; // 12 bytes
    };
    struct Filler {
        QByteArray epk;  // 65
        QByteArray mask; // 65
        QByteArray tag;  // 16
        QByteArray wrap; // 60
        QByteArray mac;  // 32
    };

    QByteArray id;         // 16
    QByteArray salt;       // 16
    QByteArray contentKey; // 32
    QByteArray nonce;      // 12
    std::vector<Ephemeral> ephemeral;
    std::vector<int> positions;
    std::vector<Filler> fillers;

    // Random bytes of a count; the system's secure source unless a test gives another.
    using ByteSource = std::function<QByteArray(int)>;

    static SealRandomness system(int recipients, const ByteSource &source = {});
    // Uniform in [0, below). REQUIRES: 1 <= below.
    static std::uint32_t uniform(std::uint32_t below, const ByteSource &source = {});
};

// The bytes of a sealed file to the given device keys under the PIN, with fresh randomness,
// the current time and the format's Argon2id parameters.
QByteArray seal(const Note &note, const std::vector<Resource> &resources, const Sender &from,
                const std::vector<SealingPublicKey> &to, const QString &pin, const KeyDerivation &kdf);
// The same, fully determined by its arguments.
QByteArray seal(const Note &note, const std::vector<Resource> &resources, const Sender &from,
                const std::vector<SealingPublicKey> &to, const QString &pin, const KeyDerivation &kdf,
                SealRandomness randomness, Instant sent, const Argon2Parameters &parameters);

} // namespace SealedNote

namespace SealedPIN {

// PINs that guessers try first, written by hand.
const QSet<QString> &wellKnown();
// REQUIRES: digits only.
bool isCommon(const QString &pin);

} // namespace SealedPIN

} // namespace tovra
