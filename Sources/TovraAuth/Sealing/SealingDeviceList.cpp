/*
 * Reads, writes and judges signed device lists and the confirmations that devices give them. Both
 * kinds exist as one canonical JSON text plus a signature. Their constructors parse the text,
 * check each member, encode it again to prove it canonical and verify the signature; make builds
 * the text, has it signed and goes through the same constructor. Lists form a chain through
 * sequence number and hash, which precedes and approver follow, and SealingListVouching weighs
 * confirmations to decide which new devices are still on hold.
 */
#include "TovraAuth/Sealing/SealingDeviceList.h"

#include "TovraAuth/Account/AccountTypes.h"
#include "TovraAuth/Sealing/SealingKeyEncoding.h"
#include "TovraAuth/Sealing/SealingLabels.h"
#include "TovraCore/PlainEmail.h"
#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/P256.h"
#include "TovraCrypto/Primitives.h"
#include "TovraFoundation/JSONValue.h"

#include <algorithm>
#include <ostream>
#include <set>

namespace tovra {

namespace {

constexpr int maxDepth = 192;

// Not returning lets the readers below use a value directly after its check.
[[noreturn]] void invalid() { throw SealingListProblem(SealingListProblem::Kind::invalid); }

QByteArray number(std::int64_t value) { return QByteArray::number(qlonglong(value)); }

// Gives the quoted name with its colon, so encode only has to place values and commas.
QByteArray member(const char *name) { return CanonicalJSON::string(QString::fromLatin1(name)) + ':'; }

QByteArray binary(const QByteArray &bytes) { return CanonicalJSON::string(SealingKeyEncoding::base64URL(bytes)); }

// The object of a canonical text with exactly `count` members.
JSONValue::Object objectOf(const QByteArray &text, std::size_t count)
{
    JSONValue value;
    try {
        value = JSONValue::decode(text, maxDepth);
    } catch (const JSONError &) {
        invalid();
    } catch (const TooDeeplyNested &) {
        invalid();
    }
    const JSONValue::Object *object = value.objectValue();
    // Callers look up as many different names as they count here, so an object that passes has no
    // unknown member: one too many fails here, one missing fails in at.
    if (!object || object->size() != count)
        invalid();
    return *object;
}

const JSONValue &at(const JSONValue::Object &object, const char *name)
{
    const auto found = object.find(QString::fromLatin1(name));
    if (found == object.end())
        invalid();
    return found->second;
}

// The lower bound is inclusive: with a least of 1, a value of 1 passes and 0 is refused.
std::int64_t integerAt(const JSONValue::Object &object, const char *name, std::int64_t least)
{
    const auto value = at(object, name).integerValue();
    if (!value || *value < least)
        invalid();
    return *value;
}

QString stringAt(const JSONValue::Object &object, const char *name)
{
    auto value = at(object, name).stringValue();
    if (!value)
        invalid();
    return *value;
}

QString accountAt(const JSONValue::Object &object)
{
    QString account = stringAt(object, "account");
    // An address that normalising would change is refused, not corrected. Correcting it would make
    // the account differ from the signed text.
    if (PlainEmail::normalized(account) != account)
        invalid();
    return account;
}

QByteArray bytesAt(const JSONValue::Object &object, const char *name, qsizetype size)
{
    const auto bytes = SealingKeyEncoding::data(stringAt(object, name));
    if (!bytes || bytes->size() != size)
        invalid();
    return *bytes;
}

QByteArray pointAt(const JSONValue::Object &object, const char *name)
{
    const auto bytes = SealingKeyEncoding::point(stringAt(object, name));
    if (!bytes)
        invalid();
    return *bytes;
}

QByteArray signingInput(std::string_view label, const QByteArray &text)
{
    // The label binds a signature to one purpose: text signed under one label doesn't verify under
    // a different one. The zero byte marks where the label ends.
    return SealingLabels::bytes(label) + '\0' + text;
}

void verify(std::string_view label, const QByteArray &signer, const QByteArray &signature, const QByteArray &text)
{
    try {
        if (!P256Signature::isValid(P256PublicKey::fromX963(signer), signature, signingInput(label, text)))
            invalid();
    } catch (const P256Point::Failure &) {
        // Signer bytes that don't give a usable key end as the same problem as a wrong signature,
        // so callers handle one exception type.
        invalid();
    }
}

bool listsSigner(const std::vector<PublishedSealingKey> &keys, const QString &id, const QByteArray &signing)
{
    // Both must match: a listed id with a different signing key doesn't count as that device.
    return std::any_of(keys.begin(), keys.end(), [&](const auto &k) { return k.id == id && k.signing == signing; });
}

// Shared by both transport forms, which differ only in the name of the text member. The
// constructor called through make does the real validation; its SealingListProblem becomes none
// here, so a bad object from outside is dropped without an exception.
template <typename T, typename Make>
std::optional<T> fromTransportObject(const JSONValue &transport, const char *textMember, Make make)
{
    const JSONValue *text = transport.find(QString::fromLatin1(textMember));
    const JSONValue *sig = transport.find(QStringLiteral("sig"));
    if (!text || !sig || !text->isString() || !sig->isString())
        return std::nullopt;
    const auto signature = SealingKeyEncoding::data(*sig->stringValue());
    if (!signature)
        return std::nullopt;
    try {
        return make(text->stringValue()->toUtf8(), *signature);
    } catch (const SealingListProblem &) {
        return std::nullopt;
    }
}

} // namespace

const char *SealingListProblem::what() const noexcept
{
    return m_kind == Kind::invalid ? "invalid" : "tooManyKeys";
}

QByteArray CanonicalJSON::string(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    // Going by code point, not by UTF-16 unit, keeps a surrogate pair together as one UTF-8
    // sequence.
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20)
                out += "\\u" + QByteArray::number(uint(c), 16).rightJustified(4, '0');
            else
                out += QString::fromUcs4(&c, 1).toUtf8();
        }
    }
    out += '"';
    return out;
}

// ---------------------------------------------------------------- confirmations

SealingListConfirmation::SealingListConfirmation(const QByteArray &text, const QByteArray &signature)
{
    if (signature.size() != 64)
        invalid();
    const JSONValue::Object object = objectOf(text, 7);
    if (integerAt(object, "v", 1) != 1)
        invalid();
    m_account = accountAt(object);
    m_seq = integerAt(object, "seq", 1);
    m_hash = bytesAt(object, "hash", 32);
    const std::int64_t time = integerAt(object, "time", 0);
    m_by = stringAt(object, "by");
    // Called for its check alone: the id must decode to 16 bytes, while m_by keeps the text form
    // used for comparisons.
    bytesAt(object, "by", 16);
    m_signer = pointAt(object, "signer");
    // Encoding what was read must give back the same bytes. This refuses added spaces, another
    // member order or other escapes, so one statement has exactly one text.
    if (encode(m_account, m_seq, m_hash, time, m_by, m_signer) != text)
        invalid();
    verify(SealingLabels::confirmation, m_signer, signature, text);
    m_text = text;
    m_signature = signature;
    m_time = Instant::fromMillis(time);
}

std::optional<SealingListConfirmation> SealingListConfirmation::fromTransport(const JSONValue &transport)
{
    return fromTransportObject<SealingListConfirmation>(
        transport, "confirmation",
        [](const QByteArray &text, const QByteArray &sig) { return SealingListConfirmation(text, sig); });
}

JSONValue SealingListConfirmation::transport() const
{
    JSONValue::Object object;
    // The text travels exactly as it was signed; the receiver checks the signature over these
    // bytes.
    object.insert_or_assign(QStringLiteral("confirmation"), JSONValue(QString::fromUtf8(m_text)));
    object.insert_or_assign(QStringLiteral("sig"), JSONValue(SealingKeyEncoding::base64URL(m_signature)));
    return JSONValue(std::move(object));
}

SealingListConfirmation SealingListConfirmation::make(const SealingDeviceList &list, Instant time, const QString &by,
                                                      const QByteArray &signer, const SealingSign &sign)
{
    const QByteArray text = encode(list.account(), list.seq(), list.hash(), time.millis(), by, signer);
    const QByteArray signature = sign(signingInput(SealingLabels::confirmation, text));
    // The constructor checks the fresh text and signature like received ones, so a wrong signer or
    // a failed signature throws here and never leaves as a confirmation.
    return SealingListConfirmation(text, signature);
}

QByteArray SealingListConfirmation::encode(const QString &account, std::int64_t seq, const QByteArray &hash,
                                           std::int64_t timeMillis, const QString &by, const QByteArray &signer)
{
    // The order of the members is part of the format: the constructor compares its input with this
    // output, so both sides must write the same order.
    return "{" + member("v") + "1," + member("account") + CanonicalJSON::string(account) + ',' + member("seq")
        + number(seq) + ',' + member("hash") + binary(hash) + ',' + member("time") + number(timeMillis) + ','
        + member("by") + CanonicalJSON::string(by) + ',' + member("signer") + binary(signer) + '}';
}

bool SealingListConfirmation::vouches(const SealingDeviceList &list) const
{
    // Tests only the account and that the signer is a device of the list. Sequence and hash are
    // left to confirms, so a confirmation of another version can vouch too.
    return m_account == list.account() && listsSigner(list.keys(), m_by, m_signer);
}

bool SealingListConfirmation::confirms(const SealingDeviceList &list) const
{
    // The hash is needed beside the sequence number, because two different lists could carry the
    // same number.
    return m_seq == list.seq() && m_hash == list.hash() && vouches(list);
}

// ---------------------------------------------------------------- published keys

std::optional<PublishedSealingKey> PublishedSealingKey::fromJSON(const JSONValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    // Missing members and those that aren't strings read as empty text. For the id this fails the
    // size check below; a missing name is merely empty.
    const auto text = [&](const char *name) -> QString {
        const JSONValue *value = json.find(QString::fromLatin1(name));
        return value && value->isString() ? *value->stringValue() : QString();
    };
    PublishedSealingKey key;
    const auto id = SealingKeyEncoding::data(text("id"));
    const auto agreement = SealingKeyEncoding::point(text("agreement"));
    const auto signing = SealingKeyEncoding::point(text("signing"));
    if (!id || id->size() != 16 || !agreement || !signing)
        return std::nullopt;
    key.id = text("id");
    key.agreement = *agreement;
    key.signing = *signing;
    key.name = AccountProfile::clean(text("name"));
    // The JSON time is in milliseconds: 1500 becomes 1.5 seconds. A missing or non-numeric time
    // leaves the key without one and doesn't reject it.
    if (const JSONValue *created = json.find(QStringLiteral("created")); created && created->numberValue())
        key.created = Instant(*created->numberValue() / 1000.0);
    // A confirmation that doesn't validate is dropped, and the key itself is still returned.
    if (const JSONValue *confirmation = json.find(QStringLiteral("confirmation")))
        key.confirmation = SealingListConfirmation::fromTransport(*confirmation);
    return key;
}

bool PublishedSealingKey::sameKeys(const PublishedSealingKey &other) const
{
    return id == other.id && agreement == other.agreement && signing == other.signing;
}

// ---------------------------------------------------------------- device lists

SealingDeviceList::SealingDeviceList(const QByteArray &text, const QByteArray &signature)
{
    if (signature.size() != 64)
        invalid();
    const JSONValue::Object object = objectOf(text, 8);
    if (integerAt(object, "v", 1) != 1)
        invalid();
    m_account = accountAt(object);
    m_seq = integerAt(object, "seq", 1);
    const QString prev = stringAt(object, "prev");
    const std::int64_t time = integerAt(object, "time", 0);
    m_by = stringAt(object, "by");
    bytesAt(object, "by", 16);
    m_signer = pointAt(object, "signer");
    const JSONValue::Array *keys = at(object, "keys").arrayValue();
    if (!keys)
        invalid();
    // The first list has no predecessor and must say so with an empty prev; each later one must
    // name a 32-byte hash.
    if (m_seq == 1) {
        if (!prev.isEmpty())
            invalid();
    } else {
        m_prev = bytesAt(object, "prev", 32);
    }
    std::vector<std::int64_t> added;
    for (const JSONValue &entry : *keys) {
        const JSONValue::Object *keyObject = entry.objectValue();
        // The five are id, agreement, signing, name and added, all of which are required by the
        // checks that follow.
        if (!keyObject || keyObject->size() != 5)
            invalid();
        auto key = PublishedSealingKey::fromJSON(entry);
        if (!key)
            invalid();
        const std::int64_t addedMillis = integerAt(*keyObject, "added", 0);
        // fromJSON has cleaned the name. A signed name that cleaning would change is refused, so
        // the name shown is the name signed.
        if (stringAt(*keyObject, "name") != key->name)
            invalid();
        // fromJSON looks for "created", but a list entry calls its time "added", so the time is
        // set here.
        key->created = Instant::fromMillis(addedMillis);
        key->confirmation.reset();
        m_keys.push_back(std::move(*key));
        added.push_back(addedMillis);
    }
    // Must come before the loop below, which stops at the first matching id and so relies on ids
    // being unique. Its failure is tooManyKeys, not invalid.
    checkKeys(m_keys);
    // A signer that isn't among the keys passes here, so a list can be signed by a device it no
    // longer contains. If the id is listed, though, its signing key must be the one that signed.
    for (const auto &key : m_keys)
        if (key.id == m_by) {
            if (key.signing != m_signer)
                invalid();
            break;
        }
    // This proves only that the holder of the named signing key signed the text. Whether that key
    // may change the account's list is answered by approver on the preceding list.
    verify(SealingLabels::deviceList, m_signer, signature, text);
    // The exact members as written, not only as read: the canonical form is one text.
    std::vector<PublishedSealingKey> written = m_keys;
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i].created = Instant::fromMillis(added[i]);
    if (encode(m_account, m_seq, m_prev, time, m_by, m_signer, written) != text)
        invalid();
    m_text = text;
    m_signature = signature;
    m_time = Instant::fromMillis(time);
}

std::optional<SealingDeviceList> SealingDeviceList::fromTransport(const JSONValue &transport)
{
    return fromTransportObject<SealingDeviceList>(
        transport, "list", [](const QByteArray &text, const QByteArray &sig) { return SealingDeviceList(text, sig); });
}

JSONValue SealingDeviceList::transport() const
{
    JSONValue::Object object;
    object.insert_or_assign(QStringLiteral("list"), JSONValue(QString::fromUtf8(m_text)));
    object.insert_or_assign(QStringLiteral("sig"), JSONValue(SealingKeyEncoding::base64URL(m_signature)));
    return JSONValue(std::move(object));
}

SealingDeviceList SealingDeviceList::make(const QString &account, std::int64_t seq, const QByteArray &prev,
                                          Instant time, const QString &by, const QByteArray &signer,
                                          const std::vector<PublishedSealingKey> &keys, const SealingSign &sign)
{
    // Checked before signing, so no signature is requested for a set of keys that the constructor
    // would refuse.
    checkKeys(keys);
    const QByteArray text = encode(account, seq, prev, time.millis(), by, signer, keys);
    const QByteArray signature = sign(signingInput(SealingLabels::deviceList, text));
    return SealingDeviceList(text, signature);
}

SealingDeviceList SealingDeviceList::successor(const std::vector<PublishedSealingKey> &keys, Instant time,
                                               const QString &by, const QByteArray &signer,
                                               const SealingSign &sign) const
{
    // A list with sequence 4 yields one with sequence 5 whose prev is the hash of this text. The
    // signer isn't compared with this list's keys here; approver does that.
    return make(m_account, m_seq + 1, hash(), time, by, signer, keys, sign);
}

QByteArray SealingDeviceList::encode(const QString &account, std::int64_t seq, const QByteArray &prev,
                                     std::int64_t timeMillis, const QString &by, const QByteArray &signer,
                                     const std::vector<PublishedSealingKey> &keys)
{
    // An empty prev is written as an empty string, the form the constructor demands for sequence
    // 1.
    QByteArray out = "{" + member("v") + "1," + member("account") + CanonicalJSON::string(account) + ','
        + member("seq") + number(seq) + ',' + member("prev")
        + (prev.isEmpty() ? QByteArray("\"\"") : binary(prev)) + ',' + member("time") + number(timeMillis) + ','
        + member("by") + CanonicalJSON::string(by) + ',' + member("signer") + binary(signer) + ',' + member("keys")
        + '[';
    bool first = true;
    for (const auto &key : keys) {
        if (!first)
            out += ',';
        first = false;
        // Keys are written in the order given, so the same keys in another order make a different
        // text and hash. A key without a creation time gets 0, and its confirmation isn't written.
        out += "{" + member("id") + CanonicalJSON::string(key.id) + ',' + member("agreement") + binary(key.agreement)
            + ',' + member("signing") + binary(key.signing) + ',' + member("name") + CanonicalJSON::string(key.name)
            + ',' + member("added") + number(key.created ? key.created->millis() : 0) + '}';
    }
    return out + "]}";
}

void SealingDeviceList::checkKeys(const std::vector<PublishedSealingKey> &keys)
{
    const auto tooMany = [] { return SealingListProblem(SealingListProblem::Kind::tooManyKeys); };
    if (keys.size() > std::size_t(maxKeys))
        throw tooMany();
    std::set<QString> ids;
    std::set<QByteArray> agreements, signings;
    // Sharing any one of id, agreement key or signing key with an earlier entry is enough to be
    // refused. Duplicates raise the same problem as an excess of keys.
    for (const auto &key : keys)
        if (!ids.insert(key.id).second || !agreements.insert(key.agreement).second
            || !signings.insert(key.signing).second)
            throw tooMany();
}

// Only the text is hashed, not the signature, so signing the same text again leaves the links of
// the chain intact.
QByteArray SealingDeviceList::hash() const { return CryptoProvider::sha256(m_text); }

bool SealingDeviceList::precedes(const SealingDeviceList &next) const
{
    // Tests the link alone: next number, hash of this text, same account. Who signed the next list
    // is not considered.
    return next.m_seq == m_seq + 1 && next.m_prev == hash() && next.m_account == m_account;
}

std::optional<PublishedSealingKey> SealingDeviceList::approver(const SealingDeviceList &next) const
{
    if (!precedes(next))
        return std::nullopt;
    // The signer is looked up in this older list. A new device therefore can't approve itself
    // merely by appearing in the list it signed.
    for (const auto &key : m_keys)
        if (key.id == next.m_by && key.signing == next.m_signer)
            return key;
    return std::nullopt;
}

bool SealingDeviceList::lists(const PublishedSealingKey &key) const
{
    // Name, creation time and confirmation play no part in the comparison.
    return lists(key.id, key.agreement, key.signing);
}

bool SealingDeviceList::lists(const QString &id, const QByteArray &agreement, const QByteArray &signing) const
{
    return std::any_of(m_keys.begin(), m_keys.end(), [&](const auto &k) {
        return k.id == id && k.agreement == agreement && k.signing == signing;
    });
}

// ---------------------------------------------------------------- vouching

SealingListVouching SealingListVouching::of(const SealingDeviceList &list,
                                            const std::vector<SealingListConfirmation> &confirmations,
                                            const std::map<QString, Instant> &joined, Instant now)
{
    SealingListVouching result;
    std::vector<QString> vouchers;
    const auto listed = [&](const QString &id, const QByteArray &signer) { return listsSigner(list.keys(), id, signer); };
    // The list's own signature counts as the first voucher, but only if the list still contains
    // its signer. Otherwise lastVouched stays empty until a confirmation fits.
    if (listed(list.by(), list.signer())) {
        vouchers.push_back(list.by());
        result.lastVouched = list.time();
    }
    // Computed once before the loop, since each call of hash() runs SHA-256 over the whole text.
    const QByteArray hash = list.hash();
    for (const auto &c : confirmations) {
        if (c.account() != list.account() || !listed(c.by(), c.signer()))
            continue;
        // A listed device that confirms a higher number has seen a later list than this one. That
        // is recorded before the next check skips the confirmation, which doesn't vouch for this
        // version.
        if (c.seq() > list.seq())
            result.newerVouched = true;
        if (c.seq() != list.seq() || c.hash() != hash)
            continue;
        // A device counts once however many confirmations it sent, but each of them can still move
        // lastVouched forward.
        if (std::find(vouchers.begin(), vouchers.end(), c.by()) == vouchers.end())
            vouchers.push_back(c.by());
        if (!result.lastVouched || c.time() > *result.lastVouched)
            result.lastVouched = c.time();
    }
    for (const auto &key : list.keys()) {
        // A key without a known joining time is never held.
        const auto join = joined.find(key.id);
        if (join == joined.end())
            continue;
        const Instant end = join->second.adding(hold);
        // The hold ends exactly at its end time: now equal to end is already free.
        if (!(now < end))
            continue;
        int earlier = 0;
        for (const auto &voucher : vouchers) {
            if (voucher == key.id)
                continue;
            const auto theirs = joined.find(voucher);
            // A voucher without a known joining time counts as earlier; one that joined at the
            // same moment doesn't. The key's own voice was skipped above, so a new device can't
            // help to release itself.
            if (theirs == joined.end() || theirs->second < join->second)
                ++earlier;
        }
        // Two earlier vouchers lift the hold at once. For a key that joined at 100, vouchers from
        // 50 and 70 release it; vouchers from 50 and 200 count as one, and it stays held until
        // end.
        if (earlier < 2)
            result.held[key.id] = end;
    }
    return result;
}

void PrintTo(const PublishedSealingKey &key, std::ostream *os) { *os << "PublishedSealingKey(" << key.id.toStdString() << ")"; }

void PrintTo(const SealingDeviceList &list, std::ostream *os)
{
    *os << "SealingDeviceList(" << list.account().toStdString() << ", seq " << list.seq() << ")";
}

} // namespace tovra
