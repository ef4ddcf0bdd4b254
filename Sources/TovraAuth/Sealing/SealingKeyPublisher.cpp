/*
 * Keeps the signed-in account's published key, signed device list and local pin in step. The check
 * and the list changes are jobs on one serial queue, so within one publisher no two of them
 * interleave their reads and puts. read() fetches the chain and compares it with the pin; run()
 * then creates, accepts or reports a list, while change() builds a successor from the latest list
 * and puts it. The pin stands for what this device has accepted, so it moves only once a put
 * succeeds or a list is accepted.
 */
#include "TovraAuth/Sealing/SealingKeyPublisher.h"

#include "TovraAuth/Account/AccountClient.h"
#include "TovraAuth/Account/AccountVault.h"
#include "TovraCore/PlainEmail.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/Unicode.h"

#include <algorithm>
#include <ostream>

namespace tovra {

namespace {

// Blocks the queue's thread until the account call ends, which keeps a whole read, sign and put
// sequence inside one job. Errors come out as exceptions, so the catch blocks below work as for
// plain calls.
template <typename T>
T await(QFuture<T> future)
{
    if constexpr (std::is_void_v<T>)
        future.waitForFinished(); // rethrows
    else
        return resultOf(std::move(future));
}

QString ownAddress(const AccountProfile &profile)
{
    const auto email = PlainEmail::normalized(profile.email);
    if (!email)
        throw AccountError::badResponse();
    return *email;
}

// Id and both keys must agree: an entry under this id with other keys counts as not published, and
// run() publishes again.
bool isThis(const PublishedSealingKey &key, const SealingKeyPublisher::DeviceKey &device)
{
    return key.id == device.id && key.agreement == device.agreement && key.signing == device.signing;
}

bool lists(const SealingDeviceList &list, const SealingKeyPublisher::DeviceKey &device)
{
    return list.lists(device.id, device.agreement, device.signing);
}

std::vector<PublishedSealingKey> without(const std::vector<PublishedSealingKey> &keys,
                                         const std::function<bool(const PublishedSealingKey &)> &drop)
{
    std::vector<PublishedSealingKey> kept;
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(kept), [&](const auto &k) { return !drop(k); });
    return kept;
}

} // namespace

// An empty clock falls back to Instant::now. m_queue is declared last in the class, so it is
// destroyed first, while the members its jobs use still exist.
SealingKeyPublisher::SealingKeyPublisher(std::shared_ptr<AccountClient> account, std::function<QString()> deviceName,
                                         std::shared_ptr<SealingPins> pins, Clock clock,
                                         std::function<DeviceKey()> identity, SealingSign sign)
    : m_account(std::move(account)), m_deviceName(std::move(deviceName)), m_pins(std::move(pins)),
      m_clock(clock ? std::move(clock) : Clock(&Instant::now)), m_identity(std::move(identity)),
      m_sign(std::move(sign)), m_queue(std::make_unique<SerialQueue>(QStringLiteral("sealing-publisher")))
{
}

SealingKeyPublisher::~SealingKeyPublisher() = default;

template <typename F>
auto SealingKeyPublisher::onQueue(F &&work) -> QFuture<std::invoke_result_t<F>>
{
    return m_queue->async(std::forward<F>(work));
}

// Cleaned before it is cut, so the limit counts what remains. run() compares published names with
// this form; a raw name that differs from it would look changed at each check.
QString SealingKeyPublisher::publishedName(const QString &name)
{
    return Unicode::graphemePrefix(AccountProfile::clean(name), maxDeviceName);
}

std::optional<AccountProfile> SealingKeyPublisher::profile() const
{
    const auto credentials = m_account->vault().load();
    return credentials ? std::optional(credentials->account) : std::nullopt;
}

QString SealingKeyPublisher::deviceName() const { return publishedName(m_deviceName()); }

// Accepts the list: read() compares later chains with what is stored here. Filed under the
// account's id, so another account on this device has its own pin.
void SealingKeyPublisher::pin(const SealingDeviceList &list, const AccountProfile &profile)
{
    m_pins->setOwn(SealingDevicePin(list, profile.displayName, m_clock(), false, std::nullopt, {}), profile.id);
}

// ---------------------------------------------------------------- the check

QFuture<SealingKeyPublisher::Check> SealingKeyPublisher::ensurePublishedAndChecked()
{
    // The lock spans the test and the start, so two callers can't both begin a run. A finished run
    // is never reused, whether it succeeded or failed.
    std::lock_guard lock(m_mutex);
    // Callers of one run each get a future of their own to continue.
    if (!m_running || m_running->isFinished())
        m_running = onQueue([this] { return run(); });
    return ownFuture(*m_running);
}

QFuture<SealingKeyPublisher::Outcome> SealingKeyPublisher::ensurePublished()
{
    return tovra::then(ensurePublishedAndChecked(), [](const Check &check) { return check.outcome; });
}

// None means no list, whether the answer lacks this contact or has it with no lists. The pin's seq
// goes along with the request, and the change is relative to the pin, not to the last fetch.
std::optional<SealingKeyPublisher::Read> SealingKeyPublisher::read(const AccountProfile &profile)
{
    const QString email = ownAddress(profile);
    const auto pinned = m_pins->own(profile.id);
    std::map<QString, std::int64_t> since;
    if (pinned)
        since[email] = pinned->seq;
    for (auto &contact : await(m_account->lookUpSealingKeys({email}, since))) {
        if (contact.email != email)
            continue;
        if (contact.lists.empty())
            return std::nullopt;
        // Relies on the newest list coming last. Both values are taken before the contact is moved
        // away.
        SealingDeviceList latest = contact.lists.back();
        SealingDeviceChange change = SealingDeviceChange::compare(pinned, contact.lists);
        return Read{std::move(latest), std::move(change), std::move(contact)};
    }
    return std::nullopt;
}

// Walks the chain from the pin, looking each signer up among the keys of the version before its
// own. With keys A and B pinned at 4 and A this device, list 5 by B adding C and list 6 by C
// removing B give approvers B and C and the time of 6.
std::optional<std::pair<std::vector<PublishedSealingKey>, Instant>>
SealingKeyPublisher::changeElsewhere(const SealingDevicePin &since, const std::vector<SealingDeviceList> &lists,
                                     const QString &thisKeyID)
{
    std::vector<PublishedSealingKey> known = since.publishedKeys();
    std::vector<PublishedSealingKey> approvers;
    std::optional<Instant> time;
    for (const auto &list : lists) {
        if (list.seq() <= since.seq)
            continue;
        // Own changes aren't reported, yet known still moves on below, or a later signer would be
        // sought among outdated keys.
        if (list.by() != thisKeyID) {
            const auto signer = std::find_if(known.begin(), known.end(), [&](const auto &k) {
                return k.id == list.by() && k.signing == list.signer();
            });
            if (signer != known.end()) {
                if (std::none_of(approvers.begin(), approvers.end(), [&](const auto &a) { return a.sameKeys(*signer); }))
                    approvers.push_back(*signer);
                time = list.time();
            }
        }
        known = list.keys();
    }
    if (!time || approvers.empty())
        return std::nullopt;
    return std::pair(std::move(approvers), *time);
}

// The key is published before the list is read, so a device not yet listed can already show as
// pending on the others.
SealingKeyPublisher::Check SealingKeyPublisher::run()
{
    const auto account = profile();
    if (!account)
        return Check{Outcome::signedOut, {Membership::Kind::unknown, {}}, std::nullopt, {}, std::nullopt, std::nullopt, false};
    const DeviceKey key = m_identity();
    const QString name = deviceName();

    const std::vector<PublishedSealingKey> published = await(m_account->sealingKeys());
    const bool already = std::any_of(published.begin(), published.end(),
                                     [&](const auto &k) { return isThis(k, key) && k.name == name; });
    if (!already)
        await(m_account->publishSealingKey(key.id, key.agreement, key.signing, name, std::nullopt));
    Check check;
    check.outcome = already ? Outcome::alreadyPublished : Outcome::published;
    const std::vector<PublishedSealingKey> others = without(published, [&](const auto &k) { return k.id == key.id; });

    std::optional<Read> fetched = read(*account);
    if (!fetched) {
        const QString email = ownAddress(*account);
        if (const auto pinned = m_pins->own(account->id)) {
            // The chain this device followed is gone: a new one is the user's choice (Start a
            // New List), never made here, or every other device would see it as replaced.
            check.membership = {Membership::Kind::awaitingApproval, {}};
            check.pending = others;
            check.replaced = SealingDeviceChange::replaced({}, pinned->publishedKeys());
            return check;
        }
        const Instant now = m_clock();
        const PublishedSealingKey entry{key.id, key.agreement, key.signing, name, now, std::nullopt};
        // Starts at seq 1, signed by this key and holding only it; other published keys are
        // returned as pending.
        const SealingDeviceList first =
            SealingDeviceList::make(email, 1, {}, now, key.id, key.signing, {entry}, m_sign);
        // Pinned only after the put: a pin for a list that was never stored would make the next
        // check take the chain for lost.
        try {
            await(m_account->putSealingDeviceList(first));
            pin(first, *account);
            check.membership = {Membership::Kind::listed, {}};
            check.list = first;
            check.pending = others;
            return check;
        } catch (const AccountError &error) {
            if (error.kind() != AccountError::Kind::conflict)
                throw;
        }
        // Another device made the first list at the same moment: follow it.
        fetched = read(*account);
        if (!fetched)
            throw AccountError::conflict();
    }

    const SealingDeviceList &list = fetched->list;
    const SealingDeviceChange &change = fetched->change;
    const auto pinned = m_pins->own(account->id);
    // Decides whether the pin moves. A reported change leaves it where it was, so later checks
    // report it again until acknowledgeList() or a list change made here pins a newer version.
    switch (change.kind) {
    case SealingDeviceChange::Kind::firstUse:
    case SealingDeviceChange::Kind::unchanged:
        pin(list, *account);
        break;
    case SealingDeviceChange::Kind::changed: {
        const auto elsewhere = pinned ? changeElsewhere(*pinned, fetched->contact.lists, key.id) : std::nullopt;
        // This device's own key is left out: when another device only approved this one, added and
        // removed are both empty and the list is pinned without a report.
        const auto added = without(change.added, [&](const auto &k) { return k.id == key.id; });
        if (elsewhere && (!added.empty() || !change.removed.empty()))
            check.changedElsewhere = ChangeElsewhere{list, added, change.removed, elsewhere->first, elsewhere->second};
        else
            pin(list, *account);
        break;
    }
    case SealingDeviceChange::Kind::replaced:
        if (list.by() == key.id)
            pin(list, *account);
        else
            check.replaced = change;
        break;
    case SealingDeviceChange::Kind::older:
        check.heldBack = true;
        break;
    }
    // A confirmation of a later seq points to a newer list: list 5 beside a vouching confirmation
    // of 7 sets heldBack, even when the comparison with the pin found no change.
    if (const auto &confirmations = fetched->contact.confirmations)
        for (const auto &c : *confirmations)
            if (c.seq() > list.seq() && c.vouches(list))
                check.heldBack = true;

    if (lists(list, key)) {
        check.membership = {Membership::Kind::listed, {}};
        // Read again because the switch may have moved the pin. Only an accepted list is
        // confirmed, so one still reported as changed or replaced is not vouched for.
        const auto stored = m_pins->own(account->id);
        if (stored && stored->hash == list.hash()) {
            try {
                confirm(list, key, name, published);
            } catch (const AppError &) {
                // A confirmation that fails is made at the next check.
            }
        }
    } else {
        check.membership = {Membership::Kind::awaitingApproval, list.keys()};
    }
    check.pending = without(others, [&](const auto &k) { return list.lists(k); });
    check.list = list;
    return check;
}

void SealingKeyPublisher::confirm(const SealingDeviceList &list, const DeviceKey &key, const QString &name,
                                  const std::vector<PublishedSealingKey> &published)
{
    const Instant now = m_clock();
    // A clock behind a stored time counts as fresh.
    const auto fresh = [&](Instant t) { return now.secondsSince1970 - t.secondsSince1970 < reconfirm; };
    // Signing the list counts as confirming it. With reconfirm at 43200, a signature 43199 seconds
    // old still suffices and one 43200 seconds old does not.
    if (list.by() == key.id && fresh(list.time()))
        return;
    const auto entry = std::find_if(published.begin(), published.end(), [&](const auto &k) { return k.id == key.id; });
    if (entry != published.end() && entry->confirmation && entry->confirmation->confirms(list)
        && fresh(entry->confirmation->time()))
        return;
    const auto confirmation = SealingListConfirmation::make(list, now, key.id, key.signing, m_sign);
    await(m_account->publishSealingKey(key.id, key.agreement, key.signing, name, confirmation));
}

// ---------------------------------------------------------------- list changes

SealingDeviceList SealingKeyPublisher::change(const Transform &transform, const FirstKeys &first)
{
    const auto account = profile();
    if (!account)
        throw AccountError::signedOut();
    const DeviceKey key = m_identity();
    // At most two passes. Each reads the list afresh and runs the transform on it, so a transform
    // must bear being called twice, and its membership check then covers the newer list.
    for (int attempt = 0;; ++attempt) {
        const auto fetched = read(*account);
        if (!fetched && !first)
            throw AccountError::badResponse();
        // With the account's chain gone, a change that may begin one starts again at 1.
        const SealingDeviceList next =
            fetched ? fetched->list.successor(transform(fetched->list, key), m_clock(), key.id, key.signing, m_sign)
                    : SealingDeviceList::make(ownAddress(*account), 1, {}, m_clock(), key.id, key.signing, first(key),
                                              m_sign);
        try {
            await(m_account->putSealingDeviceList(next));
        } catch (const AccountError &error) {
            // Another list got in first: the second pass builds on that one. A second conflict
            // goes to the caller.
            if (error.kind() == AccountError::Kind::conflict && attempt == 0)
                continue;
            throw;
        }
        pin(next, *account);
        return next;
    }
}

QFuture<SealingDeviceList> SealingKeyPublisher::approve(const PublishedSealingKey &key)
{
    return onQueue([this, key] {
        const PublishedSealingKey entry{key.id, key.agreement, key.signing, publishedName(key.name), m_clock(),
                                        std::nullopt};
        return change([&](const SealingDeviceList &list, const DeviceKey &self) {
            if (!lists(list, self))
                throw SealingChangeError();
            // An entry with the same id is replaced, so approving a device again, or with new
            // keys, doesn't list its id twice.
            auto keys = without(list.keys(), [&](const auto &k) { return k.id == entry.id; });
            keys.push_back(entry);
            return keys;
        });
    });
}

QFuture<std::optional<SealingDeviceList>> SealingKeyPublisher::remove(const PublishedSealingKey &key)
{
    return onQueue([this, key]() -> std::optional<SealingDeviceList> {
        const auto account = profile();
        if (!account)
            return std::nullopt;
        std::optional<SealingDeviceList> changed;
        const auto fetched = read(*account);
        if (fetched && fetched->list.lists(key))
            changed = change([&](const SealingDeviceList &list, const DeviceKey &self) {
                if (!lists(list, self))
                    throw SealingChangeError();
                return without(list.keys(), [&](const auto &k) { return k.sameKeys(key); });
            });
        // Comes after the list change: if that throws, the published entry stays and the removal
        // can be repeated as a whole.
        await(m_account->removeSealingKey(key.id));
        return changed;
    });
}

// Kept apart from startOver() so that reject(), already in a queue job, can call it directly;
// queuing from there and waiting would block the one-at-a-time queue on itself.
SealingDeviceList SealingKeyPublisher::startOverNow()
{
    const QString name = deviceName();
    const Instant now = m_clock();
    // Serves both paths of change(): the successor of a chain that still exists, and a first list
    // at seq 1 when it is gone. Membership isn't checked, so an unlisted device can start over
    // too.
    const auto onlyThis = [&](const DeviceKey &self) {
        return std::vector<PublishedSealingKey>{{self.id, self.agreement, self.signing, name, now, std::nullopt}};
    };
    // The check never begins a list while a pin exists, so this is the way out of a lost chain.
    return change([&](const SealingDeviceList &, const DeviceKey &self) { return onlyThis(self); }, onlyThis);
}

QFuture<SealingDeviceList> SealingKeyPublisher::startOver()
{
    return onQueue([this] { return startOverNow(); });
}

QFuture<SealingDeviceList> SealingKeyPublisher::reject(const ChangeElsewhere &rejected)
{
    return onQueue([this, rejected] {
        const auto account = profile();
        if (!account)
            throw AccountError::signedOut();
        const DeviceKey key = m_identity();
        const auto fetched = read(*account);
        if (!fetched)
            throw AccountError::badResponse();
        // An unlisted device can't make the ordinary change below, so rejecting becomes a list
        // with this device alone.
        if (!lists(fetched->list, key))
            return startOverNow();
        // The approvers go along with what they added: if a tablet approved a phone, both are
        // dropped. Keys in rejected.removed are not put back.
        std::vector<PublishedSealingKey> drop = rejected.added;
        drop.insert(drop.end(), rejected.approvers.begin(), rejected.approvers.end());
        drop = without(drop, [&](const auto &k) { return k.id == key.id; });
        const SealingDeviceList next = change([&](const SealingDeviceList &list, const DeviceKey &self) {
            if (!lists(list, self))
                throw SealingChangeError();
            return without(list.keys(), [&](const auto &k) {
                return std::any_of(drop.begin(), drop.end(), [&](const auto &d) { return d.sameKeys(k); });
            });
        });
        for (const auto &k : drop) {
            try {
                await(m_account->removeSealingKey(k.id));
            } catch (const AccountError &) {
                // Still published: it shows as pending at the next check.
            }
        }
        return next;
    });
}

QFuture<void> SealingKeyPublisher::acknowledgeList(const SealingDeviceList &list)
{
    return onQueue([this, list] {
        // Pins the list the caller passes rather than the latest, so a change made since then can
        // still be reported by the next check.
        if (const auto account = profile())
            pin(list, *account);
    });
}

QFuture<void> SealingKeyPublisher::leave(const QString &keyID)
{
    return onQueue([this, keyID] {
        const auto account = profile();
        if (!account)
            return;
        std::optional<Read> fetched;
        try {
            fetched = read(*account);
        } catch (const AccountError &) {
            // Counts as no list: only the published entry goes.
        }
        // A list of one key is left alone, and only the published entry is removed.
        if (fetched && fetched->list.keys().size() > 1) {
            const auto &keys = fetched->list.keys();
            const auto leaving = std::find_if(keys.begin(), keys.end(), [&](const auto &k) { return k.id == keyID; });
            if (leaving != keys.end()) {
                const PublishedSealingKey gone = *leaving;
                try {
                    change([&](const SealingDeviceList &list, const DeviceKey &) {
                        return without(list.keys(), [&](const auto &k) { return k.sameKeys(gone); });
                    });
                } catch (const AppError &) {
                    // The list keeps the key; signing out goes on.
                }
            }
        }
        // Runs even when the list couldn't be read or changed; its own failure does reach the
        // caller.
        await(m_account->removeSealingKey(keyID));
    });
}

// Removes only the published entry; a device list that holds the key keeps it.
QFuture<void> SealingKeyPublisher::unpublish(const QString &keyID)
{
    return onQueue([this, keyID] {
        if (profile())
            await(m_account->removeSealingKey(keyID));
    });
}

void PrintTo(const SealingKeyPublisher::Check &check, std::ostream *os)
{
    *os << "Check(outcome " << int(check.outcome) << ", membership " << int(check.membership.kind) << ", "
        << check.pending.size() << " pending" << (check.replaced ? ", replaced" : "")
        << (check.changedElsewhere ? ", changed elsewhere" : "") << (check.heldBack ? ", held back" : "") << ")";
}

} // namespace tovra
