/*
 * Parses a sealed note file, finds the slot meant for this device, unwraps the content key with
 * the device's key and the PIN, and decrypts and checks the contents. The constructor settles the
 * outer layout, so open() can rely on its sizes; open() then runs entry(), the attempt count,
 * unwrap() and decrypt() in that order. The slot's index travels along because it also picks this
 * recipient's MAC, which verify() later compares. The limiter keeps an attempt record for each
 * note and an index of last tries, both changed by open() under one process-wide lock.
 */
#include "TovraSeal/SealedFile.h"

#include "TovraPlatform/Tpm.h"

#include "TovraCore/PlainEmail.h"
#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/Zeroize.h"
#include "TovraSeal/SealedJSON.h"
#include "TovraSeal/SealedLabels.h"
#include "TovraSeal/SealedNoteError.h"
#include "TovraSecurityMode/AttemptLimiter.h"
#include "TovraSecurityMode/ModeFailure.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/VaultEnvelope.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

#include <cmath>
#include <functional>

#include <ostream>

namespace tovra {

namespace {

// Runs a step that asks this computer's key for an agreement; a TPM that can't be used now (busy,
// locked out, away) reads as the key being out of reach, after undo.
template <typename Step>
auto outOfReachOnTemporaryTpmError(Step step, const std::function<void()> &undo = {})
{
    try {
        return step();
    } catch (const TpmError &error) {
        // A lasting TPM error keeps its own type for the caller.
        if (!error.isTemporary())
            throw;
        if (undo)
            undo();
        throw SealedNoteError(SealedNoteError::Kind::secureEnclaveUnavailable);
    }
}


using Kind = SealedNoteError::Kind;

// Never returns, so callers may use the checked value right after the test.
[[noreturn]] void refuse(Kind kind = Kind::malformed)
{
    throw SealedNoteError(kind);
}

// Decodes a base64url field of one exact size. Later code cuts and indexes these bytes without
// checking their length again.
QByteArray bytesOf(const SealedJSON::Reader &reader, SealedJSON::Range range, qsizetype size)
{
    const auto decoded = SealedBytes::fromBase64URL(reader.string(range));
    if (!decoded || decoded->size() != size)
        refuse();
    return *decoded;
}

Instant dateOf(const SealedJSON::Reader &reader, SealedJSON::Range range)
{
    const auto instant = SealedBytes::parseISODate(reader.string(range));
    if (!instant)
        refuse();
    return *instant;
}

} // namespace

// Reads the outer layout: 4 magic bytes, a version byte, a 4-byte big-endian header length, the
// JSON header, then the encrypted body. Nothing here is authenticated yet, so each size and number
// is bounded before it is used.
SealedFile::SealedFile(const QByteArray &data)
{
    if (data.size() > SealedNote::maxFileSize)
        refuse(Kind::tooLarge);
    // Nine bytes are needed before the version at 4 and the length at 5 to 8 can be read.
    if (data.size() < 9 || !data.startsWith(SealedNote::magic))
        refuse();
    if (std::uint8_t(data[4]) != SealedNote::formatVersion)
        refuse(Kind::unsupported);
    const std::uint32_t headerLength = SealedBytes::readBigEndian(data, 5);
    if (headerLength < 2 || headerLength > 16384)
        refuse();
    // The body holds at least its 16-byte authentication tag, which decrypt() subtracts. With a
    // header of 300 bytes the file needs 9 + 300 + 16 = 325.
    if (data.size() < 9 + qsizetype(headerLength) + 16)
        refuse();
    if (!SealedBytes::isValidUTF8(data.constData() + 9, headerLength))
        refuse();

    const SealedJSON::Reader reader(data.mid(9, headerLength));
    const SealedJSON::Range root = reader.root();
    const auto header = reader.object(root, {"v", "id", "pin", "nonce", "to"});
    if (reader.integer(header["v"]) != SealedNote::formatVersion)
        refuse(Kind::unsupported);
    m_id = bytesOf(reader, header["id"], 16);
    m_nonce = bytesOf(reader, header["nonce"], 12);
    const auto pin = reader.object(header["pin"], {"salt", "m", "t", "p"});
    m_salt = bytesOf(reader, pin["salt"], 16);
    const std::int64_t m = reader.integer(pin["m"]);
    const std::int64_t t = reader.integer(pin["t"]);
    const std::int64_t p = reader.integer(pin["p"]);
    // The stretching runs before anything proves the header genuine, so the file may choose its
    // cost only within these bounds: no huge demand for memory or time, and no cost low enough to
    // make guessing a PIN cheap.
    if (p != 1 || m < 65536 || m > 131072 || t < 3 || t > 6)
        refuse(Kind::parametersOutOfBounds);
    m_argon2 = {std::uint32_t(m), std::uint32_t(t), 1, 0x13};

    const std::vector<SealedJSON::Range> slotRanges = reader.array(header["to"]);
    if (slotRanges.empty() || slotRanges.size() > std::size_t(SealedNote::maxRecipients))
        refuse();
    QSet<QByteArray> tags, points;
    for (const SealedJSON::Range slotRange : slotRanges) {
        const auto slot = reader.object(slotRange, {"tag", "epk", "mask", "wrap"});
        Recipient recipient;
        recipient.tag = bytesOf(reader, slot["tag"], 16);
        recipient.epk = bytesOf(reader, slot["epk"], 65);
        recipient.mask = bytesOf(reader, slot["mask"], 65);
        // 12 bytes of nonce, then 48 of ciphertext: the 32-byte content key and its 16-byte tag.
        const QByteArray wrap = bytesOf(reader, slot["wrap"], 60);
        // Checks only the mark of an uncompressed point. Whether it lies on the curve shows when
        // the point is used.
        if (recipient.epk[0] != 0x04 || recipient.mask[0] != 0x04)
            refuse();
        recipient.wrapNonce = wrap.left(12);
        recipient.wrapped = wrap.mid(12);
        m_recipients.push_back(std::move(recipient));
    }
    // Tags must differ because entry() takes the first match. All points go into one set, so a
    // value repeated between slots, or as both epk and mask of one slot, is refused too.
    for (const Recipient &recipient : m_recipients) {
        if (tags.contains(recipient.tag))
            refuse();
        tags.insert(recipient.tag);
        for (const QByteArray *point : {&recipient.epk, &recipient.mask}) {
            if (points.contains(*point))
                refuse();
            points.insert(*point);
        }
    }
    m_data = data;
    // Covers the fixed bytes and the header; decrypt() passes exactly this stretch as associated
    // data.
    m_prefixLength = 9 + qsizetype(headerLength);
}

// Slots don't say whose they are: this device agrees with each slot's epk, derives the tag that
// secret would give for this note and compares. Returns the position with the slot, since the
// position also selects the MAC.
std::optional<std::pair<int, SealedFile::Recipient>> SealedFile::entry(const SealingIdentity &identity) const
{
    std::optional<TpmError> outOfReach;
    for (int i = 0; i < entryCount(); ++i) {
        const Recipient &slot = m_recipients[std::size_t(i)];
        QByteArray shared;
        try {
            shared = identity.keys().sharedSecret(slot.epk);
        } catch (const P256Point::Failure &) {
            continue; // a filler's point that isn't on the curve
        } catch (const VaultCryptoError &) {
            continue;
        } catch (const TpmError &error) {
            // Only the first such error is kept and the search goes on: a later slot may still
            // match, and then the error no longer matters.
            if (error.isTemporary() && !outOfReach)
                outOfReach = error;
            // A lasting TPM error counts as no match for this slot.
            continue;
        }
        const QByteArray expected = SealedNote::recipientTag(shared, m_id);
        zeroize(shared);
        if (SealedBytes::equalInConstantTime(expected, slot.tag))
            return std::make_pair(i, slot);
    }
    // A slot the TPM couldn't be asked about may be this device's: not "not for this device".
    if (outOfReach)
        throw *outOfReach;
    return std::nullopt;
}

// Finding the slot comes first, so a file for another device costs no attempt. The attempt is
// counted before the PIN is looked at and cleared once the content key is out.
SealedFile::Opened SealedFile::open(const SealingIdentity &identity, const QString &pin,
                                    const SealedNoteLimiter &limiter, const KeyDerivation &kdf) const
{
    // A TPM that is busy, locked out or away can't be asked yet: nothing is counted.
    const auto found = outOfReachOnTemporaryTpmError([&] { return entry(identity); });
    if (!found)
        refuse(Kind::notForThisDevice);
    const std::unique_ptr<AttemptLimiter> attempts = limiter.limiter(m_id);
    {
        // Held for the record and the index together, but released before the slow key stretching
        // so that other notes aren't held up.
        std::lock_guard lock(SealedNoteLimiter::counting());
        if (const auto wait = attempts->beginAttempt())
            throw SealedNoteError::wait(*wait);
        limiter.note(m_id, true);
    }
    // Comes after the counting, so a PIN of the wrong form uses up an attempt and gives the same
    // error as a wrong one.
    if (!SealedNote::isWellFormedPIN(pin))
        refuse(Kind::incorrectPIN);
    QByteArray pinBytes = pin.toUtf8();
    SymmetricKey pinKey;
    try {
        pinKey = kdf.argon2id(pinBytes, m_salt, m_argon2);
    } catch (...) {
        zeroize(pinBytes);
        throw;
    }
    zeroize(pinBytes);
    // The PIN is never tried when the TPM can't take the second agreement: the try goes back.
    const std::optional<SymmetricKey> contentKey = outOfReachOnTemporaryTpmError(
        [&] { return unwrap(found->second, identity, pinKey); },
        [&] {
            std::lock_guard lock(SealedNoteLimiter::counting());
            quietly([&] { attempts->refundAttempt(); });
        });
    // The attempt stays counted here, which makes repeated wrong PINs wait.
    if (!contentKey)
        refuse(Kind::incorrectPIN);
    {
        // The PIN has proved right at this point. Clearing the count before decrypting means that
        // a damaged body isn't held against the user.
        std::lock_guard lock(SealedNoteLimiter::counting());
        attempts->forget();
        limiter.note(m_id, false);
    }
    return decrypt(*contentKey, identity, found->first);
}

// Gets the content key from the PIN and a second agreement. The PIN key gives a point that, added
// to the slot's mask, yields the point to agree with. A wrong PIN leads to another point, so
// another wrapping key, and the authenticated decryption fails; that comes back as nothing. Each
// guess therefore needs the device's private key. A TpmError isn't caught here, so open() can give
// the attempt back.
std::optional<SymmetricKey> SealedFile::unwrap(const Recipient &slot, const SealingIdentity &identity,
                                               const SymmetricKey &pinKey) const
{
    const QByteArray own = identity.keys().agreementPublicKey();
    QByteArray m, z2;
    // Holds references, so both values are wiped on every way out, exceptions included.
    struct Wipe {
        QByteArray &a, &b;
        ~Wipe() { zeroize(a), zeroize(b); }
    } wipe{m, z2};
    try {
        m = SealedNote::maskPoint(m_id, own, pinKey);
        const std::optional<QByteArray> maskKeyPoint = P256Point::sum(slot.mask, m);
        if (!maskKeyPoint)
            return std::nullopt;
        z2 = identity.keys().sharedSecret(*maskKeyPoint);
        const SymmetricKey kek = SealedNote::keyEncryptionKey(z2, pinKey, m_id, own, slot.epk, slot.mask);
        // The note's id is part of the associated data, so a wrapped key moved into another note
        // doesn't open.
        QByteArray contentKey = CryptoProvider::open(slot.wrapped, kek, slot.wrapNonce, SealedLabels::bytes(SealedLabels::wrapAAD) + m_id);
        const SymmetricKey key(contentKey);
        zeroize(contentKey);
        if (key.byteCount() != 32)
            return std::nullopt;
        return key;
    } catch (const VaultCryptoError &) {
        return std::nullopt;
    } catch (const P256Point::Failure &) {
        return std::nullopt;
    } catch (const P256HashToCurve::Failure &) {
        return std::nullopt;
    }
}

// The header goes in as associated data, so a change to any of its bytes fails here just as a
// change to the body does.
SealedFile::Opened SealedFile::decrypt(const SymmetricKey &contentKey, const SealingIdentity &identity,
                                       int entry) const
{
    const qsizetype bodyLength = m_data.size() - m_prefixLength;
    // The plaintext is the body without its 16-byte tag; the constructor made sure the body is at
    // least that long.
    QByteArray plaintext(bodyLength - 16, Qt::Uninitialized);
    try {
        CryptoProvider::openInto(reinterpret_cast<const std::uint8_t *>(m_data.constData()) + m_prefixLength,
                                 std::size_t(bodyLength), contentKey,
                                 reinterpret_cast<const std::uint8_t *>(m_nonce.constData()),
                                 reinterpret_cast<const std::uint8_t *>(m_data.constData()),
                                 std::size_t(m_prefixLength), reinterpret_cast<std::uint8_t *>(plaintext.data()));
    } catch (const VaultCryptoError &) {
        zeroize(plaintext);
        refuse(Kind::damaged);
    }
    try {
        Opened opened(m_id, m_data.left(m_prefixLength), plaintext, entryCount(), entry, identity);
        zeroize(plaintext);
        return opened;
    } catch (const SealedNoteError &error) {
        zeroize(plaintext);
        // A kind of note this program doesn't know stays "unsupported". Other faults inside an
        // authenticated body are reported as damage, not as a malformed file.
        if (error.kind() == Kind::unsupported)
            throw;
        refuse(Kind::damaged);
    }
}

// Plaintext layout: a 4-byte JSON length, the JSON, the resources back to back, one 32-byte MAC
// for each recipient, then zero padding. Each byte must be accounted for, so nothing can hide
// between the parts.
SealedFile::Opened::Opened(const QByteArray &fileID, const QByteArray &prefix, const QByteArray &plaintext,
                           int entries, int entryIndex, SealingIdentity openedBy)
    : id(fileID), identity(std::move(openedBy))
{
    const std::int64_t size = plaintext.size();
    const std::int64_t macArea = 32 * std::int64_t(entries);
    // Six bytes are the length field and the shortest JSON object, "{}". With two recipients the
    // least size is 64 + 6 = 70.
    if (entries < 1 || entryIndex < 0 || entryIndex >= entries || size < macArea + 6)
        refuse();
    const std::int64_t jsonLength = SealedBytes::readBigEndian(plaintext, 0);
    // Worked out in 64 bits, so a length near the 32-bit limit can't wrap round and pass.
    if (jsonLength < 2 || 4 + jsonLength + macArea > size)
        refuse();
    if (!SealedBytes::isValidUTF8(plaintext.constData() + 4, qsizetype(jsonLength)))
        refuse();
    const SealedJSON::Reader reader(plaintext.mid(4, qsizetype(jsonLength)));
    const auto payload = reader.object(reader.root(), {"from", "sent", "note", "resources"});

    const auto from = reader.object(payload["from"], {"email", "name", "key"});
    const QString keyID = reader.string(from["key"]);
    const auto key = SealedBytes::fromBase64URL(keyID);
    // The id must decode to 16 bytes, but its text is kept, because verify() compares it with the
    // ids of the sender's keys.
    if (!key || key->size() != 16)
        refuse();
    const QString email = reader.string(from["email"]);
    // The address must already be in normalised form, so that one sender can't appear under
    // several spellings.
    if (PlainEmail::normalized(email) != email)
        refuse();

    const auto noteMembers = reader.object(payload["note"], {"title", "kind", "document", "created", "updated"});
    const auto kind = SealedNote::kindFromRaw(reader.string(noteMembers["kind"]));
    if (!kind)
        refuse(Kind::unsupported);
    // The document isn't parsed here, only seen to start as an object; its exact text is kept.
    const SealedJSON::Range documentRange = noteMembers["document"];
    if (reader.bytes()[documentRange.lower] != '{')
        refuse();

    const std::int64_t start = 4 + jsonLength;
    // Resources may reach no further than this, which leaves room for the MACs.
    const std::int64_t end = size - macArea;
    std::int64_t position = start;
    QStringList ids;
    // Each resource's object holds at least its 64 hex digits: no longer array can be read,
    // and an array of tiny elements would cost far more memory than its text.
    for (const SealedJSON::Range element : reader.array(payload["resources"], std::size_t(jsonLength / 64))) {
        const auto r = reader.object(element, {"id", "mime", "name", "sha256", "offset", "length"});
        const std::int64_t offset = reader.integer(r["offset"]);
        const std::int64_t length = reader.integer(r["length"]);
        // Each resource must start where the one before ended, so gaps, overlaps and another order
        // are refused. With 200 bytes of JSON the start is 204; after a first resource of 10 bytes
        // the position is 214, and the next offset must be 10.
        if (start + offset != position || length > end - position)
            refuse();
        SealedNote::Resource resource;
        resource.data = plaintext.mid(qsizetype(position), qsizetype(length));
        if (reader.string(r["sha256"]) != SealedBytes::hex(CryptoProvider::sha256(resource.data)))
            refuse(Kind::damaged);
        resource.id = reader.string(r["id"]);
        resource.mime = reader.string(r["mime"]);
        resource.name = reader.string(r["name"]);
        ids.append(resource.id);
        resources.push_back(std::move(resource));
        position += length;
    }
    if (ids.contains(QString()) || !SealedBytes::distinct(ids))
        refuse();
    // The length must be the one the padding rule gives for this content, and the padding below
    // must be all zeros.
    if (size != SealedNote::paddedLength(position + macArea))
        refuse();
    for (std::int64_t i = position + macArea; i < size; ++i) {
        if (plaintext[qsizetype(i)] != 0)
            refuse();
    }
    sender = {email, reader.string(from["name"]), keyID};
    sent = dateOf(reader, payload["sent"]);
    note.title = reader.string(noteMembers["title"]);
    note.kind = *kind;
    note.document = reader.slice(documentRange);
    note.created = dateOf(reader, noteMembers["created"]);
    note.updated = dateOf(reader, noteMembers["updated"]);
    // What the sender's MAC covers: the file's prefix, the JSON with its length and the resources.
    // The MACs and the padding stay out.
    authenticated = prefix + plaintext.left(qsizetype(position));
    // The MACs stand in slot order: for entry 1 this takes the bytes from position + 32 up to
    // position + 64.
    mac = plaintext.mid(qsizetype(position + 32 * entryIndex), 32);
}

// Recomputes the MAC from an agreement between this device's key and the sender's. With no keys
// known it answers unchecked; once some are known, a note naming none of them is forged.
SealedFile::Opened::Verification SealedFile::Opened::verify(const std::vector<SealingPublicKey> &senderKeys) const
{
    if (senderKeys.empty())
        return Verification::unchecked;
    const auto key = std::find_if(senderKeys.begin(), senderKeys.end(),
                                  [&](const SealingPublicKey &k) { return k.id == sender.keyID; });
    if (key == senderKeys.end())
        return Verification::forged;
    QByteArray shared;
    try {
        shared = identity.keys().sharedSecret(key->agreement);
    } catch (const AppError &) {
        // A point off the curve, or the crypto library or the TPM holding this device's key
        // refusing the agreement: a check that can't be made doesn't pass.
        return Verification::forged;
    }
    const SymmetricKey sharedKey(shared);
    zeroize(shared);
    const QByteArray own = identity.keys().agreementPublicKey();
    // The derivation takes in the note's id and both public keys, so a MAC made for another note
    // or another pair of keys doesn't fit.
    const SymmetricKey senderKey = CryptoProvider::hkdf(sharedKey, id, SealedLabels::bytes(SealedLabels::senderKeyInfo) + '\0'
                                                                           + key->agreement + own);
    const QByteArray expected = CryptoProvider::hmac(SealedLabels::bytes(SealedLabels::senderLabel) + authenticated, senderKey);
    return SealedBytes::equalInConstantTime(expected, mac) ? Verification::checked : Verification::forged;
}

void PrintTo(SealedFile::Opened::Verification verification, std::ostream *os)
{
    using V = SealedFile::Opened::Verification;
    *os << (verification == V::checked ? "checked" : verification == V::unchecked ? "unchecked" : "forged");
}

// --- the per-note limiter ---

SealedNoteLimiter::SealedNoteLimiter(std::shared_ptr<SecretStore> secrets, std::shared_ptr<const LimiterClock> clock)
    : m_secrets(std::move(secrets)), m_clock(std::move(clock))
{
}

// One lock for the whole process. Limiters are made anew for each call, so a lock inside one
// couldn't keep two openings apart. It isn't recursive: code that holds it must not call
// removeStale().
std::mutex &SealedNoteLimiter::counting()
{
    static std::mutex lock;
    return lock;
}

QString SealedNoteLimiter::recordName(const QByteArray &id)
{
    return QStringLiteral("sealed.") + SealedBytes::hex(id);
}

// A new object each time is enough, because the count lives in the secret store under the note's
// record name.
std::unique_ptr<AttemptLimiter> SealedNoteLimiter::limiter(const QByteArray &id) const
{
    return std::make_unique<AttemptLimiter>(m_secrets, m_clock, recordName(id),
                                            AttemptLimiter::Schedule::failuresSinceSuccess());
}

double SealedNoteLimiter::nowMillis() const
{
    return (m_clock->now() + SystemLimiterClock::referenceOffset) * 1000.0;
}

std::optional<double> SealedNoteLimiter::retryAfter(const SealedFile &file) const
{
    return limiter(file.id())->retryAfter();
}

// The index is a JSON object from a note's id in hex to the time of its last try in milliseconds.
// A single bad value makes the whole index count as empty.
std::vector<std::pair<QString, std::int64_t>> SealedNoteLimiter::readIndex() const
{
    const std::optional<QByteArray> record = m_secrets->read(QString::fromLatin1(indexAccount));
    if (!record)
        return {};
    // A record that doesn't decode is an empty index, healed by the next write.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*record, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    std::vector<std::pair<QString, std::int64_t>> index;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The default 0.5 is no whole number, so a value of another type fails the test too. The
        // bound of 9.0e15 lies just under 2^53, up to which a double holds whole numbers exactly.
        const double value = it.value().toDouble(0.5);
        if (!it.value().isDouble() || value != std::floor(value) || std::fabs(value) > 9.0e15)
            return {};
        index.emplace_back(it.key(), std::int64_t(value));
    }
    return index;
}

// An empty index removes its record, leaving nothing in the store once no note has an open count.
void SealedNoteLimiter::writeIndex(const std::vector<std::pair<QString, std::int64_t>> &index) const
{
    if (index.empty()) {
        m_secrets->remove(QString::fromLatin1(indexAccount));
        return;
    }
    QJsonObject object;
    for (const auto &[key, millis] : index)
        object.insert(key, double(millis));
    m_secrets->write(QJsonDocument(object).toJson(QJsonDocument::Compact), QString::fromLatin1(indexAccount));
}

// Moves a note's entry to now, or drops it after a success. It reads, changes and writes back the
// whole index, so the caller must hold counting(), or another note's entry could be lost.
void SealedNoteLimiter::note(const QByteArray &id, bool tried) const
{
    auto index = readIndex();
    const QString key = SealedBytes::hex(id);
    std::erase_if(index, [&](const auto &entry) { return entry.first == key; });
    if (tried)
        index.emplace_back(key, std::llround(nowMillis()));
    writeIndex(index);
}

// Drops the attempt records of notes not tried for keptFor seconds; one exactly that old goes too.
// An entry dated in the future, after the clock was set back, stays.
void SealedNoteLimiter::removeStale() const
{
    std::lock_guard lock(counting());
    auto index = readIndex();
    const double now = nowMillis();
    const auto kept = index.size();
    for (auto it = index.begin(); it != index.end();) {
        if (now - double(it->second) >= keptFor * 1000.0) {
            // The attempt record goes before the index is written, so if this stops halfway, the
            // index still names the note and a later run finds it.
            m_secrets->remove(QStringLiteral("sealed.") + it->first);
            it = index.erase(it);
        } else {
            ++it;
        }
    }
    // kept is the count from before the loop; with nothing removed, the store is left alone.
    if (index.size() != kept)
        writeIndex(index);
}

} // namespace tovra
