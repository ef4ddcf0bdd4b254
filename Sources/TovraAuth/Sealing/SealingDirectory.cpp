/*
 * Decides which sealing keys of a contact to use, by weighing the device lists that the account
 * service returns against a stored pin of a list accepted before. Work on pins runs as jobs on
 * m_queue: lookUp() serves sending and check() serves receiving. Both answer from a recent pin or
 * else call fetch(), compare the result with the pin and rate it in vouching(). An unchanged list
 * renews the pin on either path. A first or changed list stays unpinned in lookUp() until the
 * caller passes its Recipient to trust(), while check() also pins a first list and one that only
 * lost devices.
 */
#include "TovraAuth/Sealing/SealingDirectory.h"

#include "TovraAuth/Account/AccountClient.h"
#include "TovraCore/PlainEmail.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"

#include <algorithm>
#include <ostream>

namespace tovra {

namespace {

// Seconds from then to now, negative when then is the later one.
double since(Instant now, Instant then) { return now.secondsSince1970 - then.secondsSince1970; }

// The key's name in the keys, empty when none has that id.
QString nameOf(const std::vector<PublishedSealingKey> &keys, const QString &id)
{
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const auto &k) { return k.id == id; });
    return found == keys.end() ? QString() : found->name;
}

} // namespace

// Leaves out keys still on hold, matched by id and kept in order: keys a, b, c with b in held give
// a, c. A device that joined at second 1000 and lacks two earlier vouchers is held until second
// 87400.
std::vector<PublishedSealingKey> SealingDirectory::Recipient::sealedTo() const
{
    std::vector<PublishedSealingKey> out;
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(out), [&](const auto &k) { return !held.count(k.id); });
    return out;
}

// An empty clock falls back to the system time, so callers need to pass one only to control time.
// The queued jobs capture this, so the directory has to outlive them.
SealingDirectory::SealingDirectory(std::shared_ptr<AccountClient> account, std::shared_ptr<SealingPins> pins, Clock clock)
    : m_account(std::move(account)), m_pins(std::move(pins)), m_clock(clock ? std::move(clock) : Clock(&Instant::now)),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("sealing-directory")))
{
}

SealingDirectory::~SealingDirectory() = default;

// Needs a contact with at least one list; both callers check that first.
SealingDirectory::Vouching SealingDirectory::vouching(const std::optional<SealingDevicePin> &pin,
                                                      const SealingContact &contact, Instant now) const
{
    const SealingDeviceList &latest = contact.lists.back();
    Vouching v{SealingListVouching::of(latest, contact.confirmations.value_or(std::vector<SealingListConfirmation>()),
                                       contact.joined, now),
               false};
    // A confirmation time remembered in the pin counts only for the same list text, hence the hash
    // test, and only when the answer carries no later one. After a version change the old time is
    // dropped, although it still makes counts true below.
    if (pin && pin->confirmed && pin->hash == latest.hash()
        && (!v.vouching.lastVouched || *pin->confirmed >= *v.vouching.lastVouched))
        v.vouching.lastVouched = pin->confirmed;
    // Only people whose devices confirm at all can be unvouched.
    const bool counts = (pin && pin->confirmed) || (contact.confirmations && !contact.confirmations->empty());
    // Without a confirmed pin or any confirmation, an old list signature alone doesn't raise the
    // flag. Once either exists, a missing vouch is treated like an expired one.
    v.unvouched = counts && (!v.vouching.lastVouched || since(now, *v.vouching.lastVouched) > vouchedWithin);
    return v;
}

// Sends the pinned seq along under the address, or an empty map when there is no pin. Errors
// surface here as exceptions: lookUp() lets them pass into its future, check() sorts them into
// results.
std::vector<SealingContact> SealingDirectory::fetch(const QString &email, const std::optional<SealingDevicePin> &pin)
{
    std::map<QString, std::int64_t> sinceSeq;
    if (pin)
        sinceSeq[email] = pin->seq;
    return resultOf(m_account->lookUpSealingKeys({email}, sinceSeq));
}

void SealingDirectory::pinList(const QString &email, const SealingDeviceList &list, const QString &name, Instant now,
                               bool compared, std::optional<Instant> confirmed, const std::map<QString, Instant> &held)
{
    m_pins->setContact(SealingDevicePin(list, name, now, compared, confirmed, held), email);
}

// ---------------------------------------------------------------- recipients

QFuture<std::optional<SealingDirectory::Recipient>> SealingDirectory::recipient(const QString &email, bool refresh)
{
    // Guards m_running, since callers may arrive on different threads while a look-up is in
    // progress.
    std::lock_guard lock(m_mutex);
    // Two spellings of one address share a look-up, but a refresh never joins a plain one, which
    // might answer from the pin. A malformed address is keyed by its raw text and fails later in
    // lookUp().
    const auto key = std::pair(PlainEmail::normalized(email).value_or(email), refresh);
    const auto running = m_running.find(key);
    // Callers of one look-up each get a future of their own to continue.
    if (running != m_running.end() && !running->second.isFinished())
        return ownFuture(running->second);
    // Finished look-ups are dropped, not reused as a cache; how long an answer stays good is
    // decided by the pin's checked time.
    std::erase_if(m_running, [](const auto &entry) { return entry.second.isFinished(); });
    auto future = m_queue->async([this, email, refresh] { return lookUp(email, refresh); });
    m_running.insert_or_assign(key, future);
    return ownFuture(future);
}

std::optional<SealingDirectory::Recipient> SealingDirectory::lookUp(const QString &address, bool refresh)
{
    const Instant now = m_clock();
    const auto normal = PlainEmail::normalized(address);
    if (!normal)
        throw AccountError::refused(QStringLiteral("malformed_address"));
    const QString &email = *normal;
    const auto pin = m_pins->contact(email);
    // A pin without keys is never good enough to send to, however recent, so it leads to a fetch.
    // The answer carries no list, which makes a later trust() on it do nothing.
    if (!refresh && pin && since(now, pin->checked) < sendFresh && !pin->keys.empty())
        return Recipient{email,
                         pin->name,
                         pin->publishedKeys(),
                         SealingDeviceChange::unchanged(),
                         pin->compared,
                         std::nullopt,
                         pin->held(now),
                         pin->confirmed,
                         pin->confirmed && since(now, *pin->confirmed) > vouchedWithin,
                         false};
    const auto people = fetch(email, pin);
    const auto contact = std::find_if(people.begin(), people.end(), [&](const auto &c) { return c.email == email; });
    // A contact with no keys to seal to is reported like an unknown one.
    if (contact == people.end() || contact->lists.empty() || contact->lists.back().keys().empty())
        return std::nullopt;
    const SealingDeviceList &latest = contact->lists.back();
    const SealingDeviceChange change = SealingDeviceChange::compare(pin, contact->lists);
    const Vouching v = vouching(pin, *contact, now);
    // The service offered something older than the pin, so the pinned keys stay in use and the pin
    // isn't written. Leaving out the list keeps trust() from replacing the pin with the older
    // version.
    if (change.kind == SealingDeviceChange::Kind::older && pin)
        return Recipient{email, contact->name, pin->publishedKeys(), change, false, std::nullopt, pin->held(now),
                         pin->confirmed, v.unvouched, true};
    bool compared = false;
    // Only an unchanged list is pinned here. In the other cases compared stays false, so trusting
    // new keys later also clears the mark that the old ones were compared.
    if (change.kind == SealingDeviceChange::Kind::unchanged) {
        compared = pin && pin->compared;
        pinList(email, latest, contact->name, now, compared, v.vouching.lastVouched, v.vouching.held);
    }
    return Recipient{email,  contact->name, latest.keys(), change, compared, latest, v.vouching.held,
                     v.vouching.lastVouched, v.unvouched, v.vouching.newerVouched};
}

// Accepts the list the recipient was returned with. The recipient is copied into the job, and the
// clock is read when the job runs, so the pin dates from its acceptance and not from the look-up.
QFuture<void> SealingDirectory::trust(const Recipient &recipient)
{
    return m_queue->async([this, recipient] {
        if (recipient.list)
            pinList(recipient.email, *recipient.list, recipient.name, m_clock(), recipient.compared,
                    recipient.lastVouched, recipient.held);
    });
}

// Computed from the pinned keys without asking the service; none for a malformed or unpinned
// address.
QFuture<std::optional<QString>> SealingDirectory::safetyNumber(const SafetyNumber::Party &own, const QString &email)
{
    return m_queue->async([this, own, email]() -> std::optional<QString> {
        const auto normal = PlainEmail::normalized(email);
        if (!normal)
            return std::nullopt;
        const auto pin = m_pins->contact(*normal);
        if (!pin)
            return std::nullopt;
        return SafetyNumber::number(own, {*normal, pin->publishedKeys()});
    });
}

// Reads the whole pin, changes one field and writes it back, relying on the queue to keep other
// pin writes from coming between. Unpinned addresses are ignored.
QFuture<void> SealingDirectory::markCompared(const QString &email, bool compared)
{
    return m_queue->async([this, email, compared] {
        const auto normal = PlainEmail::normalized(email);
        if (!normal)
            return;
        auto pin = m_pins->contact(*normal);
        if (!pin)
            return;
        pin->compared = compared;
        m_pins->setContact(pin, *normal);
    });
}

// ---------------------------------------------------------------- senders

QFuture<SealingDirectory::Sender> SealingDirectory::sender(const QString &email, const QString &keyID)
{
    return m_queue->async([this, email, keyID] { return check(email, keyID); });
}

// Reports malformed addresses and failed fetches as a Sender kind instead of throwing.
SealingDirectory::Sender SealingDirectory::check(const QString &address, const QString &keyID)
{
    const Instant now = m_clock();
    const auto normal = PlainEmail::normalized(address);
    if (!normal)
        return Sender{Sender::Kind::refused, {}, {}, {}, {}, {}, std::nullopt};
    const QString &email = *normal;
    const auto pin = m_pins->contact(email);
    // A recent pin suffices only if it contains the key in question; an unknown key may belong to
    // a device added since, so it forces a fetch.
    const bool known = pin && std::any_of(pin->keys.begin(), pin->keys.end(), [&](const auto &k) { return k.id == keyID; });
    // Dereferences pin, so it may be called only when known is true. It adds to the notices passed
    // in and leaves the pin's checked time alone.
    const auto fromPin = [&](std::vector<SenderNotice> notices) {
        if (pin->confirmed && since(now, *pin->confirmed) > vouchedWithin)
            notices.push_back({SenderNotice::Kind::unvouched, pin->confirmed, {}, {}});
        if (const auto held = pin->held(now); held.count(keyID))
            notices.push_back({SenderNotice::Kind::newDevice, std::nullopt, nameOf(pin->publishedKeys(), keyID),
                               held.at(keyID)});
        return Sender{Sender::Kind::found, email, pin->name, pin->publishedKeys(), SealingDeviceChange::unchanged(),
                      std::move(notices), std::nullopt};
    };
    if (known && since(now, pin->checked) < receiveFresh)
        return fromPin({});

    std::vector<SealingContact> people;
    try {
        people = fetch(email, pin);
    } catch (const AccountError &error) {
        using K = AccountError::Kind;
        // These errors say nothing about the address itself, so a pinned key can still be accepted
        // with a notRechecked notice. Any other account error means refused, even for a pinned
        // key.
        const bool offline = error.kind() == K::signedOut || error.kind() == K::unreachable
            || error == AccountError::refused(QStringLiteral("unauthorized"))
            || error == AccountError::refused(QStringLiteral("rate_limited"));
        if (!offline)
            return Sender{Sender::Kind::refused, {}, {}, {}, {}, {}, std::nullopt};
        if (known)
            return fromPin({{SenderNotice::Kind::notRechecked, pin->checked, {}, {}}});
        return Sender{Sender::Kind::unavailable, {}, {}, {}, {}, {}, error};
    } catch (const AppError &) {
        // A transport or decoding failure of another kind counts as offline.
        if (known)
            return fromPin({{SenderNotice::Kind::notRechecked, pin->checked, {}, {}}});
        return Sender{Sender::Kind::unavailable, {}, {}, {}, {}, {}, AccountError::unreachable()};
    }
    const auto contact = std::find_if(people.begin(), people.end(), [&](const auto &c) { return c.email == email; });
    // Unlike lookUp(), this accepts a latest list without keys.
    if (contact == people.end() || contact->lists.empty())
        return Sender{Sender::Kind::notFound, {}, {}, {}, {}, {}, std::nullopt};
    const SealingDeviceList &latest = contact->lists.back();
    const SealingDeviceChange change = SealingDeviceChange::compare(pin, contact->lists);
    const Vouching v = vouching(pin, *contact, now);
    using C = SealingDeviceChange::Kind;
    // Losing devices brings in no new key, so such a list is pinned without waiting for trust().
    // If even one key was added the pin stays as it was, and the caller learns of it from change.
    const bool onlyRemoved = change.kind == C::changed && change.added.empty();
    if (change.kind == C::firstUse || change.kind == C::unchanged || onlyRemoved) {
        const bool compared = change.kind == C::unchanged && pin && pin->compared;
        pinList(email, latest, contact->name, now, compared, v.vouching.lastVouched, v.vouching.held);
    }
    std::vector<PublishedSealingKey> keys = latest.keys();
    // As in lookUp(), an older list doesn't displace the pinned keys.
    if (change.kind == C::older && pin)
        keys = pin->publishedKeys();
    std::vector<SenderNotice> notices;
    if (change.kind == C::older || v.vouching.newerVouched)
        notices.push_back({SenderNotice::Kind::heldBack, std::nullopt, {}, {}});
    if (v.unvouched)
        notices.push_back({SenderNotice::Kind::unvouched, v.vouching.lastVouched, {}, {}});
    // Only a hold on the key asked about is reported; holds on the sender's other devices are not.
    if (const auto held = v.vouching.held.find(keyID); held != v.vouching.held.end())
        notices.push_back({SenderNotice::Kind::newDevice, std::nullopt, nameOf(latest.keys(), keyID), held->second});
    return Sender{Sender::Kind::found, email, contact->name, std::move(keys), change, std::move(notices), std::nullopt};
}

// Has the signature of GoogleTest's printing hook. Keys and holds appear as counts only.
void PrintTo(const SealingDirectory::Recipient &r, std::ostream *os)
{
    *os << "Recipient(" << r.email.toStdString() << ", " << r.keys.size() << " keys, change ";
    PrintTo(r.change, os);
    *os << (r.list ? ", list" : "") << ", " << r.held.size() << " held" << (r.unvouched ? ", unvouched" : "")
        << (r.heldBack ? ", held back" : "") << ")";
}

void PrintTo(const SealingDirectory::Sender &s, std::ostream *os)
{
    *os << "Sender(kind " << int(s.kind) << ", " << s.keys.size() << " keys, " << s.notices.size() << " notices)";
}

} // namespace tovra
