/*
 * Converts a vault manifest to JSON and back, and builds the byte strings its cryptography
 * authenticates. decode() caps the size, parses through strict read helpers and ends in
 * validate(), so a manifest it returns has passed the structural checks; encoded() writes without
 * checking. The helpers signal bad input by throwing Unreadable, which decode() turns into one
 * malformed error. slotPart() feeds both checkedBytes() and slotsDigest(), so a change to it or to
 * KeySlot::additionalData() alters both results.
 */
#include "TovraCrypto/VaultManifest.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/Zeroize.h"

#include "TovraPlatform/Unicode.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include <algorithm>
#include <ostream>
#include <set>

namespace tovra {

namespace {

constexpr double pairingGrace = 3600;
constexpr int maxSlots = 6;
constexpr int maxPassphraseSlots = 2;
constexpr int maxPairingSlots = 2;
constexpr int maxRecoverySlots = 2;

// Slots in ascending order of their id bytes.
std::vector<const KeySlot *> sortedSlots(const std::vector<KeySlot> &keySlots)
{
    std::vector<const KeySlot *> sorted;
    sorted.reserve(keySlots.size());
    for (const KeySlot &s : keySlots)
        sorted.push_back(&s);
    // Sorting makes a manifest that lists slots B, A yield the same bytes as one that lists A, B.
    // The pointers refer into the caller's vector and must not outlive it.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const KeySlot *a, const KeySlot *b) { return a->id.toRfc4122() < b->id.toRfc4122(); });
    return sorted;
}

QByteArray slotPart(const VaultManifest &m)
{
    ByteWriter w;
    for (const KeySlot *s : sortedSlots(m.keySlots)) {
        // Nonce and wrapped key follow without length marks; the fixed 12 and 48 bytes demanded by
        // KeySlot::validate() keep the slot boundaries unambiguous.
        w.bytes(s->additionalData(m.workspaceID, m.epoch));
        w.bytes(s->nonce);
        w.bytes(s->wrappedKey);
    }
    return w.take();
}

// Thrown by the read helpers and caught only in decode(), so a new caller of them has to catch it
// too.
struct Unreadable {};

QJsonValue required(const QJsonObject &o, const char *key)
{
    // A missing key reads as undefined. An explicit null is passed on and fails the type check of
    // whoever reads it.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        throw Unreadable{};
    return v;
}

std::uint64_t readUnsigned(const QJsonValue &v, std::uint64_t max)
{
    if (!v.isDouble())
        throw Unreadable{};
    const qint64 i = v.toInteger(-1);
    // toInteger(-1) yields -1 for a number without an exact qint64 value, so 1.5 is refused along
    // with negatives. Going through qint64 also limits the result to 2^63 - 1, even when max is
    // UINT64_MAX.
    if (i < 0 || double(i) != v.toDouble() || std::uint64_t(i) > max)
        throw Unreadable{};
    return std::uint64_t(i);
}

QString readString(const QJsonValue &v)
{
    if (!v.isString())
        throw Unreadable{};
    return v.toString();
}

QUuid readUuid(const QJsonValue &v)
{
    const QString text = readString(v);
    // Exactly the 8-4-4-4-12 text form, either case.
    if (text.size() != 36)
        throw Unreadable{};
    const QUuid id = QUuid::fromString(text);
    // fromString() answers a parse failure with the null id, so a null result counts only when the
    // text really spells that id.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        throw Unreadable{};
    return id;
}

QByteArray readBase64(const QJsonValue &v)
{
    // Without the abort flag Qt skips characters outside the alphabet and would decode damaged
    // text to some bytes. Lengths are left to validate().
    const auto result = QByteArray::fromBase64Encoding(readString(v).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw Unreadable{};
    return result.decoded;
}

KeySlot readSlot(const QJsonValue &value)
{
    if (!value.isObject())
        throw Unreadable{};
    const QJsonObject o = value.toObject();
    KeySlot slot;
    const QString kind = readString(required(o, "kind"));
    if (kind == QLatin1String("passphrase"))
        slot.kind = KeySlot::Kind::passphrase;
    else if (kind == QLatin1String("recovery"))
        slot.kind = KeySlot::Kind::recovery;
    else
        throw Unreadable{};
    slot.id = readUuid(required(o, "id"));
    // For the optional fields an absent key and null mean the same. Whether a field suits the
    // slot's kind is decided in KeySlot::validate().
    const QJsonValue argon2 = o.value(QLatin1String("argon2"));
    if (!argon2.isUndefined() && !argon2.isNull()) {
        if (!argon2.isObject())
            throw Unreadable{};
        slot.argon2 = Argon2Parameters::fromJson(argon2.toObject());
        if (!slot.argon2)
            throw Unreadable{};
    }
    const QJsonValue encoding = o.value(QLatin1String("encoding"));
    if (!encoding.isUndefined() && !encoding.isNull()) {
        if (readUnsigned(encoding, 255) != PassphraseEncoding::nfcUTF8)
            throw Unreadable{};
        slot.encoding = PassphraseEncoding::nfcUTF8;
    }
    slot.salt = readBase64(required(o, "salt"));
    slot.nonce = readBase64(required(o, "nonce"));
    slot.wrappedKey = readBase64(required(o, "wrappedKey"));
    const QJsonValue expires = o.value(QLatin1String("expires"));
    if (!expires.isUndefined() && !expires.isNull())
        slot.expires = readUnsigned(expires, UINT64_MAX);
    return slot;
}

QJsonObject writeSlot(const KeySlot &s)
{
    QJsonObject o;
    o.insert(QStringLiteral("kind"),
             s.kind == KeySlot::Kind::passphrase ? QStringLiteral("passphrase") : QStringLiteral("recovery"));
    o.insert(QStringLiteral("id"), Bytes::uuidText(s.id));
    if (s.argon2)
        o.insert(QStringLiteral("argon2"), s.argon2->toJson());
    if (s.encoding)
        o.insert(QStringLiteral("encoding"), qint64(*s.encoding));
    o.insert(QStringLiteral("salt"), QString::fromLatin1(s.salt.toBase64()));
    o.insert(QStringLiteral("nonce"), QString::fromLatin1(s.nonce.toBase64()));
    o.insert(QStringLiteral("wrappedKey"), QString::fromLatin1(s.wrappedKey.toBase64()));
    if (s.expires)
        o.insert(QStringLiteral("expires"), qint64(*s.expires));
    return o;
}

} // namespace

QByteArray PassphraseEncoding::encode(const QString &passphrase)
{
    // Composing first makes an accented letter give the same bytes whether typed as one code point
    // or as letter plus combining mark: both forms of e acute become C3 A9.
    QString composed = Unicode::composed(passphrase);
    QByteArray bytes = composed.toUtf8();
    // Calling data() on a shared string would detach it and wipe a fresh copy instead, so only a
    // buffer held by this string alone is overwritten.
    if (!composed.isEmpty() && composed.isDetached()) // a shared buffer is the caller's own text
        secureWipe(composed.data(), std::size_t(composed.size()) * sizeof(QChar));
    return bytes;
}

bool KeySlot::pairingIsOver(Instant now) const
{
    if (!expires)
        return false;
    // With expires at 1000 the slot is over once now passes 4600; at exactly 4600 it is not.
    // Adding in double keeps a huge expiry from wrapping around.
    return double(*expires) + pairingGrace < now.secondsSince1970;
}

void KeySlot::validate() const
{
    if (nonce.size() != CryptoProvider::nonceSize || wrappedKey.size() != 48)
        throw VaultCryptoError::malformed(QStringLiteral("key slot lengths"));
    if (kind == Kind::recovery) {
        if (argon2 || encoding || salt.size() != 32)
            throw VaultCryptoError::malformed(QStringLiteral("recovery slot"));
        return;
    }
    // An unset encoding compares unequal to nfcUTF8, so a missing one is refused as well. Refusing
    // expires here means that a valid pairing slot is always of the recovery kind.
    if (!argon2 || encoding != PassphraseEncoding::nfcUTF8 || salt.size() != Argon2Parameters::saltSize || expires)
        throw VaultCryptoError::malformed(QStringLiteral("passphrase slot"));
    argon2->validate();
}

QByteArray KeySlot::additionalData(const QUuid &workspaceID, std::uint32_t epoch) const
{
    const std::uint8_t code = std::uint8_t(kind);
    // The fixed fields take 54 bytes, with the kind code counted twice, and the salt adds a length
    // byte: 54 + 1 + 16 = 71 for a passphrase slot, 54 + 1 + 32 = 87 for a recovery slot, and 8
    // more with an expiry. Changing an order or width breaks authentication of root keys already
    // wrapped with these bytes.
    ByteWriter w(95);
    w.bytes(QByteArrayLiteral("TNVS"));
    w.byte(expires ? 2 : 1);
    w.byte(code);
    w.uuid(id);
    w.uuid(workspaceID);
    w.u32(epoch);
    w.byte(code);
    // Unset parameters are written as zeros, so the fields after them keep their positions in both
    // kinds.
    w.byte(argon2 ? argon2->version : 0);
    w.u32(argon2 ? argon2->memoryKiB : 0);
    w.u32(argon2 ? argon2->iterations : 0);
    w.byte(argon2 ? argon2->parallelism : 0);
    w.byte(encoding ? 1 : 0);
    w.shortBytes(salt);
    if (expires)
        w.u64(*expires);
    return w.take();
}

void PrintTo(const KeySlot &slot, std::ostream *os)
{
    *os << "KeySlot(" << (slot.kind == KeySlot::Kind::passphrase ? "passphrase" : "recovery") << ", "
        << qPrintable(Bytes::uuidText(slot.id)) << (slot.expires ? ", pairing" : "") << ")";
}

void VaultManifest::validate() const
{
    if (format != QLatin1String(formatName))
        throw VaultCryptoError::malformed(QStringLiteral("not a TovraNotes vault"));
    // Comes before the slot checks so that another version is reported as unsupported rather than
    // malformed.
    if (version != currentVersion)
        throw VaultCryptoError::unsupported(QStringLiteral("vault format %1").arg(version));
    int passphrase = 0, recovery = 0, expiring = 0;
    for (const KeySlot &s : keySlots) {
        passphrase += s.kind == KeySlot::Kind::passphrase;
        recovery += s.kind == KeySlot::Kind::recovery;
        expiring += s.expires.has_value();
    }
    // Pairing slots are of the recovery kind and are taken off before the recovery limit applies:
    // two passphrase, two lasting recovery and two pairing slots give 4 - 2 = 2 and fill all six
    // places. A passphrase slot with an expiry is refused by the per-slot check at the end.
    if (keySlots.size() > std::size_t(maxSlots) || passphrase > maxPassphraseSlots || expiring > maxPairingSlots
        || recovery - expiring > maxRecoverySlots)
        throw VaultCryptoError::malformed(QStringLiteral("key slots"));
    std::set<QUuid> ids;
    for (const KeySlot &s : keySlots)
        if (!ids.insert(s.id).second)
            throw VaultCryptoError::malformed(QStringLiteral("duplicate key slots"));
    if (keyCheck.size() != 32)
        throw VaultCryptoError::malformed(QStringLiteral("key check"));
    for (const KeySlot &s : keySlots)
        s.validate();
}

QByteArray VaultManifest::checkedBytes() const
{
    // One byte each: refuse rather than wrap a value that cannot be written.
    if (version < 0 || version > 255 || keySlots.size() > 255)
        throw VaultCryptoError::malformed(QStringLiteral("key slots"));
    // 46 bytes of fixed fields, then up to 95 + 12 + 48 = 155 per slot. The key check itself is
    // left out because it authenticates these bytes.
    ByteWriter w(46 + qsizetype(keySlots.size()) * 155);
    w.bytes(QByteArrayLiteral("TNVM"));
    w.byte(std::uint8_t(version));
    w.uuid(workspaceID);
    w.u32(epoch);
    w.uuid(generation);
    w.u32(slotsRevision);
    w.byte(std::uint8_t(keySlots.size()));
    w.bytes(slotPart(*this));
    return w.take();
}

QString VaultManifest::slotsDigest() const
{
    // The slot bytes carry workspace id and epoch through additionalData(), so the digest changes
    // with those, but not with generation, slotsRevision or slot order.
    return Bytes::hex(CryptoProvider::sha256(slotPart(*this)));
}

std::vector<KeySlot> VaultManifest::secretSlots() const
{
    std::vector<KeySlot> out;
    // Splits on expires alone, as pairingSlots() does, so each slot lands in exactly one of the
    // two lists, in manifest order.
    std::copy_if(keySlots.begin(), keySlots.end(), std::back_inserter(out), [](const KeySlot &s) { return !s.expires; });
    return out;
}

std::vector<KeySlot> VaultManifest::pairingSlots() const
{
    std::vector<KeySlot> out;
    // Pairing slots whose time has run out are still included; pairingIsOver() tells them apart.
    std::copy_if(keySlots.begin(), keySlots.end(), std::back_inserter(out), [](const KeySlot &s) { return s.isPairing(); });
    return out;
}

QByteArray VaultManifest::encoded() const
{
    // Written in list order, not sorted by id, because unlocking tries the slots in that order and
    // decode() has to restore it.
    QJsonArray slotArray;
    for (const KeySlot &s : keySlots)
        slotArray.append(writeSlot(s));
    QJsonObject o;
    o.insert(QStringLiteral("format"), format);
    o.insert(QStringLiteral("version"), version);
    o.insert(QStringLiteral("workspaceID"), Bytes::uuidText(workspaceID));
    o.insert(QStringLiteral("epoch"), qint64(epoch));
    o.insert(QStringLiteral("generation"), Bytes::uuidText(generation));
    o.insert(QStringLiteral("slotsRevision"), qint64(slotsRevision));
    o.insert(QStringLiteral("slots"), slotArray);
    o.insert(QStringLiteral("keyCheck"), QString::fromLatin1(keyCheck.toBase64()));
    return QJsonDocument(o).toJson(QJsonDocument::Indented); // QJsonObject keeps keys sorted
}

VaultManifest VaultManifest::decode(const QByteArray &data)
{
    if (data.size() > maxEncodedSize)
        throw VaultCryptoError::malformed(QStringLiteral("manifest too large"));
    VaultManifest m;
    try {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw Unreadable{};
        const QJsonObject o = doc.object();
        m.format = readString(required(o, "format"));
        const QJsonValue version = required(o, "version");
        // toInteger() falls back to 0 for a fraction, so 1.5 fails the comparison. Any other int32
        // value passes, leaving validate() to refuse it as unsupported.
        if (!version.isDouble() || double(version.toInteger()) != version.toDouble()
            || version.toInteger() < INT32_MIN || version.toInteger() > INT32_MAX)
            throw Unreadable{};
        m.version = int(version.toInteger());
        m.workspaceID = readUuid(required(o, "workspaceID"));
        m.epoch = std::uint32_t(readUnsigned(required(o, "epoch"), UINT32_MAX));
        m.generation = readUuid(required(o, "generation"));
        m.slotsRevision = std::uint32_t(readUnsigned(required(o, "slotsRevision"), UINT32_MAX));
        const QJsonValue keySlots = required(o, "slots");
        if (!keySlots.isArray())
            throw Unreadable{};
        const QJsonArray array = keySlots.toArray();
        for (const QJsonValue &s : array)
            m.keySlots.push_back(readSlot(s));
        m.keyCheck = readBase64(required(o, "keyCheck"));
    } catch (const Unreadable &) {
        throw VaultCryptoError::malformed(QStringLiteral("manifest unreadable"));
    }
    m.validate();
    return m;
}

void PrintTo(const VaultManifest &m, std::ostream *os)
{
    *os << "VaultManifest(" << qPrintable(Bytes::uuidText(m.workspaceID)) << ", epoch " << m.epoch << ", revision "
        << m.slotsRevision << ", " << m.keySlots.size() << " slots)";
}

} // namespace tovra
