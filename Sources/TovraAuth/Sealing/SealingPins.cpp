/*
 * Keeps pins, remembered copies of device lists for contacts and own accounts, and judges newly
 * arrived lists against them. compare() follows the versions from the pinned one onwards and
 * classifies the result. SealingPins holds all pins in one JSON document that is loaded on first
 * use and rewritten whole after a change. While the storage cannot be read, changes collect in an
 * overlay that is replayed over the document once it loads. get() and set() take the mutex; load()
 * and store() take no lock and count on their caller holding it.
 */
#include "TovraAuth/Sealing/SealingPins.h"

#include "TovraCrypto/Primitives.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraPlatform/Log.h"

#include <algorithm>
#include <ostream>

namespace tovra {

namespace {

// Stored times count from 2001-01-01T00:00:00Z.
constexpr double epoch2001 = 978307200;

// Must stay the exact inverse of timeOf: the instant 978307260 is stored as 60 and read back by
// adding the same offset. Changing the offset would shift every time already stored.
JSONValue timeJSON(Instant t) { return JSONValue(t.secondsSince1970 - epoch2001); }

std::optional<Instant> timeOf(const JSONValue *value)
{
    if (!value || !value->numberValue())
        return std::nullopt;
    return Instant(*value->numberValue() + epoch2001);
}

JSONValue bytesJSON(const QByteArray &bytes) { return JSONValue(QString::fromLatin1(bytes.toBase64())); }

std::optional<QByteArray> bytesOf(const JSONValue *value)
{
    if (!value || !value->isString())
        return std::nullopt;
    // Strict decoding turns a damaged value into a failure instead of shortened bytes. Characters
    // outside Latin-1 become "?" in toLatin1(), which is not in the Base64 alphabet and so fails
    // as well.
    auto decoded = QByteArray::fromBase64Encoding(value->stringValue()->toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QString> stringOf(const JSONValue *value)
{
    return value ? value->stringValue() : std::nullopt;
}

// An optional member: absent is fine, present must have the type.
template <typename T, typename Read>
bool optionalMember(const JSONValue &json, const char *name, std::optional<T> &out, Read read)
{
    // Tells absence from a wrong type: without "held" the key reads and has no hold, while "held":
    // "soon" makes the read fail and the whole key with it. Dropping the value silently would turn
    // a damaged hold into no hold.
    const JSONValue *value = json.find(QString::fromLatin1(name));
    if (!value)
        return true;
    out = read(value);
    return out.has_value();
}

std::optional<SealingDevicePin::Key> keyOf(const JSONValue &json)
{
    const auto id = stringOf(json.find(QStringLiteral("id")));
    const auto agreement = bytesOf(json.find(QStringLiteral("agreement")));
    const auto signing = bytesOf(json.find(QStringLiteral("signing")));
    const auto name = stringOf(json.find(QStringLiteral("name")));
    if (!id || !agreement || !signing || !name)
        return std::nullopt;
    SealingDevicePin::Key key{*id, *agreement, *signing, *name, {}, {}};
    if (!optionalMember(json, "added", key.added, timeOf) || !optionalMember(json, "held", key.held, timeOf))
        return std::nullopt;
    return key;
}

// Matches with sameKeys() and not with full equality, because keys rebuilt from a pin do not carry
// every field of a published key.
bool containsKey(const std::vector<PublishedSealingKey> &keys, const PublishedSealingKey &key)
{
    return std::any_of(keys.begin(), keys.end(), [&](const auto &k) { return k.sameKeys(key); });
}

// One unreadable pin fails the whole map; skipping it would quietly put that person back at first
// use.
std::optional<std::map<QString, SealingDevicePin>> pinsOf(const JSONValue *json)
{
    if (!json || !json->objectValue())
        return std::nullopt;
    std::map<QString, SealingDevicePin> pins;
    for (const auto &[key, value] : *json->objectValue()) {
        auto pin = SealingDevicePin::fromJSON(value);
        if (!pin)
            return std::nullopt;
        pins.emplace(key, std::move(*pin));
    }
    return pins;
}

JSONValue pinsJSON(const std::map<QString, SealingDevicePin> &pins)
{
    JSONValue::Object object;
    for (const auto &[key, pin] : pins)
        object.insert_or_assign(key, pin.json());
    return JSONValue(std::move(object));
}

} // namespace

// ---------------------------------------------------------------- pins

SealingDevicePin::SealingDevicePin(const SealingDeviceList &list, const QString &name, Instant checked,
                                   bool compared, std::optional<Instant> confirmed,
                                   const std::map<QString, Instant> &held)
    : account(list.account()), seq(list.seq()), hash(list.hash()), name(name), checked(checked),
      compared(compared), confirmed(confirmed)
{
    // Copies each key with the end of its hold, if `held` has one under its id. Holds for ids
    // outside the list are dropped, and the key's creation time is kept as `added`.
    for (const auto &key : list.keys()) {
        const auto hold = held.find(key.id);
        keys.push_back({key.id, key.agreement, key.signing, key.name, key.created,
                        hold == held.end() ? std::nullopt : std::optional<Instant>(hold->second)});
    }
}

// Returns the holds still running at the given moment. The comparison is strict, so a hold that
// ends exactly then is already over.
std::map<QString, Instant> SealingDevicePin::held(Instant at) const
{
    std::map<QString, Instant> result;
    for (const auto &key : keys)
        if (key.held && *key.held > at)
            result[key.id] = *key.held;
    return result;
}

// Rebuilds the keys in the form compare() works with. The last field is not kept in a pin and is
// left unset.
std::vector<PublishedSealingKey> SealingDevicePin::publishedKeys() const
{
    std::vector<PublishedSealingKey> result;
    for (const auto &key : keys)
        result.push_back({key.id, key.agreement, key.signing, key.name, key.added, std::nullopt});
    return result;
}

// Unset times are omitted rather than written as null, because fromJSON treats a member that is
// present as one that must hold a number.
JSONValue SealingDevicePin::json() const
{
    JSONValue::Array keyArray;
    for (const auto &key : keys) {
        JSONValue::Object k;
        k.insert_or_assign(QStringLiteral("id"), JSONValue(key.id));
        k.insert_or_assign(QStringLiteral("agreement"), bytesJSON(key.agreement));
        k.insert_or_assign(QStringLiteral("signing"), bytesJSON(key.signing));
        k.insert_or_assign(QStringLiteral("name"), JSONValue(key.name));
        if (key.added)
            k.insert_or_assign(QStringLiteral("added"), timeJSON(*key.added));
        if (key.held)
            k.insert_or_assign(QStringLiteral("held"), timeJSON(*key.held));
        keyArray.push_back(JSONValue(std::move(k)));
    }
    JSONValue::Object object;
    object.insert_or_assign(QStringLiteral("account"), JSONValue(account));
    object.insert_or_assign(QStringLiteral("seq"), JSONValue(static_cast<long long>(seq)));
    object.insert_or_assign(QStringLiteral("hash"), bytesJSON(hash));
    object.insert_or_assign(QStringLiteral("keys"), JSONValue(std::move(keyArray)));
    object.insert_or_assign(QStringLiteral("name"), JSONValue(name));
    object.insert_or_assign(QStringLiteral("checked"), timeJSON(checked));
    object.insert_or_assign(QStringLiteral("compared"), JSONValue(compared));
    if (confirmed)
        object.insert_or_assign(QStringLiteral("confirmed"), timeJSON(*confirmed));
    return JSONValue(std::move(object));
}

// Accepts a pin only if every required member is present with the right type; a single bad key
// rejects the pin too, so a pin never comes back with fewer keys than were written.
std::optional<SealingDevicePin> SealingDevicePin::fromJSON(const JSONValue &json)
{
    const auto account = stringOf(json.find(QStringLiteral("account")));
    const JSONValue *seq = json.find(QStringLiteral("seq"));
    const auto hash = bytesOf(json.find(QStringLiteral("hash")));
    const JSONValue *keys = json.find(QStringLiteral("keys"));
    const auto name = stringOf(json.find(QStringLiteral("name")));
    const auto checked = timeOf(json.find(QStringLiteral("checked")));
    const JSONValue *compared = json.find(QStringLiteral("compared"));
    if (!account || !seq || !seq->integerValue() || !hash || !keys || !keys->arrayValue() || !name || !checked
        || !compared || !compared->boolValue())
        return std::nullopt;
    SealingDevicePin pin;
    pin.account = *account;
    pin.seq = *seq->integerValue();
    pin.hash = *hash;
    pin.name = *name;
    pin.checked = *checked;
    pin.compared = *compared->boolValue();
    if (!optionalMember(json, "confirmed", pin.confirmed, timeOf))
        return std::nullopt;
    // A list holds at most ten keys; a document with more is not ours.
    if (keys->arrayValue()->size() > std::size_t(SealingDeviceList::maxKeys))
        return std::nullopt;
    for (const JSONValue &k : *keys->arrayValue()) {
        auto key = keyOf(k);
        if (!key)
            return std::nullopt;
        pin.keys.push_back(std::move(*key));
    }
    return pin;
}

void PrintTo(const SealingDevicePin &pin, std::ostream *os)
{
    *os << "SealingDevicePin(" << pin.account.toStdString() << ", seq " << pin.seq << ", " << pin.keys.size()
        << " keys)";
}

// ---------------------------------------------------------------- comparison

SealingDeviceChange SealingDeviceChange::changed(std::vector<PublishedSealingKey> added,
                                                 std::vector<PublishedSealingKey> removed,
                                                 std::vector<QString> approvedBy)
{
    return {Kind::changed, std::move(added), std::move(removed), std::move(approvedBy)};
}

SealingDeviceChange SealingDeviceChange::replaced(std::vector<PublishedSealingKey> added,
                                                  std::vector<PublishedSealingKey> removed)
{
    // The approvers stay empty: this result means that the step from the pinned list could not be
    // fully traced to devices already on it.
    return {Kind::replaced, std::move(added), std::move(removed), {}};
}

SealingDeviceChange SealingDeviceChange::older(std::vector<PublishedSealingKey> added,
                                               std::vector<PublishedSealingKey> removed)
{
    return {Kind::older, std::move(added), std::move(removed), {}};
}

// Needs the lists in rising order, as SealingKeyAnswers::person delivers them. It first works out
// which keys differ between pin and newest list, then checks that each later version follows the
// one before and was signed by a device on that earlier version. The difference says what changed;
// the walk says whether to call it changed or replaced.
SealingDeviceChange SealingDeviceChange::compare(const std::optional<SealingDevicePin> &pin,
                                                 const std::vector<SealingDeviceList> &lists)
{
    // Tested before the pin, so an answer without lists counts as unchanged even for someone who
    // has no pin yet.
    if (lists.empty())
        return unchanged();
    if (!pin)
        return firstUse();
    const SealingDeviceList &latest = lists.back();
    const std::vector<PublishedSealingKey> pinned = pin->publishedKeys();
    std::vector<PublishedSealingKey> added, removed;
    // Only the two ends are compared: a device added in version 6 and gone again in version 7
    // shows up in neither vector when the pin is at 5.
    for (const auto &key : latest.keys())
        if (!containsKey(pinned, key))
            added.push_back(key);
    for (const auto &key : pinned)
        if (!containsKey(latest.keys(), key))
            removed.push_back(key);
    // Must come before the walk, which assumes that the newest list is at least as new as the pin.
    if (latest.seq() < pin->seq)
        return older(added, removed);

    std::size_t start = 0;
    // Looks for the pinned version among the lists. With the pin at 5 and lists 4, 5, 6, the match
    // at index 1 sets start to 2 and the walk begins with 6. If 5 is absent, start stays 0 and the
    // first list itself has to be version 6.
    for (std::size_t i = 0; i < lists.size(); ++i)
        if (lists[i].seq() == pin->seq) {
            // The same sequence number with another hash is a different list under the pinned
            // version's number, so nothing after it can be linked to the pin.
            if (lists[i].hash() != pin->hash)
                return replaced(added, removed);
            start = i + 1;
            break;
        }
    std::int64_t seq = pin->seq;
    QByteArray hash = pin->hash;
    std::vector<PublishedSealingKey> previous = pinned;
    std::vector<QString> approvedBy;
    bool allApproved = true;
    for (std::size_t i = start; i < lists.size(); ++i) {
        const SealingDeviceList &list = lists[i];
        // Each version must be numbered one higher and name its predecessor's hash. From a pin at
        // 5, a lone version 7 fails because 7 is not 6, even if its keys are identical.
        if (list.seq() != seq + 1 || list.prev() != hash)
            return replaced(added, removed);
        // The signer is looked up in the version before, not in the list being checked; otherwise
        // a new device could approve its own arrival. Id and signing key must both match.
        const auto signer = std::find_if(previous.begin(), previous.end(), [&](const auto &k) {
            return k.id == list.by() && k.signing == list.signer();
        });
        if (signer == previous.end())
            allApproved = false;
        else if (std::find(approvedBy.begin(), approvedBy.end(), signer->name) == approvedBy.end())
            approvedBy.push_back(signer->name);
        seq = list.seq();
        hash = list.hash();
        // Moves on so that a device added in this version may sign the next one.
        previous = list.keys();
    }
    if (!added.empty() || !removed.empty())
        return allApproved ? changed(added, removed, approvedBy) : replaced(added, removed);
    // Equal keys are not enough: if a version in between was signed by no device of its
    // predecessor, the result is replaced with nothing added or removed.
    return allApproved ? unchanged() : replaced({}, {});
}

void PrintTo(const SealingDeviceChange &change, std::ostream *os)
{
    // Indexed by the numeric value of the kind, so the order here must follow the order of the
    // enumerators.
    static const char *const names[] = {"changed", "replaced", "older", "firstUse", "unchanged"};
    *os << names[int(change.kind)] << "(+" << change.added.size() << ", -" << change.removed.size() << ", by "
        << change.approvedBy.size() << ")";
}

// ---------------------------------------------------------------- storage

std::optional<QByteArray> MemorySealingPinStorage::read()
{
    std::lock_guard lock(m_mutex);
    return m_stored;
}

void MemorySealingPinStorage::write(const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    m_stored = data;
}

QByteArray SealingPins::Record::encoded() const
{
    JSONValue::Object object;
    object.insert_or_assign(QStringLiteral("contacts"), pinsJSON(contacts));
    object.insert_or_assign(QStringLiteral("own"), pinsJSON(own));
    return JSONValue(std::move(object)).encoded();
}

// Both maps must be present and readable, even if they hold no pins; otherwise the document counts
// as unreadable as a whole.
std::optional<SealingPins::Record> SealingPins::Record::decode(const QByteArray &bytes)
{
    JSONValue json;
    try {
        json = JSONValue::decode(bytes);
    } catch (const JSONError &) {
        return std::nullopt;
    } catch (const TooDeeplyNested &) {
        return std::nullopt;
    }
    auto contacts = pinsOf(json.find(QStringLiteral("contacts")));
    auto own = pinsOf(json.find(QStringLiteral("own")));
    if (!contacts || !own)
        return std::nullopt;
    return Record{std::move(*contacts), std::move(*own)};
}

// An entry without a pin stands for a removal and erases the stored one, while keys the overlay
// does not mention keep their stored pin.
void SealingPins::Overlay::apply(Record &record) const
{
    const auto merge = [](std::map<QString, SealingDevicePin> &into, const auto &changes) {
        for (const auto &[key, pin] : changes) {
            if (pin)
                into.insert_or_assign(key, *pin);
            else
                into.erase(key);
        }
    };
    merge(record.contacts, contacts);
    merge(record.own, own);
}

SealingPins::SealingPins(std::shared_ptr<SealingPinStorage> storage) : m_storage(std::move(storage)) {}

// Returns the cached record, reading it first if needed, or null when the storage throws. The
// record stays unset in that case, so the next call tries again. Storage that reads but holds
// nothing gives an empty record.
SealingPins::Record *SealingPins::load()
{
    if (m_record)
        return &*m_record;
    std::optional<QByteArray> bytes;
    try {
        bytes = m_storage->read();
    } catch (const AppError &) {
        return nullptr;
    }
    Record record;
    if (bytes) {
        if (auto decoded = Record::decode(*bytes)) {
            record = std::move(*decoded);
        } else {
            // Damaged or not ours: everyone is at first use again, and the next write replaces it.
            if (!m_toldUnreadable)
                qCWarning(logAccount) << "SEALING_PINS_UNREADABLE";
            m_toldUnreadable = true;
        }
    }
    m_record = std::move(record);
    // Overlay entries were set while the document could not be read, so they are newer and win
    // over it. The overlay is cleared once merged, as replaying it later would undo newer changes.
    if (!m_overlay.empty()) {
        m_overlay.apply(*m_record);
        m_overlay = {};
        store();
    }
    return &*m_record;
}

// Needs a loaded record. It writes the complete record each time, so one successful write also
// catches up on changes whose own writes failed.
void SealingPins::store()
{
    try {
        m_storage->write(m_record->encoded());
    } catch (const AppError &) {
        // The change lives in memory until a later write succeeds.
    }
}

// The two member pointers choose contacts or own accounts, in the record and in the overlay alike,
// so both kinds share one path. They must name the same kind, or reads would switch maps when the
// storage fails.
std::optional<SealingDevicePin> SealingPins::get(Map Record::*map, OverlayMap Overlay::*overlay, const QString &key)
{
    std::lock_guard lock(m_mutex);
    if (Record *record = load()) {
        const auto found = ((*record).*map).find(key);
        return found == ((*record).*map).end() ? std::nullopt : std::optional(found->second);
    }
    const auto found = (m_overlay.*overlay).find(key);
    return found == (m_overlay.*overlay).end() ? std::nullopt : found->second;
}

void SealingPins::set(Map Record::*map, OverlayMap Overlay::*overlay, const QString &key,
                      const std::optional<SealingDevicePin> &pin)
{
    std::lock_guard lock(m_mutex);
    // With a record, the change goes to memory first and then to storage. Without one it waits in
    // the overlay, and a removal is noted there as an entry without a pin; merely dropping the
    // entry would let the stored pin return after the next load.
    if (Record *record = load()) {
        if (pin)
            ((*record).*map).insert_or_assign(key, *pin);
        else
            ((*record).*map).erase(key);
        store();
        return;
    }
    (m_overlay.*overlay).insert_or_assign(key, pin);
}

std::optional<SealingDevicePin> SealingPins::contact(const QString &email)
{
    return get(&Record::contacts, &Overlay::contacts, email);
}

void SealingPins::setContact(const std::optional<SealingDevicePin> &pin, const QString &email)
{
    set(&Record::contacts, &Overlay::contacts, email, pin);
}

std::optional<SealingDevicePin> SealingPins::own(const QString &account)
{
    return get(&Record::own, &Overlay::own, account);
}

void SealingPins::setOwn(const std::optional<SealingDevicePin> &pin, const QString &account)
{
    set(&Record::own, &Overlay::own, account, pin);
}

} // namespace tovra
