// Sealing a note into the bytes of a sealed file, and drawing the randomness for it.
#include "TovraSeal/SealedNote.h"

#include "TovraCore/PlainEmail.h"
#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/Zeroize.h"
#include "TovraSecurityMode/VaultEnvelope.h"
#include "TovraSeal/SealedJSON.h"
#include "TovraSeal/SealedLabels.h"
#include "TovraSeal/SealedNoteError.h"

#include <QtCore/QSet>

#include <cstdlib>

namespace tovra::SealedNote {

namespace {

[[noreturn]] void invalidRecipients()
{
    throw SealedNoteError(SealedNoteError::Kind::invalidRecipients);
}

QByteArray text(const QByteArray &bytes)
{
    return SealedJSON::string(SealedBytes::base64URL(bytes));
}

// Wipes the listed buffers when the scope ends, on every path.
struct Wipe {
    // Pointers, not copies: a buffer may be listed while still empty, and what it holds at the end
    // is wiped. Declare each buffer before its Wipe, since locals are destroyed in reverse order.
    std::vector<QByteArray *> buffers;
    ~Wipe()
    {
        for (QByteArray *buffer : buffers)
            zeroize(*buffer);
    }
};

} // namespace

namespace {

// An empty source falls back to the crypto provider. Lengths aren't checked here: uniform checks
// its own draws and seal checks the rest.
QByteArray draw(const SealRandomness::ByteSource &source, int count)
{
    return source ? source(count) : CryptoProvider::randomBytes(count);
}

} // namespace

// Draws a number from 0 to below - 1 with equal chances. A plain remainder would favour small
// results, so draws at or above a multiple of below are thrown away and repeated. For below = 6
// the limit is 6 × 715827882 = 4294967292, so the four highest 32-bit values are rejected.
std::uint32_t SealRandomness::uniform(std::uint32_t below, const ByteSource &source)
{
    if (below == 0)
        std::abort();
    const std::uint64_t limit = std::uint64_t(below) * (0xFFFFFFFFull / below);
    for (;;) {
        const QByteArray bytes = draw(source, 4);
        if (bytes.size() != 4)
            std::abort();
        const std::uint32_t value = SealedBytes::readBigEndian(bytes, 0);
        if (value < limit)
            return value % below;
    }
}

// The source supplies the byte strings and the shuffle; the P-256 keys come from their own
// generator, so a fixed source doesn't fix them.
SealRandomness SealRandomness::system(int recipients, const ByteSource &source)
{
    const int slotCount = slotsFor(recipients);
    std::vector<int> order(static_cast<std::size_t>(slotCount));
    for (int i = 0; i < slotCount; ++i)
        order[std::size_t(i)] = i;
    // A Fisher-Yates shuffle: entry i changes places with one drawn from 0 to i, itself included,
    // which makes every order equally likely.
    for (int i = slotCount - 1; i >= 1; --i) {
        const int j = int(uniform(std::uint32_t(i + 1), source));
        if (i != j)
            std::swap(order[std::size_t(i)], order[std::size_t(j)]);
    }
    SealRandomness r;
    // With order {2, 0, 3, 1} and two recipients, the first gets slot 2 and the second slot 0;
    // fillers take slots 1 and 3.
    r.positions.assign(order.begin(), order.begin() + std::min(recipients, slotCount));
    r.id = draw(source, 16);
    r.salt = draw(source, 16);
    r.contentKey = draw(source, 32);
    r.nonce = draw(source, 12);
    for (int i = 0; i < recipients; ++i) {
        P256KeyAgreementPrivateKey tagKey = P256KeyAgreementPrivateKey::generate();
        P256KeyAgreementPrivateKey maskKey = P256KeyAgreementPrivateKey::generate();
        r.ephemeral.push_back({std::move(tagKey), std::move(maskKey), draw(source, 12)});
    }
    for (int i = recipients; i < slotCount; ++i) {
        Filler filler;
        // A filler has the shape of a real entry, so the slots don't show how many recipients
        // there are. The points are real curve points whose private keys are dropped at once.
        filler.epk = P256KeyAgreementPrivateKey::generate().publicKey().x963Representation();
        filler.mask = P256KeyAgreementPrivateKey::generate().publicKey().x963Representation();
        filler.tag = draw(source, 16);
        filler.wrap = draw(source, 60);
        filler.mac = draw(source, 32);
        r.fillers.push_back(std::move(filler));
    }
    return r;
}

QByteArray seal(const Note &note, const std::vector<Resource> &resources, const Sender &from,
                const std::vector<SealingPublicKey> &to, const QString &pin, const KeyDerivation &kdf)
{
    if (pinProblem(pin))
        throw SealedNoteError(SealedNoteError::Kind::invalidPIN);
    const int n = int(to.size());
    if (n == 0 || n > maxRecipients)
        invalidRecipients();
    return seal(note, resources, from, to, pin, kdf, SealRandomness::system(n), Instant::now(), argon2);
}

// The order of the steps is forced: the header holds the slots, the MACs cover the header and the
// payload, and the encryption covers the MACs and authenticates the header. This body draws
// nothing itself; randomness, time and Argon2 costs are arguments.
QByteArray seal(const Note &note, const std::vector<Resource> &resources, const Sender &from,
                const std::vector<SealingPublicKey> &to, const QString &pin, const KeyDerivation &kdf,
                SealRandomness randomness, Instant sent, const Argon2Parameters &parameters)
{
    Wipe wipeRandomness{{&randomness.contentKey}};
    if (pinProblem(pin))
        throw SealedNoteError(SealedNoteError::Kind::invalidPIN);

    const int n = int(to.size());
    if (n == 0 || n > maxRecipients)
        invalidRecipients();
    const int slotCount = slotsFor(n);
    {
        QSet<QString> ids;
        QSet<QByteArray> agreements;
        for (const SealingPublicKey &key : to) {
            if (ids.contains(key.id) || agreements.contains(key.agreement))
                invalidRecipients();
            ids.insert(key.id);
            agreements.insert(key.agreement);
        }
        // The loops further down index these lists without bounds checks, so the counts must match
        // exactly.
        if (int(randomness.ephemeral.size()) != n || int(randomness.positions.size()) != n
            || int(randomness.fillers.size()) != slotCount - n)
            invalidRecipients();
        QSet<int> taken;
        for (const int position : randomness.positions) {
            // A repeated position would overwrite one recipient's slot and leave another slot
            // without a filler.
            if (position < 0 || position >= slotCount || taken.contains(position))
                invalidRecipients();
            taken.insert(position);
        }
        for (const SealingPublicKey &key : to) {
            const auto id = SealedBytes::fromBase64URL(key.id);
            if (!id || id->size() != 16 || key.agreement.size() != 65)
                invalidRecipients();
            // Length alone doesn't make 65 bytes a point on the curve. Parsing here reports a bad
            // key before the costly stretching; the slot loop parses again without a catch.
            try {
                (void)P256PublicKey::fromX963(key.agreement);
            } catch (const P256Point::Failure &) {
                invalidRecipients();
            }
        }
    }
    if (randomness.id.size() != 16 || randomness.salt.size() != 16 || randomness.contentKey.size() != 32
        || randomness.nonce.size() != 12)
        invalidRecipients();

    QStringList resourceIDs;
    for (const Resource &resource : resources) {
        if (resource.id.isEmpty())
            throw SealedNoteError::invalidNote(QStringLiteral("a resource id missing or used twice"));
        resourceIDs.append(resource.id);
    }
    if (!SealedBytes::distinct(resourceIDs))
        throw SealedNoteError::invalidNote(QStringLiteral("a resource id missing or used twice"));

    const std::optional<QString> email = PlainEmail::normalized(from.email);
    if (!email)
        throw SealedNoteError::invalidNote(QStringLiteral("sender"));
    const QByteArray document = documentBytes(note.document);

    std::vector<QByteArray> resourceObjects;
    // Offsets count from the first resource byte after the JSON: files of 100 and 50 bytes get 0
    // and 100, and offset ends at 150, the total. The copying loop must keep the same order.
    std::int64_t offset = 0;
    for (const Resource &resource : resources) {
        resourceObjects.push_back(SealedJSON::object({
            {QStringLiteral("id"), SealedJSON::string(resource.id)},
            {QStringLiteral("mime"), SealedJSON::string(resource.mime)},
            {QStringLiteral("name"), SealedJSON::string(resource.name)},
            {QStringLiteral("sha256"), SealedJSON::string(SealedBytes::hex(CryptoProvider::sha256(resource.data)))},
            {QStringLiteral("offset"), SealedJSON::integer(offset)},
            {QStringLiteral("length"), SealedJSON::integer(resource.data.size())},
        }));
        offset += resource.data.size();
    }
    // The values are JSON already, so the document goes in as it stands; string would turn it into
    // quoted text.
    const QByteArray payloadJSON = SealedJSON::object({
        {QStringLiteral("from"),
         SealedJSON::object({{QStringLiteral("email"), SealedJSON::string(*email)},
                             {QStringLiteral("name"), SealedJSON::string(from.name)},
                             {QStringLiteral("key"), SealedJSON::string(from.identity.keyID())}})},
        {QStringLiteral("sent"), SealedJSON::string(SealedBytes::isoDate(sent))},
        {QStringLiteral("note"),
         SealedJSON::object({{QStringLiteral("title"), SealedJSON::string(note.title)},
                             {QStringLiteral("kind"), SealedJSON::string(rawValue(note.kind))},
                             {QStringLiteral("document"), document},
                             {QStringLiteral("created"), SealedJSON::string(SealedBytes::isoDate(note.created))},
                             {QStringLiteral("updated"), SealedJSON::string(SealedBytes::isoDate(note.updated))}})},
        {QStringLiteral("resources"), SealedJSON::array(resourceObjects)},
    });

    // A 4-byte length, the JSON and the files; the MACs add 32 bytes for each slot before padding.
    // With 1000 bytes of JSON and 150 of files the payload is 1154.
    const std::int64_t payloadLength = 4 + std::int64_t(payloadJSON.size()) + offset;
    const std::int64_t padded = paddedLength(payloadLength + 32 * slotCount);
    // Before the costly stretching, so an oversized note fails at once.
    if (9 + padded + 16 > maxFileSize)
        throw SealedNoteError(SealedNoteError::Kind::tooLarge);

    QByteArray pinBytes = pin.toUtf8();
    Wipe wipePIN{{&pinBytes}};
    // Stretched once under the note's salt and used for every slot, so this cost doesn't grow with
    // the number of recipients.
    const SymmetricKey pinKey = kdf.argon2id(pinBytes, randomness.salt, parameters);
    const SymmetricKey contentKey(randomness.contentKey);

    std::vector<QByteArray> slotJSON(static_cast<std::size_t>(slotCount));
    std::vector<QByteArray> macs(static_cast<std::size_t>(slotCount));
    for (int i = 0; i < n; ++i) {
        const QByteArray &recipient = to[std::size_t(i)].agreement;
        const SealRandomness::Ephemeral &ephemeral = randomness.ephemeral[std::size_t(i)];
        QByteArray z1, z2, m;
        Wipe wipeSlot{{&z1, &z2, &m}};
        const P256PublicKey recipientKey = P256PublicKey::fromX963(recipient);
        const QByteArray epk = ephemeral.tagKey.publicKey().x963Representation();
        z1 = ephemeral.tagKey.sharedSecret(recipientKey);
        m = maskPoint(randomness.id, recipient, pinKey);
        // The slot carries the second public key minus a point derived from the note, the
        // recipient and the PIN key. Adding that point back restores the public key that z2 needs;
        // another PIN gives another point and so another secret.
        const std::optional<QByteArray> mask = P256Point::difference(ephemeral.maskKey.publicKey().x963Representation(), m);
        if (!mask)
            invalidRecipients();
        z2 = ephemeral.maskKey.sharedSecret(recipientKey);
        const SymmetricKey kek = keyEncryptionKey(z2, pinKey, randomness.id, recipient, epk, *mask);
        if (ephemeral.wrapNonce.size() != 12)
            invalidRecipients();
        // With the note's id authenticated, a wrap moved into a note with another id fails to
        // open.
        const QByteArray aad = SealedLabels::bytes(SealedLabels::wrapAAD) + randomness.id;
        QByteArray wrap = ephemeral.wrapNonce;
        // A 12-byte nonce, the 32-byte key encrypted and a 16-byte tag: 60 bytes, as in a filler.
        // The buffer needs its full size before sealInto writes from byte 12.
        wrap.resize(12 + 32 + 16);
        CryptoProvider::sealInto(contentKey.data(), 32, kek,
                                 reinterpret_cast<const std::uint8_t *>(ephemeral.wrapNonce.constData()),
                                 reinterpret_cast<const std::uint8_t *>(aad.constData()), std::size_t(aad.size()),
                                 reinterpret_cast<std::uint8_t *>(wrap.data()) + 12);
        // Nothing of the PIN goes into the tag, so the holder of the recipient's private key can
        // compute it before the PIN is known.
        const QByteArray tag = recipientTag(z1, randomness.id);
        // The slot's MAC has to wait, because it covers the header that holds all the slots.
        slotJSON[std::size_t(randomness.positions[std::size_t(i)])] = entry(tag, epk, *mask, wrap);
    }
    std::size_t nextFiller = 0;
    for (int slot = 0; slot < slotCount; ++slot) {
        // An empty string marks a slot no recipient took. The counts checked at the start leave
        // one filler for each of these.
        if (!slotJSON[std::size_t(slot)].isEmpty())
            continue;
        const SealRandomness::Filler &filler = randomness.fillers[nextFiller++];
        if (filler.epk.size() != 65 || filler.mask.size() != 65 || filler.tag.size() != 16
            || filler.wrap.size() != 60 || filler.mac.size() != 32)
            invalidRecipients();
        slotJSON[std::size_t(slot)] = entry(filler.tag, filler.epk, filler.mask, filler.wrap);
        macs[std::size_t(slot)] = filler.mac;
    }

    const QByteArray header = SealedJSON::object({
        {QStringLiteral("v"), SealedJSON::integer(formatVersion)},
        {QStringLiteral("id"), text(randomness.id)},
        {QStringLiteral("pin"),
         SealedJSON::object({{QStringLiteral("salt"), text(randomness.salt)},
                             {QStringLiteral("m"), SealedJSON::integer(parameters.memoryKiB)},
                             {QStringLiteral("t"), SealedJSON::integer(parameters.iterations)},
                             {QStringLiteral("p"), SealedJSON::integer(parameters.parallelism)}})},
        {QStringLiteral("nonce"), text(randomness.nonce)},
        {QStringLiteral("to"), SealedJSON::array(slotJSON)},
    });
    if (header.size() > 16384)
        invalidRecipients();

    // Nine bytes precede the header: 4 of magic, 1 of version and 4 of header length.
    const qsizetype prefixLength = 9 + header.size();
    QByteArray file;
    file.reserve(prefixLength + qsizetype(padded) + 16);
    file.append(magic, 4);
    file.append(char(formatVersion));
    file.append(SealedBytes::bigEndian(std::uint32_t(header.size())));
    file.append(header);

    // The plaintext: payload, the MACs in slot order, zeros up to the padded length.
    QByteArray plaintext(qsizetype(padded), '\0');
    Wipe wipePlaintext{{&plaintext}};
    char *out = plaintext.data();
    const QByteArray jsonLength = SealedBytes::bigEndian(std::uint32_t(payloadJSON.size()));
    std::memcpy(out, jsonLength.constData(), 4);
    std::memcpy(out + 4, payloadJSON.constData(), std::size_t(payloadJSON.size()));
    qsizetype at = 4 + payloadJSON.size();
    for (const Resource &resource : resources) {
        std::memcpy(out + at, resource.data.constData(), std::size_t(resource.data.size()));
        at += resource.data.size();
    }

    // HMAC over label ‖ prefix ‖ payload, one buffer for every recipient.
    QByteArray authenticated;
    // Here at equals the payload's length, so the MACs cover neither themselves nor the padding.
    // The full size is reserved because a buffer that grew would leave copies of the payload in
    // freed memory, out of the Wipe's reach.
    authenticated.reserve(qsizetype(SealedLabels::senderLabel.size()) + prefixLength + at);
    authenticated.append(SealedLabels::bytes(SealedLabels::senderLabel));
    authenticated.append(file);
    authenticated.append(plaintext.constData(), at);
    Wipe wipeAuthenticated{{&authenticated}};
    const QByteArray own = from.identity.keys().agreementPublicKey();
    for (int i = 0; i < n; ++i) {
        const QByteArray &recipient = to[std::size_t(i)].agreement;
        // Sender and recipient can each derive this secret from their own private key and the
        // other's public one. The note's id as salt gives a separate key for each note, and
        // putting the sender before the recipient in the info fixes the direction.
        QByteArray shared = from.identity.keys().sharedSecret(recipient);
        const SymmetricKey sharedKey(shared);
        zeroize(shared);
        const SymmetricKey senderKey = CryptoProvider::hkdf(
            sharedKey, randomness.id, SealedLabels::bytes(SealedLabels::senderKeyInfo) + '\0' + own + recipient);
        macs[std::size_t(randomness.positions[std::size_t(i)])] = CryptoProvider::hmac(authenticated, senderKey);
    }
    // The MAC of slot i lies 32 × i bytes after the payload, fillers included; the rest of the
    // buffer stays zero.
    for (int slot = 0; slot < slotCount; ++slot) {
        std::memcpy(out + at, macs[std::size_t(slot)].constData(), 32);
        at += 32;
    }

    const qsizetype bodyAt = file.size();
    // The earlier check left out the header, which didn't exist yet; this one is exact.
    if (bodyAt + plaintext.size() + 16 > maxFileSize)
        throw SealedNoteError(SealedNoteError::Kind::tooLarge);
    // Resize before taking pointers, since it may move the buffer. The prefix is authenticated but
    // stays readable.
    file.resize(bodyAt + plaintext.size() + 16);
    CryptoProvider::sealInto(reinterpret_cast<const std::uint8_t *>(plaintext.constData()),
                             std::size_t(plaintext.size()), contentKey,
                             reinterpret_cast<const std::uint8_t *>(randomness.nonce.constData()),
                             reinterpret_cast<const std::uint8_t *>(file.constData()), std::size_t(bodyAt),
                             reinterpret_cast<std::uint8_t *>(file.data()) + bodyAt);
    return file;
}

} // namespace tovra::SealedNote
